// The room server's side of the room tools: table rules and the table password, props for every
// room, the operator's seating, groups, pairings and players kept apart, private chat with guests.
#include "localserver/server/RoomServer.h"
#include "localserver/server/testing/RecordingLinks.h"

#include "localserver/server/ServerRecords.h"
#include "localserver/server/TableRules.h"
#include "localserver/server/TotalsStore.h"
#include "net/packet/PacketHeader.h"
#include "platform/Text.h"
#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"
#include "room/userdata/UserData.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace localserver;
using namespace room;

namespace
{

using Packet = RecordedPacket;
using Links = RecordingLinks;

// Literals passed here must exist in the GBK code page: a failed conversion gives "", and find()
// reports an empty needle as found in any text.
std::string Cp936(std::string_view utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("");
}

// Reads up to the first zero byte or the end of the body, whichever comes first, so a fixed-size
// text field without a terminator is still read within bounds. A start beyond the end gives "".
std::string TextAt(const std::vector<std::uint8_t>& body, std::size_t from)
{
    std::string text;
    for (std::size_t i = from; i < body.size() && body[i] != 0; ++i)
        text.push_back(static_cast<char>(body[i]));
    return text;
}

// Little-endian and without a bounds check: the body must hold at least at + 4 bytes. The top byte
// is widened to DWORD before the shift, because as a plain int a value of 0x80 or more would be
// shifted into the sign bit.
DWORD U32At(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (DWORD{b[at + 3]} << 24);
}

// Returns a copy of the first match in sending order, so the result stays valid when the list is
// the temporary that links.Take() returned.
std::optional<Packet> Find(const std::vector<Packet>& packets, WORD main, WORD sub)
{
    for (const Packet& p : packets)
        if (p.main == main && p.sub == sub)
            return p;
    return std::nullopt;
}

// Writes the low byte first whatever the host's byte order: 5000 (0x1388) becomes 88 13 00 00.
void Put32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// These ids get an account in the fixture's config. The other ids the tests use, such as 1001,
// have none there and enter under openAccounts.
constexpr DWORD kOperator = 500;
constexpr DWORD kGuest = 600;
constexpr DWORD kDiamond = 700;

// Drives a real CRoomServer through OnPacket and reads its answers back from the recorded links.
// Time comes from a clock the tests move by hand, and totals from a store opened afresh for each
// test.
class RoomToolsServerTest : public ::testing::Test
{
protected:
    RoomToolsServerTest()
    {
        config.tables = 3;
        config.openAccounts = true;
        // With the clock standing still, a second line from the same player falls within these
        // three seconds. The props test relies on that, while the private chat test steps past it.
        config.chatIntervalMs = 3000;
        AccountConfig op;
        op.userId = kOperator;
        op.isOperator = true;
        config.accounts[kOperator] = op;
        AccountConfig guest;
        guest.userId = kGuest;
        guest.memberLevel = 0;
        config.accounts[kGuest] = guest;
        AccountConfig diamond;
        diamond.userId = kDiamond;
        diamond.memberLevel = 11;
        config.accounts[kDiamond] = diamond;
        std::string error;
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE(store->Open(":memory:", error)) << error;
        server = std::make_unique<CRoomServer>(config, links, *store, clock, 7);
    }

    // The result is the server's verdict on the link, not on the request: false comes back for
    // malformed records, while a refused request still gives true and is answered with a packet.
    bool Send(DWORD link, WORD main, WORD sub, const std::vector<std::uint8_t>& body = {})
    {
        PacketHeader h;
        h.MainCmd = main;
        h.SubCmd = sub;
        return server->OnPacket(link, h, body.empty() ? nullptr : body.data(), body.size());
    }
    // The link number is the user id; `address` in dotted form ("" for this machine).
    void Enter(DWORD userId, const char* address = "127.0.0.1")
    {
        server->OnLinkOpened(userId, inet_addr(address));
        tagRoomStartInfo info;
        info.userId = userId;
        ASSERT_TRUE(Send(userId, ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX, EncodeLogon(info)));
        ASSERT_TRUE(Send(userId, ROOM_MAIN_USER, USER_SUB_ROOM_READY));
        // Drops the packets of the logon itself, so that later checks on this link see only what
        // the test caused. A test that needs the logon's room data must enter by hand, as the
        // password test does for user 1009.
        links.Take(userId);
    }
    // The rules travel as two packets, one for each block. The tests send them before the player
    // sits, so they are in place when his seat makes them the table's.
    void SendRules(DWORD userId, const TableRuleBlocks& rules)
    {
        ASSERT_TRUE(Send(userId, ROOM_MAIN_USER, USER_SUB_RULES, {rules.rules.begin(), rules.rules.end()}));
        ASSERT_TRUE(Send(userId, ROOM_MAIN_USER, USER_SUB_RULES_EX, {rules.rulesEx.begin(), rules.rulesEx.end()}));
    }
    // True does not mean he is seated, since a refused seat gives true as well. Check GetChairUser
    // or Refusal for the outcome.
    bool Sit(DWORD userId, WORD table, WORD chair, std::string_view password = "")
    {
        return Send(userId, ROOM_MAIN_USER, USER_SUB_SIT_DOWN, EncodeSeatRequest(table, chair, password, false));
    }
    // The refusal text a link got last, or "".
    std::string Refusal(DWORD userId)
    {
        // A refusal can come as a failed request, with its text at byte 0, or as a system line,
        // with its text after a six-byte head. The later one wins. Reading it empties the link's
        // record, so a test that needs other packets from the same answer must take them first and
        // search that list.
        std::string text;
        for (const Packet& p : links.Take(userId))
            if (p.main == ROOM_MAIN_USER && p.sub == USER_SUB_REQUEST_FAILED)
                text = TextAt(p.body, 0);
            else if (p.main == ROOM_MAIN_USER && p.sub == USER_SUB_SYSTEM_LINE)
                text = TextAt(p.body, 6);
        return text;
    }

    localserver::ServerConfig config;
    platform::ManualClock clock;
    Links links;
    // Held by pointer so that the table rules test can replace it for each case.
    std::unique_ptr<CTotalsStore> store = std::make_unique<CTotalsStore>();
    // Declared last and therefore destroyed first, while the store, clock and links it was built
    // with still exist.
    std::unique_ptr<CRoomServer> server;
};

// Byte 0 switches the password on and the text starts at byte 20. strncpy copies at most 35 bytes
// and fills the rest of that field with zeros.
TableRuleBlocks Password(const char* text)
{
    TableRuleBlocks r;
    r.rules[0] = 1;
    std::strncpy(reinterpret_cast<char*>(r.rules.data() + 20), text, 35);
    return r;
}

} // namespace

// Each case seats 1001 first with the rules under test, then lets the sitter try the next chair
// and compares the outcome with the expected refusal.
TEST_F(RoomToolsServerTest, FirstSeatedPlayersRulesRefuseSitDowns)
{
    struct Case
    {
        const char* name;
        // Applied to default rule blocks, so a case switches on only the rule it sets.
        std::function<void(TableRuleBlocks&)> rules;
        PlayerTotals sitter; // added to the sitter's totals (1000 beans to start)
        DWORD sitterId;
        const char* sitterAddress;
        const char* refusal; // part of the reason, UTF-8; nullptr: he sits
    };
    // Each limit is set against totals clearly on one side of it. One win to three losses is 25
    // percent, under the 50 in rules[6], and three to one is 75. A score of 50 misses the floor of
    // 100, -50 is 50 away from 1001's 0 where 10 is allowed, and 1000 beans miss the 5000 asked
    // for.
    const Case cases[] = {
        {"no rules", [](TableRuleBlocks&) {}, {}, 1002, "127.0.0.1", nullptr},
        {"win rate", [](TableRuleBlocks& r) { r.rules[1] = 1; r.rules[6] = 50; }, {0, 0, 1, 3, 0}, 1002,
         "127.0.0.1", "胜率"},
        {"win rate met", [](TableRuleBlocks& r) { r.rules[1] = 1; r.rules[6] = 50; }, {0, 0, 3, 1, 0}, 1002,
         "127.0.0.1", nullptr},
        {"escape rate", [](TableRuleBlocks& r) { r.rules[2] = 1; r.rules[8] = 10; }, {0, 0, 1, 0, 1}, 1002,
         "127.0.0.1", "逃跑率"},
        {"score floor", [](TableRuleBlocks& r) { r.rules[3] = 1; Put32(r.rules.data() + 16, 100); }, {0, 50}, 1002,
         "127.0.0.1", "积分低于"},
        {"score gap", [](TableRuleBlocks& r) { r.rules[4] = 1; Put32(r.rules.data() + 12, 10); }, {0, -50}, 1002,
         "127.0.0.1", "相差"},
        {"same address", [](TableRuleBlocks& r) { r.rules[5] = 1; }, {}, 1002, "10.0.0.5", "IP"},
        {"same address on this machine is not the same", [](TableRuleBlocks& r) { r.rules[5] = 1; }, {}, 1002,
         "127.0.0.1", nullptr},
        {"beans", [](TableRuleBlocks& r) { r.rulesEx[0] = 1; Put32(r.rulesEx.data() + 8, 5000); }, {}, 1002,
         "127.0.0.1", "金豆"},
        {"guests", [](TableRuleBlocks& r) { r.rulesEx[0] = 2; }, {}, kGuest, "127.0.0.1", "游客"},
        {"guests rule lets members sit", [](TableRuleBlocks& r) { r.rulesEx[0] = 2; }, {}, 1002, "127.0.0.1",
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The server goes before the store it was built on is replaced; the other order would
        // leave it for a moment with a destroyed store.
        server.reset();
        store = std::make_unique<CTotalsStore>();
        std::string error;
        ASSERT_TRUE(store->Open(":memory:", error));
        server = std::make_unique<CRoomServer>(config, links, *store, clock, 7);
        PlayerTotals start;
        start.beans = 1000;
        ASSERT_TRUE(store->Ensure(c.sitterId, start));
        // Added on top of the starting 1000 beans, and before he enters, so his totals are settled
        // by the time the room meets him.
        ASSERT_TRUE(store->Add(c.sitterId, c.sitter));
        const bool sameAddress = std::string(c.sitterAddress) != "127.0.0.1";
        Enter(1001, sameAddress ? c.sitterAddress : "127.0.0.1");
        Enter(c.sitterId, c.sitterAddress);
        TableRuleBlocks rules;
        c.rules(rules);
        SendRules(1001, rules);
        ASSERT_TRUE(Sit(1001, 0, 0));
        ASSERT_TRUE(Sit(c.sitterId, 0, 1));
        const std::string refusal = Refusal(c.sitterId);
        if (c.refusal)
        {
            EXPECT_NE(refusal.find(Cp936(c.refusal)), std::string::npos) << platform::GbkToUtf8(refusal).value_or("");
            EXPECT_EQ(server->GetChairUser(0, 1), 0u);
            // The rules are the first seated player's until he stands up.
            ASSERT_TRUE(Send(1001, ROOM_MAIN_USER, USER_SUB_STAND_UP));
            // The same player with the same totals now gets the chair, which shows that the
            // refusal came from 1001's rules and not from the sitter or the seat.
            ASSERT_TRUE(Sit(c.sitterId, 0, 1));
            EXPECT_EQ(server->GetChairUser(0, 1), c.sitterId);
        }
        else
        {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(server->GetChairUser(0, 1), c.sitterId);
        }
        // The recorder outlives the server of each case and the next case uses the same ids, so
        // leftovers here could be read as that case's answers.
        links.sent.clear();
    }
}

TEST_F(RoomToolsServerTest, PasswordLocksTheTable)
{
    Enter(1001);
    Enter(1002);
    SendRules(1001, Password("abc"));
    ASSERT_TRUE(Sit(1001, 1, 0, "abc"));
    // Taking the list now also removes the lock notice from 1002's record, so the first lock
    // packet found there later is the one for the unlocking.
    const auto told = links.Take(1002);
    const std::optional<Packet> lock = Find(told, ROOM_MAIN_TABLE, TABLE_SUB_LOCK);
    ASSERT_NE(lock, std::nullopt) << "the room learns of the lock";
    // Table 1 in two bytes, low byte first, then the lock flag at byte 2, which is the byte
    // checked again when the lock goes.
    EXPECT_EQ(lock->body, (std::vector<std::uint8_t>{1, 0, 1, 0}));
    EXPECT_TRUE(server->IsTableLocked(1));

    ASSERT_TRUE(Sit(1002, 1, 1));
    EXPECT_NE(Refusal(1002).find(Cp936("密码错误")), std::string::npos);
    ASSERT_TRUE(Sit(1002, 1, 1, "abd"));
    EXPECT_NE(Refusal(1002).find(Cp936("密码错误")), std::string::npos);
    // Chair 0 is 1001's, the player to be watched; the last argument marks the request as looking
    // on.
    ASSERT_TRUE(Send(1002, ROOM_MAIN_USER, USER_SUB_LOOK_ON, EncodeSeatRequest(1, 0, "x", true)));
    EXPECT_NE(Refusal(1002).find(Cp936("密码错误")), std::string::npos) << "looking on needs it too";
    ASSERT_TRUE(Sit(1002, 1, 1, "abc"));
    EXPECT_EQ(server->GetChairUser(1, 1), 1002u);
    // Any seat never takes a locked table: 1003 goes to another one.
    Enter(1003);
    ASSERT_TRUE(Sit(1003, 0xFFFF, 0xFFFF));
    // Chairs 0 and 1 are taken by 1001 and 1002, so chair 2 is the one that must not have gone to
    // him.
    EXPECT_NE(server->GetChairUser(1, 2), 1003u);

    // A newcomer's room data shows the lock; the owner standing up hands the table to 1002,
    // whose rules have no password: the lock goes.
    server->OnLinkOpened(9);
    tagRoomStartInfo info;
    info.userId = 1009;
    ASSERT_TRUE(Send(9, ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX, EncodeLogon(info)));
    ASSERT_TRUE(Send(9, ROOM_MAIN_USER, USER_SUB_ROOM_READY));
    const std::optional<Packet> list = Find(links.Take(9), ROOM_MAIN_TABLE, TABLE_SUB_STATUS_LIST);
    ASSERT_NE(list, std::nullopt);
    // The list has a two-byte head and then two bytes for each table, the lock flag first: table
    // 1's is at 2 + 2 * 1 = 4.
    EXPECT_EQ(list->body[2 + 2 * 1], 1) << "table 1 locked";
    ASSERT_TRUE(Send(1001, ROOM_MAIN_USER, USER_SUB_STAND_UP));
    const std::optional<Packet> unlock = Find(links.Take(1002), ROOM_MAIN_TABLE, TABLE_SUB_LOCK);
    ASSERT_NE(unlock, std::nullopt);
    EXPECT_EQ(unlock->body[2], 0);
    EXPECT_FALSE(server->IsTableLocked(1));
}

TEST_F(RoomToolsServerTest, PropsReachEveryRoom)
{
    Enter(1001);
    Enter(1002);
    Enter(kGuest);
    // The chat bar's buttons: without one held the room hears he has none; with one the room
    // opens the prop's page (nothing is taken yet); a guest is refused.
    for (const DWORD prop : {1u, 4u})
    {
        // The record is two little-endian numbers, the user id and then the prop, eight bytes in
        // all.
        std::vector<std::uint8_t> use(8, 0);
        Put32(use.data(), 1001);
        Put32(use.data() + 4, prop);
        // The order matters: the first round needs him to hold none, and the second buys one
        // before asking. What is bought here stays with 1001, and the trumpet sent further down is
        // this one.
        for (const DWORD want : {0u, 3u})
        {
            if (want == 3)
                ASSERT_EQ(server->BuyItem(1001, static_cast<int>(prop), 100, 50).result, BuyResult::Bought);
            ASSERT_TRUE(Send(1001, ROOM_MAIN_USER, USER_SUB_USE_PROP, use));
            const std::optional<Packet> page = Find(links.Take(1001), ROOM_MAIN_USER, USER_SUB_PROP_RESULT);
            ASSERT_NE(page, std::nullopt) << prop;
            ASSERT_EQ(page->body.size(), 12u);
            EXPECT_EQ(U32At(page->body, 0), 1001u);
            EXPECT_EQ(U32At(page->body, 4), prop);
            EXPECT_EQ(U32At(page->body, 8), want) << prop;
        }
        EXPECT_EQ(store->Held(1001, static_cast<int>(prop)), 1) << "the page was only opened";
        // Only the id is overwritten, so the guest asks for the same prop that has just worked for
        // 1001.
        Put32(use.data(), kGuest);
        ASSERT_TRUE(Send(kGuest, ROOM_MAIN_USER, USER_SUB_USE_PROP, use));
        EXPECT_NE(Refusal(kGuest).find(Cp936("游客")), std::string::npos);
    }
    // Every other prop of the room's menu gets an answer the room shows: none held (the room
    // says so and offers the shop), and no table can be looked on with a ticket. (Clearing a
    // score or flees that need none is refused with a line: MenuPropsTakeOneAndStoreTheirEffect.)
    struct Answer
    {
        DWORD prop;
        DWORD result;
    };
    // 1002 has bought nothing so far, hence result 0 for the props that can be held; 303 is
    // answered with 1.
    const Answer answers[] = {{5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {301, 0}, {302, 0}, {303, 1}};
    for (const Answer& a : answers)
    {
        std::vector<std::uint8_t> use(8, 0);
        Put32(use.data(), 1002);
        Put32(use.data() + 4, a.prop);
        ASSERT_TRUE(Send(1002, ROOM_MAIN_USER, USER_SUB_USE_PROP, use));
        const std::optional<Packet> answer = Find(links.Take(1002), ROOM_MAIN_USER, USER_SUB_PROP_RESULT);
        ASSERT_NE(answer, std::nullopt) << a.prop;
        ASSERT_EQ(answer->body.size(), 12u);
        EXPECT_EQ(U32At(answer->body, 0), 1002u);
        EXPECT_EQ(U32At(answer->body, 4), a.prop);
        EXPECT_EQ(U32At(answer->body, 8), a.result) << a.prop;
    }
    // A prop the room does not know is refused with a line; a guest hears he may use none.
    for (const auto& [from, prop, text] : {std::tuple<DWORD, DWORD, const char*>{1002, 10, "没有这种道具"},
                                           std::tuple<DWORD, DWORD, const char*>{kGuest, 8, "游客"}})
    {
        std::vector<std::uint8_t> use(8, 0);
        Put32(use.data(), from);
        Put32(use.data() + 4, prop);
        ASSERT_TRUE(Send(from, ROOM_MAIN_USER, USER_SUB_USE_PROP, use));
        EXPECT_NE(Refusal(from).find(Cp936(text)), std::string::npos) << prop;
    }
    // One byte less than the eight the record needs.
    EXPECT_FALSE(Send(1002, ROOM_MAIN_USER, USER_SUB_USE_PROP, std::vector<std::uint8_t>(7)))
        << "a short record closes the link";

    // The trumpet's page sent: every room gets the line, and the trumpet is used up.
    std::vector<std::uint8_t> trumpet(520, 0);
    Put32(trumpet.data() + 4, 1);
    std::memcpy(trumpet.data() + 8, "hi /:3", 6);
    ASSERT_TRUE(Send(1001, ROOM_MAIN_USER, USER_SUB_USE_PROP_TEXT, trumpet));
    // The guest is in the list on purpose: he may not use props, but he receives what others send.
    for (DWORD link : {1001u, 1002u, kGuest})
    {
        const std::optional<Packet> effect = Find(links.Take(link), ROOM_MAIN_SYSTEM, 104);
        ASSERT_NE(effect, std::nullopt) << link;
        ASSERT_EQ(effect->body.size(), 824u);
        EXPECT_EQ(TextAt(effect->body, 32), "hi /:3");
        EXPECT_EQ(U32At(effect->body, 800), 1001u);
        EXPECT_EQ(U32At(effect->body, 804), 1u) << "a trumpet line";
    }
    EXPECT_EQ(store->Held(1001, 1), 0);

    // Fireworks from a player who holds none: nothing goes out, the room hears he has none, and
    // it does not count as a line said (the next one, with fireworks bought, goes at once).
    std::vector<std::uint8_t> fireworks(524, 0);
    Put32(fireworks.data() + 4, 4);
    Put32(fireworks.data() + 8, 3);
    std::memcpy(fireworks.data() + 12, "boom", 4);
    ASSERT_TRUE(Send(1002, ROOM_MAIN_USER, USER_SUB_USE_PROP_TEXT_TO, fireworks));
    // Taken once into a list because two packets are looked for in it; a second Take would find
    // the record already emptied.
    const std::vector<Packet> refusedShow = links.Take(1002);
    EXPECT_EQ(Find(refusedShow, ROOM_MAIN_SYSTEM, 104), std::nullopt);
    const std::optional<Packet> noneHeld = Find(refusedShow, ROOM_MAIN_USER, USER_SUB_PROP_RESULT);
    ASSERT_NE(noneHeld, std::nullopt);
    EXPECT_EQ(U32At(noneHeld->body, 4), 4u);
    EXPECT_EQ(U32At(noneHeld->body, 8), 0u) << "none held";
    EXPECT_EQ(Find(links.Take(1001), ROOM_MAIN_SYSTEM, 104), std::nullopt);
    ASSERT_EQ(server->BuyItem(1002, 4, 300, 60).result, BuyResult::Bought);
    links.sent.clear();
    // The clock has not moved since the refused try, so this would be turned down as too fast if
    // that try had counted as a line said.
    ASSERT_TRUE(Send(1002, ROOM_MAIN_USER, USER_SUB_USE_PROP_TEXT_TO, fireworks));
    const std::optional<Packet> show = Find(links.Take(1001), ROOM_MAIN_SYSTEM, 104);
    ASSERT_NE(show, std::nullopt);
    EXPECT_EQ(U32At(show->body, 804), 4u) << "fireworks";
    EXPECT_EQ(U32At(show->body, 808), 3u) << "the effect number";
    EXPECT_EQ(TextAt(show->body, 32), "boom");
    EXPECT_EQ(store->Held(1002, 4), 0);
    links.sent.clear();

    // Refused pages take nothing.
    struct Refused
    {
        const char* name;
        DWORD from;
        WORD sub;
        std::vector<std::uint8_t> body;
        const char* text;
    };
    // Takes the body by value, so the trumpet and fireworks records stay as they are for the other
    // cases. The zeros after the filled bytes end the text, and its length is exactly the one
    // given.
    auto withText = [](std::vector<std::uint8_t> body, std::size_t at, std::size_t length)
    {
        std::memset(body.data() + at, 'x', length);
        return body;
    };
    // Clears everything from the line onward first; otherwise the rest of a longer old line would
    // remain behind a shorter new one. With "" the whole field is zero.
    auto withLine = [](std::vector<std::uint8_t> body, std::size_t at, const std::string& line)
    {
        std::memset(body.data() + at, 0, body.size() - at);
        std::memcpy(body.data() + at, line.data(), line.size());
        return body;
    };
    std::vector<std::uint8_t> noEffect = fireworks;
    Put32(noEffect.data() + 8, 5);
    // 1003 has said nothing yet, so his cases cannot be refused for speed in place of the reason
    // under test. 1002 sent his fireworks with the clock at this same moment, which makes his
    // trumpet too fast. The blank line also holds a full-width space, which must count as blank
    // like the tab and the line end.
    const Refused refused[] = {
        {"guest", kGuest, USER_SUB_USE_PROP_TEXT, trumpet, "游客"},
        {"trumpet of 121 bytes", 1003, USER_SUB_USE_PROP_TEXT, withText(trumpet, 8, 121), "过长"},
        {"fireworks of 31 bytes", 1003, USER_SUB_USE_PROP_TEXT_TO, withText(fireworks, 12, 31), "过长"},
        {"an effect not installed", 1003, USER_SUB_USE_PROP_TEXT_TO, noEffect, "烟花"},
        {"an empty trumpet line", 1003, USER_SUB_USE_PROP_TEXT, withLine(trumpet, 8, ""), "为空"},
        {"a blank trumpet line", 1003, USER_SUB_USE_PROP_TEXT, withLine(trumpet, 8, " \t" + Cp936("　") + "\r\n"),
         "为空"},
        {"fireworks without a line", 1003, USER_SUB_USE_PROP_TEXT_TO, withLine(fireworks, 12, ""), "为空"},
        {"as fast as chat", 1002, USER_SUB_USE_PROP_TEXT, trumpet, "太快"},
    };
    Enter(1003);
    // Each holds one of both props, so no case can end as "none held", and the count of 1 checked
    // after the loop shows that no refusal took one.
    for (const DWORD id : {1002u, 1003u})
        for (const int prop : {1, 4})
            ASSERT_EQ(server->BuyItem(id, prop, 0, 70).result, BuyResult::Bought);
    for (const Refused& r : refused)
    {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(Send(r.from, ROOM_MAIN_USER, r.sub, r.body));
        EXPECT_NE(Refusal(r.from).find(Cp936(r.text)), std::string::npos);
        // 1001 stands for the rest of the room: a refused page must not reach him.
        EXPECT_EQ(Find(links.Take(1001), ROOM_MAIN_SYSTEM, 104), std::nullopt);
    }
    for (const DWORD id : {1002u, 1003u})
        for (const int prop : {1, 4})
            EXPECT_EQ(store->Held(id, prop), 1) << id << " " << prop;
    EXPECT_FALSE(Send(1001, ROOM_MAIN_USER, USER_SUB_USE_PROP_TEXT, std::vector<std::uint8_t>(519)))
        << "a short record closes the link";
}

// The props of the room's menu take one held and store their effect, and the room hears "used";
// a prop that would change nothing is kept and the player told why; without one the room hears
// he has none, and the shop's page offers that prop (for a while).
TEST_F(RoomToolsServerTest, MenuPropsTakeOneAndStoreTheirEffect)
{
    std::int64_t now = 1'700'000'000;
    // The wall clock is separate from the manual clock. It reads now by reference, so changing the
    // variable moves the server's time for stored effects and for the shop's offer.
    server->SetWallClock([&now] { return now; });
    Enter(1001);
    Enter(1002);
    PlayerTotals past;
    past.score = -40;
    past.flees = 3;
    ASSERT_TRUE(store->Add(1001, past));
    // The store was changed directly, so the server has to be told to pick up the new totals of a
    // player already in the room.
    server->OnTotalsChanged(1001);
    links.sent.clear();
    for (const int prop : {2, 3, 8})
        ASSERT_EQ(server->BuyItem(1001, prop, 100, now).result, BuyResult::Bought) << prop;
    links.sent.clear();

    // Returns all that 1001 was sent since the last take, so one use can be checked for its
    // result, its system line and the score update together.
    const auto use = [&](DWORD prop)
    {
        std::vector<std::uint8_t> record(8, 0);
        Put32(record.data(), 1001);
        Put32(record.data() + 4, prop);
        EXPECT_TRUE(Send(1001, ROOM_MAIN_USER, USER_SUB_USE_PROP, record));
        return links.Take(1001);
    };
    // No result packet at all gives nullopt, which must stay distinct from 0: the first means
    // refused with a line, the second none held.
    const auto result = [](const std::vector<Packet>& packets) -> std::optional<DWORD>
    {
        const std::optional<Packet> p = Find(packets, ROOM_MAIN_USER, USER_SUB_PROP_RESULT);
        if (!p)
            return std::nullopt;
        return U32At(p->body, 8);
    };
    const auto line = [](const std::vector<Packet>& packets)
    {
        const std::optional<Packet> p = Find(packets, ROOM_MAIN_USER, USER_SUB_SYSTEM_LINE);
        return p ? TextAt(p->body, 6) : std::string();
    };

    // 负分清零: the score is 0 at once, and the other rooms see it.
    std::vector<Packet> answer = use(2);
    EXPECT_EQ(result(answer), 2u) << "used";
    EXPECT_EQ(store->Load(1001)->score, 0);
    EXPECT_NE(Find(answer, ROOM_MAIN_USER, USER_SUB_USER_SCORE), std::nullopt);
    EXPECT_NE(Find(links.Take(1002), ROOM_MAIN_USER, USER_SUB_USER_SCORE), std::nullopt);
    // 逃跑率清零, then both again: nothing to change, the props are kept and the player told.
    EXPECT_EQ(result(use(3)), 2u);
    EXPECT_EQ(store->Load(1001)->flees, 0u);
    // One of each is bought again so that the refusals below can only be about the score and the
    // flees, not about an empty stock.
    ASSERT_EQ(server->BuyItem(1001, 2, 0, now).result, BuyResult::Bought);
    ASSERT_EQ(server->BuyItem(1001, 3, 0, now).result, BuyResult::Bought);
    for (const auto& [prop, text] : {std::pair<DWORD, const char*>{2, "不是负分"}, {3, "没有逃跑记录"}})
    {
        answer = use(prop);
        EXPECT_EQ(result(answer), std::nullopt) << prop;
        EXPECT_NE(line(answer).find(Cp936(text)), std::string::npos) << prop;
        EXPECT_EQ(store->Held(1001, static_cast<int>(prop)), 1) << prop;
    }
    // Without one the room hears he has none.
    PlayerTotals lost;
    lost.score = -5;
    lost.flees = 1;
    // Score 0 becomes -5, so the prop kept from the refused try now has something to clear. The
    // second Add brings -5 back when none is left, and the score must then stay at -5.
    ASSERT_TRUE(store->Add(1001, lost));
    EXPECT_EQ(result(use(2)), 2u) << "the one kept before";
    ASSERT_TRUE(store->Add(1001, lost));
    EXPECT_EQ(result(use(2)), 0u) << "none held";
    EXPECT_EQ(store->Load(1001)->score, -5) << "nothing changed";
    links.Take(1002);
    // 不负分(1天): stored for a day from now; the second use without one is "none held", and the
    // shop offers it until the player buys it or a while has passed.
    EXPECT_EQ(result(use(8)), 2u);
    ASSERT_EQ(store->Effects(1001, now).size(), 1u);
    // A day is 24 * 3600 = 86400 seconds, so the effect runs to 1,700,086,400.
    EXPECT_EQ(store->Effects(1001, now)[0].untilSec, now + 24 * 3600);
    // The use of prop 8 just before succeeded and so leaves the wanted prop alone; it is still the
    // 2 that failed earlier.
    EXPECT_EQ(server->WantedProp(1001), 2u) << "the last one he had none of";
    EXPECT_EQ(result(use(8)), 0u) << "none held";
    EXPECT_EQ(store->Effects(1001, now)[0].untilSec, now + 24 * 3600) << "nothing changed";
    EXPECT_EQ(server->WantedProp(1001), 8u);
    EXPECT_EQ(server->WantedProp(1002), std::nullopt);
    // One second past the limit, so the offer has run out whether or not the limit itself still
    // counts.
    now += CRoomServer::kWantedPropSec + 1;
    EXPECT_EQ(server->WantedProp(1001), std::nullopt) << "offered for a while only";
    EXPECT_EQ(result(use(5)), 0u);
    EXPECT_EQ(server->WantedProp(1001), 5u);
    // Buying something else must not clear the offer; only buying the wanted prop does, as the
    // next purchase shows.
    ASSERT_EQ(server->BuyItem(1001, 6, 200, now).result, BuyResult::Bought);
    EXPECT_EQ(server->WantedProp(1001), 5u) << "another prop bought";
    ASSERT_EQ(server->BuyItem(1001, 5, 200, now).result, BuyResult::Bought);
    EXPECT_EQ(server->WantedProp(1001), std::nullopt) << "the prop bought";
    // The shop sells only what this server honours.
    for (const int prop : {9, 301, 302, 303, 10, 0})
        EXPECT_EQ(server->BuyItem(1001, prop, 1, now).result, BuyResult::Failed) << prop;
}

TEST_F(RoomToolsServerTest, OperatorSeatsGroupsPairsAndKeepsApart)
{
    for (DWORD id : {1001u, 1002u, 1003u, 1004u, kOperator})
        Enter(id);
    // From a player: the system line, nothing done.
    const std::vector<std::uint8_t> seats{0, 0, 2, 0, 2, 1, 0xE9, 0x03, 0, 0, 2, 2, 0xEA, 0x03, 0, 0};
    ASSERT_TRUE(Send(1003, ROOM_MAIN_USER, USER_SUB_MANUAL_SEATS, seats));
    EXPECT_NE(Refusal(1003).find(Cp936("管理权限")), std::string::npos);
    EXPECT_EQ(server->GetChairUser(2, 1), 0u);
    // From the operator: 1001 to table 2 chair 1, 1002 to table 2 chair 2.
    ASSERT_TRUE(Sit(1004, 2, 2));
    ASSERT_TRUE(Send(kOperator, ROOM_MAIN_USER, USER_SUB_MANUAL_SEATS, seats));
    EXPECT_EQ(server->GetChairUser(2, 1), 1001u);
    EXPECT_EQ(server->GetChairUser(2, 2), 1004u) << "a taken chair keeps its player";
    EXPECT_FALSE(Send(kOperator, ROOM_MAIN_USER, USER_SUB_MANUAL_SEATS, {0, 0, 2, 0, 1})) << "short record";
    for (DWORD id : {1001u, 1004u})
        ASSERT_TRUE(Send(id, ROOM_MAIN_USER, USER_SUB_STAND_UP));

    // Groups A = {1001, 1002}, B = {1003}, C = {1004}; pairing 1: A and C. 1001 sits at table 1;
    // any seat then puts 1004 (paired) with him, and 1003 (in another pairing's way) elsewhere.
    const std::vector<std::uint8_t> groups{4, 0, 1, 0xE9, 3, 0, 0, 1, 0xEA, 3, 0, 0, 2, 0xEB, 3, 0, 0,
                                           3, 0xEC, 3, 0, 0};
    ASSERT_TRUE(Send(kOperator, ROOM_MAIN_USER, USER_SUB_MANUAL_GROUPS, groups));
    // A two-byte count, then eleven bytes for each pairing: how many groups it has and room for
    // ten group numbers. The first pairing holds groups 1 and 3, the second group 2 alone.
    std::vector<std::uint8_t> pairings{2, 0, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(Send(kOperator, ROOM_MAIN_USER, USER_SUB_MANUAL_DUEL, pairings));
    ASSERT_TRUE(Sit(1001, 1, 0));
    // 1003 asks before 1004, while table 1 still has room for him, so it is the pairing and not a
    // full table that sends him elsewhere.
    ASSERT_TRUE(Sit(1003, 0xFFFF, 0xFFFF));
    ASSERT_TRUE(Sit(1004, 0xFFFF, 0xFFFF));
    EXPECT_EQ(server->GetChairUser(1, 1), 1004u) << "with his pairing";
    EXPECT_NE(server->GetChairUser(1, 2), 1003u);
    EXPECT_FALSE(Send(kOperator, ROOM_MAIN_USER, USER_SUB_MANUAL_GROUPS, {1, 0, 27, 1, 0, 0, 0}))
        << "group 27 does not exist";

    // 5/9: 1002 and 1001 are kept apart; a chosen chair is refused, any seat goes elsewhere.
    const std::vector<std::uint8_t> apart{0xE9, 3, 0, 0, 0xEA, 3, 0, 0};
    ASSERT_TRUE(Send(1003, ROOM_MAIN_MANAGE, MANAGE_SUB_TWO_USERS, apart));
    EXPECT_NE(Refusal(1003).find(Cp936("管理权限")), std::string::npos);
    ASSERT_TRUE(Send(kOperator, ROOM_MAIN_MANAGE, MANAGE_SUB_TWO_USERS, apart));
    // Chair 2 is free and 1002 is in 1001's own group, so only the order to keep them apart can
    // refuse him here; it outweighs the group.
    ASSERT_TRUE(Sit(1002, 1, 2));
    EXPECT_NE(Refusal(1002).find(Cp936("同桌")), std::string::npos);
    ASSERT_TRUE(Sit(1002, 0xFFFF, 0xFFFF));
    EXPECT_NE(server->GetChairUser(1, 2), 1002u);
}

TEST_F(RoomToolsServerTest, PrivateChatWithGuests)
{
    for (DWORD id : {1001u, 1002u, kGuest, kDiamond, kOperator})
        Enter(id);
    auto chat = [&](DWORD from, DWORD to)
    {
        // Four seconds is more than the chat interval of three, so no case is refused for speed
        // instead of its own reason.
        clock.Advance(std::chrono::seconds(4));
        EXPECT_TRUE(Send(from, ROOM_MAIN_USER, USER_SUB_PRIVATE_CHAT, EncodeChat(from, to, "hello", 0)));
    };
    struct Case
    {
        DWORD from, to;
        const char* refusal;
    };
    // 4242 never entered, which gives the case of an absent partner. A guest is reached by the
    // diamond member and by the operator, but not by 1001, who has neither standing.
    const Case cases[] = {
        {kGuest, 1001, "游客不能私聊"},
        {1001, kGuest, "钻石会员"},
        {kDiamond, kGuest, nullptr},
        {kOperator, kGuest, nullptr},
        {1001, 1002, nullptr},
        {1001, 4242, "对方不在房间中"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        chat(c.from, c.to);
        // Taking the receiver's packets in each case also clears them, so a message delivered in
        // an earlier case cannot pass for this one.
        const bool reached = Find(links.Take(c.to), ROOM_MAIN_USER, USER_SUB_PRIVATE_CHAT).has_value();
        if (c.refusal)
        {
            EXPECT_NE(Refusal(c.from).find(Cp936(c.refusal)), std::string::npos);
            EXPECT_FALSE(reached);
        }
        else
        {
            EXPECT_TRUE(reached);
            EXPECT_NE(Find(links.Take(c.from), ROOM_MAIN_USER, USER_SUB_PRIVATE_CHAT), std::nullopt) << "the echo";
        }
    }
}
