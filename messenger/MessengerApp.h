// The messenger's windows (friend window, friend list, chat windows) and its program body.
#pragma once

#include "messenger/ClientManager.h"
#include "messenger/FriendListModel.h"

#include <QDialog>
#include <QPixmap>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

class QScrollBar;
class QTextEdit;
class QPushButton;
class QLineEdit;

namespace murmelo
{
class CHtmlChatCtrl;
}

namespace messenger
{

// Where the messenger's files are: the skin pictures and the chat page below `programFolder`.
struct MessengerPaths
{
    std::string programFolder;
    [[nodiscard]] std::string SkinFolder() const { return programFolder + "/LobbySkin/Nuvolet"; }
    [[nodiscard]] std::string FrameFolder() const { return programFolder + "/Frame/"; }
    [[nodiscard]] std::string EmotionFolder() const { return programFolder + "/Frame/Emotion/face/表情"; }
};

// CIMTreeList: the owner-drawn friend list over CIMTreeListModel.
class CIMTreeList : public QWidget
{
public:
    struct Service
    {
        std::function<void(const ListHit&, QPoint)> onRightDown;
        std::function<void(const ListHit&)> onDoubleClick;
        std::function<void(const ListHit&)> onClick;
    };
    CIMTreeList(CIMTreeListModel& model, Service service, QWidget* parent);
    // Loads the five pictures; false when any is missing.
    bool LoadImages(const std::string& folder);
    void Refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    void DrawBand(QPainter& p, const QPixmap& picture, int row, int rowHeight, int y);
    CIMTreeListModel& m_model;
    Service m_service;
    QScrollBar* m_bar = nullptr;
    QPixmap m_entryBack, m_headerBack, m_arrow, m_boy, m_girl;
};

class CUserListDlg;

// CTextExitDlg: the remark dialog ("修改好友备注名称"); its edit takes at most 16 characters.
class CTextExitDlg : public QDialog
{
public:
    explicit CTextExitDlg(QWidget* parent);
    [[nodiscard]] QLineEdit* Edit() const { return m_edit; }

private:
    QLineEdit* m_edit = nullptr; // 1010
};

// A chat window with one friend.
class CChatWndDlg : public QDialog
{
public:
    CChatWndDlg(DWORD peer, INuvoletLogic& logic, const MessengerPaths& paths);
    void ShowChatRecord(const ChatView& record);
    // Sends the input box's text (the send button, Control+Enter).
    void SendInput();
    void SetInputText(const QString& text);
    void CloseChat();
    [[nodiscard]] murmelo::CHtmlChatCtrl& View() { return *m_view; }
    [[nodiscard]] DWORD Peer() const { return m_peer; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override { CloseChat(); }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddChatLine(DWORD colour, const std::string& name, int style, const std::string& htmlText);
    void ApplyFormat();
    void ShowColour();
    DWORD m_peer;
    INuvoletLogic& m_logic;
    MessengerPaths m_paths;
    murmelo::CHtmlChatCtrl* m_view = nullptr;
    QTextEdit* m_input = nullptr;
    QPushButton *m_send = nullptr, *m_close = nullptr, *m_history = nullptr, *m_colour = nullptr;
    DWORD m_textColour = 0;
};

// The friend window; the manager's view of the windows.
class CUserListDlg : public QDialog, public IMessengerUi
{
public:
    CUserListDlg(INuvoletLogic& logic, const MessengerPaths& paths, std::function<void(int)> quit);
    [[nodiscard]] bool ListCreated() const { return m_treeCreated; }
    CChatWndDlg* OpenChatWindow(DWORD userId);
    [[nodiscard]] CChatWndDlg* FindChatWindow(DWORD userId) const;
    [[nodiscard]] CIMTreeList* TreeList() { return m_tree; }
    // The remark dialog's result: more than 16 bytes (code page 936) is refused with a box;
    // otherwise the logic and the list take it. True when taken.
    bool ApplyRemark(DWORD userId, const QString& text);
    // "删除" of a friend's menu: asks, then closes the chat and asks the logic to delete.
    void DeleteFriend(DWORD userId);

    // IMessengerUi
    void ShowFriendWindow(bool show) override;
    int Box(const std::string& caption, const std::string& text, int style) override;
    void BoxLater(const std::string& caption, const std::string& text, int style,
                  std::function<void(int result)> answer) override;
    CIMTreeListModel& List() override { return m_model; }
    void ShowChatRecord(const std::vector<std::uint8_t>& record) override;
    void CloseChat(DWORD userId) override;
    void Quit(int code) override { m_quit(code); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override { hide(); }

private:
    void OnFriendMenu(const ListHit& hit, QPoint at);
    void OnDoubleClick(const ListHit& hit);
    void EditRemark(DWORD userId);

    INuvoletLogic& m_logic;
    MessengerPaths m_paths;
    std::function<void(int)> m_quit;
    CIMTreeListModel m_model;
    CIMTreeList* m_tree = nullptr;
    bool m_treeCreated = false;
    std::atomic<bool> m_refreshQueued{false};
    QPushButton *m_friends = nullptr, *m_family = nullptr;
    std::map<DWORD, std::unique_ptr<CChatWndDlg>> m_chats;
};

// Test hooks of RunMessenger: called on the UI thread once the windows exist.
struct MessengerHooks
{
    std::function<void(CUserListDlg&, INuvoletLogic&)> onStarted;
};

// The program: argv is the token list; answers the exit code (0 when the log-on was refused
// or the command line was refused, 1 when the starter ended). Makes its own QApplication
// when none exists.
int RunMessenger(int argc, char** argv, const MessengerHooks* hooks = nullptr);

} // namespace messenger
