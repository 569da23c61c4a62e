// CMurmeloCtrl: the room chat bar under the room chat box, and IMurmeloUISink, the room view's side.
#pragma once

#include "room/windows/EmotionSelectWnd.h"

#include "platform/WinTypes.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QPushButton;

namespace room
{

class CMyComboBox;

// What the chat bar asks of the room view. Room UI thread.
class IMurmeloUISink
{
public:
    // Sends the chat request to `targetUserId` (0: the whole room).
    virtual void SendChat(DWORD targetUserId, const char* text, DWORD colour) = 0;
    // Flips "users' chat shown" and returns the new value.
    virtual bool ToggleChatScreen() = 0;
    virtual void UseTrumpet() = 0;
    virtual void UseFireworks() = 0;
    virtual void ChooseTextColour() = 0;
    // May the text be sent now (length and speed limits)? A refusal is told by the room view.
    virtual bool CheckChatText(const char* text) = 0;

protected:
    ~IMurmeloUISink() = default;
};

struct tagMurmeloSinkInfo
{
    IMurmeloUISink* sink = nullptr; // borrowed
    QWidget* chatBox = nullptr;     // the room chat box window, kept above the bar's rows; borrowed
};

// Control ids of the bar.
inline constexpr int kChatColourButton = 22003;
inline constexpr int kChatFaceButton = 22004;
inline constexpr int kChatTrumpetButton = 22005;
inline constexpr int kChatFireworksButton = 22006;
inline constexpr int kChatScreenButton = 22007;
inline constexpr int kChatTargetList = 22009;
inline constexpr int kChatMessageBox = 22011;
inline constexpr int kChatSendButton = 22016;

class CMurmeloCtrl : public QWidget, public IEmotionSelectCallback
{
public:
    explicit CMurmeloCtrl(QWidget* parent = nullptr);
    ~CMurmeloCtrl() override;

    // Creates the bar as a child of `parent` at (x, y, cx, cy) and shows it; style and id unused.
    // The emotion picker reads "<library folder>/Frame/Emotion/Skin" and ".../face".
    QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent);
    bool SetSink(const tagMurmeloSinkInfo* info);
    // Moves and sizes the bar and lays out its rows and the chat box at once, shown or not.
    void MoveWindow(int x, int y, int cx, int cy);
    [[nodiscard]] QWidget* GetHwnd() { return this; }
    // Selects the target that begins with `name` (case-insensitive), or appends it with the user
    // id; the index selected, -1 when none.
    int AddTarget(DWORD userId, const char* name);

    void OnEmotionSelect(const char* code) override;

    // Where the emotion picker's folders are looked up; the program folder by default.
    void SetLibraryFolder(const std::string& folder) { m_libraryFolder = folder; }

    // Runs the send button (also Enter or Escape in the message box).
    void Send();
    // Sends the quick phrase at `index` of the message box list.
    void SendPhrase(int index);

    [[nodiscard]] CMyComboBox* MessageBox() const { return m_message; }
    [[nodiscard]] QComboBox* TargetList() const { return m_targets; }
    [[nodiscard]] QPushButton* Button(int id) const;
    [[nodiscard]] CEmotionSelectWnd& Picker() { return m_picker; }

    static constexpr DWORD kChatColour = 0x924C2F;
    static constexpr int kMaxTextBytes = 120; // code page 936 bytes the message box takes

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Layout();
    [[nodiscard]] bool IsFocusInMessageBox() const;
    void LimitText();

    CMyComboBox* m_message = nullptr; // message box and quick phrases (child)
    CEmotionSelectWnd m_picker;       // the face popup
    QPointer<QWidget> m_chatBox;      // hosted room chat box (borrowed)
    IMurmeloUISink* m_sink = nullptr; // borrowed
    QComboBox* m_targets = nullptr;   // target list; item data = user id (child)
    QPushButton* m_buttons[6] = {};   // colour, face, trumpet, fireworks, screen, send (children)
    std::string m_libraryFolder;      // where "Frame/Emotion" lives
};

} // namespace room
