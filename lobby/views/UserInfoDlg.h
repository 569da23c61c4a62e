// The settings dialog "设置" (CUserInfoDlg) with its pages: the player's personal data and
// further data (web pages) and the system settings (CSystemInfoDlg: boss key, net line, what
// the close box does, the exit tips).
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <functional>

class ILobby;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;

namespace lobbyviews
{

class CUserInfoWeb;
class ILobbyViewsHost;

// The lobby settings the system page edits (lobbyconfig.xml's bosskey, netline, clostpane,
// exittips).
struct SystemSettings
{
    std::uint16_t bossKey = 0x27B; // hot-key word (BossKey.h)
    int netLine = 2;               // 0 the "电信" line, 1 the "科维" line, 2 automatic
    int closePane = 0;             // 0 the close box minimises to the tray, 1 it exits
    bool exitTips = true;          // ask on close
};

// What the lobby gives the dialog.
struct UserInfoEnv
{
    ILobbyViewsHost* views = nullptr;                   // the lobby's views (links, the lobby)
    std::function<SystemSettings()> settings;           // the lobby's settings now
    // Takes the edited settings: the lobby registers the boss key anew and saves its
    // configuration.
    std::function<void(const SystemSettings&)> apply;
    // The lobby has its icon in the desktop's notification area. Without one the close box cannot
    // send the lobby there, and the system page offers only the exit.
    bool trayAvailable = true;
};

// The hot-key control: shows the boss key and takes a new one from the next key pressed with
// Control or Alt (F1..F24 also alone); Backspace or Delete alone clears it, Tab alone moves on.
// Keys outside the boss key's table are ignored.
class CHotKeyEdit final : public QLineEdit
{
public:
    explicit CHotKeyEdit(QWidget* parent);
    void SetHotKey(std::uint16_t word);
    [[nodiscard]] std::uint16_t HotKey() const { return m_word; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void ShowWord();
    std::uint16_t m_word = 0;
};

// The system page (a child of the settings dialog, hidden until its tab is chosen). It keeps a
// copy of the settings, taken when made; every radio and the check box update the copy at once.
class CSystemInfoDlg final : public QWidget
{
public:
    // `trayAvailable` false: no notification area, so the minimise choice is not offered and the
    // copy's close-pane choice is the exit.
    CSystemInfoDlg(const SystemSettings& settings, int platId, QWidget* parent, bool trayAvailable = true);

    // The copy with the hot key as the control holds it now.
    [[nodiscard]] SystemSettings Settings() const;
    [[nodiscard]] CHotKeyEdit* HotKeyEdit() const { return m_hotKey; }
    // The control with id 3010..3012, 2111, 2112 or 1021; null for another id.
    [[nodiscard]] QAbstractButton* Control(int id) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SystemSettings m_copy;
    CHotKeyEdit* m_hotKey = nullptr;
    QRadioButton* m_lineAuto = nullptr;     // 3010
    QRadioButton* m_lineTelecom = nullptr;  // 3011
    QRadioButton* m_lineOwn = nullptr;      // 3012
    QRadioButton* m_minimise = nullptr;     // 2111
    QRadioButton* m_exit = nullptr;         // 2112
    QCheckBox* m_noTips = nullptr;          // 1021
};

class CUserInfoDlg final : public QDialog
{
public:
    // Ids of the tab buttons and the dialog's buttons.
    static constexpr int kPersonalTab = 2102;
    static constexpr int kSystemTab = 2101;
    static constexpr int kFurtherTab = 2108;
    static constexpr int kOk = 2104;
    static constexpr int kCancel = 2105;
    static constexpr int kApply = 2106;

    // startPage 0: the personal data, 1: the system settings. Builds every page at once.
    CUserInfoDlg(UserInfoEnv env, int startPage, QWidget* parent);
    ~CUserInfoDlg() override;

    // The button with one of the ids above (the tab buttons included); null for another id.
    [[nodiscard]] QPushButton* Button(int id) const;
    [[nodiscard]] CSystemInfoDlg* SystemPage() const { return m_system; }
    [[nodiscard]] CUserInfoWeb* PersonalView() const { return m_personal; }
    [[nodiscard]] CUserInfoWeb* FurtherView() const { return m_further; }
    [[nodiscard]] QLabel* Loading() const { return m_loading; }
    // Which page is shown: 2102, 2101 or 2108.
    [[nodiscard]] int CurrentTab() const { return m_current; }

    // Hands the system page's settings to the lobby.
    void Apply();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnTab(int id);
    void ShowPage(int id);
    [[nodiscard]] bool IsGuest() const;
    [[nodiscard]] ILobby* Lobby() const;
    void LoadView(CUserInfoWeb* view, int urlid);

    UserInfoEnv m_env;
    CUserInfoWeb* m_personal = nullptr;  // id 100
    CUserInfoWeb* m_further = nullptr;   // id 101
    CSystemInfoDlg* m_system = nullptr;
    QLabel* m_loading = nullptr;         // id 2133, in the personal view
    QFrame* m_frame = nullptr;           // id 2103
    QButtonGroup* m_tabs = nullptr;      // 2102, 2101, 2108
    QPushButton* m_buttons[3] = {};      // 2104, 2105, 2106
    int m_current = 0;                   // the tab shown
};

} // namespace lobbyviews
