// NuvoletLogic: the messenger's network logic (server link, log-on, friend lists, chat transport).
// The messenger creates one object through CreateNuvoletLogic, hands it a sink and calls it for
// the user's actions; the logic calls the sink from its own network thread.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>

// The log-on record handed by value (72 bytes).
struct tagNuvoletLogon
{
    BYTE reserved[32];
    char token[32]; // zero-padded; not terminated when it has 32 bytes
    DWORD zero;
    DWORD userId;
};
static_assert(sizeof(tagNuvoletLogon) == 72);
static_assert(offsetof(tagNuvoletLogon, token) == 32);
static_assert(offsetof(tagNuvoletLogon, userId) == 68);

// The own record (INuvoletData::Self).
struct tagNuvoletSelf
{
    DWORD userId;
    char nickname[32]; // zero-terminated
};
static_assert(sizeof(tagNuvoletSelf) == 36);
static_assert(offsetof(tagNuvoletSelf, nickname) == 4);

// A group record (36 bytes).
struct tagNuvoletGroup
{
    std::int32_t id;
    char name[32]; // zero-terminated
};
static_assert(sizeof(tagNuvoletGroup) == 36);

// A friend record (INuvoletData::Friend).
struct tagNuvoletFriend
{
    DWORD userId;
    DWORD online;       // 1 online
    char remark[32];    // zero-terminated, may be empty
    std::int32_t group; // group id
    DWORD reserved;
    char nickname[32];  // zero-terminated
    char signature[68]; // zero-terminated
    DWORD male;         // 1: the male icon
};
static_assert(sizeof(tagNuvoletFriend) == 152);
static_assert(offsetof(tagNuvoletFriend, remark) == 8);
static_assert(offsetof(tagNuvoletFriend, group) == 40);
static_assert(offsetof(tagNuvoletFriend, nickname) == 48);
static_assert(offsetof(tagNuvoletFriend, signature) == 80);
static_assert(offsetof(tagNuvoletFriend, male) == 148);

// A game-mate record (INuvoletData::GameMate).
struct tagNuvoletGameMate
{
    DWORD userId;
    char nickname[32]; // zero-terminated
    char text[64];     // zero-terminated, the entry's second line
    DWORD male;        // 1: the male icon
};
static_assert(sizeof(tagNuvoletGameMate) == 104);
static_assert(offsetof(tagNuvoletGameMate, nickname) == 4);
static_assert(offsetof(tagNuvoletGameMate, text) == 36);
static_assert(offsetof(tagNuvoletGameMate, male) == 100);

// The chat record (little-endian on the wire and in memory): a 36-byte head, then the text and
// its zero. The text field holds at most 500 bytes with its terminating zero.
struct tagNuvoletChatRecord
{
    DWORD kind;     // 3 in sent records; received: 0 a system message, other a user's message
    DWORD sender;
    DWORD receiver;
    DWORD colour;   // COLORREF of the text
    DWORD one;      // 1 in sent records
    BYTE zero[12];
    DWORD length;   // text bytes without the zero
    char text[500];
};
static_assert(offsetof(tagNuvoletChatRecord, length) == 32);
static_assert(offsetof(tagNuvoletChatRecord, text) == 36);
inline constexpr std::size_t kNuvoletChatHead = 36;
inline constexpr std::size_t kNuvoletChatTextMax = 499; // text bytes, without the zero

// The group id of game mates in the messenger's list.
inline constexpr std::int32_t kNuvoletGameMateGroup = 0x6FFFFFFF;
// The sizes of the caller's buffers for Groups, FriendIds and GameMateIds.
inline constexpr int kNuvoletMaxGroups = 99;
inline constexpr int kNuvoletMaxIds = 1000;

// Connection states given to OnNetState.
inline constexpr int kNuvoletStateConnecting = 1;
inline constexpr int kNuvoletStateConnected = 2;
inline constexpr int kNuvoletStateClosed = 3;
inline constexpr int kNuvoletStateFailed = 4;

class INuvoletClientService
{
public:
    virtual void OnNetState(int state) = 0;
    virtual void OnLogonResult(int failed, int a, int b, int c, int d) = 0;
    virtual void OnMessage(const void* data, int length) = 0;
    virtual void OnSystemNotice(const char* text, int unused) = 0;
    virtual void OnAddFriendRequest(DWORD userId, const char* name) = 0;
    virtual void OnFriendStatus(DWORD userId, int status) = 0;
    virtual void OnReserved6(int) {}
    virtual void OnAddFriendResult(DWORD userId, const char* name, int code) = 0;
    virtual void OnFriendAdded(DWORD userId) = 0;
    virtual void OnFriendDeleted(DWORD userId) = 0;
    virtual void OnReserved10(int) {}
    virtual void OnReserved11(int) {}
    virtual void OnReserved12(int) {}
    virtual void OnReserved13(int) {}
    virtual void OnReserved14(int, int) {}

protected:
    ~INuvoletClientService() = default;
};

class INuvoletData
{
public:
    virtual int Reserved0() { return 0; }
    virtual int Reserved1() { return 0; }
    [[nodiscard]] virtual const tagNuvoletSelf* Self() = 0;
    virtual int Reserved3() { return 0; }
    // Copies at most kNuvoletMaxGroups records, the game mates' group (kNuvoletGameMateGroup)
    // last once logged on; answers the count.
    virtual int Groups(tagNuvoletGroup* out) = 0;
    // Copies at most kNuvoletMaxIds ids; answers the count.
    virtual int FriendIds(DWORD* out) = 0;
    // Null when the user is not a friend. The record stays valid until the friend is removed
    // from the list and the next list change after that; read it at once.
    [[nodiscard]] virtual const tagNuvoletFriend* Friend(DWORD userId) = 0;
    [[nodiscard]] virtual const tagNuvoletGameMate* GameMate(DWORD userId) = 0;
    virtual int GameMateIds(DWORD* out) = 0;
    // The UTF-8 history file of the chat with the user, or null before the log-on.
    [[nodiscard]] virtual const char* HistoryFile(DWORD userId) = 0;
    // The folder of the user's messenger files (0700), or null before the log-on.
    [[nodiscard]] virtual const char* UserFolder() = 0;

protected:
    ~INuvoletData() = default;
};

class INuvoletLogic
{
public:
    [[nodiscard]] virtual INuvoletData* GetData() = 0;
    [[nodiscard]] virtual bool Init(INuvoletClientService* sink) = 0;
    virtual void Connect(const char* address, WORD port) = 0;
    virtual void Logon(tagNuvoletLogon logon) = 0;
    virtual void Reserved4() {}
    virtual void AddFriend(DWORD userId) = 0;
    virtual void ReplyFriendRequest(DWORD userId, int accept) = 0;
    virtual void SetRemark(DWORD userId, const char* remark) = 0;
    virtual void DeleteFriend(DWORD userId) = 0;
    virtual void Reserved9() {}
    virtual void AddGameMate(DWORD userId, const char* nickname, const char* text, int male) = 0;
    virtual void RemoveGameMate(DWORD userId) = 0;
    virtual void Send(const void* record, int length) = 0;

protected:
    ~INuvoletLogic() = default;
};

extern "C" INuvoletLogic* CreateNuvoletLogic();
// Ends the link and its threads and frees the object (the messenger keeps its object to the end;
// tests free theirs).
extern "C" void DestroyNuvoletLogic(INuvoletLogic* logic);
