// The configuration store: file format, passwords, ordering and the getter and setter rules.
#include "stores/ostrevel/JorvexConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

using ostrevel::CJorvexConfig;
namespace fs = std::filesystem;

namespace
{

// Checks the configuration store through real files: each test gets its own temporary folder and
// an empty store, sets or writes entries, saves and loads them, and compares file bytes or getter
// results. FileText and WriteText go round the store, so a test can inspect the bytes that Save
// wrote or feed Load a text of its own making. Marker builds the signature section expected at the
// head of a file. Plain and password-protected files, refused input and the exported create and
// release functions are covered.
class JorvexConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array, not a pointer to a literal.
        char pattern[] = "/tmp/land_jorvex_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_path = m_folder + "/settings.cfg";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string FileText() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a following Load opens it.
    void WriteText(const std::string& text) const { std::ofstream(m_path, std::ios::binary) << text; }
    static std::string Marker(const std::string& value)
    {
        return std::string("<OstrevelConfigSignature>\r\n\t<OstrevelSignatureKey>") + value +
               "</OstrevelSignatureKey>\r\n</OstrevelConfigSignature>\r\n";
    }

    std::string m_folder;
    std::string m_path;
    CJorvexConfig m_store;
};

} // namespace

TEST_F(JorvexConfigTest, EmptyStoreGoldenFile)
{
    ASSERT_TRUE(m_store.Save(m_path.c_str(), nullptr));
    const std::string text = FileText();
    // The marker section takes 129 bytes with its 26-character text; the next multiple of 8 is
    // 136, so seven zero bytes follow.
    ASSERT_EQ(text.size(), 136u);
    EXPECT_EQ(text.substr(0, 129), Marker("Ostrevel configuration v01"));
    EXPECT_EQ(text.substr(129), std::string(7, '\0'));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(JorvexConfigTest, SectionsAndKeysAreWrittenInByteOrder)
{
    // Set out of order: by byte value 'B' (0x42) comes before 'a' (0x61), and 'Y' (0x59) before
    // 'z' (0x7A).
    ASSERT_TRUE(m_store.SetString("b", "y", "2"));
    ASSERT_TRUE(m_store.SetInt("a", "z", 1));
    ASSERT_TRUE(m_store.SetString("a", "Y", "3"));
    ASSERT_TRUE(m_store.SetString("B", "k", "a&b"));
    ASSERT_TRUE(m_store.Save(m_path.c_str(), ""));
    const std::string text = FileText();
    const std::string expected =
        Marker("Ostrevel configuration v01") +
        "<B>\r\n\t<k>a&amp;b</k>\r\n</B>\r\n<a>\r\n\t<Y>3</Y>\r\n\t<z>1</z>\r\n</a>\r\n"
        "<b>\r\n\t<y>2</y>\r\n</b>\r\n";
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_EQ(text.size() % 8, 0u);
}

TEST_F(JorvexConfigTest, RoundTripsWithAndWithoutPassword)
{
    // The value mixes bytes that are not valid UTF-8 with an ampersand, so it comes back equal
    // only if the bytes are kept as they are and the escaping is undone.
    ASSERT_TRUE(m_store.SetString("net", "host", "\xB7\xFE\xCE\xF1\xC6\xF7 & co"));
    ASSERT_TRUE(m_store.SetInt("net", "port", -8080));
    ASSERT_TRUE(m_store.SetFloat("ui", "scale", 0.25f));
    // The cast gives the three list items one type; with a bare nullptr the type of the list could
    // not be deduced.
    for (const char* password : {static_cast<const char*>(nullptr), "", "s3cret<&>"})
    {
        SCOPED_TRACE(password ? password : "(null)");
        ASSERT_TRUE(m_store.Save(m_path.c_str(), password));
        CJorvexConfig loaded;
        ASSERT_TRUE(loaded.Load(m_path.c_str(), password));
        char buffer[64];
        int size = sizeof buffer;
        ASSERT_TRUE(loaded.GetString("net", "host", buffer, &size));
        EXPECT_STREQ(buffer, "\xB7\xFE\xCE\xF1\xC6\xF7 & co");
        EXPECT_EQ(loaded.GetInt("net", "port", 0), -8080);
        EXPECT_FLOAT_EQ(loaded.GetFloat("ui", "scale", 0), 0.25f);
    }
    // The encrypted file shows nothing of the text.
    EXPECT_EQ(FileText().find("net"), std::string::npos);
}

TEST_F(JorvexConfigTest, WrongOrMissingPassword)
{
    ASSERT_TRUE(m_store.SetInt("s", "k", 1));
    ASSERT_TRUE(m_store.Save(m_path.c_str(), "right"));
    CJorvexConfig loaded;
    EXPECT_FALSE(loaded.Load(m_path.c_str(), "wrong"));
    EXPECT_EQ(loaded.GetInt("s", "k", 42), 42); // emptied
    EXPECT_FALSE(loaded.Load(m_path.c_str(), nullptr));
    EXPECT_TRUE(loaded.Load(m_path.c_str(), "right"));
    EXPECT_EQ(loaded.GetInt("s", "k", 42), 1);

    // A plain file loaded with a password: its length is a multiple of 8, but it decrypts to junk.
    ASSERT_TRUE(m_store.Save(m_path.c_str(), nullptr));
    EXPECT_FALSE(loaded.Load(m_path.c_str(), "right"));
    // A length that is not a multiple of 8 is refused by the cipher.
    WriteText("0123456789");
    EXPECT_FALSE(loaded.Load(m_path.c_str(), "right"));
    WriteText("");
    EXPECT_FALSE(loaded.Load(m_path.c_str(), "right"));
    EXPECT_FALSE(loaded.Load((m_folder + "/none").c_str(), nullptr));
    // The value 1 loaded with the right password is gone too: the failed loads after it left the
    // store empty.
    EXPECT_EQ(loaded.GetInt("s", "k", 42), 42);
}

TEST_F(JorvexConfigTest, LoadingRules)
{
    // A repeated section replaces the earlier one whole; a repeated key its value.
    WriteText(Marker("Ostrevel configuration v01") +
              "<s><a>1</a><b>2</b></s><s><c>3</c><c>4</c></s>text<!--x-->");
    ASSERT_TRUE(m_store.Load(m_path.c_str(), nullptr));
    EXPECT_EQ(m_store.GetInt("s", "a", -1), -1);
    EXPECT_EQ(m_store.GetInt("s", "c", -1), 4);

    // A wrong marker text keeps the entries read; a missing marker fails too.
    WriteText(Marker("something else") + "<s><a>1</a></s>");
    EXPECT_FALSE(m_store.Load(m_path.c_str(), nullptr));
    // A false result alone does not mean an empty store: here Load fails on the marker text, yet
    // the entry is readable.
    EXPECT_EQ(m_store.GetInt("s", "a", -1), 1);
    WriteText("<s><a>1</a></s>");
    EXPECT_FALSE(m_store.Load(m_path.c_str(), nullptr));
}

TEST_F(JorvexConfigTest, GetterParsingRules)
{
    struct Case
    {
        const char* value;
        int asInt;
        long long asInt64;
    };
    // Parsing stops at the first character that does not fit, so "0x10" gives 0 and "3.9" gives 3.
    // A present value without digits gives 0, not the default 99. 9000000000 does not fit 32 bits:
    // taking off 2 x 4294967296 leaves 410065408, while GetInt64 keeps it whole.
    const Case cases[] = {
        {"123abc", 123, 123}, {"abc", 0, 0}, {"  -42", -42, -42},
        {"+7", 7, 7},         {"", 0, 0},    {"9000000000", 410065408, 9000000000LL},
        {"0x10", 0, 0},       {"3.9", 3, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(m_store.SetString("n", "v", c.value));
        EXPECT_EQ(m_store.GetInt("n", "v", 99), c.asInt);
        EXPECT_EQ(m_store.GetInt64("n", "v", 99), c.asInt64);
    }
    EXPECT_EQ(m_store.GetInt("n", "missing", 99), 99);
    EXPECT_EQ(m_store.GetInt("missing", "v", 99), 99);
    EXPECT_EQ(m_store.GetInt64("n", "missing", -5), -5);
    EXPECT_FLOAT_EQ(m_store.GetFloat("n", "missing", 1.5f), 1.5f);

    ASSERT_TRUE(m_store.SetFloat("n", "f", 0.25f));
    char buffer[16];
    int size = sizeof buffer;
    ASSERT_TRUE(m_store.GetString("n", "f", buffer, &size));
    EXPECT_STREQ(buffer, "0.250000");
    EXPECT_FLOAT_EQ(m_store.GetFloat("n", "f", 0), 0.25f);
    // 1e999 is beyond the float range and reads as infinity, not as the default.
    ASSERT_TRUE(m_store.SetString("n", "f", "1e999"));
    EXPECT_TRUE(std::isinf(m_store.GetFloat("n", "f", 0)));

    ASSERT_TRUE(m_store.SetString("n", "s", "abcdef"));
    // A size of 4 leaves room for three characters and the zero, so the text is cut and the call
    // still succeeds; size comes back as 3, without the zero.
    size = 4;
    ASSERT_TRUE(m_store.GetString("n", "s", buffer, &size));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(size, 3);
    size = 10;
    ASSERT_TRUE(m_store.GetString("n", "s", buffer, &size));
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(size, 6);
    size = 0;
    EXPECT_FALSE(m_store.GetString("n", "s", buffer, &size));
    EXPECT_FALSE(m_store.GetString("n", "none", buffer, &size));
}

TEST_F(JorvexConfigTest, SetterRefusals)
{
    EXPECT_FALSE(m_store.SetString("s", "k", "a<b"));
    EXPECT_FALSE(m_store.SetString("s<", "k", "v"));
    EXPECT_FALSE(m_store.SetString("s", "<k", "v"));
    // The marker's section name and key name are reserved separately: the key is refused in an
    // ordinary section too.
    EXPECT_FALSE(m_store.SetInt(CJorvexConfig::kMarkerSection, "k", 1));
    EXPECT_FALSE(m_store.SetInt("s", CJorvexConfig::kMarkerKey, 1));
    EXPECT_FALSE(m_store.SetFloat(nullptr, "k", 1));
    EXPECT_FALSE(m_store.SetString("s", "k", nullptr));
    // None of the refused calls left an entry behind, so the default 5 comes back.
    EXPECT_EQ(m_store.GetInt("s", "k", 5), 5);
    // The marker entry can be read like any other after a load.
    ASSERT_TRUE(m_store.Save(m_path.c_str(), nullptr));
    ASSERT_TRUE(m_store.Load(m_path.c_str(), nullptr));
    char buffer[64];
    int size = sizeof buffer;
    ASSERT_TRUE(m_store.GetString(CJorvexConfig::kMarkerSection, CJorvexConfig::kMarkerKey, buffer, &size));
    EXPECT_STREQ(buffer, CJorvexConfig::kMarkerText);
}

TEST_F(JorvexConfigTest, ExportsMakeAndFreeStores)
{
    IJorvexConfig* store = CreateJorvexConfig();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->SetInt("s", "k", 3));
    EXPECT_TRUE(store->Save(m_path.c_str(), "pw"));
    EXPECT_TRUE(store->Load(m_path.c_str(), "pw"));
    EXPECT_EQ(store->GetInt("s", "k", 0), 3);
    ReleaseJorvexConfig(store);
    ReleaseJorvexConfig(nullptr);
}
