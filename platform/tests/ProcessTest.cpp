/*
 * Starts real child processes and checks what reaches them and how their end is reported. RunToEnd
 * takes the plain route from Start through a bounded Wait to an exit status, while the tests of
 * refusal and termination hold the Process themselves. What a child writes comes back through a
 * file, a pipe or a FIFO. The last test covers the filter for web links and hands an accepted link
 * to a small script standing in for the opener.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::Process;
using platform::SpawnOptions;

namespace
{

struct TempDir
{
    TempDir()
    {
        char tmpl[] = "/tmp/land-proc-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs to completion (bounded) and returns the exit status.
platform::ExitStatus RunToEnd(const SpawnOptions& o)
{
    std::string error;
    auto p = Process::Start(o, &error);
    EXPECT_TRUE(p) << error;
    // ASSERT works only in functions returning void, so a failed start is recorded above and a
    // default status goes back to the caller.
    if (!p)
        return {};
    auto status = p->Wait(std::chrono::seconds(10));
    EXPECT_TRUE(status);
    return status ? *status : platform::ExitStatus{};
}

} // namespace

TEST(Process, ReportsExitCodeAndSignal)
{
    SpawnOptions o;
    o.program = "sh";
    o.args = {"-c", "exit 7"};
    const auto s = RunToEnd(o);
    EXPECT_TRUE(s.exited);
    EXPECT_EQ(s.code, 7);

    // $$ is the shell's own pid, so the child dies by a signal that it cannot catch and has no
    // exit code to report.
    o.args = {"-c", "kill -KILL $$"};
    const auto k = RunToEnd(o);
    EXPECT_FALSE(k.exited);
    EXPECT_EQ(k.signal, SIGKILL);
}

TEST(Process, ArgumentsReachTheChildUntouched)
{
    TempDir dir;
    SpawnOptions o;
    o.program = "printf";
    // A shell would split, expand or unquote these arguments. printf repeats them with a bar
    // between, so any such treatment would change the output.
    o.args = {"%s|%s", "a b;$(echo x)*", "'\"\\"};
    o.stdoutPath = dir.path + "/out";
    EXPECT_EQ(RunToEnd(o).code, 0);
    EXPECT_EQ(Slurp(o.stdoutPath), "a b;$(echo x)*|'\"\\");
}

TEST(Process, WorkingFolderEnvironmentAndHandedDownFds)
{
    TempDir dir;
    int pipeFds[2];
    // Close-on-exec keeps both ends out of the child unless they are handed down, so descriptor 3
    // exists there only through the fds entry.
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "pwd; printf %s \"$LAND_PROC_TEST\"; echo piped >&3"};
    o.workingFolder = dir.path;
    // Only the first equals sign separates name and value, so the child sees "value=1".
    o.extraEnv = {"LAND_PROC_TEST=value=1"};
    o.fds = {{pipeFds[1], 3}};
    o.stdoutPath = dir.path + "/out";
    EXPECT_EQ(RunToEnd(o).code, 0);
    ::close(pipeFds[1]);
    EXPECT_EQ(Slurp(o.stdoutPath), std::filesystem::canonical(dir.path).string() + "\nvalue=1");
    char buf[32] = {};
    // "piped" and its line feed make 6 bytes. With our write end closed, a child that wrote
    // nothing would give end of file here instead of a hang.
    EXPECT_EQ(::read(pipeFds[0], buf, sizeof(buf) - 1), 6);
    EXPECT_STREQ(buf, "piped\n");
    ::close(pipeFds[0]);
}

TEST(Process, RefusesWhatCannotStart)
{
    const struct
    {
        const char* name;
        SpawnOptions options;
    } cases[] = {
        {"no program", {}},
        {"missing program", {"/nonexistent/land-prog", {}, {}, {}, {}, {}, {}, {}}},
        {"missing folder", {"true", {}, "/nonexistent/folder", {}, {}, {}, {}, {}}},
        {"NUL in an argument", {"true", {std::string("a\0b", 3)}, {}, {}, {}, {}, {}, {}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string error;
        auto p = Process::Start(c.options, &error);
        if (p)
        {
            // posix_spawn may report a failed chdir only through the child's exit.
            const auto s = p->Wait(std::chrono::seconds(10));
            ASSERT_TRUE(s);
            // Where Start succeeds, the child must still fail: a nonzero code or death by a signal
            // both satisfy this.
            EXPECT_FALSE(s->exited && s->code == 0);
        }
        else
            EXPECT_FALSE(error.empty());
    }
}

TEST(Process, BoundedWaitThenTerminate)
{
    SpawnOptions o;
    o.program = "sleep";
    o.args = {"30"};
    auto p = Process::Start(o);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->IsRunning());
    EXPECT_TRUE(platform::IsPidAlive(p->Pid()));
    // A wait that runs out returns nothing and leaves the child running, so it can still be
    // terminated below.
    EXPECT_FALSE(p->Wait(std::chrono::milliseconds(20)));
    const auto s = p->Terminate(std::chrono::seconds(5));
    EXPECT_FALSE(s.exited);
    EXPECT_EQ(s.signal, SIGTERM);
    EXPECT_FALSE(p->IsRunning());
    EXPECT_FALSE(p->Kill(SIGTERM)) << "a reaped child is not signalled (its pid may be reused)";
    EXPECT_FALSE(platform::IsPidAlive(p->Pid()));
    // To kill(), pid 0 means the caller's own process group and would succeed, so it needs its own
    // refusal.
    EXPECT_FALSE(platform::IsPidAlive(0));
    EXPECT_TRUE(platform::IsPidAlive(::getpid()));
}

TEST(Process, OpensOnlyWebLinksAndNeverThroughAShell)
{
    const struct
    {
        const char* url;
        bool web;
    } cases[] = {
        {"http://example.test/page?a=1", true},
        {"HTTPS://example.test", true},
        {"https://", false},
        {"http:///path", false},
        {"ftp://example.test", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"-x http://example.test", false},
        {"http://example.test/a b", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(platform::IsWebLink(c.url), c.web);
    }
    EXPECT_FALSE(platform::IsWebLink(std::string("http://a\nb")));
    EXPECT_FALSE(platform::IsWebLink(std::string("http://a\x01b")));

    TempDir dir;
    // The "opener" is a script that writes its arguments, one per line, into a FIFO we read.
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened before any writer exists: with O_NONBLOCK this returns at once, and the script's
    // later open for writing then finds a reader and does not block.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string opener = dir.path + "/opener";
    // The stream is a temporary, so the script is closed when the statement ends; Linux refuses to
    // execute a file still open for writing.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << fifo << "\n";
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    EXPECT_FALSE(platform::OpenLink("file:///etc/passwd", opener));
    EXPECT_FALSE(platform::OpenLink("http://example.test", dir.path + "/missing-opener"));
    // A shell would run the $(...) part and cut the command at the semicolon. The link must arrive
    // as one unchanged argument.
    ASSERT_TRUE(platform::OpenLink("http://example.test/?q=$(touch%20x);a", opener));

    std::string got;
    for (;;)
    {
        // Reading before the script has opened the FIFO would return 0 and look like the end, so
        // poll waits for data first, for up to 10 seconds.
        pollfd p{reader, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0) << "the opener did not write in time";
        char buf[256];
        const ssize_t n = ::read(reader, buf, sizeof(buf));
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(reader);
    EXPECT_EQ(got, "http://example.test/?q=$(touch%20x);a\n");
}
