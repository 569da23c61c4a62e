// The kernel's channel to the room: opens the room's shared record, connects the channel object
// and hands the room's messages to the kernel.
#pragma once

#include "frame/FrameHost.h"
#include "outside/pellucet/Pellucet.h"

#include <memory>
#include <string>

namespace platform
{
class SharedRecord;
}

namespace TXR
{

class CClientKernel;

// Owns the channel object and the mapped record; borrows the kernel, which outlives it. Main
// thread only: messages reach the kernel inside Pump, on the caller's thread.
class ChannelLink final : public IIPCService, public IChannelPort
{
public:
    using CreateFn = IIPCObject* (*)();
    using ReleaseFn = void (*)(IIPCObject*);

    explicit ChannelLink(CClientKernel& kernel, CreateFn create = &TXRCreateIPC, ReleaseFn release = &TXRReleaseIPC);
    ~ChannelLink();
    ChannelLink(const ChannelLink&) = delete;
    ChannelLink& operator=(const ChannelLink&) = delete;

    // Makes the channel object, reads the tokens of the command line, opens the record they name,
    // writes gamePid into it and connects to the room. On failure the reason is in Error() and
    // the channel object and the record are given back.
    [[nodiscard]] bool Connect(const char* commandLine, DWORD gamePid);
    [[nodiscard]] const std::string& Error() const { return m_error; }
    // Delivers waiting messages (at most budget) to the kernel; the number delivered.
    int Pump(int budget);
    // A descriptor readable while Pump has work; -1 when not connected.
    [[nodiscard]] int EventFd();

    // ---- IIPCService (called inside Pump) ----
    bool OnIPCPacket(const IPCPacketHead* head, const void* data, WORD dataSize, DWORD reserved) override;
    bool OnIPCNotify1(DWORD event) override;
    bool OnIPCNotify2(DWORD) override { return true; }

    // ---- IChannelPort ----
    bool Send(WORD main, WORD sub, const void* data, WORD size) override;
    bool IsConnected() override;
    void Close() override;

private:
    void Release();

    CClientKernel& m_kernel;                       // receiver of the room's messages
    CreateFn m_create;                             // channel object factory
    ReleaseFn m_release;                           // and its release
    IIPCObject* m_channel = nullptr;               // owned through m_release
    std::unique_ptr<platform::SharedRecord> m_record; // the room's record, mapped
    std::string m_error;                           // why Connect failed
};

} // namespace TXR
