// CChatWndDlg: one private conversation of the room, and the room's table of them. The window
// sends through the room's private chat request and never shows its own line itself: the server
// echoes it, and the echo arrives like any private message. GUI thread.
#pragma once

#include "platform/Clock.h"
#include "platform/WinTypes.h"
#include "room/core/RoomTypes.h"
#include "room/window/PrivateChatRules.h"
#include "room/windows/EmotionSelectWnd.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class IMurmelo;
class QLabel;
class QPushButton;
class QTextBrowser;
class QTextEdit;

namespace room
{

// What the chat windows need of the room.
struct PrivateChatHooks
{
    std::function<bool(DWORD peer, const std::string& text, DWORD colour)> send; // the private chat request
    std::function<BYTE()> ownMemberLevel;
    std::function<bool(DWORD& colour)> chooseColour; // the colour dialog; false: cancelled
    // The room chat box library, when installed; without it the window shows its lines itself.
    std::function<IMurmelo*()> createChatBox;
    std::function<void(IMurmelo*)> releaseChatBox;
    std::string libraryFolder; // the chat box's pages and the emotion pictures below it
    const platform::IClock* clock = nullptr; // borrowed; the real clock when null
};

class CChatWndDlg : public QDialog, private IEmotionSelectCallback
{
public:
    CChatWndDlg(DWORD peer, const PrivateChatHooks& hooks, QWidget* parent);
    ~CChatWndDlg() override;

    // A private line (from the peer, or the echo of the own one): shown, and the window too.
    void ShowMessage(const tagPrivateChat& chat);
    // The send button (and Control+Enter in the input box).
    void Send();
    // The close button: empties the input and the lines, hides the window.
    void CloseChat();

    [[nodiscard]] DWORD Peer() const { return m_peer; }
    [[nodiscard]] QTextEdit* Input() const { return m_input; }
    // The lines shown, as plain text.
    [[nodiscard]] QString ShownText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override; // Escape does nothing; closing the window hides it

private:
    void OnEmotionSelect(const char* code) override;
    void AddLine(int kind, const std::string& from, const std::string& text, DWORD colour);
    void ApplyFormat();

    DWORD m_peer;
    const PrivateChatHooks& m_hooks;
    PrivateChatRules m_rules;
    DWORD m_colour = 0;
    IMurmelo* m_box = nullptr;            // the chat box, or null
    QTextBrowser* m_lines = nullptr;      // the window's own view without it
    QTextEdit* m_input = nullptr;
    QLabel* m_tip = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_colourButton = nullptr;
    QPushButton* m_faceButton = nullptr;
    std::unique_ptr<CEmotionSelectWnd> m_emotions;
};

// The room's private chat windows, one per peer, owned here.
class CPrivateChatTable
{
public:
    explicit CPrivateChatTable(PrivateChatHooks hooks) : m_hooks(std::move(hooks)) {}
    ~CPrivateChatTable() { CloseAll(); }

    // The window of the peer, made (hidden) when there is none; `title` (code page 936) names it
    // when it is made, an empty one leaves the caption as it is.
    CChatWndDlg* OpenChat(DWORD peer, QWidget* parent, const std::string& title);
    [[nodiscard]] CChatWndDlg* Find(DWORD peer) const;
    void CloseAll();
    [[nodiscard]] std::size_t Count() const { return m_windows.size(); }

private:
    PrivateChatHooks m_hooks;
    std::map<DWORD, QPointer<CChatWndDlg>> m_windows;
};

} // namespace room
