// The account history's per-installation key: the key file (0600, made once), the setting that
// wins, a history the key cannot open kept aside, and the key through a real Secret Service
// (gnome-keyring in a private D-Bus session; skipped when either is not installed).
#include "stores/pranvel/HistoryKey.h"
#include "stores/pranvel/PranvelImpl.h"

#include "platform/Paths.h"
#include "platform/Process.h"
#include "testkit/RealProxy.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

pranvel::HistoryKeySources Sources(const testkit::TempFolder& folder)
{
    pranvel::HistoryKeySources sources;
    sources.settingsPath = folder / "Pranvel/Pranvel.ini";
    sources.keyFilePath = folder / "Corvessa/CorvessaGame/historykey";
    return sources;
}

TEST(HistoryKey, KeyFileIsMadeOnceWithMode0600AndTheSettingWins)
{
    const testkit::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    testkit::TempFolder folder("historykey");
    const auto sources = Sources(folder);
    const std::string key = pranvel::ResolveHistoryKey(sources);
    ASSERT_EQ(key.size(), 64u);
    struct stat st{};
    ASSERT_EQ(::stat(sources.keyFilePath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(pranvel::ResolveHistoryKey(sources), key);

    // Another installation gets another key.
    testkit::TempFolder other("historykey");
    EXPECT_NE(pranvel::ResolveHistoryKey(Sources(other)), key);

    // A valid setting wins; an unreadable one is ignored.
    ASSERT_TRUE(folder.Write("Pranvel/Pranvel.ini", "[Sealmire]\nHistoryKey=0123456789abcdef0123456789abcdef\n"));
    EXPECT_EQ(pranvel::ResolveHistoryKey(sources), "0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(folder.Write("Pranvel/Pranvel.ini", "[Sealmire]\nHistoryKey=not a key\n"));
    EXPECT_EQ(pranvel::ResolveHistoryKey(sources), key);

    // A damaged key file is refused, never replaced (a history under it might come back).
    ASSERT_TRUE(folder.Write("Corvessa/CorvessaGame/historykey", "short"));
    EXPECT_EQ(pranvel::ResolveHistoryKey(sources), "");
    EXPECT_EQ(fs::file_size(sources.keyFilePath), 5u);
}

TEST(HistoryKey, AHistoryTheKeyCannotOpenIsKeptAside)
{
    testkit::TempFolder folder("historykey");
    const std::string path = folder / "userhis.xml";
    pranvel::PranvelEnvironment first;
    first.key = std::string(64, 'a');
    {
        CRefImpl<pranvel::CPranvelImpl> store(first);
        store.AddHistory("alice", "secret", 10, true);
        ASSERT_TRUE(store.Save(path.c_str()));
    }
    pranvel::PranvelEnvironment second;
    second.key = std::string(64, 'b');
    CRefImpl<pranvel::CPranvelImpl> store(second);
    EXPECT_FALSE(store.Load(path.c_str(), false));
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(fs::exists(path + ".unreadable"));
    // The kept file still opens with its own key.
    CRefImpl<pranvel::CPranvelImpl> owner(first);
    ASSERT_TRUE(owner.Load((path + ".unreadable").c_str(), false));
    EXPECT_EQ(owner.GetHistoryCount(true), 1);

    // Without a key nothing is read or written.
    CRefImpl<pranvel::CPranvelImpl> keyless(pranvel::PranvelEnvironment{});
    EXPECT_FALSE(keyless.Save(path.c_str()));
    EXPECT_FALSE(fs::exists(path));
}

// Runs inside the private session started by the next test.
TEST(HistoryKey, SecretServiceChild)
{
    if (!std::getenv("LAND_PRANVEL_KEYRING_CHILD"))
        GTEST_SKIP() << "runs inside SecretServiceKeepsTheKey";
    testkit::TempFolder folder("historykey");
    const auto sources = Sources(folder);
    EXPECT_FALSE(pranvel::SecretServiceLookup());
    const std::string key = pranvel::ResolveHistoryKey(sources);
    ASSERT_EQ(key.size(), 64u);
    EXPECT_FALSE(fs::exists(sources.keyFilePath)); // the service holds it, no file is made
    EXPECT_EQ(pranvel::SecretServiceLookup(), key);
    EXPECT_EQ(pranvel::ResolveHistoryKey(sources), key);
}

TEST(HistoryKey, SecretServiceKeepsTheKey)
{
    const std::string session = testkit::FindProgram("dbus-run-session");
    const std::string keyring = testkit::FindProgram("gnome-keyring-daemon");
    if (session.empty() || keyring.empty())
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    testkit::TempFolder home("keyring");
    // A private session bus and an unlocked keyring in a private home; the same test program
    // runs the child test inside it.
    const std::string script = "echo keyring-password | " + keyring +
                               " --unlock --components=secrets >/dev/null 2>&1 && exec " + platform::ProgramPath() +
                               " --gtest_filter=HistoryKey.SecretServiceChild";
    platform::SpawnOptions options;
    options.program = "timeout";
    options.args = {"60", session, "--", "/bin/sh", "-c", script};
    options.extraEnv = {"LAND_PRANVEL_KEYRING_CHILD=1", "HOME=" + home.Path(),
                        "XDG_DATA_HOME=" + home.Path() + "/data", "XDG_RUNTIME_DIR=" + home.Path(),
                        "XDG_CONFIG_HOME=" + home.Path() + "/config"};
    std::string error;
    auto process = platform::Process::Start(options, &error);
    ASSERT_TRUE(process) << error;
    const auto status = process->Wait(std::chrono::seconds(90));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << "the child test failed";
}

} // namespace
