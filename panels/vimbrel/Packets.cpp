// The presence link's packets: the identity body and the echo of a ping.
#include "panels/vimbrel/PresenceLink.h"

#include "outside/sealvorn/Sealvorn.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

namespace vimbrel
{

std::vector<std::uint8_t> IdentityBody(std::int32_t webGameId, std::int32_t tnid, std::int32_t userId,
                                       const std::string& identityText)
{
    // Zero-filled, so the text ends in a zero whatever the digest call writes before the last
    // byte.
    char digest[33] = {};
    SealvornDigest(identityText.substr(0, 127).c_str(), digest);
    // The ids take bytes 0 to 11 and the digest with its zero bytes 12 to 44; the zero fill
    // supplies bytes 45 to 47.
    std::vector<std::uint8_t> body(kIdentityBody, 0);
    platform::ByteWriter w(body.data(), body.size());
    w.WriteU32LE(static_cast<std::uint32_t>(webGameId));
    w.WriteU32LE(static_cast<std::uint32_t>(tnid));
    w.WriteU32LE(static_cast<std::uint32_t>(userId));
    w.WriteBytes(digest, 33);
    return body;
}

bool EchoOf(const PacketHeader& header, const std::uint8_t* body, std::size_t length, std::vector<std::uint8_t>& echo)
{
    // A body of 256 bytes passes and one of 257 does not. A null body is accepted only with length
    // 0, and a rejected packet leaves echo untouched.
    if (header.MainCmd != kPingMain || header.SubCmd != kPingSub || length > kMaxEchoBody || (length && !body))
        return false;
    platform::ByteReader r(body, length);
    echo.assign(length, 0);
    return length == 0 || r.ReadBytes(echo.data(), length);
}

} // namespace vimbrel
