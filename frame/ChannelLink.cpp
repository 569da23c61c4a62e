// The kernel's channel to the room.
#include "frame/ChannelLink.h"

#include "frame/CClientKernel.h"
#include "platform/Log.h"
#include "platform/SharedRecord.h"

namespace TXR
{

// Carries messages between the room and the kernel. Connect makes the channel object, takes the
// peer's id from the shared record when the command line names a room, and then connects. After
// that, Pump lets the channel call OnIPCPacket and OnIPCNotify1, which pass messages and the loss
// of the peer to the kernel. Close ends the channel but keeps the object, while Release gives back
// both the object and the record.
ChannelLink::ChannelLink(CClientKernel& kernel, CreateFn create, ReleaseFn release)
    : m_kernel(kernel), m_create(create), m_release(release)
{
}

ChannelLink::~ChannelLink()
{
    Release();
}

void ChannelLink::Release()
{
    if (m_channel)
        m_release(m_channel);
    // Cleared so that a second Release, such as the destructor's after a failed Connect, does not
    // give the object back twice.
    m_channel = nullptr;
    m_record.reset();
}

bool ChannelLink::Connect(const char* commandLine, DWORD gamePid)
{
    m_error.clear();
    // Each failing step returns through here. Release leaves m_error alone, so the reason can
    // still be read afterwards.
    const auto fail = [this](std::string reason)
    {
        m_error = std::move(reason);
        LAND_LOG(platform::LogLevel::Error, "frame", "channel to the room: %s", m_error.c_str());
        Release();
        return false;
    };
    // A repeated Connect starts without the earlier object and record.
    Release();
    m_channel = m_create ? m_create() : nullptr;
    if (!m_channel)
        return fail("no channel object");
    if (!m_channel->Init(this, 0))
        return fail("the channel object refused its sink");
    if (m_channel->Create() == 0)
        return fail("the channel object could not be prepared");
    ChannelTokens tokens;
    if (!ParseChannelTokens(commandLine, tokens))
        return fail("no command line, or one that begins with a quote");
    // Without a room token no record is opened and no peer is set before connecting.
    if (!tokens.roomToken.empty())
    {
        const std::string name = pellucet::MapRecordName(tokens.roomToken, tokens.extToken);
        if (name.empty())
            return fail("the room and ext tokens are not valid names");
        std::string error;
        m_record = platform::SharedRecord::Open(name, pellucet::kMapRecordSize, &error);
        if (!m_record)
            return fail("cannot open the room's record: " + error);
        IPCMapRecord record;
        if (!pellucet::DecodeMapRecord(m_record->Bytes(), record))
            return fail("the room's record is shorter than 16 bytes");
        // Written before Connect, so the game's pid is already in the record when the room has to
        // answer.
        if (!pellucet::WriteGamePid(m_record->Bytes(), gamePid))
            return fail("cannot announce the game in the room's record");
        m_channel->SetPeer(record.ChannelId);
    }
    if (!m_channel->Connect())
        return fail("the room's channel does not answer");
    return true;
}

int ChannelLink::Pump(int budget)
{
    return m_channel ? m_channel->Pump(budget) : 0;
}

int ChannelLink::EventFd()
{
    return m_channel ? m_channel->GetEventFd() : -1;
}

bool ChannelLink::OnIPCPacket(const IPCPacketHead* head, const void* data, WORD dataSize, DWORD)
{
    if (head)
        m_kernel.OnChannelMessage(head->MainCmd, head->SubCmd, data, dataSize);
    return true;
}

bool ChannelLink::OnIPCNotify1(DWORD event)
{
    if (event == IPC_NOTIFY_PEER_CLOSED)
        m_kernel.OnChannelLost();
    return true;
}

bool ChannelLink::Send(WORD main, WORD sub, const void* data, WORD size)
{
    if (!m_channel)
        return false;
    // Data goes along only when both size and pointer are non-zero; a size of 10 with null data
    // sends the bare commands.
    return size && data ? m_channel->Send(main, sub, data, size) : m_channel->Send(main, sub);
}

bool ChannelLink::IsConnected()
{
    return m_channel && m_channel->IsConnected();
}

void ChannelLink::Close()
{
    if (m_channel)
        m_channel->Close();
}

} // namespace TXR
