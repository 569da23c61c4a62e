// Frame object 2: server packets and chat lines to the room.
#include "frame/CSendDataFrameImpl.h"

#include "frame/CClientKernel.h"
#include "frame/FrameRecords.h"
#include "platform/ByteWriter.h"
#include "platform/Log.h"

#include <cstring>

namespace TXR
{

// Puts the main and sub command, two little-endian words, in front of a payload and hands the
// block to the kernel's channel as one socket message. Game, frame and chat packets all end in
// SendServerPacket; SendChannelData adds no head and passes its commands straight to the channel.
// The channel is fetched from the kernel on each send, so both return false while none is
// attached.
bool CSendDataFrameImpl::SendGamePacket(WORD sub, const void* data, WORD size)
{
    return SendServerPacket(MAIN_GAME, sub, data, size);
}

bool CSendDataFrameImpl::SendGamePacket(WORD sub)
{
    return SendServerPacket(MAIN_GAME, sub, nullptr, 0);
}

bool CSendDataFrameImpl::SendFramePacket(const void* data, WORD size)
{
    return SendServerPacket(MAIN_FRAME, SUB_FRAME_READY, data, size);
}

bool CSendDataFrameImpl::SendChatLine(DWORD targetUserId, const char* text, DWORD colour)
{
    const tagUserData* own = m_kernel.GetOwnUser();
    if (!own)
        return false;
    IFrameForms& forms = m_kernel.Forms();
    if (own->memberLevel == 0)
    {
        if (forms.HasChat())
            forms.ChatSystemLine(Gbk("游客不能在此发言，请先登录大厅或注册帐号"));
        // True means the line was dealt with, not that it went out: a refused line and a failed
        // send give true as well.
        return true;
    }
    const std::int64_t now = m_kernel.Host().NowSeconds();
    // After a line at second 100, one at 102 is refused and one at 103 passes. A refused line
    // leaves m_lastChat alone, so trying again does not lengthen the wait.
    if (now - m_lastChat < 3)
    {
        if (forms.HasChat())
            forms.ChatSystemLine(Gbk("聊天每次发送间隔请大于3秒。"));
        return true;
    }
    m_lastChat = now;
    const std::string record = WriteChatRecord(own->userId, targetUserId, colour, text);
    SendServerPacket(MAIN_FRAME, SUB_FRAME_CHAT, record.data(), static_cast<WORD>(record.size()));
    return true;
}

bool CSendDataFrameImpl::SendServerPacket(WORD main, WORD sub, const void* data, WORD size)
{
    // Must come before the copy, as block has room for the head and kMaxServerPayload bytes only.
    if (size > kMaxServerPayload)
    {
        LAND_LOG(platform::LogLevel::Warning, "frame", "server packet %u/%u of %u bytes is above %zu; not sent", main,
                 sub, size, kMaxServerPayload);
        return false;
    }
    IChannelPort* channel = m_kernel.GetChannel();
    if (!channel)
        return false;
    std::uint8_t block[kServerHeadSize + kMaxServerPayload] = {};
    platform::ByteWriter w(block, sizeof block);
    w.WriteU16LE(main);
    w.WriteU16LE(sub);
    if (size && data)
        w.WriteBytes(data, size);
    return channel->Send(IPC_MAIN_SOCKET, IPC_SUB_SOCKET_SEND, block, static_cast<WORD>(size + kServerHeadSize));
}

bool CSendDataFrameImpl::SendServerPacket(WORD main, WORD sub)
{
    return SendServerPacket(main, sub, nullptr, 0);
}

bool CSendDataFrameImpl::SendChannelData(WORD main, WORD sub, const void* data, WORD size)
{
    IChannelPort* channel = m_kernel.GetChannel();
    // Data and size go out as a pair: if either is missing, the other is dropped too.
    return channel && channel->Send(main, sub, size ? data : nullptr, data ? size : 0);
}

bool CSendDataFrameImpl::SendChannelData(WORD main, WORD sub)
{
    return SendChannelData(main, sub, nullptr, 0);
}

} // namespace TXR
