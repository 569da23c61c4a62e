// Computer player decisions: bid on hand strength, lead the lowest group, follow with the smallest
// beating play, keep bombs unless the game is at stake.
#include "localserver/referee/LandRobot.h"

#include "games/land/logic/GameLogic.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace localserver
{

namespace
{

// An opponent with this many cards or fewer puts the game at stake: bombs may be spent.
constexpr BYTE kStakeCards = 4;

bool IsBombType(LandCardType type)
{
    return type == LAND_CARD_BOMB || type == LAND_CARD_ROCKET;
}

bool IsPartner(const LandPlayView& v, WORD other)
{
    return v.chair != v.landlordChair && other != v.landlordChair && other < 3;
}

} // namespace

int CLandRobot::HandStrength(const LandCard* hand, BYTE count)
{
    if (hand == nullptr || count > LAND_MAX_CARDS)
        return 0;
    int strength = 0;
    int perRank[18] = {};
    for (BYTE i = 0; i < count; ++i)
    {
        const BYTE rank = CGameLogic::RankOf(hand[i]);
        if (rank < 18)
            ++perRank[rank];
        if (hand[i] == LAND_BIG_JOKER)
            strength += 4;
        else if (hand[i] == LAND_SMALL_JOKER)
            strength += 3;
        else if (rank == 15)
            strength += 2;
        else if (rank == 14)
            strength += 1;
    }
    for (int rank = 3; rank <= 15; ++rank)
        if (perRank[rank] == 4)
            strength += 4;
    return strength;
}

BYTE CLandRobot::ChooseCall(const LandCard* hand, BYTE count, BYTE highest, bool forced)
{
    const int strength = HandStrength(hand, count);
    BYTE wanted = 0;
    if (strength >= 12)
        wanted = 3;
    else if (strength >= 9)
        wanted = 2;
    else if (strength >= 6)
        wanted = 1;
    const BYTE floor = highest <= 3 ? highest : 0;
    if (wanted > floor)
        return wanted;
    if (forced)
        return static_cast<BYTE>(std::min<int>(floor + 1, 3));
    return 255;
}

bool CLandRobot::ChooseDouble(const LandCard* hand, BYTE count)
{
    return HandStrength(hand, count) >= 10;
}

bool CLandRobot::ChoosePlay(const LandPlayView& view, LandCardPlay& out)
{
    out = {};
    if (view.hand == nullptr || view.handCount == 0 || view.handCount > LAND_MAX_CARDS)
        return false;
    std::array<LandCard, LAND_MAX_CARDS> hand{};
    std::memcpy(hand.data(), view.hand, view.handCount);
    CGameLogic::ArrangeCards(hand.data(), view.handCount);

    const bool leads = view.tableChair >= 3 || view.tableChair == view.chair || view.tableCount == 0;
    std::array<LandCard, LAND_MAX_CARDS> table{};
    BYTE tableCount = 0;
    if (!leads && view.tableCards != nullptr && view.tableCount <= LAND_MAX_CARDS)
    {
        tableCount = view.tableCount;
        std::memcpy(table.data(), view.tableCards, tableCount);
        CGameLogic::ArrangeCards(table.data(), tableCount);
    }

    // The whole hand in one play ends the game: always take it.
    const LandCardType whole = CGameLogic::ClassifyCards(view.handCount, hand.data());
    if (whole != LAND_CARD_ERROR &&
        (leads || CGameLogic::Beats(table.data(), tableCount, hand.data(), view.handCount)))
    {
        out.count = view.handCount;
        std::memcpy(out.cards, hand.data(), view.handCount);
        return true;
    }

    std::array<LandCardPlay, LAND_MAX_HINTS> hints{};
    const std::size_t found = CGameLogic::FindBeatingPlays(
        hand.data(), view.handCount, table.data(), leads ? 0 : tableCount, hints.data(), hints.size());
    if (leads)
    {
        // The hint list starts with the lowest group and moves bombs and bomb-breaking plays behind.
        if (found == 0)
        {
            out.count = 1;
            out.cards[0] = hand[view.handCount - 1];
            return true;
        }
        out = hints[0];
        return true;
    }

    if (IsPartner(view, view.tableChair))
        return false;

    LandCardGroups groups{};
    CGameLogic::GroupCards(groups, hand.data(), view.handCount);
    bool hasRocket = false;
    {
        bool small = false;
        bool big = false;
        for (BYTE i = 0; i < view.handCount; ++i)
        {
            small = small || hand[i] == LAND_SMALL_JOKER;
            big = big || hand[i] == LAND_BIG_JOKER;
        }
        hasRocket = small && big;
    }
    for (std::size_t i = 0; i < found; ++i)
    {
        const LandCardType type = CGameLogic::ClassifyCards(hints[i].count, hints[i].cards);
        if (IsBombType(type) || CGameLogic::BreaksBomb(hints[i].cards, hints[i].count, groups, hasRocket))
            continue;
        out = hints[i];
        return true;
    }

    // Only a bomb, the rocket or a broken bomb beats the table: spend it when an opponent is close
    // to going out.
    bool atStake = false;
    for (WORD c = 0; c < 3; ++c)
        if (c != view.chair && !IsPartner(view, c) && view.cardCounts[c] <= kStakeCards)
            atStake = true;
    if (!atStake)
        return false;
    for (std::size_t i = 0; i < found; ++i)
    {
        if (IsBombType(CGameLogic::ClassifyCards(hints[i].count, hints[i].cards)))
        {
            out = hints[i];
            return true;
        }
    }
    if (found > 0)
    {
        out = hints[0];
        return true;
    }
    return false;
}

} // namespace localserver
