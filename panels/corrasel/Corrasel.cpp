// Corrasel: the tab bar.
#include "panels/corrasel/Corrasel.h"

#include "platform/qt/QtText.h"
#include "platform/qt/SizeReportingWidget.h"
#include "platform/qt/SkinKit.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QVariant>

#include <algorithm>
#include <functional>

// Keeps a strip of checkable tab buttons, each paired with a caller's page, and shows one page at
// a time. AddTab records a tab by page, by id and in order of arrival; LayoutStrip walks that
// order to place the buttons. OnSize works out how many tabs fit, while AddTab, RemoveTab,
// SelectTab and OnPage move the first visible index. Pressing a close button only posts a
// CTabCloseEvent to the page; the tab stays until RemoveTab is called. Create has to come before
// AddTab, which returns 0 without a bar.
QEvent::Type CTabCloseEvent::Type()
{
    static const char* const kName = "CTabButton::WM_CLOSEBTN_CLICK";
    QCoreApplication* app = QCoreApplication::instance();
    // Stays None while there is no application object, so a later call tries again.
    static QEvent::Type cached = QEvent::None;
    if (cached != QEvent::None)
        return cached;
    if (app)
    {
        // The static above may exist once per library, but the property is shared: the first
        // caller registers the number and later ones read it back.
        const QVariant known = app->property(kName);
        if (known.isValid())
            cached = static_cast<QEvent::Type>(known.toInt());
        else
        {
            cached = static_cast<QEvent::Type>(QEvent::registerEventType());
            app->setProperty(kName, static_cast<int>(cached));
        }
    }
    return cached;
}

namespace corrasel
{

namespace
{

// A tab button with its close button in the top-right corner.
class CTabButton final : public QPushButton
{
public:
    CTabButton(const QString& text, QWidget* parent, int id, bool closable, std::function<void()> onClose)
        : QPushButton(text, parent)
    {
        setObjectName(QStringLiteral("tab%1").arg(id));
        m_close = new QPushButton(this);
        // Tab 10000 gets the names "tab10000" and "close10001".
        m_close->setObjectName(QStringLiteral("close%1").arg(id + 1));
        m_close->setGeometry(0, 0, 14, 14);
        platform::SkinKit::Instance().SkinWindow(m_close, platform::SkinKind::Button, QStringLiteral("Tab_Button_Close"));
        // Fixed after skinning, so the button ends at 14 by 14 whatever the skin call did to its
        // size.
        m_close->setFixedSize(14, 14);
        m_close->setVisible(closable);
        m_closable = closable;
        QObject::connect(m_close, &QPushButton::clicked, this, [onClose = std::move(onClose)] { onClose(); });
    }
    [[nodiscard]] QPushButton* CloseButton() const { return m_close; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPushButton::resizeEvent(event);
        if (m_closable)
            m_close->move(rect().right() + 1 - 19, rect().top() + 8);
    }

private:
    QPushButton* m_close = nullptr; // child
    bool m_closable = true;         // the close button is shown
};

} // namespace

CCorraselCtrl::~CCorraselCtrl()
{
    // The buttons are held by QPointer, so one already destroyed along with the bar reads as null
    // and its delete does nothing.
    for (auto& [page, entry] : m_entries)
        delete entry.button.data(); // pages are left to their owner
    m_entries.clear();
    delete m_bar.data();
}

QWidget* CCorraselCtrl::Create(DWORD, int x, int y, int cx, int cy, UINT, QWidget* parent)
{
    if (m_bar)
        return m_bar;
    // On the first Create, a size report arriving before the paging buttons exist is harmless:
    // OnSize returns while there are no tabs, before it uses m_up and m_down.
    auto* bar = new platform::SizeReportingWidget(parent, [this](int w, int h) { OnSize(w, h); });
    m_bar = bar;
    bar->setGeometry(x, y, cx, cy);
    auto& kit = platform::SkinKit::Instance();
    kit.SkinWindow(bar, platform::SkinKind::Static, QString());
    m_up = new QPushButton(QStringLiteral("上一页"), bar);
    m_down = new QPushButton(QStringLiteral("下一页"), bar);
    kit.SkinWindow(m_up, platform::SkinKind::Button, QStringLiteral("Tab_Page_Up"));
    kit.SkinWindow(m_down, platform::SkinKind::Button, QStringLiteral("Tab_Page_Down"));
    QObject::connect(m_up, &QPushButton::clicked, bar, [this] { OnPage(false); });
    QObject::connect(m_down, &QPushButton::clicked, bar, [this] { OnPage(true); });
    m_up->hide();
    m_down->hide();
    bar->show();
    return bar;
}

// A null layout keeps the current measures, but the sink is replaced either way, even by null.
bool CCorraselCtrl::SetLayout(const int layout[7], ICorraselSink* sink)
{
    if (layout)
    {
        m_orientation = layout[0];
        // The fallback also keeps the width above zero, since OnSize divides by it.
        m_tabWidth = layout[1] > 0 ? layout[1] : 50;
        m_tabHeight = layout[2] > 0 ? layout[2] : 50;
        std::copy(layout + 3, layout + 7, m_pageRect);
    }
    m_sink = sink;
    // Hides the paging buttons and puts their size and gap back to the defaults, so a caller's own
    // SetPageButtons call must follow SetLayout.
    SetPageButtons(false, nullptr, nullptr, nullptr, nullptr);
    return true;
}

void CCorraselCtrl::Move(int x, int y, int cx, int cy)
{
    if (m_bar)
        m_bar->setGeometry(x, y, cx, cy);
}

QWidget* CCorraselCtrl::GetHwnd() { return m_bar; }

bool CCorraselCtrl::SetPageButtons(bool show, const char* upSkin, const char* downSkin, const int size[2],
                                   const int gap[2])
{
    auto& kit = platform::SkinKit::Instance();
    if (upSkin && m_up)
        kit.SkinWindow(m_up, platform::SkinKind::Button, platform::QStringFromGbk(upSkin));
    if (downSkin && m_down)
        kit.SkinWindow(m_down, platform::SkinKind::Button, platform::QStringFromGbk(downSkin));
    // Remembers the caller's wish. ShowPaging changes visibility only, so the wish outlasts the
    // times when all tabs fit and the buttons are hidden.
    m_showPaging = show;
    ShowPaging(show);
    // A null size or gap restores the default instead of keeping the earlier value. The buttons
    // move to match at the next OnSize that finds tabs.
    m_buttonSize[0] = size ? size[0] : 20;
    m_buttonSize[1] = size ? size[1] : 20;
    m_buttonGap[0] = gap ? gap[0] : 4;
    m_buttonGap[1] = gap ? gap[1] : 2;
    return true;
}

void CCorraselCtrl::ShowPaging(bool show)
{
    if (m_up)
        m_up->setVisible(show);
    if (m_down)
        m_down->setVisible(show);
}

// The slot is a position on the visible strip, not an index in m_order. With 50 by 50 tabs, slot 2
// lies at (100, 0) side by side and at (0, 100) stacked.
QRect CCorraselCtrl::TabRect(int slot) const
{
    if (m_orientation == 2 || m_orientation == 3)
        return QRect(slot * m_tabWidth, 0, m_tabWidth, m_tabHeight);
    return QRect(0, slot * m_tabHeight, m_tabWidth, m_tabHeight);
}

int CCorraselCtrl::AddTab(QWidget* page, const char* caption, const char* skin, bool closable)
{
    if (!page || !m_bar)
        return 0;
    if (const auto it = m_entries.find(page); it != m_entries.end())
        return it->second.id; // one tab per page
    // Counts tabs made, not tabs present, so ids are not reused: after 10000 and 10001, removing
    // one still makes the next 10002.
    const int id = kFirstTabId + m_tabsMade;
    page->setGeometry(m_pageRect[0], m_pageRect[1], m_pageRect[2] - m_pageRect[0], m_pageRect[3] - m_pageRect[1]);
    QString text = platform::QStringFromGbk(caption);
    // Qt takes a single ampersand in button text as a shortcut mark; doubled, it is drawn as one.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QPointer<QWidget> target = page;
    auto* button = new CTabButton(text, m_bar, id, closable, [this, id] {
        // The page of the tab hears it; it decides whether its tab goes.
        const auto it = m_pageById.find(id);
        if (it == m_pageById.end() || !m_entries.count(it->second))
            return;
        QWidget* p = it->second;
        // Posted rather than sent: the page handles it after this click has unwound, so its
        // handler may call RemoveTab, which deletes the very button being clicked.
        QCoreApplication::postEvent(p, new CTabCloseEvent(id, m_entries[p].button));
    });
    button->setCheckable(true);
    button->setAutoExclusive(false);
    button->setGeometry(TabRect(static_cast<int>(m_entries.size())));
    platform::SkinKit::Instance().SkinWindow(button, platform::SkinKind::TabButton,
                                             skin && *skin ? platform::QStringFromGbk(skin) : QStringLiteral("Tab_Button"));
    button->setChecked(true);
    QObject::connect(button, &QPushButton::clicked, m_bar, [this, id] { OnTabClicked(id); });
    button->show();
    m_entries[page] = Entry{button, page, id};
    m_pageById[id] = page;
    m_order.push_back(page);
    m_latestId = id;
    if (m_current && m_current != page)
    {
        m_current->hide();
        if (const auto it = m_entries.find(m_current); it != m_entries.end() && it->second.button)
            it->second.button->setChecked(false);
    }
    page->show();
    ++m_tabsMade;
    m_current = page;
    const int count = static_cast<int>(m_entries.size());
    if (m_pageSize != 0 && count > m_pageSize)
    {
        // Scrolls so that the new tab is the last one shown: with five tabs and room for three,
        // indexes 2 to 4 are visible.
        m_firstVisible = count - m_pageSize;
        ShowPaging(m_showPaging);
        LayoutStrip();
    }
    return id;
}

void CCorraselCtrl::OnTabClicked(int tabId)
{
    // The sink hears of the click before any page is switched, and also when the tab is already
    // current.
    if (m_sink)
        m_sink->OnTabClicked(tabId);
    m_latestId = tabId;
    const auto it = m_pageById.find(tabId);
    QWidget* page = it == m_pageById.end() ? nullptr : it->second;
    const auto entry = page ? m_entries.find(page) : m_entries.end();
    if (page && page == m_current)
    {
        // The button is checkable, so clicking the current tab has just unchecked it; check it
        // again.
        if (entry != m_entries.end() && entry->second.button)
            entry->second.button->setChecked(true);
        return;
    }
    if (m_current)
        m_current->hide();
    if (entry == m_entries.end() || !entry->second.page)
        return;
    entry->second.page->show();
    if (const auto old = m_entries.find(m_current); old != m_entries.end() && old->second.button)
        old->second.button->setChecked(false);
    if (entry->second.button)
        entry->second.button->setChecked(true);
    m_current = page;
}

bool CCorraselCtrl::RemoveTab(QWidget* page)
{
    const auto it = m_entries.find(page);
    if (it == m_entries.end())
        return false;
    // Read before the button is deleted; it decides whether a neighbour must take over.
    const bool wasChecked = it->second.button && it->second.button->isChecked();
    delete it->second.button.data();
    const auto pos = std::find(m_order.begin(), m_order.end(), page);
    // The position must be taken before the erase, as it picks the neighbour below.
    const int index = static_cast<int>(std::distance(m_order.begin(), pos));
    if (pos != m_order.end())
        m_order.erase(pos);
    // Deferred because the call may come from the page's own close handler, which must be able to
    // return.
    if (it->second.page)
        it->second.page->deleteLater();
    m_entries.erase(it);
    if (m_current == page)
        m_current = nullptr;
    const int count = static_cast<int>(m_entries.size());
    if (wasChecked && !m_order.empty())
    {
        // The tab before the removed one; when the first tab went, the new first one.
        auto next = m_order.begin();
        // With A, B, C and B removed, index 1 gives 0, so A takes over.
        std::advance(next, std::max(0, index - 1));
        Entry& entry = m_entries[*next];
        if (entry.button)
            entry.button->setChecked(true);
        if (entry.page)
            entry.page->show();
        m_current = *next;
    }
    // True when the last visible group has just emptied: with room for three, four tabs and the
    // first visible index at 3, removing one leaves count 3, and the strip goes back to 0.
    if (count == m_firstVisible)
        m_firstVisible = std::max(0, count - m_pageSize);
    if (m_pageSize >= count)
    {
        m_firstVisible = 0;
        ShowPaging(false);
    }
    LayoutStrip();
    return true;
}

bool CCorraselCtrl::SelectTab(QWidget* page)
{
    const auto it = m_entries.find(page);
    if (it == m_entries.end() || !it->second.button || !it->second.page)
        return false;
    // The strip is not scrolled in this case, even if the current tab is paged out of view.
    if (m_current == page)
        return true;
    if (const auto old = m_entries.find(m_current); old != m_entries.end())
    {
        if (old->second.page)
            old->second.page->hide();
        if (old->second.button)
            old->second.button->setChecked(false);
    }
    page->show();
    it->second.button->setChecked(true);
    m_current = page;
    const auto pos = std::find(m_order.begin(), m_order.end(), page);
    const int index = pos == m_order.end() ? 0 : static_cast<int>(std::distance(m_order.begin(), pos));
    // Guards the division below; the page has been switched by this point.
    if (m_pageSize == 0)
        return false;
    // Rounds down to a whole group: with three per group, index 7 gives 6, so tabs 6 to 8 are
    // shown.
    const int first = m_pageSize * (index / m_pageSize);
    if (first != m_firstVisible)
    {
        m_firstVisible = first;
        LayoutStrip();
    }
    return true;
}

// Also true before any tab is made, since m_latestId starts at the first id. SelectTab does not
// change it.
bool CCorraselCtrl::IsFirstTabLatest() { return m_latestId == kFirstTabId; }

// With seven tabs and room for three, paging down goes 0, 3, 6 and stops. From 4, where AddTab may
// leave it, paging up goes to 1 and then is held at 0.
void CCorraselCtrl::OnPage(bool down)
{
    const int count = static_cast<int>(m_entries.size());
    if (down)
    {
        if (m_firstVisible + m_pageSize >= count)
            return;
        m_firstVisible += m_pageSize;
    }
    else
    {
        if (m_firstVisible == 0)
            return;
        m_firstVisible = std::max(0, m_firstVisible - m_pageSize);
    }
    LayoutStrip();
}

// index counts the tabs whose button and page still exist, slot only those shown. With the first
// visible at 3 and room for three, indexes 3 to 5 take slots 0 to 2.
void CCorraselCtrl::LayoutStrip()
{
    int index = 0;
    int slot = 0;
    for (QWidget* page : m_order)
    {
        const auto it = m_entries.find(page);
        if (it == m_entries.end() || !it->second.button || !it->second.page)
            continue;
        QPushButton* button = it->second.button;
        if (index < m_firstVisible || index >= m_firstVisible + m_pageSize)
            button->hide();
        else
        {
            button->setGeometry(TabRect(slot++));
            button->show();
        }
        ++index;
    }
}

void CCorraselCtrl::OnSize(int cx, int cy)
{
    if (m_entries.empty() || !m_bar)
        return;
    if (QWidget* parent = m_bar->parentWidget())
    {
        const QRect client = parent->rect();
        for (auto& [page, entry] : m_entries)
            if (entry.page)
            {
                // Each page keeps its top-left corner and stretches with the bar's parent: at (10,
                // 40) in an 800 by 600 parent it becomes 788 by 559.
                const QPoint topLeft = entry.page->geometry().topLeft();
                entry.page->setGeometry(topLeft.x(), topLeft.y(), client.width() - 2 - topLeft.x(),
                                        client.height() - 1 - topLeft.y());
            }
        // Later pages take these edges in AddTab; the same parent gives right 799 and bottom 598.
        m_pageRect[2] = client.right() + 1 - 1;
        m_pageRect[3] = client.bottom() + 1 - 2;
    }
    m_bar->update();
    const int bw = m_buttonSize[0], bh = m_buttonSize[1], gx = m_buttonGap[0], gy = m_buttonGap[1];
    // Both buttons sit in the bottom-right corner, up to the left of down. At 300 by 50 with
    // default sizes, they start at x 256 and 276, y 28.
    m_up->move(cx - 2 * bw - gx, cy - gy - bh);
    m_down->move(cx - gx - bw, cy - gy - bh);
    // Only the width left of the up button counts: 256 over a tab width of 50 gives 5. A strip too
    // narrow gives 0 instead of a negative number.
    m_pageSize = std::max(0, cx - 2 * bw - gx) / m_tabWidth;
    const int count = static_cast<int>(m_entries.size());
    if (m_pageSize != 0 && m_pageSize < count)
        ShowPaging(m_showPaging);
    else
    {
        m_firstVisible = 0;
        ShowPaging(false);
    }
    LayoutStrip();
}

QPushButton* CCorraselCtrl::TabButton(QWidget* page) const
{
    const auto it = m_entries.find(page);
    return it == m_entries.end() ? nullptr : it->second.button.data();
}

} // namespace corrasel

extern "C" __attribute__((visibility("default"))) ICorraselCtrl* CreateCorraselCtrl()
{
    return new corrasel::CCorraselCtrl();
}

extern "C" __attribute__((visibility("default"))) void ReleaseCorraselCtrl(ICorraselCtrl* bar)
{
    // The interface's destructor is protected and not virtual, so deletion must go through the
    // concrete class. Null is accepted.
    delete static_cast<corrasel::CCorraselCtrl*>(bar);
}
