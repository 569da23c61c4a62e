// The log-in window's registrations and log-ins as a player meets them in one session, over real
// parts: the localserver program, the lobby window built as the Orvantis program builds it, the
// account service's registration page in the real web engine.
//
// - After a change of user, every registration page opened from the log-in window takes the
//   player's clicks and keys (they reach the page through the window system, never the log-in
//   window's password box behind it) and closes with its close box; a registration says
//   "注册成功" before the log-in window takes the new name; the new account's first log-in is
//   not welcomed back.
// - "登录" and "取消" toggled quickly, several times, end in a log-in.
// - A log-in the player cancelled speaks no more: while the service holds it the panel says the
//   window waits for him, and its answer shows nothing; quick 登录/取消 pairs end in a log-in
//   whose ticket the service holds live.
// - "取消" and "登录" clicked in one turn of the event loop while a log-on is out: the cancel's
//   answer, which comes after the new log-on has gone out, neither fails nor ends it.
#include "lobby/app/LobbyDlg.h"
#include "lobby/core/LobbyPaths.h"
#include "lobby/e2e/RoadKit.h"
#include "outside/ledgra/ILedgra.h"
#include "platform/Http.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

// The close box as the window system reports a click on it. The offscreen platform draws no
// decoration of its own, so the report is handed to Qt's window-system entry the way a desktop's
// platform plugin hands it; like the real one, it is refused for a window that a modal window
// blocks. Declared as Qt's platform headers declare it.
class Q_GUI_EXPORT QWindowSystemInterface
{
public:
    struct SynchronousDelivery
    {
    };
    template <typename Delivery> static bool handleCloseEvent(QWindow* window);
};

namespace
{

using namespace std::chrono_literals;
using lobbye2e::ActiveLogInWindow;
using lobbye2e::ChooseInMenu;
using lobbye2e::kStepBound;
using lobbye2e::PageOverLogIn;
using lobbye2e::PanelName;
using lobbye2e::PasswordBox;
using lobbye2e::RunScript;
using lobbye2e::ShownLink;
using lobbye2e::U;
using lobbye2e::UrlTable;
using lobbye2e::VisibleChild;

// Counts the presses of the mouse the page's window receives.
class PressCounter : public QObject
{
public:
    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return QObject::eventFilter(watched, event);
    }
};

// "更多详细" -> "更改用户", "确定" on the question; the log-in window once it takes input, or null.
QWidget* ChangeOfUser(QWidget& lobby)
{
    QTimer confirm;
    confirm.setInterval(50);
    QObject::connect(&confirm, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        auto* ok = box ? box->findChild<QPushButton*>(QStringLiteral("alertine_ok")) : nullptr;
        if (ok && ok->isVisible())
        {
            confirm.stop();
            ok->click();
        }
    });
    confirm.start();
    ChooseInMenu(U("更改用户"), [&] { lobby.findChild<QPushButton*>(QStringLiteral("c6036"))->click(); });
    QWidget* window = nullptr;
    (void)platform::qttest::SpinUntil(
        [&] {
            window = ActiveLogInWindow();
            QLineEdit* pass = window ? PasswordBox(*window) : nullptr;
            return pass && pass->isEnabled();
        },
        kStepBound);
    return window;
}

// Enter as a person presses it, to the focused widget of the log-in window.
void PressEnter(QWidget& window)
{
    window.activateWindow();
    QCoreApplication::processEvents();
    QTest::keyClick(lobbye2e::KeyTarget(window), Qt::Key_Return);
}

// Whether the lobby's account service holds a log-on it took and has not answered yet: the
// log-on has gone out (a log-in started again after a cancel goes out a turn of the event loop
// after its "登录", once the lobby has taken the version answer again).
bool LogOnOut(orvantis::CLobbyDlg& lobby)
{
    auto* service = static_cast<ILedgraObj*>(lobby.QueryInterface(&IID_ILedgraObj, VER_ILedgraObj));
    return service && service->GetState() == kLedgraStateBusy;
}

class LobbyRoadRegistration : public lobbye2e::RoadFixture
{
protected:
    LobbyRoadRegistration() : RoadFixture("lobby-e2e-registration") {}

    // The account "player" on the started server, and the lobby (with `noBrowser`, on a desktop
    // without a browser) logged in with it and shown.
    void StartLoggedIn(bool noBrowser)
    {
        ASSERT_NO_FATAL_FAILURE(StartPlayerAndServer());
        m_lobby = std::make_unique<orvantis::CLobbyDlg>(noBrowser ? NoBrowserOptions(m_table->Get())
                                                                  : Options(m_table->Get()));
        m_lobby->resize(1024, 700);
        {
            lobbye2e::LogonDriver driver(m_boxes, nullptr);
            ASSERT_TRUE(m_lobby->StartModules()) << "the first log-in did not succeed";
        }
        m_lobby->show();
    }

    // "申请帐号" -> "1.科维用户注册" in the log-in window: the registration page over it, once its
    // form has loaded; null when it did not come.
    static QDialog* OpenRegistration(QWidget& window)
    {
        // A page shown before holds the form it showed: the new one counts once it has loaded.
        QDialog* before = window.findChild<QDialog*>(QStringLiteral("LogInPage"));
        auto* beforeView = before ? before->findChild<QWebEngineView*>() : nullptr;
        bool loadedAgain = beforeView == nullptr;
        QObject guard; // the connection goes with this call
        if (beforeView)
            QObject::connect(beforeView, &QWebEngineView::loadFinished, &guard, [&](bool) { loadedAgain = true; });
        QWidget* apply = nullptr;
        if (!platform::qttest::SpinUntil([&] { return (apply = ShownLink(window, U("申请帐号"))) != nullptr; },
                                         kStepBound))
            return nullptr;
        QTest::mouseClick(apply, Qt::LeftButton);
        QWidget* link = nullptr;
        if (!platform::qttest::SpinUntil([&] { return (link = ShownLink(window, U("1.科维用户注册"))) != nullptr; },
                                         kStepBound))
            return nullptr;
        // Keys typed while the panel covers the boxes go into none of them.
        if (QLineEdit* pass = PasswordBox(window); pass && window.focusWidget())
        {
            const QString before = pass->text();
            QTest::keyClicks(window.focusWidget(), QStringLiteral("abc"));
            EXPECT_EQ(pass->text(), before) << "keys typed over the account panel went into the password box it covers";
        }
        QTest::mouseClick(link, Qt::LeftButton);
        QDialog* page = nullptr;
        (void)platform::qttest::SpinUntil(
            [&] {
                page = PageOverLogIn(window);
                auto* view = page ? page->findChild<QWebEngineView*>() : nullptr;
                return loadedAgain && view && view->url().toString().contains(QStringLiteral("urlid=14")) &&
                       !view->page()->isLoading() && view->title() == U("科维用户注册");
            },
            kStepBound);
        return page;
    }

    // The player's click and keys on the page: the click (given through the window system, as
    // the pointer gives it) reaches the page's window, and the name typed into its form after a
    // click into it lands there, not in the log-in window's password box.
    static void TakesClicksAndKeys(QWidget& window, QDialog& page, const char* step)
    {
        SCOPED_TRACE(step);
        QWindow* own = page.windowHandle();
        ASSERT_NE(own, nullptr);
        QLineEdit* pass = PasswordBox(window);
        ASSERT_NE(pass, nullptr);
        const QString passwordBefore = pass->text();
        PressCounter counter;
        page.installEventFilter(&counter);
        QTest::mouseClick(own, Qt::LeftButton, {}, QPoint(page.width() / 2, 10)); // on its frame above the view
        page.removeEventFilter(&counter);
        EXPECT_EQ(counter.presses, 1) << "the click did not reach the registration page";

        auto* view = page.findChild<QWebEngineView*>();
        ASSERT_NE(view, nullptr);
        view->setFocus(Qt::MouseFocusReason);
        (void)RunScript(*view, QStringLiteral("document.getElementById('name').focus(); true"));
        for (const char key : std::string("typed"))
            QTest::keyClick(own, key);
        QString typed;
        (void)platform::qttest::SpinUntil(
            [&] {
                typed = RunScript(*view, QStringLiteral("document.getElementById('name').value")).toString();
                return typed == QStringLiteral("typed");
            },
            10s);
        EXPECT_EQ(typed, QStringLiteral("typed")) << "the keys did not reach the form";
        EXPECT_EQ(pass->text(), passwordBefore) << "the keys went into the log-in window's password box";
    }

    // The form filled in and sent: the page says "注册成功" while the log-in window has not taken
    // the name yet, then the log-in window holds it and the page goes.
    static void Registers(QWidget& window, QDialog& page, const QString& name, const QString& password)
    {
        SCOPED_TRACE(name.toStdString());
        auto* view = page.findChild<QWebEngineView*>();
        ASSERT_NE(view, nullptr);
        auto* combo = VisibleChild<QComboBox>(window);
        ASSERT_NE(combo, nullptr);
        QString successTitle, successText, nameAtSuccess;
        bool shownAtSuccess = false;
        const QMetaObject::Connection loaded =
            QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) {
                if (!successTitle.isEmpty() || view->title() != U("注册成功"))
                    return;
                successTitle = view->title();
                nameAtSuccess = combo->currentText();
                shownAtSuccess = page.isVisible();
            });
        (void)RunScript(*view, QStringLiteral("(function(){var $=function(id){return document.getElementById(id);};"
                                              "$('name').value='%1'; $('password').value='%2';"
                                              "$('password2').value='%2'; $('submit').click(); return true;})()")
                                   .arg(name, password));
        const bool taken = platform::qttest::SpinUntil([&] { return combo->currentText() == name; }, kStepBound);
        QObject::disconnect(loaded);
        EXPECT_EQ(successTitle, U("注册成功")) << "no success page";
        EXPECT_TRUE(shownAtSuccess) << "the success page was not on the screen";
        EXPECT_NE(nameAtSuccess, name) << "the name was taken before the player could read of the success";
        ASSERT_TRUE(taken) << "the log-in window did not take the new name";
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return !page.isVisible(); }, kStepBound))
            << "the registration page stayed";
    }

    // The new name's password typed into the log-in window and Enter: the lobby's panel names it.
    static bool LogsIn(QWidget& lobby, QWidget& window, const QString& name, const QString& password)
    {
        QLineEdit* pass = PasswordBox(window);
        if (!pass)
            return false;
        pass->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(pass, password);
        PressEnter(window);
        return platform::qttest::SpinUntil([&] { return !ActiveLogInWindow() && PanelName(lobby) == name; },
                                           kStepBound);
    }
    std::unique_ptr<orvantis::CLobbyDlg> m_lobby; // StartLoggedIn's, ended before the server

};

// A registration after a change of user, a log-in with the new name, and a second change of
// user with a second registration, as in one session: each page takes the player's clicks and
// keys, the second closes with its close box, and every registration says it succeeded before
// the log-in window takes the name. The new account's first log-in is welcomed, not welcomed back.
TEST_F(LobbyRoadRegistration, EveryRegistrationOfASessionTakesInputClosesAndSaysItSucceeded)
{
    ASSERT_NO_FATAL_FAILURE(StartLoggedIn(true));
    orvantis::CLobbyDlg& dialog = *m_lobby;

    // The first change of user: the panel does not claim a log-in runs while the window waits.
    QPointer<QWidget> window = ChangeOfUser(dialog);
    ASSERT_TRUE(window) << "no log-in window after the change of user";
    EXPECT_EQ(PanelName(dialog), U("还没有登录"));
    QPointer<QDialog> page = OpenRegistration(*window);
    ASSERT_TRUE(page) << "the first registration page did not come";
    TakesClicksAndKeys(*window, *page, "the first registration");
    Registers(*window, *page, U("newcomer"), U("secret123"));
    ASSERT_TRUE(LogsIn(dialog, *window, U("newcomer"), U("secret123"))) << "the new account did not log in";
    Save(dialog, "first-registration-logged-in");

    // Its first log-in: the home page welcomes it without "back".
    auto* home = dialog.findChild<QWidget*>(QStringLiteral("HomePage"));
    auto* homeView = home ? home->findChild<QWebEngineView*>() : nullptr;
    ASSERT_NE(homeView, nullptr);
    QString header;
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] {
            header = homeView->page()->isLoading()
                         ? QString()
                         : RunScript(*homeView, QStringLiteral("(document.querySelector('header')||{}).textContent||''"))
                               .toString();
            return header.contains(U("newcomer"));
        },
        kStepBound))
        << header.toStdString();
    EXPECT_TRUE(header.startsWith(U("欢迎，"))) << header.toStdString();

    // The second change of user and the second registration: its page takes input and its close
    // box closes it; opened again, it registers.
    window = ChangeOfUser(dialog);
    ASSERT_TRUE(window) << "no log-in window after the second change of user";
    page = OpenRegistration(*window);
    ASSERT_TRUE(page) << "the second registration page did not come";
    Save(*page, "second-registration");
    TakesClicksAndKeys(*window, *page, "the second registration");
    ASSERT_TRUE(page->windowHandle());
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(page->windowHandle());
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return !page || !page->isVisible(); }, 10s))
        << "the close box did not close the second registration page";
    if (page && page->isVisible())
        page->hide(); // what a log-in would do, so that the rest of the road runs
    page = OpenRegistration(*window);
    ASSERT_TRUE(page) << "the registration page did not come again";
    TakesClicksAndKeys(*window, *page, "the registration opened again");
    Registers(*window, *page, U("newcomer2"), U("secret456"));
    EXPECT_TRUE(LogsIn(dialog, *window, U("newcomer2"), U("secret456"))) << "the second new account did not log in";
}

// "取消" while the log-in window waits for the version answer, then "登录" and "取消" toggled
// quickly several times (as a held Return toggles them); then, while the account service holds
// the log-on (the server stopped), "取消" and "登录" in one turn of the event loop: the cancel's
// answer comes after the new log-on has gone out, and the new "登录" logs in.
TEST_F(LobbyRoadRegistration, ALogInAfterQuickCancelsLogsIn)
{
    ASSERT_NO_FATAL_FAILURE(StartPlayerAndServer());
    struct Resume
    {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{m_server->Pid()};
    const orvantis::LobbyDlgOptions options = Options(m_table->Get());
    const std::string serverList = options.folders.common + "/serverentry.xml";
    orvantis::CLobbyDlg dialog(options);
    dialog.resize(1024, 700);

    // The first "取消" comes as the window shows, before any answer can have come.
    QString firstCaption;
    bool cancelledAtOnce = false;
    struct ShowWatch : QObject
    {
        std::function<void(QWidget&)> shown;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && watched->objectName() == QStringLiteral("Tessaly") && shown)
                if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow())
                    std::exchange(shown, nullptr)(*window);
            return QObject::eventFilter(watched, event);
        }
    } watch;
    watch.shown = [&](QWidget& window) {
        auto* button = window.findChild<QPushButton*>(QStringLiteral("c25001"));
        if (!button)
            return;
        firstCaption = button->text();
        button->click();
        cancelledAtOnce = true;
    };
    qApp->installEventFilter(&watch);

    int step = 0;
    int toggles = 0;
    QString status;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* window = ActiveLogInWindow();
        auto* button = window ? window->findChild<QPushButton*>(QStringLiteral("c25001")) : nullptr;
        if (!button)
            return;
        if (auto* line = window->findChild<QLabel*>(QStringLiteral("c25023")))
            status = line->text();
        const auto click = [&](const char* caption) {
            if (button->text() != U(caption))
                return false;
            button->click();
            ++toggles;
            return true;
        };
        if (step == 0)
        {
            // The version answer has been taken (its server list saved) while the wait was cancelled.
            if (::access(serverList.c_str(), R_OK) == 0)
                step = 1;
        }
        else if (step >= 1 && step <= 3)
        {
            // "登录" and "取消" at once, faster than any answer.
            if (click("登录") && click("取消"))
                ++step;
        }
        else if (step == 4)
        {
            // "登录" with the server stopped: the account service holds the log-on.
            if (button->text() != U("登录") || ::kill(m_server->Pid(), SIGSTOP) != 0)
                return;
            (void)click("登录");
            step = 5;
        }
        else if (step == 5)
        {
            // The log-on out and held, "取消" and "登录" at once: the cancel is answered after the
            // new log-on has gone out.
            if (!LogOnOut(dialog))
                return;
            if (click("取消") && click("登录"))
                step = 6;
        }
        else if (step == 6)
        {
            // The cancel's answer has come by now (it is posted as the cancel is made); the new
            // log-on still waits, and the server goes on.
            if (LogOnOut(dialog) && dialog.Host().LogonState() == orvantis::kLogonSent &&
                button->text() == U("取消"))
                step = 7;
            else
                step = 8; // the cancel's answer ended the new log-on
            ::kill(m_server->Pid(), SIGCONT);
        }
    });
    driver.start();
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] {
        if (QWidget* window = ActiveLogInWindow())
            window->close();
    });
    bound.start(kStepBound);
    const bool loggedIn = dialog.StartModules();
    driver.stop();
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(cancelledAtOnce);
    EXPECT_EQ(firstCaption, U("取消")) << "the window did not wait for the version answer";
    EXPECT_EQ(step, 7) << (step == 8 ? "the answer of the cancel ended the 登录 clicked with it"
                                     : "the toggles stopped")
                       << " at step " << step << " (" << toggles << " clicks), the window said "
                       << status.toStdString();
    EXPECT_TRUE(loggedIn) << "the last 登录 did not log in; the window said " << status.toStdString();
}

// The log-in window after a change of user, with the account's name and password typed in and
// the window waiting for "登录".
struct LogInWindow
{
    QPointer<QWidget> window;
    QPointer<QPushButton> button; // "登录" / "取消"
    QPointer<QLabel> status;

    QString Caption() const { return button ? button->text() : QString(); }
    QString Status() const { return status ? status->text() : QString(); }
    // Clicks the button while it says `caption`; false when it says something else.
    bool Click(const char* caption) const
    {
        if (!button || button->text() != U(caption))
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
};

LogInWindow ReadyLogInWindow(QWidget& lobby, const QString& account, const QString& password)
{
    LogInWindow out;
    out.window = ChangeOfUser(lobby);
    if (!out.window)
        return out;
    if (auto* combo = VisibleChild<QComboBox>(*out.window))
        combo->setEditText(account);
    if (QLineEdit* pass = PasswordBox(*out.window))
    {
        pass->setFocus(Qt::MouseFocusReason);
        pass->selectAll();
        QTest::keyClick(pass, Qt::Key_Delete);
        QTest::keyClicks(pass, password);
    }
    out.button = out.window->findChild<QPushButton*>(QStringLiteral("c25001"));
    out.status = out.window->findChild<QLabel*>(QStringLiteral("c25023"));
    return out;
}

// The account service's word on the lobby's log-in: the answer of its check with the ticket the
// lobby holds (0: the account's live log-in), -1 when there is no log-in or no answer.
int CheckKeptTicket(orvantis::CLobbyDlg& lobby)
{
    const std::optional<orvantis::AccountRecord> record = lobby.Record();
    const auto& addresses = lobby.Flow().Servers().webLogon;
    if (!record || record->LogonText().empty() || addresses.empty())
        return -1;
    platform::HttpOptions options;
    options.connectTimeout = 10s;
    options.totalTimeout = 20s;
    options.maxRedirects = 0;
    options.failOnErrorStatus = false;
    options.proxyMode = platform::ProxyMode::None;
    options.pinSha256 = lobby::CClientConfig::ForCurrentUser().GetString("account", "pinSha256", "");
    const auto response = platform::HttpPost(addresses.front() + "/account/check",
                                             "account=" + record->Account() + "&ticket=" + record->LogonText(),
                                             "application/x-www-form-urlencoded", options);
    const std::size_t at = response.body.find("<result>");
    if (!response.Ok() || at == std::string::npos)
        return -1;
    return std::atoi(response.body.c_str() + at + 8);
}

// Lets the event loop run for `span` (the answers of given-up log-ins come meanwhile, if any).
void Settle(std::chrono::milliseconds span)
{
    (void)platform::qttest::SpinUntil([] { return false; }, span);
}

// Two "登录" -> "取消" cycles while the account service holds the log-in (the server stopped),
// the second with "取消" and "登录" in one turn of the event loop before its own "取消" (the
// answer of that cancel comes after the new log-on has gone out and leaves it waiting): each
// time the panel says "还没有登录" as the window waits for the player, and once the service
// answers, neither the window nor the panel speaks of the given-up log-ins; the next "登录" logs
// in with a live ticket.
TEST_F(LobbyRoadRegistration, LogInsCancelledWhileTheServiceHoldsThemSpeakNoMore)
{
    ASSERT_NO_FATAL_FAILURE(StartLoggedIn(false));
    orvantis::CLobbyDlg& dialog = *m_lobby;
    const LogInWindow window = ReadyLogInWindow(dialog, U("player"), QString::fromStdString(m_password));
    ASSERT_TRUE(window.window && window.button && window.status) << "no log-in window after the change of user";

    struct Resume
    {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{m_server->Pid()};
    const std::size_t noticesBefore = m_boxes.Notices().size();
    ASSERT_EQ(::kill(m_server->Pid(), SIGSTOP), 0);
    for (int cycle = 1; cycle <= 2; ++cycle)
    {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_TRUE(window.Click("登录")) << window.Caption().toStdString();
        // The log-in is sent: the service, stopped, holds it.
        ASSERT_TRUE(platform::qttest::SpinUntil([&] { return LogOnOut(dialog); }, kStepBound))
            << "the log-in was not sent";
        ASSERT_EQ(window.Caption(), U("取消")) << window.Status().toStdString();
        EXPECT_EQ(dialog.Host().LogonState(), orvantis::kLogonSent);
        if (cycle == 2)
        {
            // "取消" and "登录" at once: the answer of the cancel comes after the new "登录", which
            // goes out and waits.
            ASSERT_TRUE(window.Click("取消"));
            ASSERT_TRUE(window.Click("登录"));
            Settle(300ms);
            ASSERT_TRUE(ActiveLogInWindow()) << "the answer of the cancel closed the log-in window";
            EXPECT_EQ(dialog.Host().LogonState(), orvantis::kLogonSent)
                << "the answer of the cancel ended the log-in started with it";
            EXPECT_TRUE(LogOnOut(dialog)) << "the log-in started with the cancel was not sent";
            ASSERT_EQ(window.Caption(), U("取消")) << window.Status().toStdString();
        }
        // The panel now says a log-in runs; a look at it shows whether it follows the window.
        QCoreApplication::processEvents();
        ASSERT_TRUE(window.Click("取消"));
        QCoreApplication::processEvents();
        EXPECT_EQ(PanelName(dialog), U("还没有登录")) << PanelName(dialog).toStdString();
        EXPECT_EQ(window.Caption(), U("登录"));
    }
    Save(dialog, "cancelled-while-held");
    ::kill(m_server->Pid(), SIGCONT);
    // The service answers the held log-ins now; given up, they report nothing.
    Settle(4s);
    EXPECT_TRUE(ActiveLogInWindow()) << "the log-in window closed";
    EXPECT_EQ(PanelName(dialog), U("还没有登录"));
    EXPECT_EQ(window.Caption(), U("登录"));
    EXPECT_NE(window.Status(), U("登录链接失败，请检查网络设置后点击登录")) << window.Status().toStdString();
    EXPECT_EQ(m_boxes.Notices().size(), noticesBefore) << "a given-up log-in told the player something";
    Save(*window.window, "window-after-the-service-answered");

    ASSERT_TRUE(window.Click("登录"));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return !ActiveLogInWindow() && PanelName(dialog) == U("player"); },
                                            kStepBound))
        << "the log-in after the cancels did not log in; the window said " << window.Status().toStdString();
    EXPECT_EQ(CheckKeptTicket(dialog), 0) << "the lobby's ticket is not the account's live log-in";
}

// "登录", then "取消" and "登录" again in one turn of the event loop, several times faster than any
// answer (the first at once, while the first log-on is surely out): the answer of each cancel
// comes after the log-on sent with it, and the last "登录" logs in; the ticket the lobby keeps is
// the account's live one, also once every given-up log-on has ended.
TEST_F(LobbyRoadRegistration, QuickLogInCancelPairsEndInALiveLogIn)
{
    ASSERT_NO_FATAL_FAILURE(StartLoggedIn(false));
    orvantis::CLobbyDlg& dialog = *m_lobby;
    const LogInWindow window = ReadyLogInWindow(dialog, U("player"), QString::fromStdString(m_password));
    ASSERT_TRUE(window.window && window.button) << "no log-in window after the change of user";

    ASSERT_TRUE(window.Click("登录")) << window.Status().toStdString();
    ASSERT_TRUE(LogOnOut(dialog)) << "the log-in was not sent at once";
    int pairs = 0;
    for (int pair = 0; pair < 6; ++pair)
    {
        // A log-in that reached the lobby before its 取消 closes the window: nothing is left to toggle.
        if (!ActiveLogInWindow())
            break;
        if (window.Click("取消"))
        {
            EXPECT_TRUE(window.Click("登录")) << window.Status().toStdString();
            ++pairs;
        }
        Settle(8ms);
    }
    EXPECT_GE(pairs, 1) << "the button did not toggle";
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return !ActiveLogInWindow() && PanelName(dialog) == U("player"); },
                                            kStepBound))
        << "no log-in; the panel said " << PanelName(dialog).toStdString() << ", the window "
        << window.Status().toStdString();
    EXPECT_EQ(CheckKeptTicket(dialog), 0) << "the lobby's ticket is not the account's live log-in";
    // Log-ons given up late would replace the kept ticket: none does.
    Settle(3s);
    EXPECT_EQ(CheckKeptTicket(dialog), 0) << "a given-up log-on replaced the lobby's ticket";
    EXPECT_EQ(PanelName(dialog), U("player"));
}

} // namespace
