// The lobby's start-up on a temporary program folder, with a tool stand-in that records its
// arguments, and the one-instance rule over real processes.
#include "lobby/app/LogonFlow.h"
#include "lobby/app/Startup.h"

#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

// The table below names only the fields each case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvantis
{
namespace
{

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// The real process surroundings, with the tool test, the box and the folder's writability
// answered by the test.
class TestStartupEnv final : public CProcessStartupEnv
{
public:
    explicit TestStartupEnv(const std::string& folder)
        : CProcessStartupEnv(folder, [this](const std::string& text) {
              boxes.push_back(text);
              return boxAnswer;
          })
    {
    }
    bool IsToolRunning() override { return toolRunning; }
    bool IsFolderWritable(const std::string&) override { return writable; }
    bool StartTool(const std::string& job, bool& missing) override
    {
        jobs.push_back(job);
        return CProcessStartupEnv::StartTool(job, missing);
    }
    void StartChecker(const std::string& path) override { checkers.push_back(path); }

    bool toolRunning = false;
    bool writable = true;
    int boxAnswer = 1;
    std::vector<std::string> boxes, jobs, checkers;
};

// The record the tool stand-in writes: its arguments, one per line.
std::string WaitForToolRecord(const std::string& path)
{
    for (int i = 0; i < 500; ++i)
    {
        const std::string text = ReadAll(path);
        if (!text.empty() && text.back() == '\n')
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

struct Case
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // name, content ("<tool>": the stand-in)
    bool toolRunning = false;
    bool writable = true;
    int boxAnswer = 1;
    StartupVerdict verdict = StartupVerdict::Run;
    std::string box;            // the box shown (UTF-8), empty: none
    std::string toolArgs;       // what the tool stand-in recorded ("{folder}" stands for the folder)
    std::vector<std::string> present, absent; // files after the start-up
    int platId = 0, clientId = 0;
};

std::string AppData(std::int32_t plat, std::int32_t client, bool damage = false)
{
    auto record = lobby::MakeAppDataRecord(plat, client);
    if (damage)
        record[9] ^= 0x5A;
    return std::string(record.begin(), record.end());
}

TEST(LobbyStartup, Table)
{
    const std::string tool = "<tool>";
    const std::string incomplete = "游戏大厅不完整，请重新下载游戏大厅程序";
    const Case cases[] = {
        {.name = "tool running: silent end", .files = {{"Dorvallo", tool}}, .toolRunning = true,
         .verdict = StartupVerdict::End},
        {.name = "nothing at all, tool not listed: starts", .files = {}},
        {.name = "tool and its copy missing, listed: box and end",
         .files = {{"Orvantis.files", std::string(64, 'a') + "  Dorvallo\n"}}, .verdict = StartupVerdict::End,
         .box = incomplete},
        {.name = "pending tool copy is moved in", .files = {{"Dorvallo.bin", tool}}, .present = {"Dorvallo"},
         .absent = {"Dorvallo.bin"}},
        {.name = "pending program: the tool swaps it and the lobby ends",
         .files = {{"Dorvallo", tool}, {"Orvantis.bin", "new"}}, .verdict = StartupVerdict::End,
         .toolArgs = "Orvantis.bin?{folder}/Orvantis\n"},
        {.name = "pending program without the tool: box, go on",
         .files = {{"Orvantis.bin", "new"}}, .boxAnswer = 1, .box = incomplete},
        {.name = "pending program without the tool: box answer 6 ends",
         .files = {{"Orvantis.bin", "new"}}, .boxAnswer = 6, .verdict = StartupVerdict::End, .box = incomplete},
        {.name = "pending checker is moved in and started",
         .files = {{"Vettrin.bin", "checker"}, {"Lobby", "old"}, {"Nuvolet", "old"}}, .present = {"Vettrin"},
         .absent = {"Vettrin.bin", "Lobby", "Nuvolet"}},
        {.name = "read-only folder: no repair",
         .files = {{"Orvantis.bin", "new"}, {"Dorvallo.bin", tool}, {"Lobby", "old"}}, .writable = false,
         .present = {"Orvantis.bin", "Dorvallo.bin", "Lobby"}, .absent = {"Dorvallo"}},
        {.name = "record short: defaults", .files = {{"APPDATA.bin", "12345"}}},
        {.name = "record good", .files = {{"APPDATA.bin", AppData(5, 777)}}, .platId = 5, .clientId = 777},
        {.name = "record damaged: the tool deletes it, box, defaults",
         .files = {{"Dorvallo", tool}, {"APPDATA.bin", AppData(3, 9, true)}}, .box = incomplete,
         .toolArgs = "APPDATA.deb?{folder}/APPDATA.deb\n"},
        {.name = "record damaged, box answer 7 ends",
         .files = {{"APPDATA.bin", AppData(3, 9, true)}}, .boxAnswer = 7, .verdict = StartupVerdict::End,
         .box = incomplete},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder("lobby start");
        const std::string record = folder / "tool-args";
        for (const auto& [name, content] : c.files)
        {
            if (content == tool)
            {
                ASSERT_TRUE(folder.Write(name, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" + record + "'\n"));
                ::chmod((folder / name).c_str(), 0755);
            }
            else
                ASSERT_TRUE(folder.Write(name, content));
        }
        TestStartupEnv env(folder.Path());
        env.toolRunning = c.toolRunning;
        env.writable = c.writable;
        env.boxAnswer = c.boxAnswer;
        const StartupResult result = RunStartup(env, folder.Path());
        EXPECT_EQ(result.verdict, c.verdict);
        if (c.box.empty())
        {
            EXPECT_TRUE(env.boxes.empty());
        }
        else
        {
            EXPECT_EQ(env.boxes, std::vector<std::string>{Gbk(c.box)});
        }
        if (!c.toolArgs.empty())
        {
            std::string expected = c.toolArgs;
            expected.replace(expected.find("{folder}"), 8, folder.Path());
            std::replace(expected.begin(), expected.end() - 1, ' ', '?');
            EXPECT_EQ(WaitForToolRecord(record), expected);
        }
        else
        {
            EXPECT_FALSE(Exists(record)); // the tool was not started
        }
        for (const std::string& name : c.present)
            EXPECT_TRUE(Exists(folder / name)) << name;
        for (const std::string& name : c.absent)
            EXPECT_FALSE(Exists(folder / name)) << name;
        EXPECT_EQ(result.appData.platId, c.platId);
        EXPECT_EQ(result.appData.clientId, c.clientId);
        if (c.name == std::string("pending checker is moved in and started"))
        {
            EXPECT_EQ(env.checkers, std::vector<std::string>{folder / "Vettrin"});
        }
    }
}

// The checker is started and not waited for; once it ends it must not stay behind as a zombie
// child for the lobby's whole life.
TEST(LobbyStartup, AnEndedCheckerIsReaped)
{
    testkit::TempFolder folder("checker");
    const std::string checker = folder / "Vettrin";
    const std::string pidFile = folder / "pid";
    {
        std::ofstream out(checker);
        out << "#!/bin/sh\necho $$ > '" << pidFile << "'\n";
    }
    ASSERT_EQ(::chmod(checker.c_str(), 0755), 0);
    CProcessStartupEnv env(folder.Path(), nullptr);
    env.StartChecker(checker);
    const std::string written = WaitForToolRecord(pidFile);
    ASSERT_FALSE(written.empty()) << "the checker did not run";
    const std::string stat = "/proc/" + std::to_string(std::stoi(written)) + "/stat";
    // A zombie keeps its /proc entry (state Z) until its parent reaps it.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i)
    {
        gone = !Exists(stat);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the ended checker is still a child: " << ReadAll(stat);
}

TEST(LobbyStartup, RunningProgramsOfTheUser)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string name(self, static_cast<std::size_t>(n));
    name = name.substr(name.rfind('/') + 1);
    EXPECT_TRUE(IsProgramRunningForUser(name));
    for (char& ch : name)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(IsProgramRunningForUser(name)); // without regard to case
    EXPECT_FALSE(IsProgramRunningForUser("no-such-program-here"));
}

// A child that claims the instance and reports its role through its exit code.
int ClaimInChild(const std::string& folder, bool holdUntilKilled)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        CSingleInstance instance(folder, "Orvantis");
        const auto role = instance.Claim(4000);
        if (holdUntilKilled && role == CSingleInstance::Role::First)
        {
            // Tell the parent we hold it, then wait to be killed.
            ::kill(::getppid(), SIGUSR1);
            ::pause();
        }
        ::_exit(role == CSingleInstance::Role::First ? 1 : instance.Told() ? 2 : 3);
    }
    return pid;
}

TEST(LobbySingleInstance, SecondStartTellsTheFirstAndAKilledFirstLeavesNothingInTheWay)
{
    testkit::TempFolder folder("single");
    {
        CSingleInstance first(folder.Path(), "Orvantis");
        ASSERT_EQ(first.Claim(), CSingleInstance::Role::First);
        const pid_t child = ClaimInChild(folder.Path(), false);
        // The first answers the second start within the bound.
        bool told = false;
        for (int i = 0; i < 400 && !told; ++i)
        {
            told = first.AcceptMessage();
            if (!told)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(told);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }

    // A first lobby that is killed leaves its socket; the next start takes over.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    const pid_t holder = ClaimInChild(folder.Path(), true);
    timespec bound{5, 0};
    ASSERT_EQ(sigtimedwait(&set, nullptr, &bound), SIGUSR1);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(Exists(folder / "Orvantis.sock"));
    CSingleInstance next(folder.Path(), "Orvantis");
    EXPECT_EQ(next.Claim(), CSingleInstance::Role::First);
    // A start that finds no listener still ends (told nobody) within the bound.
    CSingleInstance third(folder.Path(), "Orvantis");
    EXPECT_EQ(third.Claim(200), CSingleInstance::Role::Second);
    EXPECT_FALSE(third.Told());
}

// A lobby that ends stops listening and lets the lock go with its process: a start meanwhile
// waits for it (within its bound) and is the lobby then.
TEST(LobbySingleInstance, AStartWhileTheLobbyEndsIsTheLobbyOnceItHasGone)
{
    testkit::TempFolder folder("single-ending");
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    const pid_t ending = ::fork();
    if (ending == 0)
    {
        CSingleInstance instance(folder.Path(), "Orvantis");
        if (instance.Claim() != CSingleInstance::Role::First)
            ::_exit(1);
        instance.StopListening();
        ::kill(::getppid(), SIGUSR1);
        // Its release takes a while; then the process (and its lock) goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::_exit(0);
    }
    timespec bound{5, 0};
    ASSERT_EQ(sigtimedwait(&set, nullptr, &bound), SIGUSR1);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    CSingleInstance next(folder.Path(), "Orvantis");
    EXPECT_EQ(next.Claim(200, 30000), CSingleInstance::Role::First);
    EXPECT_GE(next.ListenFd(), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(ending, &status, 0), ending);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace orvantis
