// The sign-up service and the match engine over in-memory links, a manual clock and a bank in a map.
#include "localserver/signup/MatchRoom.h"
#include "localserver/signup/MatchRulePage.h"
#include "localserver/signup/SignUpService.h"

#if LOCALSERVER_FRAME_READER // the frame's diploma reader (not in builds without the frame)
#include "frame/match/DiplomaRecord.h"
#endif
#include "platform/ByteReader.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

using namespace localserver;
using namespace room::match;
using namespace std::chrono_literals;

namespace
{

using Bytes = std::vector<std::uint8_t>;

struct Sent
{
    DWORD link;
    WORD main, sub;
    Bytes body;
};

class Links final : public IServerLinks
{
public:
    bool Send(DWORD link, WORD main, WORD sub, const void* body, std::size_t size) override
    {
        const auto* b = static_cast<const std::uint8_t*>(body);
        sent.push_back({link, main, sub, Bytes(b, b + size)});
        return true;
    }
    void Close(DWORD link) override { closed.push_back(link); }
    const Sent* Last(DWORD link, WORD sub) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->link == link && it->sub == sub)
                return &*it;
        return nullptr;
    }
    std::size_t Count(DWORD link, WORD sub) const
    {
        return std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.link == link && s.sub == sub; });
    }
    std::vector<Sent> sent;
    std::vector<DWORD> closed;
};

class Bank final : public ISignUpBank
{
public:
    std::int64_t Beans(DWORD userId) override { return beans.count(userId) ? beans[userId] : 1000; }
    void AddBeans(DWORD userId, std::int64_t delta) override { beans[userId] = Beans(userId) + delta; }
    bool TakeBeans(DWORD userId, std::int64_t taken) override
    {
        if (beforeTake)
            beforeTake(); // what another connection does between the service's read and the take
        if (Beans(userId) < taken)
            return false;
        AddBeans(userId, -taken);
        return true;
    }
    void PayPrize(DWORD userId, std::int64_t paid, int place, const std::string&) override
    {
        prizes.push_back({userId, paid, place});
        AddBeans(userId, paid);
    }
    struct Prize
    {
        DWORD userId;
        std::int64_t beans;
        int place;
        bool operator==(const Prize&) const = default;
    };
    std::map<DWORD, std::int64_t> beans;
    std::vector<Prize> prizes;
    std::function<void()> beforeTake;
};

class RoomSide final : public IMatchRoomSide
{
public:
    void MatchNotice(DWORD userId, WORD sub, const Bytes& body) override { notices[userId].push_back({sub, body}); }
    void MatchFrameNotice(DWORD userId, WORD sub, const Bytes& body) override { frames[userId].push_back({sub, body}); }
    void MatchLeave(DWORD userId) override { left.push_back(userId); }
    void MatchStandings(const CMatchEngine&) override { ++standings; }
    std::map<DWORD, std::vector<std::pair<WORD, Bytes>>> notices;
    std::map<DWORD, std::vector<std::pair<WORD, Bytes>>> frames;
    int standings = 0;
    std::vector<DWORD> left;
};

SignUpSettings Settings()
{
    SignUpSettings s;
    s.enabled = true;
    s.players = 6;
    s.fees = {{9, "豆子", 50}};
    s.conditions = {{3, "有豆", 100}};
    s.robotWaitSeconds = 5;
    s.waitTimeoutSeconds = 30;
    s.seed = 7;
    return s;
}

struct Fixture
{
    explicit Fixture(SignUpSettings s = Settings(), bool withRoom = true)
        : service(std::move(s), links, &bank, [](DWORD id, const std::string& text) -> std::optional<std::string> {
              if (text != "ticket")
                  return std::nullopt;
              return "p" + std::to_string(id);
          }, clock)
    {
        if (withRoom)
            service.SetMatchRoom(&side, 7100);
    }
    // Opens link `link` for `user` and logs on.
    void LogOn(DWORD link, DWORD user, const char* ticket = "ticket")
    {
        service.OnLinkOpened(link);
        ASSERT_TRUE(SendLogOn(link, user, ticket));
    }
    // The log-on request on an open link; false when the service closes the link.
    bool SendLogOn(DWORD link, DWORD user, const char* ticket)
    {
        room::tagRoomStartInfo info;
        info.userId = user;
        std::strcpy(info.logonText, ticket);
        const Bytes body = room::match::EncodeLogon(info);
        return service.OnPacket(link, kMainApply, APPLY_SUB_LOGON, body.data(), body.size());
    }
    bool Apply(DWORD link, DWORD user, BYTE fee = 9)
    {
        const Bytes body = EncodeApply(user, fee);
        return service.OnPacket(link, kMainApply, APPLY_SUB_APPLY, body.data(), body.size());
    }
    BYTE ResultCode(DWORD link, WORD sub) const
    {
        const Sent* s = links.Last(link, sub);
        return s ? s->body.at(0) : 0xFF;
    }
    void Advance(std::chrono::milliseconds step)
    {
        clock.Advance(step);
        service.Tick();
    }
    platform::ManualClock clock;
    Links links;
    Bank bank;
    RoomSide side;
    CSignUpService service;
};

// Plays every table of the round: the first seat of each table wins `win`, the others lose.
void PlayRound(CMatchEngine& match, std::int64_t win = 20)
{
    const auto tables = match.Tables();
    for (std::size_t t = 0; t < tables.size(); ++t)
        match.OnTableResult(static_cast<int>(t), {{tables[t][0], win}, {tables[t][1], -win / 2}, {tables[t][2], -win / 2}});
}

} // namespace

TEST(SignUpService, LogOnDescribesTheMatchThenAnswersStatusAndKeepAlive)
{
    Fixture f;
    f.LogOn(1, 42);
    ASSERT_GE(f.links.sent.size(), 2u);
    EXPECT_EQ(f.links.sent[0].sub, APPLY_SUB_MATCH_INFO);
    EXPECT_EQ(f.links.sent[1].sub, APPLY_SUB_LOGON_RESULT);
    ApplyMatchInfo info;
    ASSERT_EQ(DecodeMatchInfo(f.links.sent[0].body.data(), f.links.sent[0].body.size(), info), MatchInfoRead::Ok);
    EXPECT_EQ(info.capacity, 6u);
    EXPECT_EQ(info.urlId, 41);
    ASSERT_EQ(info.fees.size(), 1u);

    const Bytes own = EncodeUserId(42);
    ASSERT_TRUE(f.service.OnPacket(1, kMainApply, APPLY_SUB_OWN_STATUS_ASK, own.data(), own.size()));
    const auto status = DecodeOwnStatus(f.links.Last(1, APPLY_SUB_OWN_STATUS)->body.data(), f.links.Last(1, APPLY_SUB_OWN_STATUS)->body.size());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->head.status, 1);
    EXPECT_EQ(status->fees.at(0).flag, 1);

    const Bytes echo{1, 2, 3};
    ASSERT_TRUE(f.service.OnPacket(1, kMainApply, APPLY_SUB_KEEPALIVE, echo.data(), echo.size()));
    EXPECT_EQ(f.links.Last(1, APPLY_SUB_KEEPALIVE)->body, echo);
}

TEST(SignUpService, RefusalsAndMalformedPackets)
{
    Fixture f;
    // A wrong ticket: refused with code 1, the link stays for the client to close.
    f.LogOn(1, 41, "forged");
    EXPECT_EQ(f.ResultCode(1, APPLY_SUB_LOGON_RESULT), 1);
    // Anything but a log-on before the log-on, a short log-on, another user's id: refused.
    const Bytes own = EncodeUserId(41);
    EXPECT_FALSE(f.service.OnPacket(1, kMainApply, APPLY_SUB_OWN_STATUS_ASK, own.data(), own.size()));
    f.service.OnLinkOpened(2);
    EXPECT_FALSE(f.service.OnPacket(2, kMainApply, APPLY_SUB_LOGON, Bytes(84, 0).data(), 84));
    f.LogOn(3, 42);
    EXPECT_FALSE(f.Apply(3, 43));
    EXPECT_FALSE(f.service.OnPacket(3, 2, 1, nullptr, 0));

    // 2 signed up already, 3 not eligible, 4 beans short.
    ASSERT_TRUE(f.Apply(3, 42));
    EXPECT_EQ(f.ResultCode(3, APPLY_SUB_APPLY_RESULT), 0);
    EXPECT_EQ(f.bank.beans[42], 950);
    ASSERT_TRUE(f.Apply(3, 42));
    EXPECT_EQ(f.ResultCode(3, APPLY_SUB_APPLY_RESULT), 2);
    f.bank.beans[44] = 60;
    f.LogOn(4, 44);
    ASSERT_TRUE(f.Apply(4, 44));
    EXPECT_EQ(f.ResultCode(4, APPLY_SUB_APPLY_RESULT), 3);
    f.bank.beans[44] = 100;
    f.service.SetMatchRoom(&f.side, 7100);
    Fixture g([] { auto s = Settings(); s.conditions.clear(); return s; }());
    g.bank.beans[44] = 10;
    g.LogOn(4, 44);
    ASSERT_TRUE(g.Apply(4, 44));
    EXPECT_EQ(g.ResultCode(4, APPLY_SUB_APPLY_RESULT), 4);
    // A fee the match does not have: refused with its text, nothing taken, not signed up.
    f.LogOn(5, 45);
    ASSERT_TRUE(f.Apply(5, 45, 77));
    EXPECT_EQ(f.ResultCode(5, APPLY_SUB_APPLY_RESULT), 4);
    EXPECT_EQ(f.bank.Beans(45), 1000);
    EXPECT_EQ(f.service.WaitingCount(), 1u);
    // A game takes his beans between their check and the fee: refused, nothing taken, never below 0.
    f.LogOn(6, 46);
    f.bank.beans[46] = 120;
    f.bank.beforeTake = [&f] { f.bank.beans[46] = 30; };
    ASSERT_TRUE(f.Apply(6, 46));
    EXPECT_EQ(f.ResultCode(6, APPLY_SUB_APPLY_RESULT), 4);
    EXPECT_EQ(f.bank.beans[46], 30);
    EXPECT_EQ(f.service.WaitingCount(), 1u);
    f.bank.beforeTake = nullptr;

    // Withdrawing gives the fee back; withdrawing again is refused with a code.
    const Bytes quit = EncodeUserId(42);
    ASSERT_TRUE(f.service.OnPacket(3, kMainApply, APPLY_SUB_QUIT, quit.data(), quit.size()));
    EXPECT_EQ(f.ResultCode(3, APPLY_SUB_QUIT_RESULT), 0);
    EXPECT_EQ(f.bank.beans[42], 1000);
    ASSERT_TRUE(f.service.OnPacket(3, kMainApply, APPLY_SUB_QUIT, quit.data(), quit.size()));
    EXPECT_EQ(f.ResultCode(3, APPLY_SUB_QUIT_RESULT), 1);
}

TEST(SignUpService, LinksThatDoNotLogOnInTimeOrKeepGuessingAreClosed)
{
    auto settings = Settings();
    settings.logonLimitMs = 10000;
    Fixture f(settings);
    // A link that stays active with a wrong ticket now and then, short of the tries.
    f.service.OnLinkOpened(1);
    ASSERT_TRUE(f.SendLogOn(1, 41, "guess"));
    f.LogOn(2, 42);
    f.Advance(9s);
    ASSERT_TRUE(f.SendLogOn(1, 41, "guess"));
    EXPECT_TRUE(f.links.closed.empty());
    f.Advance(1s);
    EXPECT_EQ(f.links.closed, std::vector<DWORD>{1}) << "activity does not extend the limit";
    f.service.OnLinkClosed(1);

    // A link that logs off has the limit anew to log on again or go.
    const Bytes self = EncodeUserId(42);
    ASSERT_TRUE(f.service.OnPacket(2, kMainApply, APPLY_SUB_LOGOFF, self.data(), self.size()));
    f.Advance(9s);
    EXPECT_EQ(f.links.closed.size(), 1u);
    f.Advance(1s);
    EXPECT_EQ(f.links.closed.back(), 2u);

    // Wrong tickets: each refused with its answer, the third also ends the link.
    f.service.OnLinkOpened(3);
    for (int attempt = 1; attempt <= kSignUpLogonTries; ++attempt)
    {
        EXPECT_EQ(f.SendLogOn(3, 43, "guess"), attempt < kSignUpLogonTries);
        EXPECT_EQ(f.links.Count(3, APPLY_SUB_LOGON_RESULT), static_cast<std::size_t>(attempt));
        EXPECT_EQ(f.ResultCode(3, APPLY_SUB_LOGON_RESULT), 1);
    }
    EXPECT_EQ(f.service.LinksNotLoggedOn(), 3u);
}

TEST(SignUpService, RobotsFillAfterTheWaitAndTheMatchRunsToItsRanking)
{
    Fixture f;
    f.LogOn(1, 42);
    f.LogOn(2, 43); // looks on from the sign-up room, not signed up
    ASSERT_TRUE(f.Apply(1, 42));
    f.Advance(4000ms);
    EXPECT_EQ(f.service.WaitingCount(), 1u);
    f.links.sent.clear();
    f.Advance(1000ms);
    EXPECT_EQ(f.service.WaitingCount(), 0u);
    ASSERT_EQ(f.links.Count(1, APPLY_SUB_GO_MATCH), 1u);
    // The start moves every room's counts at once, not at its next poll: the player's before he
    // is sent on, the onlooker's with the match now running.
    const auto firstOf = [&f](DWORD link, WORD sub)
    {
        return std::find_if(f.links.sent.begin(), f.links.sent.end(),
                            [&](const Sent& s) { return s.link == link && s.sub == sub; });
    };
    for (DWORD link : {1u, 2u})
    {
        const Sent* counts = f.links.Last(link, APPLY_SUB_COUNTS);
        ASSERT_NE(counts, nullptr) << link;
        EXPECT_EQ(DecodeCounts(counts->body.data(), static_cast<WORD>(counts->body.size())), 0u) << link;
    }
    EXPECT_LT(firstOf(1, APPLY_SUB_COUNTS), firstOf(1, APPLY_SUB_GO_MATCH));
    const Sent* watched = f.links.Last(2, APPLY_SUB_OWN_STATUS);
    ASSERT_NE(watched, nullptr);
    const auto onlooker = DecodeOwnStatus(watched->body.data(), static_cast<WORD>(watched->body.size()));
    ASSERT_TRUE(onlooker);
    EXPECT_EQ(onlooker->head.first, 0u);
    EXPECT_EQ(onlooker->head.third, 1u) << "one match runs";
    EXPECT_EQ(onlooker->head.status, 1);
    const auto room = DecodeMatchRoom(f.links.Last(1, APPLY_SUB_GO_MATCH)->body.data(), 10);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->port, 7100);
    EXPECT_EQ(DottedAddress(room->address), "127.0.0.1");
    CMatchEngine* match = f.service.MatchOf(42);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->Players().size(), 6u);
    EXPECT_EQ(match->Tables().size(), 2u);
    // Own status 3 with the room while in the match.
    const Bytes own = EncodeUserId(42);
    ASSERT_TRUE(f.service.OnPacket(1, kMainApply, APPLY_SUB_OWN_STATUS_ASK, own.data(), own.size()));
    const auto& statusBody = f.links.Last(1, APPLY_SUB_OWN_STATUS)->body;
    const auto status = DecodeOwnStatus(statusBody.data(), statusBody.size());
    ASSERT_TRUE(status && status->room);
    EXPECT_EQ(status->head.status, 3);
    // The own status's numbers: waiting players, matches ended, matches running.
    const auto head = [&f]
    {
        const Bytes ask = EncodeUserId(42);
        EXPECT_TRUE(f.service.OnPacket(1, kMainApply, APPLY_SUB_OWN_STATUS_ASK, ask.data(), ask.size()));
        const auto& body = f.links.Last(1, APPLY_SUB_OWN_STATUS)->body;
        const auto s = DecodeOwnStatus(body.data(), body.size());
        return s ? std::vector<DWORD>{s->head.first, s->head.second, s->head.third} : std::vector<DWORD>{};
    };
    f.LogOn(2, 43);
    ASSERT_TRUE(f.Apply(2, 43));
    EXPECT_EQ(head(), (std::vector<DWORD>{1, 0, 1}));

    // The person wins every game: round 1 keeps 3, the final ranks him first with a diploma.
    auto& notices = f.side.notices[42];
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().first, room::USER_SUB_MATCH_INFO);
    const auto tables = match->Tables();
    for (std::size_t t = 0; t < tables.size(); ++t)
    {
        std::vector<std::pair<DWORD, std::int64_t>> scores;
        for (DWORD id : tables[t])
            scores.push_back({id, id == 42 ? 40 : -5 - static_cast<std::int64_t>(t)});
        match->OnTableResult(static_cast<int>(t), scores);
    }
    EXPECT_EQ(match->Round(), 2);
    EXPECT_EQ(match->Remaining(), 3u);
    EXPECT_EQ(match->Tables().size(), 1u);
    PlayRound(*match);
    ASSERT_TRUE(match->IsFinished());
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices.back().first, room::USER_SUB_MATCH_RANK);
    const auto& eliminate = notices[notices.size() - 2];
    ASSERT_EQ(eliminate.first, room::USER_SUB_MATCH_ELIMINATE);
    platform::ByteReader r(eliminate.second.data(), eliminate.second.size());
    DWORD score = 0, rank = 0;
    BYTE kind = 0;
    r.ReadU32LE(score);
    r.ReadU32LE(rank);
    r.ReadU8(kind);
    EXPECT_EQ(kind, 1);
#if LOCALSERVER_FRAME_READER
    const auto diploma = TXR::ReadDiploma(eliminate.second.data() + 9, eliminate.second.size() - 9);
    ASSERT_TRUE(diploma);
    EXPECT_EQ(diploma->kind, 1);
    EXPECT_TRUE(diploma->complete);
    ASSERT_EQ(diploma->prizes.size(), 1u);
    EXPECT_NE(diploma->content.find(rank == 1 ? platform::Utf8ToGbk("第1名").value() : "?"), std::string::npos);
#endif
    EXPECT_EQ(f.bank.beans[42], 950 + (rank == 1 ? 500 : rank == 2 ? 200 : 100));
    // The ranking makes his room ask at once, before the tick drops the match: it has ended.
    EXPECT_EQ(head(), (std::vector<DWORD>{1, 1, 0}));
    f.service.Tick();
    EXPECT_EQ(head(), (std::vector<DWORD>{1, 1, 0}));
    EXPECT_EQ(f.service.FinishedMatches(), 1u);
    EXPECT_EQ(f.service.MatchOf(42), nullptr);
    // He may sign up again.
    ASSERT_TRUE(f.Apply(1, 42));
    EXPECT_EQ(f.ResultCode(1, APPLY_SUB_APPLY_RESULT), 0);
}

// A player whose sign-up link is lost while he waits keeps his place (his lobby reconnects, or
// he comes to the match room later); the match starts without his link and still under the name
// he signed up with, which its standings show him and the others.
TEST(SignUpService, AWaitingPlayerWithoutALinkStartsUnderHisName)
{
    Fixture f;
    f.LogOn(1, 42);
    ASSERT_TRUE(f.Apply(1, 42));
    f.service.OnLinkClosed(1);
    f.LogOn(2, 43); // a second person, logged on when the match fills
    ASSERT_TRUE(f.Apply(2, 43));
    f.service.OnLinkOpened(3); // the first one's lobby back, not logged on yet
    f.Advance(5000ms);
    const CMatchEngine* match = f.service.MatchOf(42);
    ASSERT_NE(match, nullptr) << "the match starts with the waiting player";
    for (const DWORD user : {42u, 43u})
    {
        const MatchPlayer* player = match->FindPlayer(user);
        ASSERT_NE(player, nullptr) << user;
        EXPECT_EQ(player->nickname, "p" + std::to_string(user));
    }
    const Bytes list = EncodeRankList(*match);
    const std::string listed(list.begin(), list.end());
    EXPECT_NE(listed.find("p42"), std::string::npos) << "the standings name him";
}

TEST(SignUpService, PeopleFillAMatchAndTheLowerHalfIsPutOut)
{
    Fixture f;
    for (DWORD i = 0; i < 6; ++i)
    {
        f.LogOn(10 + i, 100 + i);
        ASSERT_TRUE(f.Apply(10 + i, 100 + i));
    }
    for (DWORD i = 0; i < 6; ++i)
        EXPECT_EQ(f.links.Count(10 + i, APPLY_SUB_GO_MATCH), 1u);
    CMatchEngine* match = f.service.MatchOf(100);
    ASSERT_NE(match, nullptr);
    EXPECT_FALSE(match->IsPlayer(kMatchRobotBase));
    PlayRound(*match);
    int putOut = 0;
    for (DWORD i = 0; i < 6; ++i)
    {
        const auto& n = f.side.notices[100 + i];
        for (const auto& [sub, body] : n)
            if (sub == room::USER_SUB_MATCH_ELIMINATE)
            {
                ASSERT_EQ(body.size(), 9u);
                EXPECT_EQ(body[8], 0);
                EXPECT_GE(body[4], 4); // ranks 4 to 6
                ++putOut;
            }
    }
    EXPECT_EQ(putOut, 3);
    EXPECT_EQ(f.side.left.size(), 3u);
    // Those still in are told they go on to the final (101/1109 kind 1, the text in UTF-8).
    const std::string final = "恭喜您晋级决赛！";
    Bytes promotion = {1, static_cast<std::uint8_t>(final.size())};
    promotion.insert(promotion.end(), final.begin(), final.end());
    for (DWORD i = 0; i < 6; ++i)
    {
        const auto& frames = f.side.frames[100 + i];
        if (match->IsPlayer(100 + i) && !match->FindPlayer(100 + i)->out)
        {
            ASSERT_EQ(frames.size(), 1u) << 100 + i;
            EXPECT_EQ(frames[0].first, 1109);
            EXPECT_EQ(frames[0].second, promotion);
        }
        else
            EXPECT_TRUE(frames.empty()) << 100 + i;
    }
    // A result for an unknown table or a table already played changes nothing.
    match->OnTableResult(5, {});
    match->OnTableResult(-1, {});
    EXPECT_EQ(match->Round(), 2);
}

// Twelve players: the first round sends six on to the second round, the second three to the final;
// each promotion names what follows.
TEST(SignUpService, ThePromotionNoticeNamesTheNextRoundOrTheFinal)
{
    SignUpSettings settings = Settings();
    settings.players = 12;
    Fixture f(settings);
    for (DWORD i = 0; i < 12; ++i)
    {
        f.LogOn(10 + i, 100 + i);
        ASSERT_TRUE(f.Apply(10 + i, 100 + i));
    }
    CMatchEngine* match = f.service.MatchOf(100);
    ASSERT_NE(match, nullptr);
    const auto texts = [&](DWORD user)
    {
        std::vector<std::string> out;
        for (const auto& [sub, body] : f.side.frames[user])
            if (sub == 1109 && body.size() >= 2 && body[0] == 1 && body.size() == 2u + body[1])
                out.emplace_back(body.begin() + 2, body.end());
        return out;
    };
    PlayRound(*match);
    std::size_t second = 0;
    for (DWORD i = 0; i < 12; ++i)
        if (!match->FindPlayer(100 + i)->out)
        {
            EXPECT_EQ(texts(100 + i), std::vector<std::string>{"恭喜您晋级第2轮比赛！"}) << 100 + i;
            ++second;
        }
        else
            EXPECT_TRUE(texts(100 + i).empty()) << 100 + i;
    EXPECT_EQ(second, 6u);
    PlayRound(*match);
    std::size_t finalists = 0;
    for (DWORD i = 0; i < 12; ++i)
        if (!match->FindPlayer(100 + i)->out)
        {
            EXPECT_EQ(texts(100 + i), (std::vector<std::string>{"恭喜您晋级第2轮比赛！", "恭喜您晋级决赛！"})) << 100 + i;
            ++finalists;
        }
    EXPECT_EQ(finalists, 3u);
}

TEST(SignUpService, WaitTimesOutWithoutAMatchRoomAndProgressEveryTenSeconds)
{
    Fixture f(Settings(), false);
    f.LogOn(1, 42);
    ASSERT_TRUE(f.Apply(1, 42));
    f.Advance(29000ms);
    EXPECT_EQ(f.links.Count(1, APPLY_SUB_WAIT_TIMEOUT), 0u);
    f.Advance(1000ms);
    EXPECT_EQ(f.links.Count(1, APPLY_SUB_WAIT_TIMEOUT), 1u);
    EXPECT_EQ(f.bank.beans[42], 1000); // the fee came back
    EXPECT_EQ(f.service.WaitingCount(), 0u);

    Fixture g;
    g.LogOn(1, 42);
    ASSERT_TRUE(g.Apply(1, 42));
    g.Advance(5000ms);
    const auto before = g.side.notices[42].size();
    g.Advance(10000ms);
    ASSERT_EQ(g.side.notices[42].size(), before + 1);
    const auto& body = g.side.notices[42].back().second;
    const auto progress = DecodeMatchProgress(body.data(), body.size());
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->participants, 6u);
    EXPECT_EQ(progress->seconds, 11u);
}

// A leaver's substitute takes his place in the seat order too. Tied scores go to the earlier
// seat, so the substitute of the first seat plays the final; with the seat order kept, the final
// is the first table whatever the scores.
TEST(SignUpService, TheSubstituteKeepsTheLeaversPlaceInTheSeatOrder)
{
    struct Case
    {
        bool keepSeatOrder;
        std::int64_t win;
    };
    for (const Case c : {Case{false, 0}, Case{true, 20}, Case{true, -20}})
    {
        SCOPED_TRACE(testing::Message() << "keepSeatOrder " << c.keepSeatOrder << " win " << c.win);
        SignUpSettings s = Settings();
        s.keepSeatOrder = c.keepSeatOrder;
        Fixture f(s);
        for (DWORD i = 0; i < 6; ++i)
        {
            f.LogOn(10 + i, 100 + i);
            ASSERT_TRUE(f.Apply(10 + i, 100 + i));
        }
        CMatchEngine* match = f.service.MatchOf(100);
        ASSERT_NE(match, nullptr);
        auto first = match->Tables().at(0);
        const MatchPlayer* substitute = match->Replace(first[0]);
        ASSERT_NE(substitute, nullptr);
        const DWORD substituteId = substitute->userId;
        first[0] = substituteId;
        EXPECT_EQ(match->Tables().at(0), first) << "he plays the leaver's chair";
        PlayRound(*match, c.win);
        ASSERT_EQ(match->Round(), 2);
        ASSERT_EQ(match->Tables().size(), 1u);
        EXPECT_EQ(match->Tables()[0], first) << "the final is the first table, the substitute in the first seat";
    }
}

// A person who quits during the match (his room asked him) is out once no hand of his is open:
// after his table's game, whatever it scored him, or at once between his hands; ranked as the next
// player out and paid what that rank pays, in the final the third place and no more.
TEST(SignUpService, AQuitDuringTheMatchPutsThePlayerOutAsTheNextOutOnceHisHandIsOver)
{
    Fixture f;
    for (DWORD i = 0; i < 6; ++i)
    {
        f.LogOn(10 + i, 100 + i);
        ASSERT_TRUE(f.Apply(10 + i, 100 + i));
    }
    CMatchEngine* match = f.service.MatchOf(100);
    ASSERT_NE(match, nullptr);
    const auto quit = [&](DWORD user)
    {
        const Bytes body = EncodeRunningMatchQuit(user);
        EXPECT_TRUE(f.service.OnPacket(10 + user - 100, kMainApply, APPLY_SUB_QUIT, body.data(), body.size()));
        return f.ResultCode(10 + user - 100, APPLY_SUB_QUIT_RESULT);
    };
    const auto eliminated = [&](DWORD user) -> std::optional<std::pair<DWORD, BYTE>>
    {
        for (const auto& [sub, body] : f.side.notices[user])
            if (sub == room::USER_SUB_MATCH_ELIMINATE && body.size() == 9)
                return std::make_pair(static_cast<DWORD>(body[4]), body[8]);
        return std::nullopt;
    };
    const auto round1 = match->Tables();
    const DWORD first = round1[0][1];
    const DWORD second = round1[0][0];

    // A withdrawal (the plain four bytes, sent on a question asked before his room heard of the
    // start) is no quit: it is refused with its own code and why, and he stays in the match
    // with his fee spent on it. A quit of any other form is refused as malformed.
    const Bytes withdraw = EncodeUserId(first);
    ASSERT_TRUE(f.service.OnPacket(10 + first - 100, kMainApply, APPLY_SUB_QUIT, withdraw.data(), withdraw.size()));
    const Sent* refused = f.links.Last(10 + first - 100, APPLY_SUB_QUIT_RESULT);
    ASSERT_NE(refused, nullptr);
    const auto refusal = DecodeApplyResult(refused->body.data(), refused->body.size());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, kQuitMatchStarted);
    EXPECT_EQ(refusal->text, platform::Utf8ToGbk("比赛已经开始，报名费不再退还。"));
    EXPECT_EQ(f.service.MatchOf(first), match);
    EXPECT_FALSE(f.service.HasQuit(first));
    EXPECT_EQ(f.bank.Beans(first), 950);
    f.LogOn(50, first);
    for (const Bytes& bad : {Bytes{withdraw[0], withdraw[1], withdraw[2], withdraw[3], 0},
                             Bytes{withdraw[0], withdraw[1], withdraw[2], withdraw[3], 2},
                             Bytes{withdraw[0], withdraw[1], withdraw[2], withdraw[3], kQuitRunningMatch, 0},
                             Bytes{withdraw[0], withdraw[1], withdraw[2]}})
    {
        SCOPED_TRACE(bad.size());
        EXPECT_FALSE(f.service.OnPacket(50, kMainApply, APPLY_SUB_QUIT, bad.data(), bad.size()));
    }
    f.service.OnLinkClosed(50);
    EXPECT_FALSE(f.service.HasQuit(first));

    // His hand is still being played for him: he is in until it ends, then out, last of six,
    // though the hand scored him best.
    EXPECT_EQ(quit(first), 0);
    EXPECT_FALSE(match->FindPlayer(first)->out);
    EXPECT_FALSE(eliminated(first));
    // Meanwhile the match does not take him back: a new log-on of his is told why and his own
    // status sends him nowhere; nor does he sign up again before he is out.
    f.LogOn(40, first);
    const Sent* told = f.links.Last(40, APPLY_SUB_NOTICE);
    ASSERT_NE(told, nullptr) << "the log-on of one who quit is not told why";
    EXPECT_EQ(DecodeApplyNotice(told->body.data(), told->body.size()),
              platform::Utf8ToGbk("您已退出正在进行的比赛，不能再回到比赛中。本局结束后可以重新报名。"));
    const Bytes ask = EncodeUserId(first);
    ASSERT_TRUE(f.service.OnPacket(40, kMainApply, APPLY_SUB_OWN_STATUS_ASK, ask.data(), ask.size()));
    const Sent* own = f.links.Last(40, APPLY_SUB_OWN_STATUS);
    ASSERT_NE(own, nullptr);
    const auto ownStatus = DecodeOwnStatus(own->body.data(), own->body.size());
    ASSERT_TRUE(ownStatus);
    EXPECT_EQ(ownStatus->head.status, 1) << "sent back to the match he quit";
    EXPECT_FALSE(ownStatus->room);
    ASSERT_TRUE(f.Apply(40, first));
    EXPECT_EQ(f.ResultCode(40, APPLY_SUB_APPLY_RESULT), 2);
    EXPECT_EQ(f.bank.Beans(first), 950) << "a second fee taken";
    f.service.OnLinkClosed(40);
    match->OnTableResult(0, {{round1[0][0], -20}, {first, 40}, {round1[0][2], -20}});
    ASSERT_TRUE(match->FindPlayer(first)->out);
    EXPECT_EQ(eliminated(first), std::make_pair(DWORD{6}, BYTE{0}));
    EXPECT_EQ(f.service.MatchOf(first), nullptr);
    EXPECT_EQ(quit(first), 1) << "he is no longer in";

    // Between his hands (his table has played, the other table plays on) he is out at once.
    EXPECT_EQ(quit(second), 0);
    EXPECT_EQ(eliminated(second), std::make_pair(DWORD{5}, BYTE{0}));
    match->OnTableResult(1, {{round1[1][0], 20}, {round1[1][1], -10}, {round1[1][2], -10}});
    ASSERT_EQ(match->Round(), 2) << "the round's cut puts one more out, the fourth";
    int fourth = 0;
    for (DWORD i = 0; i < 6; ++i)
        if (const auto out = eliminated(100 + i); out && out->first == 4)
            ++fourth;
    EXPECT_EQ(fourth, 1);

    // In the final he takes the third place and its prize, however his hand went.
    const auto final = match->Tables().at(0);
    ASSERT_EQ(std::count(final.begin(), final.end(), first) + std::count(final.begin(), final.end(), second), 0);
    EXPECT_EQ(quit(final[1]), 0);
    match->OnTableResult(0, {{final[0], -20}, {final[1], 100}, {final[2], -80}});
    EXPECT_TRUE(match->IsFinished());
    EXPECT_EQ(match->FindPlayer(final[1])->rank, 3u);
    const std::vector<Bank::Prize> prizes = {{final[1], 100, 3}, {final[0], 500, 1}, {final[2], 200, 2}};
    EXPECT_EQ(f.bank.prizes, prizes);
    for (DWORD i = 0; i < 6; ++i)
        EXPECT_EQ(f.bank.Beans(100 + i),
                  1000 - 50 + (100 + i == final[1] ? 100 : 100 + i == final[0] ? 500 : 100 + i == final[2] ? 200 : 0))
            << 100 + i;
}

TEST(SignUpService, SettingsFromTheIni)
{
    SignUpSettings s;
    std::string error;
    ASSERT_TRUE(ParseSignUpSettings("[signup]\nport=0\nplayers=9\nfees=9:豆子:50,1:券:1\nconditions=\nkeepSeatOrder=1\n", s, error)) << error;
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(s.keepSeatOrder);
    EXPECT_EQ(s.players, 9u);
    ASSERT_EQ(s.fees.size(), 2u);
    EXPECT_EQ(s.fees[0].name, "豆子");
    EXPECT_EQ(s.fees[1].beans, 1);
    EXPECT_EQ(s.seed, 0u) << "no seed line: drawn at the start";
    EXPECT_EQ(s.handEndSeconds, 5);
    EXPECT_EQ(s.ticketCheckMs, kSignUpTicketCheckMs);
    ASSERT_TRUE(ParseSignUpSettings("[signup]\nseed=12\nhandEndSeconds=0\nticketCheckMs=3600000\n", s, error)) << error;
    EXPECT_EQ(s.seed, 12u);
    EXPECT_EQ(s.handEndSeconds, 0);
    EXPECT_EQ(s.ticketCheckMs, 3600000u);
    for (const char* bad : {"[signup]\nplayers=7\n", "[signup]\nport=70000\n", "[signup]\nfees=x:y\n", "[signup]\nfees=1:a:-3\n",
                            "[signup]\nhandEndSeconds=-1\n", "[signup]\nticketCheckMs=0\n", "[signup]\nticketCheckMs=-5\n"})
    {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseSignUpSettings(bad, s, error));
    }
    ASSERT_TRUE(ParseSignUpSettings("[room]\nid=1\n", s, error));
    EXPECT_FALSE(s.enabled);
}

// The logged-on links' tickets are looked at again at the settings' cadence: the first round at
// once, the next one only once the cadence has passed.
TEST(SignUpService, TicketRoundsComeAtTheSettingsCadence)
{
    for (const std::uint64_t cadence : {kSignUpTicketCheckMs, std::uint64_t{3'600'000}})
    {
        SCOPED_TRACE(cadence);
        SignUpSettings s = Settings();
        s.ticketCheckMs = cadence;
        Fixture f(s);
        f.LogOn(1, 100);
        const auto round = f.service.TicketRoundDue();
        ASSERT_TRUE(round.has_value()) << "the first round";
        ASSERT_EQ(round->links.size(), 1u);
        EXPECT_EQ(round->links[0].userId, 100u);
        f.clock.Advance(std::chrono::milliseconds(cadence - 1));
        EXPECT_FALSE(f.service.TicketRoundDue().has_value()) << "a round before its time";
        f.clock.Advance(1ms);
        EXPECT_TRUE(f.service.TicketRoundDue().has_value());
    }
}

TEST(SignUpService, RulePageEscapesTheSettings)
{
    SignUpSettings s = Settings();
    s.title = "<script>x</script>";
    const std::string page = MatchRulePage(s);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
    EXPECT_NE(page.find("每场比赛6人参赛"), std::string::npos);
    CWebPageRegistry pages;
    EXPECT_TRUE(AttachMatchRulePage(pages, s));
    EXPECT_FALSE(AttachMatchRulePage(pages, s));
    // The same page answers the game's help in a match room (401) and the frame's page (24).
    for (const int id : {41, 401, 24})
    {
        ASSERT_TRUE(pages.Find(id)) << id;
        const WebResponse answer = pages.Find(id)(WebRequest{});
        EXPECT_EQ(answer.status, 200) << id;
        EXPECT_NE(answer.body.find("比赛规则"), std::string::npos) << id;
    }
    // Without a match the two ids say so.
    CWebPageRegistry none;
    ASSERT_TRUE(AttachNoMatchPage(none));
    for (const int id : {401, 24})
    {
        ASSERT_TRUE(none.Find(id)) << id;
        EXPECT_NE(none.Find(id)(WebRequest{}).body.find("本服务器现在不举办比赛"), std::string::npos) << id;
    }
}
