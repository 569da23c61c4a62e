// The private chat window's rules.
#include "room/window/PrivateChatRules.h"

#include "platform/Text.h"

namespace room
{

// Judges each press of the send button and prepares the line for sending. Check turns guests away
// first, then applies the speed limit, then tests the length both before and after Escape. The
// speed limit lives in the object's fields between calls, so one object has to serve one window
// throughout. Unescape is the way back, for display.
const char* const PrivateChatRules::GuestText =
    "\xD3\xCE\xBF\xCD\xB2\xBB\xC4\xDC\xCB\xBD\xC1\xC4\xA3\xAC\xC7\xEB\xCF\xC8\xD7\xA2\xB2\xE1\xB2\xA2\xB5\xC7"
    "\xC2\xBC\xD5\xCA\xBA\xC5";
const char* const PrivateChatRules::TooFastText =
    "\xC4\xFA\xCB\xB5\xBB\xB0\xCB\xD9\xB6\xC8\xCC\xAB\xBF\xEC\xC1\xCB\xA3\xAC\xC7\xEB\xD0\xDD\xCF\xA2\xD2\xBB"
    "\xCF\xC2\xA3\xA1";
const char* const PrivateChatRules::TooLongText = "\xCF\xFB\xCF\xA2\xC4\xDA\xC8\xDD\xB9\xFD\xB3\xA4";
const char* const PrivateChatRules::PeerGuestText =
    "\xC4\xFA\xBA\xC3\xA3\xAC\xD7\xEA\xCA\xAF\xBB\xE1\xD4\xB1\xB2\xC5\xC4\xDC\xD3\xEB\xD3\xCE\xBF\xCD\xCB\xBD"
    "\xC1\xC4\xA3\xA1";
const char* const PrivateChatRules::SystemSender = "\xCF\xB5\xCD\xB3\xCF\xFB\xCF\xA2";

PrivateChatRules::Result PrivateChatRules::Check(std::string_view input, BYTE ownMemberLevel)
{
    Result r;
    if (ownMemberLevel == 0)
    {
        r.verdict = Verdict::Guest;
        return r;
    }
    // The cut to 32 bits is harmless to the tests below: unsigned subtraction gives the right
    // elapsed time even when the counter wraps between two presses.
    const DWORD now = static_cast<DWORD>(m_clock.NowMs());
    if (m_blocked)
    {
        // A press during the silence changes no field, so it does not lengthen the five seconds.
        if (now - m_blockStart < 5000)
        {
            r.verdict = Verdict::TooFast;
            return r;
        }
        m_windowStart = now;
        m_count = 0;
        m_blocked = false;
    }
    // Presses at 10000, 10500 and 11000 bring m_count to 3; one at 12000 is Blocked, one at 16999
    // TooFast, and one at 17000 starts a new count.
    if (now - m_windowStart < 3000 && m_count > 2)
    {
        m_blocked = true;
        m_blockStart = now;
        r.verdict = Verdict::Blocked;
        return r;
    }
    if (m_count > 2)
    {
        m_windowStart = now;
        m_count = 0;
    }
    // Zero stands for a window not yet started.
    if (m_windowStart == 0)
        m_windowStart = now;
    ++m_count;
    if (input.size() > kMaxInputBytes)
    {
        r.verdict = Verdict::TooLong;
        return r;
    }
    if (input.empty())
        return r;
    r.text = Escape(input);
    // 500 "<" become 2,000 bytes: a line that does not fit whole is not cut mid-entity.
    if (r.text.size() > kMaxBodyBytes)
    {
        r.text.clear();
        r.verdict = Verdict::TooLong;
        return r;
    }
    r.verdict = Verdict::Send;
    return r;
}

std::string PrivateChatRules::Escape(std::string_view text)
{
    return platform::EscapeAngles(text);
}

std::string PrivateChatRules::Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text.substr(i, 4) == "&lt;")
        {
            out += '<';
            // With the loop's own step this skips all four bytes of the entity.
            i += 3;
        }
        else if (text.substr(i, 4) == "&gt;")
        {
            out += '>';
            i += 3;
        }
        else
            out += text[i];
    }
    return out;
}

} // namespace room
