// Job texts: which form a text names, with which name, and the edition step's upgrade marks.
#include "tools/dorvallo/DorvalloJob.h"

#include <gtest/gtest.h>

namespace dorvallo
{
namespace
{

// Feeds job texts to ParseJob and checks the form, the name and the restart program it reads from
// them, then how JoinJobText builds such a text from program arguments. In a text, '?' stands for
// a blank and also parts the job from the path behind it. The package path below is shared by the
// table rows that need a full upgrade name.
const std::string kPackage = "/home/u/.local/share/Corvessa/CorvessaGame/Download/UpgradeCorvessaGame.exe";

// One row of the table; a row of kind None expects both strings empty.
struct JobCase
{
    const char* name;
    std::string text;
    JobKind kind;
    std::string target;  // the name X, or the package path
    std::string restart; // the program restarted after an install
};

TEST(DorvalloJob, ReadsTheFormsByTheTable)
{
    // The refused rows matter most: X becomes a file name in the installation folder, so "...deb",
    // which is ".." followed by ".deb", has to give no job at all.
    const JobCase cases[] = {
        {"empty", "", JobKind::None, "", ""},
        {"no form", "hello?world", JobKind::None, "", ""},
        {"swap with a path of blanks", "Orvantis.bin?/opt/my?games/Orvantis.exe", JobKind::Swap, "Orvantis", ""},
        {"swap at the end", "Vettrin.bin", JobKind::Swap, "Vettrin", ""},
        {"delete", "Orvantis.del?/opt/x", JobKind::Delete, "Orvantis", ""},
        {"pending-record delete names X, not the path", "APPDATA.deb?/opt/game/APPDATA.deb", JobKind::DeleteBin,
         "APPDATA", ""},
        {"extension not followed by ? or the end", "Orvantis.binx?y", JobKind::None, "", ""},
        {"path as X is refused", "../x.bin?y", JobKind::None, "", ""},
        {"absolute X is refused", "/etc/x.del?y", JobKind::None, "", ""},
        {"dot-dot X is refused", "...deb", JobKind::None, "", ""},
        {"installer without an upgrade name", "/tmp/setup.exe?/opt/CorvessaGame.exe", JobKind::Install,
         "/tmp/setup.exe", ""},
        {"telecom upgrade", kPackage + "?/opt/my?games/CorvessaGame.exe", JobKind::Install, kPackage,
         "CorvessaGame"},
        {".bin inside the installer path stays an install",
         "/data/x.bin/Download/UpgradeCorvessaGame.exe?/opt/CorvessaGame.exe", JobKind::Install,
         "/data/x.bin/Download/UpgradeCorvessaGame.exe", "CorvessaGame"},
        {"blanks in the package path come back", "/my?data/UpgradePelmoraGame.exe?/opt/PelmoraGame.exe",
         JobKind::Install, "/my data/UpgradePelmoraGame.exe", "PelmoraGame"},
        {"upgrade name at the very end sets no mark", "/d/UpgradeCorvessaGame.exe", JobKind::Install,
         "/d/UpgradeCorvessaGame.exe", ""},
        {"one character behind sets no mark", "/d/UpgradeCorvessaGame.exe?", JobKind::Install,
         "/d/UpgradeCorvessaGame.exe", ""},
        {"lobby name with a blank", kPackage + "?/opt/Corvessa?Game.exe", JobKind::Install, kPackage,
         "Corvessa Game"},
        {"the lobby's own job: a program without extension", kPackage + "?/opt/my?games/Orvantis", JobKind::Install,
         kPackage, "Orvantis"},
        {"nothing behind the last '/'", kPackage + "?/opt/", JobKind::Install, kPackage, ""},
    };
    for (const JobCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Job job = ParseJob(c.text);
        EXPECT_EQ(job.kind, c.kind);
        // An install keeps its target in packagePath, the other kinds in name. For None this also
        // checks that a refused name is not left in the job.
        EXPECT_EQ(job.kind == JobKind::Install ? job.packagePath : job.name, c.target);
        // Asked for every kind, so swaps and deletions must answer with an empty name too.
        EXPECT_EQ(RestartProgramOf(job), c.restart);
    }
}

TEST(DorvalloJob, EditionStepMarksBothEditionsPortalLast)
{
    const Job both = ParseJob("/d/UpgradeCorvessaGame.exe?/d/UpgradePelmoraGame.exe?/opt/PelmoraGame.exe");
    ASSERT_EQ(both.editions.size(), 2u);
    EXPECT_EQ(both.editions[0].editionProgram, "CorvessaGame");
    EXPECT_EQ(both.editions[1].editionProgram, "PelmoraGame");
    EXPECT_EQ(RestartProgramOf(both), "PelmoraGame");

    // The kind comes from "Orvantis.bin", while the upgrade name further back still adds its
    // edition mark.
    const Job swap = ParseJob("Orvantis.bin?/d/UpgradeCorvessaGame.exe?/opt/CorvessaGame.exe");
    EXPECT_EQ(swap.kind, JobKind::Swap) << "the edition step runs for every job";
    EXPECT_EQ(swap.editions.size(), 1u);

    EXPECT_TRUE(ParseJob("/d/UpgradeCorvessaGame.exe?xx").editions.empty()) << "no path behind the name";
    EXPECT_TRUE(ParseJob("/UpgradeCorvessaGame.exe?exe").editions.empty()) << "no '/' from the name on";
}

TEST(DorvalloJob, JoinsArgumentsUpTo519Bytes)
{
    EXPECT_FALSE(JoinJobText({}));
    EXPECT_EQ(JoinJobText({"a.bin?x"}), "a.bin?x");
    // An empty argument still gets its separating blank, hence the one at the end.
    EXPECT_EQ(JoinJobText({"a", "b", ""}), "a b ");
    EXPECT_EQ(JoinJobText({std::string(519, 'x')})->size(), 519u);
    EXPECT_FALSE(JoinJobText({std::string(520, 'x')}));
    // 260 + 1 + 259 = 520 bytes: the blank between the arguments counts towards the limit.
    EXPECT_FALSE(JoinJobText({std::string(260, 'x'), std::string(259, 'y')})) << "519 + the blank";
}

} // namespace
} // namespace dorvallo
