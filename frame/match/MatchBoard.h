// The match forms as logic: the information panel (stage, game number, ranks, scores and the
// match clock), the elimination, match-end, match-over and wait-for-table panels, and how the
// match messages of the room and the server drive them.
#pragma once

#include "frame/match/MatchNotice.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <optional>
#include <string>

namespace TXR
{

class UserRankBook;
class RankText;

inline constexpr WORD kMatchClockTimer = 65438; // frame timer 2: the match clock
inline constexpr std::size_t kMatchStateSize = 21;
inline constexpr std::size_t kMatchInfoSize = 16;
inline constexpr std::size_t kMatchEliminateHead = 9;

// What the match forms ask of the frame. Main thread only.
class IMatchSink
{
public:
    virtual ~IMatchSink() = default;
    // A frame packet to the server without data.
    virtual void SendServer(WORD main, WORD sub) = 0;
    // A channel message to the room without data.
    virtual void SendChannel(WORD main, WORD sub) = 0;
    // A frame event for the game (no data).
    virtual void GameEvent(WORD sub) = 0;
    // Starts a frame timer of the utility frame.
    virtual void StartGameTimer(WORD chair, WORD id, UINT elapseMs) = 0;
    // Hides the queue form.
    virtual void HideQueue() = 0;
    // Hands diploma data to the diploma form.
    virtual void ShowDiploma(const void* data, std::size_t size) = 0;
    // The own user's id, nothing when unknown.
    [[nodiscard]] virtual std::optional<DWORD> OwnUserId() = 0;
};

// One of the small panels: whether its layout loaded and whether it is shown.
struct MatchPanel
{
    bool exists = false;
    bool visible = false;
    void Show() { visible = exists; }
    void Hide() { visible = false; }
};

class MatchBoard
{
public:
    enum class State : int
    {
        NotStarted = 0,
        Running = 1,
        Ended = 2,
    };
    enum class Stage : int
    {
        None = 0,
        Preliminary = 1,
        Final = 2,
    };

    // Digit rows take their glyph widths from the layout's animations.
    struct Glyphs
    {
        float matchNumWidth = 0; // "Ani_MatchNum"
        float rankNumWidth = 0;  // "Ani_RankNum"
        float digNumWidth = 0;   // "Ani_DigNum"
    };

    // `sink` is borrowed and must outlive the board.
    MatchBoard(IMatchSink& sink, Glyphs glyphs);
    MatchBoard(const MatchBoard&) = delete;
    MatchBoard& operator=(const MatchBoard&) = delete;

    // The forms the board drives besides its own; each may be null (missing form). Borrowed.
    void Attach(match::MyAni* notice, UserRankBook* ranking, RankText* rankText);

    // ---- Messages ----
    // Game packet 100/105: the game ended. In the preliminary stage the player waits for his next
    // table once the match stands him up (OnOwnStandUp), after the game has shown its end.
    void OnGameEnd();
    // The room stood the own player up: the wait-for-table panel shows when a preliminary game
    // ended before; while the match-end panel shows, once it is closed (one box after the other).
    void OnOwnStandUp();
    // The match-end panel's OK: it goes, and the wait for the next table shows when it waits.
    void OnEndClosed();
    // The room's game-begin message.
    void OnGameBegin();
    // The room's match information: [DWORD seconds since start][DWORD players][DWORD remaining]...
    // Once the match has ended, only the first record of a new match (nobody out yet) is taken:
    // the board starts afresh with it.
    bool OnMatchInfo(const void* data, std::size_t size);
    // The room's elimination: [DWORD score][DWORD rank][BYTE kind][diploma data]. A shorter record
    // leaves the ranks and only ends the match. False only without a board. The elimination
    // panel stands in the band the notices rise through: showing it ends the rising notice, and
    // no notice rises while it shows (the match's news no longer concern a player put out).
    bool OnMatchEliminate(const void* data, std::size_t size);
    // The room's ranking notice.
    void OnMatchRank();
    // The server's match state: [BYTE flags][2][WORD game][int base][int eliminate][int beans][4].
    // Once the match has ended, only the preliminary's first game (a new match) is taken: the
    // board starts afresh with it.
    bool OnMatchState(const void* data, std::size_t size);
    // The server's match end: [1][WORD count].
    void OnMatchEnd(const void* data, std::size_t size);
    // The server's match notice: [BYTE kind][BYTE length][length bytes of UTF-8].
    bool OnMatchNotice(const void* data, std::size_t size);
    // A diploma record went to the diploma form.
    void OnDiploma();
    // Frame timer 2; false when the clock stops (the timer is not armed again).
    bool TickClock();
    // The NEXT_GAME button; the first press asks for the next game, later ones do nothing.
    void OnNextGame();
    // Own rank from the ranking list.
    void SetRank(int rank);
    // The own entry of the ranking list (match-end digits).
    void SetEndRankScore(int rank, int score);
    // The match is over for this frame: the clock stops and its line says so.
    void EndMatch();

    // ---- What the forms show ----
    [[nodiscard]] State GetState() const { return m_state; }
    [[nodiscard]] Stage GetStage() const { return m_stage; }
    [[nodiscard]] DWORD Clock() const { return m_clock; }
    [[nodiscard]] DWORD Players() const { return m_players; }
    [[nodiscard]] DWORD Remaining() const { return m_remaining; }
    [[nodiscard]] WORD BaseScore() const { return m_baseScore; }
    [[nodiscard]] bool IsFinalImageShown() const { return m_finalImage; }
    [[nodiscard]] bool IsPreliminaryImageShown() const { return m_preliminaryImage; }
    [[nodiscard]] const std::string& ScoreBeanText() const { return m_scoreBean; }
    [[nodiscard]] const std::string& EliminateScoreText() const { return m_eliminateScore; }
    [[nodiscard]] const std::string& PlayingTimeText() const { return m_playingTime; }
    [[nodiscard]] const DigitNumber& GameNumber() const { return m_gameNumber; }
    [[nodiscard]] const DigitNumber& OwnRank() const { return m_ownRank; }
    [[nodiscard]] const DigitNumber& RemainingDigits() const { return m_remainingDigits; }
    [[nodiscard]] const DigitNumber& EliminateRank() const { return m_eliminateRank; }
    [[nodiscard]] const DigitNumber& EndRank() const { return m_endRank; }
    [[nodiscard]] const DigitNumber& EndCount() const { return m_endCount; }
    [[nodiscard]] const DigitNumber& EndScore() const { return m_endScore; }
    [[nodiscard]] bool IsNextGameEnabled() const { return m_nextGameEnabled; }
    // The match-end panel draws nothing while its count is 0.
    [[nodiscard]] bool IsEndPanelDrawn() const { return end.visible && m_endCount.Value() != 0; }

    MatchPanel eliminate; // "Skin/MatchEliminate.xml"
    MatchPanel end;       // "Skin/MatchEnd.xml"
    MatchPanel over;      // "Skin/MatchOver.xml"
    MatchPanel wait;      // "Skin/WaitTableOK.xml"

private:
    // A new match after the last one ended: every panel, number and text as before the first.
    void StartAfresh();
    void SetPlayingTime();
    void ClosingSteps();
    // Lets a notice rise unless the elimination panel shows.
    void ShowNotice(int notice);

    IMatchSink& m_sink;                // frame services, borrowed
    Glyphs m_glyphs;                   // the digit rows' glyph widths
    match::MyAni* m_notice = nullptr;  // notice form, borrowed, may be null
    UserRankBook* m_ranking = nullptr; // ranking list, borrowed, may be null
    RankText* m_rankText = nullptr;    // the tab form's rank text, borrowed, may be null
    State m_state = State::NotStarted; // match progress
    Stage m_stage = Stage::None;       // stage of the last match state
    bool m_waitForTable = false;       // a preliminary game ended: the wait shows at the stand-up
    bool m_waitAfterEnd = false;       // the wait shows once the match-end panel is closed
    DWORD m_startOffset = 0;           // seconds since the match started (first non-zero value)
    DWORD m_players = 0;               // players of the match (first non-zero value)
    DWORD m_remaining = 0;             // players still competing
    DWORD m_clock = 0;                 // elapsed seconds shown; 0 = clock not started
    WORD m_baseScore = 0;              // base score of the last match state
    bool m_finalImage = false;         // "CJuBtn"
    bool m_preliminaryImage = false;   // "JSaiBtn"
    std::string m_scoreBean;           // "ScoreBean" text (code page 936)
    std::string m_eliminateScore;      // "EliminateScore" text
    std::string m_playingTime;         // "PlayingTime" text
    DigitNumber m_gameNumber;          // game number within the stage
    DigitNumber m_ownRank;             // own rank
    DigitNumber m_remainingDigits;     // remaining players, with the separator
    DigitNumber m_eliminateRank;       // final rank on the elimination panel
    DigitNumber m_endRank;             // match-end panel
    DigitNumber m_endCount;
    DigitNumber m_endScore;
    bool m_nextGameEnabled = true; // "NEXT_GAME"
};

} // namespace TXR
