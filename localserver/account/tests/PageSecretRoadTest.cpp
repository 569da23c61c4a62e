// The server's page secret across starts of the real program: kept as the TLS key beside it is
// kept. A mode that lets others read it is tightened; a file that cannot be the secret stops the
// start with an error naming it and is left as it was, since a new secret would end every live
// page key.
#include "platform/FileIo.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "testkit/ChildOutput.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace
{

using namespace std::chrono_literals;

struct StartResult
{
    bool listened = false;      // it printed its account port
    std::optional<int> exitCode; // how it ended when it did not listen
    std::string log;             // its standard error
};

class PageSecretRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::ofstream(m_folder / "localserver.ini")
            << "[room]\nid=1\nname=secret\nport=0\ntables=1\ngameId=1\nprogram=land\nopenAccounts=1\n"
               "[web]\nport=0\n[account]\nport=0\niterations=1000\n";
    }

    // Starts the program in the test's folder; stops it once it listens.
    StartResult Start()
    {
        StartResult result;
        const std::string logPath = m_folder / "server.log";
        platform::SpawnOptions options;
        options.program = platform::JoinPath(platform::ProgramFolder(), "localserver");
        options.args = {"--config", m_folder / "localserver.ini", "--database", m_folder / "totals.sqlite"};
        std::string error;
        auto child = testkit::ChildOutput::StartLogged(std::move(options), logPath, error);
        EXPECT_TRUE(child) << error;
        if (!child)
            return result;
        platform::Process& process = child->Process();
        result.listened = child->ReadLine("account port ", 30s).has_value();
        if (result.listened)
            (void)process.Kill(SIGTERM);
        if (!process.Wait(30s))
        {
            (void)process.Kill(SIGKILL);
            (void)process.Wait(30s);
        }
        if (!result.listened)
            if (const auto status = process.Status(); status && status->exited)
                result.exitCode = status->code;
        (void)platform::ReadFileCapped(logPath, result.log, 1 << 20);
        return result;
    }

    testkit::TempFolder m_folder{"page-secret"};
    const std::string m_secretPath = m_folder / "page-secret";
};

unsigned ModeOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

TEST_F(PageSecretRoad, ALooseSecretIsTightenedAndKept)
{
    const StartResult first = Start();
    ASSERT_TRUE(first.listened) << first.log;
    std::string secret;
    ASSERT_TRUE(platform::ReadFileCapped(m_secretPath, secret, 256));
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_EQ(ModeOf(m_secretPath), 0600u);

    ASSERT_EQ(::chmod(m_secretPath.c_str(), 0644), 0);
    ASSERT_EQ(::chmod((m_folder / "localserver-key.pem").c_str(), 0644), 0);
    const StartResult second = Start();
    ASSERT_TRUE(second.listened) << second.log;
    EXPECT_EQ(ModeOf(m_folder / "localserver-key.pem"), 0600u) << "the key beside it";
    EXPECT_EQ(ModeOf(m_secretPath), 0600u) << "the page secret was left readable by others";
    std::string kept;
    ASSERT_TRUE(platform::ReadFileCapped(m_secretPath, kept, 256));
    EXPECT_EQ(kept, secret) << "the secret was replaced: every live page key ended";
}

TEST_F(PageSecretRoad, ASecretThatCannotBeUsedStopsTheStartByName)
{
    struct Case
    {
        const char* what;
        std::string bytes; // the file's content (a folder in its place when `folder`)
        bool folder = false;
    };
    const Case cases[] = {
        {"5 bytes", "abcde"},
        {"an empty file", ""},
        {"300 bytes", std::string(300, 'k')},
        {"31 bytes", std::string(31, 'k')},
        {"a folder in its place", "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_secretPath);
        if (c.folder)
            ASSERT_TRUE(std::filesystem::create_directory(m_secretPath));
        else
            ASSERT_TRUE(platform::WriteFileAtomic(m_secretPath, c.bytes, 0600));
        const StartResult start = Start();
        EXPECT_FALSE(start.listened) << "the server started with it";
        EXPECT_TRUE(start.exitCode && *start.exitCode != 0);
        EXPECT_NE(start.log.find(m_secretPath), std::string::npos) << "the error does not name the file:\n"
                                                                   << start.log;
        if (!c.folder)
        {
            std::string left;
            EXPECT_TRUE(platform::ReadFileCapped(m_secretPath, left, 1024));
            EXPECT_EQ(left, c.bytes) << "the file was written over";
        }
    }
    // Moved away, a new one is made.
    std::filesystem::remove_all(m_secretPath);
    const StartResult start = Start();
    EXPECT_TRUE(start.listened) << start.log;
    EXPECT_EQ(ModeOf(m_secretPath), 0600u);
}

} // namespace
