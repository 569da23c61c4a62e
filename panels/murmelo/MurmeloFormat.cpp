// The chat box's message blocks.
#include "panels/murmelo/MurmeloFormat.h"

#include <cstdio>

namespace murmelo
{
namespace
{

// Fixed texts of the blocks in code page 936.
constexpr std::string_view kSays = "\xB6\xD4";          // "对" ("[a] 对 [b] 说:")
constexpr std::string_view kSaid = "\xCB\xB5:";         // "说:"
constexpr std::string_view kBroadcastOpen = "\xA1\xBE"; // "【"
constexpr std::string_view kBroadcastClose =
    "\xA1\xBF\xCD\xA8\xB9\xFD\xB9\xE3\xB2\xA5\xCB\xB5:"; // "】通过广播说:"

// Works in one pass from left to right and does not search what it has just inserted, so `with`
// may contain `what`. The result is built in a second string, which keeps the positions in `s`
// valid during the search.
void ReplaceAll(std::string& s, std::string_view what, std::string_view with)
{
    // An empty pattern is found at every position without moving `from` on, so the loop below
    // would not end.
    if (what.empty())
        return;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = s.find(what, from)) != std::string::npos; from = at + what.size())
    {
        out.append(s, from, at - from);
        out.append(with);
    }
    // A match moves `from` past at least one character, so 0 means there was none and `s` stays as
    // it is.
    if (from == 0)
        return;
    out.append(s, from, std::string::npos);
    s = std::move(out);
}

std::string Str(std::string_view v)
{
    return std::string(v);
}

} // namespace

std::string ColourText(DWORD colour)
{
    // Seven characters and the NUL; masking each channel to one byte keeps it at two digits.
    char buffer[8];
    // Red is the lowest byte, so the channels are taken from the low end up: 0x2F4C92 gives 92,
    // 4C, 2F and so "#924C2F".
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    return buffer;
}

// Going byte by byte is sound in code page 936: the second byte of a double-byte character is 0x40
// or higher, and the characters replaced here all lie below that, so no Chinese character is
// split.
std::string EscapeUserText(std::string_view text, bool blanks)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case ' ':
            // HTML folds a run of ordinary blanks into one; &nbsp; keeps the typed spacing. Names
            // and paths pass false and keep the plain blank.
            if (blanks)
                out += "&nbsp;";
            else
                out += ' ';
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

void CMurmeloFormat::SetEmotionPath(std::string_view path)
{
    m_path = std::string(path);
    // The folder lands inside a quoted src attribute, where a bare quote would end the attribute
    // early. Blanks stay blanks, since a no-break space would name another folder.
    const std::string folder = EscapeUserText(path, false);
    for (int k = 1; k <= 42; ++k)
    {
        char code[8];
        char html[32];
        // Codes count from 0 and pictures from 1: k = 1 pairs "/:00" with "/01.gif", k = 42 pairs
        // "/:41" with "/42.gif".
        std::snprintf(code, sizeof code, "/:%02d", k - 1);
        std::snprintf(html, sizeof html, "/%02d.gif\" />", k);
        m_emotions.emplace_back(code, "<img src=\"" + folder + html);
    }
}

std::string CMurmeloFormat::PrepareText(int kind, std::string_view text, bool hasSender) const
{
    // Players' texts are shown as typed: nothing in them is markup.
    std::string s = (kind == 3 || kind == 4) ? EscapeUserText(text, true) : std::string(text);
    // Must follow the escaping, which would otherwise turn the picture tags into visible text. The
    // codes hold only characters that escaping leaves alone, so they still match. With a code
    // listed twice the earlier entry wins, as nothing is left for the later one.
    for (const auto& [code, html] : m_emotions)
        ReplaceAll(s, code, html);
    if (kind == 1 || hasSender)
    {
        // The pair goes first; replacing "\r" before it would make two breaks out of one "\r\n".
        ReplaceAll(s, "\r\n", "<br>");
        ReplaceAll(s, "\r", "<br>");
        ReplaceAll(s, "\n", "<br>");
    }
    return s;
}

std::string CMurmeloFormat::Format(int kind, std::string_view from, std::string_view to,
                                   std::string_view text, DWORD colour) const
{
    const std::string colourText = ColourText(colour);
    // Names are typed by players: always plain text.
    const std::string who = EscapeUserText(from, false);
    const std::string whom = EscapeUserText(to, false);
    switch (kind)
    {
    // Skips PrepareText: no escaping, no pictures, and line breaks inside the text stay as they
    // are.
    case 0:
        return std::string(text) + "<br>";
    case 1:
        return "<dl><dt class=\"sys\"></dt><dd  style=\"color:" + colourText + "\">" +
               PrepareText(kind, text, false) + "</dd></dl>";
    case 2:
    // Both kinds share one layout. They differ in the class, which follows the mode for kind 3
    // only, and in PrepareText, which escapes the text of kind 3 but not of kind 2.
    case 3:
    {
        // A line without a sender gives an empty block, which CMurmelo::AddMessage does not
        // append.
        if (from.empty())
            return {};
        const char* cls = kind == 2 ? "gm" : (m_mode == 1 ? "user" : "userFe");
        const std::string body = PrepareText(kind, text, true);
        std::string head;
        // A target changes the whole heading: "ann" alone gives "ann:", while "ann" to "bob" gives
        // "[ann] 对 [bob] 说:".
        if (!to.empty())
            head = "[" + who + "] " + Str(kSays) + " [" + whom + "] " + Str(kSaid);
        else
            head = who + ":";
        return "<dl><dt class=\"" + std::string(cls) + "\">" + head + "</dt><dd style=\"color:" + colourText +
               "\">" + body + "</dd></dl>";
    }
    // A broadcast goes to everyone, so `to` is not used.
    case 4:
        if (from.empty())
            return {};
        return "<dl class=\"laba\"><dt>" + Str(kBroadcastOpen) + who + Str(kBroadcastClose) +
               "</dt><dd style=\"color:" + colourText + "\">" + PrepareText(kind, text, true) + "</dd></dl>";
    default:
        return {};
    }
}

} // namespace murmelo
