// The room chat's rules: message length, chatting speed, text colour and props, by member level.
#pragma once

#include "platform/Clock.h"
#include "platform/WinTypes.h"

#include <string_view>

namespace room
{

// What the rules say about one message.
enum class ChatVerdict
{
    Pass,    // send it
    TooLong, // over 60 bytes below diamond membership: tell the player (TooLongText)
    TooFast, // chatting is blocked for a while: tell the player (TooFastText)
    Blocked, // the fourth message within 3 seconds: refused without a word, the block starts
};

// The chat bar's checks of the room (one per room dialog). Below member level 11 (diamond) a
// message may hold at most 60 bytes. Unless the player is an operator (flag neither 0 nor 255),
// three messages fit in a window of 3 seconds; a fourth within it blocks chatting for 5 seconds.
// Times come from the injected clock as a millisecond tick count; differences are unsigned, so
// the tick count may wrap. Room thread.
class ChatRules
{
public:
    // `clock` is borrowed and must outlive the rules.
    explicit ChatRules(const platform::IClock& clock) : m_clock(clock) {}

    // Checks a message (code page 936 bytes) of a player with this member level and operator
    // flag; a Pass counts it against the speed limit.
    [[nodiscard]] ChatVerdict Check(std::string_view text, BYTE memberLevel, BYTE operatorFlag);

    // Diamond members (level 11 and above) may choose their text colour.
    [[nodiscard]] static bool CanChooseColour(BYTE memberLevel) { return memberLevel >= kDiamondLevel; }
    // Guests (level 0) may not use the trumpet or the fireworks.
    [[nodiscard]] static bool CanUseProps(BYTE memberLevel) { return memberLevel != 0; }

    // The chat-box texts (code page 936): over-long message, too fast, colour refused; and the
    // box text for a guest's prop.
    static const char* const TooLongText;
    static const char* const TooFastText;
    static const char* const ColourRefusedText;
    static const char* const GuestPropText;
    // Colour of the rules' chat-box lines (0x00BBGGRR).
    static constexpr DWORD kNoticeColour = 0x0054FF;

    static constexpr BYTE kDiamondLevel = 11;
    static constexpr std::size_t kMaxPlainBytes = 60;
    static constexpr DWORD kWindowMs = 3000;
    static constexpr int kMessagesPerWindow = 3;
    static constexpr DWORD kBlockMs = 5000;

private:
    const platform::IClock& m_clock; // tick source (borrowed)
    DWORD m_windowStart = 0;         // tick at which the counting window began; 0: none yet
    int m_count = 0;                 // messages counted in the window
    bool m_blocked = false;          // chatting is blocked
    DWORD m_blockStart = 0;          // tick at which the block began
};

} // namespace room
