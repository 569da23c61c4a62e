// CLandReferee: one table's game of three-player Dou Di Zhu, from the deal to the result.
#pragma once

#include "games/land/logic/LandCard.h"
#include "platform/Clock.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <random>
#include <vector>

namespace localserver
{

struct RefereeSettings
{
    int baseScore = 1;                   // score of a game at multiple 1
    BYTE stepSeconds = 30;               // call, kick / pull and play clocks
    BYTE readySeconds = 30;              // the client's ready clock between games
    BYTE trusteeDelaySeconds = 3;        // the client's own automatic player waits this long
    BYTE timeoutLimit = 1;               // consecutive time-outs that put a seat on trustee
    std::uint64_t dealMs = 3000;         // deal animation before the first call clock
    std::uint64_t robotDelayMs = 800;    // think time of computer players and of seats played for
    std::uint64_t trusteeGraceMs = 5000; // a trustee seat's client gets this long before the server acts
    bool doubling = true;                // the kick / pull stage after the landlord is known
};

// Who decides a chair's moves.
enum class SeatControl : BYTE
{
    Player = 0, // a game client; the server acts only when its clock runs out or it is on trustee
    Robot = 1,  // a computer player (also a chair whose player has gone)
};

// What the referee did with a record from a game client.
enum class RefereeVerdict : BYTE
{
    Accepted = 0,
    Stale = 1,     // a well-formed move out of turn or out of stage (a race with a time-out): ignored
    Illegal = 2,   // a move the rules forbid: cards not held, a play that does not beat the table,
                   // a pass on the lead, a call not above the best one
    Malformed = 3, // a record of the wrong size or contents
};

// The result of a finished game.
struct LandGameResult
{
    WORD landlordChair = 0xFFFF;
    int bid = 0;          // the final call, 1..3
    int bombCount = 0;    // bombs and rockets played
    bool spring = false;  // one side never played a card (the landlord: only his lead)
    bool doubled[3] = {}; // per chair: kicked or pulled
    int score[3] = {};    // per chair; sums to 0 as the cards decide it (props may change a seat's)
    int beans[3] = {};    // per chair; sums to 0 (a loser pays at most what he holds, the winners share it)
    bool landlordWon = false;
    bool timedOut[3] = {}; // the chair was played for by the server at least once
};

// Where the referee's records go. Every record is a server packet of main 100 (the card game) or
// main 101 (the frame).
class IRefereeSink
{
public:
    virtual void SendToChair(WORD chair, WORD main, WORD sub, const std::vector<std::uint8_t>& body) = 0;
    // Called once per game before the game-end record goes out: the place to store the result,
    // so that no player sees a game end that was not counted. The sink may change a seat's score
    // (a prop its player holds); the record then shows the score that was counted. Who won stays
    // as the cards decided.
    virtual void OnGameResult(LandGameResult&) {}
    // Called once per game, after the game-end record went out.
    virtual void OnGameEnd(const LandGameResult& result) = 0;

protected:
    ~IRefereeSink() = default;
};

// Single-threaded: the owner serialises every call. The clock is read, never waited on; the owner
// calls Tick at or after NextDeadlineMs to let time-outs and computer players act.
class CLandReferee
{
public:
    CLandReferee(IRefereeSink& sink, const platform::IClock& clock, RefereeSettings settings,
                 std::uint32_t seed);

    // SeatControl of one chair; may change during a game (a player leaving becomes a robot).
    void SetSeatControl(WORD chair, SeatControl control);
    [[nodiscard]] SeatControl GetSeatControl(WORD chair) const;

    // Shuffles and deals; false while a game runs.
    bool StartGame();
    // Deals a given deck: 17 cards per chair in chair order, then the 3 bottom cards; the first
    // caller is `firstCaller`. False while a game runs or when the deck is not the 54 cards.
    bool StartGame(const LandCard (&deck)[54], WORD firstCaller);

    // A main-100 record from the chair's game client.
    RefereeVerdict OnClientRecord(WORD chair, WORD sub, const void* data, std::size_t size);
    // Lets a time-out or a computer player act when its moment has come. Returns true when
    // something happened.
    bool Tick();
    // Milliseconds (on the injected clock) at which Tick has work; UINT64_MAX when none.
    [[nodiscard]] std::uint64_t NextDeadlineMs() const;

    // The frame's status and scene records for a chair (101/100 {status, allow look-on} and 101/101),
    // as a client needs them when it starts or comes back; other chairs' cards stay face down.
    void SendSceneTo(WORD chair);

    [[nodiscard]] BYTE GetStatus() const { return m_status; }
    [[nodiscard]] bool IsPlaying() const { return m_status != 0; }
    [[nodiscard]] WORD GetCurrentChair() const { return m_current; }
    [[nodiscard]] WORD GetLandlordChair() const { return m_landlord; }
    [[nodiscard]] BYTE GetHandCount(WORD chair) const { return chair < 3 ? m_handCount[chair] : 0; }
    [[nodiscard]] const LandCard* GetHand(WORD chair) const { return chair < 3 ? m_hand[chair] : nullptr; }
    [[nodiscard]] bool IsTrustee(WORD chair) const { return chair < 3 && m_trustee[chair]; }
    [[nodiscard]] const RefereeSettings& GetSettings() const { return m_settings; }

private:
    enum class Stage : BYTE;

    void SendAll(WORD sub, const std::vector<std::uint8_t>& body);
    void Deal(const LandCard* deck, WORD firstCaller);
    void BeginStep(WORD chair, std::uint64_t extraMs = 0);
    [[nodiscard]] std::uint64_t NowMs() const { return m_clock.NowMs(); }
    [[nodiscard]] bool ActsForSeat(WORD chair) const;

    RefereeVerdict DoCall(WORD chair, BYTE score);
    RefereeVerdict DoDouble(WORD chair, bool doubled);
    RefereeVerdict DoPlay(WORD chair, const LandCard* cards, BYTE count);
    RefereeVerdict DoPass(WORD chair);
    void SetTrustee(WORD chair, bool on);

    void DecideLandlord();
    void BeginPlay();
    void EndGame(WORD winner);
    // The server's move for the current chair (a computer player, a trustee seat or a time-out).
    void ActForCurrent(bool timedOut);

    IRefereeSink& m_sink;
    const platform::IClock& m_clock;
    RefereeSettings m_settings;
    std::mt19937 m_random;

    BYTE m_status = 0;                       // LAND_STATUS_FREE / CALL / DOUBLE / PLAY
    SeatControl m_control[3] = {};           // who decides each chair
    bool m_trustee[3] = {};                  // chairs on trustee
    BYTE m_timeouts[3] = {};                 // consecutive time-outs per chair
    bool m_timedOut[3] = {};                 // the server acted for the chair this game
    LandCard m_hand[3][LAND_MAX_CARDS] = {}; // hands in rank order
    BYTE m_handCount[3] = {};
    LandCard m_bottom[3] = {};
    BYTE m_playCount[3] = {}; // plays made per chair this game

    // calling
    WORD m_firstCaller = 0xFFFF;
    BYTE m_callsMade = 0; // chairs that have called or passed
    BYTE m_bestCall = 0;  // 0 none, else 1..3
    WORD m_bestChair = 0xFFFF;
    WORD m_landlord = 0xFFFF;

    // doubling
    bool m_doubled[3] = {};
    BYTE m_doubleStep = 0; // 0, 1: the farmers; 2: the landlord

    // playing
    WORD m_current = 0xFFFF;    // chair to act
    WORD m_tableChair = 0xFFFF; // chair whose play lies on the table; 0xFFFF: the current chair leads
    LandCard m_table[LAND_MAX_CARDS] = {};
    BYTE m_tableCount = 0;
    int m_bombCount = 0;

    std::uint64_t m_stepStartMs = 0; // when the current chair's clock started
    std::uint64_t m_deadlineMs = 0;  // when it runs out
};

} // namespace localserver
