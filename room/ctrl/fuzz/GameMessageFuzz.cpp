// Feeds the room's end of the game channel with what a hostile game could send: the input is a
// run of messages {WORD main; WORD sub; WORD length; data}, handled by a logged-on room whose
// server link is a fake socket.
#include "room/ctrl/GameChannel.h"
#include "room/core/tests/RoomFakes.h"

#include "platform/ByteReader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

struct Room
{
    Room()
    {
        fixture.LogOn(4, 3);
        channel = std::make_unique<room::CIPCChannel>(fixture.core, room::GameChannelOptions{});
        fixture.core.SetGameChannel(channel.get());
    }
    roomtest::CoreFixture fixture;
    std::unique_ptr<room::CIPCChannel> channel;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Room* room = new Room(); // one room for the whole run, like a long game
    platform::ByteReader r(data, size);
    while (true)
    {
        WORD main = 0, sub = 0, length = 0;
        r.ReadU16LE(main);
        r.ReadU16LE(sub);
        r.ReadU16LE(length);
        if (!r.Ok())
            break;
        std::vector<std::uint8_t> body(std::min<std::size_t>(length, r.Remaining()));
        if (!r.ReadBytes(body.data(), body.size()))
            break;
        room->channel->OnGameMessage(main, sub, body);
        room->fixture.ui.RunPending();
    }
    room->fixture.socket.sent.clear();
    room->fixture.lobby.log.clear();
    room->fixture.host.log.clear();
    return 0;
}
