// The room server's magic faces over in-memory links: a purchase pays once and sends the room the
// face's entry of the list, entering sends the faces bought, and a face thrown from a game is
// announced to the table or answered with the reason.
#include "localserver/server/RoomMagic.h"
#include "localserver/server/RoomServer.h"
#include "localserver/server/testing/RecordingLinks.h"

#include "games/land/protocol/LandProtocol.h"
#include "localserver/server/ServerRecords.h"
#include "localserver/server/TotalsStore.h"
#include "net/packet/PacketHeader.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"
#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

using namespace localserver;
using namespace room;

namespace
{

using Packet = RecordedPacket;
using Links = RecordingLinks;

struct ListEntry
{
    DWORD id = 0;
    std::int64_t until = 0;
    std::string name;
};

// Reads USER_SUB_MAGIC_LIST as the room does.
std::vector<ListEntry> ReadList(const std::vector<std::uint8_t>& body)
{
    platform::ByteReader r(body.data(), body.size());
    WORD count = 0;
    r.Skip(4);
    r.ReadU16LE(count);
    r.Skip(2);
    std::vector<ListEntry> out;
    for (WORD i = 0; i < count; ++i)
    {
        ListEntry e;
        DWORD low = 0, high = 0;
        WORD c = 0, length = 0;
        r.ReadU32LE(e.id);
        r.Skip(4);
        r.ReadU32LE(low);
        r.ReadU32LE(high);
        r.ReadU16LE(c);
        r.ReadU16LE(length);
        r.Skip(4);
        EXPECT_TRUE(r.ReadFixedString(e.name, length));
        e.until = static_cast<std::int64_t>((std::uint64_t{high} << 32) | low);
        out.push_back(e);
    }
    EXPECT_TRUE(r.Ok() && r.Remaining() == 0);
    return out;
}

std::vector<std::uint8_t> Use(DWORD sender, DWORD target, DWORD face)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    for (DWORD v : {sender, target, face, DWORD{0}})
        (void)w.WriteU32LE(v);
    return out;
}

std::string Cp936(std::string_view utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("");
}

constexpr std::int64_t kNowSec = 1'800'000'000;
constexpr std::int64_t kTickMs = 5'000'000'000; // above 32 bits: both halves go out
constexpr DWORD kA = 1001, kB = 1002, kC = 1003, kD = 1004;

class RoomMagic : public ::testing::Test
{
protected:
    RoomMagic() { Restart(":memory:"); }
    void Restart(const std::string& database)
    {
        server.reset();
        std::string error;
        store = std::make_unique<CTotalsStore>();
        ASSERT_TRUE(store->Open(database, error)) << error;
        config.tables = 2;
        config.openAccounts = true;
        config.startBeans = 1000;
        config.robotWaitMs = 60'000; // nobody else sits down
        config.chatIntervalMs = 3000;
        server = std::make_unique<CRoomServer>(config, links, *store, clock, 7);
        server->SetWallClock([this] { return now; });
        server->SetTickClock([this] { return tick; });
    }
    bool Send(DWORD link, WORD main, WORD sub, const std::vector<std::uint8_t>& body = {})
    {
        PacketHeader h;
        h.MainCmd = main;
        h.SubCmd = sub;
        return server->OnPacket(link, h, body.empty() ? nullptr : body.data(), body.size());
    }
    void Enter(DWORD link, DWORD userId)
    {
        server->OnLinkOpened(link);
        tagRoomStartInfo info;
        info.userId = userId;
        std::strncpy(info.logonText, "x", sizeof info.logonText - 1);
        ASSERT_TRUE(Send(link, ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX, EncodeLogon(info)));
        ASSERT_TRUE(Send(link, ROOM_MAIN_USER, USER_SUB_ROOM_READY));
    }
    void Sit(DWORD link, WORD table, WORD chair)
    {
        ASSERT_TRUE(Send(link, ROOM_MAIN_USER, USER_SUB_SIT_DOWN, EncodeSeatRequest(table, chair, "", false)));
    }

    localserver::ServerConfig config;
    platform::ManualClock clock;
    Links links;
    std::unique_ptr<CTotalsStore> store;
    std::unique_ptr<CRoomServer> server;
    std::int64_t now = kNowSec;
    std::int64_t tick = kTickMs;
};

} // namespace

TEST_F(RoomMagic, APurchasePaysOnceAddsUpAndSendsTheRoomTheFacesEntry)
{
    Enter(1, kA);
    (void)links.Take(1, 0, 0);
    const BuyAnswer first = server->BuyItem(kA, 201, 100, now);
    EXPECT_EQ(first.result, BuyResult::Bought);
    EXPECT_EQ(first.beans, 900);
    auto lists = links.Take(1, ROOM_MAIN_USER, USER_SUB_MAGIC_LIST);
    ASSERT_EQ(lists.size(), 1u) << "the room hears of the purchase";
    auto entries = ReadList(lists[0]);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, 201u);
    EXPECT_EQ(entries[0].until, kTickMs + 24 * 3600 * 1000LL) << "usable a day on the games' clock";
    EXPECT_EQ(entries[0].name, Cp936("玫瑰"));

    // A second purchase an hour later adds a day to what is left.
    now += 3600;
    tick += 3600 * 1000LL;
    EXPECT_EQ(server->BuyItem(kA, 201, 100, now).beans, 800);
    entries = ReadList(links.Take(1, ROOM_MAIN_USER, USER_SUB_MAGIC_LIST).at(0));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].until, kTickMs + 2 * 24 * 3600 * 1000LL);

    // More than he holds: refused, nothing taken, nothing sent.
    EXPECT_EQ(server->BuyItem(kA, 207, 801, now).result, BuyResult::TooFewBeans);
    EXPECT_EQ(server->BeansOf(kA), 800);
    EXPECT_TRUE(links.Take(1, ROOM_MAIN_USER, USER_SUB_MAGIC_LIST).empty());
    ASSERT_EQ(server->MagicFacesOf(kA).size(), 1u);
    // Not a face this server sells, a price below 0.
    EXPECT_EQ(server->BuyItem(kA, 211, 1, now).result, BuyResult::Failed);
    EXPECT_EQ(server->BuyItem(kA, 202, -5, now).result, BuyResult::Failed);
    EXPECT_EQ(server->BeansOf(kA), 800);
}

TEST_F(RoomMagic, EnteringSendsTheFacesBoughtAndTheyOutliveARestart)
{
    const testkit::TempFolder folder("room-magic");
    Restart(folder.Path() + "/totals.sqlite");
    ASSERT_EQ(server->BuyItem(kA, 203, 200, now - 2 * 24 * 3600).result, BuyResult::Bought) << "expired since";
    ASSERT_EQ(server->BuyItem(kA, 201, 100, now).result, BuyResult::Bought);
    Restart(folder.Path() + "/totals.sqlite");
    Enter(1, kA);
    const auto lists = links.Take(1, ROOM_MAIN_USER, USER_SUB_MAGIC_LIST);
    ASSERT_EQ(lists.size(), 1u);
    // Every face with its name (the target's game names a face thrown at him by his own list).
    const auto entries = ReadList(lists[0]);
    ASSERT_EQ(entries.size(), 10u);
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ(entries[i].id, 201 + i);
        EXPECT_EQ(entries[i].until, i == 0 ? kTickMs + 24 * 3600 * 1000LL : 0)
            << "usable: the one bought that lasts; the expired one (203) and those not bought go out with 0";
    }
    EXPECT_EQ(entries[2].name, Cp936("炸弹"));
    EXPECT_EQ(server->BeansOf(kA), 700);

    Enter(2, kB);
    const auto none = links.Take(2, ROOM_MAIN_USER, USER_SUB_MAGIC_LIST);
    ASSERT_EQ(none.size(), 1u) << "nothing bought: the names still go out";
    for (const ListEntry& e : ReadList(none[0]))
        EXPECT_EQ(e.until, 0);
}

// The refusal line a game got last (UTF-8), or "" when it got none or several.
std::string OnlyRefusal(Links& links, DWORD link)
{
    const auto lines = links.Take(link, land::MAIN_FRAME, kFrameMessage);
    if (lines.size() != 1 || lines[0].size() <= 4 || lines[0][0] != 1)
        return "";
    return platform::GbkToUtf8(std::string(lines[0].begin() + 4, lines[0].end()), platform::Conversion::Lossy)
        .value_or("");
}

TEST_F(RoomMagic, AThrowIsAnnouncedToTheTableOrAnsweredWithTheReason)
{
    Enter(1, kA);
    Enter(2, kB);
    Enter(3, kC);
    Enter(4, kD);
    ASSERT_EQ(server->BuyItem(kA, 201, 100, now).result, BuyResult::Bought);
    ASSERT_EQ(server->BuyItem(kA, 203, 100, now - 2 * 24 * 3600).result, BuyResult::Bought);
    ASSERT_EQ(server->BuyItem(kD, 201, 100, now).result, BuyResult::Bought);
    Sit(1, 0, 0);
    Sit(2, 0, 1);
    Sit(3, 1, 0); // another table; D sits nowhere
    for (DWORD link : {1u, 2u, 3u, 4u})
        (void)links.Take(link, 0, 0);
    const auto noShows = [&]
    {
        for (DWORD link : {1u, 2u, 3u, 4u})
            EXPECT_TRUE(links.Take(link, land::MAIN_FRAME, kFrameMagicShow).empty()) << link;
    };

    struct Case
    {
        const char* name;
        DWORD link;
        std::vector<std::uint8_t> body;
        const char* why; // the refusal's text in the thrower's game chat (UTF-8)
    };
    const Case refused[] = {
        {"not bought", 1, Use(kA, kB, 202), "您没有“飞吻”"},
        {"expired", 1, Use(kA, kB, 203), "您没有“炸弹”"},
        {"not sold here", 1, Use(kA, kB, 211), "没有这个表情"},
        {"target at another table", 1, Use(kA, kC, 201), "对方不在您的桌上"},
        {"at himself", 1, Use(kA, kA, 201), "对方不在您的桌上"},
        {"in another's name", 1, Use(kB, kA, 201), "请求有误"},
        {"short", 1, std::vector<std::uint8_t>(12, 0), "请求有误"},
        {"thrower not seated", 4, Use(kD, kA, 201), "您不在桌上"},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.name);
        clock.Advance(std::chrono::milliseconds(config.chatIntervalMs)); // past the pace of throws
        ASSERT_TRUE(Send(c.link, land::MAIN_FRAME, kFrameMagicUse, c.body)) << "the link stays";
        EXPECT_NE(OnlyRefusal(links, c.link).find(c.why), std::string::npos) << "answered with the reason";
        noShows();
    }

    // Owned and usable, at the other player of his table: both games get the announcement.
    clock.Advance(std::chrono::milliseconds(config.chatIntervalMs));
    ASSERT_TRUE(Send(1, land::MAIN_FRAME, kFrameMagicUse, Use(kA, kB, 201)));
    const std::vector<std::uint8_t> show = {0xE9, 0x03, 0, 0, 0xEA, 0x03, 0, 0, 201, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    for (DWORD link : {1u, 2u})
    {
        const auto shows = links.Take(link, land::MAIN_FRAME, kFrameMagicShow);
        ASSERT_EQ(shows.size(), 1u) << link;
        EXPECT_EQ(shows[0], show);
    }
    EXPECT_TRUE(links.Take(3, land::MAIN_FRAME, kFrameMagicShow).empty()) << "not another table";
    EXPECT_EQ(server->BeansOf(kA), 800) << "a throw takes no beans";
    EXPECT_TRUE(links.closed.empty());
}

// Throws are paced like chat lines: one too soon after the last is answered and plays nowhere,
// and a chat line does not count against a throw.
TEST_F(RoomMagic, AThrowTooSoonAfterTheLastIsRefusedAndPlaysNowhere)
{
    Enter(1, kA);
    Enter(2, kB);
    ASSERT_EQ(server->BuyItem(kA, 201, 100, now).result, BuyResult::Bought);
    Sit(1, 0, 0);
    Sit(2, 0, 1);
    for (DWORD link : {1u, 2u})
        (void)links.Take(link, 0, 0);
    const auto shown = [&] { return links.Take(2, land::MAIN_FRAME, kFrameMagicShow).size(); };

    ASSERT_TRUE(Send(1, land::MAIN_FRAME, kFrameMagicUse, Use(kA, kB, 201)));
    EXPECT_EQ(shown(), 1u);
    for (int i = 0; i < 5; ++i)
    {
        clock.Advance(std::chrono::milliseconds(config.chatIntervalMs / 10));
        ASSERT_TRUE(Send(1, land::MAIN_FRAME, kFrameMagicUse, Use(kA, kB, 201))) << "the link stays";
        EXPECT_NE(OnlyRefusal(links, 1).find("太快"), std::string::npos) << i;
    }
    EXPECT_EQ(shown(), 0u) << "a flood plays nowhere";

    // Once the interval has passed since the last face taken up, the next one plays; a chat line
    // of the game just before it holds nothing back.
    clock.Advance(std::chrono::milliseconds(config.chatIntervalMs));
    ASSERT_TRUE(Send(1, land::MAIN_FRAME, 200, EncodeChat(kA, 0, Cp936("你好"), 0))); // the game's chat
    ASSERT_EQ(links.Take(2, land::MAIN_FRAME, 200).size(), 1u);
    ASSERT_TRUE(Send(1, land::MAIN_FRAME, kFrameMagicUse, Use(kA, kB, 201)));
    EXPECT_EQ(shown(), 1u);
    EXPECT_EQ(OnlyRefusal(links, 1), "");
    EXPECT_TRUE(links.closed.empty());
}

// Only a throw that plays starts the wait: one refused for another reason (the target left his
// table, a face not owned) holds back nothing, and the next throw at once plays.
TEST_F(RoomMagic, AThrowRefusedForAnotherReasonStartsNoWait)
{
    Enter(1, kA);
    Enter(2, kB);
    Enter(3, kC);
    ASSERT_EQ(server->BuyItem(kA, 201, 100, now).result, BuyResult::Bought);
    Sit(1, 0, 0);
    Sit(2, 0, 1);
    Sit(3, 0, 2);
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> refused;
        const char* why;
    };
    const Case cases[] = {
        {"the target left the table", Use(kA, kC, 201), "对方不在您的桌上"},
        {"a face not owned", Use(kA, kB, 202), "您没有“飞吻”"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        clock.Advance(std::chrono::milliseconds(config.chatIntervalMs)); // past the last throw's wait
        ASSERT_TRUE(Send(3, ROOM_MAIN_USER, USER_SUB_STAND_UP));         // C leaves the table (first case)
        for (DWORD link : {1u, 2u, 3u})
            (void)links.Take(link, 0, 0);
        ASSERT_TRUE(Send(1, land::MAIN_FRAME, kFrameMagicUse, c.refused));
        EXPECT_NE(OnlyRefusal(links, 1).find(c.why), std::string::npos);
        ASSERT_TRUE(Send(1, land::MAIN_FRAME, kFrameMagicUse, Use(kA, kB, 201)));
        EXPECT_EQ(OnlyRefusal(links, 1), "") << "not refused as too fast";
        EXPECT_EQ(links.Take(2, land::MAIN_FRAME, kFrameMagicShow).size(), 1u) << "the throw played";
    }
    EXPECT_TRUE(links.closed.empty());
}
