// The referee of one table: deal, calls, landlord, kick and pull, plays, passes, time-outs, result.
#include "localserver/referee/LandReferee.h"

#include "games/land/logic/GameLogic.h"
#include "games/land/protocol/LandProtocol.h"
#include "localserver/referee/LandRobot.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace localserver
{

using namespace land;

namespace
{

constexpr std::uint64_t kTrickPauseMs = 3000; // the client's pause after a play that wins at once

// The 54 card bytes in a fixed order.
std::array<LandCard, 54> FullDeck()
{
    // Suit goes in the high four bits and value in the low four, so suit 2, value 5 is 0x25. The
    // loops fill 4 * 13 = 52 places and the jokers take the last two.
    std::array<LandCard, 54> deck{};
    std::size_t n = 0;
    for (BYTE suit = 0; suit < 4; ++suit)
        for (BYTE value = 1; value <= 13; ++value)
            deck[n++] = static_cast<LandCard>(suit << 4 | value);
    deck[n++] = LAND_SMALL_JOKER;
    deck[n++] = LAND_BIG_JOKER;
    return deck;
}

// Sorts copies of both decks and compares them, so order does not matter but a missing, foreign or
// repeated byte does. It reads exactly 54 bytes; StartGame's array parameter fixes that length.
bool IsWholeDeck(const LandCard* cards)
{
    std::array<LandCard, 54> sorted{};
    std::memcpy(sorted.data(), cards, 54);
    std::sort(sorted.begin(), sorted.end());
    std::array<LandCard, 54> deck = FullDeck();
    std::sort(deck.begin(), deck.end());
    return sorted == deck;
}

// Turn order wraps from chair 2 to chair 0. Applied twice it gives the third chair, which is how
// both farmers are found from the landlord.
WORD Next(WORD chair)
{
    return static_cast<WORD>((chair + 1) % 3);
}

} // namespace

CLandReferee::CLandReferee(IRefereeSink& sink, const platform::IClock& clock, RefereeSettings settings,
                           std::uint32_t seed)
    : m_sink(sink), m_clock(clock), m_settings(settings), m_random(seed)
{
    // Tick would treat 0 and 1 alike, since the first time-out reaches either. Raising it here
    // also makes Deal tell the clients 1.
    if (m_settings.timeoutLimit == 0)
        m_settings.timeoutLimit = 1;
}

// Takes effect without restarting the step. If the current chair becomes a robot in mid-turn,
// NextDeadlineMs falls back to step start plus robotDelayMs, which may already be past, so the
// next Tick moves at once.
void CLandReferee::SetSeatControl(WORD chair, SeatControl control)
{
    if (chair < 3)
        m_control[chair] = control;
}

SeatControl CLandReferee::GetSeatControl(WORD chair) const
{
    return chair < 3 ? m_control[chair] : SeatControl::Robot;
}

// Every chair receives the same bytes, so a record that shows one chair's hand must not go through
// here during play.
void CLandReferee::SendAll(WORD sub, const std::vector<std::uint8_t>& body)
{
    for (WORD c = 0; c < 3; ++c)
        m_sink.SendToChair(c, MAIN_GAME, sub, body);
}

bool CLandReferee::StartGame()
{
    if (m_status != LAND_STATUS_FREE)
        return false;
    std::array<LandCard, 54> deck = FullDeck();
    // The shuffle and the choice of first caller draw from the same generator, in this order;
    // swapping them would change the game a given seed produces.
    std::shuffle(deck.begin(), deck.end(), m_random);
    const WORD first = static_cast<WORD>(std::uniform_int_distribution<int>(0, 2)(m_random));
    Deal(deck.data(), first);
    return true;
}

bool CLandReferee::StartGame(const LandCard (&deck)[54], WORD firstCaller)
{
    // All checks come before Deal, so a refused call leaves the table as it was.
    if (m_status != LAND_STATUS_FREE || firstCaller >= 3 || !IsWholeDeck(deck))
        return false;
    Deal(deck, firstCaller);
    return true;
}

// Resets everything that belongs to one game, then sends the hands and starts the first call
// clock. Seat control is left alone: a robot chair stays a robot from game to game.
void CLandReferee::Deal(const LandCard* deck, WORD firstCaller)
{
    for (WORD c = 0; c < 3; ++c)
    {
        std::memset(m_hand[c], 0, sizeof m_hand[c]);
        // Chair 0 takes deck places 0 to 16, chair 1 17 to 33 and chair 2 34 to 50, which leaves
        // 51 to 53 for the bottom.
        std::memcpy(m_hand[c], deck + 17 * c, 17);
        m_handCount[c] = 17;
        CGameLogic::ArrangeCards(m_hand[c], 17);
        m_timeouts[c] = 0;
        m_timedOut[c] = false;
        m_doubled[c] = false;
        m_playCount[c] = 0;
        m_trustee[c] = false;
    }
    std::memcpy(m_bottom, deck + 51, 3);
    m_firstCaller = firstCaller;
    m_callsMade = 0;
    m_bestCall = 0;
    m_bestChair = LAND_NO_CHAIR;
    m_landlord = LAND_NO_CHAIR;
    m_doubleStep = 0;
    m_tableChair = LAND_NO_CHAIR;
    m_tableCount = 0;
    m_bombCount = 0;
    m_status = LAND_STATUS_CALL;

    std::vector<std::uint8_t> limit{m_settings.timeoutLimit};
    SendAll(LAND_S_TIMEOUT_LIMIT, limit);
    // Each client sees its own hand; the other hands and the bottom cards go out face down.
    for (WORD c = 0; c < 3; ++c)
    {
        // Built anew for each chair: a record kept across the loop would carry chair 0's cards
        // into chair 1's packet.
        tagLandDeal deal{};
        deal.firstChair = firstCaller;
        std::memcpy(deal.cards[c], m_hand[c], 17);
        std::vector<std::uint8_t> body;
        (void)EncodeDeal(deal, body);
        m_sink.SendToChair(c, MAIN_GAME, LAND_S_DEAL, body);
    }
    BeginStep(firstCaller, m_settings.dealMs);
}

// Hands the turn to a chair and restarts the clock. With the default settings, a deal at 10000 ms
// sets the start to 13000 and the deadline to 43000, so the start may lie in the future.
void CLandReferee::BeginStep(WORD chair, std::uint64_t extraMs)
{
    m_current = chair;
    m_stepStartMs = NowMs() + extraMs;
    m_deadlineMs = m_stepStartMs + std::uint64_t{m_settings.stepSeconds} * 1000;
}

// Tells a turn the server is meant to take from one where a player let the clock run out. Tick
// relies on that difference.
bool CLandReferee::ActsForSeat(WORD chair) const
{
    return chair < 3 && (m_control[chair] == SeatControl::Robot || m_trustee[chair]);
}

// Derived afresh from the seat's present state rather than stored, so a change of control or
// trustee moves the deadline of the running step. A robot seat is tested first, which makes its
// trustee flag irrelevant here.
std::uint64_t CLandReferee::NextDeadlineMs() const
{
    if (m_status == LAND_STATUS_FREE || m_current >= 3)
        return std::numeric_limits<std::uint64_t>::max();
    if (m_control[m_current] == SeatControl::Robot)
        return m_stepStartMs + m_settings.robotDelayMs;
    // The grace period can shorten a step but not lengthen it: with the defaults the server acts
    // after 5 s instead of 30 s, while a 3 s step would still end at 3 s.
    if (m_trustee[m_current])
        return std::min(m_deadlineMs, m_stepStartMs + m_settings.trusteeGraceMs);
    return m_deadlineMs;
}

// Makes at most one move per call. That move begins the next step or ends the game, so the owner
// has to ask NextDeadlineMs again afterwards.
bool CLandReferee::Tick()
{
    if (m_status == LAND_STATUS_FREE || m_current >= 3)
        return false;
    const std::uint64_t now = NowMs();
    if (now < NextDeadlineMs())
        return false;
    // Taken before SetTrustee below can change the answer. The move that puts a seat on trustee is
    // thus still played as a time-out, and the robot's choices begin with its next turn.
    const bool timedOut = !ActsForSeat(m_current);
    if (timedOut)
    {
        m_timedOut[m_current] = true;
        // With a limit of 2, the first time-out only counts and the second puts the seat on
        // trustee. The counter then returns to 0, so a player who comes back has the full limit
        // again.
        if (++m_timeouts[m_current] >= m_settings.timeoutLimit)
        {
            m_timeouts[m_current] = 0;
            SetTrustee(m_current, true);
        }
    }
    ActForCurrent(timedOut);
    return true;
}

// Picks a move and sends it through the same Do methods as a client's record, so computer players
// are held to the same rules.
void CLandReferee::ActForCurrent(bool timedOut)
{
    const WORD chair = m_current;
    switch (m_status)
    {
    case LAND_STATUS_CALL:
    {
        // The third caller may not pass after two passes. On a time-out he therefore calls 0 + 1 =
        // 1, the lowest score DoCall accepts, while any other caller passes.
        const bool forced = m_callsMade == 2 && m_bestCall == 0;
        BYTE score = CLandRobot::ChooseCall(m_hand[chair], m_handCount[chair], m_bestCall, forced);
        if (timedOut)
            score = forced ? static_cast<BYTE>(m_bestCall + 1) : LAND_CALL_NONE;
        (void)DoCall(chair, score);
        break;
    }
    // A seat that timed out declines; the robot's judgement is asked only for robots and trustee
    // seats.
    case LAND_STATUS_DOUBLE:
        (void)DoDouble(chair, !timedOut && CLandRobot::ChooseDouble(m_hand[chair], m_handCount[chair]));
        break;
    case LAND_STATUS_PLAY:
    {
        LandPlayView view;
        view.hand = m_hand[chair];
        view.handCount = m_handCount[chair];
        view.chair = chair;
        view.landlordChair = m_landlord;
        view.tableChair = m_tableChair;
        view.tableCards = m_table;
        view.tableCount = m_tableCount;
        std::memcpy(view.cardCounts, m_handCount, 3);
        const bool leads = m_tableChair >= 3;
        LandCardPlay play{};
        // A seat whose clock ran out passes when it can; on the lead it makes the robot's lead.
        if ((timedOut && !leads) || !CLandRobot::ChoosePlay(view, play))
        {
            if (!leads)
            {
                (void)DoPass(chair);
                break;
            }
            // DoPass refuses a leader, so he needs some play. Hands are kept in rank order with
            // the lowest card last, and a hand in play holds at least one card because an empty
            // one ends the game.
            play.count = 1;
            play.cards[0] = m_hand[chair][m_handCount[chair] - 1];
        }
        // DoPlay makes all its checks before it changes anything, so after a refusal the fallback
        // starts from the same hand and table.
        if (DoPlay(chair, play.cards, play.count) != RefereeVerdict::Accepted)
        {
            // The strategy offered something the rules refuse: fall back to what always works.
            if (!leads)
                (void)DoPass(chair);
            else
            {
                const LandCard lowest = m_hand[chair][m_handCount[chair] - 1];
                (void)DoPlay(chair, &lowest, 1);
            }
        }
        break;
    }
    default:
        break;
    }
}

// Checks run from the packet's form to the turn, then the stage, and last the rules inside the Do
// methods. Only the trustee switch is taken out of turn.
RefereeVerdict CLandReferee::OnClientRecord(WORD chair, WORD sub, const void* data, std::size_t size)
{
    if (chair >= 3)
        return RefereeVerdict::Malformed;
    // Must come before anything reads the data: the call and double cases below take the first
    // byte directly.
    switch (CheckClientPacket(sub, data, size))
    {
    case GamePacketCheck::Refused:
        return RefereeVerdict::Malformed;
    case GamePacketCheck::Ignored:
        return RefereeVerdict::Stale;
    case GamePacketCheck::Accepted:
        break;
    }
    if (sub == LAND_C_TRUSTEE)
    {
        tagLandTrustee record{};
        (void)DecodeTrustee(data, size, record);
        if (record.trustee > 1)
            return RefereeVerdict::Malformed;
        // The chair is the link's own, whatever the record names.
        if (m_status != LAND_STATUS_FREE)
            SetTrustee(chair, record.trustee != 0);
        return RefereeVerdict::Accepted;
    }
    if (m_status == LAND_STATUS_FREE || chair != m_current)
        return RefereeVerdict::Stale;

    // Stays Stale when the move does not belong to the present stage, such as a pass that arrives
    // during the calls.
    RefereeVerdict verdict = RefereeVerdict::Stale;
    switch (sub)
    {
    case LAND_C_CALL:
        if (m_status == LAND_STATUS_CALL)
            verdict = DoCall(chair, static_cast<const BYTE*>(data)[0]);
        break;
    case LAND_C_DOUBLE:
        if (m_status == LAND_STATUS_DOUBLE)
            verdict = DoDouble(chair, static_cast<const BYTE*>(data)[0] != 0);
        break;
    case LAND_C_OUT_CARDS:
        if (m_status == LAND_STATUS_PLAY)
        {
            tagLandOutCardsReq record{};
            (void)DecodeOutCardsReq(data, size, record);
            verdict = DoPlay(chair, record.cards, record.count);
        }
        break;
    case LAND_C_PASS:
        if (m_status == LAND_STATUS_PLAY)
            verdict = DoPass(chair);
        break;
    default:
        break;
    }
    // Only an accepted move breaks the run of time-outs. A refused one leaves both the counter and
    // the clock as they were, so it buys no extra time.
    if (verdict == RefereeVerdict::Accepted)
        m_timeouts[chair] = 0;
    return verdict;
}

// Tells the table only about real changes; setting the same state again sends nothing. The running
// clock is not restarted, so a player who goes on trustee 10 s into a step is already past the
// default 5 s grace.
void CLandReferee::SetTrustee(WORD chair, bool on)
{
    if (chair >= 3 || m_trustee[chair] == on)
        return;
    m_trustee[chair] = on;
    tagLandTrustee record{};
    record.chair = chair;
    record.trustee = on ? 1 : 0;
    std::vector<std::uint8_t> body;
    (void)EncodeTrustee(record, body);
    SendAll(LAND_S_TRUSTEE, body);
}

RefereeVerdict CLandReferee::DoCall(WORD chair, BYTE score)
{
    const bool forced = m_callsMade == 2 && m_bestCall == 0;
    const bool noCall = score == LAND_CALL_NONE;
    // A pass is legal unless the caller is forced. A score must be 1 to 3 and above the best:
    // after a call of 2, only 3 or a pass is left.
    if (noCall ? forced : (score < 1 || score > 3 || score <= m_bestCall))
        return RefereeVerdict::Illegal;
    ++m_callsMade;
    if (!noCall)
    {
        m_bestCall = score;
        m_bestChair = chair;
    }
    // A call of 3 ends the stage at once, otherwise the third caller does. As the last caller
    // cannot pass when nobody has called, m_bestChair is a real chair whenever this is true, and
    // DecideLandlord indexes with it.
    const bool over = m_bestCall == 3 || m_callsMade == 3;
    tagLandCall record{};
    record.chair = chair;
    record.nextChair = over ? LAND_NO_CHAIR : Next(chair);
    record.score = score;
    // The next caller's buttons: 255 opens every score and forbids the pass (the last caller
    // after two passes must call), else only scores above the best call are open.
    record.highest = (!over && m_callsMade == 2 && m_bestCall == 0) ? 255 : m_bestCall;
    std::vector<std::uint8_t> body;
    (void)EncodeCall(record, body);
    SendAll(LAND_S_CALL, body);
    if (over)
        DecideLandlord();
    else
        BeginStep(Next(chair));
    return RefereeVerdict::Accepted;
}

void CLandReferee::DecideLandlord()
{
    m_landlord = m_bestChair;
    // No card has been played yet, so the landlord holds exactly 17 and the bottom cards fill
    // places 17 to 19. Arranging again restores the rank order.
    std::memcpy(m_hand[m_landlord] + 17, m_bottom, 3);
    m_handCount[m_landlord] = 20;
    CGameLogic::ArrangeCards(m_hand[m_landlord], 20);
    m_status = LAND_STATUS_DOUBLE;

    const WORD firstFarmer = Next(m_landlord);
    tagLandLandlord record{};
    record.landlordChair = m_landlord;
    record.doubleChair = m_settings.doubling ? firstFarmer : m_landlord;
    record.nextChair = m_settings.doubling ? firstFarmer : m_landlord;
    std::memcpy(record.bottomCards, m_bottom, 3);
    // Marks the record that names the landlord; DoDouble sends the same kind of record with 0 for
    // each answer.
    record.decided = 1;
    record.scoreChair = m_landlord;
    record.finalScore = m_bestCall;
    std::vector<std::uint8_t> body;
    (void)EncodeLandlord(record, body);
    SendAll(LAND_S_LANDLORD, body);
    if (m_settings.doubling)
        BeginStep(firstFarmer);
    else
        BeginPlay();
}

// Takes one answer of the kick and pull stage. With chair 0 as landlord, chair 1 answers first,
// then chair 2, then chair 0 if either farmer kicked; with no kick, play begins after chair 2.
RefereeVerdict CLandReferee::DoDouble(WORD chair, bool doubled)
{
    m_doubled[chair] = doubled;
    ++m_doubleStep;
    // Read after this chair's answer is stored, so the second farmer's own kick counts. The value
    // matters only at step 2, when both farmers have answered.
    const bool farmerDoubled = m_doubled[Next(m_landlord)] || m_doubled[Next(Next(m_landlord))];
    WORD next = LAND_NO_CHAIR;
    if (m_doubleStep == 1)
        next = Next(chair);
    else if (m_doubleStep == 2)
        next = m_landlord; // the landlord pulls only when a farmer kicked
    else
        next = m_landlord;
    const bool stageOver = m_doubleStep >= 3 || (m_doubleStep == 2 && !farmerDoubled);

    tagLandLandlord record{};
    record.landlordChair = m_landlord;
    record.doubleChair = chair;
    record.nextChair = next;
    record.doubled = doubled ? 1 : 0;
    record.decided = 0;
    record.scoreChair = m_landlord;
    record.finalScore = m_bestCall;
    std::vector<std::uint8_t> body;
    (void)EncodeLandlord(record, body);
    SendAll(LAND_S_LANDLORD, body);
    if (stageOver)
        BeginPlay();
    else
        BeginStep(next);
    return RefereeVerdict::Accepted;
}

// Reached from DecideLandlord when doubling is off and from DoDouble otherwise. The landlord leads
// with a new clock, even if he has just answered the pull.
void CLandReferee::BeginPlay()
{
    m_status = LAND_STATUS_PLAY;
    m_tableChair = LAND_NO_CHAIR;
    m_tableCount = 0;
    tagLandPlayBegin record{};
    record.firstChair = m_landlord;
    std::vector<std::uint8_t> body;
    (void)EncodePlayBegin(record, body);
    SendAll(LAND_S_PLAY_BEGIN, body);
    BeginStep(m_landlord);
}

// Checks everything on copies first, then commits the hand, sends the play and moves the turn, so
// an illegal play leaves no trace.
RefereeVerdict CLandReferee::DoPlay(WORD chair, const LandCard* cards, BYTE count)
{
    if (count == 0 || count > LAND_MAX_CARDS || count > m_handCount[chair])
        return RefereeVerdict::Illegal;
    LandCard play[LAND_MAX_CARDS] = {};
    std::memcpy(play, cards, count);
    CGameLogic::ArrangeCards(play, count);
    // Only neighbours are compared, so this relies on ArrangeCards having put equal bytes side by
    // side. The same byte sent twice must not count as a pair.
    for (BYTE i = 0; i < count; ++i)
        if (!IsLandCard(play[i]) || (i > 0 && play[i] == play[i - 1]))
            return RefereeVerdict::Illegal;
    const LandCardType type = CGameLogic::ClassifyCards(count, play);
    if (type == LAND_CARD_ERROR)
        return RefereeVerdict::Illegal;
    const bool leads = m_tableChair >= 3;
    if (!leads && !CGameLogic::Beats(m_table, m_tableCount, play, count))
        return RefereeVerdict::Illegal;
    // Cards are dropped from a copy so that m_hand stays whole when the player does not hold all
    // of them.
    LandCard hand[LAND_MAX_CARDS] = {};
    std::memcpy(hand, m_hand[chair], m_handCount[chair]);
    if (!CGameLogic::DropCards(play, count, hand, m_handCount[chair]))
        return RefereeVerdict::Illegal;

    const BYTE left = static_cast<BYTE>(m_handCount[chair] - count);
    std::memset(m_hand[chair], 0, sizeof m_hand[chair]);
    std::memcpy(m_hand[chair], hand, left);
    m_handCount[chair] = left;
    // EndGame reads this count to decide the spring.
    ++m_playCount[chair];
    // The rocket counts as a bomb, so each of them doubles the score once in EndGame.
    if (type == LAND_CARD_BOMB || type == LAND_CARD_ROCKET)
        ++m_bombCount;

    // The rocket cannot be beaten: it wins the trick at once and its player leads again.
    const bool winsAtOnce = type == LAND_CARD_ROCKET && left > 0;
    // If chair 2 plays its last card, nobody is next; if it plays the rocket with cards left,
    // chair 2 stays on turn; after any other play the turn goes to chair 0.
    WORD next = left == 0 ? LAND_NO_CHAIR : (winsAtOnce ? chair : Next(chair));
    tagLandOutCards record{};
    record.count = count;
    record.nextChair = next;
    record.chair = chair;
    std::memcpy(record.cards, play, count);
    std::vector<std::uint8_t> body;
    (void)EncodeOutCards(record, body);
    SendAll(LAND_S_OUT_CARDS, body);

    if (left == 0)
    {
        // The final play has already gone out, so clients see it before the game end. The return
        // keeps the code below from starting a new step on a finished game.
        EndGame(chair);
        return RefereeVerdict::Accepted;
    }
    if (winsAtOnce)
    {
        m_tableChair = LAND_NO_CHAIR;
        m_tableCount = 0;
        BeginStep(chair, kTrickPauseMs);
    }
    else
    {
        m_tableChair = chair;
        // The arranged copy is kept, since the next player's cards are measured against it in
        // Beats.
        std::memcpy(m_table, play, count);
        m_tableCount = count;
        BeginStep(next);
    }
    return RefereeVerdict::Accepted;
}

RefereeVerdict CLandReferee::DoPass(WORD chair)
{
    if (m_tableChair >= 3)
        return RefereeVerdict::Illegal; // the leader must play
    const WORD next = Next(chair);
    // Two passes in a row bring the turn back to the owner of the table. If chair 0 played, chair
    // 1's pass leads to chair 2 and the trick goes on; chair 2's pass leads to chair 0, who then
    // leads freely.
    const bool newTrick = next == m_tableChair;
    tagLandPass record{};
    record.newTrick = newTrick ? 1 : 0;
    record.chair = chair;
    record.nextChair = next;
    std::vector<std::uint8_t> body;
    (void)EncodePass(record, body);
    SendAll(LAND_S_PASS, body);
    if (newTrick)
    {
        m_tableChair = LAND_NO_CHAIR;
        m_tableCount = 0;
    }
    BeginStep(next);
    return RefereeVerdict::Accepted;
}

// Works out the scores, lets the sink adjust them, frees the table and only then sends the end
// record.
void CLandReferee::EndGame(WORD winner)
{
    LandGameResult result;
    result.landlordChair = m_landlord;
    result.bid = m_bestCall;
    result.bombCount = m_bombCount;
    result.landlordWon = winner == m_landlord;
    const WORD farmers[2] = {Next(m_landlord), Next(Next(m_landlord))};
    // A landlord's win is a spring if neither farmer made a play; a farmers' win is one if the
    // landlord made only his opening play.
    if (result.landlordWon)
        result.spring = m_playCount[farmers[0]] == 0 && m_playCount[farmers[1]] == 0;
    else
        result.spring = m_playCount[m_landlord] == 1;
    const int springTimes = result.spring ? 2 : 1;
    // With base score 1, a call of 3, a spring and two bombs this gives 1 * 3 * 2 * 2 * 2 = 24.
    // The limit of 20 doublings bounds the product.
    int multiple = m_settings.baseScore * m_bestCall * springTimes;
    for (int i = 0; i < m_bombCount && i < 20; ++i)
        multiple *= 2;
    const bool pulled = m_doubled[m_landlord];
    for (WORD farmer : farmers)
    {
        // Each farmer settles with the landlord on his own: his kick doubles it, the pull doubles it again.
        int factor = m_doubled[farmer] ? (pulled ? 4 : 2) : 1;
        const int amount = multiple * factor;
        const int sign = result.landlordWon ? -1 : 1;
        result.score[farmer] = sign * amount;
        // The landlord's score gathers the opposite of both farmers' amounts, which keeps the sum
        // at 0.
        result.score[m_landlord] -= sign * amount;
    }
    for (WORD c = 0; c < 3; ++c)
    {
        result.beans[c] = result.score[c];
        result.doubled[c] = m_doubled[c];
        result.timedOut[c] = m_timedOut[c];
    }

    // Saved before the sink may alter the scores, because the win or loss sign in the end record
    // comes from these values.
    int decided[3] = {};
    for (WORD c = 0; c < 3; ++c)
        decided[c] = result.score[c];
    m_sink.OnGameResult(result);

    tagLandGameEnd record{};
    record.endKind = 0;
    record.springTimes = springTimes;
    BYTE packed = 0;
    for (WORD c = 0; c < 3; ++c)
    {
        record.score[c] = result.score[c];
        record.beans[c] = result.beans[c];
        record.resultSign[c] = decided[c] > 0 ? 1 : (decided[c] < 0 ? -1 : 0);
        record.remainCount[c] = m_handCount[c];
        // The remaining hands lie back to back in chair order, to be split by remainCount. With 0,
        // 5 and 12 cards left, chair 1 starts at offset 0 and chair 2 at offset 5.
        std::memcpy(record.remainCards + packed, m_hand[c], m_handCount[c]);
        packed = static_cast<BYTE>(packed + m_handCount[c]);
    }
    std::vector<std::uint8_t> body;
    (void)EncodeGameEnd(record, body);
    // The table is freed before the last record and OnGameEnd, so StartGame is accepted from that
    // callback, while during OnGameResult it is still refused. The landlord and the hands stay
    // readable until the next Deal.
    m_status = LAND_STATUS_FREE;
    m_current = LAND_NO_CHAIR;
    for (WORD c = 0; c < 3; ++c)
        m_trustee[c] = false;
    SendAll(LAND_S_GAME_END, body);
    m_sink.OnGameEnd(result);
}

// Builds the record that fits the present stage from the live state and changes nothing, so it may
// be sent at any time.
void CLandReferee::SendSceneTo(WORD chair)
{
    if (chair >= 3)
        return;
    LandScene scene;
    // Copies only the receiver's own hand; the other rows keep the zeros of the freshly
    // initialised record.
    auto hands = [&](BYTE(&cards)[3][20]) { std::memcpy(cards[chair], m_hand[chair], m_handCount[chair]); };
    switch (m_status)
    {
    case LAND_STATUS_CALL:
    {
        tagLandSceneCall s{};
        // The same rule as in DoCall, so a client that returns as the forced caller gets the same
        // buttons.
        s.highest = (m_callsMade == 2 && m_bestCall == 0) ? 255 : m_bestCall;
        s.baseScore = m_settings.baseScore;
        s.currentChair = m_current;
        hands(s.cards);
        for (WORD c = 0; c < 3; ++c)
            s.trustee[c] = m_trustee[c] ? 1 : 0;
        s.readyTime = m_settings.readySeconds;
        // This is the full length of a step, not the time left on the running clock.
        s.stepTime = m_settings.stepSeconds;
        s.trusteeDelay = m_settings.trusteeDelaySeconds;
        scene = s;
        break;
    }
    case LAND_STATUS_DOUBLE:
    {
        tagLandSceneDouble s{};
        s.landlordChair = m_landlord;
        s.baseScore = m_settings.baseScore;
        s.currentChair = m_current;
        std::memcpy(s.bottomCards, m_bottom, 3);
        hands(s.cards);
        for (WORD c = 0; c < 3; ++c)
        {
            s.doubled[c] = m_doubled[c] ? 1 : 0;
            s.cardCount[c] = m_handCount[c];
            s.trustee[c] = m_trustee[c] ? 1 : 0;
        }
        s.readyTime = m_settings.readySeconds;
        s.stepTime = m_settings.stepSeconds;
        s.trusteeDelay = m_settings.trusteeDelaySeconds;
        scene = s;
        break;
    }
    case LAND_STATUS_PLAY:
    {
        tagLandScenePlay s{};
        s.landlordChair = m_landlord;
        int multiple = m_bestCall;
        // Doubling stops once the value reaches 0x8000, so it fits a WORD: from 3 it climbs to
        // 24576, then 49152, and stops. Kicks are not included; they travel in the doubled flags.
        for (int i = 0; i < m_bombCount && multiple < 0x8000; ++i)
            multiple *= 2;
        s.multiple = static_cast<WORD>(std::min(multiple, 0xFFFF));
        s.baseScore = m_settings.baseScore;
        s.matchFactor = 1;
        s.tableChair = m_tableChair;
        s.currentChair = m_current;
        std::memcpy(s.bottomCards, m_bottom, 3);
        hands(s.cards);
        for (WORD c = 0; c < 3; ++c)
        {
            s.doubled[c] = m_doubled[c] ? 1 : 0;
            s.cardCount[c] = m_handCount[c];
            s.trustee[c] = m_trustee[c] ? 1 : 0;
        }
        s.tableCount = m_tableCount;
        std::memcpy(s.tableCards, m_table, m_tableCount);
        s.readyTime = m_settings.readySeconds;
        s.stepTime = m_settings.stepSeconds;
        s.trusteeDelay = m_settings.trusteeDelaySeconds;
        scene = s;
        break;
    }
    default:
    {
        tagLandSceneFree s{};
        s.baseScore = m_settings.baseScore;
        s.readyTime = m_settings.readySeconds;
        s.stepTime = m_settings.stepSeconds;
        s.trusteeDelay = m_settings.trusteeDelaySeconds;
        scene = s;
        break;
    }
    }
    // The status goes out ahead of the scene because the scene's layout depends on it.
    const std::vector<std::uint8_t> status{m_status, 0};
    m_sink.SendToChair(chair, MAIN_FRAME, 100, status);
    std::vector<std::uint8_t> body;
    (void)EncodeScene(scene, body);
    m_sink.SendToChair(chair, MAIN_FRAME, SUB_FRAME_SCENE, body);
}

} // namespace localserver
