// Sidrelle: the left tab bar.
#include "panels/sidrelle/Sidrelle.h"

#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/XmlRead.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SizeReportingWidget.h"
#include "platform/qt/SkinKit.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>

#include <tinyxml.h>

#include <functional>

namespace sidrelle
{

namespace
{

TiXmlElement* TipsElement(TiXmlDocument& doc)
{
    TiXmlElement* root = doc.FirstChildElement();
    return root ? root->FirstChildElement("LobbyTips") : nullptr;
}

} // namespace

CSidrelleCtrl::CSidrelleCtrl() = default;

CSidrelleCtrl::~CSidrelleCtrl()
{
    for (Tab& tab : m_tabs)
    {
        // Deleting the window deletes its children, so a page still parented to it is detached
        // first. A page its owner has already deleted reads as null here.
        if (tab.page && tab.page->parentWidget() == m_window)
            tab.page->setParent(nullptr); // pages belong to the lobby
        delete tab.button.data();
    }
    // The blink timer is a child of the window and goes with it, so no timeout reaches this object
    // afterwards.
    delete m_window.data();
}

void* CSidrelleCtrl::QueryInterface(const GUID* iid, DWORD version)
{
    if (IsInterfaceMatch(iid, version, IID_ISidrelleCtrl, VER_ISidrelleCtrl))
        return static_cast<ISidrelleCtrl*>(this);
    if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
        return static_cast<IUnknownEx*>(this);
    return nullptr;
}

bool CSidrelleCtrl::SetSink(const tagSinkHost* host)
{
    // A null host keeps the earlier sink and host and still returns true.
    if (host)
    {
        m_sink = host->sink;
        m_host = host->lobby;
    }
    return true;
}

QWidget* CSidrelleCtrl::Create(DWORD /*style*/, int x, int y, int cx, int cy, UINT /*id*/, QWidget* parent)
{
    // A second call returns the existing window and ignores the new geometry and parent.
    if (m_window)
        return m_window;
    m_window = new platform::SizeReportingWidget(parent, [this](int w, int h) { Layout(w, h); });
    m_window->setGeometry(x, y, cx, cy);
    platform::SkinKit::Instance().SkinWindow(m_window, platform::SkinKind::DialogBackground,
                                             QStringLiteral("left_table_bk_wnd"));
    // Has to run before the first AddTab, which uses m_tips for the second tab's marker.
    ReadTips();
    m_window->show();
    return m_window;
}

std::string CSidrelleCtrl::ConfigPath() const
{
    // A null at any step gives an empty path, which ReadTips and WriteTips treat as no file.
    ILobby* lobby = m_host ? static_cast<ILobby*>(m_host->QueryInterface(&IID_ILobby, VER_ILobby)) : nullptr;
    const char* folder = lobby ? lobby->GetLocalDataPath() : nullptr;
    return folder && *folder ? platform::JoinPath(folder, "lobbyconfig.xml") : std::string();
}

void CSidrelleCtrl::ReadTips()
{
    const std::string path = ConfigPath();
    TiXmlDocument doc;
    std::string error;
    if (path.empty() || !platform::LoadXmlFile(doc, path, TIXML_ENCODING_UNKNOWN, error))
        return;
    const TiXmlElement* tips = TipsElement(doc);
    // A file that loads without the element turns the flag on; an empty value attribute leaves it
    // as it was.
    if (!tips)
    {
        m_tips = true;
        return;
    }
    const char* value = tips->Attribute("value");
    // Any nonzero number sets the flag; text without leading digits reads as 0 and clears it.
    if (value && *value)
        m_tips = std::atoi(value) != 0;
}

void CSidrelleCtrl::WriteTips() const
{
    const std::string path = ConfigPath();
    TiXmlDocument doc;
    std::string error;
    if (path.empty() || !platform::LoadXmlFile(doc, path, TIXML_ENCODING_UNKNOWN, error))
        return; // never created here
    TiXmlElement* tips = TipsElement(doc);
    if (!tips)
        return;
    // Only this attribute changes in the loaded tree, so the other elements go back to the file
    // when the whole document is printed.
    tips->SetAttribute("value", m_tips ? 1 : 0);
    TiXmlPrinter printer;
    doc.Accept(&printer);
    if (!platform::WriteFileAtomic(path, std::string_view(printer.CStr(), printer.Size()), 0644,
                                   platform::FileModeRule::KeepExisting))
        LAND_LOG(platform::LogLevel::Warning, "sidrelle", "lobbyconfig.xml not written");
}

void CSidrelleCtrl::Move(int x, int y, int cx, int cy)
{
    if (m_window)
        m_window->setGeometry(x, y, cx, cy);
}

QWidget* CSidrelleCtrl::GetHwnd() { return m_window; }

void CSidrelleCtrl::Show(bool show)
{
    if (m_window)
        m_window->setVisible(show);
}

bool CSidrelleCtrl::AddTab(QWidget* page, const char* caption, int, int)
{
    if (m_tabs.size() >= kMaxTabs || !page || !m_window)
        return false;
    page->setParent(m_window);
    page->setGeometry(0, 0, 0, 0);
    QString text = platform::QStringFromGbk(caption);
    // Qt takes a single & in button text as a shortcut mark; "Web & more" becomes "Web && more"
    // and shows one &.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto* button = new QPushButton(text, m_window);
    // Taken before push_back, so it equals the tab's place in m_tabs. The click handler keeps this
    // number, which stays right because tabs are never removed or reordered.
    const int index = static_cast<int>(m_tabs.size());
    button->setObjectName(QStringLiteral("tab%1").arg(kFirstButtonId + index));
    button->setCheckable(true);
    platform::SkinKit::Instance().SkinWindow(button, platform::SkinKind::TabButton, QStringLiteral("Left_Tab_Button"));
    QObject::connect(button, &QPushButton::clicked, m_window, [this, index] { ShowTab(index); });
    button->show();
    m_tabs.push_back({page, button});
    if (index == 1)
        platform::SkinKit::Instance().SetDrawItemVisible(button, kMarkerItem, m_tips);
    // Adding a tab does not resize the window, so the new button and page are placed here.
    Layout(m_window->width(), m_window->height());
    return true;
}

void CSidrelleCtrl::Layout(int cx, int cy)
{
    // Half the row less 2 pixels at each side: cx 300 gives (300 - 4) / 2 = 148. The width does
    // not shrink with more tabs, so a third button starts at 298.
    const int w = (cx - 4) / 2;
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
    {
        // A deleted button or page leaves its slot in place, so the indexes of the other tabs stay
        // valid.
        if (!m_tabs[i].button || !m_tabs[i].page)
            continue;
        m_tabs[i].button->setGeometry(2 + static_cast<int>(i) * w, 0, w, 30);
        m_tabs[i].page->setGeometry(0, 30, cx, std::max(0, cy - 30));
    }
}

void CSidrelleCtrl::SelectTab(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_tabs.size())
        return;
    ShowTab(index);
}

void CSidrelleCtrl::ShowTab(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_tabs.size())
        return;
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
    {
        const bool current = static_cast<int>(i) == index;
        if (!m_tabs[i].button || !m_tabs[i].page)
            continue;
        m_tabs[i].page->setVisible(current);
        // A click toggles a checkable button, so clicking the current tab would uncheck it; this
        // sets it back.
        m_tabs[i].button->setChecked(current);
    }
    if (index == 1)
    {
        // The old value is kept so that the file is written only when the flag really drops. The
        // flag is cleared before WriteTips, which stores m_tips as it stands.
        const bool changed = m_tips;
        m_tips = false;
        if (changed)
            WriteTips();
        if (m_tabs[1].button)
            platform::SkinKit::Instance().SetDrawItemVisible(m_tabs[1].button, kMarkerItem, false);
    }
}

void CSidrelleCtrl::BlinkTick()
{
    // The timer is not stopped when the flag clears; its later ticks end here.
    if (m_tabs.size() < 2 || !m_tips || !m_tabs[1].button)
        return;
    platform::SkinKit::Instance().SetDrawItemVisible(m_tabs[1].button, kMarkerItem, m_phase);
    m_phase = !m_phase;
}

void CSidrelleCtrl::StartBlink(int intervalMs)
{
    if (!m_window)
        return;
    // One timer is made and reused; a later call only restarts it with the new interval.
    if (!m_blink)
    {
        m_blink = new QTimer(m_window);
        QObject::connect(m_blink, &QTimer::timeout, m_window, [this] { BlinkTick(); });
    }
    m_blink->start(intervalMs);
}

QPushButton* CSidrelleCtrl::Button(std::size_t index) const
{
    return index < m_tabs.size() ? m_tabs[index].button : nullptr;
}

} // namespace sidrelle

extern "C" __attribute__((visibility("default"))) ISidrelleCtrl* CreateSidrelleCtrl()
{
    auto* bar = new CRefImpl<sidrelle::CSidrelleCtrl>();
    // This reference belongs to the caller, who gives it back with Release.
    bar->AddRef();
    return bar;
}
