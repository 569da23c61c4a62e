// The referee headless: whole games between computer players, a scripted game with every factor of
// the score, refusals, and time-outs that move a silent seat.
#include "localserver/referee/LandReferee.h"

#include "games/land/logic/GameLogic.h"
#include "games/land/protocol/LandProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace localserver;
using namespace land;

namespace
{

// One record as the referee handed it over. A public record arrives once per chair, so a test that
// counts or indexes records has to filter on `chair`.
struct Sent
{
    WORD chair;
    WORD main;
    WORD sub;
    std::vector<std::uint8_t> body;
};

// Keeps every record and checks, from the records alone, that each play was legal: the cards came
// from the player's dealt hand, the play was a hand type and beat the play it answered.
class RecordingSink final : public IRefereeSink
{
public:
    void SendToChair(WORD chair, WORD main, WORD sub, const std::vector<std::uint8_t>& body) override
    {
        // Stored before the filter and before an ASSERT can leave the function, so tests can
        // inspect the copies that the checks below skip.
        sent.push_back({chair, main, sub, body});
        // The deal is the exception to checking chair 0's copy: each copy shows just its
        // receiver's hand, so it takes all three to fill `dealt`.
        if (main != MAIN_GAME || chair != 0) // every chair gets the public records: check them once
        {
            if (main == MAIN_GAME && sub == LAND_S_DEAL)
                OnDeal(chair, body);
            return;
        }
        switch (sub)
        {
        case LAND_S_DEAL:
            OnDeal(chair, body);
            break;
        case LAND_S_LANDLORD:
        {
            tagLandLandlord r{};
            // A failed ASSERT returns from this callback, not from the test: the failure is
            // recorded and the game runs on.
            ASSERT_TRUE(DecodeLandlord(body.data(), body.size(), r));
            // The same record type also reports the kick and pull steps. The bottom cards are
            // added on the deciding one alone; adding them again would leave cards in `dealt` that
            // were never held.
            if (r.decided)
            {
                landlord = r.landlordChair;
                for (BYTE card : r.bottomCards)
                    dealt[landlord].push_back(card);
            }
            break;
        }
        case LAND_S_OUT_CARDS:
        {
            tagLandOutCards r{};
            ASSERT_TRUE(DecodeOutCards(body.data(), body.size(), r)) << "out-cards record";
            // The chair indexes `dealt` below, so it has to be checked first.
            ASSERT_LT(r.chair, 3);
            ASSERT_NE(CGameLogic::ClassifyCards(r.count, r.cards), LAND_CARD_ERROR) << "not a hand type";
            // A play needs to beat the table only when another chair's play lies there. 0xFFFF
            // means the player leads and may choose any hand type.
            if (tableChair != 0xFFFF && tableChair != r.chair)
            {
                EXPECT_TRUE(
                    CGameLogic::Beats(table.data(), static_cast<BYTE>(table.size()), r.cards, r.count))
                    << "play does not beat the table";
            }
            for (BYTE i = 0; i < r.count; ++i)
            {
                // Each card is taken out as soon as it is matched, so a play naming the same card
                // twice fails on the second one. What stays in `dealt` is the hand still held.
                auto& hand = dealt[r.chair];
                auto it = std::find(hand.begin(), hand.end(), r.cards[i]);
                ASSERT_NE(it, hand.end()) << "card not held";
                hand.erase(it);
            }
            ++plays;
            table.assign(r.cards, r.cards + r.count);
            // If the player is also the next chair, no one is left to answer, so the following
            // play is checked as a lead.
            tableChair = r.nextChair == r.chair ? 0xFFFF : r.chair;
            break;
        }
        case LAND_S_PASS:
        {
            tagLandPass r{};
            ASSERT_TRUE(DecodePass(body.data(), body.size(), r));
            ++passes;
            // Without this reset the next lead would be measured against the old trick: in the
            // scripted game below, a pair of 3s follows a twelve-card straight.
            if (r.newTrick)
                tableChair = 0xFFFF;
            break;
        }
        case LAND_S_GAME_END:
        {
            ASSERT_TRUE(DecodeGameEnd(body.data(), body.size(), gameEnd, remaining));
            ++ends;
            break;
        }
        default:
            break;
        }
    }

    void OnGameEnd(const LandGameResult& r) override { results.push_back(r); }

    void OnDeal(WORD chair, const std::vector<std::uint8_t>& body)
    {
        tagLandDeal d{};
        ASSERT_TRUE(DecodeDeal(body.data(), body.size(), d));
        // Only the receiver's own hand is shown; the other blocks and the bottom are face down.
        for (WORD c = 0; c < 3; ++c)
            for (int i = 0; i < 17; ++i)
                EXPECT_EQ(d.cards[c][i] != 0, c == chair);
        EXPECT_EQ(d.bottomCards[0], 0);
        // Assigning instead of appending drops what was left of an earlier hand, so the same sink
        // can follow another deal.
        dealt[chair].assign(d.cards[chair], d.cards[chair] + 17);
        tableChair = 0xFFFF;
    }

    [[nodiscard]] std::size_t Count(WORD sub) const
    {
        return static_cast<std::size_t>(std::count_if(
            sent.begin(), sent.end(), [&](const Sent& s) { return s.main == MAIN_GAME && s.sub == sub; }));
    }

    // All records in sending order, the copies for the three chairs included.
    std::vector<Sent> sent;
    std::vector<LandGameResult> results;
    // Cards each chair still holds: 17 after the deal, three more for the landlord, less what was
    // played.
    std::vector<BYTE> dealt[3];
    std::vector<BYTE> table;
    // Chair whose play has to be beaten, 0xFFFF when the next play is a lead.
    WORD tableChair = 0xFFFF;
    WORD landlord = 0xFFFF;
    // Counted from chair 0's copies, so one play adds one, not three.
    int plays = 0;
    int passes = 0;
    int ends = 0;
    tagLandGameEnd gameEnd{};
    LandRemainingCards remaining{};
};

// Advances the clock to each deadline and ticks until the game is over (bounded).
void RunToEnd(CLandReferee& referee, platform::ManualClock& clock)
{
    // The bound keeps a game that never finishes from hanging the test. The loop then ends
    // quietly, so callers have to check the outcome themselves.
    for (int step = 0; step < 2000 && referee.IsPlaying(); ++step)
    {
        const std::uint64_t deadline = referee.NextDeadlineMs();
        const std::uint64_t now = clock.NowMs();
        // The times are unsigned: with a deadline already past, the subtraction would wrap to a
        // huge step. In that case the clock stays put and the tick alone moves the game.
        if (deadline > now)
            clock.Advance(std::chrono::milliseconds(deadline - now));
        referee.Tick();
    }
}

// Spells out an expected body. Comparing whole vectors checks the length along with the content.
std::vector<std::uint8_t> Bytes(std::initializer_list<BYTE> b)
{
    return {b};
}

} // namespace

TEST(LandReferee, SeededGamesBetweenComputerPlayersAreLegalAndBalanced)
{
    for (std::uint32_t seed = 1; seed <= 150; ++seed)
    {
        // Names the seed in a failure message, which is enough to replay that one game.
        SCOPED_TRACE("seed " + std::to_string(seed));
        platform::ManualClock clock;
        RecordingSink sink;
        CLandReferee referee(sink, clock, RefereeSettings{}, seed);
        // With three robot seats no client record is needed: the clock and Tick drive the game
        // from the calls to the last card.
        for (WORD c = 0; c < 3; ++c)
            referee.SetSeatControl(c, SeatControl::Robot);
        ASSERT_TRUE(referee.StartGame());
        RunToEnd(referee, clock);
        // Tells a finished game from one that ran into the step bound of RunToEnd.
        ASSERT_FALSE(referee.IsPlaying());
        ASSERT_EQ(sink.ends, 1);
        ASSERT_EQ(sink.results.size(), 1u);
        const LandGameResult& r = sink.results[0];
        // What one side wins the other pays. In the scripted game below that is 120 - 96 - 24 = 0.
        EXPECT_EQ(r.score[0] + r.score[1] + r.score[2], 0);
        EXPECT_EQ(r.beans[0] + r.beans[1] + r.beans[2], 0);
        // A finished game has a bid of at least 1, because the last caller may not pass once the
        // other two have.
        EXPECT_GE(r.bid, 1);
        EXPECT_LE(r.bid, 3);
        // The winner's side is positive, the other negative; the wire record says the same.
        EXPECT_EQ(r.score[r.landlordChair] > 0, r.landlordWon);
        for (WORD c = 0; c < 3; ++c)
        {
            EXPECT_EQ(sink.gameEnd.score[c], r.score[c]);
            // What the record says is left is exactly what the player was dealt and did not play.
            std::vector<BYTE> left(sink.remaining.cards[c],
                                   sink.remaining.cards[c] + sink.remaining.count[c]);
            // The record and the tracked hand may list the same cards in different order, so both
            // are sorted before the comparison.
            std::sort(left.begin(), left.end());
            std::sort(sink.dealt[c].begin(), sink.dealt[c].end());
            EXPECT_EQ(left, sink.dealt[c]);
            // Robots also move on deadlines, but their moves must not be booked as time-outs.
            EXPECT_FALSE(r.timedOut[c]);
        }
        EXPECT_TRUE(sink.remaining.count[0] == 0 || sink.remaining.count[1] == 0 ||
                    sink.remaining.count[2] == 0);
        // A new game can start on the same table.
        EXPECT_TRUE(referee.StartGame());
    }
}

namespace
{

// Chair 0: the straight 3..A of clubs, the four 2s and the small joker; bottom: big joker and the
// 3s of diamonds and hearts. The landlord can go out in four plays that nobody can answer.
void MakeSpringDeck(LandCard (&deck)[54])
{
    std::vector<LandCard> rest;
    // Index of the next free slot. 12 + 4 + 1 = 17 cards make the first hand, 36 - 2 = 34 the two
    // farmers' hands and 3 the bottom: 54, exactly the size of the deck.
    std::size_t n = 0;
    for (BYTE v : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1})
        deck[n++] = v;
    // The high four bits hold the suit and the low four the value, and the shift binds before the
    // or: 0x02, 0x12, 0x22, 0x32. The value lists of the other loops leave out the 2s for this
    // reason.
    for (BYTE suit = 0; suit < 4; ++suit)
        deck[n++] = static_cast<LandCard>(suit << 4 | 2);
    deck[n++] = LAND_SMALL_JOKER;
    for (BYTE suit = 1; suit < 4; ++suit)
        for (BYTE v : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1})
        {
            const LandCard card = static_cast<LandCard>(suit << 4 | v);
            // These two 3s are placed in the bottom below. Dealing them here as well would
            // duplicate them and write two cards past the end of the deck.
            if (card != 0x13 && card != 0x23)
                deck[n++] = card;
        }
    // The last three cards are the bottom. The big joker completes the landlord's rocket, and the
    // two 3s form a pair once his own 3 has gone into the straight.
    deck[n++] = LAND_BIG_JOKER;
    deck[n++] = 0x13;
    deck[n++] = 0x23;
}

std::vector<std::uint8_t> Play(std::vector<BYTE> cards)
{
    // The body is a count byte followed by the cards, so one 3 becomes {1, 0x03}. The braces
    // matter: parentheses would make a vector of that many zero bytes.
    std::vector<std::uint8_t> body{static_cast<BYTE>(cards.size())};
    body.insert(body.end(), cards.begin(), cards.end());
    return body;
}

} // namespace

TEST(LandReferee, ScoredGameWithCallKickPullBombRocketAndSpring)
{
    platform::ManualClock clock;
    RecordingSink sink;
    // The clock is never advanced in this test, so each move comes from a record sent below and
    // none from a time-out.
    CLandReferee referee(sink, clock, RefereeSettings{}, 7);
    LandCard deck[54];
    MakeSpringDeck(deck);
    // The second argument is the chair that calls first.
    ASSERT_TRUE(referee.StartGame(deck, 0));
    auto send = [&](WORD chair, WORD sub, std::vector<std::uint8_t> body)
    { return referee.OnClientRecord(chair, sub, body.data(), body.size()); };

    // 3 is the highest call, so the bidding ends at once and the other two chairs are not asked.
    EXPECT_EQ(send(0, LAND_C_CALL, {3}), RefereeVerdict::Accepted);
    EXPECT_EQ(referee.GetStatus(), LAND_STATUS_DOUBLE);
    EXPECT_EQ(referee.GetLandlordChair(), 0);
    EXPECT_EQ(referee.GetHandCount(0), 20);
    EXPECT_EQ(send(1, LAND_C_DOUBLE, {1}), RefereeVerdict::Accepted); // kick
    EXPECT_EQ(send(2, LAND_C_DOUBLE, {0}), RefereeVerdict::Accepted);
    EXPECT_EQ(send(0, LAND_C_DOUBLE, {1}), RefereeVerdict::Accepted); // pull
    EXPECT_EQ(referee.GetStatus(), LAND_STATUS_PLAY);

    // The cards go out in rank order, highest first, which puts the ace (0x01) ahead of the king
    // (0x0D).
    EXPECT_EQ(send(0, LAND_C_OUT_CARDS,
                   Play({0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03})),
              RefereeVerdict::Accepted);
    EXPECT_EQ(send(1, LAND_C_PASS, {}), RefereeVerdict::Accepted);
    EXPECT_EQ(send(2, LAND_C_PASS, {}), RefereeVerdict::Accepted);
    // Two passes have closed the trick, so the landlord leads again and may change from a straight
    // to a pair.
    EXPECT_EQ(send(0, LAND_C_OUT_CARDS, Play({0x23, 0x13})), RefereeVerdict::Accepted);
    EXPECT_EQ(send(1, LAND_C_PASS, {}), RefereeVerdict::Accepted);
    EXPECT_EQ(send(2, LAND_C_PASS, {}), RefereeVerdict::Accepted);
    // This bomb is led and beats nothing, yet it still counts as a factor in the score.
    EXPECT_EQ(send(0, LAND_C_OUT_CARDS, Play({0x32, 0x22, 0x12, 0x02})), RefereeVerdict::Accepted);
    EXPECT_EQ(send(1, LAND_C_PASS, {}), RefereeVerdict::Accepted);
    EXPECT_EQ(send(2, LAND_C_PASS, {}), RefereeVerdict::Accepted);
    // The plays of 12, 2, 4 and 2 cards use up all 20. The last one ends the game inside this
    // call, so the result is there without a Tick.
    EXPECT_EQ(send(0, LAND_C_OUT_CARDS, Play({LAND_BIG_JOKER, LAND_SMALL_JOKER})), RefereeVerdict::Accepted);

    ASSERT_EQ(sink.results.size(), 1u);
    const LandGameResult& r = sink.results[0];
    EXPECT_TRUE(r.landlordWon);
    EXPECT_TRUE(r.spring);
    EXPECT_EQ(r.bombCount, 2);
    // 1 base x 3 called x 4 (bomb, rocket) x 2 spring = 24; the kicking farmer, pulled, pays 4 times.
    EXPECT_EQ(r.score[1], -96);
    // Chair 2 did not kick and pays the plain 24. Chair 1 pays 24 x 2 (kick) x 2 (pull) = 96, and
    // the landlord collects both: 120.
    EXPECT_EQ(r.score[2], -24);
    EXPECT_EQ(r.score[0], 120);
    // The wire record carries the factor itself, not a yes or no flag.
    EXPECT_EQ(sink.gameEnd.springTimes, 2);
    EXPECT_EQ(sink.gameEnd.resultSign[0], 1);
    EXPECT_EQ(sink.gameEnd.resultSign[1], -1);
    EXPECT_EQ(sink.remaining.count[0], 0);
    // Both farmers were kept from playing a single card, which is what makes the game a spring;
    // this one still holds his full deal.
    EXPECT_EQ(sink.remaining.count[1], 17);
    EXPECT_EQ(referee.GetStatus(), LAND_STATUS_FREE);

    // The landlord-announcing record carries the bottom cards and the final call; the step
    // records name the chair that doubled.
    std::vector<tagLandLandlord> steps;
    // One chair's copies are enough; without the filter each step would appear three times.
    for (const Sent& s : sink.sent)
        if (s.chair == 1 && s.main == MAIN_GAME && s.sub == LAND_S_LANDLORD)
        {
            tagLandLandlord l{};
            ASSERT_TRUE(DecodeLandlord(s.body.data(), s.body.size(), l));
            steps.push_back(l);
        }
    // One announcement of the landlord plus the three answers to it: kick, refusal and pull.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].decided, 1);
    EXPECT_EQ(steps[0].bottomCards[0], LAND_BIG_JOKER);
    EXPECT_EQ(steps[0].finalScore, 3);
    EXPECT_EQ(steps[0].nextChair, 1);
    EXPECT_EQ(steps[1].doubleChair, 1);
    EXPECT_EQ(steps[1].doubled, 1);
    EXPECT_EQ(steps[3].doubleChair, 0);
    EXPECT_EQ(steps[3].doubled, 1);
}

// Three kinds of refusal are told apart: Malformed for a body or chair that cannot be right at any
// time, Stale for a record that does not fit the phase or turn, Illegal for a well-formed move at
// the right moment that breaks a rule.
TEST(LandReferee, RefusesWhatTheRulesForbid)
{
    platform::ManualClock clock;
    RecordingSink sink;
    CLandReferee referee(sink, clock, RefereeSettings{}, 7);
    LandCard deck[54];
    MakeSpringDeck(deck);
    ASSERT_TRUE(referee.StartGame(deck, 0));
    auto send = [&](WORD chair, WORD sub, std::vector<std::uint8_t> body)
    { return referee.OnClientRecord(chair, sub, body.data(), body.size()); };

    struct Case
    {
        const char* name;
        WORD chair;
        WORD sub;
        std::vector<std::uint8_t> body;
        RefereeVerdict verdict;
    };
    // All cases run against one referee, so a refusal must leave the turn with chair 0; the
    // accepted call after the loop depends on it.
    const Case calling[] = {
        {"call out of turn", 1, LAND_C_CALL, {1}, RefereeVerdict::Stale},
        {"call of 4", 0, LAND_C_CALL, {4}, RefereeVerdict::Malformed},
        {"call record of 2 bytes", 0, LAND_C_CALL, {1, 1}, RefereeVerdict::Malformed},
        {"play while calling", 0, LAND_C_OUT_CARDS, Play({0x03}), RefereeVerdict::Stale},
        {"double while calling", 0, LAND_C_DOUBLE, {1}, RefereeVerdict::Stale},
        {"unknown sub", 0, 77, {}, RefereeVerdict::Stale},
        {"chair out of range", 5, LAND_C_CALL, {1}, RefereeVerdict::Malformed},
    };
    for (const Case& c : calling)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send(c.chair, c.sub, c.body), c.verdict);
    }
    EXPECT_EQ(send(0, LAND_C_CALL, {2}), RefereeVerdict::Accepted);
    EXPECT_EQ(send(1, LAND_C_CALL, {2}), RefereeVerdict::Illegal) << "not above the best call";
    EXPECT_EQ(send(1, LAND_C_CALL, {255}), RefereeVerdict::Accepted);
    EXPECT_EQ(send(2, LAND_C_CALL, {255}), RefereeVerdict::Accepted);
    // The others passed, so the call of 2 stands and chair 0 takes the bottom cards.
    ASSERT_EQ(referee.GetLandlordChair(), 0);
    EXPECT_EQ(send(1, LAND_C_DOUBLE, {2}), RefereeVerdict::Malformed);
    EXPECT_EQ(send(1, LAND_C_DOUBLE, {0}), RefereeVerdict::Accepted);
    EXPECT_EQ(send(2, LAND_C_DOUBLE, {0}), RefereeVerdict::Accepted);
    // Nobody kicked: no pull step, play begins with the landlord.
    ASSERT_EQ(referee.GetStatus(), LAND_STATUS_PLAY);
    ASSERT_EQ(referee.GetCurrentChair(), 0);

    // In the count of 21 case the 22 bytes are a count and 21 cards, so the size agrees and the
    // limit alone refuses it. In the last case chair 1 does hold 0x14, so only the turn is wrong.
    const Case playing[] = {
        {"pass on the lead", 0, LAND_C_PASS, {}, RefereeVerdict::Illegal},
        {"card not held", 0, LAND_C_OUT_CARDS, Play({0x14}), RefereeVerdict::Illegal},
        {"the same card twice", 0, LAND_C_OUT_CARDS, Play({0x03, 0x03}), RefereeVerdict::Illegal},
        {"not a hand type", 0, LAND_C_OUT_CARDS, Play({0x03, 0x05}), RefereeVerdict::Illegal},
        {"a face-down byte", 0, LAND_C_OUT_CARDS, Play({0x00}), RefereeVerdict::Illegal},
        {"count disagrees with size", 0, LAND_C_OUT_CARDS, {2, 0x03}, RefereeVerdict::Malformed},
        {"count of 21", 0, LAND_C_OUT_CARDS, std::vector<std::uint8_t>(22, 21), RefereeVerdict::Malformed},
        {"pass with a body", 0, LAND_C_PASS, {0}, RefereeVerdict::Malformed},
        {"farmer plays on the landlord's lead", 1, LAND_C_OUT_CARDS, Play({0x14}), RefereeVerdict::Stale},
    };
    for (const Case& c : playing)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send(c.chair, c.sub, c.body), c.verdict);
        EXPECT_EQ(referee.GetHandCount(0), 20) << "a refused play changes nothing";
    }
    EXPECT_EQ(send(0, LAND_C_OUT_CARDS, Play({0x08})), RefereeVerdict::Accepted);
    EXPECT_EQ(send(1, LAND_C_OUT_CARDS, Play({0x17})), RefereeVerdict::Illegal) << "a 7 does not beat an 8";
    EXPECT_EQ(send(1, LAND_C_OUT_CARDS, Play({0x18})), RefereeVerdict::Illegal)
        << "an equal 8 does not beat it";
    // Accepted after two refusals: a refused play does not cost the seat its turn.
    EXPECT_EQ(send(1, LAND_C_OUT_CARDS, Play({0x19})), RefereeVerdict::Accepted);
    // Refused plays send no out-cards record, so just the 8 and the 9 are counted.
    EXPECT_EQ(sink.plays, 2);
}

// Seat 0 stays a client that never sends anything, while the robots fill the other chairs.
TEST(LandReferee, TimeOutsMoveASilentSeatAndPutItOnTrustee)
{
    platform::ManualClock clock;
    RecordingSink sink;
    RefereeSettings settings;
    settings.timeoutLimit = 2;
    CLandReferee referee(sink, clock, settings, 11);
    referee.SetSeatControl(1, SeatControl::Robot);
    referee.SetSeatControl(2, SeatControl::Robot);
    ASSERT_TRUE(referee.StartGame());

    // Nothing happens before a deadline, however often Tick runs.
    const std::uint64_t first = referee.NextDeadlineMs();
    // One millisecond short of the deadline, to pin down that the move falls due at the deadline
    // itself and not before.
    clock.Set(platform::IClock::TimePoint(std::chrono::milliseconds(first - 1)));
    EXPECT_FALSE(referee.Tick());

    std::size_t trusteeRecords = 0;
    RunToEnd(referee, clock);
    ASSERT_EQ(sink.results.size(), 1u);
    EXPECT_TRUE(sink.results[0].timedOut[0]);
    EXPECT_FALSE(sink.results[0].timedOut[1]);
    for (const Sent& s : sink.sent)
        if (s.chair == 0 && s.main == MAIN_GAME && s.sub == LAND_S_TRUSTEE)
        {
            tagLandTrustee t{};
            ASSERT_TRUE(DecodeTrustee(s.body.data(), s.body.size(), t));
            EXPECT_EQ(t.chair, 0);
            ++trusteeRecords;
        }
    // The seat went on trustee after its second time-out (only once: the flag is kept).
    EXPECT_EQ(trusteeRecords, 1u);
    // The time-out limit reached the client at the deal.
    ASSERT_FALSE(sink.sent.empty());
    // The limit has to be the very first record, ahead of the dealt cards.
    EXPECT_EQ(sink.sent[0].sub, LAND_S_TIMEOUT_LIMIT);
    EXPECT_EQ(sink.sent[0].body, Bytes({2}));
}

TEST(LandReferee, ForcedLastCallAfterTwoPasses)
{
    platform::ManualClock clock;
    RecordingSink sink;
    CLandReferee referee(sink, clock, RefereeSettings{}, 3);
    LandCard deck[54];
    MakeSpringDeck(deck);
    ASSERT_TRUE(referee.StartGame(deck, 1));
    auto send = [&](WORD chair, WORD sub, std::vector<std::uint8_t> body)
    { return referee.OnClientRecord(chair, sub, body.data(), body.size()); };
    EXPECT_EQ(send(1, LAND_C_CALL, {255}), RefereeVerdict::Accepted);
    EXPECT_EQ(send(2, LAND_C_CALL, {255}), RefereeVerdict::Accepted);
    // A reference into the vector, which the next stored record may invalidate; it is decoded
    // before anything else is sent.
    const Sent& last = sink.sent.back();
    tagLandCall call{};
    ASSERT_TRUE(DecodeCall(last.body.data(), last.body.size(), call));
    EXPECT_EQ(call.nextChair, 0);
    EXPECT_EQ(call.highest, 255) << "the last caller's pass button is disabled";
    // The refusal leaves the turn and its deadline in place, which the time-out below relies on.
    EXPECT_EQ(send(0, LAND_C_CALL, {255}), RefereeVerdict::Illegal);
    // Silent: the time-out calls 1 for him.
    clock.Advance(std::chrono::milliseconds(referee.NextDeadlineMs() - clock.NowMs()));
    EXPECT_TRUE(referee.Tick());
    EXPECT_EQ(referee.GetLandlordChair(), 0);
}

TEST(LandReferee, SceneShowsOnlyTheOwnHand)
{
    platform::ManualClock clock;
    RecordingSink sink;
    CLandReferee referee(sink, clock, RefereeSettings{}, 5);
    // A scene is two records: the frame status first, then the scene body, whose layout depends on
    // that status. The client needs the first to read the second.
    referee.SendSceneTo(1);
    ASSERT_EQ(sink.sent.size(), 2u);
    EXPECT_EQ(sink.sent[0].main, MAIN_FRAME);
    EXPECT_EQ(sink.sent[0].body, Bytes({LAND_STATUS_FREE, 0}));
    EXPECT_EQ(sink.sent[1].body.size(), SceneSizeOf(LAND_STATUS_FREE));

    ASSERT_TRUE(referee.StartGame());
    // Drops the records of the deal, so that indexes 0 and 1 mean the two scene records again.
    sink.sent.clear();
    referee.SendSceneTo(2);
    ASSERT_EQ(sink.sent.size(), 2u);
    LandScene scene;
    ASSERT_TRUE(DecodeScene(LAND_STATUS_CALL, sink.sent[1].body.data(), sink.sent[1].body.size(), scene));
    const auto& call = std::get<tagLandSceneCall>(scene);
    // The own hand must match the referee's byte for byte, order included.
    EXPECT_EQ(std::memcmp(call.cards[2], referee.GetHand(2), 17), 0);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(call.cards[0][i], 0);
}
