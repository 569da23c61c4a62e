/*
 * Carries out the own seat's actions in a card round and shows their outcome without waiting for
 * the server. Calling, doubling, playing and passing stop their clock, hide their buttons and send
 * a record through the host. PlayCards keeps the hand from before the play, so that ConfirmOwnPlay
 * can roll it back when the server's record differs; trustee switches wait in a queue that
 * SetOwnTrustee works off. The checks hang on m_turnOwnerSeat: 0 lets the own seat lead freely, 1
 * or 2 names the seat whose cards must be beaten, and a higher value permits no play.
 */
#include "games/land/client/LandTable.h"

#include "games/land/client/LandText.h"
#include "games/land/protocol/LandProtocol.h"
#include "games/land/resource/ResCenter.h"
#include "games/land/resource/SoundManager.h"
#include "platform/Log.h"

#include <cstdio>
#include <cstring>

namespace land_client
{

namespace
{

constexpr UINT kMsgHideResult = 1284;

// The chat line that tells the player his trustee came on or went off.
const char* TrusteeLine(bool on)
{
    return on ? "您使用托管功能, 程序进入自动代打状态!" : "您取消托管功能。";
}

// The voice of a play type, empty for none.
void TypeVoice(LandCardType type, const BYTE* cards, BYTE count, char* out, std::size_t size)
{
    // The name stays empty when no case below writes one; the voice helper in PlayEffects plays
    // nothing for an empty name.
    out[0] = '\0';
    // Taken from the first card, so the cards must already be arranged by rank. A pair of rank 15
    // gives "d15".
    const int rank = count ? CGameLogic::RankOf(cards[0]) : 0;
    switch (type)
    {
    case LAND_CARD_SINGLE:
        std::snprintf(out, size, "%d", rank);
        break;
    case LAND_CARD_PAIR:
        std::snprintf(out, size, "d%d", rank);
        break;
    case LAND_CARD_THREE:
        std::snprintf(out, size, "3z");
        break;
    case LAND_CARD_STRAIGHT:
        std::snprintf(out, size, "singleline");
        break;
    case LAND_CARD_PAIR_STRAIGHT:
        std::snprintf(out, size, "doubleline");
        break;
    case LAND_CARD_THREE_STRAIGHT:
        if (count >= 4)
            std::snprintf(out, size, "plane");
        break;
    case LAND_CARD_THREE_SINGLE:
        // Four cards are one triple with its single, "3d1"; eight are two such groups and get
        // "planewing". The pair variant below splits at five cards in the same way.
        if (count == 4)
            std::snprintf(out, size, "3d1");
        else if (count > 4)
            std::snprintf(out, size, "planewing");
        break;
    case LAND_CARD_THREE_PAIR:
        if (count == 5)
            std::snprintf(out, size, "3d2");
        else if (count > 5)
            std::snprintf(out, size, "planewing");
        break;
    case LAND_CARD_FOUR_SINGLES:
        if (count == 6)
            std::snprintf(out, size, "4d2");
        break;
    case LAND_CARD_FOUR_PAIRS:
        if (count == 8)
            std::snprintf(out, size, "4d2");
        break;
    default:
        break;
    }
}

} // namespace

// Hands the effects a pointer to this table's own start button, which the destructor has to take
// back.
LandTable::LandTable(const TableServices& services, ILandHost* host, ILandEffects* effects)
    : GamePlayView(services), m_host(host), m_effects(effects)
{
    if (m_effects)
        m_effects->KeepClearOf(&GetButton(BtnStart));
}

LandTable::~LandTable()
{
    if (m_effects)
        m_effects->KeepClearOf(nullptr);
}

void LandTable::StopPlayEffects()
{
    if (m_effects)
        m_effects->StopEffects();
}

// The result of the send is dropped, so the callers carry on as if the record had gone out.
void LandTable::SendOneByte(WORD sub, BYTE value)
{
    if (m_host)
        (void)m_host->SendGame(sub, &value, 1);
}

void LandTable::StartGame()
{
    ResetGame();
    // A watcher gets a cleared table and nothing more: he must not report ready or touch the
    // trustee.
    if (m_host && m_host->IsWatcher())
        return;
    if (m_host)
        m_host->PostGameMessage(kMsgHideResult);
    StopClock(land::LAND_TIMER_READY);
    GetButton(BtnAutoPlayOff).SetVisible(false);
    GetButton(BtnAutoPlayOff).SetEnabled(false);
    GetButton(BtnAutoPlayOn).SetVisible(true);
    GetButton(BtnAutoPlayOn).SetEnabled(true);
    // Also empties the queue of unanswered switches, so that one left from the last game cannot be
    // matched with a report in the new one.
    ClearTrustee();
    GetButton(BtnStart).SetVisible(false);
    if (m_host)
        (void)m_host->SendReady();
    ResetStrips(false);
    // The side seats' avatar forms, hidden under their face-up cards, show again.
    for (WORD seat = 1; seat < 3 && m_host; ++seat)
        m_host->ShowSeatAvatar(seat, true);
}

// A user below USER_SEATED in a room whose genre has bit 0x40 set goes back to the queue;
// otherwise this does the same as StartGame.
void LandTable::ContinueAfterGame()
{
    const tagUserData* own = m_host ? m_host->GetOwnUser() : nullptr;
    const bool queueRoom = m_host && (m_host->GetGameGenre() & 0x40) != 0;
    if (own && own->status < USER_SEATED && queueRoom)
    {
        // The visible queue form means the request is already out, so a second call must not send
        // another.
        if (m_host->IsQueueFormVisible())
            return;
        ResetGame();
        StopClock(land::LAND_TIMER_QUEUE);
        (void)m_host->SendServer(land::MAIN_FRAME, land::SUB_FRAME_QUEUE);
        m_host->ShowQueueForm();
        ClearTrustee();
        SetTrusteeButtons(false);
        GetButton(BtnAutoPlayOn).SetVisible(false);
        GetButton(BtnAutoPlayOn).SetEnabled(false);
        return;
    }
    StartGame();
}

void LandTable::OnCallScore(int score)
{
    // A score outside 1 to 3 is dropped before anything changes, which leaves the call buttons and
    // the clock as they were.
    if (score < 1 || score > 3)
        return;
    ShowCallButtons(100);
    StopClock(land::LAND_TIMER_CALL);
    SendOneByte(land::LAND_C_CALL, static_cast<BYTE>(score));
}

void LandTable::OnNoCall()
{
    ShowCallButtons(100);
    GetButton(BtnNotCall).SetVisible(false);
    StopClock(land::LAND_TIMER_CALL);
    SendOneByte(land::LAND_C_CALL, land::LAND_CALL_NONE);
}

// Hides both pairs of buttons, whichever was on show, so the question cannot be answered twice.
// The record's byte is 1 for yes; OnNoDouble sends 0.
void LandTable::OnDouble()
{
    for (Button b : {BtnKick, BtnNotKick, BtnPull, BtnNotPull})
        GetButton(b).SetVisible(false);
    StopClock(land::LAND_TIMER_DOUBLE);
    SendOneByte(land::LAND_C_DOUBLE, 1);
}

void LandTable::OnNoDouble()
{
    for (Button b : {BtnKick, BtnNotKick, BtnPull, BtnNotPull})
        GetButton(b).SetVisible(false);
    StopClock(land::LAND_TIMER_DOUBLE);
    SendOneByte(land::LAND_C_DOUBLE, 0);
}

// A missing strip gives the point 0, 0, so callers may pass on what they looked up without a
// check.
void LandTable::StripCentre(const CardControl* strip, float* x, float* y) const
{
    *x = 0;
    *y = 0;
    if (!strip)
        return;
    *x = static_cast<float>(strip->m_stripLeft + strip->m_stripWidth / 2);
    *y = static_cast<float>(strip->m_stripTop + strip->m_stripHeight / 2);
}

bool LandTable::CanPlaySelection(BYTE count, BYTE* cards)
{
    // The visible play button stands for the own turn. PlayCards and Pass hide it, and from then
    // on this check refuses any selection.
    if (!GetButton(BtnOutCard).IsVisible() || count < 1 || count > LAND_MAX_CARDS || !cards)
        return false;
    // The caller's array is reordered even when the play is then refused. PlayCards counts on this
    // order when it sends and stores the cards.
    CGameLogic::ArrangeCards(cards, count, ArrangeMode::Rank);
    if (CGameLogic::ClassifyCards(count, cards) == LAND_CARD_ERROR)
        return false;
    // The own seat leads: any valid type will do, as there is nothing to beat.
    if (m_turnOwnerSeat == 0)
        return true;
    // Keeps the index into m_outCards and m_outCount below within the three seats.
    if (m_turnOwnerSeat > 2)
        return false;
    return CGameLogic::Beats(m_outCards[m_turnOwnerSeat], m_outCount[m_turnOwnerSeat], cards, count);
}

bool LandTable::CanPlayOutAll() const
{
    if (m_turnOwnerSeat > 2 || m_handCount[0] == 0 || m_handCount[0] > LAND_MAX_CARDS)
        return false;
    BYTE hand[LAND_MAX_CARDS];
    // Works on a copy, because arranging the cards must not disturb the order of the real hand.
    // The count check above keeps the copy within the buffer.
    std::memcpy(hand, m_handCards[0], m_handCount[0]);
    CGameLogic::ArrangeCards(hand, m_handCount[0], ArrangeMode::Rank);
    if (m_turnOwnerSeat == 0)
        return CGameLogic::ClassifyCards(m_handCount[0], hand) != LAND_CARD_ERROR;
    return CGameLogic::ClassifyCards(m_handCount[0], hand) != LAND_CARD_ERROR &&
           CGameLogic::Beats(m_outCards[m_turnOwnerSeat], m_outCount[m_turnOwnerSeat], hand, m_handCount[0]);
}

void LandTable::PlayCards(bool automatic)
{
    if (m_currentSeat != 0)
        return;
    // A play by the player himself ends a run of timeouts; an automatic one leaves the count
    // standing. This happens even if the selection is refused below.
    if (!automatic)
        m_timeoutCount = 0;
    CardControlFrm* own = GetHandStrip(0);
    if (!own)
        return;
    BYTE cards[LAND_MAX_CARDS];
    const BYTE count = own->GetRaisedCards(cards, LAND_MAX_CARDS);
    if (count == 0)
        return;
    // A refused selection leaves clocks and buttons alone, so the player can still choose other
    // cards.
    if (!CanPlaySelection(count, cards))
    {
        float x = 0;
        float y = 0;
        StripCentre(own, &x, &y);
        if (m_effects)
            m_effects->ShowMark(ILandEffects::MarkAgainstRule, x, y, 0);
        return;
    }
    StopClock(land::LAND_TIMER_PLAY);
    StopClock(land::LAND_TIMER_PAUSE);
    for (Button b : {BtnOutCard, BtnPass, BtnPrompt})
        GetButton(b).SetVisible(false);
    BYTE record[1 + LAND_MAX_CARDS];
    // The record is the count followed by the cards, so five cards go out as six bytes with 5 in
    // front.
    record[0] = count;
    std::memcpy(record + 1, cards, count);
    // Must be saved before SeatPlayed at the end, since ConfirmOwnPlay needs the hand as it stood
    // before this play.
    std::memcpy(m_handBeforePlay, m_handCards[0], sizeof m_handBeforePlay);
    m_handBeforePlayCount = m_handCount[0];
    std::memcpy(m_sentPlay, cards, count);
    m_sentPlayCount = count;
    // Set ahead of the send, so that an answer finds the play already on record however soon it
    // comes.
    m_playPending = true;
    if (m_host)
        (void)m_host->SendGame(land::LAND_C_OUT_CARDS, record, static_cast<WORD>(count + 1));
    SeatPlayed(cards, 0, count);
}

bool LandTable::ConfirmOwnPlay(const BYTE* cards, BYTE count)
{
    if (count > LAND_MAX_CARDS || (count && !cards))
        return false;
    BYTE echo[LAND_MAX_CARDS] = {};
    std::memcpy(echo, cards, count);
    // The play sent was arranged by rank too, and memcmp compares position by position, so the
    // echo has to be brought into the same order first.
    CGameLogic::ArrangeCards(echo, count, ArrangeMode::Rank);
    if (m_playPending && m_sentPlayCount == count && std::memcmp(echo, m_sentPlay, count) == 0)
    {
        m_playPending = false;
        return false;
    }
    // The server holds a different play for this seat: take it back to the hand as it was before
    // the play sent (when there was one) and apply the server's.
    platform::LogWrite(platform::LogLevel::Warning, "land",
                       "the server's play for the own seat (%u cards) differs from the play sent (%u cards); "
                       "the hand follows the server",
                       static_cast<unsigned>(count), static_cast<unsigned>(m_playPending ? m_sentPlayCount : 0));
    // Without a pending play this side has taken no cards out of the hand for it, so there is
    // nothing to put back.
    if (m_playPending)
        SetSeatHand(m_handBeforePlay, 0, m_handBeforePlayCount);
    m_playPending = false;
    // The server may also have played for the seat (trustee on its side): the turn is over.
    StopClock(land::LAND_TIMER_PLAY);
    StopClock(land::LAND_TIMER_PAUSE);
    for (Button b : {BtnOutCard, BtnPass, BtnPrompt})
        GetButton(b).SetVisible(false);
    // Clears the own seat's shown play before SeatPlayed puts down the server's cards.
    SetSeatOutCards(nullptr, 0, 0);
    SeatPlayed(echo, 0, count);
    return true;
}

// Takes the same steps as Pass but sends nothing, because the news came from the server.
void LandTable::ServerPassed()
{
    if (!GetButton(BtnPass).IsVisible() && !GetButton(BtnOutCard).IsVisible())
        return; // the own pass went through Pass when it was sent
    StopClock(land::LAND_TIMER_PLAY);
    StopClock(land::LAND_TIMER_PAUSE);
    for (Button b : {BtnOutCard, BtnPass, BtnPrompt})
        GetButton(b).SetVisible(false);
    SeatPassed(0);
}

// Does not check whether a pass is allowed now; that is up to the caller.
void LandTable::Pass()
{
    StopClock(land::LAND_TIMER_PLAY);
    StopClock(land::LAND_TIMER_PAUSE);
    for (Button b : {BtnOutCard, BtnPass, BtnPrompt})
        GetButton(b).SetVisible(false);
    if (m_host)
        (void)m_host->SendGame(land::LAND_C_PASS, nullptr, 0);
    SeatPassed(0);
}

// Raises one candidate play from the hand per call and moves on to the next, starting over after
// the last.
void LandTable::Prompt(bool restart, bool automatic)
{
    if (m_turnOwnerSeat > 2)
        return;
    // When the own seat leads, these stay null and 0, which asks FindBeatingPlays for plays with
    // nothing to beat.
    const BYTE* previous = nullptr;
    BYTE previousCount = 0;
    if (m_turnOwnerSeat != 0)
    {
        previous = m_outCards[m_turnOwnerSeat];
        previousCount = m_outCount[m_turnOwnerSeat];
    }
    // An empty result is not reused, so a search that found nothing runs again on the next call.
    const bool reuse = m_promptCount > 0 &&
                       CGameLogic::SameCards(m_promptPrevious, m_promptPreviousCount, previous, previousCount) &&
                       m_promptHandCount == m_handCount[0];
    if (!reuse)
    {
        m_promptNext = 0;
        std::memset(m_promptPrevious, 0, sizeof m_promptPrevious);
        if (previousCount)
            std::memcpy(m_promptPrevious, previous, previousCount);
        m_promptPreviousCount = previousCount;
        m_promptHandCount = m_handCount[0];
        m_promptCount = CGameLogic::FindBeatingPlays(m_handCards[0], m_handCount[0], previous, previousCount,
                                                     m_prompts, kPromptCapacity);
    }
    // With no candidate the hint passes for the player. The return also keeps the modulo below
    // from dividing by zero.
    if (m_promptCount == 0)
    {
        Pass();
        if (!automatic)
            m_timeoutCount = 0;
        return;
    }
    if (restart)
        m_promptNext = 0;
    const LandCardPlay& play = m_prompts[m_promptNext % m_promptCount];
    if (CardControlFrm* own = GetHandStrip(0))
        own->RaiseCards(play.cards, play.count);
    // With three candidates, successive calls raise 0, 1, 2 and then 0 again.
    m_promptNext = (m_promptNext + 1) % m_promptCount;
}

void LandTable::ShowTrusteeButtons()
{
    SetTrusteeButtons(m_trustee[0]);
    if (m_host && m_host->GetGameState() < land::LAND_STATUS_PLAY)
    {
        GetButton(BtnAutoPlayOn).SetEnabled(false);
        GetButton(BtnAutoPlayOff).SetEnabled(true);
    }
}

void LandTable::SetOwnTrustee(bool on)
{
    // Example: the player switches on and quickly off, so the queue holds true, false. The report
    // true removes the first entry and changes nothing else; the report false empties the queue
    // and sets the flag to false.
    if (!m_trusteeRequests.empty() && m_trusteeRequests.front() == on)
    {
        m_trusteeRequests.pop_front();
        if (!m_trusteeRequests.empty())
            return;
        m_trustee[0] = on;
        ShowTrusteeButtons();
        return;
    }
    // The server's own switch (its clock ran out on the seat) is told as the player's own is.
    if (m_host && on != m_trustee[0])
        m_host->AddChatLine(Gbk(TrusteeLine(on)).c_str());
    RestoreOwnTrustee(on);
}

void LandTable::RestoreOwnTrustee(bool on)
{
    m_trusteeRequests.clear();
    // A report that agrees with the current flag keeps the player's choice; a change made by the
    // server does not count as one.
    if (m_trustee[0] != on)
        m_trusteeByChoice = false;
    m_trustee[0] = on;
    ShowTrusteeButtons();
}

void LandTable::ClearTrustee()
{
    std::memset(m_trustee, 0, sizeof m_trustee);
    m_trusteeByChoice = false;
    m_trusteeRequests.clear();
}

// Switches the flag, chat line and buttons first and tells the server afterwards; SetOwnTrustee
// later matches the answer.
void LandTable::ToggleTrustee(bool automatic)
{
    m_trustee[0] = !m_trustee[0];
    if (m_host)
        m_host->AddChatLine(Gbk(TrusteeLine(m_trustee[0])).c_str());
    ShowTrusteeButtons();
    // Counts as a choice when the player himself switched on, not when he switched off or the game
    // did it for him.
    m_trusteeByChoice = !automatic && m_trustee[0];
    if (m_host)
    {
        const WORD chair = m_host->GetMeChairID();
        // The chair goes low byte first, then the flag, then a zero: chair 2 switching on sends 2,
        // 0, 1, 0.
        const BYTE record[4] = {static_cast<BYTE>(chair & 0xFF), static_cast<BYTE>(chair >> 8),
                                static_cast<BYTE>(m_trustee[0] ? 1 : 0), 0};
        // A switch that was not sent gets no answer. Queued anyway, it would be matched with some
        // later report and upset the order.
        if (m_host->SendGame(land::LAND_C_TRUSTEE, record, sizeof record))
            m_trusteeRequests.push_back(m_trustee[0]);
    }
}

void LandTable::UpdateOutCardButton()
{
    if (!m_myTurn)
        return;
    CardControlFrm* own = GetHandStrip(0);
    if (!own)
        return;
    BYTE cards[LAND_MAX_CARDS];
    const BYTE count = own->GetRaisedCards(cards, LAND_MAX_CARDS);
    GVNButton& out = GetButton(BtnOutCard);
    CGameLogic::ArrangeCards(cards, count, ArrangeMode::Rank);
    if (count == 0 || CGameLogic::ClassifyCards(count, cards) == LAND_CARD_ERROR)
    {
        out.SetEnabled(false);
        return;
    }
    // When leading, a valid type is enough. Otherwise the selection must also beat the table.
    if (m_turnOwnerSeat != 0 && !CanPlaySelection(count, cards))
    {
        out.SetEnabled(false);
        return;
    }
    if (out.IsVisible())
        out.SetEnabled(true);
}

bool LandTable::ShowNoLargerMark()
{
    // A leading seat has nothing to beat, so the mark would make no sense.
    if (m_turnOwnerSeat == 0 || m_turnOwnerSeat > 2)
        return false;
    LandCardPlay found{};
    if (CGameLogic::HasBeatingPlay(m_handCards[0], m_handCount[0], m_outCards[m_turnOwnerSeat],
                                   m_outCount[m_turnOwnerSeat], found))
        return false;
    float x = 0;
    float y = 0;
    StripCentre(GetHandStrip(0), &x, &y);
    int mx = 0;
    int my = 0;
    if (m_services.resources)
        (void)m_services.resources->GetPos("EnMostCardpt", &mx, &my);
    // The mark is centred on the own hand across the screen, but its height comes from the
    // EnMostCardpt entry, or is 0 without resources.
    if (m_effects)
        m_effects->ShowMark(ILandEffects::MarkNoLarger, x, static_cast<float>(my), 1);
    return true;
}

void LandTable::PlayEffects(const BYTE* cards, WORD seat, BYTE count, bool beats)
{
    if (seat > 2 || count == 0 || count > LAND_MAX_CARDS || !cards)
        return;
    BYTE play[LAND_MAX_CARDS];
    std::memcpy(play, cards, count);
    // The ranks read below from play[0] and play[2] depend on this order. The copy spares the
    // caller's cards.
    CGameLogic::ArrangeCards(play, count, ArrangeMode::Rank);
    const LandCardType type = CGameLogic::ClassifyCards(count, play);
    const WORD chair = ChairOf(seat);
    char followUp[16] = {};
    // One or two cards left add "1card" or "2card" to the voice of the play.
    if (m_handCount[seat] == 1 || m_handCount[seat] == 2)
        std::snprintf(followUp, sizeof followUp, "%dcard", m_handCount[seat]);
    const auto voice = [&](const char* name)
    {
        if (m_services.sounds && name[0])
            m_services.sounds->Play(chair, name, followUp[0] ? followUp : nullptr, chair);
    };

    // Bombs and rockets have their own voice and effect, and reactions follow without further
    // conditions, so they skip the marks below.
    if (type == LAND_CARD_BOMB || type == LAND_CARD_ROCKET)
    {
        const bool bomb = type == LAND_CARD_BOMB;
        voice(bomb ? "bomb" : "rocket");
        if (bomb)
            PlayBombPicture();
        if (m_effects)
            m_effects->PlayEffect(bomb ? ILandEffects::EffectBomb : ILandEffects::EffectRocket);
        PlayReactions(seat);
        return;
    }

    char name[32];
    // A play that beats another swaps its type voice for "guan1" or "guan2" when the first draw is
    // even. A leading play makes no draw.
    if (beats && Random() % 2 == 0)
        std::snprintf(name, sizeof name, "guan%d", Random() % 2 + 1);
    else
        TypeVoice(type, play, count, name, sizeof name);
    voice(name);

    int mark = -1;
    bool react = false;
    switch (type)
    {
    case LAND_CARD_SINGLE:
        react = play[0] == LAND_BIG_JOKER;
        break;
    case LAND_CARD_PAIR:
        react = CGameLogic::RankOf(play[0]) == 15;
        break;
    case LAND_CARD_STRAIGHT:
        mark = ILandEffects::MarkStraight;
        react = CGameLogic::RankOf(play[0]) == 14;
        break;
    case LAND_CARD_PAIR_STRAIGHT:
        mark = ILandEffects::MarkPairStraight;
        react = true;
        break;
    case LAND_CARD_THREE_STRAIGHT:
        if (count >= 4)
        {
            mark = ILandEffects::MarkPlane;
            react = true;
        }
        break;
    case LAND_CARD_THREE_SINGLE:
    case LAND_CARD_THREE_PAIR:
    {
        // The size of a single group: 4 with a single, 5 with a pair. Eight or ten cards are
        // therefore more than one group and show the plane mark.
        const BYTE plain = type == LAND_CARD_THREE_SINGLE ? 4 : 5;
        if (count > plain)
        {
            mark = ILandEffects::MarkPlaneWing;
            react = true;
        }
        else if (count == plain)
        {
            // The third card belongs to the triple whether the triple comes first or last: places
            // 0 to 2 or 1 to 3 of four cards, 0 to 2 or 2 to 4 of five.
            react = count >= 3 && CGameLogic::RankOf(play[2]) == 15;
        }
        break;
    }
    default:
        break;
    }
    if (mark >= 0 && m_effects)
    {
        float x = 0;
        float y = 0;
        StripCentre(GetOutStrip(seat), &x, &y);
        // The mark number is also passed as the kind, which selects sound and particles.
        m_effects->ShowMark(mark, x, y, mark);
    }
    if (react)
        PlayReactions(seat);
}

void LandTable::PlayReactions(WORD playingSeat)
{
    // Without a known landlord the sides cannot be told apart, so no seat reacts.
    if (m_landlordSeat > 2 || playingSeat > 2)
        return;
    const bool landlordPlayed = playingSeat == m_landlordSeat;
    bool male = true;
    for (WORD seat = 0; seat < 3; ++seat)
    {
        const tagUserData* user = m_services.chairs ? m_services.chairs->GetUser(ChairOf(seat)) : nullptr;
        if (user)
            male = user->gender == 1;
        // The numbers match rows of kRoleRows in MyAni.cpp. After a landlord's play he gets 12 or
        // 24 and the other two 17 or 26; after a farmer's play the landlord gets 11 or 23 and both
        // farmers 18 or 27. The higher number is for a user who is not male.
        int type = 0;
        if (seat == m_landlordSeat)
            type = landlordPlayed ? (male ? 12 : 24) : (male ? 11 : 23);
        else
            type = landlordPlayed ? (male ? 17 : 26) : (male ? 18 : 27);
        GetUserForm(seat).PlayRoleAnimation(type);
    }
}

} // namespace land_client
