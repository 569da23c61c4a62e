// The individual-info panel: its states and log-in results, signature editing, and what member
// and guest clicks ask of the lobby.
#include "outside/alertine/testing/ScriptedAlertine.h"
#include "panels/idrevon/Idrevon.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "panels/tessaly/ITessaly.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "testkit/FakeLedgra.h"
#include "testkit/FakeLobby.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QDialog>
#include <QInputMethodEvent>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <array>
#include <cstring>

namespace
{

using Record = std::array<std::uint8_t, idrevon::kUserRecordSize>;

Record MakeRecord(const char* nickname, int memberOrder, bool boy, const char* signature)
{
    Record r{};
    const std::int32_t size = 544, id = 30001;
    std::memcpy(r.data(), &size, 4);
    std::memcpy(r.data() + 4, &id, 4);
    std::strncpy(reinterpret_cast<char*>(r.data() + 8), nickname, 71);
    r[160] = boy ? 1 : 0;
    std::memcpy(r.data() + 164, &memberOrder, 4);
    std::strncpy(reinterpret_cast<char*>(r.data() + 312), signature, 71);
    return r;
}

class FakeServices final : public idrevon::IPanelServices
{
public:
    bool IsMember() override { return member; }
    void SendSignature(const std::string& text) override { log.push_back("signature " + text); }
    void CancelLogon() override { log.push_back("cancel"); }
    void OpenLogonWindow() override { log.push_back("logon window"); }
    bool member = true;
    std::vector<std::string> log;
};

enum Id
{
    kPhoto = 6025,
    kSignature = 6026,
    kName = 4126,
    kGuild = 6037,
    kItems = 6038,
    kMail = 6039,
    kMore = 6036,
    kRegister = 6032,
    kEnter = 6033,
    kRecord = 6034,
    kAnimation = 3131,
    kRelogon = 6035,
};

class IndividualInfo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        idrevon::CIndividualInfoView::SetWebViewFactory([this](QWidget* parent, const std::string& url) -> QWidget* {
            shownUrl = url;
            return new QLabel(QString::fromStdString(url), parent);
        });
        lobby.urls[30] = "https://records.example.test/guest";
        parent.resize(320, 100);
        tagSinkHost host{nullptr, &lobby};
        panel->SetSink(&host);
        panel->SetServices(&services);
        panel->Create(0, 0, 0, 300, 80, 1, &parent);
        parent.show();
    }
    void TearDown() override { idrevon::CIndividualInfoView::SetWebViewFactory(nullptr); }
    bool Visible(int id) { return panel->Control(id)->isVisibleTo(&parent); }
    QString Text(int id)
    {
        QWidget* w = panel->Control(id);
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        return static_cast<QPushButton*>(w)->text();
    }

    testkit::FakeLobby lobby;
    FakeServices services;
    alertine::ScriptedAlertine boxes;
    QWidget parent;
    std::shared_ptr<idrevon::CIndividualInfoView> panel = [] {
        auto* raw = new CRefImpl<idrevon::CIndividualInfoView>();
        raw->AddRef();
        return std::shared_ptr<idrevon::CIndividualInfoView>(raw, [](idrevon::CIndividualInfoView* p) { p->Release(); });
    }();
    std::string shownUrl;
};

// Which controls each state shows: photo's siblings in the order signature, guild, register,
// enter, record, relogon; and the nickname's text and place.
TEST_F(IndividualInfo, StatesAndLogOnResults)
{
    EXPECT_EQ(Text(kName), QStringLiteral("正在登录..."));
    EXPECT_TRUE(Visible(kRegister)); // created in the guest layout
    EXPECT_FALSE(Visible(kSignature));

    struct Case
    {
        const char* what;
        std::function<void()> apply;
        std::array<bool, 6> shown; // signature, guild, register, enter, record, relogon
        QString name;
        QPoint at;
    };
    const Record member = MakeRecord("Player & Co", 3, true, "hi");
    const Record guest = MakeRecord("guest1", 0, false, "");
    const Case cases[] = {
        {"state 2", [&] { panel->SetState(2); }, {false, false, false, false, false, true}, QStringLiteral("正在登录..."), {80, 25}},
        {"state 4", [&] { panel->SetState(4); }, {true, true, false, false, false, false}, QStringLiteral("正在登录..."), {70, 30}},
        {"state 5", [&] { panel->SetState(5); }, {false, false, true, true, true, false}, QStringLiteral("正在登录..."), {75, 15}},
        {"state 9 ignored", [&] { panel->SetState(9); }, {false, false, true, true, true, false}, QStringLiteral("正在登录..."), {75, 15}},
        {"member logged in", [&] { panel->OnLogonResult(4, member.data()); }, {true, true, false, false, false, false}, QStringLiteral("Player & Co"), {70, 30}},
        {"given up, the window waits", [&] { panel->OnLogonResult(kLogonResultWaiting, nullptr); }, {false, false, false, false, false, true}, QStringLiteral("还没有登录"), {80, 25}},
        {"result 8", [&] { panel->OnLogonResult(8, nullptr); }, {false, false, false, false, false, true}, QStringLiteral("更新失败,请检查网络设置"), {65, 25}},
        {"result 3", [&] { panel->OnLogonResult(3, nullptr); }, {false, false, false, false, false, true}, QStringLiteral("网络错误，请重新登录"), {65, 25}},
        {"logged in elsewhere", [&] { panel->OnLogonResult(kLogonResultElsewhere, nullptr); }, {false, false, false, false, false, true}, QStringLiteral("帐号已在别处登录"), {65, 25}},
        {"guest logged in", [&] { panel->OnLogonResult(4, guest.data()); }, {false, false, true, true, true, false}, QStringLiteral("guest1"), {75, 15}},
        {"result 2", [&] { panel->OnLogonResult(2, nullptr); }, {false, false, false, false, false, true}, QStringLiteral("正在登录..."), {80, 25}},
    };
    const int ids[6] = {kSignature, kGuild, kRegister, kEnter, kRecord, kRelogon};
    for (const Case& c : cases)
    {
        c.apply();
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Visible(ids[i]), c.shown[static_cast<std::size_t>(i)]) << c.what << " control " << ids[i];
        EXPECT_EQ(Text(kName), c.name) << c.what;
        EXPECT_EQ(panel->Control(kName)->pos(), c.at) << c.what;
        // No shown control stands over another or over the nickname's text.
        std::vector<std::pair<int, QRect>> shown;
        for (const int id : {kName, kSignature, kRegister, kEnter, kRecord, kRelogon})
        {
            if (!Visible(id))
                continue;
            QWidget* w = panel->Control(id);
            QRect r = w->geometry();
            if (id == kName)
                r.setWidth(w->fontMetrics().horizontalAdvance(Text(kName)));
            shown.emplace_back(id, r);
        }
        for (std::size_t a = 0; a < shown.size(); ++a)
            for (std::size_t b = a + 1; b < shown.size(); ++b)
                EXPECT_FALSE(shown[a].second.intersects(shown[b].second))
                    << c.what << ": control " << shown[a].first << " over " << shown[b].first;
    }
    EXPECT_TRUE(Visible(kAnimation)); // logging in again
    panel->OnLogonResult(3, nullptr);
    EXPECT_FALSE(Visible(kAnimation));

    // Faces: a guest gets the default face, a member the face of the gender.
    panel->OnLogonResult(4, guest.data());
    EXPECT_EQ(panel->Face(), QStringLiteral("user.default.face"));
    panel->OnLogonResult(4, MakeRecord("girl", 1, false, "").data());
    EXPECT_EQ(panel->Face(), QStringLiteral("user.girl.face"));
    EXPECT_FALSE(panel->SetNameAndSex("x", true));
    // One Chinese character is two bytes of code page 936, as the lobby's link rules count.
    const std::string one = platform::Utf8ToGbk("龙").value();
    EXPECT_TRUE(panel->SetNameAndSex(one.c_str(), false));
    EXPECT_EQ(Text(kName), QStringLiteral("龙"));
    EXPECT_TRUE(panel->SetNameAndSex("Bo", true));
    EXPECT_EQ(panel->Face(), QStringLiteral("user.boy.face"));
    EXPECT_EQ(Text(kName), QStringLiteral("Bo"));
}

// The nickname line uses the room its place leaves: a name the account keeps (up to 31 bytes)
// shows whole where it fits, a wider one ends in an ellipsis after a whole character and is
// given whole in the tool tip; nothing is drawn past the line or under "游客战绩".
TEST_F(IndividualInfo, ALongNicknameEndsInAnEllipsisWithinItsPlace)
{
    const std::string fifteen = platform::Utf8ToGbk("超长名字超长名字超长名字超长名").value(); // 30 bytes
    const std::string wide(31, 'W');
    struct Case
    {
        const char* what;
        std::string name; // code page 936
        int memberOrder;
        bool whole; // shown without an ellipsis
    };
    const Case cases[] = {
        {"member, fifteen Chinese characters", fifteen, 2, true},
        {"member, 31 wide letters", wide, 2, false},
        {"guest, 31 wide letters", wide, 0, false},
        {"member, short after long", "Bo", 2, true},
    };
    auto* line = static_cast<QLabel*>(panel->Control(kName));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        panel->OnLogonResult(4, MakeRecord(c.name.c_str(), c.memberOrder, true, "").data());
        const QString whole = platform::QStringFromGbk(c.name);
        const QString shown = line->text();
        EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width()) << shown.toStdString();
        EXPECT_LE(line->geometry().right(), panel->GetHwnd()->width() - 1);
        if (c.whole)
        {
            EXPECT_EQ(shown, whole);
            EXPECT_TRUE(line->toolTip().isEmpty());
        }
        else
        {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_GT(shown.size(), 5) << "the line is cut short of its room";
            EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
            EXPECT_EQ(line->toolTip(), whole);
        }
        if (Visible(kRecord))
            EXPECT_LT(line->geometry().right(), panel->Control(kRecord)->x()) << "the name runs under 游客战绩";
    }
    // The lobby's own link sets the name too.
    ASSERT_TRUE(panel->SetNameAndSex(wide.c_str(), true));
    EXPECT_TRUE(line->text().endsWith(QChar(0x2026)));
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width());
    platform::qttest::SaveScreenshot(parent, "panels", "info-long-name");
}

TEST_F(IndividualInfo, SignatureEditingKeepsAmpersandsSingle)
{
    panel->OnLogonResult(4, MakeRecord("Player", 2, true, "Tom & Jerry").data());
    EXPECT_EQ(Text(kSignature), QStringLiteral("Tom && Jerry"));
    QTest::mouseClick(static_cast<QPushButton*>(panel->Control(kSignature)), Qt::LeftButton);
    QLineEdit* editor = panel->Editor();
    EXPECT_TRUE(editor->isVisibleTo(&parent));
    EXPECT_EQ(editor->text(), QStringLiteral("Tom & Jerry"));
    EXPECT_FALSE(panel->Control(kSignature)->isEnabled());
    editor->setText(QStringLiteral("Rock & Roll"));
    panel->EndEdit();
    EXPECT_FALSE(editor->isVisibleTo(&parent));
    EXPECT_TRUE(panel->Control(kSignature)->isEnabled());
    EXPECT_EQ(Text(kSignature), QStringLiteral("Rock && Roll"));
    EXPECT_EQ(services.log, std::vector<std::string>{"signature Rock & Roll"});

    // Empty: the prompt, and editing starts empty; a long text is sent cut to 31 bytes.
    panel->SetSignature("");
    EXPECT_EQ(Text(kSignature), QStringLiteral("编辑个性签名"));
    panel->BeginEdit();
    EXPECT_EQ(editor->text(), QString());
    editor->setText(QString(24, QLatin1Char('x')));
    panel->EndEdit();
    EXPECT_EQ(services.log.back(), "signature " + std::string(24, 'x'));
    platform::qttest::SaveScreenshot(parent, "panels", "info-member");
}

// The editor holds what the account keeps (31 bytes of code page 936), whole characters only,
// and the panel shows what was sent.
TEST_F(IndividualInfo, SignatureEditorTakesOnlyWhatIsKept)
{
    const QString fifteen = QStringLiteral("一二三四五六七八九十甲乙丙丁戊"); // 30 bytes
    const std::string sixteen = platform::Utf8ToGbk("一二三四五六七八九十甲乙丙丁戊己").value();
    panel->OnLogonResult(4, MakeRecord("Player", 2, true, sixteen.c_str()).data());
    panel->BeginEdit();
    QLineEdit* editor = panel->Editor();
    EXPECT_EQ(editor->text(), fifteen) << "a longer signature starts cut to whole characters";

    // Chinese text arrives as an input method's commits: one phrase, then one more character.
    const auto commit = [editor](const QString& text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(editor, &event);
    };
    editor->clear();
    commit(fifteen.left(10));
    commit(fifteen.mid(10) + QStringLiteral("己庚"));
    EXPECT_EQ(editor->text(), fifteen) << "a 16th character would make 32 bytes";
    commit(QStringLiteral("己"));
    EXPECT_EQ(editor->text(), fifteen);
    QTest::keyClicks(editor, QStringLiteral("ab"));
    EXPECT_EQ(editor->text(), fifteen + QLatin1Char('a')) << "one byte still fits, the next does not";
    editor->setCursorPosition(3);
    QTest::keyClicks(editor, QStringLiteral("x"));
    EXPECT_EQ(editor->text(), fifteen + QLatin1Char('a')) << "typing inside a full text changes nothing";
    EXPECT_EQ(editor->cursorPosition(), 3);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, QStringLiteral("xyz"));
    EXPECT_EQ(editor->text(), QStringLiteral("一二xy四五六七八九十甲乙丙丁戊a")) << "a freed character makes room for two bytes";

    panel->EndEdit();
    const std::string kept = platform::Utf8ToGbk("一二xy四五六七八九十甲乙丙丁戊a").value();
    ASSERT_EQ(kept.size(), 31u);
    EXPECT_EQ(services.log.back(), "signature " + kept);
    EXPECT_EQ(Text(kSignature), QStringLiteral("一二xy四五六七八九十甲乙丙丁戊a")) << "the panel shows what was kept";
}

// Text on the clipboard goes into the signature editor with Control+V and with the editor's own
// menu (which takes the focus while it is open, without ending the editing), held to what the
// account keeps; the signature sent is the pasted one.
TEST_F(IndividualInfo, SignatureEditorTakesPastedText)
{
    panel->OnLogonResult(4, MakeRecord("Player", 2, true, "").data());
    parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    QLineEdit* editor = panel->Editor();
    QClipboard* clipboard = QGuiApplication::clipboard();

    clipboard->setText(QStringLiteral("剪贴板里的签名"));
    QTest::mouseClick(static_cast<QPushButton*>(panel->Control(kSignature)), Qt::LeftButton);
    ASSERT_TRUE(editor->hasFocus());
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("剪贴板里的签名"));
    panel->EndEdit();
    EXPECT_EQ(services.log.back(), "signature " + platform::Utf8ToGbk("剪贴板里的签名").value());

    // The menu of a right click: "Paste" with the editor still open. A long text is cut to 31
    // bytes of whole characters.
    clipboard->setText(QStringLiteral("一二三四五六七八九十甲乙丙丁戊己庚"));
    panel->BeginEdit();
    ASSERT_TRUE(editor->hasFocus());
    const QPoint at = editor->rect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, editor->mapToGlobal(at));
    QApplication::sendEvent(editor, &menuEvent);
    QMenu* menu = nullptr;
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                    menu = m;
            return menu != nullptr;
        },
        std::chrono::seconds(5)));
    platform::qttest::Flush();
    EXPECT_TRUE(editor->isVisible()) << "the menu ended the editing";
    QAction* paste = nullptr;
    for (QAction* action : menu->actions())
        // The standard menu names each item's key after a tab.
        if (action->text().section(QLatin1Char('\t'), 1) ==
            QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText))
            paste = action;
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    menu->close();
    platform::qttest::Flush();
    EXPECT_EQ(editor->text(), QStringLiteral("一二三四五六七八九十甲乙丙丁戊"));
    panel->EndEdit();
    EXPECT_EQ(services.log.back(), "signature " + platform::Utf8ToGbk("一二三四五六七八九十甲乙丙丁戊").value());
    EXPECT_EQ(Text(kSignature), QStringLiteral("一二三四五六七八九十甲乙丙丁戊"));
}

TEST_F(IndividualInfo, MemberAndGuestClicks)
{
    panel->OnLogonResult(4, MakeRecord("Player", 2, true, "").data());
    struct Click
    {
        int id;
        bool member;
        std::vector<std::string> calls;
    };
    const Click clicks[] = {
        {kPhoto, true, {"userinfo 0"}},
        {kPhoto, false, {}},
        {kGuild, true, {"openurl 301 (null)"}},
        {kItems, true, {"backpack"}},
        {kMail, true, {"mailbox"}},
        {kRegister, false, {"openurl 14 (null) external"}},
        {kEnter, false, {"busy"}},
        {32766, true, {"userinfo 1"}},
        {32766, false, {}},
        {32465, false, {"guest"}},
    };
    for (const Click& c : clicks)
    {
        services.member = c.member;
        lobby.calls.clear();
        panel->OnCommand(c.id);
        EXPECT_EQ(lobby.calls, c.calls) << c.id;
    }
    EXPECT_EQ(services.log, std::vector<std::string>{"logon window"}); // from "正式登录"

    // A busy lobby keeps the log-in window shut.
    lobby.busy = true;
    services.log.clear();
    panel->OnCommand(kEnter);
    EXPECT_TRUE(services.log.empty());

    // Changing the user asks first; No changes nothing, Yes cancels and logs in again.
    // Yes also closes the boxes shown for the account that leaves.
    boxes.Answer(alertine::kResultNo);
    panel->OnCommand(32775);
    platform::qttest::Flush();
    EXPECT_TRUE(services.log.empty());
    EXPECT_EQ(boxes.AccountCloses(), 0);
    boxes.Answer(alertine::kResultYes);
    panel->OnCommand(32775);
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return services.log.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(services.log, (std::vector<std::string>{"cancel", "logon window"}));
    EXPECT_EQ(boxes.AccountCloses(), 1) << "the boxes of the account that left stay";
    ASSERT_EQ(boxes.ModalBoxes().size(), 2u);
    EXPECT_EQ(boxes.ModalBoxes()[0].text, "您确认要退出，更换其他帐号登录？");
}

// While the log-in window waits for the player (after "更改用户" or "重新登录") the panel says that
// no one is logged in, with "重新登录" to bring the window back; it does not claim a log-in runs.
TEST_F(IndividualInfo, TheLogInWindowWaitingForThePlayerIsNotALogInUnderWay)
{
    const std::function<void()> ways[] = {
        [&] {
            boxes.Answer(alertine::kResultYes);
            panel->OnCommand(32775);
            ASSERT_TRUE(platform::qttest::SpinUntil([&] { return services.log.size() == 2; }, std::chrono::seconds(5)));
        },
        [&] { panel->OnCommand(kRelogon); },
    };
    for (const auto& way : ways)
    {
        panel->OnLogonResult(4, MakeRecord("Member", 2, true, "mine").data());
        services.log.clear();
        way();
        EXPECT_EQ(Text(kName), QStringLiteral("还没有登录"));
        EXPECT_TRUE(Visible(kRelogon));
        EXPECT_FALSE(Visible(kAnimation)) << "the running log-in's animation";
        EXPECT_FALSE(Visible(kSignature));
        EXPECT_EQ(services.log.back(), "logon window");
    }
}

// The change of user runs no loop of its own inside the panel's command: the command returns
// with the question open, and the answer acts later. Windows torn down meanwhile (here the
// panel itself, as when the lobby window goes) are not touched when the answer comes.
TEST_F(IndividualInfo, ChangeOfUserReturnsBeforeItsQuestionIsAnswered)
{
    panel->OnLogonResult(4, MakeRecord("Member", 2, true, "mine").data());
    boxes.Answer(alertine::kResultYes);
    panel->OnCommand(32775);
    ASSERT_EQ(boxes.ModalBoxes().size(), 1u);
    EXPECT_TRUE(services.log.empty()) << "the answer was acted on inside the command";
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return services.log.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(services.log, (std::vector<std::string>{"cancel", "logon window"}));

    // Asked again, and the panel goes before the answer arrives.
    services.log.clear();
    boxes.Answer(alertine::kResultYes);
    panel->OnCommand(32775);
    QPointer<QWidget> window = panel->GetHwnd();
    ASSERT_FALSE(window.isNull());
    panel.reset();
    EXPECT_TRUE(window.isNull());
    platform::qttest::SpinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(services.log.empty()) << "the answer reached a panel that was gone";
}

// The "更多" menu pops up without a loop of its own; its item comes back as the command.
TEST_F(IndividualInfo, MoreMenuPopsUpWithoutWaiting)
{
    panel->OnLogonResult(4, MakeRecord("Member", 2, true, "mine").data());
    panel->OnCommand(kMore);
    QMenu* menu = panel->GetHwnd()->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr) << "the menu ran modally and is gone";
    EXPECT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("更改用户"));
    boxes.Answer(alertine::kResultNo);
    menu->actions()[1]->trigger();
    ASSERT_EQ(boxes.ModalBoxes().size(), 1u);
    EXPECT_EQ(boxes.ModalBoxes()[0].text, "您确认要退出，更换其他帐号登录？");
    menu->close();
}

TEST_F(IndividualInfo, GuestRecordWindow)
{
    panel->OnLogonResult(4, MakeRecord("guest7", 0, false, "").data());
    platform::qttest::SaveScreenshot(parent, "panels", "info-guest");
    QTest::mouseClick(panel->Control(kRecord), Qt::LeftButton);
    QDialog* window = panel->GuestRecordWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(shownUrl, "https://records.example.test/guest");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("游客战绩"));
    EXPECT_EQ(window->size(), QSize(324, 466));
    auto* view = window->findChild<QLabel*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(2, 21, 320, 443));
    // A second opening replaces the first window.
    QPointer<QDialog> first = window;
    panel->ShowGuestRecord();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(panel->GuestRecordWindow(), nullptr);
    // It goes with the guest: a change of user hides it with the account's boxes.
    ASSERT_TRUE(panel->GuestRecordWindow()->isVisible());
    boxes.Answer(alertine::kResultYes);
    panel->OnCommand(32775);
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return services.log.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_FALSE(panel->GuestRecordWindow()->isVisible()) << "the guest's record stayed";
}

// The log-in window, for its modal run only.
class FakeLogonWindow final : public ITessalyCtrl
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    int DoModal(bool) override { return ++runs, 1; }
    void Open(bool) override { ++opens; }
    QWidget* Create(DWORD, int, int, int, int, int, QWidget*) override { return nullptr; }
    bool Init(const tagTessalyInit*) override { return true; }
    void Close(bool) override {}
    QWidget* GetHwnd() override { return nullptr; }
    bool IsRememberPassword() override { return false; }
    bool IsAutoLogon() override { return false; }
    bool GetProxy(tagProxyRecord*) override { return false; }
    int Reserved11() override { return 0; }
    bool Reserved12() override { return false; }
    bool TestProxy() override { return false; }
    void SetState(int, int) override {}
    void AddAccount(const char*, int, int) override {}
    int runs = 0;  // modal runs
    int opens = 0; // shown without waiting
};

// A lobby whose modules answer: the account service and the log-in window.
class ModuleLobby final : public testkit::FakeLobby
{
public:
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (void* account = ledgra.QueryInterface(iid, version))
            return account;
        if (IsInterfaceMatch(iid, version, IID_ITessalyCtrl, VER_ITessalyCtrl))
            return static_cast<ITessalyCtrl*>(&logon);
        return FakeLobby::QueryInterface(iid, version);
    }
    testkit::FakeLedgra ledgra;
    FakeLogonWindow logon;
};

TEST(IndividualInfoHost, ReachesTheAccountServiceAndTheLogInWindowThroughTheLobby)
{
    ModuleLobby lobby;
    alertine::ScriptedAlertine boxes;
    QWidget parent;
    auto* raw = new CRefImpl<idrevon::CIndividualInfoView>();
    raw->AddRef();
    tagSinkHost host{nullptr, &lobby};
    raw->SetSink(&host);
    raw->Create(0, 0, 0, 300, 80, 1, &parent);
    parent.show();

    // Photo: only a member (the service's record) opens the user-info dialog.
    lobby.ledgra.user.memberOrder = 0;
    raw->OnCommand(kPhoto);
    EXPECT_TRUE(lobby.calls.empty());
    lobby.ledgra.user.memberOrder = 2;
    raw->OnCommand(kPhoto);
    EXPECT_EQ(lobby.calls, std::vector<std::string>{"userinfo 0"});

    // A signature goes to the service, cut to 31 bytes, with 1 and 32.
    raw->OnLogonResult(4, MakeRecord("Member", 2, true, "old").data());
    raw->BeginEdit();
    raw->Editor()->setText(QString(24, QLatin1Char('a')));
    raw->EndEdit();
    EXPECT_EQ(lobby.ledgra.calls, std::vector<std::string>{"signature 1 " + std::string(24, 'a') + " 32"});

    // Changing the user cancels the log-in, logs the account out and shows the log-in window,
    // which nobody waits for.
    boxes.Answer(alertine::kResultYes);
    raw->OnCommand(32775);
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return lobby.logon.opens == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(lobby.ledgra.calls, (std::vector<std::string>{"signature 1 " + std::string(24, 'a') + " 32", "cancel",
                                                            "logout"}));
    raw->OnCommand(kRelogon);
    EXPECT_EQ(lobby.logon.opens, 2);
    EXPECT_EQ(lobby.logon.runs, 0) << "a modal run of the log-in window inside the panel's command";
    raw->Release();
}

} // namespace
