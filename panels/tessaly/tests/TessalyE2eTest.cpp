// The log-in road over real parts: the localserver program with its web side and account
// service, the log-in window with its registration form in the real web engine (offscreen),
// Ledgra and Pranvel. A new account registered in the large form appears in the window, logs
// in through Ledgra with its password remembered, and comes back with it after a restart.
#include "panels/tessaly/TessalyWindow.h"

#include "localserver/account/testing/AccountServerProcess.h"
#include "outside/alertine/testing/ScriptedAlertine.h"
#include "outside/ledgra/ILedgra.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/FakeLobby.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <fstream>

using namespace std::chrono_literals;

namespace
{

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The lobby's log-in flow in small: Logon goes to Ledgra, a success stores the history and
// closes the window as the lobby does.
class RoadLobby final : public testkit::FakeLobby, public ILedgraSink
{
public:
    RoadLobby(IPranvel* history, ILedgraObj* account, std::string origin)
        : m_history(history), m_account(account), m_origin(std::move(origin))
    {
    }
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, IID_IPranvel, VER_IPranvel))
            return m_history;
        if (IsInterfaceMatch(iid, version, IID_ILedgraObj, VER_ILedgraObj))
            return m_account;
        if (IsInterfaceMatch(iid, version, IID_ILedgraSink, VER_ILedgraSink))
            return static_cast<ILedgraSink*>(this);
        return FakeLobby::QueryInterface(iid, version);
    }
    bool Logon(const char* account, const char* password, bool defer, int mode) override
    {
        FakeLobby::Logon(account, password, defer, mode);
        m_name = account;
        m_password = password;
        logonState = 4;
        if (window)
            window->SetState(0, 0);
        return m_account->LogonHttp(account, password, m_origin.c_str(), 2, mode);
    }
    void OnAccountEvent(int event, int code) override
    {
        if (event != 0)
            return;
        results.push_back(code);
        if (code != kLedgraLogonOk)
        {
            logonState = 3;
            if (window)
                window->Close(false);
            return;
        }
        logonState = 5;
        const bool remember = window && window->IsRememberPassword();
        m_history->AddHistory(m_name.c_str(), remember ? m_password.c_str() : "", 10, true);
        (void)m_history->Save((localPath + "/userhis.xml").c_str());
        if (window)
            window->Close(true);
    }
    ITessalyCtrl* window = nullptr;
    std::vector<int> results;

private:
    IPranvel* m_history;
    ILedgraObj* m_account;
    std::string m_origin, m_name, m_password;
};

class TessalyRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        m_server = accounttest::AccountServerProcess::Start(
            platform::JoinPath(platform::ProgramFolder(), "localserver"), m_serverFolder.Path(), 1000, error);
        ASSERT_TRUE(m_server) << error;
        ASSERT_TRUE(platform::CreateFolders(m_home / "Corvessa/CorvessaGame"));
        std::ofstream(m_home / "Corvessa/CorvessaGame/cfg") << "[account]\npinSha256=" << m_server->Pin() << "\n";
        CWebContainer::SetKeyPin(m_server->Pin().c_str());
    }

    // One run of the lobby: a history loaded from the local folder, the service, the window.
    struct Run
    {
        Run(TessalyRoad& test)
            : history(CreateIPranvel()), account(CreateILedgraObj()),
              lobby(history, account, test.m_server->AccountOrigin())
        {
            lobby.localPath = test.m_home.Path();
            lobby.commonPath = test.m_home.Path();
            lobby.logonState = 5;
            // The web side's address: it sends the log-in pages on to the account service.
            lobby.urls[36] = test.m_server->WebOrigin() + "/web?urlid=36&subid=0";
            (void)history->Load((lobby.localPath + "/userhis.xml").c_str(), false);
            account->SetDispatcher(&dispatcher);
            account->Init(tagLedgraInit{}, &lobby);
            static_cast<IAsyncDataContainer*>(account->QueryInterface(&IID_IAsyncDataContainer, VER_IAsyncDataContainer))
                ->AddSink(static_cast<ILedgraSink*>(&lobby));
            auto* made = new CRefImpl<tessaly::CTessalyObj>();
            made->AddRef();
            window = made;
            lobby.window = window;
            tagTessalyInit init;
            init.host = &lobby;
            window->Init(&init);
            window->Create(0, 50, 50, 311, 247, 0, nullptr);
            window->SetState(0, 0);
        }
        ~Run()
        {
            window->Release();
            account->Release();
            history->Release();
        }
        tessaly::CTessalyObj& Window() { return *static_cast<tessaly::CTessalyObj*>(window); }
        QComboBox* Combo() { return qobject_cast<QComboBox*>(Window().Control(25014)); }
        QLineEdit* Password() { return qobject_cast<QLineEdit*>(Window().Control(25011)); }

        platform::QtDispatcher dispatcher;
        IPranvel* history;
        ILedgraObj* account;
        RoadLobby lobby;
        ITessalyCtrl* window = nullptr;
    };

    // Runs a script in the page and waits for its answer (bounded).
    static QVariant Script(QWebEnginePage* page, const QString& code)
    {
        QVariant answer;
        bool done = false;
        page->runJavaScript(code, [&](const QVariant& value) {
            answer = value;
            done = true;
        });
        platform::qttest::SpinUntil([&] { return done; }, 10s);
        return answer;
    }

    testkit::TempFolder m_serverFolder{"tessaly-road-server"};
    testkit::TempFolder m_home{"tessaly-road-home"};
    testkit::ScopedEnv m_config{"XDG_CONFIG_HOME", m_home.Path().c_str()};
    testkit::ScopedEnv m_bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    alertine::ScriptedAlertine m_boxes;
    std::unique_ptr<accounttest::AccountServerProcess> m_server;
};

TEST_F(TessalyRoad, RegisterLogOnRememberAndComeBack)
{
    const QString name = U("新玩家");
    {
        Run run(*this);
        // The window as the lobby runs it: application-modal (its modal run shows it so).
        run.Window().hide();
        run.Window().setWindowModality(Qt::ApplicationModal);
        run.Window().show();
        // "申请帐号", then "2.用户名注册": the large form opens the page of URL id 36.
        run.Window().AccountPanel()->show();
        auto* link = run.Window().AccountPanel()->findChild<QLabel*>(QStringLiteral("c25040"));
        ASSERT_NE(link, nullptr);
        QMouseEvent press(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(link, &press);
        QWidget* form = run.Window().RegistrationForm();
        ASSERT_NE(form, nullptr);
        auto* view = form->findChild<CWebContainer*>();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(platform::qttest::SpinUntil(
            [&] { return Script(view->page(), "document.getElementById('name') !== null").toBool(); }, 30s))
            << "the registration page did not load";
        Script(view->page(), "document.getElementById('name').value = '新玩家';"
                             "document.getElementById('nickname').value = '新来的'; true");
        // The passwords typed as a player types them, while the log-in window is up (modal):
        // the form takes the keys.
        for (const char* field : {"password", "password2"})
        {
            Script(view->page(), QStringLiteral("document.getElementById('%1').focus(); true").arg(QLatin1String(field)));
            // Through the form's window, as the window system hands keys on (a window that a
            // modal one blocks gets none).
            QWidget* keys = view->focusProxy() ? view->focusProxy() : view;
            form->activateWindow();
            keys->setFocus();
            for (const char c : std::string("road-pass-1"))
                QTest::keyClick(form->windowHandle(), c);
            EXPECT_TRUE(platform::qttest::SpinUntil(
                [&] {
                    return Script(view->page(), QStringLiteral("document.getElementById('%1').value").arg(QLatin1String(field)))
                               .toString() == QStringLiteral("road-pass-1");
                },
                10s))
                << field << ": the form took no keys";
        }
        platform::qttest::SpinUntil([] { return false; }, 300ms);
        EXPECT_TRUE(platform::qttest::SaveScreenshot(*form, "tessaly", "register"));
        Script(view->page(), "document.getElementById('submit').click(); true");

        // The page's report puts the new account first in the window and closes the form.
        ASSERT_TRUE(platform::qttest::SpinUntil([&] { return run.Combo()->currentText() == name; }, 30s));
        EXPECT_EQ(run.Combo()->itemText(0), name);
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(run.Window().AccountPanel()->isVisible());

        // Log in with the password remembered.
        run.Password()->setText(QStringLiteral("road-pass-1"));
        ASSERT_TRUE(run.window->IsRememberPassword());
        run.Window().ClickLogon(false);
        ASSERT_TRUE(platform::qttest::SpinUntil([&] { return !run.lobby.results.empty(); }, 30s));
        EXPECT_EQ(run.lobby.results.front(), kLedgraLogonOk);
        EXPECT_EQ(run.Window().result(), 1);
        tagAccountUserInfo info{};
        info.size = sizeof info;
        ASSERT_TRUE(run.account->GetUserInfo(&info));
        EXPECT_EQ(platform::GbkToUtf8(info.nickname).value_or(""), "新来的");
    }
    {
        // The restart: the account and its password come back, and log in again.
        Run run(*this);
        EXPECT_EQ(run.Combo()->currentText(), name);
        EXPECT_EQ(run.Password()->text(), QStringLiteral("**********"));
        run.Window().ClickLogon(false);
        ASSERT_TRUE(platform::qttest::SpinUntil([&] { return !run.lobby.results.empty(); }, 30s));
        EXPECT_EQ(run.lobby.results.front(), kLedgraLogonOk);
    }
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

} // namespace
