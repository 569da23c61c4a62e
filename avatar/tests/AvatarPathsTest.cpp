// Names of the avatar show: default pictures, cache paths, download addresses, magic faces,
// movie names and picture signatures.
#include "avatar/AvatarPaths.h"
#include "avatar/MagicFaceFolders.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace avatar
{
namespace
{

TEST(AvatarPathsTest, DefaultPicturesCachePathsAndAddresses)
{
    const std::string W = "/w";
    EXPECT_EQ(DefaultPicturePath(W, true, 0, "png"), "/w/Avata/default/male_head.png");
    EXPECT_EQ(DefaultPicturePath(W, false, 1, "swf"), "/w/Avata/default/female_body.swf");
    // Type 3 has no default picture of its own name; it shares the "full" one that type 2 names
    // use.
    EXPECT_EQ(DefaultPicturePath(W, false, 3, "png"), "/w/Avata/default/female_full.png") << "match flag";

    struct Row
    {
        int userId;
        bool male;
        int type;
        int picId;
        const char* folder;
        const char* file;
        const char* path;
        const char* url;
    };
    // Addresses of types 0 to 2 pad the user id to nine digits and split it 3/2/2/2: 42 becomes
    // 000000042, so 000/00/00/42. They end in .swf although "png" is passed, while the cache file
    // keeps "png". Type 3 ignores the user id: picture number and gender make the name, and the
    // address keeps the extension. Its folder already ends in a slash, hence the double slash in
    // the path.
    const Row rows[] = {
        {42, true, 0, 7, "/w/Avata/users/42", "7_head.png", "/w/Avata/users/42/7_head.png",
         "http://b/000/00/00/42_head.swf"},
        {123456789, false, 2, 9, "/w/Avata/users/123456789", "9_full.png",
         "/w/Avata/users/123456789/9_full.png", "http://b/123/45/67/89_full.swf"},
        {5, true, 1, 1, "/w/Avata/users/5", "1_body.png", "/w/Avata/users/5/1_body.png",
         "http://b/000/00/00/05_body.swf"},
        {42, false, 3, 7, "/w/Avata/FlagMatch/", "7_f.png", "/w/Avata/FlagMatch//7_f.png",
         "http://b/Avata/FlagMatch/7_f.png"},
        {42, true, 3, 7, "/w/Avata/FlagMatch/", "7_m.png", "/w/Avata/FlagMatch//7_m.png",
         "http://b/Avata/FlagMatch/7_m.png"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.path);
        const CacheFiles cache = CachePaths(W, row.userId, row.male, row.type, row.picId, "png");
        EXPECT_EQ(cache.folder, row.folder);
        EXPECT_EQ(cache.file, row.file);
        EXPECT_EQ(cache.path, row.path);
        EXPECT_EQ(DownloadUrl("http://b/", row.userId, row.male, row.type, row.picId, "png"), row.url);
    }
    // Ids that do not fit nine digits get no address instead of a wrong one.
    EXPECT_FALSE(DownloadUrl("http://b/", -1, true, 0, 7, "png"));
    EXPECT_FALSE(DownloadUrl("http://b/", 1000000000, true, 0, 7, "png"));
    // The user id is valid here, so the refusal comes from type 4 alone, one past the last kind.
    EXPECT_FALSE(DownloadUrl("http://b/", 1, true, 4, 7, "png"));
    EXPECT_EQ(KindName(4), nullptr);
    EXPECT_EQ(KindName(-1), nullptr);
}

TEST(AvatarPathsTest, MagicFacePathsShareTheFolderConstants)
{
    // The sign of the face number picks the suffix and is then dropped: -5 gives 5_des and 12
    // gives 12_scr. Zero counts with the negative numbers.
    EXPECT_EQ(MagicFacePath("/d", true, -5), "/d/Avata/magicface/Male/5_des.swf");
    EXPECT_EQ(MagicFacePath("/d", false, 12), "/d/Avata/magicface/FeMale/12_scr.swf");
    EXPECT_EQ(MagicFacePath("/d", false, 0), "/d/Avata/magicface/FeMale/0_des.swf");
    // The magnitude of INT_MIN is one more than INT_MAX, so it cannot be had by negating an int;
    // the name must still show all its digits.
    EXPECT_EQ(MagicFacePath("/d", true, INT_MIN), "/d/Avata/magicface/Male/2147483648_des.swf");
    EXPECT_STREQ(MagicFaceGenderFolder(0), kMagicFaceFemaleFolder);
    EXPECT_STREQ(MagicFaceGenderFolder(1), "Male");
    EXPECT_STREQ(MagicFaceGenderFolder(2), "list");
    EXPECT_EQ(MagicFaceGenderFolder(5), nullptr);
}

TEST(AvatarPathsTest, NamesExtensionsAddressesAndSignatures)
{
    // Only the end of the whole path decides, in any letter case. A .swf in a folder name, before
    // another extension or followed by a slash does not count, but a bare ".swf" does.
    const struct
    {
        const char* path;
        bool movie;
    } names[] = {{"a/b.swf", true}, {"B.SWF", true},        {"x.Swf", true},  {"a.swf/b.png", false},
                 {"a.swfx", false}, {"swf", false},         {"a.png", false}, {"dir.swf/", false},
                 {".swf", true},    {"/p/x.swf.png", false}};
    for (const auto& row : names)
        EXPECT_EQ(IsMovieName(row.path), row.movie) << row.path;

    for (const char* good : {"png", "swf", "JPG", "a1"})
        EXPECT_TRUE(IsPlainExtension(good)) << good;
    // The extension becomes part of file paths and addresses, so slashes, dots and spaces are
    // refused, as is an empty one. "toolongext" has ten letters, over the limit of eight.
    for (const char* bad : {"", "p/g", "../x", "png.", "toolongext", "p g"})
        EXPECT_FALSE(IsPlainExtension(bad)) << bad;

    for (const char* good : {"http://a/", "HTTPS://a.b/c/", "http://127.0.0.1:8080/"})
        EXPECT_TRUE(IsWebUrl(good)) << good;
    for (const char* bad : {"", "http://", "ftp://a/", "file:///etc/", "javascript:x", "httpx://a"})
        EXPECT_FALSE(IsWebUrl(bad)) << bad;

    // The length comes from the string, not from a terminating zero, so cut-short and empty input
    // reach SniffPicture with their true size.
    const auto sniff = [](const std::string& bytes) {
        return SniffPicture({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    };
    // All eight signature bytes are needed for a PNG; the first four alone give None further down.
    EXPECT_EQ(sniff(std::string("\x89PNG\r\n\x1A\n", 8)), PictureFormat::Png);
    EXPECT_EQ(sniff("\xFF\xD8\xFF\xE0"), PictureFormat::Jpeg);
    EXPECT_EQ(sniff("GIF89a"), PictureFormat::Gif);
    EXPECT_EQ(sniff("GIF87a.."), PictureFormat::Gif);
    // An HTML page sent in place of a picture must not pass as one.
    EXPECT_EQ(sniff("<HTML><body>"), PictureFormat::None);
    EXPECT_EQ(sniff(std::string("\x89PNG", 4)), PictureFormat::None) << "cut short";
    EXPECT_EQ(sniff(""), PictureFormat::None);
    // A movie header is no picture either, even though most addresses above end in .swf.
    EXPECT_EQ(sniff("FWS\x09"), PictureFormat::None);
}

} // namespace
} // namespace avatar
