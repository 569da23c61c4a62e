// What the chat object does with each kind of line, the colours of its layout, and the rules of
// the input line. Texts arrive and leave as code page 936 bytes.
#pragma once

#include "frame/chat/BubbleBoard.h"
#include "frame/chat/ChatLines.h"
#include "platform/WinTypes.h"

#include <functional>
#include <string>

namespace TXR
{

// Icons of the chat's icon column.
enum ChatIcon : int
{
    CHAT_ICON_GM = 0,
    CHAT_ICON_MALE = 1,
    CHAT_ICON_FEMALE = 2,
    CHAT_ICON_GUEST = 3,
    CHAT_ICON_LOOKON = 4,
    CHAT_ICON_HORN = 5,
    CHAT_ICON_SYSTEM = 6,
    CHAT_ICON_AWARD = 7,
};
inline constexpr int kChatIconCount = 8;

// Kinds passed to the game's chat notification.
enum ChatNotifyKind : int
{
    CHAT_NOTIFY_SYSTEM = 0,
    CHAT_NOTIFY_USER = 1,
    CHAT_NOTIFY_NORMAL = 2,
    CHAT_NOTIFY_GM = 3,
};

// The five text colours of the layout. All transparent until the layout sets them.
struct ChatColours
{
    DWORD system = 0;
    DWORD chat = 0;
    DWORD gm = 0;
    DWORD normal = 0;
    DWORD bubble = 0;
};

// A colour number of the layout with its alpha forced opaque.
[[nodiscard]] constexpr DWORD OpaqueColour(unsigned long long value)
{
    return static_cast<DWORD>(value) | 0xFF000000u;
}

// The game's notification, called before each line is added (kind, text, sender).
using ChatNotify = std::function<void(int, const char*, const char*)>;

class ChatBook
{
public:
    // lines and bubbles are borrowed; bubbles may be null (no bubble in the layout).
    ChatBook(ChatLines& lines, BubbleBoard* bubbles, ChatNotify notify);

    void SetColours(const ChatColours& colours) { m_colours = colours; }
    [[nodiscard]] const ChatColours& Colours() const { return m_colours; }

    void AddSystemLine(const char* text);
    // The sender and a colon in the system colour, then the text in the chat colour.
    void AddUserChatLine(const char* sender, const char* text, int icon);
    void AddGMChatLine(const char* sender, const char* text);
    void AddNormalLine(const char* text);
    void AddAwardLine(const char* text);
    void ShowBubble(WORD seat, const char* text);
    void Clear() { m_lines.Clear(); }

private:
    void Notify(int kind, const char* text, const char* sender);

    ChatLines& m_lines;
    BubbleBoard* m_bubbles;
    ChatNotify m_notify;
    ChatColours m_colours;
};

// Sends a chat line: (target user, text, colour); true when it went out.
using ChatSend = std::function<bool(DWORD, const char*, DWORD)>;

// The input line's send: nothing without an own user or with an empty edit; else the text goes
// to everybody and the edit is emptied. True when something was sent.
bool SendEditText(std::string& edit, bool hasOwnUser, const ChatSend& send, DWORD colour);

// Appends the face code of face to the edit unless the edit already holds more than
// editSize - 4 characters. True when the edit changed. face must be 0..41.
bool InsertFaceCode(std::string& edit, int face, int editSize);

} // namespace TXR
