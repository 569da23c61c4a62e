// The room's small tool dialogs: the table password (CEnterPWD), the room settings (CRoomSet),
// the operator's system message (SendSysMsgDlg) and players kept apart (CMutexPlayerDlg), and the
// player search (CLookupPlayerDlg). They reach the room only through the hooks they are given, so
// they run without a room. Texts handed in and out are code page 936. GUI thread.
#pragma once

#include "platform/WinTypes.h"
#include "room/window/RoomSetConfig.h"
#include "room/windows/UserListCtrl.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QTextEdit;

namespace room
{

// A box: (title, text). The modal form waits for the player, the notice does not.
using RoomBox = std::function<void(const std::string& title, const std::string& text)>;

// "本桌已被锁定，请输入密码：" with a masked edit of at most 12 characters.
class CEnterPWD : public QDialog
{
public:
    explicit CEnterPWD(QWidget* parent = nullptr);
    // The text of the edit after "确定".
    [[nodiscard]] std::string Password() const { return m_password; }
    [[nodiscard]] QLineEdit* Edit() const { return m_edit; }
    void accept() override;

private:
    QLineEdit* m_edit = nullptr;
    std::string m_password;
};

// The table rules of one game, kept in RoomConfig.xml and handed to the room data.
class CRoomSet : public QDialog
{
public:
    explicit CRoomSet(QWidget* parent = nullptr);

    // Reads the file (a missing or unreadable one leaves the defaults), hands the values to the
    // room through `apply` at once, and fills the controls. Platform 3 hides the guest rule and
    // names beans "金豆".
    void Init(std::string configPath, std::string game, DWORD platformId,
              std::function<void(const RoomSetValues&)> apply);
    // "确定": reads the controls, applies, saves, and ends with Accepted.
    void accept() override;

    [[nodiscard]] const RoomSetValues& Values() const { return m_values; }
    // Controls by their numbers (22033 .. 22047); null for others.
    [[nodiscard]] QCheckBox* Check(int id) const;
    [[nodiscard]] QLineEdit* Edit(int id) const;

private:
    struct RowControls
    {
        QCheckBox* check = nullptr;
        QLineEdit* edit = nullptr; // null: a rule without a value
        QLabel* unit = nullptr;
    };
    void Fill();
    // Places the rows, the password and the buttons from the texts' widths.
    void Place();
    RoomSetValues m_values;
    std::string m_path;
    std::string m_game;
    std::function<void(const RoomSetValues&)> m_apply;
    std::map<int, QCheckBox*> m_checks;
    std::map<int, QLineEdit*> m_edits;
    std::vector<RowControls> m_rows;
    QLabel* m_passwordLabel = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

// The operator's system message: to the room, to the games, or both.
class SendSysMsgDlg : public QDialog
{
public:
    struct Hooks
    {
        std::function<void(BYTE game, BYTE room, const std::string& text)> send;
        std::function<void(const std::string& text)> preview; // a system line in the room chat box
        RoomBox notice;
    };
    // The longest text the room protocol sends (its field holds a terminator after it).
    static constexpr std::size_t kMaxBytes = 511;

    explicit SendSysMsgDlg(Hooks hooks, QWidget* parent = nullptr);
    void Publish(); // "发布"
    void Preview(); // "预览"

    [[nodiscard]] QTextEdit* Text() const { return m_text; }
    [[nodiscard]] QCheckBox* RoomBox_() const { return m_room; }
    [[nodiscard]] QCheckBox* GameBox() const { return m_game; }

private:
    // The text when its length passes, else nothing (the notice is shown, the text stays).
    bool CheckedText(std::string& text);
    Hooks m_hooks;
    QTextEdit* m_text = nullptr;
    QCheckBox* m_room = nullptr;
    QCheckBox* m_game = nullptr;
};

// The operator's two players who must not play at one table.
class CMutexPlayerDlg : public QDialog
{
public:
    struct Hooks
    {
        std::function<DWORD(const std::string& nickname)> find; // exact nickname -> user id, 0 none
        std::function<void(DWORD first, DWORD second)> send;
        RoomBox notice; // non-modal
        RoomBox box;    // modal
    };
    explicit CMutexPlayerDlg(Hooks hooks, QWidget* parent = nullptr);
    void SetFirstPlayer(const std::string& nickname);
    // "确定": the dialog stays open.
    void accept() override;

    [[nodiscard]] QLineEdit* First() const { return m_first; }
    [[nodiscard]] QLineEdit* Second() const { return m_second; }

private:
    Hooks m_hooks;
    QLineEdit* m_first = nullptr;
    QLineEdit* m_second = nullptr;
};

// Finds players of the room by a part of the nickname, in any case.
class CLookupPlayerDlg : public QDialog
{
public:
    struct Hooks
    {
        std::function<std::vector<std::pair<DWORD, std::string>>()> users; // the room's users in order
        RoomBox box;                                                       // modal
    };
    explicit CLookupPlayerDlg(Hooks hooks, QWidget* parent = nullptr);
    // The result list reads the users from the record's source and tells its sink (the room's
    // user menu on a right click); the list's mode is the room's.
    bool Init(const tagUserListInit* init);
    void Find();              // "查找"
    void reject() override;   // "取消": empties the edit and the results, hides
    // Whether `nickname` holds `search`, compared in Unicode without case (code page 936 bytes).
    [[nodiscard]] static bool Matches(const std::string& nickname, const std::string& search);

    [[nodiscard]] QLineEdit* Edit() const { return m_edit; }
    // The results: a user list of the room's kind, hidden until shown by the room or a search finds someone.
    [[nodiscard]] CUserListCtrl* Results() const { return m_results; }

private:
    Hooks m_hooks;
    QLineEdit* m_edit = nullptr;
    CUserListCtrl* m_results = nullptr;
};

// "网管室": our own operator page (static HTML, no scripts); its web links open in the desktop's
// browser.
class CAdminPageDlg : public QDialog
{
public:
    explicit CAdminPageDlg(QWidget* parent = nullptr);
    // Shows the page at `path` (at most 512 KiB); false, with the view empty, when it cannot be read.
    bool Load(const std::string& path);
    [[nodiscard]] QTextBrowser* View() const { return m_view; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QTextBrowser* m_view = nullptr;
};

} // namespace room
