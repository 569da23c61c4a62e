// The log-in window offscreen with a fake lobby and a real Pranvel: the state table, the click
// rules, the account list, the proxy panel and its test against real proxies, the advert strip,
// the rules' tables, and pictures for a reviewer (test-out/tessaly/).
#include "panels/tessaly/TessalyRules.h"
#include "panels/tessaly/TessalyWindow.h"

#include "outside/alertine/testing/ScriptedAlertine.h"
#include "outside/ledgra/ILedgra.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/FakeLobby.h"
#include "testkit/LoopbackHttpServer.h"
#include "testkit/LoopbackListener.h"
#include "testkit/RealProxy.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace
{

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value();
}

// The account service as far as the window uses it: its state and Cancel.
class FakeAccount final : public ILedgraObj
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    bool Init(tagLedgraInit, ILobby*) override { return true; }
    bool LogonTcp(const char*, const char*, const char*, int, int, int) override { return false; }
    bool LogonHttp(const char*, const char*, const char*, int, int) override { return false; }
    bool GetAccount(char*, int, char*, int, int*) override { return false; }
    int GetState() override { return state; }
    bool GetUserInfo(tagAccountUserInfo*) override { return false; }
    bool GetLastError(tagLedgraError*) override { return false; }
    bool GetMessageBox(tagLedgraMessageBox*) override { return false; }
    bool SetProxy(tagProxyRecord) override { return true; }
    bool IsTryBrowserProxy() override { return false; }
    bool IsGuest() override { return false; }
    bool Logout() override { return true; }
    void Cancel() override { ++cancels; }
    bool SetSignature(int, const char*, int) override { return false; }
    void SetDispatcher(platform::IUiDispatcher*) override {}
    int state = kLedgraStateBusy;
    int cancels = 0;
};

// The lobby with the history store and the account service behind its QueryInterface, and the
// passwords it was given.
class LogonLobby final : public testkit::FakeLobby
{
public:
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (store && IsInterfaceMatch(iid, version, IID_IPranvel, VER_IPranvel))
            return store;
        if (IsInterfaceMatch(iid, version, IID_ILedgraObj, VER_ILedgraObj))
            return &account;
        return FakeLobby::QueryInterface(iid, version);
    }
    bool Logon(const char* name, const char* password, bool defer, int mode) override
    {
        passwords.emplace_back(password ? password : "");
        const bool result = FakeLobby::Logon(name, password, defer, mode);
        if (onLogon)
            onLogon();
        return result;
    }
    std::function<void()> onLogon; // what the lobby does next (the account service's answer)
    IPranvel* store = nullptr;
    FakeAccount account;
    std::vector<std::string> passwords;
};

class TessalyTest : public ::testing::Test
{
protected:
    TessalyTest()
    {
        m_store = CreateIPranvel();
        m_lobby.store = m_store;
        m_lobby.localPath = m_folder.Path();
        m_lobby.commonPath = m_folder.Path();
        m_lobby.logonState = 5;
        m_lobby.platId = 3;
    }
    ~TessalyTest() override
    {
        if (m_ctrl)
            m_ctrl->Release();
        m_store->Release();
    }
    tessaly::CTessalyObj& Open()
    {
        // The window's own class, not the export: the boxes and skins are this program's.
        auto* window = new CRefImpl<tessaly::CTessalyObj>();
        window->AddRef();
        m_ctrl = window;
        tagTessalyInit init;
        init.host = &m_lobby;
        m_ctrl->Init(&init);
        m_ctrl->Create(0, 100, 100, 311, 247, 0, nullptr);
        m_window = static_cast<tessaly::CTessalyObj*>(m_ctrl);
        m_ctrl->SetState(m_lobby.logonState, 0);
        return *m_window;
    }
    template <class T> T* Get(int id) const { return qobject_cast<T*>(m_window->Control(id)); }
    QString Status() const { return Get<QLabel>(25023)->text(); }
    QString Button() const { return Get<QPushButton>(25001)->text(); }
    void TypeAccount(const char* text) { Get<QComboBox>(25014)->setEditText(U(text)); }
    void TypePassword(const char* text) { Get<QLineEdit>(25011)->setText(U(text)); }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& box : m_boxes.Boxes())
            out.push_back(box.title + "/" + box.text); // the boxes arrive in UTF-8
        return out;
    }
    size_t LogonCalls() const
    {
        return std::count_if(m_lobby.calls.begin(), m_lobby.calls.end(),
                             [](const std::string& c) { return c.rfind("logon ", 0) == 0; });
    }
    void SetProxyFields(bool use, int type, const char* host, const char* port, const char* user = "",
                        const char* password = "")
    {
        if (Get<QCheckBox>(25024)->isChecked() != use)
            Get<QCheckBox>(25024)->click();
        if (type == 1)
            Get<QRadioButton>(25026)->setChecked(true), Get<QRadioButton>(25025)->setChecked(false);
        if (type == 2)
            Get<QRadioButton>(25025)->setChecked(true), Get<QRadioButton>(25026)->setChecked(false);
        Get<QLineEdit>(25018)->setText(U(host));
        Get<QLineEdit>(25020)->setText(U(port));
        Get<QLineEdit>(25016)->setText(U(user));
        Get<QLineEdit>(25019)->setText(U(password));
    }

    testkit::TempFolder m_folder{"tessaly"};
    testkit::ScopedEnv m_config{"XDG_CONFIG_HOME", m_folder.Path().c_str()};
    testkit::ScopedEnv m_bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    testkit::ScopedEnv m_proxyEnv{"http_proxy", nullptr};
    alertine::ScriptedAlertine m_boxes;
    IPranvel* m_store = nullptr;
    LogonLobby m_lobby;
    ITessalyCtrl* m_ctrl = nullptr;
    tessaly::CTessalyObj* m_window = nullptr;
};

TEST_F(TessalyTest, StateTableLocksAndTexts)
{
    Open();
    const struct
    {
        int state;
        const char* status; // null: unchanged
        const char* button;
        bool inputs;
        bool scanning;
    } rows[] = {
        {0, "正在获取更新信息，请稍侯...", "取消", false, true},
        {1, "用户取消操作，请填写信息后点击登录", "登录", true, false},
        {2, "科维用户请直接使用帐号登录", "取消", false, true},
        {3, "登录链接失败，请检查网络设置后点击登录", "登录", true, false},
        {4, "正在验证帐号密码，请稍侯...", "取消", false, true},
        {5, "科维用户请直接使用帐号登录", "登录", true, false},
        {6, "科维用户请直接使用帐号登录", "取消", false, true},
        {7, "启动更新数据失败，大厅不完整或下载新大厅", "登录", true, false},
        {8, nullptr, nullptr, false, true},
        {9, nullptr, nullptr, true, false},   // texts kept, inputs unlocked
        {10, nullptr, nullptr, false, true},
        {11, nullptr, nullptr, false, true},  // above 10: nothing changes at all
    };
    for (const auto& row : rows)
    {
        const QString status = Status(), button = Button();
        m_lobby.logonState = row.state;
        m_ctrl->SetState(0, 0);
        SCOPED_TRACE(row.state);
        EXPECT_EQ(Status(), row.status ? U(row.status) : status);
        EXPECT_EQ(Button(), row.button ? U(row.button) : button);
        EXPECT_EQ(Get<QComboBox>(25014)->isEnabled(), row.inputs);
        EXPECT_EQ(Get<QLineEdit>(25011)->isEnabled(), row.inputs);
        EXPECT_EQ(m_window->IsScanning(), row.scanning);
        EXPECT_EQ(Get<QLabel>(25038)->isVisibleTo(m_window), row.scanning); // the bar shows only while it runs
    }
    // State 6 checks automatic log-in; edition 2 has its own text.
    EXPECT_TRUE(m_ctrl->IsAutoLogon());
    m_lobby.platId = 2;
    m_lobby.logonState = 5;
    m_ctrl->SetState(0, 0);
    EXPECT_EQ(Status(), U("请使用佩莫账号登录"));
    // The scanner bar runs while busy.
    m_lobby.logonState = 4;
    m_ctrl->SetState(0, 0);
    const int before = m_window->ScannerPosition();
    platform::qttest::SpinUntil([&] { return m_window->ScannerPosition() != before; }, 2s);
    EXPECT_NE(m_window->ScannerPosition(), before);
}

TEST_F(TessalyTest, CloseBoxSitsInTheTitleStripAndCancels)
{
    Open();
    auto* close = m_window->findChild<QPushButton*>(QStringLiteral("landSkinClose"));
    ASSERT_NE(close, nullptr);
    const QRect box = close->geometry();
    EXPECT_TRUE(m_window->rect().contains(box)) << box.x() << "," << box.y();
    EXPECT_LE(box.bottom(), 20) << "above the advert strip";
    m_lobby.account.state = kLedgraStateBusy;
    close->click();
    EXPECT_EQ(m_lobby.account.cancels, 1);
}

// The first start opens the window before the lobby's window shows: it stands in the middle of
// the screen, not over the hidden lobby's rectangle. Once the lobby shows (a change of user) it
// stands over the lobby.
TEST_F(TessalyTest, OpensInTheMiddleOfTheScreenUntilTheLobbyShowsThenOverTheLobby)
{
    QWidget lobbyWindow;
    lobbyWindow.setGeometry(0, 0, 200, 150); // a fresh window's place, never shown yet
    auto* window = new CRefImpl<tessaly::CTessalyObj>();
    window->AddRef();
    m_ctrl = window;
    m_window = window;
    tagTessalyInit init;
    init.host = &m_lobby;
    init.lobbyWindow = &lobbyWindow;
    m_ctrl->Init(&init);
    const QRect screen = lobbyWindow.screen()->availableGeometry();
    ASSERT_GT(screen.width(), 400);
    m_window->Open(false); // as the lobby's first run of the window
    platform::qttest::Flush();
    EXPECT_LE((m_window->frameGeometry().center() - screen.center()).manhattanLength(), 2)
        << m_window->frameGeometry().x() << "," << m_window->frameGeometry().y();
    m_window->hide();

    lobbyWindow.setGeometry(screen.x() + 20, screen.y() + 10, 360, 280);
    lobbyWindow.show();
    platform::qttest::Flush();
    m_window->Open(false);
    platform::qttest::Flush();
    EXPECT_LE((m_window->frameGeometry().center() - lobbyWindow.frameGeometry().center()).manhattanLength(), 2);
    m_window->hide();
}

TEST_F(TessalyTest, ClickRules)
{
    m_store->AddHistory(Gbk("alice").c_str(), "stored-secret", 10, true);
    Open();
    ASSERT_EQ(Get<QComboBox>(25014)->currentText(), U("alice"));
    ASSERT_EQ(Get<QLineEdit>(25011)->text(), U("**********"));

    // The asterisks send the stored password, the defer value goes along.
    m_window->ClickLogon(false);
    ASSERT_EQ(m_lobby.passwords.size(), 1u);
    EXPECT_EQ(m_lobby.passwords.back(), "stored-secret");
    EXPECT_EQ(m_lobby.calls.back(), "logon alice 0 0");
    EXPECT_FALSE(Get<QComboBox>(25014)->isEnabled());

    // A typed password goes as typed.
    m_ctrl->SetState(0, 0);
    TypePassword("typed pass");
    m_window->ClickLogon(false);
    EXPECT_EQ(m_lobby.passwords.back(), "typed pass");

    // Empty fields and a refused agreement stop with a notice and no log-on.
    const std::size_t calls = LogonCalls();
    TypePassword("");
    m_window->ClickLogon(false);
    Get<QCheckBox>(25008)->click(); // unchecking shows the notice too
    TypePassword("x");
    m_window->ClickLogon(false);
    EXPECT_EQ(LogonCalls(), calls);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"登录/帐号或密码不能为空",
                                                 "温馨提示/亲爱的用户，如果您想登录游戏，请同意本协议！",
                                                 "温馨提示/亲爱的用户，如果您想登录游戏，请同意本协议！"}));
    for (const auto& box : m_boxes.Boxes())
        EXPECT_EQ(box.style, 1); // notices
    Get<QCheckBox>(25008)->click();

    // In an even state the button cancels: the wait ends and the defer value becomes 11.
    m_lobby.logonState = 4;
    m_ctrl->SetState(0, 0);
    EXPECT_EQ(Button(), U("取消"));
    m_window->ClickLogon(false);
    EXPECT_EQ(m_lobby.logonState, 5);
    EXPECT_EQ(LogonCalls(), calls);
    m_window->ClickLogon(false);
    EXPECT_EQ(m_lobby.calls.back(), "logon alice 1 0");

    // A busy lobby (a room that will not close) stops the click.
    m_lobby.busy = true;
    m_window->ClickLogon(false);
    EXPECT_EQ(m_lobby.calls.back(), "busy");
    m_lobby.busy = false;

    // Enter logs in like the button and leaves an unfolded panel open on the screen.
    Get<QPushButton>(25002)->click();
    ASSERT_EQ(m_window->height(), 384);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(m_window, &enter);
    EXPECT_EQ(m_lobby.calls.back(), "logon alice 1 0");
    EXPECT_EQ(m_window->height(), 384);
    EXPECT_FALSE(m_window->IsExpanded());

    // Closing the window cancels the service's log-in and leaves the lobby.
    m_window->reject();
    EXPECT_EQ(m_lobby.account.cancels, 1);
    EXPECT_EQ(m_lobby.calls.back(), "exit 0");
}

TEST_F(TessalyTest, EnterWhereTheFocusIsLogsInAndEveryModalRunEndsOnSuccess)
{
    m_store->AddHistory(Gbk("alice").c_str(), "stored-secret", 10, true);
    auto* window = new CRefImpl<tessaly::CTessalyObj>();
    window->AddRef();
    m_ctrl = window;
    m_window = window;
    tagTessalyInit init;
    init.host = &m_lobby;
    m_ctrl->Init(&init);
    // The lobby answers a log-in with the service's success: the window closes with success.
    m_lobby.onLogon = [this] { QTimer::singleShot(0, m_window, [this] { m_ctrl->Close(true); }); };
    // Run 1 at start-up; run 2 as the panel's change of user and "您还未登录，是否现在登录" give it.
    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE(run);
        QString focused;
        QTimer::singleShot(100, m_window, [&] {
            // The key goes where a person's would: to the focused widget of the active window.
            m_window->activateWindow();
            QCoreApplication::processEvents();
            QWidget* focus = QApplication::focusWidget();
            focused = focus ? focus->objectName() : QStringLiteral("(none)");
            QTest::keyClick(focus ? focus : static_cast<QWidget*>(m_window), Qt::Key_Return);
        });
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, m_window, [this] { m_window->done(7); });
        bound.start(10000);
        if (run == 1)
            EXPECT_EQ(m_ctrl->DoModal(false), 1) << "focus on " << focused.toStdString();
        else
        {
            // The later runs are shown without waiting (the panel's command returns at once);
            // the window is the same modal window and ends the same way.
            m_ctrl->Open(false);
            EXPECT_TRUE(m_window->isVisible());
            EXPECT_EQ(m_window->windowModality(), Qt::ApplicationModal);
            m_ctrl->Open(false); // an open window only comes forward
            EXPECT_TRUE(platform::qttest::SpinUntil([&] { return !m_window->isVisible(); }, std::chrono::seconds(10)));
            EXPECT_EQ(m_window->result(), 1) << "focus on " << focused.toStdString();
        }
        EXPECT_EQ(focused.toStdString(), "c25011") << "the password box has the focus";
        EXPECT_EQ(m_lobby.passwords.size(), static_cast<std::size_t>(run));
    }
    EXPECT_EQ(m_lobby.passwords.back(), "stored-secret");
    EXPECT_EQ(std::count(m_lobby.calls.begin(), m_lobby.calls.end(), "exit 0"), 0) << "Enter ended the lobby";
    // The second run shows the history afresh, not the first run's leftovers.
    EXPECT_EQ(Get<QComboBox>(25014)->count(), 1);
}

TEST_F(TessalyTest, HistorySelectTypeAndClear)
{
    m_store->AddHistory(Gbk("bob").c_str(), "", 0, true);
    m_store->AddHistory(Gbk("张三").c_str(), "zs-secret", 10, true);
    Open();
    auto* combo = Get<QComboBox>(25014);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), U("张三"));
    EXPECT_EQ(combo->itemText(1), U("bob"));

    // An entry without a password leaves the box empty and "remember" off.
    combo->activated(1);
    EXPECT_EQ(Get<QLineEdit>(25011)->text(), U(""));
    EXPECT_FALSE(m_ctrl->IsRememberPassword());
    combo->activated(0);
    EXPECT_EQ(Get<QLineEdit>(25011)->text(), U("**********"));
    EXPECT_TRUE(m_ctrl->IsRememberPassword());

    // Typing empties the password box once.
    TypeAccount("张三x");
    EXPECT_EQ(Get<QLineEdit>(25011)->text(), U(""));
    TypePassword("new");
    TypeAccount("张三");
    EXPECT_EQ(Get<QLineEdit>(25011)->text(), U("new"));

    // Clearing a typed name removes its entry, with its password, and saves the store.
    Get<QPushButton>(25000)->click();
    EXPECT_EQ(m_store->GetHistoryCount(true), 1);
    tagHistoryRecord left{};
    ASSERT_TRUE(m_store->GetHistoryItem(0, &left, true));
    EXPECT_STREQ(left.username, "bob");
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText(), U(""));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(m_folder / "userhis.xml")));
    EXPECT_EQ(m_store->GetLogonMode(), 2);

    // A registration's new account comes first and selected, the password box empty.
    TypePassword("zzz");
    m_ctrl->AddAccount(Gbk("新用户").c_str(), 0, 0);
    EXPECT_EQ(combo->itemText(0), U("新用户"));
    EXPECT_EQ(combo->currentText(), U("新用户"));
    EXPECT_EQ(Get<QLineEdit>(25011)->text(), U(""));
}

// A registration puts its account at the top of the list but not into the history: choosing an
// entry afterwards must load that entry's own password and id, and choosing the new account none.
TEST_F(TessalyTest, ChoosingAnEntryAfterARegistrationSendsItsOwnPassword)
{
    m_store->AddHistory(Gbk("bob").c_str(), "bob-secret", 10, true);
    m_store->AddHistory(Gbk("alice").c_str(), "alice-secret", 10, true);
    Open();
    auto* combo = Get<QComboBox>(25014);
    m_ctrl->AddAccount(Gbk("carol").c_str(), 0, 0);
    ASSERT_EQ(combo->count(), 3);
    ASSERT_EQ(combo->itemText(1), U("alice"));
    ASSERT_EQ(combo->itemText(2), U("bob"));

    const struct
    {
        int index;
        const char* name;
        const char* box;
        const char* sent; // the password that reaches the lobby
    } cases[] = {{1, "alice", "**********", "alice-secret"},
                 {2, "bob", "**********", "bob-secret"},
                 {0, "carol", "", "typed"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        combo->setCurrentIndex(c.index);
        combo->activated(c.index);
        EXPECT_EQ(Get<QLineEdit>(25011)->text(), U(c.box));
        if (Get<QLineEdit>(25011)->text().isEmpty())
            TypePassword(c.sent);
        m_window->ClickLogon(false);
        ASSERT_FALSE(m_lobby.passwords.empty());
        EXPECT_EQ(m_lobby.passwords.back(), c.sent);
        EXPECT_EQ(m_lobby.calls.back(), std::string("logon ") + c.name + " 0 0");
        m_ctrl->SetState(5, 0); // the log-in failed: the inputs open again
    }

    // Clearing the chosen entry removes that entry and no other.
    combo->setCurrentIndex(2);
    combo->activated(2);
    Get<QPushButton>(25000)->click();
    ASSERT_EQ(m_store->GetHistoryCount(true), 1);
    tagHistoryRecord left{};
    ASSERT_TRUE(m_store->GetHistoryItem(0, &left, true));
    EXPECT_STREQ(left.username, "alice");
}

// A name typed key by key is the name that logs in, with the password typed for it: a
// remembered longer name starting with it is neither completed into the box nor sent.
TEST_F(TessalyTest, ATypedNameLogsInAsTyped)
{
    m_store->AddHistory(Gbk("player2").c_str(), "player2-secret", 10, true);
    Open();
    m_window->show();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window)); // typing completes only where the focus is
    auto* combo = Get<QComboBox>(25014);
    ASSERT_EQ(combo->currentText(), U("player2"));
    for (const char* typed : {"player", "PLAYER"})
    {
        SCOPED_TRACE(typed);
        combo->setCurrentIndex(0);
        combo->activated(0); // the remembered entry with its password, as the window opens
        ASSERT_EQ(Get<QLineEdit>(25011)->text(), U("**********"));
        combo->lineEdit()->clear();
        combo->lineEdit()->setFocus();
        QTest::keyClicks(combo->lineEdit(), QString::fromLatin1(typed));
        QTest::keyClick(combo->lineEdit(), Qt::Key_Tab);
        EXPECT_EQ(combo->currentText(), QString::fromLatin1(typed));
        EXPECT_EQ(Get<QLineEdit>(25011)->text(), QString()) << "the remembered password stayed";
        TypePassword("mine");
        m_window->ClickLogon(false);
        ASSERT_FALSE(m_lobby.passwords.empty());
        EXPECT_EQ(m_lobby.passwords.back(), "mine");
        EXPECT_EQ(m_lobby.calls.back(), std::string("logon ") + typed + " 0 0");
        m_ctrl->SetState(5, 0); // the log-in failed: the inputs open again
    }
}

tessaly::ProxyFields F(bool socks, bool http, std::string host, std::string port, std::string user = {},
                      std::string password = {})
{
    tessaly::ProxyFields fields;
    fields.use = true;
    fields.socks = socks;
    fields.http = http;
    fields.host = std::move(host);
    fields.port = std::move(port);
    fields.user = std::move(user);
    fields.password = std::move(password);
    return fields;
}

TEST(TessalyRules, ProxyApplyTable)
{
    tagProxyRecord base{};
    const std::string longHost(32, 'h');
    const struct
    {
        tessaly::ProxyFields fields;
        const char* message; // null: accepted
        int mode, type, port;
    } rows[] = {
        {F(true, false, "proxy.lan", "9"), "请输入正确的代理端口", 2, 2, 0},
        {F(true, false, "proxy.lan", "10"), nullptr, 2, 2, 10},
        {F(false, true, "proxy.lan", "65535"), nullptr, 2, 1, 65535},
        {F(true, false, "proxy.lan", "65536"), "请输入正确的代理端口", 2, 2, 0},
        {F(true, false, "proxy.lan", "abc"), "请输入正确的代理端口", 2, 2, 0},
        {F(false, false, "proxy.lan", "80"), "请选择代理类型", 2, 0, 0},
        {F(true, false, "", "80"), "请输入代理服务器地址！", 2, 2, 0},
        {F(true, false, longHost, "80"), "请输入正确的代理服务器地址！", 2, 2, 0},
        {F(true, false, std::string(31, 'h'), "80"), nullptr, 2, 2, 80},
        {F(true, false, "p", "80", std::string(21, 'u')), "请输入正确的代理用户名", 2, 2, 80},
        {F(true, false, "p", "80", "u", std::string(21, 'p')), "请输入正确的代理用户密码", 2, 2, 80},
        {F(true, false, "p", "80", std::string(20, 'u'), std::string(20, 'p')), nullptr, 2, 2, 80},
    };
    for (const auto& row : rows)
    {
        const auto applied = tessaly::ApplyProxyFields(base, row.fields);
        SCOPED_TRACE(row.fields.host + ":" + row.fields.port);
        EXPECT_EQ(applied.accepted, row.message == nullptr);
        EXPECT_EQ(applied.message, row.message ? row.message : "");
        EXPECT_EQ(applied.record.mode, row.mode);
        EXPECT_EQ(applied.record.type, row.type);
        EXPECT_EQ(applied.record.port, row.port);
    }
    // Switched off: the mode goes to 0, the rest stays.
    tagProxyRecord on{};
    on.mode = 2;
    on.type = 1;
    std::strcpy(on.host, "keep");
    on.port = 8080;
    const auto off = tessaly::ApplyProxyFields(on, tessaly::ProxyFields{});
    EXPECT_TRUE(off.accepted);
    EXPECT_EQ(off.record.mode, 0);
    EXPECT_EQ(off.record.type, 1);
    EXPECT_STREQ(off.record.host, "keep");
    EXPECT_EQ(off.record.port, 8080);
}

TEST(TessalyRules, DottedBrowserProxyAndReportTables)
{
    const struct
    {
        const char* text;
        const char* address; // null: not dotted
    } dotted[] = {{"127.0.0.1", "127.0.0.1"}, {"255.255.255.255", "255.255.255.255"}, {"a.b.c.d", nullptr},
                  {"1.2.3", nullptr},         {"1.2.3.256", nullptr},               {"01.2.3.4", nullptr},
                  {"1.2.3.4.5", nullptr},     {"", nullptr},                        {" 1.2.3.4", nullptr}};
    for (const auto& row : dotted)
    {
        const auto parsed = tessaly::ParseDottedIpv4(row.text);
        ASSERT_EQ(parsed.has_value(), row.address != nullptr) << row.text;
        if (parsed)
        {
            EXPECT_EQ(*parsed, ::inet_addr(row.address)) << row.text;
        }
    }

    const struct
    {
        const char* setting;
        int result;
        const char* host;
        int port;
    } browser[] = {{"http://proxy.lan:3128/", 3, "proxy.lan", 3128}, {"proxy.lan:8080", 3, "proxy.lan", 8080},
                   {"http://user:pw@10.0.0.1:80", 3, "10.0.0.1", 80},  {"proxy.lan", -1, "", 0},
                   {"http://proxy.lan:99999", -1, "", 0},              {":80", -1, "", 0}};
    for (const auto& row : browser)
    {
        std::string host;
        int port = -1;
        EXPECT_EQ(tessaly::BrowserProxyFrom(row.setting, host, port), row.result) << row.setting;
        EXPECT_EQ(host, row.host);
        EXPECT_EQ(port, row.port);
    }

    const struct
    {
        const char* rest;
        const char* name; // UTF-8; null: no account
    } reports[] = {
        {"lobby/?activation=ok&user=alice&", "alice"},
        {"lobby/?activation=ok&user=me@example.com", nullptr}, // no "&" behind the name
        {"lobby/?activation=ok&user=me@example.com&x=1", "me@example.com"},
        {"lobby/?activation=ok&user=%E5%BC%A0%E4%B8%89&", "张三"},
        {"lobby/?activation=ok&user=张三&", "张三"},
        {"lobby/?user=alice&", nullptr},                            // no activation
        {"lobby/?activation=ok&user=a%0Ab&", nullptr},              // a control character
        {"lobby/?activation=ok&user=%ZZ&", nullptr},
        {"lobby/?activation=ok&user=123456789012345678901234&", nullptr}, // 24 bytes
        {"lobby/?activation=ok&user=&", nullptr},
    };
    for (const auto& row : reports)
    {
        const auto name = tessaly::RegistrationReportName(row.rest);
        ASSERT_EQ(name.has_value(), row.name != nullptr) << row.rest;
        if (name)
        {
            EXPECT_EQ(*name, Gbk(row.name)) << row.rest;
        }
    }
}

TEST(TessalyRules, NameLookUpEndsAtItsDeadlineWhateverTheResolverDoes)
{
    // A look-up that answers in time gives its address; the window is pumped meanwhile.
    int pumps = 0;
    const auto quick = tessaly::ResolveWithin(
        "proxy.test", std::chrono::steady_clock::now() + 5s,
        [](const std::string&) -> std::optional<std::uint32_t> {
            std::this_thread::sleep_for(60ms);
            return 0x0100007F;
        },
        [&] { ++pumps; });
    EXPECT_EQ(quick, std::optional<std::uint32_t>(0x0100007F));
    EXPECT_GT(pumps, 0);

    // One still running at the deadline is left behind: the call returns, the resolver is still
    // blocked (it is released afterwards, at most 20 s later when the call did not return).
    struct Gate
    {
        std::mutex lock;
        std::condition_variable open;
        bool released = false;
    };
    auto gate = std::make_shared<Gate>();
    const auto hung = tessaly::ResolveWithin(
        "proxy.test", std::chrono::steady_clock::now() + 100ms,
        [gate](const std::string&) -> std::optional<std::uint32_t> {
            std::unique_lock guard(gate->lock);
            gate->open.wait_for(guard, 20s, [&] { return gate->released; });
            return 0x0100007F;
        },
        [] {});
    bool stillBlocked = false;
    {
        std::lock_guard guard(gate->lock);
        stillBlocked = !gate->released;
        gate->released = true;
    }
    gate->open.notify_all();
    EXPECT_FALSE(hung.has_value());
    EXPECT_TRUE(stillBlocked) << "the look-up was waited for past the deadline";
}

TEST(TessalyRules, ProxyReachAndTheDesktopProxy)
{
    // A name still being looked up at the deadline ends the test there, as a name not found.
    auto gate = std::make_shared<std::promise<void>>();
    const auto started = std::chrono::steady_clock::now();
    const tessaly::ProxyReach hung = tessaly::ReachProxy(
        "proxy.test", 3128, started + 100ms,
        [gate = gate->get_future().share()](const std::string&) -> std::optional<std::uint32_t> {
            (void)gate.wait_for(20s);
            return 0x0100007F;
        },
        [] {});
    EXPECT_EQ(hung, tessaly::ProxyReach::NameNotResolved);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    gate->set_value();
    // A dotted address is not looked up; a refused port and a bad one do not connect.
    const auto never = [](const std::string&) -> std::optional<std::uint32_t> {
        ADD_FAILURE() << "looked up";
        return std::nullopt;
    };
    std::uint16_t port = 0;
    const int listener = testkit::ListenOnLoopback(4, port);
    ASSERT_GE(listener, 0);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    EXPECT_EQ(tessaly::ReachProxy("127.0.0.1", port, deadline, never, {}), tessaly::ProxyReach::Connected);
    EXPECT_EQ(tessaly::ReachProxy("127.0.0.1", 0, deadline, never, {}), tessaly::ProxyReach::NotConnected);
    ::close(listener);

    // The desktop's proxy as a new HTTP record; none without a usable setting.
    const struct
    {
        const char* lower;
        const char* upper;
        const char* host; // null: no record
        int port;
    } rows[] = {{"http://proxy.lan:3128/", "http://other.lan:1/", "proxy.lan", 3128},
                {nullptr, "other.lan:8080", "other.lan", 8080},
                {nullptr, nullptr, nullptr, 0},
                {"proxy.lan", nullptr, nullptr, 0},
                {"http://a-name-longer-than-the-record-holds.example.cn:80", nullptr, nullptr, 0}};
    for (const auto& row : rows)
    {
        testkit::ScopedEnv lower("http_proxy", row.lower);
        testkit::ScopedEnv upper("HTTP_PROXY", row.upper);
        const auto record = tessaly::DesktopProxyRecord();
        ASSERT_EQ(record.has_value(), row.host != nullptr) << (row.lower ? row.lower : "-");
        if (!record)
            continue;
        EXPECT_EQ(record->mode, 2);
        EXPECT_EQ(record->type, 1);
        EXPECT_STREQ(record->host, row.host);
        EXPECT_EQ(record->port, row.port);
        EXPECT_STREQ(record->user, "");
    }
}

TEST_F(TessalyTest, ProxyPanelAndTestAgainstRealProxies)
{
    Open();
    m_lobby.logonState = 5;
    m_ctrl->SetState(0, 0);
    // Checking "use a proxy" with no type chosen picks SOCKS5.
    Get<QCheckBox>(25024)->click();
    EXPECT_TRUE(Get<QRadioButton>(25025)->isChecked());
    EXPECT_TRUE(Get<QLineEdit>(25018)->isEnabled());

    // A refusal unfolds the panel and stops.
    SetProxyFields(true, 2, "127.0.0.1", "9");
    TypeAccount("alice");
    TypePassword("pw");
    m_window->ClickLogon(false);
    EXPECT_EQ(Texts().back(), "/请输入正确的代理端口");
    EXPECT_TRUE(m_window->IsExpanded());
    EXPECT_EQ(LogonCalls(), 0u);

    // A changed record is tested: a closed port fails (no browser proxy) ...
    const std::uint16_t closed = testkit::FreeLoopbackPort();
    SetProxyFields(true, 2, "127.0.0.1", std::to_string(closed).c_str());
    m_window->ClickLogon(false);
    EXPECT_EQ(Texts().back(), "温馨提示/非常抱歉，连接代理服务器失败，请检查您的代理设置是否正确！");
    EXPECT_EQ(LogonCalls(), 0u);
    // ... the same values again are not "changed", so the log-on goes ahead with the record stored.
    m_window->ClickLogon(false);
    EXPECT_EQ(LogonCalls(), 1u);
    tagProxyRecord stored{};
    m_store->GetProxy(&stored);
    EXPECT_EQ(stored.mode, 2);
    EXPECT_EQ(stored.port, closed);

    // TestProxy against real proxies and a closed port.
    for (const auto kind : {testkit::RealProxy::Kind::Http, testkit::RealProxy::Kind::Socks5})
    {
        if (!testkit::RealProxy::IsInstalled(kind))
        {
            ADD_FAILURE() << testkit::RealProxy::Program(kind) << " is not installed";
            continue;
        }
        testkit::RealProxy proxy;
        ASSERT_TRUE(proxy.Start(kind)) << proxy.Error();
        m_ctrl->SetState(0, 0);
        SetProxyFields(true, kind == testkit::RealProxy::Kind::Http ? 1 : 2, "127.0.0.1",
                       std::to_string(proxy.Port()).c_str());
        const std::size_t before = LogonCalls();
        m_window->ClickLogon(false); // changed: tested, and it answers
        EXPECT_EQ(LogonCalls(), before + 1) << proxy.Program(kind);
        EXPECT_TRUE(m_ctrl->TestProxy());
    }
    // A name that does not resolve, and four words that are no address.
    for (const char* host : {"no-such-host.invalid", "a.b.c.d"})
    {
        m_boxes.Clear();
        m_ctrl->SetState(0, 0);
        SetProxyFields(true, 2, host, "1080");
        m_window->ClickLogon(false);
        ASSERT_FALSE(m_boxes.Boxes().empty()) << host;
        EXPECT_EQ(Texts().front(), "/解析代理服务地址失败！") << host;
    }

    // Switched off: the record keeps its fields with mode 0.
    m_ctrl->SetState(0, 0);
    SetProxyFields(false, 2, "127.0.0.1", "1080");
    m_window->ClickLogon(false);
    tagProxyRecord record{};
    m_ctrl->GetProxy(&record);
    EXPECT_EQ(record.mode, 0);
    EXPECT_EQ(record.type, 2);
}

TEST_F(TessalyTest, AdvertStripTakesOnlyAGif)
{
    QFile logo(QString::fromStdString(platform::JoinPath(platform::ProgramFolder(), "accountpages/logo.gif")));
    ASSERT_TRUE(logo.open(QIODevice::ReadOnly)) << "the built advert picture is missing";
    const QByteArray gif = logo.readAll();
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    testkit::HttpRoute html;
    html.body = "<html><body>error</body></html>";
    server.SetRoute("/html", html);
    testkit::HttpRoute picture;
    picture.body = gif.toStdString();
    server.SetRoute("/gif", picture);
    const QString shown = QString::fromStdString(m_folder / "Advise/logo_bak.gif");

    // A failing server is asked again about once a second, without a message.
    server.SetRoute("/fail", testkit::HttpRoute::Status(500));
    m_lobby.urls[44] = server.Url("/fail");
    Open();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return server.RequestCount() >= 2; }, 10s));
    EXPECT_TRUE(m_boxes.Boxes().empty());
    m_ctrl->Release();
    m_ctrl = nullptr;

    // No picture yet, and an HTML page: the strip stays hidden, nothing is shown.
    m_lobby.urls[44] = server.Url("/html");
    Open();
    const std::size_t failed = server.RequestCount();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return server.RequestCount() > failed; }, 10s));
    platform::qttest::SpinUntil([] { return false; }, 300ms);
    EXPECT_FALSE(QFile::exists(shown));
    EXPECT_FALSE(m_window->Strip()->isVisible());
    m_ctrl->Release();
    m_ctrl = nullptr;

    // A GIF replaces it and shows while the window is visible.
    m_lobby.urls[44] = server.Url("/gif");
    Open();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return m_window->Strip()->isVisible(); }, 10s));
    EXPECT_TRUE(QFile::exists(shown));
    m_ctrl->Release();
    m_ctrl = nullptr;

    // The next start shows the stored one at once; an HTML answer then leaves it in place.
    m_lobby.urls[44] = server.Url("/html");
    const std::size_t requests = server.RequestCount();
    Open();
    EXPECT_TRUE(m_window->Strip()->isVisible());
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return server.RequestCount() > requests; }, 10s));
    platform::qttest::SpinUntil([] { return false; }, 300ms);
    QFile kept(shown);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), gif);
}

// The account and recovery pages ("申请帐号", "忘记密码？") stand below the window's title bar,
// which keeps its caption and close button, and hold their "返回" button whole.
TEST_F(TessalyTest, TheAccountAndRecoveryPagesLeaveTheTitleBar)
{
    Open();
    const int title = platform::SkinKit::ClientRect(m_window).top();
    ASSERT_GT(title, 0);
    for (QWidget* page : {m_window->AccountPanel(), m_window->RecoveryPage()})
    {
        SCOPED_TRACE(page->objectName().toStdString());
        EXPECT_GE(page->y(), title) << "the page covers the title bar";
        EXPECT_LE(page->geometry().bottom(), m_window->height() - 1);
        auto* back = page->findChild<QPushButton*>(QStringLiteral("back"));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(page->rect().contains(back->geometry())) << "返回 is cut";
    }
}

TEST_F(TessalyTest, Screenshots)
{
    m_store->AddHistory(Gbk("张三").c_str(), "secret", 10, true);
    m_store->AddHistory(Gbk("lisi").c_str(), "", 0, true);
    QFile logo(QString::fromStdString(platform::JoinPath(platform::ProgramFolder(), "accountpages/logo.gif")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_folder / "Advise")));
    ASSERT_TRUE(logo.copy(QString::fromStdString(m_folder / "Advise/logo_bak.gif")));
    Open();
    platform::qttest::SpinUntil([] { return false; }, 200ms);
    EXPECT_TRUE(platform::qttest::SaveScreenshot(*m_window, "tessaly", "login"));
    Get<QPushButton>(25002)->click();
    SetProxyFields(true, 1, "proxy.example.cn", "8080", "user");
    platform::qttest::SpinUntil([] { return false; }, 100ms);
    EXPECT_TRUE(platform::qttest::SaveScreenshot(*m_window, "tessaly", "login-proxy"));
    Get<QPushButton>(25002)->click();
    m_lobby.logonState = 4;
    m_ctrl->SetState(0, 0);
    platform::qttest::SpinUntil([] { return false; }, 100ms);
    EXPECT_TRUE(platform::qttest::SaveScreenshot(*m_window, "tessaly", "login-busy"));
    m_lobby.logonState = 5;
    m_ctrl->SetState(0, 0);
    qobject_cast<QLabel*>(m_window->Control(25012))->setFocus();
    m_window->AccountPanel()->show();
    platform::qttest::SpinUntil([] { return false; }, 100ms);
    EXPECT_TRUE(platform::qttest::SaveScreenshot(*m_window, "tessaly", "account-panel"));
}

} // namespace
