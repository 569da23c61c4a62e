// CLandRobot: the decisions of a computer player (and of a seat played for a silent client).
#pragma once

#include "games/land/logic/LandCard.h"
#include "platform/WinTypes.h"

namespace localserver
{

// What a seat sees when it is its turn to play: its own hand and the public state of the table.
struct LandPlayView
{
    const LandCard* hand = nullptr; // the seat's cards, any order
    BYTE handCount = 0;
    WORD chair = 0;           // the seat itself
    WORD landlordChair = 0;   // 0..2
    WORD tableChair = 0xFFFF; // chair whose play lies on the table; 0xFFFF or `chair`: the seat leads
    const LandCard* tableCards = nullptr;
    BYTE tableCount = 0;
    BYTE cardCounts[3] = {}; // cards left per chair
};

// A simple, sound strategy over the card rules' hint search. Stateless: every decision is a pure
// function of its arguments.
class CLandRobot
{
public:
    // Hand strength from the high cards and bombs; used for bids and doubles.
    [[nodiscard]] static int HandStrength(const LandCard* hand, BYTE count);
    // The score to call (1..3) or 255 for no call. `highest` is the best call so far (0 none);
    // `forced` means the seat may not pass the call.
    [[nodiscard]] static BYTE ChooseCall(const LandCard* hand, BYTE count, BYTE highest, bool forced);
    // Whether to kick (a farmer) or pull (the landlord).
    [[nodiscard]] static bool ChooseDouble(const LandCard* hand, BYTE count);
    // The play to make; false means pass (never returned when the seat leads). The play is in rank
    // order.
    [[nodiscard]] static bool ChoosePlay(const LandPlayView& view, LandCardPlay& out);
};

} // namespace localserver
