// Reads any bytes as a packet from the presence server (12-byte header, then the body) the way
// the link does: a ping is echoed with its body unchanged, anything else is ignored, nothing
// crashes or reads past the body.
#include "net/packet/PacketHeader.h"
#include "panels/vimbrel/PresenceLink.h"
#include "platform/ByteReader.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::ByteReader r(data, size);
    PacketHeader h;
    std::uint32_t ext = 0;
    if (!r.ReadU16LE(h.Size) || !r.ReadU8(h.Flag) || !r.ReadU8(h.Version) || !r.ReadU32LE(ext) ||
        !r.ReadU16LE(h.MainCmd) || !r.ReadU16LE(h.SubCmd))
        return 0;
    h.ExtCmd = ext;
    const std::uint8_t* body = data + net::kPacketHeaderSize;
    const std::size_t length = size - net::kPacketHeaderSize;
    std::vector<std::uint8_t> echo;
    if (vimbrel::EchoOf(h, length ? body : nullptr, length, echo))
    {
        if (h.MainCmd != vimbrel::kPingMain || h.SubCmd != vimbrel::kPingSub || echo.size() != length ||
            (length && std::memcmp(echo.data(), body, length) != 0) || length > vimbrel::kMaxEchoBody)
            std::abort();
    }
    // The identity body of any text is 48 bytes with its digest's zero at 44.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto identity = vimbrel::IdentityBody(1, 2, 3, text);
    if (identity.size() != vimbrel::kIdentityBody || identity[44] != 0)
        std::abort();
    return 0;
}
