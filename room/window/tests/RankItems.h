// Ranking items as the room server sends them, for the panel's tests.
#pragma once

#include "platform/ByteWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace room::testing
{

// A 61-byte top-list item.
inline std::vector<std::uint8_t> TopItem(std::uint16_t rank, std::int64_t score, std::uint32_t games,
                                         std::uint32_t wins)
{
    std::vector<std::uint8_t> item;
    platform::ByteWriter w(item);
    w.WriteZeros(2);
    w.WriteU16LE(rank);
    w.WriteZeros(6);
    w.WriteI64LE(score);
    w.WriteU32LE(games);
    w.WriteU32LE(wins);
    w.WriteZeros(61 - 26);
    return item;
}

// A 37-byte detail item; `level` is code page 936 (at most 15 bytes).
inline std::vector<std::uint8_t> DetailItem(std::uint8_t kind, std::int64_t score, std::uint32_t games,
                                            std::uint32_t wins, const std::string& level)
{
    std::vector<std::uint8_t> item;
    platform::ByteWriter w(item);
    w.WriteZeros(2);
    w.WriteU8(kind);
    w.WriteI64LE(score);
    w.WriteU32LE(games);
    w.WriteU32LE(wins);
    w.WriteZeros(2);
    w.WriteFixedString(level, 16);
    return item;
}

} // namespace room::testing
