/*
 * Checks where the program finds its own folder and the user's folders, how it joins paths and
 * which file names it accepts. The folder tests steer the lookups through environment variables,
 * set by a guard that puts the earlier values back when its scope ends. Joining and name checks
 * run from tables of text, while folder creation works on a real tree under /tmp that is removed
 * at the end.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Sets (or, with null, unsets) an environment variable for one test and restores it after.
class ScopedEnv
{
public:
    // Only the pointer to the name is kept, so the name must outlive the guard; string literals
    // do.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // Copied at once, because the text getenv points to may change with the setenv below.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        // An empty optional means the variable did not exist, which differs from one that was set
        // to an empty text.
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(Paths, ProgramFolderIsWhereThisTestLives)
{
    const std::string path = platform::ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.ends_with("/test_platform_paths"));
    EXPECT_EQ(platform::ProgramFolder(), std::filesystem::path(path).parent_path().string());
}

TEST(Paths, XdgFoldersAndTheirFallbacks)
{
    ScopedEnv home("HOME", "/home/tester");
    {
        ScopedEnv data("XDG_DATA_HOME", "/xdg/data/");
        // A relative value is ignored and the default under HOME is used. An unset or empty
        // variable leads to the same fallback.
        ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        ScopedEnv cache("XDG_CACHE_HOME", "");
        EXPECT_EQ(platform::UserDataFolder(), "/xdg/data");
        EXPECT_EQ(platform::UserConfigFolder(), "/home/tester/.config");
        EXPECT_EQ(platform::UserStateFolder(), "/home/tester/.local/state");
        EXPECT_EQ(platform::UserCacheFolder(), "/home/tester/.cache");

        const auto corvessa = platform::FoldersOf(platform::Edition::Corvessa);
        EXPECT_EQ(corvessa.data, "/xdg/data/Corvessa/CorvessaGame");
        EXPECT_EQ(corvessa.config, "/home/tester/.config/Corvessa/CorvessaGame");
        EXPECT_EQ(corvessa.state, "/home/tester/.local/state/Corvessa/CorvessaGame");
        EXPECT_EQ(platform::FoldersOf(platform::Edition::Pelmora).data, "/xdg/data/PelmoraData/PelmoraGame");
    }
    // Nested over the first HOME guard: it is destroyed first and restores "/home/tester", then
    // the outer guard restores the real value.
    ScopedEnv noHome("HOME", "not/absolute");
    // The real home folder varies by account, so only its being absolute can be checked.
    EXPECT_EQ(platform::HomeFolder().front(), '/') << "falls back to the password database";
}

TEST(Paths, JoiningNeverBuildsBackslashes)
{
    // Backslashes become slashes and runs of separators shrink to one, so "/a//b" and "//c" give
    // "/a/b/c". An empty side adds no separator.
    const struct
    {
        const char* base;
        const char* rest;
        const char* expected;
    } cases[] = {
        {"/data", "userhis.xml", "/data/userhis.xml"},
        {"/data/", "\\userhis.xml", "/data/userhis.xml"},
        {"/data", "log\\RoomList\\12", "/data/log/RoomList/12"},
        {"C:\\odd", "x", "C:/odd/x"},
        {"", "a\\b", "a/b"},
        {"/data", "", "/data"},
        {"/", "x", "/x"},
        {"/a//b", "//c", "/a/b/c"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.base) + " + " + c.rest);
        EXPECT_EQ(platform::JoinPath(c.base, c.rest), c.expected);
    }
}

TEST(Paths, PlainFileNames)
{
    // std::string carries the name with an embedded NUL. Backslashes are refused because JoinPath
    // would turn them into separators, and 255 bytes is the usual Linux limit for one name.
    const struct
    {
        std::string name;
        bool plain;
    } cases[] = {
        {"avatar.png", true},
        {"\xB6\xB7\xB5\xD8.ini", true},
        {"..x", true},
        {"x..", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"../etc", false},
        {std::string("a\0b", 3), false},
        {"line\nbreak", false},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::IsPlainFileName(c.name), c.plain);
    }
}

TEST(Paths, CreateFoldersWithParents)
{
    char tmpl[] = "/tmp/land-paths-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    const std::string deep = root + "/a/b/c";
    EXPECT_TRUE(platform::CreateFolders(deep, 0700));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::CreateFolders(deep)) << "an existing folder is fine";
    std::ofstream(root + "/file") << "x";
    // A path that exists but is not a folder counts as failure, and so does one that would have to
    // pass through a file.
    EXPECT_FALSE(platform::CreateFolders(root + "/file"));
    EXPECT_FALSE(platform::CreateFolders(root + "/file/below"));
    EXPECT_FALSE(platform::CreateFolders(""));
    std::filesystem::remove_all(root);
}
