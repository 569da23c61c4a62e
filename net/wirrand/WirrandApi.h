// The TCP socket library's interfaces: factory, client socket, completion-port server, sinks.
#pragma once

#include "net/packet/PacketHeader.h"
#include "platform/WinTypes.h"

namespace TXR
{

// Common base of both socket kinds.
class IWirrand
{
public:
    // 0 for a server, 1 for a client.
    [[nodiscard]] virtual int GetType() = 0;

protected:
    ~IWirrand() = default;
};

// The client's sink, implemented by the module. Called on the client's network thread, except
// for the failure reports of Connect and the notification of the module's own Close, which run
// on the caller's thread. An exception thrown by the sink is caught and counted as a refusal.
class TcpClientServiceInterface
{
public:
    // 0 the connection (or the proxy handshake) failed; 1 a connect was asked for while another
    // was under way; 2 connected (after the proxy handshake when a proxy is set).
    virtual void OnConnect(int code) = 0;
    // 0 the link was closed through Close with notification; -1 the network thread ended.
    virtual void OnClose(int reason) = 0;
    // One whole packet; body is null when Size is 12. Pointers are valid during the call only.
    // -1 makes the client close the link.
    virtual int OnRecv(const PacketHeader* header, const void* body, int bodyLen) = 0;

protected:
    ~TcpClientServiceInterface() = default;
};

struct TcpClientParam
{
    TcpClientServiceInterface* sink = nullptr; // borrowed; must outlive the client's links
    int recvBufferSize = 0;                    // bytes; 0 or less keeps the current size
};

class TcpClientInterface : public IWirrand
{
public:
    [[nodiscard]] int GetType() override = 0;
    // Module thread. 0, or -1 while a link is open.
    [[nodiscard]] virtual int Init(const TcpClientParam* param) = 0;
    // Module thread. Connects to an IPv4 address in network byte order; blocks until the TCP
    // connection is up or has failed (bounded). 0 or -1; the outcome reaches OnConnect.
    virtual int Connect(DWORD address, int port) = 0;
    // Module thread. Connects to a dotted address or a host name, through the proxy when set.
    virtual int Connect(const char* host, int port) = 0;
    // Any thread. Closes the link, waking and joining the network thread unless called on it.
    virtual int Close(bool notify) = 0;
    [[nodiscard]] virtual bool IsConnected() = 0;
    // Any thread. Sends one packet whole: Size and Version 'A' are written into the header.
    // Returns bodyLen; 0 when the system takes nothing now (nothing was sent); -1 on error
    // (a send error also closes the link with notification; a refused argument does not).
    virtual int Send(PacketHeader header, const void* body, int bodyLen) = 0;
    // 0 idle, 1 connecting, 2 connected.
    [[nodiscard]] virtual int GetState() = 0;
    // Module thread, while no link is open: proxy for the next host-name Connect.
    // type 0 none, 1 HTTP CONNECT, 2 SOCKS5.
    virtual void SetProxy(const char* host, int port, const char* user, const char* password, int type) = 0;
    virtual ~TcpClientInterface() = default;
};

// The server's sink. Called from the accept thread, the worker threads and the idle sweeper, and
// from a thread that calls CloseConnection; never under a lock of the server, so every server call
// may be made from inside it (except Stop). For one connection id the calls come in one order:
// OnAccept, then OnRecv calls one at a time, then OnClose once, last (no OnClose after a mode-0
// close). No two calls for the same id ever overlap.
class TcpServerServiceInterface
{
public:
    virtual void OnStart() = 0;
    virtual void OnStop() = 0;
    // First call for the id. Until it returns, the id is neither listed nor valid for other threads,
    // and takes no sends from them; inside it the id may be used (sent to, checked, closed).
    virtual void OnAccept(DWORD connectionId) = 0;
    // Last call for the id, after any OnAccept or OnRecv for it has returned. Once it returns the
    // slot may be reused under a new id.
    virtual void OnClose(DWORD connectionId) = 0;
    // One whole packet; body is null when bodyLen is 0; pointers are valid during the call only.
    // -1 closes the connection.
    virtual int OnRecv(DWORD connectionId, const PacketHeader* header, const void* body, int bodyLen) = 0;
    // level 2 information, 3 error.
    virtual void OnLog(int level, const char* text) = 0;

protected:
    ~TcpServerServiceInterface() = default;
};

// Server settings: nine fields in this order.
struct TcpServerParam
{
    DWORD bindAddress = 0;     // IPv4 address to listen on, network byte order; 0 = every local address
    DWORD port = 0;            // listening port (low 16 bits); 0 picks a free port (see GetListenPort)
    DWORD connectionCount = 0; // pool size
    DWORD bufferSize = 0;      // bytes of each connection's receive buffer and of its send buffer
    DWORD bufferBlocks = 0;    // 2,048-byte blocks of a spare buffer pool; not used
    DWORD recvLimit = 0;       // above 0: a connection with more receive completions is closed
    DWORD reserved = 0;        // not read
    DWORD workerCount = 0;     // replaced by 4
    TcpServerServiceInterface* sink = nullptr;
};

// Connection ids are never 0 and are not reused for a very long run of connections (the slot in the
// low bits, the slot's own generation above it).
class TcpServerInterface : public IWirrand
{
public:
    [[nodiscard]] int GetType() override = 0;
    [[nodiscard]] virtual int Init(const TcpServerParam* param) = 0;
    virtual int Uninit() = 0;
    [[nodiscard]] virtual int Start() = 0;
    virtual int Stop() = 0;
    // mode 2 closes without a shutdown; any other mode shuts down first; mode 0 reports no OnClose.
    // The socket closes at once. OnClose is reported on the calling thread before the call returns,
    // unless a callback for the id is running (then after it returns, on its thread) or the caller
    // is inside a callback of this server (then on a worker thread). Never deadlocks from inside
    // the id's own OnAccept or OnRecv.
    virtual int CloseConnection(DWORD connectionId, int mode) = 0;
    [[nodiscard]] virtual int GetPeakConnectionCount() = 0;
    [[nodiscard]] virtual int GetConnectionCount() = 0;
    [[nodiscard]] virtual int EnumConnections(DWORD* ids, int maximum) = 0;
    // Writes {address in network byte order, port}.
    [[nodiscard]] virtual bool GetPeerAddress(DWORD connectionId, DWORD* addressAndPort) = 0;
    // 0 when the packet is queued; -1 for an id that is not live or a packet the connection's
    // full send buffer cannot take (it is dropped and logged).
    virtual int SendHeader(DWORD connectionId, PacketHeader header) = 0;
    virtual int Send(DWORD connectionId, PacketHeader header, const void* body, int bodyLen) = 0;
    virtual int BroadcastHeader(PacketHeader header) = 0;
    virtual int Broadcast(PacketHeader header, const void* body, int bodyLen) = 0;
    [[nodiscard]] virtual bool IsConnectionValid(DWORD connectionId) = 0;
    // The port the server listens on once started (the chosen one when the settings gave 0).
    [[nodiscard]] virtual int GetListenPort() = 0;
    virtual ~TcpServerInterface() = default;
};

class IWirrandFactory
{
public:
    // type 0 a completion-port server, 1 a client socket; other types give null.
    [[nodiscard]] virtual IWirrand* CreateSocket(int type) = 0;
    // Destroys a socket made by CreateSocket; null is ignored.
    virtual void DestroySocket(IWirrand* socket) = 0;

protected:
    ~IWirrandFactory() = default;
};

} // namespace TXR

// The library's one export: the process-wide factory (never freed).
extern "C" TXR::IWirrandFactory* WirrandFactory();
using WirrandFactoryFn = TXR::IWirrandFactory* (*)();
