// Feeds arbitrary datagrams to the channel message decoder and re-encodes what it accepts.
#include "outside/pellucet/ChannelRecords.h"

#include <array>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    pellucet::ChannelMessage msg;
    if (pellucet::DecodeChannelMessage(std::span(data, size), msg) != pellucet::DecodeStatus::Ok)
        return 0;
    // What was accepted must encode back to the very same bytes.
    std::array<std::uint8_t, pellucet::kMaxPacketSize> out{};
    const std::size_t n = pellucet::EncodeChannelMessage(msg.head.MainCmd, msg.head.SubCmd, msg.data.data(),
                                                         msg.data.size(), out);
    if (n != size || std::memcmp(out.data(), data, size) != 0)
        std::abort();
    IPCMapRecord rec;
    (void)pellucet::DecodeMapRecord(msg.data, rec);
    return 0;
}
