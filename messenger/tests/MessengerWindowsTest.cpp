#include "messenger/MessengerApp.h"
#include "messenger/tests/FakeLogic.h"

#include "outside/alertine/testing/ScriptedAlertine.h"
#include "panels/murmelo/HtmlChatCtrl.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/FakeDispatcher.h"

#include <gtest/gtest.h>

#include <QApplication>

using namespace messenger;

namespace
{

std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("");
}

class MessengerWindowsTest : public ::testing::Test
{
protected:
    MessengerWindowsTest()
    {
        paths.programFolder = platform::ProgramFolder();
        logic.self.userId = 11;
        std::strcpy(logic.self.nickname, "me");
        logic.groups.push_back(tagNuvoletGroup{1, {}});
        std::strcpy(logic.groups[0].name, Gbk("我的好友").c_str());
        logic.groups.push_back(tagNuvoletGroup{kNuvoletGameMateGroup, {}});
        std::strcpy(logic.groups[1].name, Gbk("游戏玩伴").c_str());
        logic.AddFriendRecord(20, Gbk("小明").c_str());
        logic.friends[20].online = 1;
        logic.friends[20].male = 1;
        std::strcpy(logic.friends[20].signature, Gbk("今天手气不错").c_str());
        logic.AddFriendRecord(21, "<b>bold</b>", 1, Gbk("老同学").c_str());
        logic.AddFriendRecord(22, Gbk("小红").c_str());
        tagNuvoletGameMate mate{};
        mate.userId = 30;
        std::strcpy(mate.nickname, Gbk("牌友").c_str());
        std::strcpy(mate.text, Gbk("在斗地主房间同桌").c_str());
        logic.mates[30] = mate;
    }

    alertine::ScriptedAlertine boxes{alertine::kResultOk};
    fakes::FakeLogic logic;
    MessengerPaths paths;
    testkit::FakeDispatcher dispatcher;
};

} // namespace

TEST_F(MessengerWindowsTest, FriendListAndChatWindow)
{
    int quitCode = -1;
    CUserListDlg window(logic, paths, [&](int code) { quitCode = code; });
    ASSERT_TRUE(window.ListCreated()) << "the pictures are missing under " << paths.SkinFolder();
    CNuvoletClientManager manager(window, dispatcher, 7);
    manager.SetLogic(&logic);
    manager.OnLogonResult(0, 0, 0, 0, 0);
    dispatcher.RunPending();
    window.ShowFriendWindow(true);
    EXPECT_EQ(window.size(), QSize(180, 405));
    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(window, "messenger", "friend_list");

    // An incoming line with markup in the name and the text is shown as text.
    const std::string hello = Gbk("你好") + "&lt;b&gt;";
    const auto in = MakeChatRecord(21, 11, 0x0000C0, hello);
    window.ShowChatRecord(in);
    CChatWndDlg* chat = window.FindChatWindow(21);
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(chat->isVisible());
    const std::string& shown = chat->View().Messages();
    EXPECT_NE(shown.find(hello), std::string::npos);
    EXPECT_EQ(shown.find("<b>"), std::string::npos);

    // Own line: escaped, emotion code shown as a picture, the record carries the escaped text.
    chat->SetInputText(QString::fromUtf8("<i>好 /:05"));
    chat->SendInput();
    ASSERT_EQ(logic.sent.size(), 1u);
    const auto sent = ReadChatRecord(logic.sent[0]);
    EXPECT_EQ(sent->receiver, 21u);
    EXPECT_EQ(sent->text, "&lt;i&gt;" + Gbk("好") + " /:05");
    EXPECT_NE(chat->View().Messages().find("05.gif"), std::string::npos);
    chat->SetInputText(QString::fromUtf8("下一局见"));
    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(*chat, "messenger", "chat_window");

    // 500 bytes do not fit: a system line, nothing sent, the input stays.
    chat->SetInputText(QString(500, 'x'));
    chat->SendInput();
    EXPECT_EQ(logic.sent.size(), 1u);
    EXPECT_NE(chat->View().Messages().find(Gbk("消息内容过长")), std::string::npos);
    chat->SetInputText(QString(499, 'y'));
    chat->SendInput();
    EXPECT_EQ(logic.sent.size(), 2u);

    // Closing empties the view; the next line shows alone.
    chat->CloseChat();
    EXPECT_FALSE(chat->isVisible());
    window.ShowChatRecord(MakeChatRecord(21, 11, 0, "again"));
    EXPECT_TRUE(chat->isVisible());
    EXPECT_EQ(chat->View().Messages().find(hello), std::string::npos);
    EXPECT_NE(chat->View().Messages().find("again"), std::string::npos);

    // A line from a stranger is dropped.
    window.ShowChatRecord(MakeChatRecord(99, 11, 0, "who"));
    EXPECT_EQ(window.FindChatWindow(99), nullptr);
    EXPECT_EQ(quitCode, -1);
}
