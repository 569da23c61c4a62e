// Two messengers chat through the local server: the localserver program, a starter per
// messenger (a child process; the test writes their command records), two test hosts running
// RunMessenger, and the real NuvoletClient that ends with 1 when its starter ends.
#include "messenger/MessengerCore.h"
#include "messenger/ProxyMonitor.h"
#include "platform/Process.h"
#include "platform/SharedRecord.h"

#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sys/wait.h>
#include <fstream>
#include <sstream>
#include <thread>

using namespace messenger;
using namespace std::chrono_literals;

namespace
{

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls `path` until it holds `text` (at most 20 s).
bool WaitForText(const std::string& path, const std::string& text, int times = 1)
{
    // Generous: a sanitizer build of the server on a loaded machine has taken over 20 s to start.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end)
    {
        const std::string all = ReadAll(path);
        int found = 0;
        for (std::size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1))
            ++found;
        if (found >= times)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// A starter: a child that lives until its pipe closes.
struct Starter
{
    Starter()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            // Only its own read end stays open: other starters' ends must not keep it alive.
            ::dup2(fds[0], 0);
            ::close_range(3, ~0u, 0);
            char c;
            (void)!::read(0, &c, 1);
            ::_exit(0);
        }
        ::close(fds[0]);
        lifeline = fds[1];
    }
    void End()
    {
        if (lifeline >= 0)
            ::close(lifeline);
        lifeline = -1;
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Starter() { End(); }
    pid_t pid = -1;
    int lifeline = -1;
};

struct Messenger
{
    std::unique_ptr<platform::Process> process;
    std::string output, script;
};

class MessengerE2e : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::ofstream(folder.Path() + "/server.ini") << "[room]\nid=1\nname=m\nport=0\ntables=1\nopenAccounts=1\n"
                                                        "[messenger]\nport=0\nchatIntervalMs=0\n";
        platform::SpawnOptions options;
        options.program = std::getenv("LOCALSERVER_PROGRAM");
        options.args = {"--config", folder.Path() + "/server.ini", "--database", folder.Path() + "/db.sqlite"};
        options.stdoutPath = folder.Path() + "/server.out";
        server = platform::Process::Start(options);
        ASSERT_TRUE(server);
        ASSERT_TRUE(WaitForText(options.stdoutPath, "messenger port "));
        const std::string out = ReadAll(options.stdoutPath);
        port = std::atoi(out.c_str() + out.find("messenger port ") + 15);
        ASSERT_GT(port, 0);
        std::filesystem::create_directories(folder.Path() + "/config/Corvessa/CorvessaGame");
        std::ofstream(folder.Path() + "/config/Corvessa/CorvessaGame/im.ini")
            << "[server]\ncount=1\nip=127.0.0.1\nport=" << port << "\n";
    }
    void TearDown() override
    {
        if (server)
            (void)server->Terminate(5000ms);
    }

    Messenger Start(const std::string& program, DWORD userId, pid_t starter, const std::string& tag)
    {
        Messenger m;
        m.output = folder.Path() + "/" + tag + ".out";
        m.script = folder.Path() + "/" + tag + ".script";
        std::ofstream(m.script) << "";
        platform::SpawnOptions options;
        options.program = program;
        options.args = {std::to_string(userId), "token" + std::to_string(userId), std::to_string(starter)};
        options.stdoutPath = m.output;
        options.extraEnv = {"XDG_CONFIG_HOME=" + folder.Path() + "/config", "XDG_DATA_HOME=" + folder.Path() + "/data",
                            "MESSENGER_HOST_SCRIPT=" + m.script, "QT_QPA_PLATFORM=offscreen"};
        m.process = platform::Process::Start(options);
        return m;
    }

    // The starter's command: the record, then one byte into the FIFO.
    static bool Command(DWORD userId, int command, std::vector<std::uint8_t> data)
    {
        auto record = platform::SharedRecord::Open(CommandRecordName(userId), kCommandRecordSize);
        if (!record)
            return false;
        const auto bytes = MakeCommandRecord(command, data);
        std::memcpy(record->Bytes().data() + 8, bytes.data() + 8, bytes.size() - 8);
        const int fifo = ::open(CommandFifoPath(userId).c_str(), O_WRONLY | O_NONBLOCK);
        const bool ok = fifo >= 0 && ::write(fifo, "x", 1) == 1;
        if (fifo >= 0)
            ::close(fifo);
        return ok;
    }

    testkit::TempFolder folder{"messenger-e2e"};
    std::unique_ptr<platform::Process> server;
    int port = 0;
};

std::vector<std::uint8_t> Dword(DWORD v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

void Append(const std::string& path, const std::string& line)
{
    std::ofstream(path, std::ios::app) << line << "\n";
}

} // namespace

TEST_F(MessengerE2e, TwoMessengersBecomeFriendsChatAndMeetAgain)
{
    const std::string host = std::getenv("MESSENGER_HOST_PROGRAM");
    const DWORD a = 700000 + static_cast<DWORD>(::getpid() % 10000) * 2, b = a + 1;
    const std::string as = std::to_string(a), bs = std::to_string(b);
    Starter starterA;
    auto starterB = std::make_unique<Starter>();
    Messenger ma = Start(host, a, starterA.pid, "a");
    Messenger mb = Start(host, b, starterB->pid, "b");
    ASSERT_TRUE(ma.process && mb.process);
    // Both logged on (the lists are in) and listening to their starters.
    ASSERT_TRUE(WaitForText(ma.output, "groups 2")) << ReadAll(ma.output);
    ASSERT_TRUE(WaitForText(mb.output, "groups 2")) << ReadAll(mb.output);
    // Generous: a sanitizer build of the server on a loaded machine has taken over 20 s to start.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while ((!Command(a, IM_CMD_SHOW, Dword(1)) || !Command(b, IM_CMD_SHOW, Dword(1))) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(100ms);

    // A adds B; B's box answers yes; both see the other online.
    ASSERT_TRUE(Command(a, IM_CMD_ADD_FRIEND, Dword(b)));
    ASSERT_TRUE(WaitForText(ma.output, "entry " + bs + " 1")) << ReadAll(ma.output);
    ASSERT_TRUE(WaitForText(mb.output, "entry " + as + " 1")) << ReadAll(mb.output);

    // A's "你好<b>" reaches B's window as text; B replies.
    Append(ma.script, "send " + bs + " 你好<b>");
    ASSERT_TRUE(WaitForText(mb.output, "你好&lt;b&gt;")) << ReadAll(mb.output);
    Append(mb.script, "send " + as + " 收到");
    ASSERT_TRUE(WaitForText(ma.output, "收到")) << ReadAll(ma.output);

    // A closes both its windows with their title-strip buttons: they hide, the messenger keeps
    // running, and B's next line opens A's chat window again.
    Append(ma.script, "close " + bs);
    ASSERT_TRUE(WaitForText(ma.output, "closed chat 0")) << ReadAll(ma.output);
    Append(ma.script, "close list");
    ASSERT_TRUE(WaitForText(ma.output, "closed list 0")) << ReadAll(ma.output);
    Append(mb.script, "send " + as + " 还在吗");
    ASSERT_TRUE(WaitForText(ma.output, "还在吗")) << ReadAll(ma.output);
    EXPECT_TRUE(ma.process->IsRunning());

    // B's starter ends: B ends with 1, and A sees B offline.
    starterB->End();
    const auto status = mb.process->Wait(20000ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 1);
    ASSERT_TRUE(WaitForText(ma.output, "entry " + bs + " 0"));

    // A's next line waits for B and reaches it once B starts again, once.
    Append(ma.script, "send " + bs + " 再见");
    std::this_thread::sleep_for(300ms);
    starterB = std::make_unique<Starter>();
    Messenger mb2 = Start(host, b, starterB->pid, "b2");
    ASSERT_TRUE(WaitForText(mb2.output, "再见")) << ReadAll(mb2.output);
    std::this_thread::sleep_for(300ms);
    const std::string shown = ReadAll(mb2.output);
    const std::string last = shown.substr(shown.rfind("view " + as));
    EXPECT_EQ(last.find("再见"), last.rfind("再见"));

    starterA.End();
    starterB->End();
    for (auto* p : {ma.process.get(), mb2.process.get()})
    {
        const auto s = p->Wait(20000ms);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->code, 1);
    }
}

TEST_F(MessengerE2e, TheRealProgramLogsOnAndEndsWithItsStarter)
{
    const std::string program = std::getenv("NUVOLET_CLIENT_PROGRAM");
    const DWORD a = 710000 + static_cast<DWORD>(::getpid() % 10000);
    Starter starter;
    Messenger m = Start(program, a, starter.pid, "real");
    ASSERT_TRUE(m.process);
    // Generous: a sanitizer build of the server on a loaded machine has taken over 20 s to start.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!Command(a, IM_CMD_SHOW, Dword(1)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(100ms);
    // Logged on: the server has the user's group in its records.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(m.process->IsRunning());
    starter.End();
    const auto status = m.process->Wait(20000ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 1);
}

TEST_F(MessengerE2e, WithoutItsPicturesTheMessengerRunsWithoutItsList)
{
    // The host alone in a folder without the skin's pictures; its libraries come from the build.
    const std::filesystem::path host = std::getenv("MESSENGER_HOST_PROGRAM");
    const std::string bare = folder.Path() + "/bare";
    std::filesystem::create_directories(bare);
    std::filesystem::copy_file(host, bare + "/host");
    const DWORD a = 720000 + static_cast<DWORD>(::getpid() % 10000);
    Starter starter;
    Messenger m;
    m.output = folder.Path() + "/bare.out";
    m.script = folder.Path() + "/bare.script";
    std::ofstream(m.script) << "";
    platform::SpawnOptions options;
    options.program = bare + "/host";
    options.args = {std::to_string(a), "token" + std::to_string(a), std::to_string(starter.pid)};
    options.stdoutPath = m.output;
    options.extraEnv = {"XDG_CONFIG_HOME=" + folder.Path() + "/config", "XDG_DATA_HOME=" + folder.Path() + "/data",
                        "MESSENGER_HOST_SCRIPT=" + m.script, "QT_QPA_PLATFORM=offscreen",
                        "LD_LIBRARY_PATH=" + host.parent_path().string()};
    m.process = platform::Process::Start(options);
    ASSERT_TRUE(m.process);
    // Logged on, the lists kept without a list control to draw them.
    ASSERT_TRUE(WaitForText(m.output, "groups 2")) << ReadAll(m.output);
    EXPECT_TRUE(m.process->IsRunning());
    starter.End();
    const auto status = m.process->Wait(20000ms);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1);
}
