// The room window's own windows put together as the room dialog lays them out: the tab bar over
// 30 tables with players, the user list, the chat box with a history and the chat bar.
#include "panels/murmelo/IMurmelo.h"
#include "room/windows/MurmeloCtrl.h"
#include "room/windows/TableCtrl.h"
#include "room/windows/TableFrame.h"
#include "room/windows/UserListCtrl.h"

#include "room/core/UserManager.h"
#include "room/userdata/UserData.h"

#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// The literals here are UTF-8, while the chat box takes code page 936. The result is a temporary,
// so a c_str() taken from it is valid only to the end of the full expression.
std::string Gbk(const char* utf8)
{
    return platform::QStringToGbk(QString::fromUtf8(utf8));
}

// One object plays all three roles the windows ask for. The table and chat callbacks do nothing or
// just return true; the lookups give real answers from the members below, which the test fills.
class Sinks final : public room::ITableSink, public room::IMurmeloUISink, public room::IUserListSource
{
public:
    bool OnTableEvent(const room::tagTableEvent*) override { return true; }
    void SendChat(DWORD, const char*, DWORD) override {}
    bool ToggleChatScreen() override { return true; }
    void UseTrumpet() override {}
    void UseFireworks() override {}
    void ChooseTextColour() override {}
    bool CheckChatText(const char*) override { return true; }
    room::IUserItem* FindUserById(DWORD id) const override { return users.FindUserById(id); }
    room::IUserItem* GetMeUserItem() const override { return me; }
    const std::vector<room::tagUserColumn>& GetColumnList() const override { return columns; }
    const char* GetLevelName(std::int64_t score) const override
    {
        // The limit itself still counts as a novice. With the scores used below, user 13 (481) is
        // a novice and user 14 (518) the first master.
        return score > 500 ? master.c_str() : novice.c_str();
    }

    room::CClientUserManager users;
    // Null until the first user has been added.
    room::IUserItem* me = nullptr;
    std::vector<room::tagUserColumn> columns;
    // Kept as members because GetLevelName hands out pointers into them; a local string would be
    // gone when it returns.
    std::string master = Gbk("大师");
    std::string novice = Gbk("新手");
};

room::tagUserColumn Column(WORD id, const char* title, WORD width)
{
    room::tagUserColumn c;
    c.columnId = id;
    c.width = width;
    // The size bound keeps a long title inside the array and the result terminated.
    std::snprintf(c.title, sizeof c.title, "%s", Gbk(title).c_str());
    return c;
}

TEST(RoomScreen, TablesUsersAndChat)
{
    // Declared before the windows that are given its address, so it is destroyed after them.
    Sinks sinks;
    sinks.columns = {Column(3, "昵称", 80), Column(10, "状态", 36), Column(215, "积分", 50),
                     Column(213, "等级", 44), Column(101, "桌号", 36)};
    // The windows below are created with this as their parent. They are declared after it, so they
    // go first and the dialog does not try to delete objects that live on the stack.
    QWidget dialog;
    dialog.resize(1000, 680);
    dialog.setStyleSheet(QStringLiteral("background-color: #f4e6c8;"));

    room::CTableFrame tables;
    ASSERT_NE(tables.Create(&dialog, QRect(), 0, &sinks), nullptr);
    room::CTableCtrl tabs;
    ASSERT_TRUE(tabs.Create(0, QRect(4, 4, 700, 672), &dialog, 4534, &tables, &sinks));
    tabs.ShowItem(room::kTabQuickJoin, true);
    tabs.ShowItem(room::kTabSettings, true);
    tabs.ShowItem(room::kTabMore, true);
    tabs.SetRoomText(Gbk("欢乐斗地主 - 新手一区").c_str());
    // 30 tables of 3 chairs; the loops below run over the same numbers.
    ASSERT_EQ(tables.InitTables(30, 3, "land.exe", 0), room::kInitTablesOk);
    tables.SetRedraw(true);

    room::CUserListCtrl list;
    list.Create(0, 708, 4, 288, 300, 0, &dialog);
    room::tagUserListInit init{&sinks, nullptr, room::USERLIST_MODE_ROOM};
    ASSERT_TRUE(list.Init(&init));
    // Picked by id % 8, so user 1 gets the second name and user 8 the first.
    const char* names[] = {"张三", "李四", "王小二", "赵六", "小明", "Annabelle", "老王", "钱七"};
    DWORD id = 1;
    for (WORD t = 0; t < 30; ++t)
        for (WORD c = 0; c < 3; ++c)
        {
            // Leaves some seats empty in a pattern that repeats every four tables: table 0 is
            // full, table 1 lacks chair 2, table 2 chair 1, table 3 chair 0. That seats 68 users,
            // and as an empty seat uses up no id, they are numbered 1 to 68.
            if ((t + c) % 4 == 3)
                continue;
            // Zeroed first, so the fields not set below are 0.
            tagUserData d{};
            d.userId = id;
            std::snprintf(d.nickname, sizeof d.nickname, "%s", Gbk(names[id % 8]).c_str());
            d.gender = id % 2;
            d.memberLevel = static_cast<BYTE>(id % 5 == 0 ? 12 : 1);
            // Playing is tested first and by the same rule as SetPlaying below, so users and
            // tables agree: table 6 fits both rules and is playing, table 3 is ready, table 2 only
            // seated.
            d.status = static_cast<BYTE>(t % 5 == 1 ? USER_PLAYING : (t % 3 == 0 ? USER_READY : USER_SEATED));
            d.score = 37 * id;
            d.table = t;
            d.chair = c;
            room::IUserItem* user = sinks.users.AddUser(&d);
            // The user at table 0, chair 0 becomes the player's own entry.
            if (id == 1)
                sinks.me = user;
            tables.SetUserItem(t, c, user, t == 0 ? 1 : 0);
            // The list is given only the id, so the user is put into sinks.users first, where
            // FindUserById can find it.
            list.AddUser(id);
            ++id;
        }
    for (WORD t = 0; t < 30; ++t)
    {
        tables.SetPlaying(t, t % 5 == 1);
        // Locks tables 2, 9, 16 and 23. Table 16 is playing as well, so the picture also shows
        // both states together.
        tables.SetLocked(t, t % 7 == 2);
    }
    list.show();

    IMurmelo* chat = CreateMurmelo();
    ASSERT_TRUE(chat->Create(&dialog, QRect(708, 308, 288, 300)));
    // Comes before LoadTemplate, which looks for the file in this folder.
    chat->SetBasePath((platform::ProgramFolder() + "/chat").c_str());
    chat->LoadTemplate("chat.htm");
    chat->AddMessage(MURMELO_SYSTEM, "", "", Gbk("欢迎进入<b>新手一区</b>，祝您游戏愉快！").c_str(),
                     0x0054FF);
    chat->AddMessage(MURMELO_USER, Gbk("张三").c_str(), "", Gbk("大家好，来一局？").c_str(), 0x924C2F);
    // The angle brackets are part of a player's text and must appear in the picture as typed.
    chat->AddMessage(MURMELO_USER, Gbk("李四").c_str(), Gbk("张三").c_str(), Gbk("等我一下 <马上>").c_str(),
                     0x924C2F);
    chat->AddMessage(MURMELO_GM, Gbk("管理员").c_str(), "", Gbk("请文明游戏，禁止刷屏").c_str(), 0x0000D4);
    chat->AddMessage(MURMELO_BROADCAST, Gbk("王小二").c_str(), "", Gbk("今晚八点比赛，不见不散").c_str(),
                     0x008000);

    room::CMurmeloCtrl bar;
    // The bar starts at the same corner as the chat box and is taller, 368 against 300, so it lies
    // over the whole history until the raise below.
    bar.Create(0, 708, 308, 288, 368, 3434, &dialog);
    // Taken after Create, because GetHwnd gives null before it.
    const room::tagMurmeloSinkInfo info{&sinks, chat->GetHwnd()};
    ASSERT_TRUE(bar.SetSink(&info));
    bar.AddTarget(2, Gbk("李四").c_str());
    // The bar was created later and so is stacked above the chat box; without this it would cover
    // the messages.
    chat->GetHwnd()->raise();

    dialog.show();
    platform::qttest::Flush();
    EXPECT_TRUE(platform::qttest::SaveScreenshot(dialog, "room", "room_window"));
    // Comes after the screenshot, since it destroys the chat view inside the dialog.
    ReleaseMurmelo(chat);
}

} // namespace
