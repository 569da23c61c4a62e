// The room's tool dialogs over their hooks: table password, settings with RoomConfig.xml, player
// search, system message, players kept apart, private chat.
#include "room/windows/PrivateChatWnd.h"
#include "room/windows/RoomToolDialogs.h"
#include "room/windows/tests/TableFixture.h"

#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/TempFolder.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace room;

namespace
{

// Turns a UTF-8 literal of this source into the code page bytes that the dialogs hand to their
// hooks, so texts can be compared as plain byte strings.
std::string G(const char* utf8)
{
    return platform::QStringToGbk(QString::fromUtf8(utf8));
}

// Records title and text instead of opening a box that would wait for a click. The hook keeps a
// pointer to this object, so it has to outlive the dialog and must not be moved once Hook() was
// called.
struct Boxes
{
    std::vector<std::pair<std::string, std::string>> shown;
    RoomBox Hook()
    {
        return [this](const std::string& title, const std::string& text) { shown.emplace_back(title, text); };
    }
};

} // namespace

// Types 16 letters through the keyboard path and expects the first 12 to stay. accept() and
// reject() are called directly, so no modal loop has to be run and ended.
TEST(RoomToolDialogs, TablePasswordTakesTwelveCharactersMasked)
{
    CEnterPWD dialog;
    dialog.show();
    QTest::keyClicks(dialog.Edit(), QStringLiteral("abcdefghijklmnop"));
    EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("abcdefghijkl"));
    EXPECT_EQ(dialog.Edit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(platform::qttest::SaveScreenshot(dialog, "room", "table_password"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Password(), "abcdefghijkl");

    // Password() is empty here and after a cancel alike, so a caller has to look at result() to
    // tell an empty password from none.
    CEnterPWD empty;
    empty.accept();
    EXPECT_EQ(empty.result(), QDialog::Accepted) << "an empty password is a password";
    EXPECT_EQ(empty.Password(), "");
    CEnterPWD cancelled;
    cancelled.reject();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

// Three dialogs use one file in turn: the first cancels and must leave no file, the second saves,
// and the third reads back what the second wrote. The blocks therefore depend on their order, and
// each dialog is gone before the next one opens.
TEST(RoomToolDialogs, SettingsFirstRunApplyAndSave)
{
    testkit::TempFolder dir("roomset");
    const std::string path = dir / "RoomConfig.xml";
    std::vector<RoomSetValues> applied;
    {
        CRoomSet dialog;
        dialog.Init(path, "land", 1, [&](const RoomSetValues& v) { applied.push_back(v); });
        ASSERT_EQ(applied.size(), 1u) << "opening applies the file's values (here the defaults)";
        EXPECT_TRUE(dialog.Check(22038)->isChecked()) << "same address refused by default";
        // Of the boxes checked here only 22038 starts ticked; the other six start clear.
        for (int id : {22044, 22035, 22036, 22037, 22046, 22042})
            EXPECT_FALSE(dialog.Check(id)->isChecked()) << id;
        EXPECT_FALSE(dialog.Check(22042)->isHidden());
        EXPECT_EQ(dialog.Check(22046)->text(), QStringLiteral("不同游戏豆少于"));
        dialog.show();
        EXPECT_TRUE(platform::qttest::SaveScreenshot(dialog, "room", "room_settings"));
        dialog.reject();
        EXPECT_EQ(applied.size(), 1u);
        std::string text;
        // The read has to fail because no file exists yet: opening applied the defaults but didn't
        // store them.
        EXPECT_FALSE(platform::ReadFileCapped(path, text, 4096)) << "cancel writes no file";
    }
    {
        CRoomSet dialog;
        // The list keeps growing across the blocks: one entry from the first dialog, a second from
        // opening this one and a third from accept(), which makes the 3 below.
        dialog.Init(path, "land", 1, [&](const RoomSetValues& v) { applied.push_back(v); });
        dialog.Check(22044)->setChecked(true);
        // setText() goes past any input filter of the edit, so the letter reaches the code that
        // reads the number, and that code stops at the first character that is no digit.
        dialog.Edit(22045)->setText(QStringLiteral("9x"));
        // Typed key by key, so the edit's own filter is what drops the letter.
        QTest::keyClicks(dialog.Edit(22040), QStringLiteral("12a3"));
        dialog.Edit(22041)->clear();
        dialog.Check(22042)->setChecked(true);
        // Thirteen characters typed; the edit keeps twelve, so the final 5 is lost.
        QTest::keyClicks(dialog.Edit(22043), QStringLiteral("password12345"));
        dialog.accept();
        ASSERT_EQ(applied.size(), 3u);
        const RoomSetValues& v = applied.back();
        EXPECT_TRUE(v.winRule);
        EXPECT_EQ(v.winRate, 9) << "\"9x\" is 9";
        EXPECT_EQ(v.score, 123) << "the digits-only edit took no letter";
        EXPECT_EQ(v.gap, 0) << "an empty edit is 0";
        EXPECT_TRUE(v.guestRule);
        EXPECT_EQ(v.password, "password1234");
    }
    {
        // Platform 3: no guest box, and it keeps the value the file holds.
        CRoomSet dialog;
        // No apply callback is given, so opening and accepting must both work without one.
        dialog.Init(path, "land", 3, {});
        EXPECT_TRUE(dialog.Check(22042)->isHidden());
        EXPECT_EQ(dialog.Check(22046)->text(), QStringLiteral("不同金豆少于"));
        // The guest box is hidden here, but the file holds the rule as on from the block before.
        // Saving must carry that value through and not reset it because the user can't see the
        // box.
        dialog.accept();
        EXPECT_TRUE(dialog.Values().guestRule);
        EXPECT_EQ(dialog.Values().winRate, 9);
    }
}

// The settings dialog keeps its controls off its border by the margin of the other dialogs (12
// pixels and more inside the skin's client area, below the caption), with every text whole and
// no control over another, for both platforms' texts.
TEST(RoomToolDialogs, SettingsKeepTheirMarginAndTheirTextsWhole)
{
    testkit::TempFolder dir("roomset-layout");
    for (const DWORD platformId : {DWORD{1}, DWORD{3}})
    {
        SCOPED_TRACE(platformId);
        CRoomSet dialog;
        // The file is never written in this test, so both platforms are laid out from the
        // defaults.
        dialog.Init(dir / "RoomConfig.xml", "land", platformId, {});
        dialog.show();
        platform::qttest::Flush();
        // Shrinks the client area by 12 pixels on every side; the negative values pull the right
        // and bottom edges inwards.
        const QRect client = platform::SkinKit::ClientRect(&dialog).adjusted(12, 12, -12, -12);
        std::vector<QWidget*> shown;
        // Only direct children are compared, since their geometry is in the dialog's own
        // coordinates like the client rectangle. Widgets whose name begins with "landSkin" belong
        // to the frame and may lie outside the margin.
        for (QWidget* w : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible() && w->objectName() != QStringLiteral("landSkinCaption") &&
                !w->objectName().startsWith(QStringLiteral("landSkin")))
                shown.push_back(w);
        // Guards the loops below: with an empty list they would pass without checking a single
        // control.
        ASSERT_GE(shown.size(), 15u);
        for (QWidget* a : shown)
        {
            // Built for the failure text only: the object name, or the class where there is none,
            // and a label's wording to tell the labels apart.
            const std::string name = (a->objectName().isEmpty() ? a->metaObject()->className() : a->objectName().toStdString()) +
                                     (qobject_cast<QLabel*>(a) ? " " + qobject_cast<QLabel*>(a)->text().toStdString() : "");
            EXPECT_TRUE(client.contains(a->geometry()))
                << name << " at " << a->x() << "," << a->y() << " " << a->width() << "x" << a->height() << " in "
                << dialog.width() << "x" << dialog.height();
            // The size hint is the width the text needs in the current font, so anything narrower
            // would cut it.
            if (qobject_cast<QLabel*>(a) || qobject_cast<QCheckBox*>(a))
                EXPECT_GE(a->width(), a->sizeHint().width()) << name << " is cut";
            // Each pair comes up twice, once from either side, and a control is never held against
            // itself. Rectangles that merely touch don't intersect, so neighbours may stand edge
            // to edge.
            for (QWidget* b : shown)
                EXPECT_TRUE(a == b || !a->geometry().intersects(b->geometry())) << name << " over " << b->objectName().toStdString();
        }
        if (platformId == 1)
            EXPECT_TRUE(platform::qttest::SaveScreenshot(dialog, "room", "room_settings_margins"));
    }
}

// The results are a room user list over the room's users: operators are found too, rows follow
// the list's ranking, and a right click asks the room for that user's menu.
TEST(RoomToolDialogs, FindPlayerIgnoresCaseInUnicodeAndListsTheRoomsUsers)
{
    room::testing::UsersSource source;
    struct Sink final : IUserListSink
    {
        // Stores a copy of the event, so the checks can read it after the click has returned.
        void OnUserListEvent(const tagUserListEvent* e) override { events.push_back(*e); }
        std::vector<tagUserListEvent> events;
    } sink;
    tagUserColumn nick{};
    nick.columnId = 3;
    nick.width = 120;
    // snprintf cuts a title that is too long and still ends it with a zero byte.
    std::snprintf(nick.title, sizeof nick.title, "%s", G("昵称").c_str());
    source.columns = {nick};
    // "阿bobby", an operator "BOBCAT", and a name whose second byte (0x5A) is a capital letter
    // inside a Chinese character.
    const std::pair<DWORD, std::string> people[] = {{1, G("阿bobby")}, {2, G("小明")}, {3, "BOBCAT"}, {4, "\x81\x5A" "x"}};
    for (const auto& [id, name] : people)
    {
        tagUserData d = room::testing::MakeUser(id, name.c_str(), 1, USER_FREE);
        // Only user 3 is an operator. That lifts the user above user 1 in the results although
        // user 1 was added first.
        d.operatorFlag = id == 3 ? 1 : 0;
        (void)source.users.AddUser(&d);
    }

    Boxes boxes;
    CLookupPlayerDlg::Hooks hooks;
    // Asked for the names at search time, so it walks the room's users as they are then and not as
    // they were when the dialog was built. Positions without a user are skipped.
    hooks.users = [&] {
        std::vector<std::pair<DWORD, std::string>> out;
        for (int i = 0; i < source.users.GetUserCount(); ++i)
            if (IUserItem* user = source.users.GetUserAt(static_cast<WORD>(i)))
                out.emplace_back(user->GetUserId(), user->GetNickname());
        return out;
    };
    hooks.box = boxes.Hook();
    CLookupPlayerDlg dialog(hooks);
    // The init record carries plain pointers, so the source and the sink are declared before the
    // dialog and outlive it.
    const tagUserListInit init{&source, &sink, USERLIST_MODE_DRAG};
    EXPECT_TRUE(dialog.Init(&init));
    // The source offers a single column, 3; column 0 comes from the list itself. Its place in
    // front is why the nickname is read from tree column 1 further down.
    EXPECT_EQ(dialog.Results()->ColumnIds(), (std::vector<WORD>{0, 3})) << "the room's columns, whatever mode is asked";
    EXPECT_EQ(dialog.Results()->geometry(), QRect(4, 23, 340, 210));
    dialog.show();
    // The skin's title strip fills the band above the results, with no empty band between.
    const auto* title = dialog.findChild<QLabel*>(QStringLiteral("landSkinCaption"));
    ASSERT_NE(title, nullptr) << "no title strip above the results";
    EXPECT_EQ(title->text(), QStringLiteral("查找玩家"));
    EXPECT_LE(title->geometry().bottom(), dialog.Results()->y());
    // The results start at y = 23, so the client area may begin at 19 at the earliest. Together
    // with the check above, this pins the title strip to the band over the list.
    EXPECT_GE(platform::SkinKit::ClientRect(&dialog).top(), dialog.Results()->y() - 4);
    EXPECT_TRUE(dialog.Results()->isHidden());
    // Capitals on purpose: they have to find the lower case "bobby" behind a Chinese character as
    // well as "BOBCAT".
    dialog.Edit()->setText(QStringLiteral("BOB"));
    dialog.Find();
    EXPECT_FALSE(dialog.Results()->isHidden());
    ASSERT_EQ(dialog.Results()->GetRowCount(), 2);
    EXPECT_EQ(dialog.Results()->RowUserId(0), 3u) << "the operator first, as the room list ranks";
    EXPECT_EQ(dialog.Results()->RowUserId(1), 1u);
    EXPECT_EQ(dialog.Results()->List()->topLevelItem(1)->text(1), QStringLiteral("阿bobby"));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(platform::qttest::SaveScreenshot(dialog, "room", "find_player"));
    // The two names differ only in the second byte, 0x5A against 0x7A, which are "Z" and "z" when
    // read alone. Folding case byte by byte would make them equal, so names have to be decoded
    // into characters before they are compared.
    EXPECT_FALSE(CLookupPlayerDlg::Matches("\x81\x5A" "x", "\x81\x7A")) << "trail bytes are not letters";

    QTreeWidget& list = *dialog.Results()->List();
    // visualItemRect() answers in viewport coordinates, so the click has to go to the viewport and
    // not to the tree widget, whose origin may differ by the header and frame.
    const QPoint row = list.visualItemRect(list.topLevelItem(1)).center();
    QTest::mouseClick(list.viewport(), Qt::RightButton, Qt::NoModifier, row);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].kind, USERLIST_EVENT_MENU);
    // Row 1 was clicked and that row is user 1, so the event must carry the id of the user under
    // the mouse and not the operator's in the first row.
    EXPECT_EQ(sink.events[0].userId, 1u);

    // A second search replaces the rows; one that finds nobody says so.
    dialog.Edit()->setText(QStringLiteral("小"));
    dialog.Find();
    ASSERT_EQ(dialog.Results()->GetRowCount(), 1);
    EXPECT_EQ(dialog.Results()->RowUserId(0), 2u);
    dialog.Edit()->setText(QStringLiteral("nobody"));
    dialog.Find();
    // A search without a match must also clear the rows of the search before it, or the old player
    // would stand under the message that nobody was found.
    EXPECT_EQ(dialog.Results()->GetRowCount(), 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].second, G("您好，本游戏房间没有您要搜索的玩家信息！"));
    // An empty search text gets its own message; taken as a pattern, it would match every name.
    dialog.Edit()->clear();
    dialog.Find();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].second, G("请输入玩家昵称"));
    // Fills the edit and the list again, so the checks after reject() have something that needs
    // clearing.
    dialog.Edit()->setText(QStringLiteral("bob"));
    dialog.Find();
    dialog.reject();
    EXPECT_TRUE(dialog.Edit()->text().isEmpty());
    EXPECT_EQ(dialog.Results()->GetRowCount(), 0);
    EXPECT_TRUE(dialog.Results()->isHidden());
}

// Walks through the refusals before the successes. A refused text stays in the edit for the user
// to shorten, a published one is cleared, and nothing reaches the send hook until both the type
// and the length are right.
TEST(RoomToolDialogs, SystemMessageChecksTypeThenLength)
{
    Boxes notices;
    std::vector<std::string> sent;
    std::vector<std::string> previewed;
    SendSysMsgDlg::Hooks hooks;
    hooks.send = [&](BYTE game, BYTE room, const std::string& text)
    { sent.push_back(std::to_string(game) + std::to_string(room) + ":" + text); };
    hooks.preview = [&](const std::string& text) { previewed.push_back(text); };
    hooks.notice = notices.Hook();
    SendSysMsgDlg dialog(hooks);
    dialog.show();

    // Breaks two rules at once, no type chosen and too long, so the single notice shows which
    // check runs first.
    dialog.Text()->setPlainText(QString(513, QLatin1Char('a')));
    dialog.Publish();
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].second, G("请先选择系统消息的类型！")) << "the type comes before the length";
    dialog.RoomBox_()->setChecked(true);
    // 513 and 512 are both refused, which makes 511 the longest text that passes. Testing 512
    // itself catches a limit that is off by one.
    for (int length : {513, 512})
    {
        dialog.Text()->setPlainText(QString(length, QLatin1Char('a')));
        dialog.Publish();
        EXPECT_EQ(notices.shown.back().second, G("填入系统信息不能超过511个字符"));
        EXPECT_EQ(dialog.Text()->toPlainText().size(), length) << "a refused text stays";
    }
    EXPECT_TRUE(sent.empty());
    dialog.Text()->setPlainText(QString(511, QLatin1Char('b')));
    dialog.Publish();
    ASSERT_EQ(sent.size(), 1u);
    // The digits before the colon are the two type flags, game and then room: only the room box is
    // ticked, so "01".
    EXPECT_EQ(sent[0], "01:" + std::string(511, 'b'));
    EXPECT_TRUE(dialog.Text()->toPlainText().isEmpty());
    // The successful send emptied the edit, so publishing again at once runs into the check for an
    // empty text.
    dialog.Publish();
    EXPECT_EQ(notices.shown.back().second, G("系统消息不能为空，请写入系统消息内容！"));

    // The room box is still ticked from above, so this message goes out with both flags set, as
    // "11".
    dialog.GameBox()->setChecked(true);
    dialog.Text()->setPlainText(QStringLiteral("服务器今晚十点维护"));
    // Previewing hands over the text without sending or clearing it, which is why Publish() below
    // still finds it in the edit.
    dialog.Preview();
    ASSERT_EQ(previewed.size(), 1u);
    EXPECT_EQ(previewed[0], G("服务器今晚十点维护"));
    EXPECT_TRUE(platform::qttest::SaveScreenshot(dialog, "room", "system_message"));
    dialog.Publish();
    EXPECT_EQ(sent.back(), "11:" + G("服务器今晚十点维护"));
}

// Each accept() gets one step further: first an empty name, then an unknown second player, then an
// unknown first one, and finally two known names. Only the last may send.
TEST(RoomToolDialogs, SetApartNeedsTwoKnownNames)
{
    Boxes notices;
    Boxes boxes;
    std::vector<std::pair<DWORD, DWORD>> sent;
    CMutexPlayerDlg::Hooks hooks;
    // The lookup answers 0 for a name it doesn't know, so 0 can't serve as a real player's id
    // here.
    hooks.find = [](const std::string& name) { return name == "ann" ? DWORD{11} : name == "bob" ? DWORD{22} : 0; };
    hooks.send = [&](DWORD a, DWORD b) { sent.emplace_back(a, b); };
    hooks.notice = notices.Hook();
    hooks.box = boxes.Hook();
    CMutexPlayerDlg dialog(hooks);
    dialog.SetFirstPlayer("ann");
    dialog.accept();
    ASSERT_EQ(notices.shown.size(), 1u);
    // The empty name is reported through the notice hook, while the unknown names below go to the
    // box hook. Two recorders keep the paths apart.
    EXPECT_EQ(notices.shown[0].second, G("玩家名字不能为空"));
    EXPECT_TRUE(boxes.shown.empty());
    dialog.Second()->setText(QStringLiteral("carl"));
    dialog.accept();
    EXPECT_EQ(boxes.shown.back().second, G("查找不到玩家2"));
    // The second name is still the unknown "carl", so both are wrong now. The message names player
    // 1, which shows that the first name is looked up first.
    dialog.First()->setText(QStringLiteral("zed"));
    dialog.accept();
    EXPECT_EQ(boxes.shown.back().second, G("查找不到玩家1"));
    EXPECT_TRUE(sent.empty());
    dialog.First()->setText(QStringLiteral("ann"));
    dialog.Second()->setText(QStringLiteral("bob"));
    dialog.accept();
    EXPECT_EQ(sent, (std::vector<std::pair<DWORD, DWORD>>{{11, 22}}));
    // accept() sends the pair but doesn't finish the dialog, so another pair can be entered
    // straight away.
    EXPECT_NE(dialog.result(), QDialog::Accepted) << "the dialog stays open";
}

// Sends through one table of chat windows and checks in turn the length limit, the escaping, the
// speed limit, closing and the refusal of guests. The clock moves only when the test advances it,
// so the speed limit never depends on how fast the machine runs.
TEST(PrivateChatWindow, SendsEscapedLinesWithinItsLimits)
{
    platform::ManualClock clock;
    std::vector<std::pair<DWORD, std::string>> sent;
    BYTE level = 1;
    PrivateChatHooks hooks;
    hooks.send = [&](DWORD peer, const std::string& text, DWORD) { sent.emplace_back(peer, text); return true; };
    // The level is captured by reference, so changing the variable further down turns the user
    // into a guest without building a new table.
    hooks.ownMemberLevel = [&] { return level; };
    hooks.clock = &clock;
    CPrivateChatTable table(hooks);
    CChatWndDlg* window = table.OpenChat(7, nullptr, G("房间:  与[小明]聊天中..."));
    ASSERT_NE(window, nullptr);
    // Opening the same peer again returns the existing window and leaves its title alone, although
    // this call passes an empty one.
    EXPECT_EQ(table.OpenChat(7, nullptr, ""), window) << "one window per peer";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("房间:  与[小明]聊天中..."));
    window->show();

    // One character over the limit: 501 is refused with a line in the window and 500 goes through
    // below.
    window->Input()->setPlainText(QString(501, QLatin1Char('a')));
    window->Send();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(window->ShownText().contains(QStringLiteral("消息内容过长")));
    EXPECT_EQ(window->Input()->toPlainText().size(), 501) << "the text stays";
    // Six seconds are more than the three-second window of the speed limit, so earlier attempts
    // can't count against the next send.
    clock.Advance(std::chrono::seconds(6));
    window->Input()->setPlainText(QString(500, QLatin1Char('a')));
    window->Send();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second.size(), 500u);
    EXPECT_TRUE(window->Input()->toPlainText().isEmpty());

    clock.Advance(std::chrono::seconds(6));
    window->Input()->setPlainText(QStringLiteral("<b>"));
    QTest::keyClick(window->Input(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(sent.size(), 2u) << "Control+Enter sends";
    // The text is escaped before it reaches the send hook: "<" becomes "&lt;" and ">" becomes
    // "&gt;", so three typed characters travel as nine.
    EXPECT_EQ(sent[1].second, "&lt;b&gt;");

    // Three in three seconds pass; the fourth is refused silently; another window is free.
    clock.Advance(std::chrono::seconds(6));
    sent.clear();
    // The clock stands still during the loop, so all four attempts fall in the same instant. The
    // text is set anew each time because a successful send clears the input.
    for (int i = 0; i < 4; ++i)
    {
        window->Input()->setPlainText(QStringLiteral("x"));
        window->Send();
    }
    EXPECT_EQ(sent.size(), 3u);
    // The count is kept per window: the clock hasn't moved since the first window was refused, yet
    // this one may send at once.
    CChatWndDlg* other = table.OpenChat(8, nullptr, "");
    other->Input()->setPlainText(QStringLiteral("y"));
    other->Send();
    EXPECT_EQ(sent.size(), 4u);
    // One more try in the blocked window. After the silent refusal, this one has to leave a
    // visible line telling the user to slow down.
    window->Input()->setPlainText(QStringLiteral("x"));
    window->Send();
    EXPECT_TRUE(window->ShownText().contains(QStringLiteral("您说话速度太快了，请休息一下！")));

    // The echo and the peer's lines show with their "<" ">" as typed.
    tagPrivateChat line;
    CopyField(line.senderName, G("小明"));
    CopyField(line.text, "a &lt;3 b");
    line.senderUserId = 7;
    // The reverse of the escaping on sending: "&lt;" in a received line is shown as "<", after the
    // sender's name.
    window->ShowMessage(line);
    EXPECT_TRUE(window->ShownText().contains(QStringLiteral("小明： a <3 b")));
    EXPECT_TRUE(platform::qttest::SaveScreenshot(*window, "room", "private_chat"));

    // Escape does nothing; the close button empties and hides.
    QTest::keyClick(window->Input(), Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    window->CloseChat();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->ShownText().isEmpty());

    // Set before the window is opened, so the check holds whether the level is read on opening or
    // on sending.
    level = 0;
    CChatWndDlg* guest = table.OpenChat(9, nullptr, "");
    guest->Input()->setPlainText(QStringLiteral("hi"));
    guest->Send();
    EXPECT_TRUE(guest->ShownText().contains(QStringLiteral("游客不能私聊，请先注册并登录帐号")));
    // Still the four from before: the guest's line was turned away before the send hook was
    // called.
    EXPECT_EQ(sent.size(), 4u);
    // Empties the table, so the window pointers taken above are not used after this point.
    table.CloseAll();
    EXPECT_EQ(table.Count(), 0u);
}

// Loads a page into a text view, where the heading has to be readable as plain text. The script
// element is there to show that a page containing one still loads.
TEST(RoomToolDialogs, AdminPageShowsOurPageAsText)
{
    testkit::TempFolder dir("admin");
    ASSERT_TRUE(dir.Write("admin.html", "<html><body><h3>网管室</h3><script>alert(1)</script></body></html>"));
    CAdminPageDlg dialog;
    EXPECT_TRUE(dialog.Load(dir / "admin.html"));
    EXPECT_TRUE(dialog.View()->toPlainText().contains(QStringLiteral("网管室")));
    // A load that fails must empty the view too; otherwise the page before it would stay and look
    // like the one asked for.
    EXPECT_FALSE(dialog.Load(dir / "missing.html"));
    EXPECT_TRUE(dialog.View()->toPlainText().isEmpty());
}
