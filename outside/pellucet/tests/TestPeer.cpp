// The other process of the channel tests and benchmark: a scripted game or room.
//
//   pellucet_test_peer game <script> /RoomToken:<t> /ExtToken:<t>
//     Opens the record, announces its pid, connects through the channel object and runs
//     <script>: "echo" sends every message back unchanged, ends with status 0 (after the close
//     message) on 4/2 and with status 5 when the room goes away.
//   pellucet_test_peer raw <script> /RoomToken:<t> /ExtToken:<t>
//     Speaks to the room's socket directly: "garbage" sends connect, malformed datagrams and then
//     9/9 with 3 bytes; "noconnect" sends 9/9 first; "deaf" sends connect and never reads. Then
//     waits for the end and exits 0.
//   pellucet_test_peer room - /RoomToken:<t> /ExtToken:<t>
//     Creates the room's end for its parent process, writes one byte to fd 3 when it listens,
//     answers the connect message with 4/1 and runs until killed (at most 30 s).
// Any failure exits with a status from 2 to 4 and a line on stderr.
#include "outside/pellucet/ChannelRecords.h"
#include "outside/pellucet/Pellucet.h"
#include "outside/pellucet/RoomEndpoint.h"
#include "platform/EpollDispatcher.h"
#include "platform/SeqPacketSocket.h"
#include "platform/SharedRecord.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr int kWaitMs = 10000;

[[noreturn]] void Die(int status, const char* what)
{
    std::fprintf(stderr, "pellucet_test_peer: %s\n", what);
    std::_Exit(status);
}

std::string Arg(int argc, char** argv, std::string_view key)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).substr(0, key.size()) == key)
            return argv[i] + key.size();
    return {};
}

// Opens the room's record, announces this process and returns the channel id.
DWORD Announce(int argc, char** argv, std::unique_ptr<platform::SharedRecord>& record)
{
    const std::string name =
        pellucet::MapRecordName(Arg(argc, argv, "/RoomToken:"), Arg(argc, argv, "/ExtToken:"));
    std::string error;
    record = platform::SharedRecord::Open(name, pellucet::kMapRecordSize, &error);
    IPCMapRecord rec;
    if (!record || !pellucet::DecodeMapRecord(record->Bytes(), rec))
        Die(2, "no channel record");
    if (!pellucet::WriteGamePid(record->Bytes(), static_cast<DWORD>(::getpid())))
        Die(2, "cannot announce");
    return rec.ChannelId;
}

class EchoGame final : public TXR::IIPCService
{
public:
    explicit EchoGame(TXR::IIPCObject& channel) : m_channel(channel) {}

    bool OnIPCPacket(const IPCPacketHead* head, const void* data, WORD size, DWORD) override
    {
        if (head->MainCmd == 4 && head->SubCmd == 2)
        {
            m_channel.Close();
            exitCode = 0;
            return true;
        }
        if (!m_channel.Send(head->MainCmd, head->SubCmd, data, size))
            Die(4, "echo not taken");
        return true;
    }
    bool OnIPCNotify1(DWORD event) override
    {
        if (event == TXR::IPC_NOTIFY_PEER_CLOSED)
            exitCode = 5;
        return true;
    }
    bool OnIPCNotify2(DWORD) override { return true; }

    int exitCode = -1; // set when the script has ended

private:
    TXR::IIPCObject& m_channel;
};

int RunGame(int argc, char** argv)
{
    std::unique_ptr<platform::SharedRecord> record;
    const DWORD channelId = Announce(argc, argv, record);
    TXR::IIPCObject* channel = TXRCreateIPC();
    EchoGame game(*channel);
    if (!channel->Init(&game, 0) || channel->Create() == 0)
        Die(2, "channel not made");
    channel->SetPeer(channelId);
    if (!channel->Connect())
        Die(3, "connect failed");
    // Pump at least every 10 ms, as a game does once per frame, so that echoes the room had no
    // room for go out too.
    auto lastMessage = std::chrono::steady_clock::now();
    while (game.exitCode < 0)
    {
        pollfd p{channel->GetEventFd(), POLLIN, 0};
        (void)::poll(&p, 1, 10);
        if (channel->Pump(64) > 0)
            lastMessage = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - lastMessage > std::chrono::milliseconds(kWaitMs))
            Die(4, "nothing from the room in time");
    }
    TXRReleaseIPC(channel);
    return game.exitCode;
}

std::vector<std::uint8_t> Message(WORD main, WORD sub, std::vector<std::uint8_t> data)
{
    std::vector<std::uint8_t> out(pellucet::kHeadSize + data.size());
    if (pellucet::EncodeChannelMessage(main, sub, data.data(), data.size(), out) != out.size())
        Die(2, "cannot encode");
    return out;
}

int RunRaw(int argc, char** argv, std::string_view script)
{
    std::unique_ptr<platform::SharedRecord> record;
    const DWORD channelId = Announce(argc, argv, record);
    auto socket = platform::SeqPacketSocket::Connect(pellucet::ChannelSocketPath(channelId));
    if (!socket)
        Die(3, "connect failed");
    std::vector<std::vector<std::uint8_t>> datagrams;
    if (script == "garbage")
    {
        datagrams.push_back(Message(IPC_MAIN_CHANNEL, IPC_SUB_CHANNEL_CONNECT, {}));
        auto badVersion = Message(9, 1, {1});
        badVersion[0] = 2;
        auto badSize = Message(9, 2, {1, 2});
        badSize[2] = 9;
        datagrams.push_back(badVersion);
        datagrams.push_back(badSize);
        datagrams.push_back({0x01, 0x00, 0x08, 0x00, 0x09});
        datagrams.push_back(std::vector<std::uint8_t>(pellucet::kMaxPacketSize + 100, 1));
        datagrams.push_back(Message(9, 9, {7, 8, 9}));
    }
    else if (script == "noconnect")
        datagrams.push_back(Message(9, 9, {1}));
    else if (script == "deaf" || script == "closewhilebusy")
        datagrams.push_back(Message(IPC_MAIN_CHANNEL, IPC_SUB_CHANNEL_CONNECT, {}));
    else
        Die(2, "unknown script");
    for (const auto& d : datagrams)
        if (!socket->Send(d))
            Die(4, "send failed");
    if (script == "closewhilebusy")
    {
        // Reads nothing; once the test writes a byte to fd 3, says close and goes, leaving what
        // the room sent unread.
        std::uint8_t go = 0;
        if (::read(3, &go, 1) != 1)
            Die(4, "no go from the test");
        if (!socket->Send(Message(IPC_MAIN_CHANNEL, IPC_SUB_CHANNEL_CLOSE, {})))
            Die(4, "send failed");
        return 0;
    }
    if (script == "deaf")
    {
        // Never reads: only the hang-up is asked for.
        pollfd p{socket->Fd(), 0, 0};
        return ::poll(&p, 1, kWaitMs) == 1 ? 0 : 4;
    }
    // Wait for the room to end the connection (the test decides when).
    std::array<std::uint8_t, pellucet::kMaxPacketSize + 1> buf{};
    for (;;)
    {
        pollfd p{socket->Fd(), POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0)
            Die(4, "room did not end the connection");
        const auto got = socket->Receive(buf);
        if (got.status == platform::ReceiveStatus::Closed || got.status == platform::ReceiveStatus::Error)
            return 0;
    }
}

class ReplyRoom final : public pellucet::IRoomChannelSink
{
public:
    void OnChannelMessage(const IPCPacketHead& head, std::span<const std::uint8_t>) override
    {
        if (head.MainCmd == IPC_MAIN_CHANNEL && head.SubCmd == IPC_SUB_CHANNEL_CONNECT)
        {
            const std::uint8_t zero = 0;
            if (!endpoint->Send(4, 1, &zero, 1))
                Die(4, "start not taken");
        }
    }
    void OnChannelEnd(pellucet::ChannelEnd) override {}

    pellucet::RoomEndpoint* endpoint = nullptr;
};

int RunRoom(int argc, char** argv)
{
    platform::EpollDispatcher dispatcher;
    ReplyRoom room;
    std::string error;
    auto endpoint = pellucet::RoomEndpoint::Create(dispatcher, room, Arg(argc, argv, "/RoomToken:"),
                                                   Arg(argc, argv, "/ExtToken:"), &error);
    if (!endpoint)
        Die(2, error.c_str());
    room.endpoint = endpoint.get();
    endpoint->ExpectChild(::getppid());
    const char ready = 'R';
    if (::write(3, &ready, 1) != 1)
        Die(2, "cannot report ready");
    dispatcher.RunUntil([] { return false; }, std::chrono::seconds(30));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        Die(2, "usage: pellucet_test_peer game|raw|room <script> /RoomToken:<t> /ExtToken:<t>");
    const std::string_view mode = argv[1];
    if (mode == "game")
        return RunGame(argc, argv);
    if (mode == "raw")
        return RunRaw(argc, argv, argv[2]);
    if (mode == "room")
        return RunRoom(argc, argv);
    Die(2, "unknown mode");
}
