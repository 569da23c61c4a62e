// Unpacking packages made by the real zip tool: what goes into place, and what is refused
// without a byte of the installation changing.
#include "tools/dorvallo/PackageUnpacker.h"
#include "tools/dorvallo/tests/PackageKit.h"

#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace dorvallo
{
namespace
{

using namespace dorvallo::testing;

// Tests build an archive under a temporary folder, hand its bytes to UnpackPackage together with a
// small prepared installation, and look at the result code and at the files on disk. Accepted
// packages are checked for content, file count, permissions and leftover staging folders. Refused
// ones go through ExpectRefused, which digests the installation before and after the call, so a
// refusal that had already written something fails too. Bytes only views the string it is given,
// which therefore has to live until the unpacking returns.
std::span<const std::uint8_t> Bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Googletest builds a fresh fixture for each test, so the folders, the installation and the
// package counter never carry over from one test to the next.
class PackageUnpackerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-made installation.
        ASSERT_FALSE(m_root.Path().empty());
        m_install = m_root / "install";
        m_source = m_root / "source";
        ASSERT_TRUE(WriteFile(m_install + "/Orvantis", "old lobby", 0755));
        ASSERT_TRUE(WriteFile(m_install + "/Skin/old.png", "old picture"));
        ASSERT_TRUE(WriteFile(m_install + "/cfg", "[flash]\nexeName=fireworks\n"));
    }

    // Zips the files of `files` (name → bytes) from the source folder with the zip tool.
    std::string Zip(const std::map<std::string, std::string>& files, bool keepLinks = false)
    {
        // Only the names of this call are handed to the zip tool, so files left in the source
        // folder by earlier calls stay out. The map sorts them by byte value, which puts
        // "Orvantis" before "big".
        std::vector<std::string> names;
        for (const auto& [name, bytes] : files)
        {
            // EXPECT is used because an ASSERT can't return from a function that yields a value.
            // Only "Orvantis" is written executable, so the permission checks have two different
            // modes to tell apart.
            EXPECT_TRUE(WriteFile(m_source + "/" + name, bytes, name == "Orvantis" ? 0755 : 0644));
            names.push_back(name);
        }
        // The zip tool adds to an archive that already exists, so a new name for each package
        // keeps the entries of an earlier one out.
        const std::string zip = m_root / ("p" + std::to_string(m_count++) + ".zip");
        EXPECT_TRUE(ZipWithTool(m_source, names, zip, keepLinks));
        return zip;
    }

    // Unpacks and, for a refusal, checks that the installation is byte for byte as it was.
    UnpackResult ExpectRefused(const std::string& archive, UnpackError error, const UnpackLimits& limits = {})
    {
        // The digest has to be taken before the call, since it is the only record of what the
        // installation looked like.
        const auto before = FolderDigest(m_install);
        const UnpackResult result = UnpackPackage(Bytes(archive), m_install, limits);
        EXPECT_EQ(result.error, error) << UnpackErrorName(result.error) << " " << result.detail;
        EXPECT_EQ(FolderDigest(m_install), before) << "the installation changed";
        return result;
    }

    testkit::TempFolder m_root{"dorvallo-unpack"};
    std::string m_install; // the installation
    std::string m_source;  // what packages are made from
    int m_count = 0;       // packages made
};

TEST_F(PackageUnpackerTest, PutsEveryFileInPlaceWithItsPermissions)
{
    // This plays the part of an interrupted earlier run. The loop at the end expects the folder to
    // be gone, along with the staging of this run.
    ASSERT_TRUE(WriteFile(m_install + "/.dorvallo-staging-old123/half", "left by a run cut short"));
    // The four files cover a replaced program, a new file in an existing folder, a replaced file,
    // and a file whose folders don't exist yet.
    const std::string zip = Zip({{"Orvantis", "new lobby"}, {"Skin/new.png", "new picture"}, {"Skin/old.png", "v2"},
                                 {"Data/deep/a.txt", std::string(300000, 'a')}});
    const UnpackResult result = UnpackPackage(Bytes(ReadFile(zip)), m_install);
    ASSERT_TRUE(result.Ok()) << UnpackErrorName(result.error) << " " << result.detail;
    // Only files count: the folders Data and Data/deep, which the unpacking has to create, are not
    // in the 4.
    EXPECT_EQ(result.files, 4u);
    EXPECT_EQ(ReadFile(m_install + "/Orvantis"), "new lobby");
    EXPECT_EQ(ReadFile(m_install + "/Skin/old.png"), "v2");
    EXPECT_EQ(ReadFile(m_install + "/Data/deep/a.txt"), std::string(300000, 'a'));
    EXPECT_EQ(ReadFile(m_install + "/cfg"), "[flash]\nexeName=fireworks\n") << "files not in the package stay";
    struct stat st{};
    ASSERT_EQ(::stat((m_install + "/Orvantis").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and keeps the permission bits,
    // including set-id and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((m_install + "/Skin/new.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    for (const auto& entry : fs::directory_iterator(m_install))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".dorvallo")) << "staging left behind, old or new";
}

TEST_F(PackageUnpackerTest, RefusesHostileNamesAndEntries)
{
    const std::string good = Zip({{"a", "1"}, {"b", "2"}});
    // Each case renames one entry of the good archive. "Skin/../../x" goes down one folder and up
    // two, so it ends beside the installation. Renaming "b" to "a/c" leaves "a" needed both as a
    // file and as a folder.
    struct Case
    {
        const char* name;
        std::string from;
        std::string to;
        UnpackError error;
    } cases[] = {
        {"parent escape", "b", "../x", UnpackError::BadName},
        {"parent inside", "b", "Skin/../../x", UnpackError::BadName},
        {"absolute", "b", "/etc/x", UnpackError::BadName},
        {"backslash", "b", "..\\x", UnpackError::BadName},
        {"duplicate", "b", "a", UnpackError::Duplicate},
        {"file and folder", "b", "a/c", UnpackError::Duplicate},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string zip = m_root / "renamed.zip";
        // RenameEntry changes the archive in place, so each case starts from a new copy of the
        // good one.
        fs::copy_file(good, zip, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(RenameEntry(zip, c.from, c.to));
        ExpectRefused(ReadFile(zip), c.error);
    }

    ASSERT_TRUE(WriteFile(m_source + "/target", "secret"));
    fs::create_symlink("/etc/passwd", m_source + "/link");
    const std::string links = m_root / "links.zip";
    // Keeping links stores "link" as a link entry; otherwise the tool would follow it and pack the
    // content it points to.
    ASSERT_TRUE(ZipWithTool(m_source, {"target", "link"}, links, true));
    ExpectRefused(ReadFile(links), UnpackError::Link);
}

TEST_F(PackageUnpackerTest, StopsInflatingAtTheLimits)
{
    // A gigabyte of zeros is refused after about a megabyte of output.
    ExpectRefused(ZerosZip("zeros.bin", 1ull << 30), UnpackError::Ratio);

    UnpackLimits limits;
    // With the floor at 2^40 bytes, far above the 300 MiB of output, the ratio check stays out of
    // the way and the size limit is what refuses.
    limits.ratioFloor = 1ull << 40;
    ExpectRefused(ZerosZip("zeros.bin", 300ull << 20), UnpackError::TooLarge, limits);

    std::string noise;
    for (int i = 0; i < 60000; ++i)
        noise += static_cast<char>((i * 7919) >> 3);
    // Either file fits in 100000 bytes alone, but 60000 + 60001 = 120001 does not, so the limit
    // has to be counted across entries.
    const std::string two = Zip({{"n1", noise}, {"n2", noise + "x"}});
    UnpackLimits small;
    small.maxTotalBytes = 100000;
    ExpectRefused(ReadFile(two), UnpackError::TooLarge, small);
}

TEST_F(PackageUnpackerTest, RefusesTooManyEntries)
{
    // The limit made small: ten thousand files took minutes to write and zip on a busy machine.
    UnpackLimits few;
    few.maxEntries = 100;
    const std::string folder = m_source + "/many";
    fs::create_directories(folder);
    for (int i = 0; i < 100; ++i)
        std::ofstream(folder + "/" + std::to_string(i));
    // 100 files and their folder.
    const std::string zip = m_root / "many.zip";
    // The recursive run also stores an entry for the folder itself, which makes 101 entries
    // against a limit of 100.
    ASSERT_TRUE(RunTool("zip", {"-q", "-r", "-0", zip, "many"}, m_source));
    ExpectRefused(ReadFile(zip), UnpackError::TooManyEntries, few);
    // One entry fewer than the limit unpacks.
    ASSERT_TRUE(RunTool("zip", {"-q", "-d", zip, "many/0"}, m_source));
    // Now 99 files and the folder remain, 100 entries in all. That equals maxEntries, so the limit
    // itself is still allowed.
    const UnpackResult fits = UnpackPackage(Bytes(ReadFile(zip)), m_install, few);
    EXPECT_EQ(fits.error, UnpackError::None) << UnpackErrorName(fits.error) << " " << fits.detail;
}

TEST_F(PackageUnpackerTest, RefusesBrokenArchives)
{
    std::string noise(200000, '\0');
    std::uint32_t seed = 12345;
    // The top byte of a wrapping 32-bit generator gives the same noise on every run. It hardly
    // compresses, so the "big" entry stays close to 200000 bytes in the archive.
    for (char& c : noise)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    const std::string good = ReadFile(Zip({{"Orvantis", "new lobby"}, {"big", noise}}));
    // The end record of a zip without a comment is 22 bytes long, so cutting 30 bytes removes all
    // of it.
    ExpectRefused(good.substr(0, good.size() - 30), UnpackError::NotZip);
    ExpectRefused(good.substr(0, good.size() / 2), UnpackError::NotZip);
    ExpectRefused("", UnpackError::NotZip);
    ExpectRefused("not a zip at all", UnpackError::NotZip);

    // A changed byte inside the deflated data: a bad stream or a CRC that does not match.
    std::string flipped = good;
    // The first "big" is the name in the entry's local header, with the data following it. Going
    // 100000 bytes further lands about midway through the noise, well before the central
    // directory.
    const std::size_t data = flipped.find("big") + 3 + 100000;
    flipped[data] = static_cast<char>(flipped[data] ^ 0x55);
    ExpectRefused(flipped, UnpackError::Corrupt);
}

TEST_F(PackageUnpackerTest, RefusesPathsTheInstallationHoldsOtherwise)
{
    fs::create_directories(m_install + "/Orvantis.d");
    // Writing through this link would put the file in /tmp, outside the installation.
    fs::create_symlink("/tmp", m_install + "/Linked");
    ExpectRefused(ReadFile(Zip({{"Orvantis.d", "a file where a folder is"}})), UnpackError::Conflict);
    ExpectRefused(ReadFile(Zip({{"Linked/x", "through a link"}})), UnpackError::Conflict);
    ExpectRefused(ReadFile(Zip({{"cfg/x", "below a file"}})), UnpackError::Conflict);
}

} // namespace
} // namespace dorvallo
