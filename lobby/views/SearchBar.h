// CSearchBar: the strip under the left pane that shows the players online and carries the web
// search box. A search opens the platform's search page in the lobby's home tab.
#pragma once

#include "platform/Clock.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class ILobby;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace lobbyviews
{

struct SearchBarEnv
{
    ILobby* lobby = nullptr;                        // opens the search page (OpenUrl) when `open` is not set
    std::function<void(const std::string& address)> open; // opens the search page
    std::function<int()> total;                     // the players online (tree and web games)
    std::function<std::optional<int>()> webCount;   // the web games' own count; none without the list
    std::string searchUrl;                          // the search page (cfg [search] url)
    std::string partner;                            // the partner code sent as "src" (cfg [search] partner)
    std::string debugLog;                           // file of the online-count lines; empty: none
    platform::IClock* clock = nullptr;              // the first-count timer's clock; null: the steady clock
};

class CSearchBar final : public QWidget
{
public:
    static constexpr int kFirstCountTimer = 1001;
    static constexpr std::chrono::seconds kFirstCountDelay{15};
    // The bar's height in the lobby's layout.
    static constexpr int kHeight = 24;

    CSearchBar(QWidget* parent, SearchBarEnv env);
    ~CSearchBar() override;

    // ILobby::RefreshOnlineCount: recomputes the total and shows it (see the first-count timer).
    int RefreshOnlineCount();
    // Fires the first-count timer when it is due on the clock (a poll timer calls it).
    void CheckTimer();
    [[nodiscard]] bool TimerArmed() const { return m_timerArmed; }
    [[nodiscard]] int Total() const { return m_total; }

    // Searches for the edit's text (Enter or the button).
    void Search();
    // The search page's address for a code page 936 text: the page, "q" the form-encoded text,
    // "src" the partner code. Empty without a page or for a page that is not http(s).
    [[nodiscard]] static std::string SearchAddress(const std::string& page, const std::string& partner,
                                                   const std::string& gbkText);

    [[nodiscard]] QLineEdit* Edit() const { return m_edit; }
    [[nodiscard]] QLabel* OnlineText() const { return m_online; }
    [[nodiscard]] QPushButton* SearchButton() const { return m_button; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowTotal(bool emptyWhenZero);
    void WriteDebugLine(int total) const;
    void LayOut();

    SearchBarEnv m_env;
    platform::IClock& m_clock;
    QLabel* m_online = nullptr;      // static 1023
    QLineEdit* m_edit = nullptr;     // edit 1004
    QPushButton* m_button = nullptr; // button 1005
    QTimer* m_poll = nullptr;        // looks at the clock while the first-count timer is armed
    platform::IClock::TimePoint m_deadline{};
    int m_total = 0;                 // the total last computed
    int m_shown = 0;                 // the total last shown
    bool m_timerFired = false;       // the first-count timer has fired
    bool m_timerStarted = false;     // it was started (once)
    bool m_timerArmed = false;       // it is running
};

} // namespace lobbyviews
