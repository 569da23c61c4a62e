#include "outside/roomcorrasel/RoomCorrasel.h"

#include "panels/corrasel/Corrasel.h"
#include "platform/qt/QtText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

namespace
{

QString FromGbk(const char* text)
{
    return platform::QStringFromGbk(text ? text : "");
}

constexpr int kPageMarginRight = 2;
constexpr int kPageMarginBottom = 1;

class CRoomCorraselCtrl : public IRoomCorraselCtrl
{
public:
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, IID_IRoomCorraselCtrl, VER_IRoomCorraselCtrl))
            return static_cast<IRoomCorraselCtrl*>(this);
        if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
            return static_cast<IUnknownEx*>(this);
        return nullptr;
    }

    QWidget* Create(DWORD, int x, int y, int cx, int cy, UINT, QWidget* parent) override
    {
        if (m_window)
            return nullptr;
        m_window = new QWidget(parent);
        m_window->setObjectName("RoomCorrasel");
        m_window->setGeometry(x, y, cx, cy);
        auto* layout = new QVBoxLayout(m_window);
        // Pages end 2 pixels short of the bar's right edge and 1 above its bottom, as tab pages
        // do in the lobby's panels: the lobby sets the bar's right edge one pixel past its own
        // client area, so a page flush with the bar would lose its right border.
        layout->setContentsMargins(0, 0, kPageMarginRight, kPageMarginBottom);
        layout->setSpacing(0);
        m_tabs = new QTabBar(m_window);
        m_tabs->setExpanding(false);
        m_tabs->setDocumentMode(true);
        // A tab with a close button is taller than one without: the strip keeps the taller
        // height from the start, so the lobby's page does not move down when the first room
        // opens as a tab and back up when the last one goes.
        m_tabs->setTabsClosable(true);
        const int probe = m_tabs->addTab(QStringLiteral("0"));
        m_tabs->setMinimumHeight(m_tabs->sizeHint().height());
        m_tabs->removeTab(probe);
        m_tabs->setTabsClosable(false);
        m_pages = new QStackedWidget(m_window);
        layout->addWidget(m_tabs);
        layout->addWidget(m_pages, 1);
        QObject::connect(m_tabs, &QTabBar::currentChanged, m_window, [this](int index) {
            if (index < 0 || index >= int(m_entries.size()))
                return;
            if (m_entries[index].page)
                m_pages->setCurrentWidget(m_entries[index].page);
            if (m_sink)
                m_sink->OnTabSelected(m_entries[index].id);
        });
        QObject::connect(m_tabs, &QTabBar::tabCloseRequested, m_window, [this](int index) {
            if (index < 0 || index >= int(m_entries.size()) || !m_entries[index].page)
                return;
            // The page's owner decides (a room may ask the player and refuse).
            QCoreApplication::postEvent(m_entries[index].page, new CTabCloseEvent(m_entries[index].id, nullptr));
        });
        m_window->show();
        return m_window;
    }
    void SetSink(IRoomCorraselSink* sink) override { m_sink = sink; }
    void Move(int x, int y, int cx, int cy) override
    {
        if (m_window)
            m_window->setGeometry(x, y, cx, cy);
    }
    QWidget* GetHwnd() override { return m_window; }

    int AddTab(QWidget* page, const char* title, int closable, int select, int tabId) override
    {
        if (!m_window || !page || IndexOf(page) >= 0)
            return 0;
        m_pages->addWidget(page);
        m_entries.push_back({page, tabId});
        const int index = m_tabs->addTab(FromGbk(title));
        if (closable)
        {
            m_tabs->setTabsClosable(true);
        }
        if (!closable && m_tabs->tabsClosable())
        {
            m_tabs->setTabButton(index, QTabBar::RightSide, nullptr);
            m_tabs->setTabButton(index, QTabBar::LeftSide, nullptr);
        }
        // Tabs added before closing was switched on lose the button they were given.
        if (closable)
            for (int i = 0; i < index; ++i)
                if (!m_closable[i])
                {
                    m_tabs->setTabButton(i, QTabBar::RightSide, nullptr);
                    m_tabs->setTabButton(i, QTabBar::LeftSide, nullptr);
                }
        m_closable.push_back(closable != 0);
        // A bar not yet shown does not tell its layout that it grew: the strip would keep no
        // height until the next restyle (a skin colour change) gave it one.
        m_tabs->updateGeometry();
        if (select || m_entries.size() == 1)
            (void)SelectTab(page);
        else if (m_pages->currentWidget() != page)
            page->hide();
        return index + 1;
    }
    bool RemoveTab(QWidget* page) override
    {
        const int index = IndexOf(page);
        if (index < 0)
            return false;
        m_entries.erase(m_entries.begin() + index);
        m_closable.erase(m_closable.begin() + index);
        m_tabs->removeTab(index);
        m_pages->removeWidget(page);
        page->hide();
        // The page stays the owner's: it keeps the bar's window as its parent until it goes.
        page->setParent(m_window);
        page->hide();
        return true;
    }
    bool SelectTab(QWidget* page) override
    {
        const int index = IndexOf(page);
        if (index < 0)
            return false;
        m_tabs->setCurrentIndex(index);
        m_pages->setCurrentWidget(page);
        return true;
    }
    QWidget* CurrentPage() override { return m_pages ? m_pages->currentWidget() : nullptr; }
    int TabCount() override { return static_cast<int>(m_entries.size()); }

private:
    struct Entry
    {
        QPointer<QWidget> page; // the owner's window
        int id = 0;             // the caller's tab id
    };
    int IndexOf(QWidget* page) const
    {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (page && m_entries[i].page == page)
                return static_cast<int>(i);
        return -1;
    }

    QPointer<QWidget> m_window;          // the bar
    QTabBar* m_tabs = nullptr;           // the strip (child of m_window)
    QStackedWidget* m_pages = nullptr;   // the pages (child of m_window)
    std::vector<Entry> m_entries;        // by tab index
    std::vector<bool> m_closable;        // by tab index
    IRoomCorraselSink* m_sink = nullptr; // borrowed
};

} // namespace

extern "C" __attribute__((visibility("default"))) IRoomCorraselCtrl* CreateRoomCorraselCtrl()
{
    auto* bar = new CRefImpl<CRoomCorraselCtrl>;
    bar->AddRef();
    return bar;
}
