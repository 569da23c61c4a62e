// Commands, records and callbacks the room core shares with the room windows and the lobby.
#pragma once

#include "common/UnknownEx.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace room
{

// Main commands of the room link.
enum RoomMain : WORD
{
    ROOM_MAIN_KEEPALIVE = 0,
    ROOM_MAIN_LOGON = 1,
    ROOM_MAIN_USER = 2,
    ROOM_MAIN_CONFIG = 3,
    ROOM_MAIN_TABLE = 4,
    ROOM_MAIN_MANAGE = 5,
    ROOM_MAIN_SYSTEM = 10,
    ROOM_MAIN_NOTICE = 11,
    ROOM_MAIN_TASK = 40,
    ROOM_MAIN_GAME = 100,
    ROOM_MAIN_FRAME = 101,
    ROOM_MAIN_MATCH = 200,
    ROOM_MAIN_APPLY = 201,
};

inline constexpr WORD KEEPALIVE_SUB_HEARTBEAT = 1;

enum LogonSub : WORD
{
    LOGON_SUB_REQUEST = 2,
    LOGON_SUB_REQUEST_EX = 7,
    LOGON_SUB_SUCCESS = 100,
    LOGON_SUB_FAILURE = 101,
    LOGON_SUB_FINISH = 102,
    LOGON_SUB_USER_NAME = 103,
    LOGON_SUB_USER_NAMES = 104,
    LOGON_SUB_MESSAGE = 107,
};

enum UserSub : WORD
{
    USER_SUB_SIT_DOWN = 1,
    USER_SUB_LOOK_ON = 2,
    USER_SUB_STAND_UP = 3,
    USER_SUB_FORCE_QUIT = 4,
    USER_SUB_USER_COME = 100,
    USER_SUB_USER_STATUS = 101,
    USER_SUB_USER_SCORE = 102,
    USER_SUB_REQUEST_FAILED = 103,
    USER_SUB_CHAT = 200,
    USER_SUB_PRIVATE_CHAT = 201,
    USER_SUB_RULES = 202,
    USER_SUB_RULES_EX = 203,
    USER_SUB_OUTSIDE_CHAT = 205,
    USER_SUB_INVITE = 300,
    USER_SUB_INVITE_REQUEST = 301,
    USER_SUB_USE_PROP = 400,
    USER_SUB_PROP_RESULT = 401,
    USER_SUB_USE_PROP_TEXT = 402,
    USER_SUB_USE_PROP_TEXT_TO = 403,
    USER_SUB_PROP_CONFIRM = 422,
    USER_SUB_DIALOG_ANSWER = 600,
    USER_SUB_MAGIC_LIST = 700,
    USER_SUB_MARQUEE = 710,
    USER_SUB_SYSTEM_LINE = 711,
    USER_SUB_SYSTEM_LINE_EX = 712,
    USER_SUB_LEAVE = 800,
    USER_SUB_MANUAL_SEATS = 900,
    USER_SUB_MANUAL_GROUPS = 902,
    USER_SUB_MANUAL_DUEL = 904,
    USER_SUB_USER_TITLE = 910,
    USER_SUB_ROOM_READY = 911,
    USER_SUB_MATCH_INFO = 912,
    USER_SUB_MATCH_GAME_CLOSED = 913,
    USER_SUB_MATCH_LEAVE = 914,
    USER_SUB_MATCH_ELIMINATE = 915,
    USER_SUB_MATCH_RANK = 916,
    USER_SUB_RANK_TOP = 921,
    USER_SUB_RANK_DETAIL = 922,
};

enum ConfigSub : WORD
{
    CONFIG_SUB_SERVER = 100,
    CONFIG_SUB_COLUMNS = 103,
    CONFIG_SUB_FINISH = 104,
    CONFIG_SUB_OPTIONS = 105,
    CONFIG_SUB_VERSION_OLD = 107,
};

enum TableSub : WORD
{
    TABLE_SUB_STATUS_LIST = 100,
    TABLE_SUB_STATUS = 101,
    TABLE_SUB_LOCK = 102,
};

enum ManageSub : WORD
{
    MANAGE_SUB_SYSTEM_MESSAGE = 2,
    MANAGE_SUB_USER = 3,
    MANAGE_SUB_KICK_USER = 4,
    MANAGE_SUB_SET_WORD = 8,
    MANAGE_SUB_TWO_USERS = 9,
};

// Room options of CONFIG_SUB_OPTIONS.
inline constexpr DWORD ROOM_OPTION_SERVER_SEATS = 0x1;
inline constexpr DWORD ROOM_OPTION_HIDE_USERS = 0x2;
inline constexpr DWORD ROOM_OPTION_4 = 0x4;
inline constexpr DWORD ROOM_OPTION_SETTINGS_LOCKED = 0x10;

// Largest body the room sends or relays.
// Flags of ROOM_MAIN_SYSTEM sub 100 beside the notice (0x0002) and the room's end (0x1000): the
// room ends because the account's log-in has ended, and with it, a log-on elsewhere ended it.
inline constexpr WORD kSystemLoginEnded = 0x0800;
inline constexpr WORD kSystemLoginElsewhere = 0x0400;

inline constexpr std::size_t kMaxRoomBody = 2046;
// Rooms above this id put their id in front of every body they send.
inline constexpr DWORD kRoomIdExtraThreshold = 200000;
inline constexpr DWORD kRoomIdExtCmd = 0x00000401;

inline constexpr WORD kNoTable = 0xFFFF;
// The most tables and chairs a room takes from its server: what the table area can show. A
// configuration asking for more is refused before anything is allocated.
inline constexpr WORD kMaxRoomTables = 1000;
inline constexpr WORD kMaxTableChairs = 100;

// IPC commands the core hands to the game channel.
inline constexpr WORD IPC_MAIN_TABLEUSER = 3;
inline constexpr WORD IPC_SUB_GAME_BEGIN = 4;
inline constexpr WORD IPC_SUB_GAME_OVER = 5;
inline constexpr WORD IPC_SUB_MAGIC_LIST = 6;
inline constexpr WORD IPC_SUB_PROP_RESULT = 40;
inline constexpr WORD IPC_SUB_PROP_CONFIRM = 41;
inline constexpr WORD IPC_SUB_AWARD = 107;
inline constexpr WORD IPC_SUB_SYSTEM_MESSAGE = 200;
inline constexpr WORD IPC_SUB_MARQUEE = 710;
inline constexpr WORD IPC_MAIN_TASK = 40;

// Link states of CRoomProtocol.
enum RoomLinkState : int
{
    kLinkIdle = 0,
    kLinkConnecting = 1,
    kLinkLogonSent = 2,
    kLinkLogonAccepted = 3,
    kLinkConfigured = 4,
    kLinkInRoom = 5,
    kLinkEnded = 6,
    kLinkFailed = 7,
};

// {WORD port; char host[32]} of a server in the start record.
struct tagServerAddress
{
    WORD port = 0;
    char host[32] = {};
};

// The lobby's proxy block as the room reads it from the account history's proxy record.
struct tagRoomProxyBlock
{
    DWORD kind = 0; // 0 none, 2 use this block, anything else: the desktop's proxy
    BYTE type = 0;  // 1 HTTP, 2 SOCKS5
    char host[32] = {};
    WORD port = 0;
    char user[32] = {};
    char password[32] = {}; // never logged
};

class IGameRoomSink;

// The room-start record the lobby fills for every room it opens. It stays in the process, so
// it holds real pointers; the room keeps its own copy.
struct tagRoomStartInfo
{
    BYTE memberOrder = 0;   // sent in the long log-on request
    DWORD userId = 0;       // the player; the room finds its own user by it
    char logonText[33] = {};
    tagServerAddress signUpServer;
    tagServerAddress roomServer1;
    tagServerAddress roomServer2; // absent when its port is 0
    tagRoomProxyBlock proxy;
    DWORD gameId = 0;
    DWORD roomId = 0;       // above 200000 every packet carries it
    DWORD lobbyRoomKey = 0; // match rooms: the lobby's key of the room tab
    DWORD gameVersion = 0;  // b0 b1 b2 b3 in memory order: major = b0 b1, minor = b2 b3
    char gameName[32] = {};
    char exeName[32] = {};
    char roomName[64] = {};
    char roomPath[128] = {};
    DWORD logonValue = 0;  // sent first in the log-on request
    DWORD tableValue = 0;  // handed to the table window's set-up
    void* roomView = nullptr; // written by the room: its own view
    IGameRoomSink* sink = nullptr; // borrowed
    IUnknownEx* lobby = nullptr;   // the lobby's host object, asked for ILobby at each use; null: no lobby calls
    DWORD platId = 0;  // 2 selects the short log-on request
    DWORD tnId = 0;
    DWORD userListLevel = 0;
    BYTE isMatchRoom = 0;
    BYTE signUpWaiting = 0;
    char matchInfo[1024] = {};
};

// Event codes of tagRoomEvent.
enum RoomEventCode : DWORD
{
    kRoomEventLoggedOn = 0,
    kRoomEventClosed = 1,
    kRoomEventResourceError = 3,
    kRoomEventGameClosed = 4, // the room's game went away while the room stays
};

// What the room reports to the lobby.
struct tagRoomEvent
{
    DWORD size = 16;
    DWORD code = 0;
    DWORD roomId = 0;
    BYTE flag = 0; // code 1: the close was made by the sign-up link
};

// {8F1B4C8E-2D37-4E55-9A60-4B2C5E7D11A3}
inline constexpr GUID IID_IGameRoomSink = {
    0x8F1B4C8E, 0x2D37, 0x4E55, {0x9A, 0x60, 0x4B, 0x2C, 0x5E, 0x7D, 0x11, 0xA3}};
inline constexpr DWORD VER_IGameRoomSink = 0x01010000;

// The lobby's sink for room events. The record is valid during the call only.
class IGameRoomSink : public IUnknownEx
{
public:
    virtual void OnRoomEvent(const tagRoomEvent* event) = 0;

protected:
    ~IGameRoomSink() = default;
};

// Column description of CONFIG_SUB_COLUMNS.
struct tagUserColumn
{
    WORD width = 0;
    WORD columnId = 0;
    char title[16] = {};
};

// One line for the room chat box. Kinds: 1 system line, 2 GM line, 3 user chat line, 4 broadcast.
struct tagChatLine
{
    DWORD kind = 3;
    char from[32] = {};
    char to[32] = {};
    char text[512] = {};
    DWORD colour = 255;
    DWORD targetUserId = 0; // the chat line's addressee; 0 the whole room
};

// One private chat message for the private chat windows.
struct tagPrivateChat
{
    char senderName[32] = {};
    char text[512] = {};
    DWORD colour = 0;
    DWORD senderUserId = 0;
    DWORD targetUserId = 0;
};

// Copies `text` into a fixed field, cut to size - 1 bytes and terminated.
void CopyField(char* field, std::size_t size, std::string_view text);
template <std::size_t N> void CopyField(char (&field)[N], std::string_view text)
{
    CopyField(field, N, text);
}
// The text of a fixed field up to its first NUL (never past the field).
template <std::size_t N> [[nodiscard]] std::string_view FieldText(const char (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != '\0')
        ++n;
    return std::string_view(field, n);
}

// A UTF-8 text of this program in code page 936, as the room's notices and records carry it.
[[nodiscard]] std::string Gbk(std::string_view utf8);

} // namespace room
