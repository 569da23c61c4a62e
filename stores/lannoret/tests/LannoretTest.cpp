// The URL table: separators, pre-encoded values, loading rules, unknown and duplicate ids.
#include "stores/lannoret/LannoretObj.h"
#include "stores/lannoret/UrlEncode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Checks the address table through its interface, using a small XML file written afresh for each
// test. The entries cover the cases that matter: a plain base, one with a query, one with a
// fragment, a missing uri, a repeated id, ids that are absent or not numeric, and a uri that is no
// URL. The fixture loads the table in SetUp, so a test that wants another file has to call Unload
// first.
const char* kTable = R"(<?xml version="1.0" encoding="gb2312"?>
<urlconfig>
    <url id="1" uri="http://web.example/page.php"/>
    <url id="2" uri="https://web.example/list?x=0"/>
    <url id="3" uri="http://web.example/doc#top"/>
    <url id="4"/>
    <url id="5" uri="http://web.example/first">
        <requestparam><value>uid</value><value>token</value><value/></requestparam>
    </url>
    <url id="5" uri="http://web.example/second"/>
    <url id="x7" uri="http://never/"/>
    <url uri="http://no-id/"/>
    <url id="6" uri="http://web.example/?q"/>
    <url id="8" uri="not a url?x"/>
</urlconfig>
)";

class LannoretTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/land_lannoret_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_path = m_folder + "/urlconfig.xml";
        std::ofstream(m_path) << kTable;
        // The new table already holds one reference, which the smart pointer takes over.
        m_table = CRefPtr<ILannoretObj>::Adopt(CreateILannoretObj());
        ASSERT_TRUE(m_table);
        ASSERT_TRUE(m_table->Load(m_path.c_str()));
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string m_folder;
    std::string m_path;
    CRefPtr<ILannoretObj> m_table;
};

} // namespace

TEST_F(LannoretTest, SeparatorRules)
{
    const LannoretParams pairs = {{"a", "1"}, {"b", "2"}};
    struct Case
    {
        int id;
        const char* expected;
    };
    const Case cases[] = {
        {1, "http://web.example/page.php?a=1&b=2"},
        {2, "https://web.example/list?x=0&a=1&b=2"},
        {3, "http://web.example/doc#top&a=1&b=2"},
        {6, "http://web.example/?q&a=1&b=2"},
        {4, "?a=1&b=2"},            // no uri: an empty base
        {8, "not a url?x?a=1&b=2"}, // the parser refuses it: no query is seen
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        // Starts with a text no case expects, so a call that succeeds without writing the result
        // is noticed.
        std::string out = "unchanged";
        ASSERT_TRUE(m_table->BuildUrl(c.id, pairs, out));
        EXPECT_EQ(out, c.expected);
    }
    std::string out;
    // With no pairs the base comes back as it is, with no trailing separator.
    ASSERT_TRUE(m_table->BuildUrl(2, {}, out));
    EXPECT_EQ(out, "https://web.example/list?x=0");
}

TEST_F(LannoretTest, ValuesAreInsertedAsGiven)
{
    std::string out;
    ASSERT_TRUE(m_table->BuildUrl(1, {{"name", "%D5%C5%20x"}, {"r", "a&b=c"}}, out));
    // The '&' inside the second value goes in as it stands and reads as a further pair; the last
    // check shows the same character encoded first, as %26.
    EXPECT_EQ(out, "http://web.example/page.php?name=%D5%C5%20x&r=a&b=c");
    EXPECT_EQ(UrlEncodeQueryValue("\xD5\xC5 a&b=c/~_-."), "%D5%C5%20a%26b%3Dc%2F~_-.");
    ASSERT_TRUE(m_table->BuildUrl(1, {{"name", UrlEncodeQueryValue("a&b")}}, out));
    EXPECT_EQ(out, "http://web.example/page.php?name=a%26b");
}

TEST_F(LannoretTest, UnknownDuplicateAndMissingIds)
{
    std::string out = "unchanged";
    EXPECT_FALSE(m_table->GetBaseUrl(99, out));
    EXPECT_FALSE(m_table->BuildUrl(99, {{"a", "1"}}, out));
    EXPECT_FALSE(m_table->GetBaseUrl(7, out)); // "x7" is not an integer
    EXPECT_EQ(out, "unchanged");
    ASSERT_TRUE(m_table->GetBaseUrl(5, out));
    EXPECT_EQ(out, "http://web.example/first"); // the first of a repeated id
    ASSERT_TRUE(m_table->GetBaseUrl(4, out));
    EXPECT_EQ(out, "");

    // The name already there shows that results are appended. The two failing calls leave the
    // vector alone, so it still holds 4 names: the first one and three from the file, the last of
    // them empty.
    std::vector<std::string> names = {"kept"};
    ASSERT_TRUE(m_table->GetRequestParams(5, names));
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "uid", "token", ""}));
    EXPECT_FALSE(m_table->GetRequestParams(1, names));
    EXPECT_FALSE(m_table->GetRequestParams(99, names));
    EXPECT_EQ(names.size(), 4u);
}

TEST_F(LannoretTest, RepeatedLoadsAndUnload)
{
    EXPECT_FALSE(m_table->Load(m_path.c_str())); // already loaded
    m_table->Unload();
    std::string out;
    EXPECT_FALSE(m_table->GetBaseUrl(1, out));
    EXPECT_TRUE(m_table->Load(m_path.c_str()));
    EXPECT_TRUE(m_table->GetBaseUrl(1, out));

    // A failed load keeps an empty table until Unload.
    m_table->Unload();
    EXPECT_FALSE(m_table->Load((m_folder + "/none.xml").c_str()));
    // The path is good, but the failed attempt still holds its document, so this is refused until
    // Unload.
    EXPECT_FALSE(m_table->Load(m_path.c_str()));
    EXPECT_FALSE(m_table->GetBaseUrl(1, out));
    m_table->Unload();
    // The text stops inside a tag, so the file can be read but not parsed.
    std::ofstream(m_folder + "/broken.xml") << "<urlconfig><url id=\"1\"";
    EXPECT_FALSE(m_table->Load((m_folder + "/broken.xml").c_str()));
    m_table->Unload();
    EXPECT_TRUE(m_table->Load(m_path.c_str()));
}

TEST(Lannoret, ExtraInfoAndInterface)
{
    EXPECT_EQ(lannoret::ExtraInfo("http://h:80/p?q=1#f"), "?q=1#f");
    EXPECT_EQ(lannoret::ExtraInfo("http://h?q"), "?q");
    EXPECT_EQ(lannoret::ExtraInfo("http://h/p"), "");
    EXPECT_EQ(lannoret::ExtraInfo("/relative?q"), "");
    // The '?' and the 600 characters after it make 601; a long path before them is not cut off.
    EXPECT_EQ(lannoret::ExtraInfo("http://h/" + std::string(600, 'p') + "?" + std::string(600, 'q')).size(),
              601u);

    ILannoretObj* table = CreateILannoretObj();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->QueryInterface(&IID_ILannoretObj, 0x01010000), table);
    EXPECT_EQ(table->QueryInterface(&IID_IUnknownEx, 0x01010000), table);
    EXPECT_EQ(table->QueryInterface(&IID_ILannoretObj, 0x02010000), nullptr);
    // The queries above took no references, so this one release brings the count to zero. Version
    // 0x02010000 was refused although the interface id matched.
    EXPECT_EQ(table->Release(), 0);
}
