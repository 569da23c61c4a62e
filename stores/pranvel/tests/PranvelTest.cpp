// The account-history store: printed XML, list ordering and merging, guest-tip days, encrypted files.
#include "stores/pranvel/PranvelImpl.h"

#include "outside/sealmire/Sealmire.h"

#include "testkit/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using pranvel::CPranvelImpl;
using pranvel::PranvelEnvironment;
using Store = CRefImpl<CPranvelImpl>; // held on the stack, never released to 0
namespace fs = std::filesystem;

namespace
{

// It has the form LoadHistoryKey accepts, 32 lower-case hexadecimal characters, so
// KeySettingAndExport can write it to a settings file and expect it back unchanged.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// Gives each test its own temporary folder and stores whose key, fallback folder and date are
// fixed. WriteHistory plants files with hand-written XML, including text that BuildText would not
// print, and Names turns a list into a vector so that its order can be compared in one step.
class PranvelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters with the name it picked, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/land_pranvel_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        // The fallback folder starts empty: a Load whose own path fails finds nothing here until a
        // test plants a userhis.xml.
        fs::create_directory(m_folder + "/program");
        m_path = m_folder + "/userhis.xml";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // An environment with a fixed date that tests can move.
    PranvelEnvironment Environment()
    {
        PranvelEnvironment environment;
        environment.key = kKey;
        environment.fallbackFolder = m_folder + "/program";
        // The lambda captures the fixture and reads the date at the time of the call, so changing
        // m_month or m_day also moves the clock of stores that already exist.
        environment.today = [this](int& month, int& day)
        {
            month = m_month;
            day = m_day;
            return true;
        };
        return environment;
    }
    // Stores `text` as an encrypted history file at `path`.
    static void WriteHistory(const std::string& path, const std::string& text, const std::string& key = kKey)
    {
        void* handle = OpenEncrpytFile(path.c_str(), 1, key.data(), static_cast<int>(key.size()));
        // A failed ASSERT leaves only this helper, not the test that called it; later failures in
        // the same test may stem from here.
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(WriteEncrpytFile(handle, text.data(), static_cast<unsigned>(text.size())),
                  static_cast<int>(text.size()));
        ASSERT_EQ(CloseEncrpytFile(handle), 1);
    }
    static std::vector<std::string> Names(CPranvelImpl& store, bool accountList)
    {
        std::vector<std::string> names;
        tagHistoryRecord record{};
        // The loop needs no count: GetHistoryItem returns false for the first index past the end.
        for (unsigned i = 0; store.GetHistoryItem(i, &record, accountList); ++i)
            names.push_back(record.username);
        return names;
    }

    std::string m_folder;
    std::string m_path;
    int m_month = 3;
    int m_day = 14;
};

// The record starts zeroed, so the bytes after each short string are known, which the memcmp in
// RoundTripThroughTheEncryptedFile relies on. The ampersand in the password makes the printed XML
// show its escaping.
tagProxyRecord Proxy()
{
    tagProxyRecord proxy{};
    proxy.mode = 2;
    proxy.type = 1;
    std::strcpy(proxy.host, "proxy.example");
    proxy.port = 3128;
    std::strcpy(proxy.user, "pu");
    std::strcpy(proxy.password, "p&w");
    return proxy;
}

} // namespace

TEST_F(PranvelTest, GoldenPrintedXml)
{
    Store store(Environment());
    // The mode is not kept as given: 5 is printed as logonmode 1 below.
    ASSERT_TRUE(store.SetLastUser("alice", "pw1", 5));
    // Both lists come out newest first, for different reasons. The mobile list appends (A, B, C)
    // and is printed backwards, while the account list puts new entries in front (carol, bob) and
    // is printed as it stands.
    store.AddHistory("A", "a", 1, false);
    store.AddHistory("B", "b", 0, false);
    store.AddHistory("C", "c", 2, false);
    store.AddHistory("bob", "x", 1, true);
    store.AddHistory("carol", "y", 0, true);
    store.SetOption(false);
    store.SetProxy(Proxy(), false);
    store.SetText("server-2");
    EXPECT_EQ(store.BuildText(),
              "<config>\n"
              "    <logon username=\"alice\" password=\"pw1\" logonmode=\"1\" />\n"
              "    <history>\n"
              "        <mobile>\n"
              "            <user username=\"C\" password=\"c\" pwdcount=\"2\" />\n"
              "            <user username=\"B\" password=\"b\" pwdcount=\"0\" />\n"
              "            <user username=\"A\" password=\"a\" pwdcount=\"1\" />\n"
              "        </mobile>\n"
              "        <account>\n"
              "            <user username=\"carol\" password=\"y\" pwdcount=\"0\" />\n"
              "            <user username=\"bob\" password=\"x\" pwdcount=\"1\" />\n"
              "        </account>\n"
              "    </history>\n"
              "    <guest tip=\"0\" month=\"3\" day=\"14\" />\n"
              "    <netset>\n"
              "        <proxy useproxytype=\"2\" proxytype=\"1\" ip=\"proxy.example\" port=\"3128\" "
              "username=\"pu\" password=\"p&amp;w\" />\n"
              "        <logonserver name=\"server-2\" />\n"
              "    </netset>\n"
              "</config>\n");

    // A transient proxy is not written; an empty store writes guest and netset only.
    Store empty(Environment());
    // With true the proxy is transient, so the expected text has no proxy element. It has no logon
    // or history element either, since no user was set and both lists are empty.
    empty.SetProxy(Proxy(), true);
    EXPECT_EQ(empty.BuildText(), "<config>\n"
                                 "    <guest tip=\"1\" month=\"3\" day=\"14\" />\n"
                                 "    <netset>\n"
                                 "        <logonserver name=\"\" />\n"
                                 "    </netset>\n"
                                 "</config>\n");
}

TEST_F(PranvelTest, RoundTripThroughTheEncryptedFile)
{
    Store store(Environment());
    // These four bytes are not valid UTF-8; they must come back byte for byte, and GetLastUser
    // must report 4 as their length.
    store.SetLastUser("\xD5\xC5\xC8\xFD", "secret", 0);
    store.AddHistory("A", "a", 1, false);
    store.AddHistory("B", "b", 0, false);
    store.AddHistory("C", "c", 2, false);
    store.AddHistory("dave", "d", 3, true);
    store.SetProxy(Proxy(), false);
    store.SetText("srv");
    ASSERT_TRUE(store.Save(m_path.c_str()));
    std::ifstream raw(m_path, std::ios::binary);
    // The bytes are kept for two checks: that the password does not appear in plain text, and
    // later as the source of the damaged copy.
    const std::string bytes{std::istreambuf_iterator<char>(raw), {}};
    EXPECT_EQ(bytes.find("secret"), std::string::npos);

    Store loaded(Environment());
    ASSERT_TRUE(loaded.Load(m_path.c_str(), false));
    char buffer[64];
    // The size goes in as the room in the buffer and comes back as the length without the
    // terminator.
    int size = sizeof buffer;
    ASSERT_TRUE(loaded.GetLastUser(buffer, &size));
    EXPECT_STREQ(buffer, "\xD5\xC5\xC8\xFD");
    EXPECT_EQ(size, 4);
    EXPECT_EQ(loaded.GetLogonMode(), 0);
    EXPECT_FALSE(loaded.GetFlag());
    // Loading appends in file order, so one save and load turns A, B, C into C, B, A; a second
    // round would turn it back.
    EXPECT_EQ(Names(loaded, false), (std::vector<std::string>{"C", "B", "A"})); // saved reversed
    EXPECT_EQ(Names(loaded, true), std::vector<std::string>{"dave"});
    tagProxyRecord proxy{};
    // The false result does not mean that nothing was delivered: the comparison below shows the
    // record was filled.
    EXPECT_FALSE(loaded.GetProxy(&proxy));
    const tagProxyRecord expected = Proxy();
    EXPECT_EQ(std::memcmp(&proxy, &expected, sizeof proxy), 0);
    std::string server;
    loaded.GetText(&server);
    EXPECT_EQ(server, "srv");

    // Another key cannot read it; nor can a changed file.
    PranvelEnvironment other = Environment();
    // The key has the same length as kKey, so only its value can make the load fail.
    other.key = "ffffffffffffffffffffffffffffffff";
    Store stranger(other);
    EXPECT_FALSE(stranger.Load(m_path.c_str(), false));
    std::string changed = bytes;
    // One flipped bit in the middle of the file must be enough for Load to refuse it. The copy
    // comes from the bytes read earlier, because a file that the key cannot open is moved aside,
    // as HistoryKeyTest checks.
    changed[changed.size() / 2] ^= 0x40;
    // The stream is a temporary, closed at the end of the statement, so the whole file is on disk
    // before Load opens it.
    std::ofstream(m_path, std::ios::binary | std::ios::trunc) << changed;
    EXPECT_FALSE(loaded.Load(m_path.c_str(), false));
}

TEST_F(PranvelTest, AccountListOrdering)
{
    Store store(Environment());
    const int a = store.AddHistory("A1", "x", 0, true);
    const int b = store.AddHistory("B1", "x", 0, true);
    const int c = store.AddHistory("C1", "x", 0, true);
    EXPECT_EQ(Names(store, true), (std::vector<std::string>{"C1", "B1", "A1"}));
    // Updating swaps the entry with the first one.
    EXPECT_EQ(store.AddHistory("a1", "new", 4, true), a);
    // This is a swap, not a move to the front, which would give A1, C1, B1. The name matched
    // without regard to case, and the entry kept its old spelling and id.
    EXPECT_EQ(Names(store, true), (std::vector<std::string>{"A1", "B1", "C1"}));
    tagHistoryRecord record{};
    ASSERT_TRUE(store.GetHistoryItem(0, &record, true));
    EXPECT_STREQ(record.password, "new");
    EXPECT_EQ(record.pwdcount, 4);
    const int d = store.AddHistory("D1", "x", 0, true);
    // The ids so far are 1, 2 and 3; the update of A1 used none, so the next is 4.
    EXPECT_EQ(d, 4);
    EXPECT_EQ(Names(store, true), (std::vector<std::string>{"D1", "A1", "B1", "C1"}));
    EXPECT_TRUE(store.RemoveHistory(b, true));
    // Removing an id that is not in the list also returns true, so the result does not tell
    // whether an entry went away.
    EXPECT_TRUE(store.RemoveHistory(99, true));
    EXPECT_EQ(Names(store, true), (std::vector<std::string>{"D1", "A1", "C1"}));
    EXPECT_EQ(store.GetHistoryCount(true), 3);
    EXPECT_FALSE(store.GetHistoryItem(3, &record, true));
    EXPECT_FALSE(store.GetHistoryItem(0, nullptr, true));
    (void)c;
    // The mobile list appends and keeps its place on update.
    store.AddHistory("M1", "x", 0, false);
    store.AddHistory("M2", "x", 0, false);
    // The mobile list has its own counter: M2 has id 2 although the account list has already
    // reached 4.
    EXPECT_EQ(store.AddHistory("m2", "y", 1, false), 2);
    EXPECT_EQ(Names(store, false), (std::vector<std::string>{"M1", "M2"}));
    // Long names are cut to 49 bytes on a character boundary.
    store.AddHistory(std::string(60, '\xB0').c_str(), "x", 0, false);
    ASSERT_TRUE(store.GetHistoryItem(2, &record, false));
    // The bytes count as two-byte characters. A cut at 49 would split the 25th, so 24 whole
    // characters, 48 bytes, remain.
    EXPECT_EQ(std::strlen(record.username), 48u);
}

TEST_F(PranvelTest, MergingLoadAddsOnlyNewNamesAndKeepsNetSettings)
{
    WriteHistory(m_path,
                 "<config><logon username=\"u\" password=\"p\" logonmode=\"0\"/>"
                 "<history><mobile><user username=\"M\"/></mobile>"
                 "<account><user username=\"ab\" password=\"1\" pwdcount=\"1\"/><user username=\"x\"/>"
                 "<user username=\"cd\"/></account></history>"
                 "<netset><proxy useproxytype=\"2\" ip=\"h1\" port=\"1\"/><logonserver name=\"s1\"/></netset>"
                 "</config>");
    const std::string second = m_folder + "/portal.xml";
    // Against the first file, M and cd are repeated names and N and ef are new; the proxy host and
    // server name differ, so a merge that took them over would be noticed.
    WriteHistory(second, "<config><logon username=\"v\" password=\"q\" logonmode=\"7\"/>"
                         "<history><mobile><user username=\"M\"/><user username=\"N\"/></mobile>"
                         "<account><user username=\"cd\"/><user username=\"ef\"/></account></history>"
                         "<netset><proxy ip=\"h2\"/><logonserver name=\"s2\"/></netset></config>");
    Store store(Environment());
    ASSERT_TRUE(store.Load(m_path.c_str(), false));
    EXPECT_EQ(Names(store, true), (std::vector<std::string>{"ab", "cd"})); // "x" is too short
    EXPECT_EQ(store.GetLogonMode(), 0);
    ASSERT_TRUE(store.Load(second.c_str(), true));
    EXPECT_EQ(Names(store, true), (std::vector<std::string>{"ab", "cd", "ef"}));
    EXPECT_EQ(Names(store, false), (std::vector<std::string>{"M", "N"}));
    tagHistoryRecord record{};
    ASSERT_TRUE(store.GetHistoryItem(2, &record, true));
    // The first load counts ab 1, x 2 and cd 3; the merge counts the repeated cd as 4, which
    // leaves 5 for ef.
    EXPECT_EQ(record.id, 5); // ids count the dropped entries too
    tagProxyRecord proxy{};
    store.GetProxy(&proxy);
    EXPECT_STREQ(proxy.host, "h1");
    std::string server;
    store.GetText(&server);
    EXPECT_EQ(server, "s1");
    // Every load empties the last user; the mode follows logonmode; Save goes to the last path.
    char buffer[64];
    int size = sizeof buffer;
    ASSERT_TRUE(store.GetLastUser(buffer, &size));
    EXPECT_STREQ(buffer, "");
    // The second file's logonmode of 7 is read as 2, the mode without a user, whereas the first
    // file's 0 was kept.
    EXPECT_EQ(store.GetLogonMode(), 2);
    // A null path means the path of the last Load, here the second file, which then holds the
    // merged lists.
    ASSERT_TRUE(store.Save(nullptr));
    Store reread(Environment());
    ASSERT_TRUE(reread.Load(second.c_str(), false));
    EXPECT_EQ(Names(reread, true), (std::vector<std::string>{"ab", "cd", "ef"}));
}

TEST_F(PranvelTest, GuestTipReturnsOnAnotherDay)
{
    Store store(Environment());
    store.SetOption(false);
    ASSERT_TRUE(store.Save(m_path.c_str()));
    struct Case
    {
        int month, day;
        bool tip;
    };
    // The tip stays off only on the saved date. The third case keeps the day and changes the
    // month, so comparing days alone would fail it.
    for (const Case c : {Case{3, 14, false}, Case{3, 15, true}, Case{4, 14, true}})
    {
        // Names the failing case by its date: 315 stands for month 3, day 15.
        SCOPED_TRACE(c.month * 100 + c.day);
        m_month = c.month;
        m_day = c.day;
        Store loaded(Environment());
        ASSERT_TRUE(loaded.Load(m_path.c_str(), false));
        EXPECT_EQ(loaded.GetOption(), c.tip);
    }
}

TEST_F(PranvelTest, LastUserAndUrlEntry)
{
    Store store(Environment());
    EXPECT_TRUE(store.GetFlag());
    EXPECT_EQ(store.GetLogonMode(), 2);
    ASSERT_TRUE(store.SetLastUser("user", "pass", 1));
    EXPECT_EQ(store.GetLogonMode(), 1);
    EXPECT_FALSE(store.GetFlag());
    // "pass" needs five bytes with its terminator, one more than there is room for.
    char small[4];
    int size = sizeof small;
    EXPECT_FALSE(store.GetLastPassword(small, &size)); // does not fit: nothing written
    EXPECT_FALSE(store.GetLastPassword(nullptr, &size));
    store.ClearLastUser();
    EXPECT_EQ(store.GetLogonMode(), 2);
    EXPECT_FALSE(store.GetFlag()); // left as it was

    char url[256];
    int value = 0;
    EXPECT_FALSE(store.GetUrlEntry(url, &value));
    // Text that is too long is cut, not refused: 300 characters become 255, which with the
    // terminator just fill the 256-byte buffer.
    EXPECT_TRUE(store.SetUrlEntry(std::string(300, 'u').c_str(), 9));
    ASSERT_TRUE(store.GetUrlEntry(url, &value));
    EXPECT_EQ(std::strlen(url), 255u);
    EXPECT_EQ(value, 9);
    // A value of 0 returns false even though there is text, and it also removes the entry set
    // before, as the next call shows.
    EXPECT_FALSE(store.SetUrlEntry("x", 0));
    EXPECT_FALSE(store.GetUrlEntry(url, &value));
}

TEST_F(PranvelTest, FailedLoadsAndTheProgramFolderFallback)
{
    Store store(Environment());
    // This entry shows whether a failed load touches the lists: it must survive the missing file,
    // the empty text and the broken XML below, although none of these loads is a merge.
    store.AddHistory("keep", "x", 0, true);
    EXPECT_FALSE(store.Load((m_folder + "/none.xml").c_str(), false));
    EXPECT_EQ(store.GetHistoryCount(true), 1); // nothing changed
    WriteHistory(m_path, "");
    EXPECT_FALSE(store.Load(m_path.c_str(), false));
    WriteHistory(m_path, "not xml <");
    EXPECT_FALSE(store.Load(m_path.c_str(), false));
    EXPECT_EQ(store.GetHistoryCount(true), 1);

    // A history beside the program is read in place and saved to the asked path.
    const std::string installed = m_folder + "/program/userhis.xml";
    WriteHistory(installed,
                 "<config><history><account><user username=\"setup\"/></account></history></config>");
    const std::string target = m_folder + "/data.xml";
    // The target does not exist, so Load reads the file in the fallback folder but still remembers
    // the target as its path. That is why the Save(nullptr) below creates the target.
    ASSERT_TRUE(store.Load(target.c_str(), false));
    EXPECT_EQ(Names(store, true), std::vector<std::string>{"setup"});
    EXPECT_TRUE(fs::exists(installed));
    ASSERT_TRUE(store.Save(nullptr));
    EXPECT_TRUE(fs::exists(target));
    // Save does not create a missing parent folder; it fails.
    EXPECT_FALSE(store.Save((m_folder + "/missing/dir.xml").c_str()));
}

TEST_F(PranvelTest, KeySettingAndExport)
{
    const std::string settings = m_folder + "/Pranvel.ini";
    EXPECT_EQ(pranvel::LoadHistoryKey(settings), "");
    std::ofstream(settings) << "[Sealmire]\nHistoryKey=" << kKey << "\n";
    EXPECT_EQ(pranvel::LoadHistoryKey(settings), kKey);
    std::ofstream(settings, std::ios::trunc) << "[Sealmire]\nHistoryKey=short\n";
    EXPECT_EQ(pranvel::LoadHistoryKey(settings), "");

    // The export makes its key in the user's config folder: a private one here.
    const testkit::ScopedEnv config("XDG_CONFIG_HOME", m_folder.c_str());
    // With no session bus the key goes to a key file instead of a Secret Service. Both variables
    // must be set before CreateIPranvel, or the test could reach the user's own key.
    const testkit::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    IPranvel* store = CreateIPranvel();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->QueryInterface(&IID_IPranvel, 0x01010000), store);
    // The last byte of the version, AB here, does not prevent a match, while the 01 one byte
    // higher in the next query does.
    EXPECT_EQ(store->QueryInterface(&IID_IUnknownEx, 0x010100AB), store);
    EXPECT_EQ(store->QueryInterface(&IID_IPranvel, 0x01010100), nullptr);
    // CreateIPranvel hands over one reference, so this Release reaches 0 and the pointer must not
    // be used afterwards.
    EXPECT_EQ(store->Release(), 0);
}
