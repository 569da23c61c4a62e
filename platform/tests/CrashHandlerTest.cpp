/*
 * Crashes a forked child once per signal, with the handler installed only in that child, then lets
 * the parent check how the child died and what report it left. The refusal test runs in the test
 * process itself and uses only arguments that must not install anything.
 */
#include "platform/CrashHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Kept out of line so that the crash has a stack frame of its own. abort() ends the process by
// SIGABRT even if a handler returns.
[[gnu::noinline]] void CrashHere(int how)
{
    if (how == SIGABRT)
        std::abort();
    std::raise(how);
}

} // namespace

TEST(CrashHandler, WritesAPrivateReportAndDiesByTheSignal)
{
    for (const int sig : {SIGSEGV, SIGABRT, SIGFPE})
    {
        SCOPED_TRACE(sig);
        char tmpl[] = "/tmp/land-crash-XXXXXX";
        const std::string root = ::mkdtemp(tmpl);
        // Neither "state" nor "reports" exists yet, so installing has to create both levels.
        const std::string folder = root + "/state/reports";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // Exit code 3 means the handler was refused, 4 that the child outlived the signal.
            // _exit() keeps the child from running the parent's exit handlers or flushing its
            // copied output buffers.
            if (!platform::InstallCrashHandler(folder, "crashtest"))
                ::_exit(3);
            CrashHere(sig);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        // The handler must let the signal end the process after reporting, so that a parent still
        // sees the true cause.
        EXPECT_EQ(WTERMSIG(status), sig);

        struct stat st
        {
        };
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::vector<std::filesystem::path> reports;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            reports.push_back(e.path());
        // The folder is new for each signal, so the single file in it is this child's report.
        ASSERT_EQ(reports.size(), 1u);
        const std::string name = reports[0].filename().string();
        EXPECT_TRUE(name.starts_with("crash-crashtest-" + std::to_string(child) + "-") &&
                    name.ends_with(".txt"))
            << name;
        ASSERT_EQ(::stat(reports[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string report = Slurp(reports[0]);
        EXPECT_NE(report.find("program: crashtest\n"), std::string::npos) << report;
        EXPECT_NE(report.find("pid: " + std::to_string(child) + "\n"), std::string::npos);
        EXPECT_NE(report.find("signal: " + std::to_string(sig) + " ("), std::string::npos);
        EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
        EXPECT_GT(std::count(report.begin(), report.end(), '\n'), 10) << "frames follow the head";
        std::filesystem::remove_all(root);
    }
}

TEST(CrashHandler, RefusesBadNamesAndFolders)
{
    // The program name becomes part of the report's file name, where a path separator could lead
    // out of the folder.
    EXPECT_FALSE(platform::InstallCrashHandler("/tmp", "../escape"));
    EXPECT_FALSE(platform::InstallCrashHandler("/tmp", ""));
    EXPECT_FALSE(platform::InstallCrashHandler("", "prog"));
    EXPECT_FALSE(platform::InstallCrashHandler("/proc/self/no-such-place", "prog"));
    // After four refusals no report prefix may be left set.
    EXPECT_EQ(platform::CrashReportPrefix(), "");
}
