// The room socket interface IClientSocket, its sink IClientSocketSink, the proxy record and the
// Postrane exports.
#pragma once

#include "common/UnknownEx.h"
#include "platform/WinTypes.h"

#include <string>

namespace platform
{
class IUiDispatcher;
}

class IClientSocket;

// {E153F89A-6387-40A7-AD21-72CB46528034}
inline constexpr GUID IID_IClientSocket = {
    0xE153F89A, 0x6387, 0x40A7, {0xAD, 0x21, 0x72, 0xCB, 0x46, 0x52, 0x80, 0x34}};
inline constexpr DWORD VER_IClientSocket = 0x01010000;
// {E279E8CF-E11A-48E9-BAE9-1DEDB1733A3F}
inline constexpr GUID IID_IClientSocketSink = {
    0xE279E8CF, 0xE11A, 0x48E9, {0xBA, 0xE9, 0x1D, 0xED, 0xB1, 0x73, 0x3A, 0x3F}};
inline constexpr DWORD VER_IClientSocketSink = 0x01010000;

// Proxy settings of SetProxy.
struct tagSocketProxy
{
    WORD type = 0;        // 0 none, 1 HTTP CONNECT, 2 SOCKS5
    WORD port = 0;        // proxy port
    std::string user;     // user name (code page 936)
    std::string password; // password; never logged
    std::string host;     // proxy host name or dotted address
    std::string extra;    // kept, not read by the socket
};

// Why a link ended (IClientSocket::GetCloseReason).
enum SocketCloseReason : int
{
    kCloseNone = 0, // no close yet since the last connect
    kCloseConnectFailed = 1,
    kCloseSendFailed = 2,
    kCloseRecvFailed = 3,  // a receive failed or a packet was refused
    kCloseProxyEncode = 5, // the proxy credentials could not be encoded or sent
    kCloseHttpProxy = 6,   // the HTTP proxy refused the CONNECT
    kCloseSocks5Proxy = 7, // the SOCKS5 proxy refused a step
    kClosePeer = 8,        // the server closed the link
};

// Implemented by the room. Every call comes on the socket's dispatcher thread, in the order of
// the socket's events. Exceptions are caught by the socket (in OnSocketRead they count as a
// refusal of the packet).
class IClientSocketSink : public IUnknownEx
{
public:
    // The connect (and the proxy handshake) ended: 0 connected, else a socket error code with
    // its text (code page 936). After a failure the socket has closed itself without
    // OnSocketClose.
    virtual void OnSocketConnect(int errorCode, const char* errorText, IClientSocket* socket) = 0;
    // One whole packet: command = MainCmd | SubCmd << 16; data (valid during the call only) is
    // the body of `size` bytes. False refuses the packet and ends the link (close reason 3).
    virtual bool OnSocketRead(DWORD command, void* data, WORD size, IClientSocket* socket) = 0;
    // The link was closed with notification.
    virtual void OnSocketClose(IClientSocket* socket, bool closedByPeer) = 0;

protected:
    ~IClientSocketSink() = default;
};

// The room socket. It has no thread: every call must come from its dispatcher thread, on which
// it also handles the socket's events and calls its sink.
class IClientSocket : public IUnknownEx
{
public:
    // Type and port 0, all texts emptied.
    virtual void ClearProxy() = 0;
    // Copies the settings for the next connect (null is ignored).
    virtual void SetProxy(const tagSocketProxy* proxy) = 0;
    // Keeps the sink's IClientSocketSink (borrowed, no reference taken); null clears it. False
    // when the sink does not offer that interface.
    [[nodiscard]] virtual bool SetSink(IUnknownEx* sink) = 0;
    // The sink's QueryInterface result, null without a sink.
    [[nodiscard]] virtual void* QuerySinkInterface(const GUID* iid, DWORD version) = 0;
    // Seconds (of the tick count) of the last send and receive.
    [[nodiscard]] virtual DWORD GetLastSendTime() = 0;
    [[nodiscard]] virtual DWORD GetLastRecvTime() = 0;
    // Packets sent and received since the last close.
    [[nodiscard]] virtual DWORD GetSendCount() = 0;
    [[nodiscard]] virtual DWORD GetRecvCount() = 0;
    // 0 idle, 1 connecting, 2 connected (also while a proxy handshake runs).
    [[nodiscard]] virtual int GetState() = 0;
    // Starts a connect to `host` (dotted address or name of at most 19 characters), through the
    // proxy when one is set. True means the outcome comes as OnSocketConnect; false (with the
    // close reason) means nothing was started.
    [[nodiscard]] virtual bool Connect(const char* host, WORD port) = 0;
    // As above with an IPv4 address in network byte order.
    [[nodiscard]] virtual bool Connect(DWORD address, WORD port) = 0;
    // Sends one packet (ExtCmd 0) with a body of at most 2,046 bytes; false when not connected,
    // too large, or when the send failed (the link then ends with close reason 2).
    [[nodiscard]] virtual bool SendData(WORD mainCmd, WORD subCmd, const void* data, WORD size) = 0;
    [[nodiscard]] virtual bool SendData(WORD mainCmd, WORD subCmd) = 0;
    // Sends one packet with `extCmd` in the header; with `extra`, bits 8 to 15 of extCmd give
    // the number of its bytes put in front of the data (body at most 2,046 bytes in all).
    [[nodiscard]] virtual bool SendDataEx(WORD mainCmd, WORD subCmd, const void* data, WORD size,
                                          DWORD extCmd, const void* extra) = 0;
    [[nodiscard]] virtual bool SendDataEx(WORD mainCmd, WORD subCmd, DWORD extCmd, const void* extra) = 0;
    // Closes the link; with `notify` and an open socket the sink gets OnSocketClose. True.
    virtual bool Close(bool notify) = 0;
    // Why the last link ended (SocketCloseReason).
    [[nodiscard]] virtual int GetCloseReason() = 0;

protected:
    ~IClientSocket() = default;
};

extern "C"
{
    // Sets the dispatcher (borrowed; it must outlive every socket made afterwards) on whose
    // thread the sockets of NewPostrane run: the process's UI dispatcher.
    __attribute__((visibility("default"))) void PostraneSetDispatcher(platform::IUiDispatcher* ui);
    // A new room socket holding one reference, on the dispatcher set with PostraneSetDispatcher;
    // null when none was set or the allocation failed.
    __attribute__((visibility("default"))) IClientSocket* NewPostrane();
    // A new room socket on `ui` (borrowed; it must outlive the socket); null on failure.
    __attribute__((visibility("default"))) IClientSocket* NewPostraneOn(platform::IUiDispatcher* ui);
}
