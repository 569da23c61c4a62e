// Feeds random bytes to every card-game record decoder; nothing may crash or read out of bounds.
#include "games/land/protocol/LandProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    // Two bytes pick the sub command (or the scene status), the rest is the record.
    const WORD sub = static_cast<WORD>(data[0] | (data[1] << 8));
    const std::uint8_t* body = data + 2;
    const std::size_t bodySize = size - 2;
    (void)land::CheckGamePacket(sub, body, bodySize);
    (void)land::CheckClientPacket(sub, body, bodySize);

    land::tagLandOutCards outCards;
    if (land::DecodeOutCards(body, bodySize, outCards))
    {
        std::uint8_t sum = 0;
        for (BYTE i = 0; i < outCards.count; ++i)
            sum = static_cast<std::uint8_t>(sum + outCards.cards[i]);
        (void)sum;
    }
    land::tagLandGameEnd end;
    land::LandRemainingCards remaining;
    if (land::DecodeGameEnd(body, bodySize, end, remaining))
    {
        for (int chair = 0; chair < 3; ++chair)
            (void)std::memchr(remaining.cards[chair], 0x4F, remaining.count[chair]);
    }
    land::tagLandFlagCount flag;
    if (land::DecodeFlagCount(body, bodySize, flag))
        (void)std::strlen(flag.text);
    land::LandScene scene;
    (void)land::DecodeScene(static_cast<BYTE>(sub), body, bodySize, scene);
    return 0;
}
