// The private chat window's rules: who may chat with whom, the speed limit of one window, the
// length of a line and its "<" ">" entities. Room thread, no windows.
#pragma once

#include "platform/Clock.h"
#include "platform/WinTypes.h"

#include <string>
#include <string_view>

namespace room
{

class PrivateChatRules
{
public:
    enum class Verdict
    {
        Send,    // `text` holds the escaped line to send
        Guest,   // guests may not chat privately: GuestText
        TooFast, // the window is silenced: TooFastText
        Blocked, // the fourth line within 3 seconds: refused without a word, silenced for 5
        TooLong, // TooLongText; the input stays
        Empty,   // nothing to send
    };
    struct Result
    {
        Verdict verdict = Verdict::Empty;
        std::string text; // code page 936, "<" and ">" as entities
    };

    // `clock` is borrowed and outlives the rules.
    explicit PrivateChatRules(const platform::IClock& clock) : m_clock(clock) {}

    // One press of the send button with the input text (code page 936). The speed limit counts
    // every attempt after the guest check, also empty and too long ones.
    [[nodiscard]] Result Check(std::string_view input, BYTE ownMemberLevel);

    // Whether the own user may open a chat with a peer: a plain member below diamond (11) without
    // the privilege byte may not chat with a guest (PeerGuestText).
    [[nodiscard]] static bool MayChatWith(BYTE ownMemberLevel, BYTE ownPrivilege, BYTE peerMemberLevel)
    {
        return !(ownMemberLevel < 11 && ownPrivilege == 0 && peerMemberLevel == 0);
    }
    // "<" and ">" as entities, and back for display (the chat box escapes player text itself).
    [[nodiscard]] static std::string Escape(std::string_view text);
    [[nodiscard]] static std::string Unescape(std::string_view text);

    static constexpr std::size_t kMaxInputBytes = 500;
    static constexpr std::size_t kMaxBodyBytes = 511; // the request's text field with its terminator
    static constexpr DWORD kNoticeColour = 0x0054FF;

    static const char* const GuestText;     // 游客不能私聊，请先注册并登录帐号
    static const char* const TooFastText;   // 您说话速度太快了，请休息一下！
    static const char* const TooLongText;   // 消息内容过长
    static const char* const PeerGuestText; // 您好，钻石会员才能与游客私聊！
    static const char* const SystemSender;  // 系统消息

private:
    const platform::IClock& m_clock;
    DWORD m_windowStart = 0;
    int m_count = 0;
    bool m_blocked = false;
    DWORD m_blockStart = 0;
};

} // namespace room
