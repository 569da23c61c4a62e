// Web addresses over a real URL table: pairs and their order per id, the table entry used,
// encoding of every value, the secrets no address carries, and the lobby's own addresses.
#include "lobby/core/WebAddress.h"

#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The query of an address split into its pairs (values stay encoded).
Pairs QueryOf(const std::string& url)
{
    Pairs pairs;
    const auto q = url.find('?');
    if (q == std::string::npos)
        return pairs;
    std::size_t pos = q + 1;
    // Running up to and including the size gives a trailing "&" an empty last pair. For "u?a=1&b"
    // the items are "a=1" and "b"; then pos is 8, past the size of 7, and the loop ends.
    while (pos <= url.size())
    {
        const auto end = std::min(url.find('&', pos), url.size());
        const std::string item = url.substr(pos, end - pos);
        const auto eq = item.find('=');
        // Splits at the first "=". An item without one becomes a name with an empty value.
        pairs.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
        pos = end + 1;
    }
    return pairs;
}

// Keeps order and duplicates, so comparing with a list also catches a pair that was moved or
// repeated.
std::vector<std::string> NamesOf(const Pairs& pairs)
{
    std::vector<std::string> names;
    for (const auto& pair : pairs)
        names.push_back(pair.first);
    return names;
}

// The first match counts. The marker for a missing name differs from an empty string, so the tests
// can tell a dropped pair from one sent without a value.
std::string ValueOf(const Pairs& pairs, const std::string& name)
{
    for (const auto& pair : pairs)
        if (pair.first == name)
            return pair.second;
    return "(absent)";
}

// The names that follow the id's own pairs in an address from Build, in the order the tests
// demand.
const std::vector<std::string> kCommon = {"urlid", "subid",   "tnid",  "platid",  "mobileUID",
                                          "api_key", "token", "client", "username"};

// Gives the tests a table loaded from a real file and one fixed player. GoogleTest builds a new
// object for each test, so neither folder nor table carries over.
class WebAddressTest : public ::testing::Test
{
protected:
    // Loads a URL table with the given entries.
    void LoadTable(const std::string& entries)
    {
        // A failed ASSERT leaves just this function. The failure is recorded, but the calling test
        // goes on.
        ASSERT_TRUE(m_folder.Write("urlconfig.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<urlconfig>\n" +
                                                        entries + "</urlconfig>\n"));
        m_table = CRefPtr<ILannoretObj>::Adopt(CreateILannoretObj());
        ASSERT_TRUE(m_table);
        ASSERT_TRUE(m_table->Load((m_folder / "urlconfig.xml").c_str()));
    }

    // The page key, the log-on text and the token are filled, so an empty value in an address
    // means that the builder left it out, not that there was nothing to send.
    lobby::WebIdentity Identity() const
    {
        lobby::WebIdentity id;
        id.userId = 12345;
        id.memberOrder = 2;
        id.mobileUid = 77;
        id.apiKey = "KEY1";
        id.account = "\xD5\xC5\xC8\xFD"; // a code page 936 name
        id.logonText = "secret";
        id.token = "tok";
        return id;
    }
    lobby::WebSettings Settings() const
    {
        lobby::WebSettings s;
        s.tnid = 9;
        s.platId = 3;
        s.client = "15";
        s.logoned = true;
        return s;
    }

    testkit::TempFolder m_folder{"webaddr"};
    CRefPtr<ILannoretObj> m_table;
};

// Compares the complete list of names, so an extra, missing or moved pair fails. The table has
// entry 0 alone, which serves all the ids listed.
TEST_F(WebAddressTest, EachIdGetsItsPairsInOrderBeforeTheCommonOnes)
{
    LoadTable(R"(<url id="0" uri="https://web.example/entry"/>)");
    struct Row
    {
        int urlid;
        std::vector<std::string> own;
    };
    // An id without pairs of its own, such as 7000, still gets an address with the common ones.
    const Row rows[] = {
        {4, {"id", "userid", "code", "memberorder"}},
        {24, {"id", "userid", "code", "memberorder"}},
        {16, {"userid", "code", "memberorder"}},
        {33, {"userid", "code", "memberorder"}},
        {13, {"gameid", "userid", "matchtype"}},
        {21, {"userid", "code", "memberorder", "a", "p", "logoned"}},
        {28, {"userid", "code", "memberorder", "webid", "a", "p", "logoned"}},
        {29, {"userid", "code"}},
        {302, {"userid", "code"}},
        {49, {"userid", "code"}},
        {56, {"userid", "code"}},
        {58, {"userid", "code"}},
        {32, {"webgameid", "userid", "code", "memberorder"}},
        {303, {"userid"}},
        {7000, {}},
    };
    const lobby::CWebAddress web(*m_table.Get());
    const lobby::WebIdentity id = Identity();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.urlid);
        // After the url id come the sub id, the game or web id and the match type. The value tests
        // below show which pair takes which number.
        const std::string url = web.Build({row.urlid, 12, 500, 3}, &id, Settings());
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        ASSERT_EQ(url.rfind("https://web.example/entry?", 0), 0u) << url;
        std::vector<std::string> expected = row.own;
        expected.insert(expected.end(), kCommon.begin(), kCommon.end());
        EXPECT_EQ(NamesOf(QueryOf(url)), expected);
    }
}

TEST_F(WebAddressTest, ValuesOfALoggedInRequest)
{
    LoadTable(R"(<url id="0" uri="https://web.example/entry"/>)");
    const lobby::CWebAddress web(*m_table.Get());
    const lobby::WebIdentity id = Identity();
    // The 12 appears twice, as id among the own pairs and as subid among the common ones.
    const Pairs q = QueryOf(web.Build({4, 12, 0, 0}, &id, Settings()));
    EXPECT_EQ(ValueOf(q, "id"), "12");
    EXPECT_EQ(ValueOf(q, "subid"), "12");
    EXPECT_EQ(ValueOf(q, "userid"), "12345");
    // The digest of the user id and the page key the log-in brought ("12345KEY1"), not of the
    // check text every client holds.
    EXPECT_EQ(ValueOf(q, "code"), "178915766e31bb538482857445c0a3cc");
    EXPECT_EQ(ValueOf(q, "memberorder"), "2");
    EXPECT_EQ(ValueOf(q, "tnid"), "9");
    EXPECT_EQ(ValueOf(q, "platid"), "3");
    EXPECT_EQ(ValueOf(q, "mobileUID"), "77");
    // The page key, the token and the room's ticket leave the lobby in no address: each would
    // let whoever reads the address (another program, the log) act as the player on its own.
    EXPECT_EQ(ValueOf(q, "api_key"), "");
    EXPECT_EQ(ValueOf(q, "token"), "");
    EXPECT_EQ(ValueOf(q, "client"), "15");
    EXPECT_EQ(ValueOf(q, "username"), "%E5%BC%A0%E4%B8%89"); // UTF-8 of the name, encoded

    const Pairs game = QueryOf(web.Build({28, 1, 61, 0}, &id, Settings()));
    EXPECT_EQ(ValueOf(game, "webid"), "61");
    EXPECT_EQ(ValueOf(game, "a"), "%E5%BC%A0%E4%B8%89");
    // The pair stays in the address but is empty, although the identity holds a log-on text.
    EXPECT_EQ(ValueOf(game, "p"), "");
    EXPECT_EQ(ValueOf(game, "logoned"), "1");
    // For id 13 the third number goes out as gameid and the fourth as matchtype.
    const Pairs match = QueryOf(web.Build({13, 1, 800, 4}, &id, Settings()));
    EXPECT_EQ(ValueOf(match, "gameid"), "800");
    EXPECT_EQ(ValueOf(match, "matchtype"), "4");

    // The same builder for another user: nothing of the first one's texts stays.
    lobby::WebIdentity next = id;
    next.account = "\xC0\xEE\xCB\xC4"; // another code page 936 name
    // The builder has just encoded another account, so both places that carry the name are checked
    // again, and then once more with no identity at all.
    const Pairs nextQ = QueryOf(web.Build({21, 0, 0, 0}, &next, Settings()));
    EXPECT_EQ(ValueOf(nextQ, "username"), "%E6%9D%8E%E5%9B%9B");
    EXPECT_EQ(ValueOf(nextQ, "a"), "%E6%9D%8E%E5%9B%9B");
    EXPECT_EQ(ValueOf(QueryOf(web.Build({21, 0, 0, 0}, nullptr, Settings())), "a"), "");

    // Setting a different check text makes the order visible: while the identity has a page key
    // the digest ignores this text, and after the key is cleared the digest uses it.
    lobby::WebSettings other = Settings();
    other.checkText = "OtherCheckText";
    lobby::WebIdentity seven = id;
    seven.userId = 7;
    EXPECT_EQ(ValueOf(QueryOf(web.Build({29, 0, 0, 0}, &seven, other)), "code"),
              "cf74b185c17a2b98819382daae5e1aa3"); // "7KEY1": the log-in's key goes before the setting
    // A log-in that brought no page key: the check text of the setting.
    seven.apiKey.clear();
    EXPECT_EQ(ValueOf(QueryOf(web.Build({29, 0, 0, 0}, &seven, other)), "code"),
              "90b946eaa4c8b659ae85f322a0656122"); // "7OtherCheckText"
}

// The pairs are still sent with empty values; a dropped pair would read as "(absent)" and fail.
// The user id is empty too, not 0.
TEST_F(WebAddressTest, WithoutAnAccountTheUserValuesAreEmpty)
{
    LoadTable(R"(<url id="0" uri="https://web.example/entry"/>)");
    const lobby::CWebAddress web(*m_table.Get());
    const Pairs q = QueryOf(web.Build({21, 0, 0, 0}, nullptr, Settings()));
    for (const char* name : {"userid", "code", "memberorder", "a", "p", "mobileUID", "api_key", "token", "username"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(ValueOf(q, name), "");
    }
    // Values from the settings don't depend on an account.
    EXPECT_EQ(ValueOf(q, "tnid"), "9");
}

TEST_F(WebAddressTest, EveryTextIsEncodedSoNoneAddsOrCutsPairs)
{
    LoadTable(R"(<url id="0" uri="https://web.example/entry"/>)");
    const lobby::CWebAddress web(*m_table.Get());
    lobby::WebIdentity id = Identity();
    // Unencoded, this name would add a second userid and cut off the rest of the address at the
    // "#".
    id.account = "x&userid=1#frag";
    lobby::WebSettings s = Settings();
    s.client = "c&d";
    const std::string url = web.Build({21, 0, 0, 0}, &id, s);
    EXPECT_EQ(url.find('#'), std::string::npos);
    const Pairs q = QueryOf(url);
    // Id 21 has six pairs of its own and nine common ones follow, so 15 in all. The count matters
    // because ValueOf returns the first match and would miss an added second userid.
    EXPECT_EQ(q.size(), 6u + kCommon.size());
    EXPECT_EQ(ValueOf(q, "a"), "x%26userid%3D1%23frag");
    EXPECT_EQ(ValueOf(q, "userid"), "12345");
    EXPECT_EQ(ValueOf(q, "client"), "c%26d");
}

TEST_F(WebAddressTest, TheTableEntryAndItsSchemeDecide)
{
    struct Row
    {
        const char* name;
        const char* entries;
        int urlid;
        const char* prefix; // "" = no address
    };
    // Entry 0 goes before the id's own entry, even when its scheme is refused: the row with the
    // file scheme gives no address although entry 4 would be usable. The scheme is compared
    // without regard to case but sent as written.
    const Row rows[] = {
        {"entry 0 serves every id",
         R"(<url id="0" uri="https://zero.example/"/><url id="4" uri="https://four.example/"/>)", 4,
         "https://zero.example/?"},
        {"own entry without entry 0", R"(<url id="4" uri="https://four.example/p"/>)", 4,
         "https://four.example/p?"},
        {"plain http", R"(<url id="4" uri="http://four.example/p"/>)", 4, "http://four.example/p?"},
        {"scheme in capitals", R"(<url id="4" uri="HTTPS://four.example/p"/>)", 4, "HTTPS://four.example/p?"},
        {"unknown id", R"(<url id="5" uri="https://five.example/"/>)", 4, ""},
        {"other scheme", R"(<url id="4" uri="javascript:alert(1)//"/>)", 4, ""},
        {"file scheme on entry 0", R"(<url id="0" uri="file:///etc/passwd"/><url id="4" uri="https://x/"/>)",
         4, ""},
        {"entry without address", R"(<url id="4"/>)", 4, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        LoadTable(row.entries);
        // Built after the load in each round, because LoadTable replaces the table object.
        const lobby::CWebAddress web(*m_table.Get());
        const lobby::WebIdentity id = Identity();
        const std::string url = web.Build({row.urlid, 1, 0, 0}, &id, Settings());
        if (std::string(row.prefix).empty())
        {
            // A refused row gives an empty string, so there is no query to look into.
            EXPECT_EQ(url, "");
            continue;
        }
        ASSERT_EQ(url.rfind(row.prefix, 0), 0u) << url;
        const Pairs q = QueryOf(url);
        EXPECT_EQ(ValueOf(q, "userid"), "12345");
        EXPECT_EQ(ValueOf(q, "code"), "178915766e31bb538482857445c0a3cc");
    }
}

// These addresses have fixed pairs of their own instead of the common list, so they are compared
// as whole strings.
TEST_F(WebAddressTest, TheLobbysOwnAddresses)
{
    LoadTable(R"(<url id="0" uri="https://zero.example/w"/><url id="1" uri="https://one.example/up"/>)"
              R"(<url id="3" uri="https://three.example/ver"/>)");
    const lobby::CWebAddress web(*m_table.Get());
    // The call gets a user id and the settings but no identity, so the page key can't be part of
    // this code. The memberorder is a fixed 1, not the player's 2.
    EXPECT_EQ(web.ReturnToLobby(12345, Settings()),
              "https://zero.example/w?userid=12345&code=120765b7b47d2bd3400395f145e59478&returntolobby=1&"
              "memberorder=1&urlid=18");
    EXPECT_EQ(web.GameDownload(800, "1.2", "0.1.2.0"), "https://zero.example/w?id=800&packver=1%2E2&exever=0%2E1%2E2%2E0&urlid=2");
    // The last argument chooses the table entry: false takes entry 0, true takes the entry of the
    // request's own id. An empty packver is sent as an empty pair.
    EXPECT_EQ(web.LobbyVersionCheck("0.1.2.0", "", Settings(), false),
              "https://zero.example/w?urlid=3&version=0%2E1%2E2%2E0&packver=&platid=3&client=15");
    EXPECT_EQ(web.LobbyVersionCheck("1", "2", Settings(), true),
              "https://three.example/ver?urlid=3&version=1&packver=2&platid=3&client=15");
    // The id 50000 comes from the method itself; the caller passes just the two versions and the
    // choice of entry.
    EXPECT_EQ(web.LobbyUpgrade("1", "2", false), "https://zero.example/w?urlid=1&id=50000&exever=1&packver=2");
    EXPECT_EQ(web.LobbyUpgrade("1", "2", true), "https://one.example/up?urlid=1&id=50000&exever=1&packver=2");

    LoadTable(R"(<url id="3" uri="https://three.example/ver"/>)");
    const lobby::CWebAddress without0(*m_table.Get());
    EXPECT_EQ(without0.GameDownload(800, "", ""), "") << "entry 0 only";
}

TEST(OpenExternalUrl, RefusesEverythingButWebAddresses)
{
    // None of these may reach the desktop's opener (which would run or open them).
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "cvgame://lobby/?urlid=1", "-x", "",
                            "https://x.example/a b"})
    {
        SCOPED_TRACE(url);
        // The last address has a proper scheme but contains a blank, so a good prefix is not
        // enough to be accepted.
        EXPECT_FALSE(lobby::OpenExternalUrl(url));
    }
}

TEST(WebIdentity, ReadsTheAccountRecordFields)
{
    // Zero-filled at exactly the required size, so the byte after a short text ends it.
    std::vector<std::uint8_t> record(lobby::kAccountRecordSize, 0);
    // Writes the lowest byte first: 12345 is 0x3039 and becomes 39 30 00 00. The shift works on
    // the unsigned value, so a negative number would be split into bytes just as well.
    auto putInt = [&](std::size_t at, std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            record[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
    };
    // Copies the characters without a terminator and without a length check, so the text must fit
    // between its offset and the end of the record.
    auto putText = [&](std::size_t at, const std::string& t) { std::copy(t.begin(), t.end(), record.begin() + at); };
    putInt(0, 544);
    putInt(4, 12345);
    putText(80, "KEY1");
    putInt(116, 77);
    putInt(164, 2);
    putText(204, "\xD5\xC5\xC8\xFD");
    putText(276, std::string(36, 'p')); // fills its field: ends at the next one
    // Takes up bytes 388 to 543, and the whole text must come back uncut.
    putText(388, std::string(156, 't'));
    const auto id = lobby::IdentityFromAccountRecord(record);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->userId, 12345);
    EXPECT_EQ(id->apiKey, "KEY1");
    EXPECT_EQ(id->mobileUid, 77);
    EXPECT_EQ(id->memberOrder, 2);
    EXPECT_EQ(id->account, "\xD5\xC5\xC8\xFD");
    EXPECT_EQ(id->logonText, std::string(36, 'p'));
    EXPECT_EQ(id->token, std::string(156, 't'));
    // One byte less and no identity is returned, rather than one with some fields filled.
    record.pop_back();
    EXPECT_FALSE(lobby::IdentityFromAccountRecord(record));
}

} // namespace

TEST(AddressForLog, KeepsNoQueryNorFragment)
{
    // Whatever follows the first "?" or "#" is replaced by "?...", so the log still shows that
    // something was cut. An address with neither, and an empty one, come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"https://web.example/entry?userid=1&code=0123456789abcdef0123456789abcdef",
         "https://web.example/entry?..."},
        {"https://web.example/entry#code=abc", "https://web.example/entry?..."},
        {"https://web.example/entry", "https://web.example/entry"},
        {"", ""},
    };
    for (const auto& [address, logged] : cases)
        EXPECT_EQ(lobby::AddressForLog(address), logged) << address;
}
