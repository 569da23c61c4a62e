// ILobby: the one interface through which every module of the lobby process reaches the lobby,
// and the records its operations take. Header only, without Qt: windows are QWidget pointers of
// a forward-declared class.
#pragma once

#include "common/UnknownEx.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

// {73B9A9F2-F8FD-4C25-8323-4E49B7E92724}
inline constexpr GUID IID_ILobby = {0x73B9A9F2, 0xF8FD, 0x4C25, {0x83, 0x23, 0x4E, 0x49, 0xB7, 0xE9, 0x27, 0x24}};
// Implemented version: major 1, minor 1, build 1.
inline constexpr DWORD VER_ILobby = 0x01010100;

// A request for a web page by URL id. Which words an id uses is told with the address table
// of the lobby's address builder (lobby/core/WebAddress.h).
struct tagUrlRequest
{
    std::int32_t urlid = 0;
    std::int32_t subid = 0;     // also the item id of some pages
    std::int32_t gameid = 0;    // game id, web id or web-game id, by urlid
    std::int32_t matchtype = 0;
};
static_assert(sizeof(tagUrlRequest) == 16);

// One server of serverentry.xml's lists; texts code page 936, zero-terminated.
struct tagServerEntry
{
    char name[32] = {};
    char address[32] = {};
    std::int32_t port = 0;
};
static_assert(sizeof(tagServerEntry) == 68);
static_assert(offsetof(tagServerEntry, address) == 32 && offsetof(tagServerEntry, port) == 64);

// A room's presence notice for the presence object.
struct tagRoomPresence
{
    std::int32_t kind = 0; // 0 left the room, 1 entered it
    std::int32_t roomId = 0;
    char text1[32] = {};
    char text2[32] = {};
    std::int32_t value = 0;
};
static_assert(sizeof(tagRoomPresence) == 76);
static_assert(offsetof(tagRoomPresence, text1) == 8 && offsetof(tagRoomPresence, value) == 72);

// {16-bit port; 32-character host} of a server in a room entry.
struct tagRoomEntryServer
{
    std::uint16_t port = 0;
    char host[32] = {};
};
static_assert(sizeof(tagRoomEntryServer) == 34);

// A room entry of ILobby::UpdateRoomEntry, keyed by its room id. For a match room the first
// block is the room server, the second the sign-up server.
struct tagRoomEntry
{
    std::int32_t kind = 0;
    std::int32_t roomId = 0;
    tagRoomEntryServer servers[2];
    std::uint8_t reserved[4] = {}; // the rest of the 72 address bytes
};
static_assert(sizeof(tagRoomEntry) == 80);
static_assert(offsetof(tagRoomEntry, servers) == 8 && offsetof(tagRoomEntry, reserved) == 76);

class ILobby;

// What the lobby hands a module at creation: the module's sink (of the module's own sink type,
// which has no IUnknownEx base) and the lobby. Both borrowed; they outlive the module.
struct tagSinkHost
{
    void* sink = nullptr;
    ILobby* lobby = nullptr;
};

// The lobby's host interface. Slots in this order after IUnknownEx's; texts are code page 936
// and zero-terminated; text results stay valid until the lobby changes them. Every call comes
// on the UI thread, except EnterRoom, which only posts and may come from any thread.
// QueryInterface asks the lobby's modules first (the first that answers wins), then answers
// ILobby (against VER_ILobby) and IUnknownEx (against VER_IUnknownEx) itself.
class ILobby : public IUnknownEx
{
public:
    // The user-info dialog, modal. 0 while the account service is logging in, else 1.
    virtual int ShowUserInfoDialog(bool editable) = 0;
    // The address of a web page; `out` gets it (empty for an unknown id or a non-web base). 1.
    virtual int GetUrl(const tagUrlRequest* request, std::string* out) = 0;
    // Opens `url`, or the address of `request` when `url` is null, in the lobby's home view or
    // (external) outside the lobby; only http(s) addresses are opened.
    virtual int OpenUrl(const tagUrlRequest* request, const char* url, bool external) = 0;
    // Does nothing.
    virtual void Reserved(int value) = 0;
    // A random entry of the TCP log-in list; null when it is empty.
    [[nodiscard]] virtual const tagServerEntry* GetRandomLogonServer() = 0;
    // Round robin over the newLobby list (the first call gives the second entry when there are
    // two or more); null when it is empty.
    [[nodiscard]] virtual const tagServerEntry* GetNextLobbyServer() = 0;
    // A random entry of the fifth server list; null when it is empty.
    [[nodiscard]] virtual const tagServerEntry* GetRandomServerEntry() = 0;
    // Asks every open room, web game and match lobby to close; true at the first refusal
    // (those asked before it have closed).
    [[nodiscard]] virtual bool IsBusy() = 0;
    // Exits with the exit tips (ask) or at once. 1.
    virtual int ExitLobby(bool ask) = 0;
    // Logs on with an account and password; `defer` waits for the upgrade check.
    virtual bool Logon(const char* account, const char* password, bool defer, int mode) = 0;
    virtual bool GuestLogon() = 0;
    // Shows or hides the left pane.
    virtual void ShowLeftPane(bool show) = 0;
    // Shows the lobby window with a show command (0 hide, 1 normal, 6 minimise, 9 restore). 1.
    virtual int ShowLobbyWindow(int showCommand) = 0;
    // Brings the home-page tab to the front. 1.
    virtual int SelectLobbyPage() = 0;
    virtual bool NotifyPresence(int value) = 0;
    virtual bool NotifyRoomPresence(const tagRoomPresence* presence) = 0;
    // Downloads and installs a game through the download window; `nodeId` and `enterFlag` say
    // which room to open when it is installed. The download task id, 0 when none was queued.
    virtual int DownloadGame(int gameId, const char* title, const char* exeName, int nodeId, int enterFlag,
                             bool silent) = 0;
    [[nodiscard]] virtual bool IsFullScreen() = 0;
    // Recomputes and shows the online total. 1.
    virtual int RefreshOnlineCount() = 0;
    // Posts the lobby a request to enter the room (any thread).
    virtual void EnterRoom(int roomId) = 0;
    // Counts one more entry try of the room; true while under its limit, false without one.
    virtual bool CheckRoomRetry(int roomId) = 0;
    // Clears every room's tries when this room has any.
    virtual void ResetRoomRetry(int roomId) = 0;
    [[nodiscard]] virtual int GetPlatId() = 0;
    [[nodiscard]] virtual int GetClientId() = 0;
    [[nodiscard]] virtual const char* GetBrandTitle() = 0;
    // The data folders; null when not known.
    [[nodiscard]] virtual const char* GetCommonDataPath() = 0;
    [[nodiscard]] virtual const char* GetLocalDataPath() = 0;
    [[nodiscard]] virtual const char* GetRoamingDataPath() = 0;
    // The log-in state 0..7.
    [[nodiscard]] virtual int GetLogonState() = 0;
    // Adds one to an even log-in state; returns the state.
    virtual int EndLogonWait() = 0;
    // Hands a bulletin's XML text to the bulletin bar; false for null.
    virtual bool AddBulletin(const char* xml) = 0;
    // The room whose tab is in front (0 the lobby page).
    virtual void SetActiveRoom(int roomId) = 0;
    [[nodiscard]] virtual int GetActiveRoom() = 0;
    virtual void ToggleBackPack() = 0;
    virtual void ToggleMailBox() = 0;
    // Adds or replaces (remove: drops) the entries of the entry's room id.
    virtual void UpdateRoomEntry(tagRoomEntry entry, bool remove) = 0;
    virtual void ShowFastPurchase(int item) = 0;
    // The game shop with the props page (props) or the game page.
    virtual void ToggleGameShop(bool props) = 0;
    virtual void ToggleUserCenter() = 0;

protected:
    ~ILobby() = default;
};

// {A3E5D0C7-2B49-4F1E-8C6A-71D94B0E3F52}
inline constexpr GUID IID_ILobbyAccountLeave = {0xA3E5D0C7, 0x2B49, 0x4F1E, {0x8C, 0x6A, 0x71, 0xD9, 0x4B, 0x0E, 0x3F, 0x52}};
inline constexpr DWORD VER_ILobbyAccountLeave = 0x01010100;

// The lobby's first step of a change of user, through its QueryInterface (no reference is held;
// it lives as long as the lobby). UI thread.
class ILobbyAccountLeave
{
public:
    // Before the account goes: every open room is asked, one after the other, whether it may
    // close, with its questions (a game running, a withdrawal, a task near its end) shown
    // without waiting; only once every room may go do they close, with those answers, then the
    // web games. `done` runs once from the event loop, never inside this call: true when every
    // room and web game has gone (their tabs with them), false at the first room that refused
    // or was answered no (every room stays as it was: none has acted yet). A call while another
    // runs answers false; nothing answers once the lobby has gone.
    virtual void CloseAccountTabs(std::function<void(bool closed)> done) = 0;

protected:
    ~ILobbyAccountLeave() = default;
};

// {6E1F3A92-4C07-4B8D-A5E2-9D3B71C84F06}
inline constexpr GUID IID_ILobbyLoginEnd = {0x6E1F3A92, 0x4C07, 0x4B8D, {0xA5, 0xE2, 0x9D, 0x3B, 0x71, 0xC8, 0x4F, 0x06}};
inline constexpr DWORD VER_ILobbyLoginEnd = 0x01010100;

// What a room tells the lobby when a server closes its link because the account's log-in has
// ended, through the lobby's QueryInterface (no reference is held; it lives as long as the
// lobby). UI thread.
class ILobbyLoginEnd
{
public:
    // The server's words (code page 936; `elsewhere` when a log-on of the account elsewhere
    // ended it). Never waits, and may come from inside a packet's handler: the lobby acts later
    // from its loop. The first report while the lobby is logged in shows the words once and
    // ends the log-in as the lobby's own check of it does (every room and web game of the
    // account ends, the panel offers to log in again); later ones show nothing.
    virtual void OnServerEndedLogin(const char* text, bool elsewhere) = 0;

protected:
    ~ILobbyLoginEnd() = default;
};
