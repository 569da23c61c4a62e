/*
 * Checks that two helpers undo their effect at the end of their scope: TempFolder deletes its
 * folder tree, and ScopedEnv returns a variable to its earlier value or absence.
 */
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(TestkitHelpers, TempFolderIsPrivateAndRemoved)
{
    std::string kept;
    {
        testkit::TempFolder dir("helpers");
        ASSERT_FALSE(dir.Path().empty());
        kept = dir.Path();
        EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        // The explicit length 3 keeps the zero byte, so the round trip shows that contents are not
        // cut at a terminator.
        EXPECT_TRUE(dir.Write("a/b/c.bin", std::string("x\0y", 3)));
        EXPECT_EQ(dir.Read("a/b/c.bin"), std::string("x\0y", 3));
        EXPECT_EQ(dir.Read("missing"), "");
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TestkitHelpers, ScopedEnvRestores)
{
    ::setenv("LAND_HELPER_VAR", "before", 1);
    {
        testkit::ScopedEnv set("LAND_HELPER_VAR", "during");
        EXPECT_STREQ(std::getenv("LAND_HELPER_VAR"), "during");
        // A null value unsets the variable. Destruction runs in reverse order, so "during" comes
        // back first and then "before".
        testkit::ScopedEnv cleared("LAND_HELPER_VAR", nullptr);
        EXPECT_EQ(std::getenv("LAND_HELPER_VAR"), nullptr);
    }
    EXPECT_STREQ(std::getenv("LAND_HELPER_VAR"), "before");
    ::unsetenv("LAND_HELPER_VAR");
    {
        testkit::ScopedEnv set("LAND_HELPER_VAR", "x");
    }
    EXPECT_EQ(std::getenv("LAND_HELPER_VAR"), nullptr);
}
