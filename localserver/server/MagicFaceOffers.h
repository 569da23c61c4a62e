// The magic faces this server sells: the ten emotions of the game's picker (ids 201 to 210, the
// pictures and movies of the magic-face folder), each for a time, bought with beans. The shop
// pages list them; the room server keeps until when each player may throw each one. Header
// only: the pages read the list without the server's library.
#pragma once

#include <cstdint>

namespace localserver
{

struct MagicFaceOffer
{
    std::uint32_t id;     // the emotion id the game's picker shows
    const char* name;     // UTF-8; the picker's tip and the table's announcement show it
    std::int64_t price;   // in beans
    std::int64_t seconds; // how long one purchase makes it usable (purchases add up)
};

inline constexpr std::int64_t kMagicFaceDaySec = 24 * 3600;

// In the order of their ids.
inline constexpr MagicFaceOffer kMagicFaceOffers[] = {
    {201, "玫瑰", 100, kMagicFaceDaySec}, {202, "飞吻", 100, kMagicFaceDaySec},
    {203, "炸弹", 200, kMagicFaceDaySec}, {204, "番茄", 100, kMagicFaceDaySec},
    {205, "啤酒", 100, kMagicFaceDaySec}, {206, "蛋糕", 200, kMagicFaceDaySec},
    {207, "钻石", 500, kMagicFaceDaySec}, {208, "鼓掌", 100, kMagicFaceDaySec},
    {209, "鸡蛋", 100, kMagicFaceDaySec}, {210, "礼花", 200, kMagicFaceDaySec},
};

// The offer of an emotion id; null for an id this server does not sell.
[[nodiscard]] constexpr const MagicFaceOffer* FindMagicFaceOffer(std::uint32_t id)
{
    for (const MagicFaceOffer& offer : kMagicFaceOffers)
        if (offer.id == id)
            return &offer;
    return nullptr;
}

} // namespace localserver
