// Whole jobs on a test installation: swaps, deletions, ending programs by their file, signed
// package installs with the lobby's restart, and the real Dorvallo program end to end.
#include "tools/dorvallo/Dorvallo.h"
#include "tools/dorvallo/tests/PackageKit.h"

#include "platform/Process.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <poll.h>
#include <unistd.h>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace dorvallo
{
namespace
{

using namespace dorvallo::testing;

// Runs whole jobs through RunDorvallo on a throwaway installation and checks exit codes, files,
// ended processes and restarts. Copies of one small test program play the lobby and the other
// programs; each start adds a line with its argv to a shared file, which the tests count and read
// to learn what was started. Packages are zipped and signed by the test kit with a key made for
// each test. The last test starts the built tool as a process of its own instead of calling
// RunDorvallo.
std::string TestProgram()
{
    const char* path = std::getenv("DORVALLO_TEST_PROGRAM");
    return path ? path : "";
}

// Sets up a fresh installation, key and clock for each test. Programs started through StartProgram
// belong to the fixture, which ends those still running.
class DorvalloRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestProgram().empty());
        m_install = m_root / "install";
        m_out = m_root / "argv.txt";
        fs::create_directories(m_install);
        m_options.folder = m_install;
        m_options.logPath = m_root / "state/dorvallo.log";
        m_options.publicKey = m_key.PublicKey();
        // The manual clock moves by each pause; the real wait for a process end stays short.
        m_options.wait.clock = &m_clock;
        // Each pause moves the manual clock by the full step but waits at most 20 ms in real time,
        // so a bound of 2000 ms passes quickly. The poll returns early once fd becomes readable.
        m_options.wait.pause = [this](int fd, std::chrono::milliseconds step)
        {
            m_clock.Advance(step);
            pollfd p{fd, POLLIN, 0};
            (void)::poll(&p, 1, 20);
        };
    }

    void TearDown() override
    {
        // A test that stops at a failed ASSERT would otherwise leave its programs running after
        // the folder is gone.
        for (auto& p : m_running)
            if (p->IsRunning())
                (void)p->Terminate(1s);
    }

    // A copy of the test program, told apart from other copies by `tag` behind its bytes.
    void InstallProgram(const std::string& path, const std::string& tag)
    {
        // Bytes behind the end of an executable do not keep it from running, so the tag changes
        // only what ReadFile returns.
        ASSERT_TRUE(WriteFile(path, ReadFile(TestProgram()) + tag, 0755));
    }

    // Starts a program file and waits until it has written its argv line.
    platform::Process* StartProgram(const std::string& path, std::vector<std::string> env = {})
    {
        // Counted before the start, because the file already holds the lines of programs started
        // earlier.
        const std::size_t lines = Lines().size();
        platform::SpawnOptions o;
        o.program = path;
        o.extraEnv = std::move(env);
        o.extraEnv.push_back("DORVALLO_TEST_OUT=" + m_out);
        o.workingFolder = fs::path(path).parent_path();
        auto process = platform::Process::Start(o);
        EXPECT_TRUE(process);
        if (!process)
            return nullptr;
        // Stored before the wait, so TearDown ends the program even when its line never comes. The
        // pointer returned stays valid when the vector grows, since only the unique_ptr moves.
        m_running.push_back(std::move(process));
        EXPECT_TRUE(WaitForLines(lines + 1));
        return m_running.back().get();
    }

    // Runs a job with the programs it starts writing their argv and ending at once.
    int RunJob(const std::vector<std::string>& args)
    {
        // Set in this process, because programs started by the job inherit its environment; both
        // values are put back on return. StartProgram does not set the exit variable, so its
        // programs keep running until something ends them.
        const testkit::ScopedEnv out("DORVALLO_TEST_OUT", m_out.c_str());
        const testkit::ScopedEnv exit("DORVALLO_TEST_EXIT", "1");
        return RunDorvallo(args, m_options);
    }

    // Before the first program has written, the file is missing and the list is empty.
    [[nodiscard]] std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(m_out));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Bounded wait for a line written by a started program (another process).
    [[nodiscard]] bool WaitForLines(std::size_t count) const
    {
        // 2000 tries with 10 ms between them give a started program about 20 seconds.
        for (int i = 0; i < 2000; ++i)
        {
            if (Lines().size() >= count)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // A package of `files` made by the zip tool, signed with the test's key.
    std::string MakePackage(const std::map<std::string, std::string>& files, const std::string& name)
    {
        const std::string source = m_root / ("source-" + name);
        std::vector<std::string> names;
        for (const auto& [file, bytes] : files)
        {
            // Only the lobby gets the execute bits; zip stores the mode, and the restart after an
            // install needs them.
            EXPECT_TRUE(WriteFile(source + "/" + file, bytes, file == "CorvessaGame" ? 0755 : 0644));
            names.push_back(file);
        }
        fs::create_directories(m_root / "Download");
        const std::string package = m_root / ("Download/" + name);
        // The zip tool adds to an archive that already exists, so an older package of this name
        // has to go first.
        fs::remove(package);
        EXPECT_TRUE(ZipWithTool(source, names, package));
        // Signed last, since the signature covers the finished bytes of the zip.
        EXPECT_TRUE(m_key.SignFile(package));
        return package;
    }

    // Declared first and so destroyed last: the folder outlives the process objects and options
    // below.
    testkit::TempFolder m_root{"dorvallo-run"};
    std::string m_install; // the installation the jobs work on
    std::string m_out;     // where test programs write their argv
    SigningKey m_key;
    platform::ManualClock m_clock;
    DorvalloOptions m_options;
    std::vector<std::unique_ptr<platform::Process>> m_running; // programs the test started
};

TEST_F(DorvalloRunTest, NoJobTouchesNothing)
{
    ASSERT_TRUE(WriteFile(m_install + "/Orvantis.bin", "pending"));
    // The digest holds names, modes and contents, so one comparison shows that none of the four
    // runs changed anything.
    const auto before = FolderDigest(m_install);
    EXPECT_EQ(RunJob({}), kExitNothing);
    // 516 + 4 characters make 520, one more than a job text may have, although the text ends in a
    // valid form.
    EXPECT_EQ(RunJob({std::string(516, 'x') + ".bin"}), kExitNothing) << "520 bytes";
    EXPECT_EQ(RunJob({"nothing?here"}), kExitNothing);
    EXPECT_EQ(RunJob({"../Orvantis.bin?x"}), kExitNothing);
    EXPECT_EQ(FolderDigest(m_install), before);
    const std::string log = ReadFile(m_options.logPath);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << "one log line per run";
}

TEST_F(DorvalloRunTest, SwapEndsTheProgramMovesThePendingFileAndStartsIt)
{
    InstallProgram(m_install + "/Orvantis", "old");
    InstallProgram(m_install + "/Orvantis.bin", "new");
    // The old program has to be running here, so that the swap must end it before it moves the new
    // file into place.
    platform::Process* old = StartProgram(m_install + "/Orvantis");
    ASSERT_TRUE(old);

    EXPECT_EQ(RunJob({"Orvantis.bin?/opt/my?games/Orvantis.exe"}), kExitDone);
    const auto status = old->Wait(5s);
    ASSERT_TRUE(status);
    // The program does not ignore SIGTERM, so the job never has to go on to SIGKILL.
    EXPECT_EQ(status->signal, SIGTERM);
    EXPECT_EQ(ReadFile(m_install + "/Orvantis"), ReadFile(TestProgram()) + "new");
    EXPECT_FALSE(fs::exists(m_install + "/Orvantis.bin"));
    // The first line came from StartProgram, the second from the restart.
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_EQ(Lines().back(), "Orvantis") << "started with its name as argv[0]";
}

// The name before the extension picks the file; the path behind '?' is never deleted. A ".del" job
// removes the program and ends it first, a ".deb" job removes the ".bin" file of that name.
TEST_F(DorvalloRunTest, DeleteJobsDeleteInTheFolderOnly)
{
    InstallProgram(m_install + "/Vettrin", "v");
    ASSERT_TRUE(WriteFile(m_install + "/APPDATA.bin", "record"));
    // The second job names this file by its full path, which must not lead the deletion out of the
    // folder.
    ASSERT_TRUE(WriteFile(m_root / "elsewhere/APPDATA.deb", "keep"));
    platform::Process* running = StartProgram(m_install + "/Vettrin");
    ASSERT_TRUE(running);

    EXPECT_EQ(RunJob({"Vettrin.del?/opt/x"}), kExitDone);
    EXPECT_TRUE(running->Wait(5s));
    EXPECT_FALSE(fs::exists(m_install + "/Vettrin"));
    EXPECT_EQ(RunJob({"APPDATA.deb?" + (m_root / "elsewhere/APPDATA.deb")}), kExitDone);
    EXPECT_FALSE(fs::exists(m_install + "/APPDATA.bin"));
    EXPECT_EQ(ReadFile(m_root / "elsewhere/APPDATA.deb"), "keep");
}

TEST_F(DorvalloRunTest, EndsOnlyTheFolderProgramAndKillsOneThatIgnoresTerm)
{
    InstallProgram(m_install + "/CorvessaGame", "here");
    // Same name and same bytes as the first, so the path is all that tells the two programs apart.
    InstallProgram(m_root / "other/CorvessaGame", "here");
    platform::Process* inFolder = StartProgram(m_install + "/CorvessaGame", {"DORVALLO_TEST_IGNORE_TERM=1"});
    platform::Process* elsewhere = StartProgram(m_root / "other/CorvessaGame");
    ASSERT_TRUE(inFolder && elsewhere);

    // The result counts the programs ended. The bound runs on the manual clock, so SIGKILL follows
    // without two real seconds of waiting.
    EXPECT_EQ(EndProgramsOf(m_install + "/CorvessaGame", m_options.wait, 2000ms), 1);
    const auto status = inFolder->Wait(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL) << "SIGTERM is ignored: SIGKILL once the bound has passed";
    EXPECT_TRUE(elsewhere->IsRunning()) << "a same-named program elsewhere is left alone";
    EXPECT_EQ(EndProgramsOf(m_install + "/missing", m_options.wait), 0);
}

TEST_F(DorvalloRunTest, SignedPackageInstallsAndRestartsTheLobbyWithTheMarker)
{
    InstallProgram(m_install + "/CorvessaGame", "old");
    ASSERT_TRUE(WriteFile(m_install + "/Dorvallo", "the tool", 0755));
    ASSERT_TRUE(WriteFile(m_install + "/Skin/a.png", "old"));
    platform::Process* lobby = StartProgram(m_install + "/CorvessaGame");
    ASSERT_TRUE(lobby);
    // The package holds a changed program, a changed file and a new file, but no Dorvallo, so the
    // tool's own file has to survive the install.
    const std::string package = MakePackage(
        {{"CorvessaGame", ReadFile(TestProgram()) + "new"}, {"Skin/a.png", "new"}, {"Skin/b.png", "b"}},
        "UpgradeCorvessaGame.exe");

    EXPECT_EQ(RunJob({package + "?/opt/games/CorvessaGame.exe"}), kExitInstalled);
    EXPECT_TRUE(lobby->Wait(5s)) << "the running lobby was ended";
    EXPECT_EQ(ReadFile(m_install + "/CorvessaGame"), ReadFile(TestProgram()) + "new");
    EXPECT_EQ(ReadFile(m_install + "/Skin/a.png"), "new");
    EXPECT_EQ(ReadFile(m_install + "/Skin/b.png"), "b");
    EXPECT_EQ(ReadFile(m_install + "/Dorvallo"), "the tool") << "put back: the package brought none";
    EXPECT_FALSE(fs::exists(m_install + "/Dorvallo.bin"));
    // After a finished install both the package and its signature are removed.
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(fs::exists(package + ".sig"));
    ASSERT_TRUE(WaitForLines(2));
    // The test program writes its arguments joined by '|': argv[0], then the marker.
    EXPECT_EQ(Lines().back(), "CorvessaGame|QUELLMARDINE");
}

TEST_F(DorvalloRunTest, RefusedPackagesLeaveTheInstallationAsItWas)
{
    ASSERT_TRUE(WriteFile(m_install + "/Dorvallo", "the tool", 0755));
    ASSERT_TRUE(WriteFile(m_install + "/Orvantis", "lobby", 0755));
    const auto before = FolderDigest(m_install);
    const std::string package = MakePackage({{"Orvantis", "evil"}}, "UpgradeCorvessaGame.exe");
    const std::string job = package + "?/opt/games/CorvessaGame.exe";
    const std::string good = ReadFile(package + ".sig");
    std::string changed = good;
    // Flips one bit and keeps the length of 64 bytes, so only the signature check itself can
    // refuse it.
    changed[5] = static_cast<char>(changed[5] ^ 0x01);

    // Each case spoils one thing, the signature or the key, and leaves the package as it is.
    struct Case
    {
        const char* name;
        std::string signature; // empty: no .sig file
        std::string key;
    } cases[] = {
        {"no signature", "", m_key.PublicKey()},
        {"a changed signature", changed, m_key.PublicKey()},
        {"a short signature", good.substr(0, 63), m_key.PublicKey()},
        {"another key", good, SigningKey().PublicKey()},
        {"no key configured", good, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // MakePackage or the case before has left a signature here; "no signature" needs it gone.
        fs::remove(package + ".sig");
        if (!c.signature.empty())
        {
            ASSERT_TRUE(WriteFile(package + ".sig", c.signature));
        }
        m_options.publicKey = c.key;
        EXPECT_EQ(RunJob({job}), kExitRefused);
        EXPECT_EQ(FolderDigest(m_install), before);
        // A refused package stays on disk, unlike one that passed the signature check and then
        // failed to unpack.
        EXPECT_TRUE(fs::exists(package));
    }
    EXPECT_TRUE(Lines().empty()) << "nothing was restarted";

    // A folder the tool may not write is a failure, never an install.
    m_options.publicKey = m_key.PublicKey();
    // The signature is valid again, so the exit code below can come only from the folder that
    // cannot be written.
    ASSERT_TRUE(WriteFile(package + ".sig", good));
    fs::permissions(m_install, fs::perms::owner_write, fs::perm_options::remove);
    if (::access(m_install.c_str(), W_OK) != 0) // root writes anyway
    {
        EXPECT_EQ(RunJob({job}), kExitInstallFailed);
    }
    // Write permission has to come back, or the temporary folder could not be emptied at the end.
    fs::permissions(m_install, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(FolderDigest(m_install), before);
}

TEST_F(DorvalloRunTest, UnpackFailureExitsThreeAndStillRestartsTheLobby)
{
    InstallProgram(m_install + "/CorvessaGame", "old");
    ASSERT_TRUE(WriteFile(m_install + "/Dorvallo", "the tool", 0755));
    const auto before = FolderDigest(m_install);
    const std::string package = MakePackage({{"a", "1"}, {"b", "2"}}, "UpgradeCorvessaGame.exe");
    // The kit zips plain names only, so the entry that climbs out of the folder is made by
    // renaming. This changes the bytes of the zip, hence the second signature; with the old one
    // the job would end as refused and never reach the unpacker.
    ASSERT_TRUE(RenameEntry(package, "b", "../escape"));
    ASSERT_TRUE(m_key.SignFile(package));

    EXPECT_EQ(RunJob({package + "?/opt/games/CorvessaGame.exe"}), kExitInstallFailed);
    // Entry "a" is harmless and comes first, yet it must not stay behind when "b" is refused.
    EXPECT_EQ(FolderDigest(m_install), before);
    EXPECT_FALSE(fs::exists(m_root / "escape"));
    EXPECT_FALSE(fs::exists(package));
    // No program was started before the job, so the first line is already the restart.
    ASSERT_TRUE(WaitForLines(1));
    EXPECT_EQ(Lines().back(), "CorvessaGame|QUELLMARDINE");
}

TEST_F(DorvalloRunTest, RestartFallsBackToTheBuildNameWithoutMarker)
{
    InstallProgram(m_install + "/Orvantis", "build");
    const std::string package = MakePackage({{"readme", "x"}}, "UpgradePelmoraGame.exe");
    // Only the name behind the last '/' counts: the ".." parts are dropped and PelmoraGame
    // remains. It is not installed, so the restart falls back to Orvantis.
    EXPECT_EQ(RunJob({package + "?/opt/games/../../PelmoraGame.exe"}), kExitInstalled);
    ASSERT_TRUE(WaitForLines(1));
    EXPECT_EQ(Lines().back(), "Orvantis") << "PelmoraGame is not in the folder";

    // An installer job without an upgrade name restarts nothing.
    const std::string plain = MakePackage({{"readme", "y"}}, "setup.exe");
    EXPECT_EQ(RunJob({plain + "?/opt/games/CorvessaGame.exe"}), kExitInstalled);
    EXPECT_EQ(ReadFile(m_install + "/readme"), "y");
    // The one line is still that of the first job.
    EXPECT_EQ(Lines().size(), 1u);
}

// The real program, started like the lobby starts it, upgrades a copied installation over its
// running lobby and restarts it.
TEST_F(DorvalloRunTest, RealToolInstallsOverARunningLobby)
{
    const char* tool = std::getenv("DORVALLO_PROGRAM");
    ASSERT_TRUE(tool);
    ASSERT_TRUE(WriteFile(m_install + "/Dorvallo", ReadFile(tool), 0755));
    InstallProgram(m_install + "/CorvessaGame", "old");
    // The tool looks for the key in the user's configuration first. That folder is redirected
    // below and holds no cfg, so this copy in the installation is the one read.
    ASSERT_TRUE(WriteFile(m_install + "/cfg", "[upgrade]\npublicKey=" + m_key.PublicKey() + "\n"));
    platform::Process* lobby = StartProgram(m_install + "/CorvessaGame");
    ASSERT_TRUE(lobby);
    const std::string package = MakePackage(
        {{"CorvessaGame", ReadFile(TestProgram()) + "new"}, {"Data/level.ini", "[a]\n"}}, "UpgradeCorvessaGame.exe");

    platform::SpawnOptions o;
    o.program = m_install + "/Dorvallo";
    o.argv0 = "Dorvallo";
    o.args = {package + "?/opt/games/CorvessaGame.exe"};
    o.workingFolder = m_install;
    // Keeps the tool away from the real user's configuration and state. The test variables pass
    // through it to the lobby it restarts, which then writes its line and ends.
    o.extraEnv = {"XDG_CONFIG_HOME=" + (m_root / "config"), "XDG_STATE_HOME=" + (m_root / "state"),
                  "DORVALLO_TEST_OUT=" + m_out, "DORVALLO_TEST_EXIT=1"};
    auto run = platform::Process::Start(o);
    ASSERT_TRUE(run);
    const auto status = run->Wait(60s);
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, kExitInstalled);
    EXPECT_TRUE(lobby->Wait(5s));
    EXPECT_EQ(ReadFile(m_install + "/CorvessaGame"), ReadFile(TestProgram()) + "new");
    EXPECT_EQ(ReadFile(m_install + "/Data/level.ini"), "[a]\n");
    // The tool replaced files around its own running program and is back in place unchanged.
    EXPECT_EQ(ReadFile(m_install + "/Dorvallo"), ReadFile(tool));
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_EQ(Lines().back(), "CorvessaGame|QUELLMARDINE");
    const std::string log = ReadFile(m_root / "state/Corvessa/CorvessaGame/dorvallo.log");
    // The two files are CorvessaGame and Data/level.ini; the tool's own file is not counted.
    EXPECT_NE(log.find("installed 2 files"), std::string::npos) << log;
}

} // namespace
} // namespace dorvallo
