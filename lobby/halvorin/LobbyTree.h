// The game tree's interface for the lobby: ILobbyTreeCtrl, the sink ILobbyTreeSink the lobby
// implements, and the records they pass. Header only, without Qt: windows are QWidget pointers.
#pragma once

#include "common/UnknownEx.h"
#include "lobby/quastor/Quastor.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>

class QWidget;

// An event of the tree for the lobby.
struct tagTreeEvent
{
    std::int32_t type = 0;                          // TreeEventType
    const tagNodeInfo* node = nullptr;              // the node's record, or null; valid during the call
    const tagGameConfig* configuration = nullptr;   // the game's configuration, or null
    std::uint8_t installed = 1;                     // 1: the game's program is installed (or no configuration)
    std::uint8_t quick = 0;                         // 1: the room was chosen by quick entry
    std::uint8_t reserved = 0;
};

// The events of tagTreeEvent::type.
enum class TreeEventType : std::int32_t
{
    Click = 0,         // a node with a web page or a game was clicked; the answer is ignored
    Enter = 1,         // a room or game node is to be entered; answer 1 records a recent room
    Reload = 5,        // the lists are to be loaded again (refresh button, one automatic retry)
    OnlineChanged = 7, // the online counts were updated
    ListsShown = 8,    // the lists were shown and a user is logged in
};

// A proxy for the lobby server link; texts code page 936, zero-terminated.
struct tagProxyInfo
{
    char host[32] = {};
    WORD port = 0;
    char user[32] = {};
    char password[32] = {};
    std::int32_t type = 0; // 0 none, 1 HTTP CONNECT, 2 SOCKS5
};

// The lobby server.
struct tagServerInfo
{
    char host[32] = {};
    std::int32_t port = 0; // low 16 bits used
};

// A room the user entered lately.
struct tagRecentRoom
{
    std::int32_t parentid = 0; // the game node
    std::int32_t Subarea = 0;  // the room's area (its ParentID)
    std::int32_t roomid = 0;
    std::int32_t gameid = 0;
    char path[128] = {};       // "game > area > room", code page 936
};

// A node and its game's configuration, as GetNodeInfo fills them.
struct tagTreeNodeInfo
{
    const tagNodeInfo* node = nullptr;
    const tagGameConfig* configuration = nullptr;
};

// What the lobby implements to hear the tree. UI thread.
class ILobbyTreeSink
{
public:
    virtual int OnTreeEvent(const tagTreeEvent* event) = 0;

protected:
    ~ILobbyTreeSink() = default;
};

// {3ED0EF0B-9F30-477C-8169-A82F2DC0F81B}
inline constexpr GUID IID_ILobbyTreeCtrl = {0x3ED0EF0B, 0x9F30, 0x477C, {0x81, 0x69, 0xA8, 0x2F, 0x2D, 0xC0, 0xF8, 0x1B}};
// Implemented version 1.1.1.
inline constexpr DWORD VER_ILobbyTreeCtrl = 0x01010100;

// The game tree. Slots in this order after IUnknownEx's; every call on the lobby's UI thread.
// Records handed out (GetNodeInfo, events) stay valid until the tree's next list event.
class ILobbyTreeCtrl : public IUnknownEx
{
public:
    // Makes the control window (x, y, width, height) as a child of parent; the window.
    virtual QWidget* Create(DWORD style, int x, int y, int width, int height, UINT id, QWidget* parent) = 0;
    // Keeps the sink and the lobby (both borrowed; they outlive the tree) and starts the module.
    virtual void Init(ILobbyTreeSink* sink, IUnknownEx* lobby, int flag) = 0;
    // The proxy and the lobby server of the next connection; null keeps the last one.
    virtual void SetNetwork(const tagProxyInfo* proxy, const tagServerInfo* server, IUnknownEx* lobby) = 0;
    [[nodiscard]] virtual QWidget* GetHwnd() = 0;
    // Connects (reset: start the proxy fallback over) and shows the loading state until filled. 0.
    virtual int Refresh(bool reset) = 0;
    // Redraws every item of the game's nodes when the game is installed. 0.
    virtual int ShowGame(WORD gameId) = 0;
    // The sign-up server of a match node: (node id, DWORD* address, WORD* port, unused); 1
    // when the node has one, else 0.
    virtual int Reserved(int nodeId, void* address, void* port, int unused) = 0;
    virtual void Show(bool show) = 0;
    // The online count of the node (node 1 for 0); 0 when unknown.
    [[nodiscard]] virtual int GetOnlineCount(int nodeId) = 0;
    // True with both filled when the node and its game's configuration exist.
    virtual bool GetNodeInfo(int nodeId, tagTreeNodeInfo* out) = 0;
    // Puts the labels of the node's ancestors up to its game node, each followed by " > ", in
    // front of the text in buf (cut to size); buf.
    virtual char* GetNodePath(int nodeId, char* buf, int size, int parentId) = 0;
    // The nearest ancestor with a GameID; 0 when none; nodeId when the node is unknown.
    [[nodiscard]] virtual int GetGameNodeId(int nodeId) = 0;
    // Loads the recent rooms of the user (saving the previous user's first).
    virtual void LoadRecentRooms(int userId) = 0;
    // Enters a random room of the node with fewer than maxPeople online. 0.
    virtual int QuickEnter(int nodeId, int maxPeople) = 0;

protected:
    ~ILobbyTreeCtrl() = default;
};

extern "C"
{
// A new tree holding one reference.
ILobbyTreeCtrl* CreateTreeCtrl();
// The library's message pre-translation; nothing to translate here: false.
bool TREEDllPreTranslateMessage(void* message);
}
using CreateTreeCtrlFn = ILobbyTreeCtrl* (*)();
