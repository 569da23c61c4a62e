// Opening rooms as tabs, without windows of its own: the start record a room gets from a tree
// node, its game's configuration and the account, the two-second guard, and the steps that
// create the room control, add its tab and let it enter.
#pragma once

#include "lobby/app/LobbyHost.h"
#include "lobby/app/LogonFlow.h"
#include "lobby/quastor/Quastor.h"
#include "room/ctrl/GameRoomCtrl.h"
#include "stores/pranvel/IPranvel.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class QWidget;

namespace orvantis
{

// What the lobby knows when a room is opened.
struct RoomStartContext
{
    std::int32_t platId = 3;
    std::int32_t tnid = 0;
    std::uint32_t gameVersion = 0;     // the installed game program's packed version
    std::string roomPath;              // "game > area > room" (the tree's node path)
    tagProxyRecord proxy{};            // the stored proxy
    room::IGameRoomSink* sink = nullptr;
    IUnknownEx* lobby = nullptr;
    std::uint32_t signUpAddress = 0;   // a match node's sign-up server (first octet lowest), 0 none
    std::uint16_t signUpPort = 0;
};

// Fills `info` (zeroed first) for the room `node` (a tagRoomInfo when NodeType is 102) of the game
// `config`. False when a text does not fit its field or the program name is not a plain file
// name. `entry`: the room entry of a match room, when one exists.
[[nodiscard]] bool FillRoomStartInfo(room::tagRoomStartInfo& info, const tagNodeInfo& node,
                                     const tagGameConfig& config, const AccountRecord& account,
                                     const RoomStartContext& context, bool signUp, const tagRoomEntry* entry);

// "%d.%d.%d.%d" of an address whose first octet is its lowest byte.
[[nodiscard]] std::string DottedAddress(std::uint32_t address);

// An installed game's program against the version its configuration asks for.
enum class GameVersionCheck
{
    Current,   // the same, or newer
    MustUpdate, // the first two numbers differ: the game cannot be played
    MayUpdate,  // the first two match, the last two are lower: the player may go on
};
// `installed`: the program's packed version (first number in the lowest byte); `required`: the
// configuration's, most significant byte first.
[[nodiscard]] GameVersionCheck CompareGameVersion(std::uint32_t installed, std::uint32_t required);
// True when any of the four numbers differs (the tree's version check of an installed game).
[[nodiscard]] bool GameVersionDiffers(std::uint32_t installed, std::uint32_t required);

// At most one opening per two seconds, on an injected clock.
class COpenGuard
{
public:
    using Clock = std::chrono::steady_clock;
    // True (and the time is kept) when two seconds have passed since the last allowed one.
    bool Allow(Clock::time_point now);

private:
    std::optional<Clock::time_point> m_last; // the last allowed opening
};

// What opening a room needs of the dialog.
class IRoomTabs
{
public:
    virtual ~IRoomTabs() = default;
    // A new room control holding one reference, or null (the room library is missing).
    virtual room::IGameRoomCtrl* CreateRoom() = 0;
    // The room tab bar's window (the rooms' parent).
    [[nodiscard]] virtual QWidget* TabParent() = 0;
    [[nodiscard]] virtual int NextChildId() = 0;
    // Adds the room's window as a tab; the tab's number (below 1: refused).
    virtual int AddTab(QWidget* page, const std::string& title, int roomId) = 0;
    virtual void SelectTab(QWidget* page) = 0;
    virtual void RemoveTab(QWidget* page) = 0;
    // "房间创建失败".
    virtual void FailureBox() = 0;
};

// Opens the room: -2 when it is open (its tab is selected), -1 on failure (box), 0 when the
// room did not enter, 1 when it entered (retry limit 2 registered).
int OpenRoom(CLobbyHost& host, IRoomTabs& tabs, const tagNodeInfo& node, const tagGameConfig& config,
             const AccountRecord& account, const RoomStartContext& context, std::uint8_t enterFlag,
             bool signUp);

// A room event on the UI thread: 0 logged on, 1 closed (tab, map entry and, unless the flag is
// set, the room entries go), 3 resource error (tab and map entry go). The code handled.
int HandleRoomEvent(CLobbyHost& host, IRoomTabs& tabs, const room::tagRoomEvent& event);

// The room whose tab the bar brought to the front: `tabId` when it names an open room whose window
// is `front`, else 0 (the lobby's page, or a web game, whose tab may carry the same number).
[[nodiscard]] int FrontRoom(const CLobbyHost& host, QWidget* front, int tabId);

} // namespace orvantis
