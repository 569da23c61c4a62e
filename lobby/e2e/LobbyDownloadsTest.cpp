// Downloads and upgrades in the lobby over real parts: the localserver program serving signed
// packages, the lobby window built as the Orvantis program builds it, its real download window
// (Ulvesta) and the real extraction tool (Dorvallo).
//
// The program folder the lobby works on must be one the tool may change, so the test runs from
// a copy of the build's output folder made of hard links (files are replaced by renames, never
// written in place, so the build's own files stay as they are), but for the programs the tool
// ends, which are copied: main() makes the copy and runs the test program again from it.
//
// Games: a program folder without the game downloads and installs it and the room opens and
// starts the game; an installed game older in its first two numbers is updated the same way; a
// package whose signature does not verify installs nothing and the window says so, and the game
// asked for again downloads anew; closing the lobby while a download from a server gone silent
// runs cuts it at once. The lobby: offered a newer version, it downloads it through the download
// window, the tool installs it and starts the lobby program again with its marker.
#include "lobby/app/LobbyDlg.h"
#include "lobby/app/ModuleLibrary.h"
#include "lobby/app/Startup.h"
#include "lobby/app/TessalyWindow.h"

#include "lobby/core/LobbyPaths.h"
#include "lobby/e2e/RoadKit.h"
#include "localserver/e2e/LocalServerProcess.h"
#include "outside/alertine/testing/ScriptedAlertine.h"
#include "outside/roomcorrasel/RoomCorrasel.h"
#include "outside/ticoran/Ticoran.h"
#include "outside/trellan/Trellan.h"
#include "panels/ulvesta/Ulvesta.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ProgramVersion.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/LoopbackHttpServer.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineView>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

constexpr auto kStepBound = 60s;
// The bound on the lobby's close while a download runs. The download client waits a minute for a
// server that sends nothing before it gives up, so a close that waits for the server cannot pass;
// the close itself takes well under a second under the sanitizers, beside a CPU hog as well.
constexpr auto kCloseBound = 20s;
constexpr char kSourceEnv[] = "LAND_DOWNLOADS_SOURCE"; // the build's output folder, in the copy
constexpr char kCopyEnv[] = "LAND_DOWNLOADS_COPY";     // the copy's folder, removed at its end

std::string Source()
{
    const char* source = std::getenv(kSourceEnv);
    return source ? source : "";
}

// The lobby program and the editions' lobby programs: an upgrade package's job ends them.
std::vector<std::string> ProgramsTheToolEnds()
{
    return {orvantis::kProgramName, "CorvessaGame", "PelmoraGame"};
}

// Before main: started from the build's output folder, the program makes the hard-linked copy
// and runs again from it (exec: the same process, arguments and output); in the copy it removes
// the copy when it ends.
bool RunFromCopy()
{
    if (const char* copy = std::getenv(kCopyEnv))
    {
        static const std::string root = copy;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(root, ec);
        });
        return true;
    }
    const std::string source = platform::ProgramFolder();
    std::string root = (fs::temp_directory_path() / "lobby-downloads-XXXXXX").string();
    if (!::mkdtemp(root.data()))
        return false;
    const std::string copy = root + "/install";
    const pid_t cp = ::fork();
    if (cp == 0)
    {
        ::execlp("cp", "cp", "-al", source.c_str(), copy.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (cp < 0 || ::waitpid(cp, &status, 0) != cp || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    // The extraction tool ends the processes of the lobby's programs by their file, not their
    // name: through a hard link it would end every lobby started from the build's output folder.
    // The programs it may end are copies of their own in the copy.
    for (const std::string& name : ProgramsTheToolEnds())
    {
        std::error_code ec;
        if (!fs::is_regular_file(source + "/" + name, ec))
            continue;
        if (!fs::remove(copy + "/" + name, ec) || !fs::copy_file(source + "/" + name, copy + "/" + name, ec))
            return false;
    }
    ::setenv(kSourceEnv, source.c_str(), 1);
    ::setenv(kCopyEnv, root.c_str(), 1);
    std::string self = copy + "/" + fs::path(platform::ProgramPath()).filename().string();
    std::vector<std::string> args;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    for (std::string arg; std::getline(cmdline, arg, '\0');)
        args.push_back(arg);
    std::vector<char*> argv;
    argv.push_back(self.data());
    for (std::size_t i = 1; i < args.size(); ++i)
        argv.push_back(args[i].data());
    argv.push_back(nullptr);
    ::execv(self.c_str(), argv.data());
    return false;
}
const bool g_inCopy = RunFromCopy();

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces a file by a new one (a rename: a hard-linked file of the build is never written).
void Replace(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(platform::WriteFileAtomic(path, text, 0644)) << path;
}

// Runs a program to its end; its exit code (-1 when it did not run or end in time).
int RunProgram(const std::string& program, std::vector<std::string> args, const std::string& folder = {},
        const std::string& stdinText = {})
{
    platform::SpawnOptions o;
    o.program = program;
    o.args = args;
    o.workingFolder = folder;
    std::string input;
    if (!stdinText.empty())
    {
        // seedlogon reads the password from its standard input.
        o.program = "/bin/sh";
        std::string command = "printf '%s\\n' \"$0\" | \"$1\"";
        for (std::size_t i = 0; i < args.size(); ++i)
            command += " \"$" + std::to_string(i + 2) + "\"";
        o.args = {"-c", command, stdinText, program};
        o.args.insert(o.args.end(), args.begin(), args.end());
    }
    auto process = platform::Process::Start(o);
    if (!process)
        return -1;
    const auto status = process->Wait(120s);
    return status && status->exited ? status->code : -1;
}

// The processes whose program is `path` and whose arguments hold `word`.
std::vector<pid_t> ProcessesOf(const std::string& path, const std::string& word)
{
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec))
    {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code e;
        if (fs::read_symlink(entry.path() / "exe", e).string() != path)
            continue;
        std::string line = ReadText(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(word) != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// A process of `program` that runs none of its code, as a lobby a player started from the same
// file stands for whatever looks for that program's processes: stopped under the test's trace
// right after its exec. Killed at the end.
class Bystander
{
public:
    explicit Bystander(const std::string& program)
    {
        m_pid = ::fork();
        if (m_pid == 0)
        {
            // Never run on its own: it dies with the test, which a trace alone would let it outlive.
            (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
            (void)::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        m_stopped = m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid && WIFSTOPPED(status);
    }
    ~Bystander()
    {
        if (m_pid <= 0)
            return;
        (void)::kill(m_pid, SIGKILL);
        siginfo_t info{};
        (void)::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED);
    }
    Bystander(const Bystander&) = delete;
    Bystander& operator=(const Bystander&) = delete;

    [[nodiscard]] bool Started() const { return m_stopped; }
    // Whether it was ended (it is left to be reaped by the destructor).
    [[nodiscard]] bool Ended() const
    {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid;
    }

private:
    pid_t m_pid = -1;
    bool m_stopped = false;
};

// A fresh Ed25519 public key (PEM body on one line, as cfg holds it) that signs nothing we serve.
std::string OtherPublicKey()
{
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    std::string pem;
    if (ctx && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_keygen(ctx, &key) > 0)
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<std::size_t>(n));
        BIO_free(bio);
    }
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(ctx);
    std::string body;
    std::istringstream lines(pem);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '-')
            body += line;
    return body;
}

// The value of `key` in an ini text's line "key=value".
std::string IniValue(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

// A version text "a,b,c,d" with its last number raised by one.
std::string NextVersion(const std::string& text)
{
    const auto packed = platform::ParseProgramVersion(text);
    if (!packed)
        return {};
    const std::uint32_t v = *packed;
    return std::to_string(v & 0xFF) + "," + std::to_string((v >> 8) & 0xFF) + "," + std::to_string((v >> 16) & 0xFF) +
           "," + std::to_string(((v >> 24) & 0xFF) + 1);
}

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

using lobbye2e::Click;
using lobbye2e::FilledTree;
using lobbye2e::FindChair;
using lobbye2e::FindItem;

// Presses Enter in the log-in window once it takes input (the version answer has come).
class LogonDriver
{
public:
    LogonDriver()
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* window = QApplication::activeModalWidget();
            if (enters > 0 || !window || window->objectName() != QStringLiteral("Tessaly"))
                return;
            auto* pass = window->findChild<QLineEdit*>(QStringLiteral("c25011"));
            if (!pass || !pass->isEnabled() || pass->text().isEmpty())
                return;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(window, &press);
            ++enters;
        });
        m_timer.start();
    }
    int enters = 0;

private:
    QTimer m_timer;
};

// The download window's list, and its row whose progress bar shows `value` (-1: any row).
QTableWidget* DownloadList(QWidget& lobby)
{
    return lobby.findChild<QTableWidget*>(QStringLiteral("list9000"));
}

QProgressBar* RowBar(QWidget& lobby, int row)
{
    QTableWidget* list = DownloadList(lobby);
    return list && row < list->rowCount() ? qobject_cast<QProgressBar*>(list->cellWidget(row, 2)) : nullptr;
}

class LobbyDownloads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_inCopy && !Source().empty()) << "the program folder could not be copied";
        ASSERT_EQ(::mkdir(m_runtime.c_str(), 0700), 0);
        ASSERT_TRUE(platform::CreateFolders(m_home / "packages", 0700));
        ASSERT_TRUE(platform::CreateFolders(m_home / "staging", 0700));
        ASSERT_TRUE(platform::CreateFolders(m_home / "server", 0700));
        m_events = m_outside.Factory<CreateTrellanObjFn>("Trellan", "CreateTrellanObj")();
        m_timer = m_outside.Factory<CreateTicoranObjFn>("Ticoran", "CreateTicoranObj")();
        ASSERT_TRUE(m_events && m_timer);
        (void)m_events->Start(0);
        (void)m_timer->Start();
    }
    void TearDown() override
    {
        m_timer->Stop(), m_timer->Release();
        m_events->Stop(), m_events->Release();
    }

    // The server: quick steps, computer players at once, and the upgrade section.
    void WriteServerIni(const std::string& upgrade)
    {
        const std::string ini =
            "[room]\nid=1001\nname=欢乐斗地主 本地房间\nport=0\ntables=4\ngameId=1\nprogram=land\nopenAccounts=1\n"
            "startBeans=1000\nchatIntervalMs=0\nheartbeatMs=10000\ndeadLinkMs=60000\nrobotWaitMs=0\nmaxConnections=64\n"
            "gameTasks=0\n\n" // a room left with a task running asks first
            "[lobby]\nport=0\ncompactForms=0\nidleCloseSeconds=60\n\n[web]\nport=0\naccountOrigin=\nCheckText=\n\n"
            "[account]\nport=0\niterations=1000\nlockFailures=5\nlockMinutes=15\nticketHours=12\n\n"
            "[presence]\nport=0\npingSeconds=20\ndeadSeconds=60\n\n[report]\nsalt=\n\n"
            "[game]\nbaseScore=1\nstepSeconds=2\nreadySeconds=3\ntrusteeDelaySeconds=0\ntimeoutLimit=1\ndoubling=1\n"
            "robotDelayMs=20\ndealMs=0\n\n[upgrade]\n" +
            upgrade + "gamePackages=" + (m_home / "packages") + "\n";
        Replace(m_ini, ini);
    }

    // An account remembered by the lobby, then the server writing the client configuration.
    void StartServer()
    {
        platform::SpawnOptions add;
        std::string out;
        {
            const std::string made = m_home / "account.txt";
            platform::SpawnOptions o;
            o.program = Program("localserver");
            o.args = {"--config", m_ini, "--database", m_database, "--add-account", "player"};
            o.stdoutPath = made;
            auto p = platform::Process::Start(o);
            ASSERT_TRUE(p && p->Wait(60s));
            out = ReadText(made);
        }
        char account[64] = {}, password[64] = {};
        unsigned userId = 0;
        ASSERT_EQ(std::sscanf(out.c_str(), "account %63s id %u password %63s", account, &userId, password), 3) << out;
        ASSERT_EQ(RunProgram(Program("seedlogon"), {"player"}, {}, password), 0);
        std::string error;
        m_server = e2e::LocalServerProcess::Start(Program("localserver"), m_ini, m_database, kStepBound, error,
                                                  {"--client-config", lobby::CClientConfig::ForCurrentUser().UserFolder()});
        ASSERT_TRUE(m_server) << error;
        ASSERT_TRUE(m_server->ReadLine("client config ", kStepBound)) << "no client configuration";
        m_table = std::make_unique<lobbye2e::UrlTable>(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
        ASSERT_NE(m_table->Get(), nullptr);
    }

    // The server's programs come from the build (its game list reads the game's version there).
    static std::string Program(const char* name) { return platform::JoinPath(Source(), name); }
    static std::string Installed(const std::string& name) { return platform::JoinPath(platform::ProgramFolder(), name); }

    // A package of files of the build's output folder, zipped as the installation lays them out.
    void Package(const std::string& zip, const std::vector<std::string>& names, const std::string& folder)
    {
        fs::remove(zip);
        ASSERT_EQ(RunProgram("zip", [&] {
                      std::vector<std::string> args = {"-q", "-r", "-1", zip};
                      args.insert(args.end(), names.begin(), names.end());
                      return args;
                  }(),
                      folder),
                  0);
    }

    orvantis::LobbyDlgOptions Options()
    {
        const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
        orvantis::LobbyDlgOptions options;
        options.programFolder = platform::ProgramFolder();
        options.folders = lobby::LobbyFoldersOf();
        (void)lobby::CreateLobbyFolders(options.folders);
        options.userConfigFolder = cfg.UserFolder();
        options.urlTable = m_table->Get();
        options.platId = 3;
        options.logonWindow = orvantis::TessalyWindowFactory(options.programFolder);
        options.windowEvents = static_cast<IUnknownEx*>(m_events->QueryInterface(&IID_IUnknownEx, VER_IUnknownEx));
        options.timerEngine = static_cast<IUnknownEx*>(m_timer->QueryInterface(&IID_IUnknownEx, VER_IUnknownEx));
        return options;
    }

    void Save(QWidget& widget, const char* name) { (void)platform::qttest::SaveScreenshot(widget, "lobby-downloads", name); }

    testkit::TempFolder m_home{"lobby-downloads"};
    const std::string m_runtime = m_home / "runtime";
    const std::string m_ini = m_home / "server/downloads.ini";
    const std::string m_database = m_home / "server/totals.sqlite";
    testkit::ScopedEnv m_config{"XDG_CONFIG_HOME", (m_home / "config").c_str()};
    testkit::ScopedEnv m_data{"XDG_DATA_HOME", (m_home / "data").c_str()};
    testkit::ScopedEnv m_state{"XDG_STATE_HOME", (m_home / "state").c_str()};
    testkit::ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.c_str()};
    testkit::ScopedEnv m_bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    testkit::ScopedEnv m_landShots{"LAND_SCREENSHOT_DIR", (m_home / "shots").c_str()};
    alertine::ScriptedAlertine m_boxes{1};
    orvantis::CModuleLibraries m_outside{platform::ProgramFolder()};
    ITrellanObj* m_events = nullptr;
    ITicoranObj* m_timer = nullptr;
    std::unique_ptr<e2e::LocalServerProcess> m_server;
    std::unique_ptr<lobbye2e::UrlTable> m_table;
};

// Double-clicks the local room of the tree (its area opened first, once a second).
void OpenRoom(QWidget& lobby)
{
    QTreeView* tree = nullptr;
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return (tree = FilledTree(lobby)) != nullptr; }, kStepBound))
        << "the game tree was not filled";
    QModelIndex room;
    int ticks = 0;
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] {
            room = FindItem(*tree->model(), U("本地房间"));
            if (!room.isValid() && ++ticks % 50 == 1)
                for (int row = 0; row < tree->model()->rowCount(); ++row)
                    Click(*tree, tree->model()->index(row, 0), false);
            return room.isValid();
        },
        kStepBound))
        << "the area's rooms did not come";
    tree->expand(room.parent());
    tree->scrollTo(room);
    Click(*tree, room, true);
}

TEST_F(LobbyDownloads, GamesAreDownloadedInstalledAndRefused)
{
    // The game's folder is not in the program folder; the server has its signed package: the
    // folder as the build lays it out, whose program hands over to the build's land.bin beside
    // the shared libraries (the build links it, a package cannot hold a link).
    const std::string game = Installed("land");
    fs::remove_all(game);
    ASSERT_FALSE(fs::exists(game));
    const std::string staging = m_home / "staging";
    ASSERT_EQ(RunProgram("cp", {"-rL", Source() + "/land", staging + "/"}), 0);
    Replace(staging + "/land/land", "#!/bin/sh\nexec \"$(dirname \"$0\")/../land.bin\" \"$@\"\n");
    fs::permissions(staging + "/land/land", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
    ASSERT_NO_FATAL_FAILURE(Package(m_home / "packages/1.zip", {"land"}, staging));
    ASSERT_NO_FATAL_FAILURE(WriteServerIni("result=none\n"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const std::string version = ReadText(Source() + "/land/land.version");

    auto lobby = std::make_unique<orvantis::CLobbyDlg>(Options());
    orvantis::CLobbyDlg& dialog = *lobby;
    dialog.resize(1024, 700);
    {
        LogonDriver driver;
        ASSERT_TRUE(dialog.StartModules()) << "the log-in did not succeed";
    }
    dialog.show();
    ASSERT_NE(dialog.Downloads(), nullptr) << "no download window";
    EXPECT_EQ(dialog.QueryInterface(&IID_IUlvestaObj, VER_IUlvestaObj), dialog.Downloads());
    ASSERT_NE(dialog.RoomBar(), nullptr);
    // A web log-in handing the user back: the return-to-lobby page (URL id 18) in the home view.
    dialog.ReturnToLobby(4321);
    auto* home = dialog.findChild<QWidget*>(QStringLiteral("HomePage"));
    auto* view = home ? home->findChild<QWebEngineView*>() : nullptr;
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] {
            const QString url = view->url().toString();
            return url.contains(QStringLiteral("urlid=18")) && url.contains(QStringLiteral("userid=4321"));
        },
        kStepBound))
        << view->url().toString().toStdString();

    // (1) Not installed: the question, yes, the download and install, the room opens.
    m_boxes.Answer(6);
    OpenRoom(dialog);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return dialog.RoomBar()->TabCount() == 2; }, kStepBound))
        << "the room did not open after the install";
    ASSERT_FALSE(m_boxes.ModalBoxes().empty());
    EXPECT_EQ(m_boxes.ModalBoxes()[0].text, "【斗地主】还没有安装，现在是否下载？");
    EXPECT_EQ(ReadText(game + "/land.version"), version);
    EXPECT_TRUE(fs::exists(game + "/land"));
    // A chair: the installed game starts.
    std::pair<QWidget*, QPoint> chair;
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return (chair = FindChair(dialog)).first != nullptr; }, kStepBound))
        << "no free chair";
    Click(*chair.first, chair.second, false);
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return !ProcessesOf(Installed("land.bin"), "").empty(); },
                                            kStepBound))
        << "the installed game did not start";
    QPushButton* close = nullptr;
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] { return (close = dialog.findChild<QPushButton*>(QStringLiteral("Tab_Button_Close"))) != nullptr; },
        kStepBound));
    close->click();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return dialog.RoomBar()->TabCount() == 1; }, kStepBound));

    // (2) Installed but older in its first two numbers: the upgrade question, yes, the
    // download, the room opens. The window is pictured once the package is in.
    Replace(game + "/land.version", "0,1,0,0\n");
    m_boxes.Clear();
    m_boxes.Answer(6);
    (void)platform::qttest::SpinUntil([] { return false; }, 2100ms); // one opening per two seconds
    OpenRoom(dialog);
    bool pictured = false;
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] {
            if (QProgressBar* bar = RowBar(dialog, 0); bar && bar->value() == 100 && !pictured)
                Save(*DownloadList(dialog)->window(), "download-done"), pictured = true;
            return dialog.RoomBar()->TabCount() == 2;
        },
        kStepBound))
        << "the room did not open after the update";
    ASSERT_FALSE(m_boxes.ModalBoxes().empty());
    EXPECT_EQ(m_boxes.ModalBoxes()[0].text, "您当前游戏版本太旧，不能再继续游戏，现在是否马上下载新版本？");
    EXPECT_EQ(ReadText(game + "/land.version"), version);
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] { return (close = dialog.findChild<QPushButton*>(QStringLiteral("Tab_Button_Close"))) != nullptr; },
        kStepBound));
    close->click();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return dialog.RoomBar()->TabCount() == 1; }, kStepBound));

    // (4) A package whose signature does not verify (the lobby trusts another key): nothing is
    // installed, the row and a notice say so, no room opens.
    const std::string cfgPath = lobby::CClientConfig::ForCurrentUser().UserFolder() + "/cfg";
    const std::string cfg = ReadText(cfgPath);
    const std::string key = IniValue(cfg, "publicKey");
    ASSERT_FALSE(key.empty());
    Replace(cfgPath, std::string(cfg).replace(cfg.find(key), key.size(), OtherPublicKey()));
    Replace(game + "/land.version", "0,1,0,0\n");
    m_boxes.Clear();
    m_boxes.Answer(6);
    (void)platform::qttest::SpinUntil([] { return false; }, 2100ms);
    OpenRoom(dialog);
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] {
            for (const auto& box : m_boxes.Notices())
                if (box.text == "【斗地主】游戏安装不成功，检查你是否有足够的权限！")
                    return true;
            return false;
        },
        kStepBound))
        << "no notice of the failed install";
    QTableWidget* list = DownloadList(dialog);
    ASSERT_TRUE(list && list->rowCount() == 1);
    EXPECT_EQ(RowBar(dialog, 0)->format(), U("校验失败"));
    EXPECT_EQ(ReadText(game + "/land.version"), "0,1,0,0\n") << "nothing installed";
    EXPECT_EQ(dialog.RoomBar()->TabCount(), 1);
    Save(*list->window(), "download-refused");
    Replace(cfgPath, cfg);

    // (4b) The same game asked for again after the failure (the failed row still in the
    // window under the same file): a new download starts, installs and the room opens.
    m_boxes.Clear();
    m_boxes.Answer(6);
    (void)platform::qttest::SpinUntil([] { return false; }, 2100ms);
    OpenRoom(dialog);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return dialog.RoomBar()->TabCount() == 2; }, kStepBound))
        << "the room did not open after the second download";
    EXPECT_EQ(ReadText(game + "/land.version"), version);
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] { return (close = dialog.findChild<QPushButton*>(QStringLiteral("Tab_Button_Close"))) != nullptr; },
        kStepBound));
    close->click();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return dialog.RoomBar()->TabCount() == 1; }, kStepBound));

    // (5) A download runs when the lobby closes, from a server that has sent the start of a
    // large body and then says nothing more, without closing. The download alone would wait a
    // minute for that server before it gave up (the client's bound on a silent server); the close
    // cuts it at once instead, hangs up on the server and leaves no file.
    testkit::LoopbackHttpServer stalled;
    ASSERT_TRUE(stalled.Start());
    testkit::HttpRoute route = testkit::HttpRoute::Pattern(4u << 20);
    route.ending = testkit::HttpEnding::Hang;
    route.cutAfter = 8192;
    stalled.SetRoute("/stalled.exe", route);
    tagDownloadTask task;
    std::snprintf(task.name, sizeof task.name, "stalled");
    std::snprintf(task.url, sizeof task.url, "%s", stalled.Url("/stalled.exe").c_str());
    std::snprintf(task.path, sizeof task.path, "%s",
                  (dialog.GetRoamingDataPath() + std::string("/Download/stalled.exe")).c_str());
    ASSERT_NE(dialog.Downloads()->AddTask(&task), 0);
    (void)dialog.Downloads()->Show(true);
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] {
            QProgressBar* bar = RowBar(dialog, list->rowCount() - 1);
            return bar && bar->format().contains(U("正在下载"));
        },
        kStepBound))
        << "the download shows no progress";
    Save(*list->window(), "download-progress");
    const auto closing = std::chrono::steady_clock::now();
    bool tips = false;
    EXPECT_EQ(lobbye2e::CloseInLoop(dialog, tips, kStepBound), 0);
    EXPECT_TRUE(dialog.Ending());
    lobby.reset(); // the lobby's end, as the program's scope ends it
    const auto took = std::chrono::steady_clock::now() - closing;
    RecordProperty("close_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, kCloseBound) << "the close waited for the silent server: "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(stalled.WaitForClosedConnections(1, kCloseBound)) << "the download still holds its connection";
    EXPECT_FALSE(fs::exists(task.path + std::string(".tmp"))) << "the cut download left its part";
    EXPECT_FALSE(fs::exists(task.path)) << "the cut download left its file";
}

// (3) A lobby of version N offered N+1 (a force upgrade): yes downloads the package through the
// download window, the tool verifies and installs it in the program folder and starts the lobby
// program again with its marker; the version file then reads N+1.
TEST_F(LobbyDownloads, AcceptedUpgradeIsInstalledAndTheLobbyStartsAgain)
{
    const std::string lobbyProgram = Installed(orvantis::kProgramName);
    const std::string versionFile = lobbyProgram + ".version";
    const std::string now = ReadText(Source() + "/" + orvantis::kProgramName + ".version");
    const std::string next = NextVersion(now);
    ASSERT_FALSE(next.empty()) << now;
    // The package holds the newer version file, laid out as the program folder.
    const std::string staging = m_home / "staging";
    ASSERT_TRUE(platform::CreateFolders(staging, 0700));
    Replace(staging + "/" + orvantis::kProgramName + ".version", next + "\n");
    ASSERT_NO_FATAL_FAILURE(Package(m_home / "packages/lobby.zip", {std::string(orvantis::kProgramName) + ".version"}, staging));
    ASSERT_NO_FATAL_FAILURE(
        WriteServerIni("version=" + next + "\nresult=force\ndesc=有新版本\npackage=" + (m_home / "packages/lobby.zip") + "\n"));
    ASSERT_NO_FATAL_FAILURE(StartServer());

    // The lobby program the tool starts again is ended with the test, whatever its outcome.
    struct EndRestarted
    {
        std::string program;
        ~EndRestarted()
        {
            for (const pid_t pid : ProcessesOf(program, "QUELLMARDINE"))
                ::kill(pid, SIGKILL);
        }
    } endRestarted{lobbyProgram};
    // A lobby running from the build's output folder: the tool must leave it alone.
    const Bystander playersLobby(Program(orvantis::kProgramName));
    ASSERT_TRUE(playersLobby.Started());
    orvantis::CLobbyDlg dialog(Options());
    dialog.resize(1024, 700);
    m_boxes.Answer(6);
    // While the log-in window waits (the upgrade holds the log-in back): the download, the
    // tool, the lobby program started again; then the window is closed.
    std::vector<pid_t> restarted;
    bool pictured = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QProgressBar* bar = RowBar(dialog, 0); bar && bar->value() > 0 && !pictured)
            Save(*DownloadList(dialog)->window(), "download-upgrade"), pictured = true;
        if (ReadText(versionFile) == next + "\n")
            restarted = ProcessesOf(lobbyProgram, "QUELLMARDINE");
        if (restarted.empty())
            return;
        if (QWidget* window = QApplication::activeModalWidget())
            window->close();
    });
    watch.start(50);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] {
        if (QWidget* window = QApplication::activeModalWidget())
            window->close();
    });
    bound.start(kStepBound);
    EXPECT_FALSE(dialog.StartModules()) << "the log-in went on past a force upgrade";
    watch.stop();
    ASSERT_FALSE(m_boxes.ModalBoxes().empty());
    EXPECT_EQ(m_boxes.ModalBoxes()[0].text, "有新版本");
    EXPECT_EQ(ReadText(versionFile), next + "\n") << "the upgrade was not installed";
    EXPECT_FALSE(restarted.empty()) << "the lobby was not started again with its marker";
    EXPECT_FALSE(playersLobby.Ended()) << "the tool ended a lobby started from the build's output folder";
    EXPECT_FALSE(fs::exists(lobby::LobbyFoldersOf().common + "/Download/UpgradeCorvessaGame.exe"))
        << "the installed package stayed";
}

} // namespace
