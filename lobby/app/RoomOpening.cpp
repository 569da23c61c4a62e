/*
 * Builds the start record of a game room and takes the room through its life as a tab.
 * FillRoomStartInfo gathers node, configuration, account and context, giving up at the first
 * required text that does not fit. OpenRoom puts the new control in the host's map before starting
 * it, so a later failure has to take it out again, as HandleRoomEvent does when the room reports
 * its end.
 */
#include "lobby/app/RoomOpening.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <cstdio>
#include <cstring>

namespace orvantis
{
namespace
{

// Copies `text` into a field; false when it does not fit with its terminating zero.
template <std::size_t N> bool CopyText(char (&field)[N], std::string_view text)
{
    // An equal length is refused too, since the zero needs a byte: a 32-byte field takes 31.
    if (text.size() >= N)
        return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

template <std::size_t N> std::string_view FieldOf(const char (&field)[N])
{
    return std::string_view(field, strnlen(field, N));
}

} // namespace

std::string DottedAddress(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 24) & 0xFF);
    return text;
}

namespace
{

struct FourNumbers
{
    std::uint32_t n[4];
};
FourNumbers InstalledNumbers(std::uint32_t packed)
{
    return {{packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF, (packed >> 24) & 0xFF}};
}
FourNumbers RequiredNumbers(std::uint32_t v)
{
    return {{(v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF}};
}

} // namespace

GameVersionCheck CompareGameVersion(std::uint32_t installed, std::uint32_t required)
{
    const FourNumbers have = InstalledNumbers(installed), want = RequiredNumbers(required);
    if (have.n[0] != want.n[0] || have.n[1] != want.n[1])
        return GameVersionCheck::MustUpdate;
    const std::uint32_t haveLow = (have.n[2] << 8) | have.n[3], wantLow = (want.n[2] << 8) | want.n[3];
    return haveLow < wantLow ? GameVersionCheck::MayUpdate : GameVersionCheck::Current;
}

bool GameVersionDiffers(std::uint32_t installed, std::uint32_t required)
{
    const FourNumbers have = InstalledNumbers(installed), want = RequiredNumbers(required);
    return std::memcmp(have.n, want.n, sizeof have.n) != 0;
}

bool COpenGuard::Allow(Clock::time_point now)
{
    // A refused call leaves the kept time alone, so repeated tries do not prolong the wait: after
    // an opening at 0 s, 1.9 s is refused and 2 s allowed.
    if (m_last && now - *m_last < std::chrono::seconds(2))
        return false;
    m_last = now;
    return true;
}

bool FillRoomStartInfo(room::tagRoomStartInfo& info, const tagNodeInfo& node, const tagGameConfig& config,
                       const AccountRecord& account, const RoomStartContext& context, bool signUp,
                       const tagRoomEntry* entry)
{
    // What no branch below sets stays zero, such as the room server ports of a match room without
    // an entry. After a false return the record is only partly filled.
    info = room::tagRoomStartInfo{};
    info.platId = static_cast<DWORD>(context.platId);
    info.tnId = static_cast<DWORD>(context.tnid);
    info.signUpWaiting = signUp ? 1 : 0;
    info.userId = static_cast<DWORD>(account.UserId());
    info.memberOrder = static_cast<BYTE>(account.MemberOrder() & 0xFF);
    info.userListLevel = static_cast<DWORD>(account.SecondUserId());
    const std::string logon = account.LogonText();
    if (!CopyText(info.logonText, logon.substr(0, 32)))
        return false;
    const bool match = node.NodeType == 109;
    info.isMatchRoom = match ? 1 : 0;
    info.roomId = node.NodeID;
    info.lobbyRoomKey = match ? node.NodeID : node.ParentID;
    if (match)
    {
        if (entry)
        {
            // An existing entry means waiting for sign-up, whatever `signUp` said. Its second
            // server takes the sign-up, its first serves as both room servers.
            info.signUpWaiting = 1;
            info.signUpServer.port = entry->servers[1].port;
            info.roomServer1.port = info.roomServer2.port = entry->servers[0].port;
            if (!CopyText(info.signUpServer.host, FieldOf(entry->servers[1].host)) ||
                !CopyText(info.roomServer1.host, FieldOf(entry->servers[0].host)) ||
                !CopyText(info.roomServer2.host, FieldOf(entry->servers[0].host)))
                return false;
        }
        else if (context.signUpPort != 0)
        {
            // The match node's own sign-up server, as the node list named it.
            info.signUpServer.port = context.signUpPort;
            if (!CopyText(info.signUpServer.host, DottedAddress(context.signUpAddress)))
                return false;
        }
    }
    else if (node.NodeType == 102)
    {
        // The caller must pass a node that really is the head of a tagRoomInfo; the reads below go
        // past a bare tagNodeInfo.
        const auto& roomInfo = reinterpret_cast<const tagRoomInfo&>(node);
        info.roomServer1.port = roomInfo.Port;
        if (!CopyText(info.roomServer1.host, DottedAddress(roomInfo.iServerIP)))
            return false;
        WORD secondPort = 0;
        // The second port is the first two bytes of Extra, copied out so that alignment does not
        // matter.
        std::memcpy(&secondPort, roomInfo.Extra, sizeof secondPort);
        if (roomInfo.SecondServerIP != 0 && secondPort != 0)
        {
            info.roomServer2.port = secondPort;
            (void)CopyText(info.roomServer2.host, DottedAddress(roomInfo.SecondServerIP));
        }
    }
    info.gameId = config.GameID;
    info.gameVersion = context.gameVersion;
    const std::string_view exe = FieldOf(config.ProcessName);
    if (!platform::IsPlainFileName(std::string(exe)))
        return false;
    if (!CopyText(info.gameName, FieldOf(config.GameName)) || !CopyText(info.exeName, exe) ||
        !CopyText(info.roomName, FieldOf(node.Label)) || !CopyText(info.roomPath, context.roomPath))
        return false;
    info.sink = context.sink;
    info.lobby = context.lobby;
    // The stored proxy: mode 2 is a proxy in use (the room's kind 2).
    const tagProxyRecord& p = context.proxy;
    // In any other mode the proxy part stays zero, and the stored host and password do not reach
    // the room.
    if (p.mode == 2)
    {
        info.proxy.kind = 2;
        info.proxy.type = static_cast<BYTE>(p.type);
        info.proxy.port = static_cast<WORD>(p.port);
        if (!CopyText(info.proxy.host, FieldOf(p.host)) || !CopyText(info.proxy.user, FieldOf(p.user)) ||
            !CopyText(info.proxy.password, FieldOf(p.password)))
            return false;
    }
    return true;
}

int OpenRoom(CLobbyHost& host, IRoomTabs& tabs, const tagNodeInfo& node, const tagGameConfig& config,
             const AccountRecord& account, const RoomStartContext& context, std::uint8_t enterFlag, bool signUp)
{
    const int roomId = static_cast<int>(node.NodeID);
    if (room::IGameRoomCtrl* open = host.FindRoom(roomId))
    {
        tabs.SelectTab(open->GetHwnd());
        return -2;
    }
    room::IGameRoomCtrl* created = tabs.CreateRoom();
    if (!created)
    {
        tabs.FailureBox();
        return -1;
    }
    host.AddRoom(roomId, created);
    created->Release(); // the map holds it now
    // From here the control lives by the map's reference, so on failure CloseRoom comes before
    // RemoveRoom and the pointer is not used afterwards.
    room::IGameRoomCtrl* roomCtrl = host.FindRoom(roomId);
    (void)roomCtrl->Create(0x50000000, 270, 120, 500, 440, static_cast<UINT>(tabs.NextChildId()), tabs.TabParent());
    room::tagRoomStartInfo info;
    if (!FillRoomStartInfo(info, node, config, account, context, signUp, host.FindRoomEntry(roomId)) ||
        !roomCtrl->InitRoom(&info))
    {
        (void)roomCtrl->CloseRoom(true);
        host.RemoveRoom(roomId);
        tabs.FailureBox();
        return -1;
    }
    if (tabs.AddTab(roomCtrl->GetHwnd(), std::string(info.gameName), roomId) < 1)
    {
        (void)roomCtrl->CloseRoom(true);
        host.RemoveRoom(roomId);
        return -1;
    }
    // A room that does not enter keeps its tab and map entry, but gets no retry limit.
    if (!roomCtrl->EnterRoom(enterFlag))
        return 0;
    host.RegisterRetry(roomId, 2);
    return 1;
}

int HandleRoomEvent(CLobbyHost& host, IRoomTabs& tabs, const room::tagRoomEvent& event)
{
    const int roomId = static_cast<int>(event.roomId);
    switch (event.code)
    {
    case room::kRoomEventLoggedOn:
        break;
    case room::kRoomEventClosed:
    case room::kRoomEventResourceError:
        // The tab is found through the control's window, so it has to go before the map entry
        // does.
        if (room::IGameRoomCtrl* r = host.FindRoom(roomId))
            tabs.RemoveTab(r->GetHwnd());
        host.RemoveRoom(roomId);
        // A resource error, or a close with the flag set, keeps the room entry, where OpenRoom
        // looks up a match room's servers.
        if (event.code == room::kRoomEventClosed && event.flag == 0)
        {
            tagRoomEntry drop;
            drop.roomId = roomId;
            host.UpdateRoomEntry(drop, true);
        }
        break;
    default:
        break;
    }
    return static_cast<int>(event.code);
}

int FrontRoom(const CLobbyHost& host, QWidget* front, int tabId)
{
    room::IGameRoomCtrl* room = host.FindRoom(tabId);
    // An id without an open room, a null `front` or another page's window gives 0.
    return room && front && room->GetHwnd() == front ? tabId : 0;
}

} // namespace orvantis
