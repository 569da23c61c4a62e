// Frame object 2: server packets and chat lines to the room.
#pragma once

#include "frame/GameFrame.h"

#include <cstdint>

namespace TXR
{

class CClientKernel;

// Sends through the kernel's channel; borrows the kernel, which outlives it. Main thread only.
class CSendDataFrameImpl final : public ISendDataFrame
{
public:
    explicit CSendDataFrameImpl(CClientKernel& kernel) : m_kernel(kernel) {}
    ~CSendDataFrameImpl() = default;
    CSendDataFrameImpl(const CSendDataFrameImpl&) = delete;
    CSendDataFrameImpl& operator=(const CSendDataFrameImpl&) = delete;

    unsigned GetType() override { return FRAME_OBJ_SEND; }
    bool SendGamePacket(WORD sub, const void* data, WORD size) override;
    bool SendGamePacket(WORD sub) override;
    bool SendFramePacket(const void* data, WORD size) override;
    bool SendChatLine(DWORD targetUserId, const char* text, DWORD colour) override;
    bool SendServerPacket(WORD main, WORD sub, const void* data, WORD size) override;
    bool SendServerPacket(WORD main, WORD sub) override;
    bool SendChannelData(WORD main, WORD sub, const void* data, WORD size) override;
    bool SendChannelData(WORD main, WORD sub) override;

private:
    CClientKernel& m_kernel;      // the kernel and its channel
    std::int64_t m_lastChat = 0;  // seconds since 1970 of the last line sent
};

} // namespace TXR
