// Path resolution, pack lookup, reads with size limits and file searches of ResourceStore.
#include "engine/resource/ResourceStore.h"

#include "engine/resource/tests/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace
{

using engine::testsupport::RecordingReporter;
using engine::testsupport::RunZip;
using engine::testsupport::TempDir;

std::string AsText(const engine::ResourceBuffer& buffer)
{
    return buffer ? std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size())
                  : std::string("<none>");
}

class ResourceStoreTest : public ::testing::Test
{
protected:
    // The program folder is <temp>/game/; packs are built from <temp>/src/.
    ResourceStoreTest() : store({m_dir.Folder() + "game/", ResourceStore::kDefaultMaxResourceSize}, reporter)
    {
        // zip does not create the folder of its target, so game/ has to exist before the first
        // MakePack.
        std::filesystem::create_directories(m_dir.Path() / "game");
    }

    // Writes the given entries below src/<name>/ and zips them into game/<name>.zip.
    void MakePack(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries,
                  const std::vector<std::string>& options = {})
    {
        // The zip tool takes its options first, then the archive, then the entries.
        std::vector<std::string> args = options;
        // RunZip changes into src/<name>, so two levels up is the temp folder. Running there also
        // makes the entry names exactly the relative paths given.
        args.push_back("../../game/" + name + ".zip");
        for (const auto& [path, content] : entries)
        {
            m_dir.Write("src/" + name + "/" + path, content);
            args.push_back(path);
        }
        // A failed ASSERT leaves only this helper, not the test that called it; the test is then
        // stopped by its own check on MountPack.
        ASSERT_TRUE(RunZip(m_dir.Path() / "src" / name, args)) << "zip failed for " << name;
    }

    std::string Read(const char* name)
    {
        engine::ResourceBuffer buffer = store.ReadResource(name);
        return AsText(buffer);
    }

    // Declared first because the store's constructor arguments use it, and destroyed last, so the
    // folder outlives the store.
    TempDir m_dir;
    RecordingReporter reporter;
    ResourceStore store;
};

TEST_F(ResourceStoreTest, ResolvePathFollowsTheNameRules)
{
    const std::string program = m_dir.Folder() + "game/";
    struct Case
    {
        const char* label;
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"null gives the program folder", nullptr, program},
        {"relative name", "Skin/skin1.res", program + "Skin/skin1.res"},
        {"backslashes become slashes", "Sound\\Card\\a.wav", program + "Sound/Card/a.wav"},
        {"leading slash is absolute", "/etc/x.png", "/etc/x.png"},
        {"leading backslash is absolute", "\\x\\y.png", "/x/y.png"},
        {"drive letter is absolute", "C:\\x.png", "C:/x.png"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const char* resolved = store.ResolvePath(c.name);
        ASSERT_NE(resolved, nullptr);
        EXPECT_EQ(std::string(resolved), c.expected);
    }

    // The limit applies to the resolved path, not to the name. This relative name has exactly
    // kMaxPathLength characters and goes over once the program folder is put in front.
    const std::string tooLong(ResourceStore::kMaxPathLength, 'a');
    EXPECT_EQ(store.ResolvePath(tooLong.c_str()), nullptr);
    // With the slash this is also kMaxPathLength characters, but an absolute name gets no prefix,
    // so it just fits: the limit itself is allowed.
    const std::string longest = "/" + std::string(ResourceStore::kMaxPathLength - 1, 'a');
    EXPECT_NE(store.ResolvePath(longest.c_str()), nullptr);
}

TEST_F(ResourceStoreTest, NewestPackWinsAndUnmountUncoversTheOlder)
{
    MakePack("first", {{"sound/a.wav", "from first"}, {"only-first.txt", "first only"}});
    MakePack("second", {{"sound/a.wav", "from second"}});
    // A password given for a pack without encrypted entries is not used.
    ASSERT_TRUE(store.MountPack("first.zip", "unused-password"));
    ASSERT_TRUE(store.MountPack("second.zip", ""));

    EXPECT_EQ(Read("sound/a.wav"), "from second");
    // The newer pack lacks this entry, so the search goes on to the older one.
    EXPECT_EQ(Read("only-first.txt"), "first only");

    // Unmounting ignores case as well; the older pack's entry of the same name then becomes
    // visible.
    store.UnmountPack("SECOND.ZIP");
    EXPECT_EQ(Read("sound/a.wav"), "from first");
    store.UnmountAllPacks();
    EXPECT_EQ(store.PackCount(), 0u);
    EXPECT_EQ(Read("sound/a.wav"), "<none>");
    EXPECT_EQ(reporter.errors.back(), "Can't load resource: sound/a.wav");
}

TEST_F(ResourceStoreTest, EntryNamesMatchWithoutCaseOrSeparatorDifferences)
{
    MakePack("pack", {{"sound/a.wav", "wave"}});
    ASSERT_TRUE(store.MountPack("pack.zip", nullptr));
    EXPECT_EQ(Read("Sound/A.WAV"), "wave");
    EXPECT_EQ(Read("SOUND\\a.wav"), "wave");
    // One letter short of the entry: the whole name must match, not just its beginning.
    EXPECT_EQ(Read("sound/a.wa"), "<none>");
}

// Where the entries lie is read once per pack file: a pack written again at the same path is
// read anew, with its new entries, its changed ones and without its removed ones.
TEST_F(ResourceStoreTest, APackRewrittenInPlaceIsReadAgain)
{
    MakePack("pack", {{"a.txt", "one"}, {"gone.txt", "soon gone"}});
    ASSERT_TRUE(store.MountPack("pack.zip", nullptr));
    EXPECT_EQ(Read("a.txt"), "one");
    EXPECT_EQ(Read("gone.txt"), "soon gone");
    // Asked for before it exists, so that a remembered miss would show up after the rewrite.
    EXPECT_EQ(Read("later.txt"), "<none>");

    // zip adds to an archive that is already there, which would leave gone.txt in it; removing the
    // file first gives a pack with the new entries only.
    std::filesystem::remove(m_dir.Path() / "game" / "pack.zip");
    std::filesystem::remove_all(m_dir.Path() / "src" / "pack");
    MakePack("pack", {{"later.txt", "added"}, {"a.txt", "a longer second text"}});
    // The pack is not mounted again in between: the existing mount has to notice the changed file
    // by itself.
    EXPECT_EQ(Read("a.txt"), "a longer second text");
    EXPECT_EQ(Read("later.txt"), "added");
    EXPECT_EQ(Read("gone.txt"), "<none>");
}

// The head of a resource: the first bytes of a stored, a deflated and an encrypted entry and of a
// file on disk, all of a shorter one, and the same refusals as a whole read. A damaged entry's
// head still reads (its checksum needs the whole entry); its whole read fails.
TEST_F(ResourceStoreTest, HeadsAreTheFirstBytesOfWhatAWholeReadGives)
{
    // 32 characters of opening and 5000 of body make 5032 bytes. A head of 14 is "PNG-like head,",
    // and a head of 100000 is more than there is and gives the whole text.
    const std::string text = "PNG-like head, then a long body " + std::string(5000, 'b');
    MakePack("plain", {{"stored.bin", text}}, {"-0"});
    MakePack("packed", {{"deflated.bin", text}});
    MakePack("locked", {{"secret.bin", text}}, {"-P", "Pass-Word"});
    m_dir.Write("game/disk.bin", text);
    ASSERT_TRUE(store.MountPack("plain.zip", nullptr));
    ASSERT_TRUE(store.MountPack("packed.zip", nullptr));
    ASSERT_TRUE(store.MountPack("locked.zip", "Pass-Word"));
    // Each name exists in one place only, so the four rounds cover a stored, a deflated and an
    // encrypted entry and a plain file.
    for (const char* name : {"stored.bin", "deflated.bin", "secret.bin", "disk.bin"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(AsText(store.ReadResourceHead(name, 14)), text.substr(0, 14));
        EXPECT_EQ(AsText(store.ReadResourceHead(name, 100000)), text);
        EXPECT_EQ(Read(name), text);
    }
    EXPECT_EQ(AsText(store.ReadResourceHead("absent.bin", 14)), "<none>");
    EXPECT_EQ(reporter.errors.back(), "Can't load resource: absent.bin");

    MakePack("damaged", {{"a.bin", text}}, {"-0"});
    const auto path = m_dir.Path() / "game" / "damaged.zip";
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The entry is stored uncompressed, so its text can be found in the raw archive. Byte 4000
    // lies far behind the 14-byte head, which therefore still comes out right, while the whole
    // read meets the wrong checksum.
    bytes[bytes.find(text) + 4000] = 'X';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_TRUE(store.MountPack("damaged.zip", nullptr));
    EXPECT_EQ(AsText(store.ReadResourceHead("a.bin", 14)), text.substr(0, 14));
    EXPECT_EQ(Read("a.bin"), "<none>");
}

TEST_F(ResourceStoreTest, NamesMissingFromThePacksComeFromDisk)
{
    MakePack("pack", {{"in-pack.txt", "packed"}});
    m_dir.Write("game/Skin/skin1.res", "on disk");
    ASSERT_TRUE(store.MountPack("pack.zip", nullptr));
    EXPECT_EQ(Read("Skin\\skin1.res"), "on disk");
    EXPECT_EQ(Read("in-pack.txt"), "packed");
}

TEST_F(ResourceStoreTest, AbsoluteNamesNeverLookIntoPacks)
{
    // The same name with different content in pack and folder, so the text read tells which source
    // was used.
    MakePack("pack", {{"x.txt", "packed"}});
    m_dir.Write("game/x.txt", "on disk");
    ASSERT_TRUE(store.MountPack("pack.zip", nullptr));
    const std::string absolute = m_dir.Folder() + "game/x.txt";
    EXPECT_EQ(Read(absolute.c_str()), "on disk");
    EXPECT_EQ(Read("x.txt"), "packed");
}

TEST_F(ResourceStoreTest, MountRefusesDuplicatesAndNonArchives)
{
    MakePack("pack", {{"a.txt", "a"}});
    m_dir.Write("game/not-a-zip.zip", "this is plain text, not an archive");
    // The password of the first mount plays no part in the duplicate check: the later calls pass
    // none and are still refused.
    ASSERT_TRUE(store.MountPack("pack.zip", "pw"));
    EXPECT_FALSE(store.MountPack("PACK.ZIP", nullptr)) << "same pack in another case";
    EXPECT_FALSE(store.MountPack((m_dir.Folder() + "game\\pack.zip").c_str(), nullptr))
        << "same pack, backslashes";
    EXPECT_FALSE(store.MountPack("not-a-zip.zip", nullptr));
    EXPECT_FALSE(store.MountPack("missing.zip", nullptr));
    EXPECT_FALSE(store.MountPack(nullptr, nullptr));
    // Of the six mount calls only the first took effect.
    EXPECT_EQ(store.PackCount(), 1u);
    EXPECT_TRUE(reporter.errors.empty()) << "a refused mount posts no error";
}

// Packs made with zip -P: the right password reads, a wrong or missing one fails without
// falling back to the file of the same name on disk, and the password is never logged.
TEST_F(ResourceStoreTest, PasswordPacksFailOnAWrongPasswordWithoutFallingBack)
{
    // Large enough to span several raw reads, and not too compressible.
    std::string content(200000, ' ');
    // A fixed start value gives the same bytes on every run. The unsigned arithmetic wraps around
    // by definition.
    unsigned state = 1;
    for (char& c : content)
    {
        state = state * 1103515245u + 12345u;
        // Eight letters, a to h, carry 3 bits each, so 200000 of them cannot shrink much below
        // 75000 bytes. The first state is 1103527590; shifted right by 16 it is 16838, and the
        // remainder 6 gives 'g'.
        c = static_cast<char>('a' + (state >> 16) % 8);
    }
    struct Case
    {
        const char* label;
        std::vector<std::string> zipOptions;
    };
    const Case cases[] = {
        {"deflated", {"-P", "Right-Secret"}},
        {"stored", {"-0", "-P", "Right-Secret"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string name = std::string("locked-") + c.label;
        MakePack(name, {{"data/card.png", content}}, c.zipOptions);
        m_dir.Write("game/data/card.png", "disk copy");
        const std::string pack = name + ".zip";

        ASSERT_TRUE(store.MountPack(pack.c_str(), "Right-Secret"));
        // Compared inside EXPECT_TRUE, so that a failure does not print 200000 characters twice.
        EXPECT_TRUE(Read("data/card.png") == content) << "the right password reads the entry";
        // A pack that is still mounted refuses a second mount, so each password needs an unmount
        // before the next one.
        store.UnmountAllPacks();

        for (const char* wrong : {"wrong-secret", ""})
        {
            // Mounting succeeds whatever the password; a wrong one comes to light only when an
            // entry is read.
            ASSERT_TRUE(store.MountPack(pack.c_str(), wrong));
            // Emptied here so that the single error counted below belongs to this read.
            reporter.errors.clear();
            EXPECT_EQ(Read("data/card.png"), "<none>") << "password '" << wrong << "'";
            ASSERT_EQ(reporter.errors.size(), 1u);
            EXPECT_EQ(reporter.errors[0], "Can't load resource: data/card.png");
            store.UnmountAllPacks();
        }
    }
    // Posted errors are recorded among the log lines too, so this one text covers both.
    const std::string logged = reporter.AllText();
    EXPECT_EQ(logged.find("Right-Secret"), std::string::npos);
    EXPECT_EQ(logged.find("wrong-secret"), std::string::npos);
}

TEST_F(ResourceStoreTest, DamagedEntryFailsItsChecksum)
{
    const std::string content(64, 'z');
    // Stored without compression, so the 64 letters stand in the archive as they are and can be
    // searched for.
    MakePack("damaged", {{"a.bin", content}}, {"-0"});
    // Flip one byte of the stored data: the zip directory still reads, the CRC does not match.
    const auto path = m_dir.Path() / "game" / "damaged.zip";
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto at = bytes.find(content);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 10] = 'Z';
    // The file keeps its length, so the offsets in the zip directory still point to the right
    // places.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    ASSERT_TRUE(store.MountPack("damaged.zip", nullptr));
    EXPECT_EQ(Read("a.bin"), "<none>");
    EXPECT_EQ(reporter.errors.back(), "Can't load resource: a.bin");
}

TEST_F(ResourceStoreTest, ReadsAreCappedInSize)
{
    // A store of its own with a cap of 16 bytes, and its own reporter, so that the error count at
    // the end covers just these reads.
    RecordingReporter smallReporter;
    ResourceStore small({m_dir.Folder() + "game/", 16}, smallReporter);
    MakePack("big", {{"big.txt", std::string(17, 'b')}, {"fits.txt", std::string(16, 'f')}});
    m_dir.Write("game/big-on-disk.txt", std::string(17, 'd'));
    m_dir.Write("game/fits-on-disk.txt", std::string(16, 'd'));
    ASSERT_TRUE(small.MountPack("big.zip", nullptr));

    EXPECT_FALSE(small.ReadResource("big.txt"));
    EXPECT_FALSE(small.ReadResource("big-on-disk.txt"));
    // The cap is inclusive: 16 bytes are read and 17 are refused, from a pack and from disk alike.
    EXPECT_EQ(small.ReadResource("fits.txt").Size(), 16u);
    EXPECT_EQ(small.ReadResource("fits-on-disk.txt").Size(), 16u);
    EXPECT_EQ(smallReporter.errors.size(), 2u);
}

TEST_F(ResourceStoreTest, OnlyRegularFilesAreReadFromDisk)
{
    m_dir.Write("game/empty.txt", "");
    std::filesystem::create_directories(m_dir.Path() / "game" / "folder");
    // A plain open of a pipe for reading waits for a writer, and none ever comes here, so a store
    // that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo((m_dir.Path() / "game" / "pipe").c_str(), 0600), 0);

    engine::ResourceBuffer empty = store.ReadResource("empty.txt");
    ASSERT_TRUE(empty) << "an empty file is read as an empty block";
    EXPECT_EQ(empty.Size(), 0u);

    struct Case
    {
        const char* name;
    };
    for (const char* name : {"folder", "pipe", "missing.txt", ""})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(store.ReadResource(name));
    }
    EXPECT_FALSE(store.ReadResource(nullptr));
    // A null name is still reported, with "(null)" standing in the message.
    EXPECT_EQ(reporter.errors.back(), "Can't load resource: (null)");
}

TEST_F(ResourceStoreTest, ReleasedBlockBelongsToTheCaller)
{
    m_dir.Write("game/a.txt", "abc");
    engine::ResourceBuffer buffer = store.ReadResource("a.txt");
    ASSERT_TRUE(buffer);
    // Release empties the buffer and hands over the block, which the caller then has to give to
    // std::free.
    void* block = buffer.Release();
    EXPECT_FALSE(buffer);
    EXPECT_EQ(std::memcmp(block, "abc", 3), 0);
    std::free(block);
}

TEST_F(ResourceStoreTest, FindFileAndFindFolderShareOneSearch)
{
    // Created out of order, while the searches below expect the matches sorted by name.
    m_dir.Write("game/data/b.txt", "");
    m_dir.Write("game/data/A.TXT", "");
    m_dir.Write("game/data/c.dat", "");
    m_dir.Write("game/data/sub/x.txt", "");
    m_dir.Write("game/data/other/y.txt", "");

    std::vector<std::string> files;
    // A pattern starts a search and null continues it until null comes back. Each name is copied
    // into the list before the next call.
    for (const char* name = store.FindFile("data\\*.txt"); name; name = store.FindFile(nullptr))
        files.emplace_back(name);
    // The pattern ignores case, so *.txt finds A.TXT too.
    EXPECT_EQ(files, (std::vector<std::string>{"A.TXT", "b.txt"}));
    EXPECT_EQ(store.FindFile(nullptr), nullptr) << "the search ended";

    std::vector<std::string> all;
    for (const char* name = store.FindFile("data/*.*"); name; name = store.FindFile(nullptr))
        all.emplace_back(name);
    EXPECT_EQ(all, (std::vector<std::string>{"A.TXT", "b.txt", "c.dat"}));

    std::vector<std::string> folders;
    for (const char* name = store.FindFolder("data/*"); name; name = store.FindFolder(nullptr))
        folders.emplace_back(name);
    EXPECT_EQ(folders, (std::vector<std::string>{"other", "sub"}));

    // Starting a file search and continuing it as a folder search walks the same matches.
    ASSERT_STREQ(store.FindFile("data/*"), "A.TXT");
    // Asking for a folder skips the files b.txt and c.dat that are still ahead in the same search.
    EXPECT_STREQ(store.FindFolder(nullptr), "other");
    // The folder sub would have been next, so the null below comes from closing the search, not
    // from reaching its end.
    store.CloseSearch();
    EXPECT_EQ(store.FindFolder(nullptr), nullptr);
    EXPECT_EQ(store.FindFile("no-such-folder/*"), nullptr);
}

} // namespace
