// Fuzz target: any sequence of packets from one room link, after a log-on, seated at a table with
// a game running. Input: records of {WORD main, WORD sub, DWORD extCmd, WORD length, body}; a
// length past the input takes what is left. A refused packet reopens the link and logs on again.
#include "localserver/server/RoomServer.h"
#include "localserver/server/TotalsStore.h"
#include "net/packet/PacketHeader.h"
#include "platform/ByteReader.h"
#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"

#include <chrono>
#include <cstdint>
#include <cstring>

namespace
{

class NullLinks final : public localserver::IServerLinks
{
public:
    bool Send(DWORD, WORD, WORD, const void*, std::size_t) override { return true; }
    void Close(DWORD) override {}
};

void Feed(localserver::CRoomServer& server, DWORD link, WORD main, WORD sub, DWORD ext,
          const std::vector<std::uint8_t>& body)
{
    PacketHeader h;
    h.MainCmd = main;
    h.SubCmd = sub;
    h.ExtCmd = ext;
    (void)server.OnPacket(link, h, body.empty() ? nullptr : body.data(), body.size());
}

void EnterAndSit(localserver::CRoomServer& server, DWORD link)
{
    room::tagRoomStartInfo info;
    info.userId = 1001;
    std::strcpy(info.logonText, "t");
    server.OnLinkOpened(link);
    Feed(server, link, room::ROOM_MAIN_LOGON, room::LOGON_SUB_REQUEST_EX, 0, room::EncodeLogon(info));
    Feed(server, link, room::ROOM_MAIN_USER, room::USER_SUB_ROOM_READY, 0, {});
    Feed(server, link, room::ROOM_MAIN_USER, room::USER_SUB_SIT_DOWN, 0,
         room::EncodeSeatRequest(0, 0, "", false));
    Feed(server, link, 101, 2, 0, {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    localserver::ServerConfig config;
    config.tables = 2;
    config.openAccounts = true;
    config.chatIntervalMs = 0;
    config.game.robotDelayMs = 0;
    NullLinks links;
    localserver::CTotalsStore store;
    std::string error;
    if (!store.Open(":memory:", error))
        return 0;
    platform::ManualClock clock;
    localserver::CRoomServer server(config, links, store, clock, 1);
    DWORD link = 1;
    EnterAndSit(server, link);

    platform::ByteReader in(data, size);
    while (in.Remaining() >= 10)
    {
        WORD main = 0, sub = 0, length = 0;
        DWORD ext = 0;
        in.ReadU16LE(main);
        in.ReadU16LE(sub);
        in.ReadU32LE(ext);
        in.ReadU16LE(length);
        const std::size_t take = std::min<std::size_t>(length, in.Remaining());
        std::vector<std::uint8_t> body(take);
        in.ReadBytes(body.data(), take);
        PacketHeader h;
        h.MainCmd = main;
        h.SubCmd = sub;
        h.ExtCmd = ext;
        if (!server.OnPacket(link, h, body.empty() ? nullptr : body.data(), body.size()))
        {
            server.OnLinkClosed(link);
            EnterAndSit(server, ++link);
        }
        clock.Advance(std::chrono::milliseconds(700));
        server.Tick();
    }
    return 0;
}
