// CFullScreenDlg: the borderless top-most window over the whole screen into which the lobby
// moves its room tab area while a web game plays full screen. Escape and the restore button
// "还原" give the window back to its former parent and rectangle.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>

#include <functional>

class QPushButton;

namespace lobbyviews
{

class CFullScreenDlg final : public QDialog
{
public:
    static constexpr int kRestoreId = 1025;

    // `leave` runs after the window went back (the lobby clears its full-screen mark and lays
    // itself out again); may be empty.
    explicit CFullScreenDlg(QWidget* parent, std::function<void()> leave = {});
    ~CFullScreenDlg() override;

    // Takes `window` over: remembers its parent and rectangle, makes it a child covering the
    // host, shows the host over the screen and the restore button above the window. Null does
    // nothing. A window held before goes back first.
    void Hold(QWidget* window);
    // Runs the leave callback, then gives the held window back to its former parent at its
    // former rectangle and hides the host. Nothing when no window is held.
    void Restore();

    [[nodiscard]] QWidget* Held() const { return m_window; }
    [[nodiscard]] QPushButton* RestoreButton() const { return m_restore; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceRestoreButton();

    std::function<void()> m_leave;
    QPushButton* m_restore = nullptr;   // id 1025, hidden until a window is held
    QPointer<QWidget> m_window;         // the window held
    QPointer<QWidget> m_formerParent;   // its parent before
    QRect m_formerRect;                 // its rectangle in that parent
};

} // namespace lobbyviews
