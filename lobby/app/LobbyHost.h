// CLobbyHost: the lobby's host operations that need no window — the module chain of
// QueryInterface, the server lists, the log-in state, the room retry registry, the room entries,
// the open rooms and the checks of event records that other threads hand the lobby.
#pragma once

#include "lobby/api/ILobby.h"
#include "panels/vimbrel/Vimbrel.h"
#include "room/ctrl/GameRoomCtrl.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace orvantis
{

// The largest event record a sink copies and posts.
inline constexpr std::size_t kMaxEventRecord = 2048;
// The fixed sizes of the records sinks copy: a room event, a web-game event.
inline constexpr std::size_t kRoomEventSize = 16;
inline constexpr std::size_t kWebGameEventSize = 12;

// A copy of an event record whose first 32-bit word is its size. Nothing for a null record, a
// size below `fixedSize` (the caller's record would be read past its end) or above 2,048.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> CopyEventRecord(const void* record, std::size_t fixedSize);

// The log-in states.
enum LogonState : int
{
    kLogonInitial = 0,
    kLogonStarting = 2,  // the upgrade check has answered and the log-in starts
    kLogonFailed = 3,
    kLogonSent = 4,
    kLogonDone = 5,
    kLogonAuto = 6,
    kLogonNoCheck = 7,   // the upgrade check could not start
};

class CLobbyHost
{
public:
    CLobbyHost();

    // --- QueryInterface: the modules asked in order (null entries skipped), then the lobby
    // itself (`self`). A query made on a thread while that thread's query is under way (a
    // module asking back) gets null; other threads are answered.
    void SetModules(std::vector<IUnknownEx*> modules) { m_modules = std::move(modules); }
    [[nodiscard]] void* QueryInterface(const GUID* iid, DWORD version, ILobby* self);

    // --- Server lists.
    void SetLobbyServers(std::vector<tagServerEntry> newLobby) { m_newLobby = std::move(newLobby); m_nextLobby = 0; }
    void SetTcpLogonServers(std::vector<tagServerEntry> list) { m_tcpLogon = std::move(list); }
    [[nodiscard]] const std::vector<tagServerEntry>& TcpLogonServers() const { return m_tcpLogon; }
    // Round robin, advanced before use: with two or more entries the first call gives the second.
    [[nodiscard]] const tagServerEntry* NextLobbyServer();
    [[nodiscard]] const tagServerEntry* RandomLogonServer() { return RandomOf(m_tcpLogon); }
    [[nodiscard]] const tagServerEntry* RandomServerEntry() { return RandomOf(m_fifth); }
    // A random index below `count` (0 for none).
    [[nodiscard]] std::size_t RandomIndex(std::size_t count);

    // --- Log-in state.
    [[nodiscard]] int LogonState() const { return m_logonState; }
    void SetLogonState(int state) { m_logonState = state; }
    // An even state becomes the odd one above it (the user stopped waiting); returns the state.
    int EndLogonWait();

    // --- Room retry registry.
    // Gives the room a limit when it has none yet.
    void RegisterRetry(int roomId, int limit);
    // Counts one more try; true while the count does not exceed the limit, false without one.
    bool CheckRoomRetry(int roomId);
    // Clears every room's count when this room has one.
    void ResetRoomRetry(int roomId);

    // --- Room entries, keyed by room id: an entry replaces the one of its room; remove drops it.
    void UpdateRoomEntry(const tagRoomEntry& entry, bool remove);
    [[nodiscard]] const tagRoomEntry* FindRoomEntry(int roomId) const;
    [[nodiscard]] std::size_t RoomEntryCount() const { return m_roomEntries.size(); }

    // --- Open rooms (room id to control, one reference each).
    // Adds the room; false (nothing held) when the id is open already.
    bool AddRoom(int roomId, room::IGameRoomCtrl* room);
    [[nodiscard]] room::IGameRoomCtrl* FindRoom(int roomId) const;
    // Drops the room and its reference; true when it was open.
    bool RemoveRoom(int roomId);
    [[nodiscard]] std::size_t RoomCount() const { return m_rooms.size(); }
    [[nodiscard]] std::vector<int> RoomIds() const;
    // --- Open web games (web-game id to control, one reference each), as the rooms.
    bool AddWebGame(int webGameId, IVimbrel* game);
    [[nodiscard]] IVimbrel* FindWebGame(int webGameId) const;
    bool RemoveWebGame(int webGameId);
    [[nodiscard]] std::size_t WebGameCount() const { return m_webGames.size(); }
    [[nodiscard]] std::vector<int> WebGameIds() const;
    // Closes and releases every web game (at the end of the lobby).
    void ReleaseWebGames();

    // Asks each open room to close (not silent), in id order, then each web game; true at the
    // first refusal, those asked before it have closed (their tabs go with their closed events).
    [[nodiscard]] bool IsBusy();
    // Closes every web game; false when one stays open.
    bool CloseWebGames();
    // Releases every room (at the end of the lobby).
    void ReleaseRooms();

    // The players online: the game tree's count for the whole tree (the people in the rooms) plus
    // the web games' count (IOnlineCount: the players of web games who are in no room), each asked
    // of the modules when one answers it.
    [[nodiscard]] int OnlineTotal();

    ~CLobbyHost();
    CLobbyHost(const CLobbyHost&) = delete;
    CLobbyHost& operator=(const CLobbyHost&) = delete;

private:
    const tagServerEntry* RandomOf(const std::vector<tagServerEntry>& list);

    std::vector<IUnknownEx*> m_modules;       // asked by QueryInterface (borrowed)
    std::vector<tagServerEntry> m_newLobby;   // the game tree's lobby servers
    std::vector<tagServerEntry> m_tcpLogon;   // TCP log-in servers (serverentry.xml has none)
    std::vector<tagServerEntry> m_fifth;      // never filled
    std::size_t m_nextLobby = 0;              // round-robin index
    std::mt19937 m_random;                    // random picks
    int m_logonState = kLogonInitial;         // 0..7
    std::map<int, int> m_retryLimit;          // room id -> tries allowed
    std::map<int, int> m_retryCount;          // room id -> tries made
    std::vector<tagRoomEntry> m_roomEntries;  // one per room id
    std::map<int, room::IGameRoomCtrl*> m_rooms; // open rooms, one reference each
    std::map<int, IVimbrel*> m_webGames;      // open web games, one reference each
};

} // namespace orvantis
