// The lobby service module Quastor: its interface IQuastorV2, the sink ILobbyServiceSink it
// reports to, and the lobby list records it hands out.
#pragma once

#include "common/Mutex.h"
#include "common/UnknownEx.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the list records are little-endian");

// Records of the lobby lists, packed as they travel on the wire and lie in the cache files.
// Texts are code page 936, zero-terminated inside their fields.
#pragma pack(push, 1)

// One game: 72 bytes.
struct tagGameConfig
{
    DWORD GameID;          // game ids fit 16 bits
    DWORD dwMaxVersion;    // newest program version, four bytes, most significant first
    char GameName[32];     // shown name
    char ProcessName[32];  // the game's program file name
};

// One lobby node (a game, an area, a category, a match entry): 103 bytes.
struct tagNodeInfo
{
    DWORD NodeID;           // unique node id
    DWORD ParentID;         // 0 for a top node
    DWORD NodeType;         // 100..105, 109 (match node); 102 is a room (a tagRoomInfo)
    DWORD GameID;           // 0 for none
    DWORD IconID;           // index of the node's icon in the tree skin
    DWORD UrlID;            // web page of the node; 0 for none
    DWORD nFontSize;        // non-zero: bold text
    DWORD TextColor;        // 0x00BBGGRR
    DWORD TextBkColor;      // 0x00BBGGRR
    BYTE bShowPeople;       // show the online count after the label
    BYTE bShowStatus;       // show the status text after the label
    BYTE bExpand;           // expand the item when the tree is filled
    char Label[51];         // at most 50 bytes of text
    DWORD EnterCurrencyMin; // least currency a user needs to enter
    DWORD EnterExpMin;      // least experience
    DWORD EnterMemberOrder; // least member order
    BYTE Flags;             // bit 0: quick entry may pick rooms below
};

// One room: a tagNodeInfo with NodeType 102 and its server: 147 bytes.
struct tagRoomInfo
{
    tagNodeInfo Node;
    DWORD SecondServerIP;  // a second room server (first octet in the lowest byte), 0 for none
    WORD MaxPeople;        // capacity
    WORD Port;             // room server port
    DWORD iServerIP;       // room server address, first octet in the lowest byte
    BYTE Extra[32];        // kept as received; its first WORD is the second server's port
};

// Online count of one node: 40 bytes.
struct tagNodeOnline
{
    DWORD NodeID;
    DWORD dwOnline;  // people in the node
    char Status[32]; // status text
};

#pragma pack(pop)

static_assert(sizeof(tagGameConfig) == 72);
static_assert(offsetof(tagGameConfig, GameName) == 8 && offsetof(tagGameConfig, ProcessName) == 40);
static_assert(sizeof(tagNodeInfo) == 103);
static_assert(offsetof(tagNodeInfo, NodeType) == 8 && offsetof(tagNodeInfo, TextBkColor) == 32);
static_assert(offsetof(tagNodeInfo, bShowPeople) == 36 && offsetof(tagNodeInfo, Label) == 39);
static_assert(offsetof(tagNodeInfo, EnterCurrencyMin) == 90 && offsetof(tagNodeInfo, Flags) == 102);
static_assert(sizeof(tagRoomInfo) == 147);
static_assert(offsetof(tagRoomInfo, SecondServerIP) == 103 && offsetof(tagRoomInfo, MaxPeople) == 107);
static_assert(offsetof(tagRoomInfo, Port) == 109 && offsetof(tagRoomInfo, iServerIP) == 111);
static_assert(offsetof(tagRoomInfo, Extra) == 115);
static_assert(sizeof(tagNodeOnline) == 40);

inline constexpr DWORD kNodeTypeRoom = 102;
inline constexpr DWORD kNodeTypeMatch = 109;
inline constexpr BYTE kNodeFlagQuickEnter = 0x01;

// The room record behind a node record whose NodeType is 102, else null. Records handed out by
// the module are always stored at room size, so the cast is safe for them.
[[nodiscard]] inline const tagRoomInfo* AsRoomInfo(const tagNodeInfo* node)
{
    return node && node->NodeType == kNodeTypeRoom ? reinterpret_cast<const tagRoomInfo*>(node) : nullptr;
}

struct tagNodeEntry;
// Children of a node in list order. Entries are immutable and shared between list snapshots.
using tagNodeList = std::vector<std::shared_ptr<const tagNodeEntry>>;

// One node of the lobby tree. The root has id 0 and no record; top nodes hang below it.
struct tagNodeEntry
{
    int NodeID = 0;
    const tagNodeInfo* pInfo = nullptr; // the record (AsRoomInfo for a room); null for the root
    tagNodeList children;
};

using tagGameConfigList = std::vector<tagGameConfig>;
using tagOnlineMap = std::map<DWORD, tagNodeOnline>;

// Identifier of IQuastorV2: {56A1329E-E07E-491B-A853-8C654E193CAF}; version 1.1.0.
inline constexpr GUID IID_IQuastorV2 = {
    0x56A1329E, 0xE07E, 0x491B, {0xA8, 0x53, 0x8C, 0x65, 0x4E, 0x19, 0x3C, 0xAF}};
inline constexpr DWORD VER_IQuastorV2 = 0x01010000;

// What the module reports to its one client (the game tree). Calls come on the module's threads
// (the link's network thread, its link worker, the list-file download workers) and, for
// OnListsReady from Start and OnNodeRoomsReady from GetNode, on the caller's thread. No call is
// made while the module holds a lock of its own, so a sink may call the module back from inside
// any of them; it must not touch a window from a module thread. Texts are code page 936.
class ILobbyServiceSink
{
public:
    // The link to host:port failed, or closed before the online counts came.
    virtual void OnConnectFailed(const char* host, WORD port) = 0;
    // The lists are usable: from the caches at Start, after a node list, after the first
    // online counts since Connect, after a failed connect attempt. Always true.
    virtual void OnListsReady(bool ok) = 0;
    // A later complete list of online counts arrived.
    virtual void OnOnlineChanged() = 0;
    // The rooms of a node were loaded (from its cache file or from the server).
    virtual void OnNodeRoomsReady(int nodeId) = 0;
    // A room request for the node was dropped (the link failed or closed before the answer).
    virtual void OnNodeRoomsFailed(int nodeId) = 0;
    // A new node tree follows; items of the old tree stay valid until the next SyncLists.
    virtual void OnListsCleared() = 0;
    // Never raised by this module.
    virtual void OnListEvent5(int value) = 0;

protected:
    ~ILobbyServiceSink() = default;
};

// The lobby service module. Slots in this order after IUnknownEx's; every slot is called on the
// client's own thread (one thread). Lookups answer from the list snapshot that thread adopted
// with its last SyncLists; what they hand out stays valid until its next SyncLists (or Stop).
class IQuastorV2 : public IUnknownEx
{
public:
    // Keeps the sink (borrowed until Stop) and reports OnListsReady(true) once when both list
    // caches are valid; loads the socket library and starts the module's timer. 0 for a null
    // sink, else 1.
    virtual int Start(ILobbyServiceSink* sink, const void* ignored) = 0;
    // Forgets the sink (waiting for a sink call under way on another thread) and empties the
    // lists. 1.
    virtual int Stop(int ignored) = 0;
    // Proxy of the next connection: type 0 none, 1 HTTP CONNECT, 2 SOCKS5.
    virtual void SetProxy(const char* host, int port, const char* user, const char* password, int type) = 0;
    // The lobby server (host cut to 31 bytes).
    virtual void SetServer(const char* host, WORD port) = 0;
    // Starts a new connection (and the list-file check when one is configured); false before
    // SetServer or without the socket library.
    virtual bool Connect() = 0;
    [[nodiscard]] virtual const tagGameConfig* FindGameConfig(WORD gameId) = 0;
    // Never null.
    [[nodiscard]] virtual const tagGameConfigList* GetGameConfigList() = 0;
    // The entry when it has children; else null, after asking for its rooms when fetchRooms
    // is set and it is not a room (the answer comes through OnNodeRoomsReady/Failed).
    [[nodiscard]] virtual const tagNodeEntry* GetNode(int nodeId, bool fetchRooms) = 0;
    [[nodiscard]] virtual const tagNodeEntry* FindNodeEntry(int nodeId) = 0;
    // The children of node 1, or null while node 1 is not in the tree.
    [[nodiscard]] virtual const tagNodeList* GetRootNode() = 0;
    // The record of the first entry with that id; parentId does not change the result.
    [[nodiscard]] virtual const tagNodeInfo* GetNodeData(int nodeId, int parentId) = 0;
    // Null for every node until the online counts came since the last Connect.
    [[nodiscard]] virtual const tagNodeOnline* FindOnline(int nodeId) = 0;
    [[nodiscard]] virtual const tagOnlineMap* GetOnlineMap() = 0;
    // Keeps the lobby (borrowed) and sets the cache folder below its local data folder.
    virtual void SetHost(IUnknownEx* lobby) = 0;
    // A lock kept for callers that take it around lookups; lookups do not need it.
    [[nodiscard]] virtual TXR::ThreadMutex* GetListLock() = 0;
    // The tree's code-5 operation; has no effect.
    virtual void OnListEvent(int value, int reserved) = 0;
    // Adopts the newest list snapshot for the lookups of the calling thread.
    virtual void SyncLists() = 0;
    // The sign-up server of a match node: IPv4 (first octet in the lowest byte) and port.
    // False when the node has none.
    virtual bool GetNodeServer(int nodeId, DWORD* address, WORD* port) = 0;

protected:
    ~IQuastorV2() = default;
};

// A new module holding one reference.
extern "C" IQuastorV2* CreateIQuastor();
using CreateIQuastorFn = IQuastorV2* (*)();
