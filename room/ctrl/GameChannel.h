// CIPCChannel: the room's end of the game channel. It starts the game program for the seated
// player, accepts that child (and only it) as the channel's peer, pushes the room's state to it,
// relays the server's game traffic both ways and notices when the game ends.
#pragma once

#include "room/core/RoomMessages.h"
#include "room/core/RoomSeams.h"
#include "room/core/RoomTypes.h"

#include "outside/pellucet/RoomEndpoint.h"
#include "platform/UiDispatcher.h"

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{
class Process;
}

namespace room
{

class CRoomCore;

// Commands of the channel in both directions (main 0 belongs to the channel library itself).
inline constexpr WORD IPC_MAIN_SOCKET = 1;
inline constexpr WORD IPC_SUB_SOCKET_SEND = 1; // game -> room: WORD main, WORD sub, payload
inline constexpr WORD IPC_SUB_SOCKET_READ = 2; // room -> game: WORD main, WORD sub, payload
inline constexpr WORD IPC_MAIN_ROOM = 2;
inline constexpr WORD IPC_SUB_ROOM_SEAT = 1;
inline constexpr WORD IPC_SUB_ROOM_AVATAR_PATH = 4;
inline constexpr WORD IPC_SUB_ROOM_MODE = 5;
inline constexpr WORD IPC_SUB_USER_ENTER = 1;
inline constexpr WORD IPC_SUB_USER_STATE = 2;
inline constexpr WORD IPC_SUB_USER_STATS = 3;
inline constexpr WORD IPC_MAIN_COMMAND = 4;
inline constexpr WORD IPC_SUB_FRAME_START = 1;
inline constexpr WORD IPC_SUB_FRAME_SHUTDOWN = 2;
inline constexpr WORD IPC_SUB_SIT_REQUEST = 3;
inline constexpr WORD IPC_SUB_OPEN_PAGE = 8;
inline constexpr WORD IPC_SUB_USE_PROP = 9;
// Game -> room: DWORD reason of a leave the player did not ask for, just before the game closes.
inline constexpr WORD IPC_SUB_LEAVE_REASON = 10;
inline constexpr DWORD kLeaveNotStarted = 1; // the ready clock ran out while the hand was played for him
inline constexpr WORD IPC_SUB_MATCH_QUIT = 50;
inline constexpr WORD IPC_SUB_MATCH_NEXT = 51;

// The fixed first half of every channel's record name (12 letters and digits).
inline constexpr std::string_view kRoomToken = "LandRoomTk01";

// Sizes of the records the room sends.
inline constexpr std::size_t kRoomSeatSize = 92;
inline constexpr std::size_t kUserDescriptorRoom = 3992; // descriptor bytes behind the head
inline constexpr std::size_t kAvatarPathSize = 1024;
inline constexpr std::size_t kRoomModeSize = 258;
inline constexpr std::size_t kUserStatsSize = 48;
// Largest server payload relayed to the game (the 4-byte command comes in front).
inline constexpr std::size_t kMaxRelayPayload = kMaxRoomBody;

// The ext token of a room: the server host, then its port, the time in seconds and a number
// 0..99, without separators. Characters a record name cannot hold are left out of the host; the
// token is cut to 63 characters.
[[nodiscard]] std::string MakeExtToken(std::string_view host, WORD port, std::uint64_t seconds, unsigned random);
// True for a plain file name: not empty, no '/' or NUL, not "." or "..".
[[nodiscard]] bool IsPlainProgramName(std::string_view name);
// The game's arguments behind the program: room token, ext token, server type, hide flag.
[[nodiscard]] std::vector<std::string> GameArguments(std::string_view extToken, WORD serverType, bool hideUserInfo);
// Only the server mains the game and its frame speak may leave the game for the server: the
// game (100), the frame (101) and the match (200); the server refuses what a link may not do.
[[nodiscard]] constexpr bool IsRelayedGameMain(WORD main)
{
    return main == ROOM_MAIN_GAME || main == ROOM_MAIN_FRAME || main == ROOM_MAIN_MATCH;
}

// What the seat record says, decoupled from the room for tests.
struct RoomSeatFields
{
    DWORD userId = 0;
    WORD table = kNoTable;
    WORD chair = kNoTable;
    WORD gameId = 0;
    WORD roomId = 0;
    WORD serverType = 0;
    WORD chairCount = 0;
    BYTE gameValue = 0;
    std::string_view gameName; // cut to 31 bytes
    std::string_view roomName; // cut to 31 bytes
    DWORD flags = 0;
};
// The 92-byte IPC_SUB_ROOM_SEAT record:
//   DWORD user id @0; WORD table @4; WORD chair @6; WORD game id @8; WORD room id @10;
//   WORD server type @12; WORD chairs @14; BYTE game value @16; 7 zero bytes; char[32] game name
//   @24; char[32] room name @56; DWORD flags @88.
[[nodiscard]] std::vector<std::uint8_t> EncodeRoomSeat(const RoomSeatFields& seat);
// IPC_SUB_USER_ENTER: the 104-byte head from the user record, then the descriptors 13, 3, 304,
// 9, 301, 14, 15, 16 as far as they fit in 3992 bytes.
[[nodiscard]] std::vector<std::uint8_t> EncodeUserEnter(const tagUserData& user);
// Room seat flags.
inline constexpr DWORD kSeatFlagAutoSeat = 0x1;
inline constexpr DWORD kSeatFlagCheckSpeed = 0x2;
inline constexpr DWORD kSeatFlagSettingsLocked = 0x10;

// Whether the game's speed test is on: [Ex] CheckSpeed of the user's cfg (the server the lobby
// plays on writes it there), else of the room library's cfg; off when neither sets it.
[[nodiscard]] bool SpeedTestSwitchedOn(const std::string& userCfg, const std::string& libraryCfg);

// Where and how the channel starts games.
struct GameChannelOptions
{
    std::string libraryFolder;          // the room library's folder: the game's working folder
    bool checkSpeed = false;            // cfg [Ex] CheckSpeed
    std::vector<std::string> extraEnv;  // "NAME=value" added to the game's environment
    std::chrono::milliseconds shutdownWait{1000}; // how long a closing game may take
};

// StartGame results.
enum class GameStart
{
    NotStarted = 0, // no channel, a bad program name, or the process could not be made
    Started = 1,
    Resent = 2, // the game ran already and got the room state again
};

class CIPCChannel final : public IRoomGameChannel, private pellucet::IRoomChannelSink
{
public:
    // `core` is borrowed and must outlive the channel. Dispatcher thread of the core only.
    CIPCChannel(CRoomCore& core, GameChannelOptions options);
    // Ends a running game (shutdown, bounded wait, then the kill) and removes record and socket.
    ~CIPCChannel();
    CIPCChannel(const CIPCChannel&) = delete;
    CIPCChannel& operator=(const CIPCChannel&) = delete;

    // Makes the ext token, the shared record and the socket. False when the name is in use or
    // the runtime folder cannot be had; no game can start in this room then.
    [[nodiscard]] bool InitChannel(std::uint64_t nowSeconds, unsigned random);
    [[nodiscard]] GameStart Start();

    // IRoomGameChannel
    [[nodiscard]] bool IsGameRunning() override { return m_process != nullptr; }
    [[nodiscard]] bool IsGameConnected() override { return m_process != nullptr && IsConnected(); }
    bool StartGame() override { return Start() != GameStart::NotStarted; }
    void CloseGame(bool sendShutdown) override;
    void RelayServerPacket(WORD main, WORD sub, const void* data, WORD size) override;
    bool SendData(WORD main, WORD sub, const void* data, WORD size) override;
    void SendUserEnter(const tagUserData& user) override;
    void SendUserState(DWORD userId, BYTE status) override;
    void SendUserStats(DWORD userId, const std::uint8_t* stats40) override;

    // The watch: notices a game that ended on its own (runs every second while a game runs).
    void OnWatchTimer();
    // One message from the accepted game, as the endpoint hands it over.
    void OnGameMessage(WORD main, WORD sub, std::span<const std::uint8_t> data);

    [[nodiscard]] bool IsConnected() const { return m_endpoint && m_endpoint->IsConnected(); }
    [[nodiscard]] pid_t GamePid() const;
    [[nodiscard]] std::size_t HeldPackets() const { return m_held.size(); }
    // How many game processes this channel has started.
    [[nodiscard]] std::size_t GamesStarted() const { return m_gamesStarted; }
    [[nodiscard]] const std::string& ExtToken() const { return m_extToken; }
    // The program the next start runs (empty when the name is not a plain file name).
    [[nodiscard]] std::string GameProgramPath() const;

private:
    // pellucet::IRoomChannelSink
    void OnChannelMessage(const IPCPacketHead& head, std::span<const std::uint8_t> data) override;
    void OnChannelEnd(pellucet::ChannelEnd reason) override;

    void OnConnect();
    void OnGameClosed();
    // Tells the lobby that the game has gone.
    void ReportGameClosed();
    void OnCommand(WORD sub, std::span<const std::uint8_t> data);
    void OnSocketSend(std::span<const std::uint8_t> data);
    void OpenPage(int code);
    void PushState();
    void SendRoomState();
    void SendTableUsers();
    void SendMagicList();
    void SendTaskState();
    // Stand-up, or force-quit while playing, for an own user who sits at a table.
    void LeaveSeat();
    // The game ended without saying goodbye (the watch or the channel's end).
    void OnGameEndedByItself();
    // True while a game started by another room of this process runs.
    [[nodiscard]] bool IsAnotherGameRunning() const;
    void StopWatch();
    void ResetGame();

    CRoomCore& m_core;
    GameChannelOptions m_options;
    std::string m_extToken;
    std::unique_ptr<pellucet::RoomEndpoint> m_endpoint;
    std::unique_ptr<platform::Process> m_process;
    platform::IUiDispatcher::TimerId m_watch = 0;
    bool m_watching = false;
    std::deque<std::vector<std::uint8_t>> m_held; // server packets waiting for the game to connect
    std::size_t m_gamesStarted = 0;
};

} // namespace room
