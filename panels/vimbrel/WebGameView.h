// CWebGameView: the web-game control's window (IVimbrel) and its view CGameWeb.
#pragma once

#include "outside/vistrel/WebContainer.h"
#include "panels/vimbrel/Vimbrel.h"
#include "platform/UiDispatcher.h"

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace platform
{
class IClock;
class QtDispatcher;
} // namespace platform

namespace vimbrel
{

class CGameClientModule;
class CWebGameView;

// The game's page: new windows open in the lobby's home tab (in the same view without a lobby), the loading animation hides when a page
// has loaded; the page's own context menu stays and no object is offered to its scripts.
class CGameWeb : public CWebContainer
{
public:
    using CWebContainer::CWebContainer;
    void SetOwner(CWebGameView* owner) { m_owner = owner; }

protected:
    void OnNavigateComplete2(const char* url) override;
    void OnNewWindow(const char* url, int* cancel) override;

private:
    CWebGameView* m_owner = nullptr;
};

class CWebGameView : public QWidget, public IVimbrel
{
public:
    static constexpr int kConnectTimer = 1;  // 10 s after start and after every silence
    static constexpr int kWatchdogTimer = 2; // every 60 s
    static constexpr std::chrono::milliseconds kConnectDelay{10000};
    static constexpr std::chrono::milliseconds kWatchdogPeriod{60000};

    // `clock` (null: the steady clock) drives the timers and the link's times; `sysRoot` is
    // where the machine identity is read.
    explicit CWebGameView(platform::IClock* clock = nullptr, std::string sysRoot = "/sys");
    ~CWebGameView() override;

    void* QueryInterface(const GUID* iid, DWORD version) override;
    QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) override;
    bool SetSink(const tagVimbrelInit* init) override;
    bool Start() override;
    // Opens `url` in the lobby's home tab, leaving the game's view as it is. False without a lobby.
    bool OpenBesideTheGame(const char* url);
    bool Close() override;
    void Reserved7(int) override {}
    void Move(int x, int y, int cx, int cy) override;
    QWidget* GetHwnd() override { return this; }

    [[nodiscard]] CGameWeb* View() const { return m_view; }
    [[nodiscard]] QLabel* Loading() const { return m_loading; }
    [[nodiscard]] QPushButton* Button(int id) const;
    [[nodiscard]] CGameClientModule* Link() const { return m_link.get(); }
    [[nodiscard]] bool TimerRunning(int id) const;
    // The dispatcher that runs the timers and the link's hand-overs (tests run its due timers).
    [[nodiscard]] platform::QtDispatcher& Dispatcher() const { return *m_ui; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void OnButton(int id);
    void Navigate32();
    void SendEvent(int code);
    void SetTimer(int id, std::chrono::milliseconds period);
    void KillTimer(int id);
    void OnTimer(int id);

    platform::IClock& m_clock;
    std::string m_sysRoot;
    std::unique_ptr<platform::QtDispatcher> m_ui;
    bool m_started = false;
    bool m_closed = false;
    bool m_fullScreen = false;
    tagVimbrelInit m_init;
    QPushButton* m_buttons[6] = {};
    QLabel* m_loading = nullptr;
    CGameWeb* m_view = nullptr;
    std::unique_ptr<CGameClientModule> m_link;
    platform::IUiDispatcher::TimerId m_timers[2] = {};
    bool m_timerOn[2] = {false, false};
};

} // namespace vimbrel
