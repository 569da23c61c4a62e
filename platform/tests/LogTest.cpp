/*
 * Sends messages through the logger and reads back what reached the log file or stderr, checking
 * the level gate, the line format and the file handling. Level and log file are settings of the
 * whole process, so the fixture gives each test its own folder and resets both afterwards. The
 * test of the starting level must run before anything calls SetLogLevel. Body cuts a line down to
 * its message, so the checks do not depend on what stands before the level letter.
 */
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using platform::LogLevel;

namespace
{

// A private folder for one test's files, removed afterwards.
class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/land-log-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_path = m_dir + "/run.log";
    }
    // The logger lets go of the file before it is deleted. rmdir takes only an empty folder, so a
    // test that makes further files must delete them itself.
    void TearDown() override
    {
        (void)platform::SetLogFile(nullptr);
        platform::SetLogLevel(LogLevel::Warning);
        ::unlink(m_path.c_str());
        ::rmdir(m_dir.c_str());
    }

    std::vector<std::string> ReadLines() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::vector<std::string> lines;
        // getline splits at line feeds only, so a carriage return left in a message would stay
        // visible to the checks.
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The text after "<level letter> <module>: " in a line, or "" when the line has another shape.
    static std::string Body(const std::string& line, char letter, const std::string& module)
    {
        const std::string tag = std::string(" ") + letter + " " + module + ": ";
        const auto at = line.find(tag);
        return at == std::string::npos ? std::string() : line.substr(at + tag.size());
    }

    std::string m_dir;  // folder made for this test
    std::string m_path; // log file inside it
};

} // namespace

// The test target sets LAND_LOG=Info; this has to run before anything sets the level.
TEST(LogStart, LevelComesFromEnvironment)
{
    EXPECT_EQ(platform::GetLogLevel(), LogLevel::Info);
}

TEST(LogLevelNames, ParsesKnownNamesInAnyCaseOnly)
{
    const struct
    {
        const char* text;
        bool ok;
        LogLevel level;
    } cases[] = {
        {"error", true, LogLevel::Error},
        {"WARNING", true, LogLevel::Warning},
        {"Info", true, LogLevel::Info},
        {"tRaCe", true, LogLevel::Trace},
        {"", false, {}},
        {"warn", false, {}},
        {"debug", false, {}},
        {"traces", false, {}},
        {"info ", false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Starts at a known value so that a refused name can be shown to leave the output alone.
        LogLevel out = LogLevel::Trace;
        ASSERT_EQ(platform::ParseLogLevel(c.text, out), c.ok);
        EXPECT_EQ(out, c.ok ? c.level : LogLevel::Trace); // untouched on refusal
    }
}

TEST_F(LogFileTest, WritesEnabledLevelsOneLinePerCallAndKeepsBytes)
{
    ASSERT_TRUE(platform::SetLogFile(m_path.c_str()));
    platform::SetLogLevel(LogLevel::Warning);

    int formatted = 0;
    // Each evaluation leaves a trace in formatted, which reveals whether the macro skips its
    // arguments when the level is off.
    auto count = [&formatted] { return ++formatted; };
    LAND_LOG(LogLevel::Info, "net", "hidden %d", count());
    LAND_LOG(LogLevel::Trace, "net", "hidden %d", count());
    EXPECT_EQ(formatted, 0) << "disabled levels must not evaluate their arguments";

    // Bytes above 0x7F have to reach the file unchanged, without conversion or escaping.
    const std::string gbk = "\xB6\xB7\xB5\xD8\xD6\xF7";
    LAND_LOG(LogLevel::Error, "net", "peer %s closed\n", gbk.c_str());
    LAND_LOG(LogLevel::Warning, "room", "\ntwo\r\nlines\n");
    platform::LogWrite(LogLevel::Warning, "room", "%s",
                       std::string(3000, 'x').c_str()); // past any stack buffer

    // The logger still has the file open here, so each line must have left its buffers by the time
    // the log call returns.
    const auto lines = ReadLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Body(lines[0], 'E', "net"), "peer " + gbk + " closed");
    // Line breaks at either end are dropped, while those inside become one space each: "\r\n"
    // between the words gives two spaces and the entry stays on one line.
    EXPECT_EQ(Body(lines[1], 'W', "room"), "two  lines");
    EXPECT_EQ(Body(lines[2], 'W', "room"), std::string(3000, 'x'));
}

TEST_F(LogFileTest, AppendsToAPrivateFile)
{
    {
        std::ofstream(m_path) << "earlier\n";
        ::chmod(m_path.c_str(), 0600);
    }
    ASSERT_TRUE(platform::SetLogFile(m_path.c_str()));
    LAND_LOG(LogLevel::Error, "log", "later");
    ASSERT_TRUE(platform::SetLogFile(nullptr));
    const auto lines = ReadLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_EQ(Body(lines[1], 'E', "log"), "later");

    const std::string fresh = m_dir + "/fresh.log";
    ASSERT_TRUE(platform::SetLogFile(fresh.c_str()));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(platform::SetLogFile(nullptr));
    ::unlink(fresh.c_str());
}

TEST_F(LogFileTest, FallsBackToStderrAndNeverWritesStdout)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The capture has to be running before this call, because the complaint about the missing
    // folder is written during it.
    EXPECT_FALSE(platform::SetLogFile((m_dir + "/missing/run.log").c_str()));
    LAND_LOG(LogLevel::Error, "net", "still seen");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(err.find("cannot open log file"), std::string::npos) << err;
    EXPECT_NE(err.find(" E net: still seen\n"), std::string::npos) << err;
}

TEST_F(LogFileTest, LinesFromManyThreadsStayWhole)
{
    ASSERT_TRUE(platform::SetLogFile(m_path.c_str()));
    constexpr int kThreads = 6;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [t]
            {
                // Length and letter both depend on the thread: thread 3 writes 703 times 'd'. A
                // line mixed from two threads therefore cannot match.
                const std::string payload(700 + t, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i)
                    LAND_LOG(LogLevel::Warning, "mt", "%d %s", t, payload.c_str());
            });
    }
    for (auto& th : threads)
        th.join();

    const auto lines = ReadLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    for (const auto& line : lines)
    {
        const std::string body = Body(line, 'W', "mt");
        ASSERT_GE(body.size(), 2u) << line;
        // A body such as "3 ddd..." starts with the thread number, and substr(2) skips the digit
        // and the space. This needs kThreads to stay below 10.
        const int t = body[0] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        ASSERT_EQ(body.substr(2), std::string(700 + t, static_cast<char>('a' + t)));
    }
}
