/*
 * Drives the messenger service through its packet interface, with links faked, time on a manual
 * clock and a real database file in a temporary folder. A test opens a link, logs a user on with
 * an encoded packet, sends further packets, then decodes what the service sent back and checks it.
 * The fake links record packets and close requests in order and do nothing else, so a test must
 * report the end of a link itself. Since the recording only grows, tests clear it before a step
 * whose packets they pick by position. Restarting swaps the service and store but keeps the file,
 * links and clock.
 */
#include "localserver/messenger/MessengerService.h"

#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace localserver;
using namespace nuvolet;

namespace
{

struct Sent
{
    DWORD link;
    WORD sub;
    Bytes body;
};

// Stands in for the network side. It only records, so a Close here never leads to OnLinkClosed; a
// test that needs the service to learn of the end makes that call itself.
class FakeLinks final : public IMessengerLinks
{
public:
    bool Send(DWORD link, WORD sub, const Bytes& body) override
    {
        sent.push_back({link, sub, body});
        return true;
    }
    void Close(DWORD link) override { closed.push_back(link); }

    // The packets of one kind a link got, oldest first.
    std::vector<Bytes> Take(DWORD link, WORD sub)
    {
        // Copies the bodies out, so a result stays valid after the test clears sent or the service
        // sends more.
        std::vector<Bytes> out;
        for (const auto& s : sent)
            if (s.link == link && s.sub == sub)
                out.push_back(s.body);
        return out;
    }
    std::vector<Sent> sent;
    std::vector<DWORD> closed;
};

// Hands on only a pointer and a length, so the bytes must outlive the use. A temporary, as in
// S(Encode(...)), lasts until the end of the full expression, which covers the call it is passed
// to.
Span S(const Bytes& b)
{
    return Span(b.data(), b.size());
}

// A service over a database file that survives the service (a restart makes a new one).
class MessengerServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { Restart(); }

    void Restart()
    {
        // The service holds a reference to the store, so it has to go before the store is
        // replaced.
        service.reset();
        store = std::make_unique<CMessengerStore>();
        std::string error;
        ASSERT_TRUE(store->Open(folder.Path() + "/im.sqlite", error)) << error;
        // Settings reach the service through its constructor, so a test that changes one calls
        // Restart afterwards. This interval is set again each time.
        settings.chatIntervalMs = 1000;
        service = std::make_unique<CMessengerService>(
            settings, links, *store, clock,
            [](DWORD userId, const std::string& token) -> std::optional<MessengerUser>
            {
                // Any token but "good" is refused by an empty result. An accepted user is named
                // after his number, so user 1 is "n1".
                if (token != "good")
                    return std::nullopt;
                return MessengerUser{userId, "n" + std::to_string(userId), userId % 2 == 1};
            });
    }

    // Opens link `userId` (links and users share numbers here) and logs on.
    void LogOn(DWORD userId, const std::string& token = "good")
    {
        service->OnLinkOpened(userId);
        // True means only that the link stays open: a refused log-on returns true as well and is
        // told apart by its result packet. A failed ASSERT leaves this helper, not the test that
        // called it.
        ASSERT_TRUE(service->OnPacket(userId, kNuvoletMain, kSubLogon, S(Encode(LogonRequest{userId, token}))));
    }
    bool Packet(DWORD link, WORD sub, const Bytes& body) { return service->OnPacket(link, kNuvoletMain, sub, S(body)); }
    // Goes through the real request and reply, so both users must be logged on first. Each side's
    // packets from this stay in links.sent.
    void MakeFriends(DWORD a, DWORD b)
    {
        ASSERT_TRUE(Packet(a, kSubFriendRequest, EncodeUserId(b)));
        ASSERT_TRUE(Packet(b, kSubFriendReply, Encode(FriendReply{a, true})));
    }
    bool Chat(DWORD from, DWORD to, const std::string& text, DWORD claimedSender = 0)
    {
        ChatRecord c;
        // Zero stands for "no claim", so the record then names the real sender.
        c.sender = claimedSender ? claimedSender : from;
        c.receiver = to;
        c.text = text;
        return Packet(from, kSubChat, Encode(c));
    }
    std::vector<ChatRecord> Chats(DWORD link)
    {
        std::vector<ChatRecord> out;
        for (const auto& b : links.Take(link, kSubChat))
            out.push_back(*DecodeChat(S(b)));
        return out;
    }

    // Members are destroyed in reverse order: the service first, then the store it refers to, then
    // the links and clock, and the folder with the database file last.
    testkit::TempFolder folder{"messenger"};
    platform::ManualClock clock;
    MessengerSettings settings;
    FakeLinks links;
    std::unique_ptr<CMessengerStore> store;
    std::unique_ptr<CMessengerService> service;
};

} // namespace

TEST_F(MessengerServiceTest, RequestAcceptPresenceAndChatBothWays)
{
    LogOn(1);
    LogOn(2);
    ASSERT_EQ(DecodeLogonResult(S(links.Take(1, kSubLogonResult).at(0)))->result, 0);
    const auto groups = DecodeGroups(S(links.Take(1, kSubGroups).at(0)));
    // A user with no history already has one group, the default one.
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].name, "\xCE\xD2\xB5\xC4\xBA\xC3\xD3\xD1"); // 我的好友

    ASSERT_TRUE(Packet(1, kSubFriendRequest, EncodeUserId(2)));
    const auto forward = DecodeUserName(S(links.Take(2, kSubRequestForward).at(0)));
    EXPECT_EQ(forward->userId, 1u);
    EXPECT_EQ(forward->name, "n1");
    ASSERT_TRUE(Packet(2, kSubFriendReply, Encode(FriendReply{1, true})));
    const auto result = DecodeFriendResult(S(links.Take(1, kSubFriendResult).at(0)));
    EXPECT_EQ(result->userId, 2u);
    EXPECT_EQ(result->code, kFriendAccepted);
    const auto addedToA = DecodeFriend(S(links.Take(1, kSubFriendAdded).at(0)));
    EXPECT_EQ(addedToA->userId, 2u);
    EXPECT_TRUE(addedToA->online);
    EXPECT_EQ(DecodeFriend(S(links.Take(2, kSubFriendAdded).at(0)))->userId, 1u);

    // The sender is the link's own user whatever the record says.
    ASSERT_TRUE(Chat(1, 2, "hello", 77));
    auto got = Chats(2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sender, 1u);
    EXPECT_EQ(got[0].text, "hello");
    // Two seconds is past the chat interval of 1000 ms, so the limit cannot be what decides the
    // next line.
    clock.Advance(std::chrono::seconds(2));
    ASSERT_TRUE(Chat(2, 1, "back"));
    EXPECT_EQ(Chats(1).at(0).text, "back");

    // Presence fans out at log-off and log-on.
    links.sent.clear();
    service->OnLinkClosed(2);
    auto presence = DecodePresence(S(links.Take(1, kSubPresence).at(0)));
    EXPECT_EQ(presence->userId, 2u);
    EXPECT_FALSE(presence->online);
    LogOn(2);
    // Takes the last notice, because the log-off notice checked above is still the first one
    // recorded.
    presence = DecodePresence(S(links.Take(1, kSubPresence).back()));
    EXPECT_TRUE(presence->online);
    const auto friendOfB = DecodeFriend(S(links.Take(2, kSubFriend).at(0)));
    EXPECT_EQ(friendOfB->userId, 1u);
    EXPECT_TRUE(friendOfB->online);

    // Deleting ends it on both sides.
    ASSERT_TRUE(Packet(1, kSubFriendDelete, EncodeUserId(2)));
    EXPECT_EQ(*DecodeUserId(S(links.Take(2, kSubFriendDeleted).at(0))), 1u);
    // Asked from the side that did not delete, to show that the stored friendship is gone in that
    // direction too.
    EXPECT_FALSE(store->AreFriends(2, 1));
}

// Offline chat comes after the lists, in order, closed by its count; it stays kept until the
// client confirms that count, so a log-on that never confirmed gets it again, and a confirmation
// of more lines than were sent closes the link.
TEST_F(MessengerServiceTest, OfflineChatComesInOrderUntilConfirmedAndFriendsSurviveARestart)
{
    LogOn(1);
    LogOn(2);
    MakeFriends(1, 2);
    ASSERT_TRUE(Packet(1, kSubRemark, Encode(Remark{2, "pal"})));
    service->OnLinkClosed(2);
    for (const char* text : {"one", "two", "three"})
    {
        // Steps of exactly 1000 ms equal the chat interval, so a gap as long as the interval is
        // long enough and all three lines are stored.
        clock.Advance(std::chrono::seconds(1));
        ASSERT_TRUE(Chat(1, 2, text));
    }
    EXPECT_EQ(service->Stats().offlineStored, 3u);

    // User 1 is on no link of the new service, so all packets recorded from here on belong to user
    // 2's log-on.
    Restart();
    links.sent.clear();
    LogOn(2);
    const auto got = Chats(2);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "one");
    EXPECT_EQ(got[2].text, "three");
    EXPECT_EQ(got[0].sender, 1u);
    // The lists come first, then the chat.
    std::size_t listEnd = 0, firstChat = 0;
    // Keeps the last list end and the first chat. Zero also means "no chat found", and then the
    // comparison below fails, as it should.
    for (std::size_t i = 0; i < links.sent.size(); ++i)
    {
        if (links.sent[i].sub == kSubListEnd)
            listEnd = i;
        if (links.sent[i].sub == kSubChat && firstChat == 0)
            firstChat = i;
    }
    EXPECT_LT(listEnd, firstChat);
    EXPECT_EQ(links.sent.back().sub, kSubOfflineEnd);
    EXPECT_EQ(DecodeOfflineCount(S(links.sent.back().body)), 3u);
    EXPECT_EQ(DecodeFriend(S(links.Take(2, kSubFriend).at(0)))->userId, 1u);

    // Not confirmed: the next log-on brings the same lines.
    service->OnLinkClosed(2);
    links.sent.clear();
    LogOn(2);
    ASSERT_EQ(Chats(2).size(), 3u);
    EXPECT_FALSE(Packet(2, kSubOfflineTaken, EncodeOfflineCount(4))) << "more than were sent";
    service->OnLinkClosed(2);
    links.sent.clear();
    LogOn(2);
    // Confirming all three still works after the refused count of 4, so that attempt removed
    // nothing from the store.
    ASSERT_TRUE(Packet(2, kSubOfflineTaken, EncodeOfflineCount(3)));
    EXPECT_EQ(service->Stats().offlineConfirmed, 3u);
    EXPECT_EQ(links.Take(2, kSubOfflineEnd).size(), 1u) << "nothing more waits, so no second batch";

    service->OnLinkClosed(2);
    links.sent.clear();
    LogOn(2);
    EXPECT_TRUE(Chats(2).empty());
    EXPECT_TRUE(links.Take(2, kSubOfflineEnd).empty());
    LogOn(1);
    // The remark was set before the restart, so it can only have come from the database file.
    EXPECT_EQ(DecodeFriend(S(links.Take(1, kSubFriend).at(0)))->remark, "pal");
}

TEST_F(MessengerServiceTest, RefusalsAndMalformedPackets)
{
    LogOn(1);
    LogOn(2);
    LogOn(3);
    MakeFriends(1, 2);

    // Chat to a non-friend: a system line back, nothing delivered.
    links.sent.clear();
    ASSERT_TRUE(Chat(1, 3, "psst"));
    EXPECT_TRUE(Chats(3).empty());
    auto back = Chats(1);
    ASSERT_EQ(back.size(), 1u);
    // The system line has kind 0 and names the intended receiver, user 3, as its sender.
    EXPECT_EQ(back[0].kind, 0u);
    EXPECT_EQ(back[0].sender, 3u);

    // Faster than the chat limit.
    ASSERT_TRUE(Chat(1, 2, "a"));
    // The clock has not moved since "a", so this line is too early. The refusal to user 3 did not
    // use up the interval, or "a" would have been held back too. The two refusals counted are the
    // non-friend's line and this one.
    ASSERT_TRUE(Chat(1, 2, "b"));
    EXPECT_EQ(Chats(2).size(), 1u);
    EXPECT_EQ(service->Stats().refusedChats, 2u);

    // Requests that cannot be: oneself, an existing friend, a user never seen.
    links.sent.clear();
    for (DWORD target : {1u, 2u, 999u})
        ASSERT_TRUE(Packet(1, kSubFriendRequest, EncodeUserId(target)));
    const auto results = links.Take(1, kSubFriendResult);
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results)
        EXPECT_EQ(DecodeFriendResult(S(r))->code, kFriendNotPossible);

    // A refused request, and a reply nobody asked for.
    ASSERT_TRUE(Packet(3, kSubFriendRequest, EncodeUserId(1)));
    ASSERT_TRUE(Packet(1, kSubFriendReply, Encode(FriendReply{3, false})));
    EXPECT_EQ(DecodeFriendResult(S(links.Take(3, kSubFriendResult).at(0)))->code, kFriendRefused);
    // A reply without a request is ignored rather than punished: the packet is taken, the link
    // stays, and no friendship is stored.
    ASSERT_TRUE(Packet(2, kSubFriendReply, Encode(FriendReply{3, true})));
    EXPECT_FALSE(store->AreFriends(2, 3));

    // A wrong ticket: refused, and the link takes nothing more.
    service->OnLinkOpened(9);
    ASSERT_TRUE(service->OnPacket(9, kNuvoletMain, kSubLogon, S(Encode(LogonRequest{9, "bad"}))));
    EXPECT_EQ(DecodeLogonResult(S(links.Take(9, kSubLogonResult).at(0)))->result, 1);
    // The refused link stays open, but even a good token is too late on it: the second log-on
    // returns false.
    EXPECT_FALSE(Packet(9, kSubLogon, Encode(LogonRequest{9, "good"})));
    EXPECT_FALSE(service->IsOnline(9));

    // Malformed or out-of-turn packets close their link only.
    service->OnLinkOpened(10);
    EXPECT_FALSE(Packet(10, kSubChat, Encode(ChatRecord{})));  // before the log-on
    Bytes shortChat = Encode(ChatRecord{3, 1, 2, 0, "x"});
    shortChat.resize(30);
    EXPECT_FALSE(Packet(1, kSubChat, shortChat));
    EXPECT_FALSE(Packet(1, kSubFriendRequest, Bytes{1, 2}));
    EXPECT_FALSE(Packet(1, 999, {}));
    // A known sub command under another main command is refused too.
    EXPECT_FALSE(service->OnPacket(1, 1, kSubKeepAlive, {}));
    // False is a verdict for the caller, who closes the link. No OnLinkClosed was reported for
    // link 1, so the service still takes its keep-alive.
    EXPECT_TRUE(Packet(1, kSubKeepAlive, {}));
    EXPECT_TRUE(service->IsOnline(2));
}

TEST_F(MessengerServiceTest, LinksThatDoNotLogOnInTimeAreClosed)
{
    settings.logonLimitMs = 10000;
    // Builds the service anew so that it runs with the limit just set.
    Restart();
    service->OnLinkOpened(7); // keep-alives only
    service->OnLinkOpened(8); // a refused log-on
    ASSERT_TRUE(service->OnPacket(8, kNuvoletMain, kSubLogon, S(Encode(LogonRequest{8, "bad"}))));
    LogOn(1);
    clock.Advance(std::chrono::seconds(9));
    ASSERT_TRUE(Packet(7, kSubKeepAlive, {}));
    service->Tick();
    EXPECT_TRUE(links.closed.empty());
    // Now 10 s have passed since both links opened, exactly the limit, and that is enough to close
    // them; at 9 s it was not.
    clock.Advance(std::chrono::seconds(1));
    service->Tick();
    EXPECT_EQ(links.closed, (std::vector<DWORD>{7, 8})) << "keep-alives do not extend the limit";
    EXPECT_EQ(service->Stats().linksNotLoggedOn, 2u);
    // The fake never reports the two links as ended, so the service has to remember that it
    // already asked.
    service->Tick();
    EXPECT_EQ(links.closed.size(), 2u) << "asked once";
    EXPECT_TRUE(service->IsOnline(1));
}

TEST_F(MessengerServiceTest, ASecondLogOnTakesTheUserOver)
{
    LogOn(1);
    LogOn(2);
    MakeFriends(1, 2);
    links.sent.clear();
    service->OnLinkOpened(20);
    // User 2 logs on again over link 20 while link 2 still holds him.
    ASSERT_TRUE(service->OnPacket(20, kNuvoletMain, kSubLogon, S(Encode(LogonRequest{2, "good"}))));
    EXPECT_EQ(links.closed, std::vector<DWORD>{2});
    service->OnLinkClosed(2); // the old link's end is not an offline notice
    for (const auto& p : links.Take(1, kSubPresence))
        EXPECT_TRUE(DecodePresence(S(p))->online);
    clock.Advance(std::chrono::seconds(2));
    ASSERT_TRUE(Chat(1, 2, "new link"));
    // Chat follows the user to his new link.
    EXPECT_EQ(Chats(20).size(), 1u);
}
