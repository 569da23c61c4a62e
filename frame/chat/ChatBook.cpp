/*
 * Turns each kind of chat message into coloured rows with an icon, and holds the rules for sending
 * and for face codes. The line methods notify the game first, even for a null text, then convert
 * the bytes to UTF-16 and pass them to ChatLines.
 */
#include "frame/chat/ChatBook.h"

#include "frame/chat/FaceCode.h"
#include "platform/Text.h"

#include <cstdio>

namespace TXR
{
namespace
{

std::u16string Wide(const char* gbk)
{
    if (!gbk)
        return {};
    return platform::GbkToUtf16(gbk, platform::Conversion::Lossy).value_or(std::u16string());
}

} // namespace

ChatBook::ChatBook(ChatLines& lines, BubbleBoard* bubbles, ChatNotify notify)
    : m_lines(lines), m_bubbles(bubbles), m_notify(std::move(notify))
{
}

void ChatBook::Notify(int kind, const char* text, const char* sender)
{
    if (m_notify)
        m_notify(kind, text ? text : "", sender ? sender : "");
}

void ChatBook::AddSystemLine(const char* text)
{
    Notify(CHAT_NOTIFY_SYSTEM, text, "");
    if (text)
        m_lines.AddLine(Wide(text), m_colours.system, CHAT_ICON_SYSTEM);
}

void ChatBook::AddUserChatLine(const char* sender, const char* text, int icon)
{
    Notify(CHAT_NOTIFY_USER, text, sender);
    // AddLine must come first: it may clear a full log, while AppendText never does and continues
    // the last row, so the text stays with its sender.
    m_lines.AddLine(Wide(sender) + u":", m_colours.system, icon);
    if (text)
        m_lines.AppendText(m_colours.chat, Wide(text));
}

void ChatBook::AddGMChatLine(const char* sender, const char* text)
{
    Notify(CHAT_NOTIFY_GM, text, sender);
    m_lines.AddLine(Wide(sender) + u":", m_colours.gm, CHAT_ICON_GM);
    if (text)
        m_lines.AppendText(m_colours.gm, Wide(text));
}

void ChatBook::AddNormalLine(const char* text)
{
    Notify(CHAT_NOTIFY_NORMAL, text, "");
    if (text)
        m_lines.AddLine(Wide(text), m_colours.normal, -1);
}

void ChatBook::AddAwardLine(const char* text)
{
    Notify(CHAT_NOTIFY_NORMAL, text, "");
    if (text)
        m_lines.AddLine(Wide(text), m_colours.gm, CHAT_ICON_AWARD);
}

void ChatBook::ShowBubble(WORD seat, const char* text)
{
    if (m_bubbles && text)
        m_bubbles->SetText(seat, Wide(text), m_colours.bubble);
}

bool SendEditText(std::string& edit, bool hasOwnUser, const ChatSend& send, DWORD colour)
{
    // An empty send function is refused here because calling it would throw.
    if (!hasOwnUser || edit.empty() || !send)
        return false;
    send(0, edit.c_str(), colour);
    edit.clear();
    return true;
}

bool InsertFaceCode(std::string& edit, int face, int editSize)
{
    if (face < 0 || face >= kFaceCount)
        return false;
    // Counts characters, not bytes, so a two-byte Chinese character is one. With an editSize of
    // 60, an edit of 56 still takes the four characters of a code such as "/:05", and one of 57
    // does not.
    const std::size_t count = platform::GbkToUtf16(edit, platform::Conversion::Lossy).value_or(u"").size();
    // The signed comparison keeps an editSize below 4 negative, which refuses the code instead of
    // wrapping to a huge limit.
    if (static_cast<long long>(count) > static_cast<long long>(editSize) - 4)
        return false;
    char code[8];
    std::snprintf(code, sizeof code, "/:%02d", face);
    edit += code;
    return true;
}

} // namespace TXR
