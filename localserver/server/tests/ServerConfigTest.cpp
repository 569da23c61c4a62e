// Reading the room server's ini file.
#include "localserver/server/ServerConfig.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace localserver;

// One text touches the room, game, columns and account sections and leaves some keys out, so a
// single parse shows both that given values are read and that missing ones keep their defaults.
// The parser fills c and reports success; error carries the reason if it fails.
TEST(ServerConfig, ReadsRoomGameColumnsAndAccounts)
{
    const char* text =
        "[room]\nid=300001\ntables=4\nopenAccounts=1\ndatabase=data/t.sqlite\nchatIntervalMs=500\nlogonLimitMs=2500\n"
        "requestsPerSecond=0\nrequestBurst=50\n"
        "[game]\nbaseScore=5\ntimeoutLimit=3\ndoubling=0\n"
        "[columns]\ncolumn1=100,3,昵称\ncolumn3=40,22,胜\n"
        "[account.42]\nnickname=老王\nticketSha256=ABCDEF\noperator=1\n"
        "[account.43]\nmember=0\n";
    ServerConfig c;
    std::string error;
    ASSERT_TRUE(ParseServerConfig(text, "/srv/room", c, error)) << error;
    EXPECT_EQ(c.roomId, 300001u);
    EXPECT_EQ(c.tables, 4);
    EXPECT_TRUE(c.openAccounts);
    // The relative path from the file is joined to the folder passed as the second argument.
    EXPECT_EQ(c.databasePath, "/srv/room/data/t.sqlite");
    EXPECT_EQ(c.chatIntervalMs, 500u);
    EXPECT_EQ(c.logonLimitMs, 2500u);
    EXPECT_EQ(c.requestsPerSecond, 0u) << "no bound on a link's requests";
    EXPECT_EQ(c.requestBurst, 50u);
    EXPECT_EQ(c.game.baseScore, 5);
    EXPECT_EQ(c.game.timeoutLimit, 3);
    EXPECT_FALSE(c.game.doubling);
    // An ASSERT, because the lines below index the list. Column2 is not in the file, and the list
    // has no gap for it: column3 lands at index 1.
    ASSERT_EQ(c.columns.size(), 2u);
    EXPECT_EQ(c.columns[0].title, platform::Utf8ToGbk("昵称").value());
    EXPECT_EQ(c.columns[1].kind, 22);
    // Checked before indexing, since operator[] on a standard map creates a missing entry.
    ASSERT_EQ(c.accounts.count(42), 1u);
    EXPECT_EQ(c.accounts[42].nickname, platform::Utf8ToGbk("老王").value());
    // Stored in lower case, the form Sha256Hex returns in the test below.
    EXPECT_EQ(c.accounts[42].ticketSha256, "abcdef");
    EXPECT_TRUE(c.accounts[42].isOperator);
    EXPECT_EQ(c.accounts[42].memberLevel, 1) << "a member unless the file says otherwise";
    EXPECT_EQ(c.accounts[43].memberLevel, 0) << "a guest";
}

TEST(ServerConfig, RefusesValuesOutOfRange)
{
    // Every case holds one bad value and nothing else, so the refusal can only come from that
    // value. 256 is the first number that no longer fits a byte.
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"no tables", "[room]\ntables=0\n"},
        {"port above 65535", "[room]\nport=70000\n"},
        {"log-on limit of no time", "[room]\nlogonLimitMs=0\n"},
        {"a request burst of nothing", "[room]\nrequestBurst=0\n"},
        {"not a number", "[game]\nstepSeconds=ten\n"},
        {"step over a byte", "[game]\nstepSeconds=300\n"},
        {"column without a title", "[columns]\ncolumn1=100,3\n"},
        {"account id not a number", "[account.abc]\nnickname=x\n"},
        {"member level over a byte", "[account.5]\nmember=256\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh config and error for each case, so a message left by one cannot satisfy the
        // check of the next.
        ServerConfig config;
        std::string error;
        EXPECT_FALSE(ParseServerConfig(c.text, "", config, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(ServerConfig, TicketDigestIsSha256)
{
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
