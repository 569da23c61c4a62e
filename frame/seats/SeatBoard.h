// The seat forms as logic: which form shows which user, side-seat swapping, the icons a seat
// shows, the targeting mode of a chosen magic emotion and the queue of magic faces to play.
// The forms reach avatars, cursors, the server and the chat through ISeatSink.
#pragma once

#include "platform/WinTypes.h"
#include "room/userdata/UserData.h"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace TXR
{

inline constexpr WORD kNoViewSeat = 0xFFFF;
inline constexpr WORD MAIN_FRAME_COMMAND = 101;
inline constexpr WORD SUB_MAGIC_USE = 700;

// SUB_MAGIC_USE, game to server, 16 bytes little-endian: DWORD own user id @0, DWORD target
// user id @4, DWORD face id @8, DWORD 0 @12.
[[nodiscard]] std::array<std::uint8_t, 16> EncodeMagicUse(DWORD ownId, DWORD targetId, DWORD faceId);

// The view seat of a chair: the own chair at seat 0, the others counted on from it;
// kNoViewSeat when chair or own chair is not a chair of the table.
[[nodiscard]] WORD ViewSeatOf(WORD chair, WORD ownChair, WORD seatCount);

// What the seat logic asks of the forms around it. Main thread only.
class ISeatSink
{
public:
    virtual ~ISeatSink() = default;
    // Starts a magic face on the avatar of seat (a negative id plays the target animation).
    virtual void PlayMagicFace(int seat, int faceId) = 0;
    // The pointer's cursor file; null goes back to the normal cursor.
    virtual void SetCursorFile(const char* file) = 0;
    // One line of the engine log (UTF-8).
    virtual void Log(const char* line) = 0;
    // A frame record to the server.
    virtual void SendServerPacket(WORD main, WORD sub, const void* data, WORD size) = 0;
    // A system line of the chat (code page 936); only called when there is a chat.
    virtual void ChatSystemLine(const char* text) = 0;
};

// The targeting states of a chosen magic emotion.
enum class Targeting
{
    Off = 0,
    OverTarget = 1,
    Elsewhere = 2,
};

class SeatBoard
{
public:
    struct Seat
    {
        WORD viewSeat = kNoViewSeat;
        tagUserData* user = nullptr; // borrowed from the frame's user pool
        bool hasAvatar = false;
        bool playing = false;
        int x = 0, y = 0, width = 0, height = 0; // relative to the parent
        bool phoneSwitch = false;                // from the layout
        bool levelSwitch = false;
        bool phoneBuilt = false; // the phone picture and its tip exist
        BYTE shownLevel = 0;
        bool levelTextless = false; // the current user's queue-room text is empty
        bool levelTipBuilt = false; // the level tip holds the current user's text (dismantled when he leaves)
    };

    // What a seat must (re)build after its user arrived or changed.
    struct IconWork
    {
        bool buildPhone = false;    // load the phone picture and build its tip
        bool changeLevel = false;   // take the level picture of newLevel
        bool buildLevelTip = false; // build the level tip with the user's queue-room text
        BYTE newLevel = 0;
    };

    // sink is borrowed and must outlive the board.
    explicit SeatBoard(ISeatSink& sink) : m_sink(sink) {}
    SeatBoard(const SeatBoard&) = delete;
    SeatBoard& operator=(const SeatBoard&) = delete;

    // Appends a seat of the layout; returns its index.
    int AddSeat(WORD viewSeat, int x, int y, int width, int height, bool phoneSwitch, bool levelSwitch);
    void RemoveSeat(int seat);
    [[nodiscard]] int Count() const { return static_cast<int>(m_seats.size()); }
    [[nodiscard]] Seat* At(int seat);
    [[nodiscard]] const Seat* At(int seat) const;
    void SetSeatCount(WORD count) { m_seatCount = count; }
    void SetHasChat(bool hasChat) { m_hasChat = hasChat; }

    // A user arrived: the free seats of the user's view seat take a player (not a looker-on).
    // Returns the seats that took the user.
    std::vector<int> Attach(tagUserData* user, WORD ownChair);
    // Every seat showing the user takes the new record; returns those seats.
    std::vector<int> Refresh(tagUserData* user);
    // Every seat showing the user is emptied; a magic face playing there is given up.
    std::vector<int> Detach(const tagUserData* user);
    // The icon work after a seat's user arrived or changed; updates the shown level.
    [[nodiscard]] IconWork UpdateIcons(int seat);
    [[nodiscard]] bool ShowsPhone(int seat) const;
    [[nodiscard]] bool ShowsLevel(int seat) const;

    // Exchanges the side seats' positions for the table's seat count; the opposite value swaps back.
    void SwapSeatLayout(bool swapped);

    // ---- Targeting ----
    // A magic emotion was chosen: targeting starts.
    void ChooseFace(int faceId);
    // Once a frame while targeting: the pointer in the parent's coordinates, the buttons that
    // went down this frame and the own user (may be null: nothing is sent).
    void UpdateTargeting(float px, float py, bool leftPressed, bool rightPressed, const tagUserData* own);
    [[nodiscard]] Targeting TargetingState() const { return m_targeting; }
    [[nodiscard]] int ChosenFace() const { return m_chosenFace; }

    // ---- Magic faces ----
    struct MagicEntry
    {
        DWORD sender = 0;
        DWORD target = 0;
        int face = 0;
        bool sourcePlayed = false;
        bool targetPlayed = false;
    };
    // The server announced a face: queued, started when nothing else plays, announced in the chat.
    void ShowMagicFace(int faceId, DWORD senderId, DWORD targetId, const char* propName);
    // The avatar of seat stopped playing; true when it was playing a magic face (the form then
    // reports the end, which reaches OnMagicDone).
    [[nodiscard]] bool AvatarStopped(int seat);
    // The running part of the front entry ended: the next part or entry starts.
    void OnMagicDone();
    [[nodiscard]] const std::deque<MagicEntry>& MagicQueue() const { return m_queue; }

private:
    void StartFront();
    int PlayOn(DWORD userId, int faceId);
    void SetTargeting(Targeting state, const char* cursor);
    [[nodiscard]] bool Valid(int seat) const { return seat >= 0 && seat < Count(); }

    ISeatSink& m_sink;
    std::vector<Seat> m_seats;
    WORD m_seatCount = 0;
    bool m_swapped = false;
    bool m_hasChat = false;
    std::deque<MagicEntry> m_queue;
    int m_chosenFace = -1;
    Targeting m_targeting = Targeting::Off;
};

} // namespace TXR
