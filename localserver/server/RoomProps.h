// The room's props that this server sells and honours, under the ids the room uses (its prop
// menu and the chat bar's trumpet and fireworks). The shop pages list them; the room server
// keeps what a player holds and what each use does. Header only: the pages read the list
// without the server's library.
#pragma once

#include <cstdint>

namespace localserver
{

// What one use of a prop does.
enum class PropKind
{
    Broadcast,          // a trumpet line or a fireworks show: one taken per line or show sent
    ClearNegativeScore, // a score below 0 becomes 0
    ClearFlees,         // the flee count becomes 0
    NoLoss,             // for a time, a game lost takes no score points
    DoubleScore,        // for a time, a game won gives twice its score points
};

// A timed prop's effect as it is stored (the number is kept in the totals file).
enum class PropEffect : int
{
    NoLoss = 1,
    DoubleScore = 2,
};

struct RoomPropOffer
{
    std::uint32_t id;   // the room's prop id
    const char* name;   // UTF-8, as the room names it
    std::int64_t price; // in beans
    const char* note;   // UTF-8: what it does here
    PropKind kind;
    std::int64_t seconds; // how long a timed prop lasts (0 for the others)
};

// In the order the room's prop menu shows them, then the chat bar's two.
inline constexpr RoomPropOffer kRoomPropOffers[] = {
    {8, "不负分(1天)", 800, "一天内输掉的对局不扣积分（金豆照常结算），可累加", PropKind::NoLoss, 24 * 3600},
    {7, "双倍积分(1天)", 800, "一天内赢得的积分翻倍（金豆照常结算），可累加", PropKind::DoubleScore, 24 * 3600},
    {6, "不负分(2小时)", 200, "两小时内输掉的对局不扣积分（金豆照常结算），可累加", PropKind::NoLoss, 2 * 3600},
    {5, "双倍积分(2小时)", 200, "两小时内赢得的积分翻倍（金豆照常结算），可累加", PropKind::DoubleScore, 2 * 3600},
    {2, "负分清零", 500, "积分为负数时清为零", PropKind::ClearNegativeScore, 0},
    {3, "逃跑率清零", 300, "逃跑次数清为零", PropKind::ClearFlees, 0},
    {1, "小喇叭", 200, "说一句话，房间里的每一位玩家都能看到，每条用掉一个", PropKind::Broadcast, 0},
    {4, "烟花", 300, "放一场烟花，房间里的每一位玩家都能看到，每场用掉一个", PropKind::Broadcast, 0},
};

// The offer of a prop id; null for a prop this server does not sell.
[[nodiscard]] constexpr const RoomPropOffer* FindRoomPropOffer(std::uint32_t id)
{
    for (const RoomPropOffer& offer : kRoomPropOffers)
        if (offer.id == id)
            return &offer;
    return nullptr;
}

// The effect a timed prop stores; NoLoss or DoubleScore only.
[[nodiscard]] constexpr PropEffect EffectOf(PropKind kind)
{
    return kind == PropKind::NoLoss ? PropEffect::NoLoss : PropEffect::DoubleScore;
}

} // namespace localserver
