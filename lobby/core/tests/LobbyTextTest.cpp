/*
 * Checks the text helpers that encode form values, convert between UTF-8 and code page 936 and
 * print packed versions, and the reset of a download task. The expected results are written out
 * byte by byte, because other programs read these texts. Version lookups go through a small file
 * beside the named one, and a missing file counts as version 0.
 */
#include "lobby/api/DownloadTask.h"
#include "lobby/core/LobbyText.h"

#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(LobbyText, FormEncodingKeepsOnlyLettersAndDigits)
{
    struct Row
    {
        const char* name;
        // A std::string with a given length, because a plain literal would end at the zero byte of
        // that row.
        std::string in;
        const char* out;
    };
    const Row rows[] = {
        {"blank", "a b", "a+b"},
        {"ampersand", "a&b", "a%26b"},
        {"high byte", "\xB0", "%B0"},
        {"other white space", "a\tb\r\n", "a+b++"},
        {"separators and unreserved marks", "=#?%-_.~/", "%3D%23%3F%25%2D%5F%2E%7E%2F"},
        {"zero byte", std::string("a\0b", 3), "a%00b"},
        {"empty", "", ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lobby::FormEncode(row.in), row.out);
    }
}

TEST(LobbyText, ConvertsBetweenUtf8AndCodePage936)
{
    EXPECT_EQ(lobby::Utf8ToGbk("\xE5\xBC\xA0\xE4\xB8\x89"), "\xD5\xC5\xC8\xFD");
    EXPECT_EQ(lobby::GbkToUtf8("\xD5\xC5\xC8\xFD"), "\xE5\xBC\xA0\xE4\xB8\x89");
    const std::string empty = lobby::Utf8ToGbk("");
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.c_str()[0], '\0');
    // Broken input is replaced, never dropped whole: the readable part survives.
    EXPECT_EQ(lobby::Utf8ToGbk("ab\xFF"), "ab?");
}

TEST(LobbyText, VersionTextSwapsTheBytePairs)
{
    // With bytes numbered from the lowest, the order printed is 1, 0, 3, 2, so 0x04030201 gives
    // 2.1.4.3.
    EXPECT_EQ(lobby::VersionText(0x02000001), "0.1.2.0"); // "1,0,0,2"
    EXPECT_EQ(lobby::VersionText(0x04030201), "2.1.4.3");
    testkit::TempFolder folder("lobbytext");
    // The version is found by adding ".version" to the path; "game" itself doesn't exist.
    ASSERT_TRUE(folder.Write("game.version", "1,0,0,2"));
    EXPECT_EQ(lobby::VersionTextOf(folder / "game"), "0.1.2.0");
    EXPECT_EQ(lobby::FileVersion(folder / "none"), 0u);
    EXPECT_EQ(lobby::VersionTextOf(folder / "none"), "0.0.0.0");
    // The version request's text keeps the file's order.
    EXPECT_EQ(lobby::DottedVersionText(0x02000001), "1.0.0.2");
    EXPECT_EQ(lobby::DottedVersionTextOf(folder / "game"), "1.0.0.2");
    // The top byte is printed unsigned, as 255 and not as -1.
    EXPECT_EQ(lobby::DottedVersionText(0xFF030201), "1.2.3.255");
}

TEST(LobbyText, ClearedDownloadTaskHasEmptyTextsAndDefaultFlags)
{
    tagDownloadTask task;
    // Filled with a nonzero pattern first, so the zeros below can only come from the clearing.
    std::memset(static_cast<void*>(&task), 0x5A, sizeof task);
    ClearDownloadTask(task);
    EXPECT_EQ(task.name[0], '\0');
    EXPECT_EQ(task.url[511], '\0');
    EXPECT_EQ(task.path[0], '\0');
    EXPECT_EQ(task.reserved, 0);
    EXPECT_EQ(task.extract, 1);
    EXPECT_EQ(task.silent, 0);
}

} // namespace
