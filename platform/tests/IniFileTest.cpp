/*
 * Checks how INI text is parsed and edited, and how the file-level profile calls read and write
 * it. The document tests stay in memory: they build a document from text, query or edit it, and
 * compare the serialized bytes, so that a change in an unrelated line shows up. The profile tests
 * use real files in a temporary folder and look at creation, file modes, links and parallel
 * writers. Throughout, names match without regard to letter case, and blocks with the same section
 * name act as one section.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::IniDocument;

namespace
{

// Holds many oddities in one text: a key before any section, blanks around names, half-open
// quotes, a commented key, a line without an equals sign, and a system section in two blocks that
// both set debug. The editing test searches this text and uses fixed lengths, so changes here must
// be carried over there.
const char* const kSample = "; settings\r\n"
                            "orphan=before any section\r\n"
                            "[System]\r\n"
                            "  Debug = 1 \r\n"
                            "name=\"quoted value\"\r\n"
                            "single='x'\r\n"
                            "half=\"open\r\n"
                            "empty=\r\n"
                            ";debug=9\r\n"
                            "no equals sign\r\n"
                            "\r\n"
                            "[ netcheck ]\r\n"
                            "hbtimeout=20\r\n"
                            "\r\n"
                            "[system]\r\n"
                            "debug=2\r\n"
                            "extra=from the second block\r\n";

// Removes the folder with all it holds when the test's scope ends, also after an ASSERT that
// returns early.
struct TempDir
{
    TempDir()
    {
        char tmpl[] = "/tmp/land-ini-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

// Binary mode keeps CR LF pairs as they are on disk. A missing file reads as an empty string.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// For a repeated key the first line wins, so debug gives 1 and not the 2 from the second block,
// yet the search goes on into that block for extra. Quotes are removed only as a matching pair,
// which is why half keeps its opening one.
TEST(IniDocument, ReadsLikeTheProfileCalls)
{
    const IniDocument doc(kSample);
    const struct
    {
        const char* section;
        const char* key;
        // An absent optional stands for a key that was not found, which differs from a key whose
        // value is empty.
        std::optional<std::string> expected;
    } cases[] = {
        {"system", "debug", "1"},
        {"SYSTEM", "DEBUG", "1"},
        {"System", "name", "quoted value"},
        {"System", "single", "x"},
        {"System", "half", "\"open"},
        {"System", "empty", ""},
        {"System", "extra", "from the second block"},
        {"netcheck", "hbtimeout", "20"},
        {"system", "orphan", std::nullopt},
        {"system", ";debug", std::nullopt},
        {"system", "no equals sign", std::nullopt},
        {"missing", "debug", std::nullopt},
        {"system", "missing", std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(doc.Get(c.section, c.key), c.expected);
    }
    EXPECT_EQ(doc.GetString("system", "missing", "def"), "def");
    EXPECT_EQ(doc.GetString("system", "empty", "def"), "") << "an empty value is a value";
    // Each name is listed once, in the spelling of its first appearance and without the blanks
    // inside the brackets.
    EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"System", "netcheck"}));
    EXPECT_EQ(doc.KeyNames("system"),
              (std::vector<std::string>{"Debug", "name", "single", "half", "empty", "extra"}));
}

TEST(IniDocument, NamesFoldOnlyOutsideTwoByteCharacters)
{
    // 0xB6 0x41 and 0xB6 0x61 are two different characters whose second bytes look like letters.
    const IniDocument doc("[\xB6\x41]\nk=upper\n[\xB6\x61]\nk=lower\n[a\xB6\x41]\nK=x\n"
                          "[A\xB6\x41]\nk=again\n\xB6\x41=1\n\xB6\x61=2\nX\xB6=3\nx\xB6=4\n");
    // Lower-casing byte by byte would turn 0x41 into 0x61 and merge the two sections, so both
    // lookups would give the first value, upper.
    EXPECT_EQ(doc.Get("\xB6\x41", "k"), "upper");
    EXPECT_EQ(doc.Get("\xB6\x61", "k"), "lower");
    // The leading A folds to a while the two-byte character is compared exactly. Both blocks
    // match, and the first one supplies x.
    EXPECT_EQ(doc.Get("A\xB6\x41", "k"), "x");
    // Listing folds the same way: one name per section or key however often it recurs.
    EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"\xB6\x41", "\xB6\x61", "a\xB6\x41"}));
    // The later k folds into K. X and x fold as well, although the byte after them begins a
    // two-byte character that has no second byte.
    EXPECT_EQ(doc.KeyNames("a\xB6\x41"), (std::vector<std::string>{"K", "\xB6\x41", "\xB6\x61", "X\xB6"}));
}

// Reading stops at the first character that is not a digit, so 12abc gives 12 and 0x10 gives 0.
// Large values wrap modulo 2^32 into a signed int: 4294967295 becomes -1 and 4294967296 becomes 0.
// A sign must touch its digits.
TEST(IniDocument, ReadsNumbersLikeTheProfileIntegerCall)
{
    const struct
    {
        const char* value;
        int expected;
    } cases[] = {
        {"12", 12},         {" -5", -5},       {"+7", 7},
        {"abc", 0},         {"12abc", 12},     {"0x10", 0},
        {"4294967295", -1}, {"4294967296", 0}, {"2147483648", INT32_MIN},
        {"\"42\"", 42},     {"- 3", 0},        {"007", 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        const IniDocument doc(std::string("[s]\nk=") + c.value + "\n");
        // 99 is not among the expected results, so falling back to the default would show. Text
        // without a number gives 0, not the default.
        EXPECT_EQ(doc.GetInt("s", "k", 99), c.expected);
    }
    const IniDocument doc("[s]\nempty=\n");
    EXPECT_EQ(doc.GetInt("s", "empty", 99), 99) << "an empty value gives the default";
    EXPECT_EQ(doc.GetInt("s", "missing", -4), -4);
}

TEST(IniDocument, EditsKeepEveryOtherByte)
{
    const std::string original = kSample;
    EXPECT_EQ(IniDocument(original).Serialize(), original);

    IniDocument doc(original);
    ASSERT_TRUE(doc.Set("SYSTEM", "debug", "5"));
    std::string expected = original;
    // The 12 characters are the whole line up to its line ending, including the blanks, which the
    // rewritten line drops.
    expected.replace(expected.find("  Debug = 1 "), 12, "Debug=5");
    EXPECT_EQ(doc.Serialize(), expected) << "only the first matching line changes, keeping its key spelling";

    ASSERT_TRUE(doc.Set("netcheck", "time", "45"));
    // The offset 14 is the 12 characters of hbtimeout=20 plus CR LF, which lands just after that
    // line and before the blank one.
    expected.insert(expected.find("hbtimeout=20\r\n") + 14, "time=45\r\n");
    EXPECT_EQ(doc.Serialize(), expected) << "a new key goes after the section's last line, above blank lines";

    ASSERT_TRUE(doc.Set("Path", "FIRST_PATH", "Corvessa"));
    expected += "[Path]\r\nFIRST_PATH=Corvessa\r\n";
    EXPECT_EQ(doc.Serialize(), expected);

    EXPECT_TRUE(doc.DeleteKey("system", "DEBUG"));
    EXPECT_FALSE(doc.Get("system", "debug")) << "every line of the key goes, in every block";
    EXPECT_FALSE(doc.DeleteKey("system", "debug"));

    // A block runs up to the next header, so its comments, stray lines and trailing blank line go
    // with it. The lines before the first header stay.
    EXPECT_TRUE(doc.DeleteSection("SYSTEM"));
    EXPECT_EQ(doc.Serialize(),
              "; settings\r\norphan=before any section\r\n[ netcheck ]\r\nhbtimeout=20\r\ntime=45\r\n"
              "\r\n[Path]\r\nFIRST_PATH=Corvessa\r\n");
    EXPECT_FALSE(doc.DeleteSection("system"));
}

TEST(IniDocument, LineEndingsAndMissingFinalNewline)
{
    IniDocument lf("[a]\nk=1");
    ASSERT_TRUE(lf.Set("a", "j", "2"));
    // The last line had no line ending, so it must be given one first, or the new key would be
    // glued to its value. The added line uses the document's LF.
    EXPECT_EQ(lf.Serialize(), "[a]\nk=1\nj=2\n");

    IniDocument mixed("[a]\r\nk=1\n[b]\r\n");
    ASSERT_TRUE(mixed.Set("b", "x", "y"));
    // The lone LF after k=1 is kept, because an edit does not normalize lines it has no need to
    // touch.
    EXPECT_EQ(mixed.Serialize(), "[a]\r\nk=1\n[b]\r\nx=y\r\n");

    IniDocument empty;
    ASSERT_TRUE(empty.Set("s", "k", "v"));
    // With no existing line to follow, CR LF is used.
    EXPECT_EQ(empty.Serialize(), "[s]\r\nk=v\r\n");
}

// Each input would read back as something else: a line break starts a new line, a bracket ends the
// section name early, an equals sign splits the key, a semicolon makes a comment, and outer blanks
// are trimmed away.
TEST(IniDocument, RefusesWhatCouldNotBeReadBack)
{
    const struct
    {
        const char* name;
        std::string section, key, value;
    } cases[] = {
        {"empty section", "", "k", "v"},
        {"empty key", "s", "", "v"},
        {"line break in value", "s", "k", "v\r\n[evil]"},
        {"line break in key", "s", "k\nx", "v"},
        {"NUL in value", "s", "k", std::string("a\0b", 3)},
        {"bracket in section", "s]x", "k", "v"},
        {"equals in key", "s", "k=x", "v"},
        {"comment key", "s", ";k", "v"},
        {"blank around key", "s", " k", "v"},
        {"blank around section", "s ", "k", "v"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        IniDocument doc("[s]\nk=1\n");
        EXPECT_FALSE(doc.Set(c.section, c.key, c.value));
        // A refused edit must leave no trace, so the text is compared as well as the return value.
        EXPECT_EQ(doc.Serialize(), "[s]\nk=1\n");
    }
}

TEST(Profile, WritesCreateAndKeepTheFile)
{
    TempDir dir;
    const std::string path = dir.path + "/cfg";
    EXPECT_EQ(platform::ProfileGetString(path, "system", "debug", "none"), "none");
    EXPECT_EQ(platform::ProfileGetInt(path, "system", "debug", 3), 3);
    EXPECT_TRUE(platform::ProfileDeleteKey(path, "system", "debug")) << "nothing to delete in a missing file";
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(platform::ProfileWriteString(path, "system", "debug", "1", 0600));
    EXPECT_EQ(Slurp(path), "[system]\r\ndebug=1\r\n");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::ProfileGetInt(path, "SYSTEM", "Debug", 0), 1);

    // 0640 differs from the 0600 the file was created with, so a write that applied the creation
    // mode again would be noticed.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(platform::ProfileWriteString(path, "system", "debug", "2"));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "an existing file keeps its mode";
    // Deleting the only section leaves an empty file behind and does not remove the file.
    EXPECT_TRUE(platform::ProfileDeleteSection(path, "system"));
    EXPECT_EQ(Slurp(path), "");

    EXPECT_FALSE(platform::ProfileWriteString(path, "s", "k", "a\nb"));
    EXPECT_FALSE(platform::ProfileWriteString(dir.path + "/no/such/folder/cfg", "s", "k", "v"));
    EXPECT_FALSE(platform::ProfileWriteString(dir.path, "s", "k", "v")) << "a folder is not a profile file";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1)
        << "no temporary file is left";
}

TEST(Profile, WritesThroughASymbolicLink)
{
    TempDir dir;
    const std::string real = dir.path + "/real.ini";
    const std::string link = dir.path + "/link.ini";
    std::ofstream(real) << "[a]\nk=1\n";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(platform::ProfileWriteString(link, "a", "k", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Slurp(real), "[a]\nk=2\n");
}

// Each write changes one key but has to read and replace the whole file. If two writers
// overlapped, the later one would put back a text that lacks the other's key.
TEST(Profile, ConcurrentWritersLoseNothing)
{
    TempDir dir;
    const std::string path = dir.path + "/shared.ini";
    std::vector<std::thread> threads;
    // The lambda copies t, because the loop variable goes on changing while the threads run. Each
    // thread writes to a section of its own.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 25; ++i)
                    EXPECT_TRUE(platform::ProfileWriteString(path, "s" + std::to_string(t),
                                                             "k" + std::to_string(i), std::to_string(i)));
            });
    // The threads use path by reference, so they have to end before it goes out of scope, and
    // before the result is read.
    for (auto& t : threads)
        t.join();
    const auto doc = platform::LoadIniFile(path);
    ASSERT_TRUE(doc);
    // All 4 × 25 = 100 keys must be there, since a lost update would leave a section with fewer
    // than 25.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(doc->KeyNames("s" + std::to_string(t)).size(), 25u);
}
