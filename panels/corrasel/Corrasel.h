// Corrasel: a strip of push-like tab buttons, each tied to a page window the caller gives; a tab
// may carry a close button, and two paging buttons move the strip when the tabs do not fit.
#pragma once

#include "platform/WinTypes.h"

#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <list>
#include <map>

class QCoreApplication;

// The close message of a tab: posted to the page of the tab whose close button was pressed.
// One event type for the process, registered under the name "CTabButton::WM_CLOSEBTN_CLICK"
// (kept as a property of the application object, so every library finds the same number).
class CTabCloseEvent final : public QEvent
{
public:
    CTabCloseEvent(int tabId, QWidget* button) : QEvent(Type()), m_tabId(tabId), m_button(button) {}
    [[nodiscard]] int TabId() const { return m_tabId; }
    [[nodiscard]] QWidget* Button() const { return m_button; }
    // GUI thread (needs the application object).
    [[nodiscard]] static QEvent::Type Type();

private:
    int m_tabId;       // the tab's id
    QWidget* m_button; // the tab button (may be gone when the event is handled)
};

// Told of tab clicks. UI thread.
class ICorraselSink
{
public:
    virtual void OnTabClicked(int tabId) = 0;

protected:
    ~ICorraselSink() = default;
};

// The tab bar; no reference counting (ReleaseCorraselCtrl ends it). UI thread.
class ICorraselCtrl
{
public:
    virtual QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) = 0;
    // {orientation, tab width, tab height, page left, top, right, bottom}; keeps the sink. True.
    virtual bool SetLayout(const int layout[7], ICorraselSink* sink) = 0;
    virtual void Move(int x, int y, int cx, int cy) = 0;
    [[nodiscard]] virtual QWidget* GetHwnd() = 0;
    // A tab for page (borrowed until its tab is removed); its id (the page's id when it has one).
    virtual int AddTab(QWidget* page, const char* caption, const char* skin, bool closable) = 0;
    // Removes the page's tab and destroys the page; false without a tab.
    virtual bool RemoveTab(QWidget* page) = 0;
    virtual bool SelectTab(QWidget* page) = 0;
    [[nodiscard]] virtual bool IsFirstTabLatest() = 0;
    virtual bool SetPageButtons(bool show, const char* upSkin, const char* downSkin, const int size[2],
                                const int gap[2]) = 0;

protected:
    ~ICorraselCtrl() = default;
};

extern "C"
{
ICorraselCtrl* CreateCorraselCtrl();
void ReleaseCorraselCtrl(ICorraselCtrl* bar);
}

namespace corrasel
{

inline constexpr int kFirstTabId = 10000;

class CCorraselCtrl final : public ICorraselCtrl
{
public:
    CCorraselCtrl() = default;
    ~CCorraselCtrl();
    CCorraselCtrl(const CCorraselCtrl&) = delete;
    CCorraselCtrl& operator=(const CCorraselCtrl&) = delete;

    QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) override;
    bool SetLayout(const int layout[7], ICorraselSink* sink) override;
    void Move(int x, int y, int cx, int cy) override;
    QWidget* GetHwnd() override;
    int AddTab(QWidget* page, const char* caption, const char* skin, bool closable) override;
    bool RemoveTab(QWidget* page) override;
    bool SelectTab(QWidget* page) override;
    bool IsFirstTabLatest() override;
    bool SetPageButtons(bool show, const char* upSkin, const char* downSkin, const int size[2],
                        const int gap[2]) override;

    // For tests and the bar window.
    void OnTabClicked(int tabId);
    void OnPage(bool down);
    void OnSize(int cx, int cy);
    [[nodiscard]] QPushButton* TabButton(QWidget* page) const;
    [[nodiscard]] QPushButton* PageButton(bool down) const { return down ? m_down : m_up; }
    [[nodiscard]] int PageSize() const { return m_pageSize; }
    [[nodiscard]] int FirstVisible() const { return m_firstVisible; }
    [[nodiscard]] QWidget* CurrentPage() const { return m_current; }

private:
    struct Entry
    {
        QPointer<QPushButton> button; // child of the bar
        QPointer<QWidget> page;       // the caller's page
        int id = 0;                   // the tab's id
    };
    [[nodiscard]] QRect TabRect(int slot) const;
    void LayoutStrip();
    void ShowPaging(bool show);

    QPointer<QWidget> m_bar;                  // the bar window
    QPushButton* m_up = nullptr;              // "上一页" (22001), child of the bar
    QPushButton* m_down = nullptr;            // "下一页" (22002), child of the bar
    std::map<QWidget*, Entry> m_entries;      // by page
    std::map<int, QWidget*> m_pageById;       // every id ever made (not cleaned on removal)
    std::list<QWidget*> m_order;              // pages in the order added
    int m_orientation = 0;                    // 2, 3: side by side; 0, 1: stacked
    int m_tabWidth = 50;
    int m_tabHeight = 50;
    int m_pageRect[4] = {0, 0, 0, 0};         // left, top, right, bottom of a new page
    int m_tabsMade = 0;                       // never decreases
    QPointer<QWidget> m_current;              // the page shown
    int m_pageSize = 100;                     // tabs that fit in the strip
    int m_firstVisible = 0;                   // index in m_order of the first tab shown
    int m_buttonSize[2] = {20, 20};
    int m_buttonGap[2] = {4, 2};
    bool m_showPaging = true;
    int m_latestId = kFirstTabId;             // tab last added or clicked
    ICorraselSink* m_sink = nullptr;          // borrowed
};

} // namespace corrasel
