// Sidrelle: the lobby's left tab bar, a row of skinned tab buttons above one page at a time;
// the second tab carries a blinking marker until the user opens it once (remembered as
// "LobbyTips" in lobbyconfig.xml).
#pragma once

#include "common/UnknownEx.h"
#include "lobby/api/ILobby.h"
#include "platform/WinTypes.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QPushButton;
class QTimer;
class QWidget;

// {11BF939D-1899-407B-852F-B34FF979B4EF}
inline constexpr GUID IID_ISidrelleCtrl = {0x11BF939D, 0x1899, 0x407B, {0x85, 0x2F, 0xB3, 0x4F, 0xF9, 0x79, 0xB4, 0xEF}};
inline constexpr DWORD VER_ISidrelleCtrl = 0x01010100;

// The left tab bar. Slots in this order after IUnknownEx's; UI thread.
class ISidrelleCtrl : public IUnknownEx
{
public:
    // Makes the bar window (x, y, cx, cy) as a child of parent and reads the tips flag.
    virtual QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) = 0;
    // Keeps the sink (never called) and the host; before Create. True.
    virtual bool SetSink(const tagSinkHost* host) = 0;
    virtual void Move(int x, int y, int cx, int cy) = 0;
    [[nodiscard]] virtual QWidget* GetHwnd() = 0;
    virtual void Show(bool show) = 0;
    // Adds a tab for page (borrowed, reparented to the bar); false beyond ten tabs or without page.
    virtual bool AddTab(QWidget* page, const char* caption, int reserved1, int reserved2) = 0;
    // Shows tab `index` (nothing outside the tabs).
    virtual void SelectTab(int index) = 0;

protected:
    ~ISidrelleCtrl() = default;
};

extern "C" ISidrelleCtrl* CreateSidrelleCtrl();

namespace sidrelle
{

inline constexpr std::size_t kMaxTabs = 10;
inline constexpr int kMarkerItem = 1010;
inline constexpr int kFirstButtonId = 1001;

class CSidrelleCtrl : public ISidrelleCtrl
{
public:
    CSidrelleCtrl();
    virtual ~CSidrelleCtrl();
    CSidrelleCtrl(const CSidrelleCtrl&) = delete;
    CSidrelleCtrl& operator=(const CSidrelleCtrl&) = delete;

    void* QueryInterface(const GUID* iid, DWORD version) override;
    QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) override;
    bool SetSink(const tagSinkHost* host) override;
    void Move(int x, int y, int cx, int cy) override;
    QWidget* GetHwnd() override;
    void Show(bool show) override;
    bool AddTab(QWidget* page, const char* caption, int, int) override;
    void SelectTab(int index) override;

    // The marker's blink step (the lobby starts a timer that calls it; StartBlink does so).
    void BlinkTick();
    void StartBlink(int intervalMs);
    [[nodiscard]] bool TipsFlag() const { return m_tips; }
    [[nodiscard]] QPushButton* Button(std::size_t index) const;
    void Layout(int cx, int cy);

private:
    struct Tab
    {
        QPointer<QWidget> page;          // the lobby's page (borrowed)
        QPointer<QPushButton> button;    // child of the bar window
    };
    void ShowTab(int index);
    [[nodiscard]] std::string ConfigPath() const;
    void ReadTips();
    void WriteTips() const;

    std::vector<Tab> m_tabs;          // in the order added
    void* m_sink = nullptr;           // the lobby's sink (kept, never called)
    ILobby* m_host = nullptr;         // borrowed
    bool m_tips = true;               // the second tab's marker blinks
    bool m_phase = true;              // the marker's blink phase
    QPointer<QWidget> m_window;       // the bar window
    QTimer* m_blink = nullptr;        // child of the bar window, when started
};

} // namespace sidrelle
