// The match forms' state machine.
#include "frame/match/MatchBoard.h"

#include "frame/FrameRecords.h"
#include "frame/FrameText.h"
#include "frame/GameFrame.h"
#include "frame/match/TabSlide.h"
#include "frame/match/UserRankBook.h"
#include "platform/ByteReader.h"
#include "platform/Log.h"

#include <cstdlib>
#include <utility>

namespace TXR
{

// Turns messages of the room and the server into panel visibility, digit rows and text lines,
// which the forms read back through the getters. The record handlers check the size before they
// apply values, and they share m_state: once it is Ended, match information and match states are
// refused until one that can only belong to a new match runs StartAfresh. The wait for the next
// table is carried across messages by two flags: OnGameEnd sets m_waitForTable, OnOwnStandUp turns
// it into the visible panel or into m_waitAfterEnd, and OnEndClosed redeems the latter.
MatchBoard::MatchBoard(IMatchSink& sink, Glyphs glyphs)
    : m_sink(sink), m_glyphs(glyphs), m_gameNumber(DigitNumber::Align::Centre, 0, glyphs.matchNumWidth),
      m_ownRank(DigitNumber::Align::Left, 0, glyphs.rankNumWidth),
      m_remainingDigits(DigitNumber::Align::Left, 0, glyphs.rankNumWidth),
      m_eliminateRank(DigitNumber::Align::Left, 0, glyphs.digNumWidth),
      m_endRank(DigitNumber::Align::Left, 0, glyphs.digNumWidth),
      m_endCount(DigitNumber::Align::Left, 0, glyphs.digNumWidth),
      m_endScore(DigitNumber::Align::Left, 0, glyphs.digNumWidth)
{
    // The row's own constructor shows a bare 0; this adds the separator glyph, so the row has the
    // same form before the first match information as after it.
    m_remainingDigits.SetNumber(0, true);
}

// Runs only from OnMatchInfo and OnMatchState while the state is Ended. Whichever of a new match's
// records comes first resets the board and is then applied itself; the other finds the state no
// longer Ended and adds its values without wiping the first. The attached forms stay attached.
void MatchBoard::StartAfresh()
{
    LAND_LOG(platform::LogLevel::Info, "frame", "match: a new match begins; the board starts afresh");
    for (MatchPanel* panel : {&eliminate, &end, &over, &wait})
        panel->Hide();
    m_state = State::NotStarted;
    m_stage = Stage::None;
    m_waitForTable = m_waitAfterEnd = false;
    // Zero in m_startOffset, m_players and m_clock means "not received yet": OnMatchInfo fills
    // them only while they are 0, so values left from the last match would block the new ones and
    // keep the clock timer from starting.
    m_startOffset = m_players = m_remaining = m_clock = 0;
    m_baseScore = 0;
    m_finalImage = m_preliminaryImage = false;
    m_scoreBean.clear();
    m_eliminateScore.clear();
    m_playingTime.clear();
    m_gameNumber = DigitNumber(DigitNumber::Align::Centre, 0, m_glyphs.matchNumWidth);
    m_ownRank = DigitNumber(DigitNumber::Align::Left, 0, m_glyphs.rankNumWidth);
    m_remainingDigits = DigitNumber(DigitNumber::Align::Left, 0, m_glyphs.rankNumWidth);
    m_remainingDigits.SetNumber(0, true);
    m_eliminateRank = DigitNumber(DigitNumber::Align::Left, 0, m_glyphs.digNumWidth);
    m_endRank = DigitNumber(DigitNumber::Align::Left, 0, m_glyphs.digNumWidth);
    m_endCount = DigitNumber(DigitNumber::Align::Left, 0, m_glyphs.digNumWidth);
    m_endScore = DigitNumber(DigitNumber::Align::Left, 0, m_glyphs.digNumWidth);
    // OnNextGame switches the button off and nothing else switches it on again, so without this a
    // press in the last match would disable it in the new one.
    m_nextGameEnabled = true;
    if (m_rankText)
    {
        m_rankText->SetRank(0);
        m_rankText->SetTotal(0);
    }
}

// Values already on the board are not passed on to newly attached forms; they get theirs with the
// next message.
void MatchBoard::Attach(match::MyAni* notice, UserRankBook* ranking, RankText* rankText)
{
    m_notice = notice;
    m_ranking = ranking;
    m_rankText = rankText;
}

void MatchBoard::ShowNotice(int notice)
{
    if (m_notice && !eliminate.visible)
        m_notice->ShowNotice(notice);
}

// Assigns rather than sets, so a game that ends in the final, or before any match state came, also
// cancels a wait left over from an earlier game.
void MatchBoard::OnGameEnd()
{
    // The game shows its end (the result with the face-up hands) first; the wait for the next
    // table comes when the match moves the player, not over the result.
    m_waitForTable = m_stage == Stage::Preliminary;
}

void MatchBoard::OnOwnStandUp()
{
    if (m_waitForTable)
    {
        // Tests what is drawn, not end.visible: a match-end panel with count 0 shows nothing to
        // close, so the wait appears at once instead of hanging on its OK.
        if (IsEndPanelDrawn())
            m_waitAfterEnd = true;
        else
            wait.Show();
    }
    // One game end allows one wait; a further stand-up without a new game end shows nothing.
    m_waitForTable = false;
}

void MatchBoard::OnEndClosed()
{
    end.Hide();
    if (std::exchange(m_waitAfterEnd, false))
        wait.Show();
}

void MatchBoard::OnGameBegin()
{
    // Both flags go together with the panels. A leftover m_waitAfterEnd would let a later
    // OnEndClosed bring up the wait in the middle of the running game.
    m_waitForTable = m_waitAfterEnd = false;
    wait.Hide();
    end.Hide();
    m_sink.HideQueue();
    if (m_ranking)
        m_ranking->RefreshTable();
}

bool MatchBoard::OnMatchInfo(const void* data, std::size_t size)
{
    if (!data || size < kMatchInfoSize)
        return false;
    // The size check above covers the 12 bytes read here, which is why the results of the reads
    // are discarded.
    platform::ByteReader in(data, size);
    DWORD start = 0;
    DWORD players = 0;
    DWORD remaining = 0;
    (void)in.ReadU32LE(start);
    (void)in.ReadU32LE(players);
    (void)in.ReadU32LE(remaining);
    if (m_state == State::Ended)
    {
        // The match that ended here had players out; a record with nobody out is a new match's.
        if (players == 0 || remaining != players)
            return false;
        StartAfresh();
    }
    // The player count is fixed by the first non-zero record while the remaining count follows
    // each one: after 90 players with 90 remaining, a record of 90 and 72 leaves m_players at 90
    // and sets m_remaining to 72.
    if (m_players == 0)
        m_players = players;
    if (m_startOffset == 0)
        m_startOffset = start;
    m_remaining = remaining;
    m_remainingDigits.SetNumber(static_cast<int>(remaining), true);
    if (m_rankText)
        m_rankText->SetTotal(static_cast<WORD>(remaining));
    if (m_clock == 0)
    {
        // The offset is a signed count on the wire; its magnitude is the elapsed time.
        const auto offset = static_cast<std::int32_t>(m_startOffset);
        // Negated as unsigned, so the smallest value has a magnitude too. A start of 0xFFFFFF88
        // reads as -120 and gives a clock of 120 seconds.
        m_clock = offset < 0 ? 0u - static_cast<DWORD>(offset) : static_cast<DWORD>(offset);
        SetPlayingTime();
        m_sink.StartGameTimer(kAnyChair, kMatchClockTimer, 1000);
    }
    return true;
}

// Splits the clock into hours, minutes and seconds: 3725 gives 1, 2 and 5. The count in the line
// is that of all players, not of those remaining.
void MatchBoard::SetPlayingTime()
{
    m_playingTime = FormatGbk("参赛人数: %d 已经开赛: %d时 %d分 %d秒", static_cast<int>(m_players),
                              static_cast<int>(m_clock / 3600 % 60), static_cast<int>(m_clock / 60 % 60),
                              static_cast<int>(m_clock % 60));
}

bool MatchBoard::TickClock()
{
    // Besides ending the timer, this keeps a tick that arrives after EndMatch from overwriting the
    // line that says the match is over.
    if (m_state == State::Ended)
        return false;
    ++m_clock;
    SetPlayingTime();
    return true;
}

// The kind picks the display: 0 shows the elimination panel, 1 hands the bytes after the head to
// the diploma form, and other values show neither. Each path ends in ClosingSteps.
bool MatchBoard::OnMatchEliminate(const void* data, std::size_t size)
{
    m_waitForTable = m_waitAfterEnd = false;
    wait.Hide();
    if (!data || size < kMatchEliminateHead)
    {
        // Too short for the score, rank and kind: the ranks stay, the match still ends.
        LAND_LOG(platform::LogLevel::Warning, "frame", "match: elimination of %zu bytes carries no rank", size);
        ClosingSteps();
        return true;
    }
    platform::ByteReader in(data, size);
    DWORD score = 0;
    DWORD rank = 0;
    BYTE kind = 0;
    (void)in.ReadU32LE(score);
    (void)in.ReadU32LE(rank);
    (void)in.ReadU8(kind);
    const int finalRank = static_cast<int>(rank);
    m_eliminateRank.SetNumber(finalRank);
    m_ownRank.SetNumber(finalRank);
    if (m_rankText)
        m_rankText->SetRank(static_cast<WORD>(rank));
    if (m_ranking)
        if (const auto own = m_sink.OwnUserId())
            (void)m_ranking->UpdateEntry(*own, score, finalRank, kind != 1);
    if (kind == 0)
    {
        eliminate.Show();
        // The panel stays invisible when its layout did not load; the notices then keep their
        // place and may go on rising.
        if (m_notice && eliminate.visible)
            m_notice->HideAll();
    }
    else if (kind == 1)
        m_sink.ShowDiploma(static_cast<const std::uint8_t*>(data) + kMatchEliminateHead,
                           size - kMatchEliminateHead);
    ClosingSteps();
    return true;
}

void MatchBoard::OnMatchRank()
{
    m_waitForTable = m_waitAfterEnd = false;
    wait.Hide();
    ClosingSteps();
    // Built once the match has ended: the final ranking in rank order.
    if (m_ranking)
        m_ranking->Rebuild();
}

// The shared tail of elimination and final ranking. EndMatch comes before the event, so a game
// that looks at the board on the refresh already finds it Ended.
void MatchBoard::ClosingSteps()
{
    end.Hide();
    over.Show();
    EndMatch();
    m_sink.GameEvent(LAND_F_MATCH_REFRESH);
}

void MatchBoard::EndMatch()
{
    m_state = State::Ended;
    m_clock = 0;
    // The clock line stops: it says the match is over, not a time that no longer runs.
    if (m_players != 0)
        m_playingTime = FormatGbk("参赛人数: %d 比赛已结束", static_cast<int>(m_players));
    else
        m_playingTime = FormatGbk("比赛已结束");
}

// Bit 0 of the flags tells the final from the preliminary, and the bits above it hold the final's
// round: 3 is round 1, 5 is round 2. The last 4 bytes of the record are not read.
bool MatchBoard::OnMatchState(const void* data, std::size_t size)
{
    if (!data || size < kMatchStateSize)
        return false;
    platform::ByteReader in(data, size);
    BYTE flags = 0;
    WORD game = 0;
    std::int32_t base = 0;
    std::int32_t eliminateScore = 0;
    std::int32_t beans = 0;
    (void)in.ReadU8(flags);
    (void)in.Skip(2);
    (void)in.ReadU16LE(game);
    (void)in.ReadI32LE(base);
    (void)in.ReadI32LE(eliminateScore);
    (void)in.ReadI32LE(beans);
    if (m_state == State::Ended)
    {
        // Only a new match's first table follows the end: the preliminary's first game.
        if ((flags & 1) != 0 || game != 1)
            return false;
        StartAfresh();
    }
    if ((flags & 1) == 0)
    {
        m_preliminaryImage = true;
        m_finalImage = false;
        // Only the preliminary's first game sets Running and asks for the rank and match data. A
        // board that first hears of a later game or of the final stays NotStarted, yet its clock
        // runs, since TickClock stops only for Ended.
        if (game == 1)
        {
            m_state = State::Running;
            m_sink.SendServer(MAIN_FRAME, SUB_FRAME_RANK_ASK);
            m_sink.SendServer(MAIN_FRAME, SUB_FRAME_MATCH_ASK);
            if (m_notice)
            {
                m_notice->SetStartText(FormatGbk("比赛预赛第1局比赛开始"));
                ShowNotice(match::MyAni::GameStart);
            }
        }
        m_stage = Stage::Preliminary;
    }
    else
    {
        m_preliminaryImage = false;
        m_finalImage = true;
        m_stage = Stage::Final;
        if (game == 1)
        {
            // True for flags of 3 alone, the first game of the final's first round, so the list
            // drops players once on entering the final and not again in round 2.
            if ((flags & 0xFE) == 2 && m_ranking)
                m_ranking->DropOut();
            if (m_notice)
            {
                m_notice->SetRoundText(flags >> 1, 1);
                ShowNotice(match::MyAni::GameStart);
            }
        }
    }
    m_gameNumber.SetNumber(game);
    m_scoreBean = FormatGbk("当前底分:  %d    金豆基数:  %d", base, beans);
    m_baseScore = static_cast<WORD>(base);
    // Sent after the stage, game number and base score are stored, so a game that reads them back
    // gets this record's values.
    m_sink.GameEvent(LAND_F_MATCH_INFO);
    // A stage without an elimination score (the final, or a record with 0, where the match puts out
    // players by its own rule) shows none, never a score of 0.
    m_eliminateScore = m_stage == Stage::Final || eliminateScore == 0 ? FormatGbk("淘汰分数:  无")
                                                                       : FormatGbk("淘汰分数:  %d", eliminateScore);
    if (m_notice)
    {
        m_notice->SetEliminateScore(eliminateScore);
        if (eliminateScore != 0)
            ShowNotice(match::MyAni::EliminateScore);
    }
    return true;
}

void MatchBoard::OnMatchEnd(const void* data, std::size_t size)
{
    // The end of the table takes the place of the hand's result and of the wait, which comes
    // back once the panel is closed.
    m_waitAfterEnd = m_waitAfterEnd || wait.visible;
    wait.Hide();
    // The count needs 3 bytes, one skipped and a WORD. A shorter record leaves the earlier count,
    // and with it whether the panel draws.
    platform::ByteReader in(data, size);
    WORD count = 0;
    if (size > 2 && in.Skip(1) && in.ReadU16LE(count))
        m_endCount.SetNumber(count);
    end.Show();
    if (IsEndPanelDrawn())
        m_sink.GameEvent(LAND_F_MATCH_REFRESH);
}

// Refused when the length runs past the record: a length of 3 needs 5 bytes in all. Kinds other
// than 1 are accepted without effect.
bool MatchBoard::OnMatchNotice(const void* data, std::size_t size)
{
    platform::ByteReader in(data, size);
    BYTE kind = 0;
    BYTE length = 0;
    std::span<const std::uint8_t> text;
    if (!in.ReadU8(kind) || !in.ReadU8(length) || !in.ReadSpan(text, length))
    {
        LAND_LOG(platform::LogLevel::Warning, "frame", "match: notice of %zu bytes refused", size);
        return false;
    }
    if (kind != 1)
        return true;
    m_waitAfterEnd = false;
    wait.Hide();
    m_sink.GameEvent(LAND_F_MATCH_REFRESH);
    end.Hide();
    if (m_notice)
    {
        // The text has no terminator, so its length goes with it.
        m_notice->SetPromotionTips(length, reinterpret_cast<const char*>(text.data()));
        ShowNotice(match::MyAni::PromotionTips);
    }
    return true;
}

void MatchBoard::OnDiploma()
{
    end.Hide();
}

void MatchBoard::OnNextGame()
{
    if (!m_nextGameEnabled)
        return;
    m_sink.SendChannel(IPC_MAIN_COMMAND, IPC_SUB_MATCH_NEXT);
    m_nextGameEnabled = false;
}

void MatchBoard::SetRank(int rank)
{
    m_ownRank.SetNumber(rank);
    if (m_rankText)
        m_rankText->SetRank(static_cast<WORD>(rank));
}

// Only fills the digits and shows no panel, so it may come before or after OnMatchEnd.
void MatchBoard::SetEndRankScore(int rank, int score)
{
    m_endRank.SetNumber(rank);
    m_endScore.SetNumber(score);
}

} // namespace TXR
