/*
 * Builds a small folder and list that bring out the findings "changed", "missing" and "bad name",
 * and compares them in list order. A list that doesn't exist must leave listRead false.
 */
#include "outside/vettrin/VettrinCheck.h"

#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

namespace
{

TEST(Vettrin, ChecksEveryListedFile)
{
    testkit::TempFolder folder("vettrin");
    ASSERT_TRUE(folder.Write("good", "abc"));
    ASSERT_TRUE(folder.Write("changed", "new bytes"));
    // SHA-256 of "abc".
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(vettrin::FileSha256(folder / "good"), abc);
    ASSERT_TRUE(folder.Write("list", abc + "  good\n" + abc + "  changed\n" + abc + "  missing\n" + abc +
                                         "  ../escape\nnot a line\n\n"));
    const vettrin::CheckResult result = vettrin::CheckInstallation(folder.Path(), folder / "list");
    ASSERT_TRUE(result.listRead);
    // Counts the good, changed and missing files. The escaping name and the malformed line are
    // rejected before the count, and the blank line is skipped.
    EXPECT_EQ(result.filesChecked, 3u);
    std::vector<std::string> found;
    for (const auto& f : result.findings)
        found.push_back(f.name + ":" + f.reason);
    EXPECT_EQ(found, (std::vector<std::string>{"changed:changed", "missing:missing", "../escape:bad name",
                                               "not a line:bad name"}));
    EXPECT_FALSE(vettrin::CheckInstallation(folder.Path(), folder / "nothing").listRead);
}

} // namespace
