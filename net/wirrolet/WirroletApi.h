// Wirrolet: the messenger build of the TCP client, with a thread mode and a dispatcher mode.
#pragma once

#include "net/packet/PacketHeader.h"
#include "platform/WinTypes.h"

namespace platform
{
class IUiDispatcher;
}

namespace TXR
{

class IWirrand
{
public:
    [[nodiscard]] virtual int GetType() = 0;

protected:
    ~IWirrand() = default;
};

// The sink. Mode 0: called on the client's network thread; mode 1: on the dispatcher thread.
// Exceptions are caught (a throwing OnRecv counts as a refusal).
class TcpClientServiceInterface
{
public:
    virtual void OnConnect(int code) = 0;
    // Reported once per link that came up, with 0, however it ends (except the module's own
    // Close without notification).
    virtual void OnClose(int reason) = 0;
    virtual int OnRecv(const PacketHeader* header, const void* body, int bodyLen) = 0;

protected:
    ~TcpClientServiceInterface() = default;
};

struct TcpClientParam
{
    TcpClientServiceInterface* sink = nullptr;
    int recvBufferSize = 0; // bytes; 0 or less keeps the current size (51,200 at first)
    int mode = 0;           // 0 network thread, 1 events on the dispatcher's thread
    // Mode 1: the dispatcher of the thread that owns the client (borrowed; must outlive it).
    platform::IUiDispatcher* dispatcher = nullptr;
};

class TcpClientInterface : public IWirrand
{
public:
    [[nodiscard]] int GetType() override = 0;
    [[nodiscard]] virtual int Init(const TcpClientParam* param) = 0;
    // Starts a non-blocking connect; 0 or -1 (synchronous failures call no sink operation).
    virtual int Connect(DWORD address, int port) = 0;
    virtual int Connect(const char* host, int port) = 0;
    virtual int Close(bool notify) = 0;
    [[nodiscard]] virtual bool IsConnected() = 0;
    // Returns bodyLen, 0 when nothing could be sent now, -1 on error.
    virtual int Send(PacketHeader header, const void* body, int bodyLen) = 0;
    [[nodiscard]] virtual int GetState() = 0;
    virtual void SetProxy(const char* host, int port, const char* user, const char* password, int type) = 0;
    // Copies the text for a Windows Sockets error code (code page 936) into buffer, cut to
    // size - 1 bytes and terminated; returns buffer.
    virtual char* GetErrorText(int code, char* buffer, int size) = 0;
    virtual ~TcpClientInterface() = default;
};

class IWirrandFactory
{
public:
    // Type 1 only; any other type gives null.
    [[nodiscard]] virtual IWirrand* CreateSocket(int type) = 0;
    virtual void DestroySocket(IWirrand* socket) = 0;

protected:
    ~IWirrandFactory() = default;
};

} // namespace TXR

extern "C" TXR::IWirrandFactory* WirrandFactory();
