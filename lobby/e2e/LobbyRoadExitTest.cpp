// The lobby's end while work at its account service is under way, and the end signals it keeps to.
// Over real parts: the localserver program, whose version answer points the lobby at the account
// service; a loopback service of the test's own stands in for a hung one: it takes every link,
// completes TLS with the server's key, notes the request and never answers.
//
// - The Orvantis program, logging in by itself at start to the silent service, gets SIGTERM: it
//   ends, and a second start made right then is the lobby once the first has gone (it does not
//   hand over to the lobby that is ending), also when the signal and its knock wake the lobby in
//   one turn of its loop, and when the signal comes as the lobby begins to serve the knock.
// - Orvantis started under nohup keeps SIGHUP ignored: a SIGHUP leaves it running (a second
//   start is told by it), SIGTERM still ends it.
// - CEndSignals as the program installs it: an ignored signal stays ignored, and a second signal
//   finds the handler that was there before.
// - The lobby window as the program builds it: a signature save goes to the silent service and
//   "更多详细" -> "退出大厅" ends the lobby without waiting for the save.
#include "lobby/app/EndSignals.h"
#include "lobby/app/LobbyDlg.h"
#include "lobby/app/Startup.h"

#include "lobby/core/LobbyConfig.h"
#include "lobby/core/LobbyPaths.h"
#include "lobby/e2e/RoadKit.h"
#include "localserver/e2e/LocalServerProcess.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "stores/pranvel/IPranvel.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{

using lobbye2e::ChooseInMenu;
using lobbye2e::CloseInLoop;
using lobbye2e::kStepBound;
using lobbye2e::LogonDriver;
using lobbye2e::RoadFixture;
using lobbye2e::ServerIni;
using lobbye2e::U;
using lobbye2e::UrlTable;

// How long a lobby may take to end once its work is given up. What it gives up here would hold it
// for its own time-out, 30 s (a log-on's or a signature's), from the moment the request went out.
// A lobby that gives it up ends in a second or two (the request notices within about a second,
// then the modules are released), a few seconds under the sanitizers on a busy machine. 20 s from
// the moment the request reached the service leaves that room many times over, and is still ten
// seconds short of what the held request would take: a lobby that waits for it fails.
constexpr auto kEndBound = 20s;

// A loopback account service that takes every link, completes its TLS handshake with the local
// server's own identity (so the lobby's pin and name checks pass and its request goes out) and
// never answers: a service hung after the request came. A request to it waits for its own
// time-out, 30 s (a plain listener that never finishes the handshake would end it at the 10 s
// connect time-out). It notes the path of each request. Once `Drop` is called it closes each new
// link after the handshake instead (a service that is going). It runs an event loop on a thread of its own, so it keeps taking
// links while the test's thread waits for a lobby to end.
class SilentService
{
public:
    // On `port` (0: a free one).
    explicit SilentService(int port = 0)
    {
        std::promise<int> listening;
        auto bound = listening.get_future();
        m_thread.reset(QThread::create([this, port, &listening] { Run(port, listening); }));
        m_thread->start();
        m_port = bound.get();
    }
    ~SilentService()
    {
        m_stop = true;
        m_thread->wait();
    }
    SilentService(const SilentService&) = delete;
    SilentService& operator=(const SilentService&) = delete;

    [[nodiscard]] int Port() const { return m_port; }
    [[nodiscard]] std::string Origin() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    // The TLS identity (PEM key and certificate) for the links from now on; true once the service
    // has read it.
    bool UseIdentity(const std::string& folder)
    {
        {
            std::lock_guard lock(m_lock);
            m_identity = {folder + "/localserver-key.pem", folder + "/localserver-cert.pem"};
        }
        for (int i = 0; i < 500 && !m_hasIdentity; ++i)
            std::this_thread::sleep_for(10ms);
        return m_hasIdentity;
    }
    // The requests that came on held links to `path` ("/account/logon"), and when the last came.
    [[nodiscard]] int Requests(const std::string& path) const
    {
        std::lock_guard lock(m_lock);
        return static_cast<int>(std::count_if(m_requests.begin(), m_requests.end(),
                                              [&](const auto& request) { return request.first == path; }));
    }
    [[nodiscard]] std::chrono::steady_clock::time_point LastRequest(const std::string& path) const
    {
        std::lock_guard lock(m_lock);
        std::chrono::steady_clock::time_point last;
        for (const auto& [seen, when] : m_requests)
            if (seen == path)
                last = when;
        return last;
    }
    void Drop() { m_drop = true; }

private:
    void Run(int port, std::promise<int>& listening)
    {
        QEventLoop loop;
        QSslServer server;
        server.setHandshakeTimeout(60000);
        const bool ok = server.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
        listening.set_value(ok ? server.serverPort() : 0);
        if (!ok)
            return;
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
            while (QTcpSocket* link = server.nextPendingConnection())
            {
                if (m_drop)
                {
                    link->abort(), link->deleteLater();
                    continue;
                }
                // The request line is noted; nothing is ever answered.
                auto head = std::make_shared<QByteArray>();
                QObject::connect(link, &QTcpSocket::readyRead, link, [this, link, head] {
                    const bool noted = head->contains("\r\n");
                    head->append(link->readAll());
                    if (noted || !head->contains("\r\n"))
                        return;
                    const QList<QByteArray> words = head->left(head->indexOf("\r\n")).split(' ');
                    std::lock_guard lock(m_lock);
                    m_requests.emplace_back(words.size() > 1 ? words[1].toStdString() : std::string(),
                                            std::chrono::steady_clock::now());
                });
            }
        });
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &server, [&] {
            if (m_stop)
                loop.quit();
            std::pair<std::string, std::string> identity;
            {
                std::lock_guard lock(m_lock);
                identity.swap(m_identity);
            }
            if (identity.first.empty())
                return;
            QFile key(QString::fromStdString(identity.first));
            QFile certificate(QString::fromStdString(identity.second));
            if (!key.open(QIODevice::ReadOnly) || !certificate.open(QIODevice::ReadOnly))
                return;
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
            configuration.setLocalCertificate(QSslCertificate(certificate.readAll()));
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            if (configuration.privateKey().isNull() || configuration.localCertificate().isNull())
                return;
            server.setSslConfiguration(configuration);
            m_hasIdentity = true;
        });
        tick.start(20);
        loop.exec();
    }

    std::unique_ptr<QThread> m_thread;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_drop{false};
    std::atomic<bool> m_hasIdentity{false};
    mutable std::mutex m_lock;
    std::pair<std::string, std::string> m_identity; // to load on the service's thread
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> m_requests; // paths
};

// A started Orvantis, killed at the end of the test if it still runs (a lobby held at its end
// must not outlive the test).
struct Lobby
{
    std::unique_ptr<platform::Process> process;
    ~Lobby()
    {
        if (process && process->IsRunning())
            (void)process->Terminate(0ms);
    }
    // Waits up to `bound` for the end; true when it ended by itself with status 0.
    bool EndedWell(std::chrono::milliseconds bound)
    {
        const std::optional<platform::ExitStatus> status = process->Wait(bound);
        return status && status->exited && status->code == 0;
    }
};

// A mask line of /proc/PID/status ("SigIgn", "SigCgt"): whether it holds `signal`.
bool SignalIn(pid_t pid, const char* line, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string text;
    while (std::getline(status, text))
        if (text.rfind(std::string(line) + ":", 0) == 0)
        {
            const unsigned long long mask = std::stoull(text.substr(text.find(':') + 1), nullptr, 16);
            return (mask >> (signal - 1)) & 1u;
        }
    return false;
}

// How many sockets /proc/net/unix lists at `path`: the listener, and one more for each
// connection to it not yet accepted.
int SocketsAt(const std::string& path)
{
    std::ifstream table("/proc/net/unix");
    std::string line;
    int count = 0;
    while (std::getline(table, line))
        if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0 &&
            line[line.size() - path.size() - 1] == ' ')
            ++count;
    return count;
}

// The state letter of /proc/PID/stat ('T' while stopped).
char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}

class LobbyRoadExit : public RoadFixture
{
protected:
    LobbyRoadExit() : RoadFixture("lobby-e2e-exit") {}

    // The server's version answer names `accountOrigin` as the account service ("" : its own).
    void PointAccountsAt(const std::string& accountOrigin)
    {
        std::string ini = ServerIni({});
        const std::string empty = "accountOrigin=\n";
        ini.replace(ini.find(empty), empty.size(), "accountOrigin=" + accountOrigin + "\n");
        ASSERT_TRUE(m_home.Write("server/road.ini", ini));
    }

    // The remembered log-in as one with "自动登录" ticked: the lobby logs in by itself at start.
    void RememberAutoLogon(const std::string& account, const std::string& password)
    {
        void* library = ::dlopen(Program("libPranvel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        auto create = reinterpret_cast<IPranvel* (*)()>(::dlsym(library, "CreateIPranvel"));
        ASSERT_NE(create, nullptr);
        IPranvel* history = create();
        ASSERT_NE(history, nullptr);
        const std::string path = lobby::LobbyFoldersOf().local + "/userhis.xml";
        EXPECT_TRUE(history->Load(path.c_str(), false));
        EXPECT_TRUE(history->SetLastUser(platform::Utf8ToGbk(account).value_or(account).c_str(), password.c_str(), 1));
        EXPECT_TRUE(history->Save(path.c_str()));
        history->Release();
    }

    static constexpr const char* kLogon = "/account/logon";

    // A player whose remembered log-in has "自动登录" ticked, the server naming `silent` as its
    // account service, and `lobby` started: it logs in by itself, and is returned once its
    // log-on has reached `silent`. With `stopAtKnock` the lobby stops itself (SIGSTOP) as it
    // begins to serve a second start's knock.
    void StartLoggingOn(SilentService& silent, std::unique_ptr<e2e::LocalServerProcess>& server, Lobby& lobby,
                        bool stopAtKnock = false)
    {
        const auto [userId, password] = AddAccount("player");
        ASSERT_NE(userId, 0u) << password;
        ASSERT_NO_FATAL_FAILURE(RememberAutoLogon("player", password));
        ASSERT_NE(silent.Port(), 0);
        ASSERT_NO_FATAL_FAILURE(PointAccountsAt(silent.Origin()));
        server = StartServer();
        ASSERT_TRUE(server) << "the server wrote no client configuration";
        ASSERT_TRUE(silent.UseIdentity(m_home / "server"));
        lobby.process = StartLobby(false, stopAtKnock).process;
        ASSERT_NE(lobby.process, nullptr);
        ASSERT_TRUE(platform::qttest::SpinUntil(
            [&] { return silent.Requests(kLogon) == 1 || !lobby.process->IsRunning(); }, kStepBound));
        ASSERT_TRUE(lobby.process->IsRunning()) << "the lobby ended before its log-on went out";
    }

    Lobby StartLobby(bool underNohup = false, bool stopAtKnock = false)
    {
        platform::SpawnOptions start;
        start.program = Program(orvantis::kProgramName);
        // These runs are about the lobby's end, not its memory (the in-process cases check the same
        // libraries for leaks): the leak check, which scans a whole lobby at its exit, is left out.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        start.extraEnv = {"ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + (sanitizer ? ":" : "") +
                          "detect_leaks=0"};
        if (stopAtKnock)
            start.extraEnv.push_back("ORVANTIS_STOP_AT_KNOCK=1");
        if (underNohup)
        {
            start.args = {start.program};
            start.program = "nohup";
        }
        std::string error;
        std::unique_ptr<platform::Process> process = platform::Process::Start(start, &error);
        EXPECT_NE(process, nullptr) << error;
        return Lobby{std::move(process)};
    }
};

// SIGTERM while the lobby's log-on at start waits on a service that never answers: the program
// ends (the log-on is given up), and a second start made at the same moment waits for it to go
// and is the lobby, logging in by itself in its turn. SIGTERM ends that one too.
TEST_F(LobbyRoadExit, ASignalEndsALobbyLoggingOnAndASecondStartIsTheLobby)
{
    SilentService silent;
    std::unique_ptr<e2e::LocalServerProcess> server;
    Lobby first;
    ASSERT_NO_FATAL_FAILURE(StartLoggingOn(silent, server, first));
    const std::string logon = kLogon;
    const auto logOnSent = silent.LastRequest(logon);
    ASSERT_TRUE(first.process->Kill(SIGTERM));
    // The player starts the lobby again at once.
    Lobby second = StartLobby();
    ASSERT_NE(second.process, nullptr);
    EXPECT_TRUE(first.EndedWell(kEndBound)) << "the lobby did not end with its log-on under way";
    EXPECT_LT(std::chrono::steady_clock::now() - logOnSent, kEndBound);

    // The second start is the lobby now: it runs, and its own log-on reaches the service.
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] { return silent.Requests(logon) == 2 || !second.process->IsRunning(); }, kStepBound));
    ASSERT_TRUE(second.process->IsRunning()) << "the second start ended without a lobby";
    ASSERT_EQ(silent.Requests(logon), 2) << "the second lobby did not log in";
    const auto secondLogOn = silent.LastRequest(logon);
    ASSERT_TRUE(second.process->Kill(SIGTERM));
    EXPECT_TRUE(second.EndedWell(kEndBound)) << "the second lobby did not end with its log-on under way";
    EXPECT_LT(std::chrono::steady_clock::now() - secondLogOn, kEndBound);
}

// SIGTERM and a second start's knock wake the lobby in one turn of its event loop, the signal
// first. The lobby is held stopped while SIGTERM is sent to its main thread (the thread the
// kernel gives a kill of a running lobby) and the second start knocks; then it goes on. The
// lobby that ends does not answer the knock: the second start waits for it to go and is the
// lobby.
TEST_F(LobbyRoadExit, AKnockThatComesWithTheSignalToEndIsNotHandedOver)
{
    SilentService silent;
    std::unique_ptr<e2e::LocalServerProcess> server;
    Lobby first;
    ASSERT_NO_FATAL_FAILURE(StartLoggingOn(silent, server, first));
    const std::string logon = kLogon;
    const pid_t pid = first.process->Pid();
    const std::string socketPath = m_runtime + "/" + orvantis::kProgramName + ".sock";
    ASSERT_EQ(SocketsAt(socketPath), 1) << "the lobby does not listen for a second start";

    ASSERT_TRUE(first.process->Kill(SIGSTOP));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return ProcessState(pid) == 'T'; }, kStepBound));
    ASSERT_EQ(::syscall(SYS_tgkill, pid, pid, SIGTERM), 0);
    Lobby second = StartLobby();
    ASSERT_NE(second.process, nullptr);
    const bool knocked = platform::qttest::SpinUntil(
        [&] { return SocketsAt(socketPath) == 2 || !second.process->IsRunning(); }, kStepBound);
    ASSERT_TRUE(first.process->Kill(SIGCONT));
    ASSERT_TRUE(knocked && second.process->IsRunning()) << "the second start did not knock";
    EXPECT_TRUE(first.EndedWell(kEndBound)) << "the lobby did not end on the signal";

    // The second start is the lobby now: it runs, and its own log-on reaches the service.
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] { return silent.Requests(logon) == 2 || !second.process->IsRunning(); }, kStepBound));
    ASSERT_TRUE(second.process->IsRunning()) << "the second start ended without a lobby";
    ASSERT_EQ(silent.Requests(logon), 2) << "the second lobby did not log in";
    ASSERT_TRUE(second.process->Kill(SIGTERM));
    EXPECT_TRUE(second.EndedWell(kEndBound)) << "the second lobby did not end with its log-on under way";
}

// The lobby's loop finds a second start's knock alone, and SIGTERM comes as the lobby begins to
// serve it, before its pipe has woken the loop: the lobby, started to stop itself there, gets the
// signal at its main thread while stopped. The lobby that ends does not answer the knock: the
// second start waits for it to go and is the lobby.
TEST_F(LobbyRoadExit, ASignalThatComesAsAKnockIsServedKeepsTheKnockFromTheEndingLobby)
{
    SilentService silent;
    std::unique_ptr<e2e::LocalServerProcess> server;
    Lobby first;
    ASSERT_NO_FATAL_FAILURE(StartLoggingOn(silent, server, first, true));
    const std::string logon = kLogon;
    const pid_t pid = first.process->Pid();
    ASSERT_NE(ProcessState(pid), 'T');

    Lobby second = StartLobby();
    ASSERT_NE(second.process, nullptr);
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] { return ProcessState(pid) == 'T' || !first.process->IsRunning(); }, kStepBound));
    ASSERT_EQ(ProcessState(pid), 'T') << "the lobby did not begin to serve the knock";
    ASSERT_EQ(::syscall(SYS_tgkill, pid, pid, SIGTERM), 0);
    ASSERT_TRUE(first.process->Kill(SIGCONT));
    EXPECT_TRUE(first.EndedWell(kEndBound)) << "the lobby did not end on the signal";

    // The second start is the lobby now: it runs, and its own log-on reaches the service.
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] { return silent.Requests(logon) == 2 || !second.process->IsRunning(); }, kStepBound));
    ASSERT_TRUE(second.process->IsRunning()) << "the knock was handed over to the lobby that ends";
    ASSERT_EQ(silent.Requests(logon), 2) << "the second lobby did not log in";
    ASSERT_TRUE(second.process->Kill(SIGTERM));
    EXPECT_TRUE(second.EndedWell(kEndBound)) << "the second lobby did not end with its log-on under way";
}

// Started under nohup (SIGHUP ignored), the lobby leaves SIGHUP ignored: the session's hang-up
// does not end it, while SIGTERM still does.
TEST_F(LobbyRoadExit, ALobbyStartedWithSIGHUPIgnoredOutlivesAHangUp)
{
    const auto [userId, password] = AddAccount("player");
    ASSERT_NE(userId, 0u) << password;
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";

    Lobby lobby = StartLobby(true);
    ASSERT_NE(lobby.process, nullptr);
    const pid_t pid = lobby.process->Pid();
    // The lobby has taken its end signals once it catches SIGTERM.
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] { return SignalIn(pid, "SigCgt", SIGTERM) || !lobby.process->IsRunning(); }, kStepBound));
    ASSERT_TRUE(lobby.process->IsRunning());
    EXPECT_TRUE(SignalIn(pid, "SigIgn", SIGHUP)) << "the lobby took SIGHUP that it was started with ignored";
    EXPECT_FALSE(SignalIn(pid, "SigCgt", SIGHUP));

    ASSERT_TRUE(lobby.process->Kill(SIGHUP));
    // It lives on and answers: a second start is told by it and ends.
    Lobby second = StartLobby();
    ASSERT_NE(second.process, nullptr);
    EXPECT_TRUE(second.EndedWell(kStepBound)) << "the second start did not end";
    EXPECT_TRUE(lobby.process->IsRunning()) << "SIGHUP ended a lobby started with it ignored";

    ASSERT_TRUE(lobby.process->Kill(SIGTERM));
    EXPECT_TRUE(lobby.EndedWell(kStepBound)) << "SIGTERM did not end the lobby";
}

// A second end signal while the lobby ends finds what the signal did before the lobby took it (a
// handler of the process here), not the default action.
TEST_F(LobbyRoadExit, ASecondSignalFindsWhatWasThereBefore)
{
    static std::atomic<int> before;
    before = 0;
    struct sigaction own = {};
    own.sa_handler = [](int) { ++before; };
    sigemptyset(&own.sa_mask);
    struct sigaction saved = {};
    ASSERT_EQ(::sigaction(SIGINT, &own, &saved), 0);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction savedHup = {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &savedHup), 0);
    int ends = 0;
    {
        const orvantis::CEndSignals ending([&ends] { ++ends; });
        ASSERT_TRUE(ending.Installed());
        struct sigaction now = {};
        ASSERT_EQ(::sigaction(SIGHUP, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN) << "an ignored signal was taken";
        ASSERT_EQ(::raise(SIGINT), 0);
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return ends == 1; }, kStepBound));
        ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
        ASSERT_EQ(now.sa_handler, own.sa_handler) << "the first signal did not put back the handler it found";
        ASSERT_EQ(::raise(SIGINT), 0);
        EXPECT_EQ(before.load(), 1);
        platform::qttest::Flush();
        EXPECT_EQ(ends, 1);
    }
    (void)::sigaction(SIGINT, &saved, nullptr);
    (void)::sigaction(SIGHUP, &savedHup, nullptr);
}

// "更多详细" -> "退出大厅" while a signature save waits on an account service that has stopped
// answering (the server gone, a silent listener on its port): the lobby ends without waiting for
// the save. The log-out at the end finds the port dropping links.
TEST_F(LobbyRoadExit, TheExitDoesNotWaitForASignatureSave)
{
    const auto [userId, password] = AddAccount("player");
    ASSERT_NE(userId, 0u) << password;
    std::map<std::string, int> ports;
    std::unique_ptr<e2e::LocalServerProcess> server = StartServer(&ports);
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
    // No check of the log-in at the service meanwhile: the save is the one request under way.
    ASSERT_TRUE(platform::ProfileWriteString(cfg.UserFolder() + "/cfg", "account", "checkSeconds", "3600"));
    const UrlTable table(cfg.UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    auto dialog = std::make_unique<orvantis::CLobbyDlg>(Options(table.Get()));
    dialog->resize(1024, 768);
    {
        LogonDriver driver(m_boxes, nullptr);
        ASSERT_TRUE(dialog->StartModules()) << "the log-in did not succeed";
    }
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return dialog->isActiveWindow(); }, kStepBound));

    (void)server->Stop(kStepBound);
    SilentService silent(ports["account"]);
    ASSERT_EQ(silent.Port(), ports["account"]) << "the account service's port could not be held";
    ASSERT_TRUE(silent.UseIdentity(m_home / "server"));

    // The player edits his signature and presses Enter.
    auto* signature = dialog->findChild<QPushButton*>(QStringLiteral("c6026"));
    ASSERT_NE(signature, nullptr);
    QTest::mouseClick(signature, Qt::LeftButton);
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] {
            for (QLineEdit* e : signature->parentWidget()->findChildren<QLineEdit*>())
                if (e->isVisible())
                    editor = e;
            return editor != nullptr;
        },
        kStepBound));
    editor->setText(U("今天手气不错"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return silent.Requests("/account/signature") == 1; }, kStepBound))
        << "the signature was not sent";
    const auto saveSent = silent.LastRequest("/account/signature");
    Save(*dialog, "signature-save-under-way");

    silent.Drop();
    bool tips = false;
    EXPECT_EQ(CloseInLoop(*dialog, tips, kStepBound,
                          [&] {
                              ChooseInMenu(U("退出大厅"),
                                           [&] { dialog->findChild<QPushButton*>(QStringLiteral("c6036"))->click(); });
                          }),
              0);
    EXPECT_TRUE(dialog->Ending());
    dialog.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - saveSent, kEndBound)
        << "the lobby's end waited for the signature save";
}

} // namespace
