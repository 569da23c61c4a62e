// ILedgraObj: the account service the lobby logs in through, its sink, its records and the
// export of Ledgra. The log-in protocol it speaks is in README.md.
#pragma once

#include "common/UnknownEx.h"
#include "platform/WinTypes.h"
#include "stores/pranvel/IPranvel.h"

#include <cstddef>
#include <cstdint>

class ILobby;
namespace platform
{
class IUiDispatcher;
}

// What Init takes, by value.
struct tagLedgraInit
{
    std::int32_t platId = 0;
    std::int32_t tnid = 0;
    std::int32_t version = 0; // the lobby's packed version, the first number in the lowest byte
    char client[64] = {};     // code page 936, zero-terminated
};
static_assert(sizeof(tagLedgraInit) == 76);

// The logged-in account; texts code page 936, zero-terminated. The caller sets `size` to 544.
struct tagAccountUserInfo
{
    std::int32_t size;           // 0
    std::int32_t userId;         // 4
    char nickname[72];           // 8
    char apiKey[36];             // 80
    std::int32_t mobileUserId;   // 116
    std::uint8_t reserved1[8];   // 120
    std::int64_t currency;       // 128
    std::uint8_t reserved2[24];  // 136
    std::uint8_t gender;         // 160: non-zero male
    std::uint8_t reserved3[3];   // 161
    std::int32_t memberOrder;    // 164: 0 for a guest
    std::uint8_t reserved4[32];  // 168
    std::uint32_t experience;    // 200
    char account[72];            // 204
    char logonText[36];          // 276: the room log-on ticket
    char signature[72];          // 312
    std::int32_t secondUserId;   // 384
    char token[156];             // 388
};
static_assert(sizeof(tagAccountUserInfo) == 544);
static_assert(offsetof(tagAccountUserInfo, userId) == 4 && offsetof(tagAccountUserInfo, nickname) == 8);
static_assert(offsetof(tagAccountUserInfo, apiKey) == 80 && offsetof(tagAccountUserInfo, mobileUserId) == 116);
static_assert(offsetof(tagAccountUserInfo, currency) == 128 && offsetof(tagAccountUserInfo, gender) == 160);
static_assert(offsetof(tagAccountUserInfo, memberOrder) == 164 && offsetof(tagAccountUserInfo, experience) == 200);
static_assert(offsetof(tagAccountUserInfo, account) == 204 && offsetof(tagAccountUserInfo, logonText) == 276);
static_assert(offsetof(tagAccountUserInfo, signature) == 312 && offsetof(tagAccountUserInfo, secondUserId) == 384);
static_assert(offsetof(tagAccountUserInfo, token) == 388);

// The last failure.
struct tagLedgraError
{
    std::int32_t code = 0;  // README.md's codes
    std::int32_t value = 0; // minutes of a lock, else 0
    char text[512] = {};    // code page 936, for the user
};
static_assert(sizeof(tagLedgraError) == 520);

// A message box the service asks the lobby to show (event 2).
struct tagLedgraMessageBox
{
    char caption[64] = {};
    char text[512] = {};
    char linkText[64] = {};
    char linkUrl[256] = {};
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
};

// Events to the sink (OnAccountEvent's first argument) and their codes.
inline constexpr int kLedgraEventLogon = 0;     // code kLedgraLogonOk, kLedgraLogonFailed or kLedgraLogonCancelled
inline constexpr int kLedgraEventRecord = 1;    // code 5: the signature changed
inline constexpr int kLedgraEventMessageBox = 2;
inline constexpr int kLedgraEventPresence = 5;
inline constexpr int kLedgraLogonOk = 4;
inline constexpr int kLedgraLogonFailed = 6;    // GetLastError tells why
inline constexpr int kLedgraLogonCancelled = 8; // no message box
inline constexpr int kLedgraLogonEnded = 9;     // the service ended the log-in (GetLastError tells why)

// States of GetState.
inline constexpr int kLedgraStateIdle = 0;
inline constexpr int kLedgraStateBusy = 2;      // a log-in runs: the user-info dialog must not open
inline constexpr int kLedgraStateLoggedIn = 4;

// {B49CE4B2-D44C-43F6-818F-D619BEF79AEB}
inline constexpr GUID IID_ILedgraObj = {0xB49CE4B2, 0xD44C, 0x43F6, {0x81, 0x8F, 0xD6, 0x19, 0xBE, 0xF7, 0x9A, 0xEB}};
inline constexpr DWORD VER_ILedgraObj = 0x01010000;
// {978BFBC8-B4EB-4330-92C5-A18CAB182587}
inline constexpr GUID IID_IAsyncDataContainer = {
    0x978BFBC8, 0xB4EB, 0x4330, {0x92, 0xC5, 0xA1, 0x8C, 0xAB, 0x18, 0x25, 0x87}};
inline constexpr DWORD VER_IAsyncDataContainer = 0x01010000;
// {3525E76D-6A6C-4426-A3F2-8A5F94CC4274}
inline constexpr GUID IID_ILedgraSink = {0x3525E76D, 0x6A6C, 0x4426, {0xA3, 0xF2, 0x8A, 0x5F, 0x94, 0xCC, 0x42, 0x74}};
inline constexpr DWORD VER_ILedgraSink = 0x01010000;

// The lobby's account sink.
class ILedgraSink : public IUnknownEx
{
public:
    virtual void OnAccountEvent(int event, int code) = 0;

protected:
    ~ILedgraSink() = default;
};

// Where sinks are added; the service answers it from QueryInterface.
class IAsyncDataContainer : public IUnknownEx
{
public:
    // Keeps a reference to `sink` (asked for ILedgraSink at each event); returns a cookie, 0 for null.
    virtual DWORD AddSink(IUnknownEx* sink) = 0;
    virtual bool RemoveSink(DWORD cookie) = 0;

protected:
    ~IAsyncDataContainer() = default;
};

// The account service. Calls come on the UI thread (the dispatcher's); events reach the sinks
// on the dispatcher given with SetDispatcher, in order.
class ILedgraObj : public IUnknownEx
{
public:
    // Keeps the start record and the lobby (borrowed).
    virtual bool Init(tagLedgraInit init, ILobby* lobby) = 0;
    // The TCP log-in is not served: false, last error code 4, and a failed log-in event.
    virtual bool LogonTcp(const char* account, const char* password, const char* address, int port, int kind,
                          int mode) = 0;
    // Starts a log-in at the service's https address; the result comes as event 0. False when
    // one runs already or an argument is null (no event).
    virtual bool LogonHttp(const char* account, const char* password, const char* url, int kind, int mode) = 0;
    // The account and password of the last log-in (code page 936); false when there is none.
    virtual bool GetAccount(char* account, int accountSize, char* password, int passwordSize, int* flag) = 0;
    virtual int GetState() = 0;
    // Copies the record when logged in and info->size is 544.
    virtual bool GetUserInfo(tagAccountUserInfo* info) = 0;
    virtual bool GetLastError(tagLedgraError* out) = 0;
    // False: no message box is pending.
    virtual bool GetMessageBox(tagLedgraMessageBox* out) = 0;
    // The proxy of the next requests (mode 2: type 1 HTTP, 2 SOCKS5).
    virtual bool SetProxy(tagProxyRecord proxy) = 0;
    // Whether the room should try the browser's proxy first.
    virtual bool IsTryBrowserProxy() = 0;
    // True while the account logged in is a guest's (member order 0).
    virtual bool IsGuest() = 0;
    // Ends the log-in: the ticket is revoked at the service and the record forgotten. A log-in
    // still running ends as Cancel ends it (event 0 with code 8).
    virtual bool Logout() = 0;
    // Stops a running log-in: event 0 with code 8 at once; its answer, if any, is dropped.
    virtual void Cancel() = 0;
    // Kind 1: stores the signature (at most size - 1 bytes) at the service; event 1 code 5 when stored.
    virtual bool SetSignature(int kind, const char* text, int size) = 0;
    // The thread events arrive on; give it before Init. Borrowed; outlives the service.
    virtual void SetDispatcher(platform::IUiDispatcher* dispatcher) = 0;

protected:
    ~ILedgraObj() = default;
};

extern "C"
{
    // A new account service holding one reference.
    ILedgraObj* CreateILedgraObj();
}
