// Ketrin: the client side of the logon-server protocol over one Wirrand client socket.
#pragma once

#include "common/UnknownEx.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <functional>
#include <string>

namespace platform
{
class IUiDispatcher;
}

namespace TXR
{

// A record of N bytes moved by value; its meaning lies with the host and the logon server.
template <std::size_t N> struct LogonRecord
{
    BYTE bytes[N];
};
static_assert(sizeof(LogonRecord<120>) == 120);

// The 624-byte request record of MainCmd 44 and 45: 104 bytes, 512 bytes, two 32-bit words.
struct LogonRequest624
{
    BYTE head[104] = {};
    BYTE block[512] = {};
    DWORD word1 = 0;
    DWORD word2 = 0;
};
static_assert(sizeof(LogonRequest624) == 624);
static_assert(offsetof(LogonRequest624, block) == 104);
static_assert(offsetof(LogonRequest624, word1) == 616);

// The host's sink: borrowed, not reference-counted. Replies arrive on the thread that called
// Init (through its dispatcher); OnConnect and OnClose arrive on whatever thread the socket
// reported them on. Records by value are copies; pointers are valid during the call only.
// A record longer than the received body is zero-filled past the body.
class ILogonModuleSink
{
public:
    virtual void OnConnect(bool connected) = 0;
    virtual void OnCmd1(LogonRecord<504> record, bool ext1) = 0;
    virtual void OnCmd2(const LogonRecord<516>* record, DWORD extCmd) = 0;
    virtual void OnClose() = 0;
    virtual void OnCmd32() = 0;
    virtual void OnCmd36(LogonRecord<76> record) = 0;
    virtual void OnCmd34() = 0;
    virtual void OnCmd38(LogonRecord<76> record) = 0;
    virtual void OnCmd33() = 0;
    virtual void OnCmd37(LogonRecord<76> record) = 0;
    virtual void OnCmd35(int zero) = 0;
    virtual void OnCmd39(LogonRecord<76> record) = 0;
    virtual void OnCmd104(LogonRecord<36> record) = 0;
    virtual void OnCmd4(LogonRecord<260> record) = 0;
    virtual void OnCmd29(LogonRecord<504> record) = 0;
    virtual void OnCmd30(const LogonRecord<516>* record) = 0;
    virtual void OnCmd101() = 0;
    virtual void OnCmd102() = 0;
    virtual void OnCmd46() = 0;
    virtual void OnCmd47(const LogonRecord<516>* record) = 0;
    virtual void OnCmd29Ext3(LogonRecord<512> record) = 0;
    virtual void OnCmd42(const LogonRecord<1048>* record) = 0;
    virtual void OnCmd1Ext1(LogonRecord<504> record) = 0;

protected:
    ~ILogonModuleSink() = default;
};

// {E40DDF9B-8400-4A98-8F96-6FD38A13A96A}
inline constexpr GUID IID_ILogonModule = {
    0xE40DDF9B, 0x8400, 0x4A98, {0x8F, 0x96, 0x6F, 0xD3, 0x8A, 0x13, 0xA9, 0x6A}};
inline constexpr DWORD VER_ILogonModule = 0x01010000;

// The logon module. Slots from 3 on are called on the host's thread (the dispatcher thread
// handed to Init).
class ILogonModule : public IUnknownEx
{
public:
    // Keeps the sink (borrowed) and the host's dispatcher (borrowed; both must outlive
    // Uninit), loads Wirrand beside the executable and makes the client socket.
    virtual bool Init(ILogonModuleSink* sink, platform::IUiDispatcher* ui) = 0;
    virtual bool Uninit() = 0;
    virtual void SetProxy(const char* host, int port, const char* user, const char* password, int type) = 0;
    virtual bool SetServer(const char* host, int port, int reserved) = 0;
    virtual bool Connect() = 0;
    virtual bool ConnectAsync() = 0;
    virtual bool SendCmd20(LogonRecord<120> record) = 0;
    virtual bool SendCmd21(LogonRecord<120> record) = 0;
    virtual bool SendCmd41(LogonRecord<1064> record) = 0;
    virtual bool SendRecord(const void* body, int length, int mode) = 0;
    virtual bool SendText(int mode, const char* text) = 0;
    virtual bool SendCmd101(LogonRecord<36> record) = 0;
    virtual void Close() = 0;
    [[nodiscard]] virtual bool IsConnected() = 0;
    virtual bool SendCmd23(LogonRecord<116> record) = 0;
    virtual bool SendCmd24(LogonRecord<44> record) = 0;
    virtual bool SendCmd25(LogonRecord<76> record) = 0;
    virtual bool SendCmd26(LogonRecord<72> record) = 0;
    virtual bool SendCmd50(LogonRecord<80> record) = 0;
    [[nodiscard]] virtual char* GetTextBuffer() = 0;
    virtual bool SendCmd102(LogonRecord<84> record) = 0;
    virtual bool SendCmd103(LogonRecord<120> record) = 0;
    virtual bool SendProbe() = 0;
    // True while the connection attempt goes through the browser's proxy.
    [[nodiscard]] virtual bool GetFlag() = 0;
    // Allows the one retry of a failed direct connect through the browser's proxy (off by
    // default: the retry sends the log-on records to that proxy).
    virtual void SetBrowserProxyFallback(bool enabled) = 0;

protected:
    ~ILogonModule() = default;
};

// Result of QueryProxyFromIE: 1 direct access, 3 a proxy was found, -1 none or unreadable.
// `scheme` is matched case-insensitively; host is returned upper-cased, as the list is read.
int ParseProxyList(std::string list, std::string scheme, std::string& host, int& port);
// Reads the browser proxy from http_proxy / HTTP_PROXY ("[scheme://][user@]host:port[/]").
int QueryProxyFromIE(const char* scheme, std::string& host, int& port);

// Test seam: the points where Connect (host thread) and the network thread's report of the
// connect's outcome meet. Unset in the programs; a test sets it to order the two threads.
enum class ConnectStep
{
    Decided,      // host thread, inside Connect: it has seen whether the outcome was counted
                  // already, and has not yet marked the outcome as still to come
    OutcomeComes, // network thread: an outcome arrives, before it is counted
    OutcomeWaits, // network thread: the outcome waits for Connect to finish its decision
};
void SetConnectStepHook(std::function<void(ConnectStep)> hook);

} // namespace TXR

// New logon module holding one reference; null when it cannot be made.
extern "C" TXR::ILogonModule* CreateKetrin();
