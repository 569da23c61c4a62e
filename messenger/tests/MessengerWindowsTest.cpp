/*
 * Runs the friend list, the chat windows and the saved log-in window inside the test process, with
 * a fake logic, a fake dispatcher and scripted message boxes around them. The fixture fills the
 * logic with groups, friends and a game mate; a test then builds the window on it and, where it
 * needs a log-on, connects a CNuvoletClientManager, reports the result and runs the pending work
 * before checking anything. Outcomes are read from three sides: the widgets, the calls and records
 * the fake logic collected, and the boxes raised. The log-in test uses none of that data and works
 * on a file in a temporary folder.
 */
#include "messenger/MessengerApp.h"
#include "messenger/tests/FakeLogic.h"

#include "outside/alertine/testing/ScriptedAlertine.h"
#include "panels/murmelo/HtmlChatCtrl.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "messenger/LoginDlg.h"
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/FakeDispatcher.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>

#include <fstream>
#include <iterator>

using namespace messenger;

namespace
{

// The logic's records and the chat messages hold code page 936 bytes while the literals here are
// UTF-8, so names and expected texts pass through this before they are stored or compared.
std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("");
}

// A new fixture is built for each test, so changes to friends, calls or boxes do not carry over.
// Windows are locals of the test body and are destroyed before the logic and paths they were
// given.
class MessengerWindowsTest : public ::testing::Test
{
protected:
    MessengerWindowsTest()
    {
        paths.programFolder = platform::ProgramFolder();
        logic.self.userId = 11;
        std::strcpy(logic.self.nickname, "me");
        // The names are written by index after each push, so the order of the pushes decides which
        // group gets which name.
        logic.groups.push_back(tagNuvoletGroup{1, {}});
        std::strcpy(logic.groups[0].name, Gbk("我的好友").c_str());
        logic.groups.push_back(tagNuvoletGroup{kNuvoletGameMateGroup, {}});
        std::strcpy(logic.groups[1].name, Gbk("游戏玩伴").c_str());
        logic.AddFriendRecord(20, Gbk("小明").c_str());
        logic.friends[20].online = 1;
        logic.friends[20].male = 1;
        std::strcpy(logic.friends[20].signature, Gbk("今天手气不错").c_str());
        // The nickname holds raw tags on purpose: the chat test checks that they never reach the
        // view as markup.
        logic.AddFriendRecord(21, "<b>bold</b>", 1, Gbk("老同学").c_str());
        logic.AddFriendRecord(22, Gbk("小红").c_str());
        tagNuvoletGameMate mate{};
        mate.userId = 30;
        std::strcpy(mate.nickname, Gbk("牌友").c_str());
        std::strcpy(mate.text, Gbk("在斗地主房间同桌").c_str());
        // User 30 is entered as a game mate and not as a friend.
        logic.mates[30] = mate;
    }

    // SkinKit is a single instance for the whole process, so one load before the first test serves
    // them all.
    static void SetUpTestSuite()
    {
        (void)platform::SkinKit::Instance().Load(
            QString::fromStdString(platform::JoinPath(platform::ProgramFolder(), "skin")));
    }

    // Boxes are answered with OK unless a test sets another answer first.
    alertine::ScriptedAlertine boxes{alertine::kResultOk};
    fakes::FakeLogic logic;
    MessengerPaths paths;
    testkit::FakeDispatcher dispatcher;
};

} // namespace

TEST_F(MessengerWindowsTest, FriendListAndChatWindow)
{
    // -1 stands for "never asked to quit"; the last check of the test relies on it.
    int quitCode = -1;
    CUserListDlg window(logic, paths, [&](int code) { quitCode = code; });
    ASSERT_TRUE(window.ListCreated()) << "the pictures are missing under " << paths.SkinFolder();
    CNuvoletClientManager manager(window, dispatcher, 7);
    manager.SetLogic(&logic);
    manager.OnLogonResult(0, 0, 0, 0, 0);
    // Work posted to the fake dispatcher waits until this call, so the log-on has to be run
    // through here before the window is shown and measured.
    dispatcher.RunPending();
    window.ShowFriendWindow(true);
    EXPECT_EQ(window.size(), QSize(180, 405));
    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(window, "messenger", "friend_list");

    // A change the logic reports repaints the list without any mouse over it.
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Returning false lets the event go on to the list; true would swallow the paint being
            // counted.
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    // Installed after the first display has been flushed, so the paints of showing the window are
    // not counted and a count above 0 comes from the status change.
    window.TreeList()->installEventFilter(&counter);
    manager.OnFriendStatus(22, 1);
    dispatcher.RunPending();
    // Qt posts and merges repaint requests, so several rounds are processed and the check asks for
    // at least one paint, not an exact number.
    for (int i = 0; i < 3; ++i)
        platform::qttest::Flush();
    EXPECT_GT(counter.paints, 0);
    window.TreeList()->removeEventFilter(&counter);

    // An incoming line with markup in the name and the text is shown as text.
    const std::string hello = Gbk("你好") + "&lt;b&gt;";
    // The text travels already escaped, so the view must hold it unchanged; escaping it again
    // would turn "&lt;" into "&amp;lt;" and the search for hello would fail.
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
    // The record keeps the emotion as its code " /:05"; the picture 05.gif exists just in the
    // view's markup. The text itself is in code page 936.
    EXPECT_EQ(sent->text, "&lt;i&gt;" + Gbk("好") + " /:05");
    EXPECT_NE(chat->View().Messages().find("05.gif"), std::string::npos);
    // Typed for the screenshot and never sent: the next SetInputText replaces it.
    chat->SetInputText(QString::fromUtf8("下一局见"));
    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(*chat, "messenger", "chat_window");

    // 500 bytes do not fit: a system line, nothing sent, the input stays.
    chat->SetInputText(QString(500, 'x'));
    chat->SendInput();
    EXPECT_EQ(logic.sent.size(), 1u);
    EXPECT_NE(chat->View().Messages().find(Gbk("消息内容过长")), std::string::npos);
    // One byte less is accepted, which fixes the limit exactly: the count of sent records stays 1
    // at 500 bytes and becomes 2 at 499.
    chat->SetInputText(QString(499, 'y'));
    chat->SendInput();
    EXPECT_EQ(logic.sent.size(), 2u);

    // Closing empties the view; the next line shows alone.
    chat->CloseChat();
    // Closing hides the window and does not destroy it, so the same pointer is used for the checks
    // after the next line arrives.
    EXPECT_FALSE(chat->isVisible());
    window.ShowChatRecord(MakeChatRecord(21, 11, 0, "again"));
    EXPECT_TRUE(chat->isVisible());
    EXPECT_EQ(chat->View().Messages().find(hello), std::string::npos);
    EXPECT_NE(chat->View().Messages().find("again"), std::string::npos);

    // A line from a stranger is dropped.
    window.ShowChatRecord(MakeChatRecord(99, 11, 0, "who"));
    // 99 is neither one of the friends 20 to 22 nor the game mate 30, so no window may be created
    // for it.
    EXPECT_EQ(window.FindChatWindow(99), nullptr);
    EXPECT_EQ(quitCode, -1);
}

// The windows wear the skins they are named for, and at the smallest and at a large size every
// control lies inside its window without covering another.
TEST_F(MessengerWindowsTest, SkinsAndLayoutKeepEveryControlWhole)
{
    CUserListDlg window(logic, paths, [](int) {});
    ASSERT_TRUE(window.ListCreated());
    CChatWndDlg* chat = window.OpenChatWindow(20);
    EXPECT_EQ(platform::SkinKit::SkinNameOf(&window), "dialog_nonmax");
    EXPECT_EQ(platform::SkinKit::SkinNameOf(chat), "IM_Chat_Dialog");
    for (const char* tab : {"c1000", "c1001"})
        EXPECT_EQ(platform::SkinKit::SkinNameOf(window.findChild<QPushButton*>(tab)), "Tab_Button") << tab;
    const auto* colour = chat->findChild<QPushButton*>("c1008");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(platform::SkinKit::SkinNameOf(colour), "chat_btn_color");

    // geometry() is relative to the parent, so the parts must be direct children of w for the
    // comparison with its rect to hold. The inner loop starts at i + 1 to test each pair once;
    // parts that merely touch do not intersect.
    const auto laidOut = [](QWidget& w, const std::vector<QWidget*>& parts)
    {
        for (std::size_t i = 0; i < parts.size(); ++i)
        {
            EXPECT_TRUE(w.rect().contains(parts[i]->geometry())) << i << " at " << w.width() << "x" << w.height();
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry())) << i << " and " << j;
        }
    };
    std::vector<QWidget*> chatParts{&chat->View(), chat->findChild<QTextEdit*>("c1003")};
    for (const char* name : {"c1", "c2", "c1007", "c1008"})
        chatParts.push_back(chat->findChild<QPushButton*>(name));
    // Both windows are shown before they are resized, because Qt holds back the resize event of a
    // hidden widget until it is shown.
    chat->show();
    window.show();
    for (const QSize size : {QSize(335, 322), QSize(700, 560)})
    {
        chat->resize(size);
        platform::qttest::Flush();
        // The view takes the upper half inside a margin of 2: at 335x322 it is 331 wide and 157
        // high, starting at y 24 and ending at 181, above the middle at 161 plus the strip's
        // offset.
        EXPECT_EQ(chat->View().geometry(), QRect(2, 24, size.width() - 4, size.height() / 2 - 4));
        laidOut(*chat, chatParts);
    }
    std::vector<QWidget*> listParts{window.TreeList(), window.findChild<QPushButton*>("c1000"),
                                    window.findChild<QPushButton*>("c1001")};
    for (const QSize size : {QSize(180, 405), QSize(300, 800)})
    {
        window.resize(size);
        platform::qttest::Flush();
        // 51 pixels are left above the list and 2 below: at 180x405 it is 176x352, and 51 + 352 +
        // 2 gives 405 again.
        EXPECT_EQ(window.TreeList()->geometry(), QRect(2, 51, size.width() - 4, size.height() - 53));
        laidOut(window, listParts);
    }
}

// A chat window's view keeps every block (no 150 limit), offers no save item, and its clear
// item empties the messages.
TEST_F(MessengerWindowsTest, ChatViewKeepsEveryBlockAndClears)
{
    CUserListDlg window(logic, paths, [](int) {});
    murmelo::CHtmlChatCtrl& view = window.OpenChatWindow(20)->View();
    for (int i = 1; i <= 160; ++i)
        view.AppendBlock("<dl><dt class=\"user\">n:</dt><dd>line" + std::to_string(i) + "</dd></dl>");
    // The "<" of the closing tag makes the match exact; a plain "line1" would also be found in
    // "line10" or "line100" and would not prove that the first block survived.
    EXPECT_NE(view.Messages().find("line1<"), std::string::npos);
    EXPECT_NE(view.Messages().find("line160<"), std::string::npos);
    const QStringList page = view.toPlainText().split('\n');
    // contains() on the split list compares whole lines, so "line1" cannot be satisfied by
    // "line10" here either.
    EXPECT_TRUE(page.contains("line1"));
    EXPECT_TRUE(page.contains("line160"));

    // The caller owns the menu that BuildMenu returns.
    std::unique_ptr<QMenu> menu(view.BuildMenu());
    std::vector<int> ids;
    // Separators are recorded as 0, so a single comparison covers the commands, their order and
    // the grouping.
    for (QAction* action : menu->actions())
        ids.push_back(action->isSeparator() ? 0 : action->data().toInt());
    EXPECT_EQ(ids, (std::vector<int>{1044, 0, 1045, 1046, 1047}));
    // Auto-scroll starts switched on, and running 1044 once turns it off.
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    view.RunCommand(1044);
    EXPECT_EQ(view.GetAutoScroll(), 0);
    view.RunCommand(1048); // not offered: no save dialog
    EXPECT_FALSE(view.Messages().empty());
    view.RunCommand(1047);
    EXPECT_TRUE(view.Messages().empty());
    EXPECT_FALSE(view.toPlainText().contains("line"));
}

// Deleting a friend asks first ("yes" 6 deletes and closes the chat); a remark of 16 bytes is
// taken and shown with the nickname, 17 bytes are refused.
TEST_F(MessengerWindowsTest, DeleteQuestionAndRemarkLimit)
{
    CUserListDlg window(logic, paths, [](int) {});
    CNuvoletClientManager manager(window, dispatcher, 7);
    manager.SetLogic(&logic);
    manager.OnLogonResult(0, 0, 0, 0, 0);
    dispatcher.RunPending();

    // The answer must be set before the call, since the box is raised and answered inside
    // DeleteFriend.
    boxes.Answer(alertine::kResultNo);
    window.DeleteFriend(22);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "删除好友");
    EXPECT_EQ(boxes.Boxes()[0].text, "您确认要删除好友 小红 吗?");
    EXPECT_NE(boxes.Boxes()[0].style, 1); // a question
    // With "no" the logic must not be called at all.
    EXPECT_TRUE(logic.calls.empty());

    // Opened and shown first so that the confirmed delete has a visible chat to close.
    CChatWndDlg* chat = window.OpenChatWindow(22);
    chat->show();
    boxes.Answer(alertine::kResultYes);
    window.DeleteFriend(22);
    EXPECT_EQ(logic.calls, (std::vector<std::string>{"delete 22"}));
    EXPECT_FALSE(chat->isVisible());
    // An id of 0 brings an error box in place of the question, and the number of logic calls stays
    // at 1.
    window.DeleteFriend(0);
    EXPECT_EQ(boxes.Boxes().back().text, "用户ID错误。");
    EXPECT_EQ(logic.calls.size(), 1u);

    CTextExitDlg remarkDialog(&window);
    // maxLength counts characters, not bytes: 16 Chinese characters would pass the edit field but
    // take 32 bytes. ApplyRemark therefore has to check the byte length itself.
    EXPECT_EQ(remarkDialog.Edit()->maxLength(), 16);
    logic.calls.clear();
    const QString sixteen = QString::fromUtf8("八个汉字的备注名"); // 16 bytes in code page 936
    EXPECT_TRUE(window.ApplyRemark(20, sixteen));
    EXPECT_EQ(logic.calls, (std::vector<std::string>{"remark 20 " + Gbk("八个汉字的备注名")}));
    const auto entry = window.List().FindEntry(20);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->remark, Gbk("八个汉字的备注名"));
    // 16 + 1 = 17 bytes: the refusal comes before the logic is called, and the remark stored
    // earlier stays.
    EXPECT_FALSE(window.ApplyRemark(20, sixteen + "x"));
    EXPECT_EQ(boxes.Boxes().back().text, "好友备注超出长度，请重新输入");
    EXPECT_EQ(logic.calls.size(), 1u);
    EXPECT_EQ(window.List().FindEntry(20)->remark, Gbk("八个汉字的备注名"));
}

// The saved log-in window fills itself from an old clear "ls" and seals the password at the next
// save; without "记住密码" the file is 68 zero bytes.
TEST_F(MessengerWindowsTest, LoginWindowReadsAndSealsTheSavedLogin)
{
    testkit::TempFolder folder("messenger-login");
    const std::string ls = folder.Path() + "/ls";
    {
        // The clear form is 68 bytes: the account from byte 0, the password from byte 32 and the
        // remember mark at byte 64. Starting from zeros leaves both texts zero-terminated.
        std::string old(68, '\0');
        std::memcpy(old.data(), "player", 6);
        std::memcpy(old.data() + 32, "secret-pw", 9);
        old[64] = 1;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a window reads it.
        std::ofstream(ls, std::ios::binary) << old;
    }
    int keyAsked = 0, shown = 0;
    const auto key = [&keyAsked]
    {
        ++keyAsked;
        // The same key is returned each time; otherwise a later window could not open what an
        // earlier one sealed.
        return std::string(64, 'c');
    };
    // Reads the file afresh on each call, so every check sees the latest save.
    const auto read = [&ls]
    {
        std::ifstream in(ls, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    CLoginDlg login(ls, key, [&shown] { ++shown; });
    EXPECT_FALSE(login.isVisible());
    EXPECT_EQ(login.Account()->text(), "player");
    EXPECT_EQ(login.Password()->text(), "secret-pw");
    EXPECT_TRUE(login.Remember()->isChecked());
    // The clear form is sealed at once, though the window is never shown.
    EXPECT_EQ(keyAsked, 1);
    EXPECT_GT(read().size(), 68u);
    EXPECT_EQ(read().find("secret-pw"), std::string::npos);
    // A second window on the same file shows that the sealed form can be read back, not merely
    // that the clear password is gone.
    CLoginDlg reread(ls, key, [] {});
    EXPECT_EQ(reread.Password()->text(), "secret-pw");
    login.show();
    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(login, "messenger", "login_window");
    // Logging in saves again, hides the window and runs the callback once.
    login.OnLogin();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(login.isVisible());
    const std::string sealed = read();
    EXPECT_GT(sealed.size(), 68u);
    EXPECT_EQ(sealed.find("secret-pw"), std::string::npos);
    CLoginDlg again(ls, key, [] {});
    EXPECT_EQ(again.Password()->text(), "secret-pw");
    // Clearing the mark takes effect at the next log-in, which overwrites the sealed file with
    // zeros, the account included.
    again.Remember()->setChecked(false);
    again.OnLogin();
    EXPECT_EQ(read(), std::string(68, '\0'));

    // A clear password that was not to be remembered is wiped at the first read.
    {
        std::string old(68, '\0');
        std::memcpy(old.data(), "player", 6);
        std::memcpy(old.data() + 32, "secret-pw", 9);
        std::ofstream(ls, std::ios::binary) << old;
    }
    // Byte 64 was left at zero this time, so construction alone must empty both the field and the
    // file, without any log-in.
    CLoginDlg forgotten(ls, key, [] {});
    EXPECT_TRUE(forgotten.Password()->text().isEmpty());
    EXPECT_EQ(read(), std::string(68, '\0'));
}
