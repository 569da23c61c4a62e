// The client kernel: the game's one link to the room, the room's facts, the table's users and
// the game timers.
#pragma once

#include "frame/FrameHost.h"
#include "frame/FrameRecords.h"
#include "frame/GameFrame.h"
#include "frame/NameTables.h"
#include "frame/UserPool.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace TXR
{

// The tokens of the game's command line that name the room's shared record.
struct ChannelTokens
{
    std::string roomToken; // value of "/RoomToken:", empty when missing
    std::string extToken;  // value of "/ExtToken:", empty when missing
};
// Reads the two tokens from words separated by single spaces; false for a null command line or
// one that begins with a double quote.
[[nodiscard]] bool ParseChannelTokens(const char* commandLine, ChannelTokens& out);

// One kernel per process, owned by the application. Every call runs on the game's main thread;
// room messages are also serialised by the kernel lock. The host, the forms, the game object
// and the channel are borrowed and outlive the kernel (or are detached first).
class CClientKernel
{
public:
    CClientKernel(IFrameHost& host, IFrameForms& forms);
    CClientKernel(const CClientKernel&) = delete;
    CClientKernel& operator=(const CClientKernel&) = delete;

    // Reads GameRank.ini and GameProp.ini from the program folder.
    void LoadTables(const std::string& folder);
    // The game's event object; null detaches it. See GetGameEvent.
    void SetGameEvent(IGameEvent* game) { m_game = game; }
    [[nodiscard]] IGameEvent* GetGameEvent() const { return m_game; }
    // The send object (frame object 2); null detaches it.
    void SetSendFrame(ISendDataFrame* send) { m_send = send; }
    [[nodiscard]] ISendDataFrame* GetSendFrame() const { return m_send; }
    // The channel messages go out on; null detaches it. See GetChannel.
    void SetChannel(IChannelPort* channel) { m_channel = channel; }
    [[nodiscard]] IChannelPort* GetChannel() const { return m_channel; }
    [[nodiscard]] IFrameHost& Host() { return m_host; }
    [[nodiscard]] IFrameForms& Forms() { return m_forms; }

    // One message from the room (main thread, kernel lock held for the whole call). Messages
    // that fail their size or state checks are dropped and logged.
    void OnChannelMessage(WORD main, WORD sub, const void* data, WORD size);
    // The room is gone (end of stream): handled as the shutdown command.
    void OnChannelLost();

    // Sends the match quit in a match room, ends the channel. Always true.
    bool Close();
    [[nodiscard]] BYTE GetGameState() const { return m_gameStatus; }
    void SetGameState(BYTE status) { m_gameStatus = status; }
    [[nodiscard]] bool GetRoomFlag4() const { return m_flag4; }
    // The flag level (counted from 1) of a flag room; 0 for none. The seat record's DWORD at 88
    // holds the room's bit flags (auto-seat, speed check, settings locked) in every room, and no
    // other record of the room carries a flag level, so there is none to report.
    [[nodiscard]] int GetFlagLevel() const { return 0; }
    [[nodiscard]] WORD GetReservedID() const { return m_reservedId; }
    // Timers by 16-bit id: the low 16 bits of id are the engine timer's id.
    bool StartGameTimer(WORD chair, UINT id, UINT elapseMs, bool countdown);
    bool StopGameTimer(UINT id);
    // The kernel's own timers 1 to 99; always false.
    bool OnFrameTimer(WORD chair, UINT id, int remainingMs, bool countdown);
    // The engine's timer callback: ids from 100 go to the game as id - 100, lower ids here.
    void OnEngineTimer(int id, int remainingMs, bool countdown);
    // Whether the engine timer is in the timer table (the kernel started it and it has not ended).
    [[nodiscard]] bool HasTimer(WORD id) const { return m_timers.count(id) != 0; }

    // ---- State read by the utility frame and the frame protocol ----
    [[nodiscard]] tagUserData* GetOwnUser() const { return m_ownUser; }
    [[nodiscard]] tagUserData* GetUserByChair(WORD chair) const;
    [[nodiscard]] tagUserData* SearchUser(DWORD userId) const;
    [[nodiscard]] WORD ChairToViewSeat(WORD chair) const;
    [[nodiscard]] const WORD* GetRoomWords() const { return m_roomWords; }
    [[nodiscard]] WORD GetGameGenre() const { return m_roomWords[2]; }
    [[nodiscard]] WORD GetChairCount() const { return m_roomWords[3]; }
    [[nodiscard]] WORD GetServerMode() const { return m_serverMode; }
    [[nodiscard]] bool IsMatchRoom() const { return m_serverMode == kMatchServerMode; }
    [[nodiscard]] bool IsLookingOn() const { return m_lookingOn; }
    [[nodiscard]] bool IsWatchPermitted() const { return m_watchPermitted; }
    [[nodiscard]] bool GetOwnLookonOption() const { return m_ownLookon; }
    void SetOwnLookonOption(bool allow) { m_ownLookon = allow; }
    [[nodiscard]] WORD GetPendingPropID() const { return m_pendingProp; }
    void SetPendingPropID(WORD id) { m_pendingProp = id; }
    [[nodiscard]] std::int64_t GetFrameValue64() const { return m_frameValue; }
    [[nodiscard]] WORD GetOwnTable() const { return m_ownTable; }
    [[nodiscard]] WORD GetOwnChair() const { return m_ownChair; }
    [[nodiscard]] DWORD GetOwnUserId() const { return m_ownUserId; }
    [[nodiscard]] bool IsSceneReceived() const { return m_sceneReceived; }
    [[nodiscard]] bool GetPropTips() const { return m_propTips; }
    void SetPropTips(bool on) { m_propTips = on; }
    [[nodiscard]] const char* GetTitleText() const { return m_titleText.c_str(); }
    [[nodiscard]] const RankTable& Ranks() const { return m_ranks; }
    [[nodiscard]] const PropTable& Props() const { return m_props; }
    [[nodiscard]] RankTable& Ranks() { return m_ranks; }
    [[nodiscard]] PropTable& Props() { return m_props; }
    [[nodiscard]] std::size_t LookerCount() const { return m_lookers.size(); }
    [[nodiscard]] const UserPool& Pool() const { return m_pool; }

    // Starts a speed test of a user at the table (the right-button menu's item).
    void StartSpeedTest(DWORD userId);
    // Sends a server packet through the send object; false without one.
    bool SendServer(WORD main, WORD sub, const void* data = nullptr, WORD size = 0);
    // Sends a channel message through the send object; false without one.
    bool SendChannel(WORD main, WORD sub, const void* data = nullptr, WORD size = 0);

private:
    void OnSocketRead(WORD sub, const void* data, WORD size);
    void OnRoomMessage(WORD sub, const void* data, WORD size);
    void OnCommand(WORD sub, const void* data, WORD size);
    void OnTask(WORD sub, const void* data, WORD size);
    void MakeTitleText();
    // Table users (main command 3).
    void OnTableUser(WORD sub, const void* data, WORD size);
    void UserArrives(const tagUserData& built);
    void UserLeaves(DWORD userId);
    void OwnReset();
    void UserStateChange(DWORD userId, BYTE status);
    void UserStats(const UserStatsRecord& stats);
    void MatchEnd();
    // Takes a record out of the seat table or the looker-on list without telling anybody.
    void Unseat(tagUserData* user);
    // Server packets (main command 101 and 100).
    void OnServerPacket(WORD main, WORD sub, const void* data, WORD size);
    void OnFramePacket(WORD sub, const void* data, WORD size);
    void OnChat(const void* data, WORD size);
    void OnChatEx(const void* data, WORD size);
    void ShowWarningText(const char* text, int style, int subtype, bool show);
    void ChatLine(const char* text);
    // A speed test's answer: a chat line, and the warning box too when the chat box is closed
    // (unless the box already asks something), so that the player sees what he asked for.
    void SpeedTestAnswer(const char* text);

    IFrameHost& m_host;                // borrowed engine and application services
    IFrameForms& m_forms;              // borrowed forms
    IGameEvent* m_game = nullptr;      // the game's event object, borrowed
    ISendDataFrame* m_send = nullptr;  // frame object 2, borrowed
    IChannelPort* m_channel = nullptr; // the channel to the room, borrowed
    std::recursive_mutex m_lock;       // serialises room messages

    WORD m_pendingProp = 0;        // prop waiting for the player's confirmation
    WORD m_ownTable = 0;           // 0xFFFF: no table
    WORD m_ownChair = 0;
    WORD m_reservedId = 0xFFFF;    // set again when the own user leaves
    std::int64_t m_frameValue = 0; // frame packet 101/102
    WORD m_serverMode = 0;         // 6 = match room
    DWORD m_ownUserId = 0;         // from the seat record
    WORD m_roomWords[4] = {};      // game id, room id, game genre, chair count
    std::string m_gameName;        // from the seat record, at most 31 bytes
    std::string m_roomName;
    bool m_lookingOn = false;      // the own user is a looker-on
    BYTE m_gameStatus = 0;         // the game's status
    bool m_watchPermitted = false; // a looker-on may see the watched player's cards
    bool m_ownLookon = false;      // the own AllowLookon option
    bool m_sceneReceived = false;  // the scene arrived; arrival lines are written only then
    bool m_seatReceived = false;   // a seat record arrived (the chair count is known)
    tagUserData* m_ownUser = nullptr;            // the own record in the pool
    tagUserData* m_seats[kMaxChairs] = {};       // players by chair
    std::vector<tagUserData*> m_lookers;         // lookers-on in arrival order
    UserPool m_pool;                             // every user record of the table
    std::string m_titleText;                     // the title bar's text (at most 255 bytes)
    bool m_flag4 = false;                        // bit 4 of the seat record's flags
    bool m_propTips = true;                      // prop confirmations are shown
    RankTable m_ranks;                           // GameRank.ini
    PropTable m_props;                           // GameProp.ini
    std::map<WORD, WORD> m_timers;               // engine timer id -> chair
};

} // namespace TXR
