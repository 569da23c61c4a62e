// The room chat's rules.
#include "room/window/ChatRules.h"

namespace room
{

// 您好，游客和注册用户的聊天字数不能超过60个字符
const char* const ChatRules::TooLongText =
    "\xC4\xFA\xBA\xC3\xA3\xAC\xD3\xCE\xBF\xCD\xBA\xCD\xD7\xA2\xB2\xE1\xD3\xC3\xBB\xA7\xB5\xC4\xC1\xC4\xCC\xEC"
    "\xD7\xD6\xCA\xFD\xB2\xBB\xC4\xDC\xB3\xAC\xB9\xFD"
    "60"
    "\xB8\xF6\xD7\xD6\xB7\xFB";
// 您说话速度太快了，请休息一下！
const char* const ChatRules::TooFastText =
    "\xC4\xFA\xCB\xB5\xBB\xB0\xCB\xD9\xB6\xC8\xCC\xAB\xBF\xEC\xC1\xCB\xA3\xAC\xC7\xEB\xD0\xDD\xCF\xA2\xD2\xBB"
    "\xCF\xC2\xA3\xA1";
// 您好，只有钻石会员才能选择聊天文字颜色。
const char* const ChatRules::ColourRefusedText =
    "\xC4\xFA\xBA\xC3\xA3\xAC\xD6\xBB\xD3\xD0\xD7\xEA\xCA\xAF\xBB\xE1\xD4\xB1\xB2\xC5\xC4\xDC\xD1\xA1\xD4\xF1"
    "\xC1\xC4\xCC\xEC\xCE\xC4\xD7\xD6\xD1\xD5\xC9\xAB\xA1\xA3";
// 您好，游客不能使用道具！
const char* const ChatRules::GuestPropText =
    "\xC4\xFA\xBA\xC3\xA3\xAC\xD3\xCE\xBF\xCD\xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3\xB5\xC0\xBE\xDF\xA3\xA1";

ChatVerdict ChatRules::Check(std::string_view text, BYTE memberLevel, BYTE operatorFlag)
{
    // Counts bytes, so 60 bytes hold 30 two-byte characters. It comes first and applies to
    // operators too; a refusal here leaves the speed counters alone.
    if (memberLevel < kDiamondLevel && text.size() > kMaxPlainBytes)
        return ChatVerdict::TooLong;
    if (operatorFlag != 0 && operatorFlag != 255)
        return ChatVerdict::Pass; // operators have no speed limit
    const DWORD now = static_cast<DWORD>(m_clock.NowMs());
    if (m_blocked)
    {
        if (now - m_blockStart < kBlockMs)
            return ChatVerdict::TooFast;
        // The first message after the block opens a new window and is counted in it.
        m_windowStart = now;
        m_count = 0;
        m_blocked = false;
    }
    // Example: messages at ticks 1000, 1500 and 2000 pass, and one at 2500 starts the block. Until
    // 7499 the answer is TooFast; at 7500 chatting works again.
    if (now - m_windowStart < kWindowMs && m_count >= kMessagesPerWindow)
    {
        m_blocked = true;
        m_blockStart = now;
        return ChatVerdict::Blocked;
    }
    // Three are counted but the window has run out, so a new one begins. With fewer than three
    // counted, the old window start is kept however long ago it was.
    if (m_count >= kMessagesPerWindow)
    {
        m_windowStart = now;
        m_count = 0;
    }
    if (m_windowStart == 0)
        m_windowStart = now;
    ++m_count;
    return ChatVerdict::Pass;
}

} // namespace room
