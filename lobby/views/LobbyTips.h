// CLobbyTips: the small tips window of the lobby that advertises the web games.
// CLobbyExitTips: the question asked when the player closes the lobby: minimise to the
// notification area or exit.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace lobby
{
struct LobbyConfig;
}

namespace lobbyviews
{

class CLobbyTips final : public QWidget
{
public:
    // The web-game-tips flag changed (true: keep showing the tips); the lobby keeps it and saves
    // its configuration.
    using TipsFlag = std::function<void(bool show)>;

    CLobbyTips(QWidget* parent, TipsFlag tipsFlag);

    // Shows `gbkText` (empty: the standing text) at `where` in the parent.
    void ShowTips(const std::string& gbkText, QPoint where);

    [[nodiscard]] QLabel* Text() const { return m_text; }
    [[nodiscard]] QCheckBox* NoMore() const { return m_noMore; }
    [[nodiscard]] QPushButton* CloseButton() const { return m_close; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TipsFlag m_tipsFlag;
    QLabel* m_text = nullptr;       // static 1028
    QCheckBox* m_noMore = nullptr;  // check box 1008
    QPushButton* m_close = nullptr; // button 2
};

class CLobbyExitTips final : public QDialog
{
public:
    static constexpr int kExit = 1;
    static constexpr int kCancel = 2;

    // `config` is the lobby's (closePane and exitTips change at once); `save` writes it.
    // `trayAvailable`: the lobby has its icon in the desktop's notification area. Without one a
    // lobby sent away could only be iconified, and where the desktop has no task bar only a
    // second start would bring it back: the box then offers only the exit, chosen, and an exit
    // answered in it is kept as the close-pane choice. A cancel changes nothing.
    CLobbyExitTips(QWidget* parent, lobby::LobbyConfig& config, std::function<void()> save, bool trayAvailable);

    // Shows the question modal to the application without waiting and returns at once. The
    // dialog deletes itself once it has ended; `answered` then takes 1 (exit chosen) or 2, once,
    // from the event loop after the dialog ended (never inside this call or the one that
    // ended it), and not at all when the dialog was destroyed before it ended (with its parent).
    void Ask(std::function<void(int answer)> answered);

    // The controls' actions (tests use them too).
    void OnExit();
    void OnCancel();

    [[nodiscard]] QRadioButton* MinimiseRadio() const { return m_minimise; }
    [[nodiscard]] QRadioButton* ExitRadio() const { return m_exit; }
    [[nodiscard]] QCheckBox* NoMore() const { return m_noMore; }
    [[nodiscard]] QPushButton* ExitButton() const { return m_exitButton; }
    [[nodiscard]] QPushButton* CancelButton() const { return m_cancelButton; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    lobby::LobbyConfig& m_config;
    std::function<void()> m_save;
    QRadioButton* m_minimise = nullptr;   // 2111
    QRadioButton* m_exit = nullptr;       // 1020
    QCheckBox* m_noMore = nullptr;        // 1022
    QPushButton* m_exitButton = nullptr;  // 1
    QPushButton* m_cancelButton = nullptr; // 2
    bool m_ending = false;                 // the dialog is being ended by a button
    bool m_tray = false;                   // the minimise choice is offered
};

} // namespace lobbyviews
