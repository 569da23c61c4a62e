// The room's web views.
#include "room/windows/RoomWebViewsImpl.h"

#include "room/windows/ApplyMatchWindows.h"

#include "room/window/PropLink.h"

#include "platform/Log.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QResizeEvent>

namespace room
{

namespace
{

// Shows the room's web content: a skinned dialog for the props pages, an advert strip and the view
// of a match rule page. RoomWebViews makes the dialog, the props view and the strip on demand and
// keeps them for reuse. OpenPage leads through CWebDlg::Open to a navigation; a props link on that
// page comes back through CPropWeb::OnBeforeNavigate2, which cancels it and calls the room's hooks
// instead. The props view borrows those hooks, so they must outlive it.
constexpr const char* kLog = "room-web";
constexpr DWORD kNoCache = 4;
constexpr DWORD kRuleViewId = 1001;

} // namespace

// ---- CPropWeb --------------------------------------------------------------------------------------------

CPropWeb::CPropWeb(QWidget* parent) : CWebContainer(parent)
{
    SetShowContextMenu(false);
}

HRESULT CPropWeb::OnShowContextMenu(const QPoint&)
{
    return S_OK;
}

HRESULT CPropWeb::OnGetHostInfo(DWORD* flags)
{
    // A null pointer is accepted and still answers S_OK.
    if (flags)
        *flags = 8;
    return S_OK;
}

// Sorts a navigation by its address: what ParsePropLink does not claim goes on to the base class,
// a props link is cancelled and becomes a hook call. `cancel` must point to a value, since a props
// link writes it.
void CPropWeb::OnBeforeNavigate2(const char* url, DWORD flags, const char* targetFrame, const void* postData,
                                 const char* headers, int* cancel)
{
    const PropLinkAction action = ParsePropLink(url ? url : "");
    if (action.kind == PropLinkAction::Kind::NotOurs)
    {
        CWebContainer::OnBeforeNavigate2(url, flags, targetFrame, postData, headers, cancel);
        return;
    }
    // Ours: never navigated to. Only the platform's own pages may use them.
    *cancel = 1;
    // The address of the page shown in the view, not that of the link; `this->` is needed because
    // the parameter `url` hides the method.
    const std::string page = this->url().toString().toStdString();
    if (!m_hooks || !IsPropPageOrigin(page, m_hooks->originUrl))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "props link of a foreign page refused: %s", page.c_str());
        return;
    }
    switch (action.kind)
    {
    case PropLinkAction::Kind::UseProp:
        if (m_hooks->useProp)
            m_hooks->useProp(action.propId, action.text);
        return;
    case PropLinkAction::Kind::UsePropOnUser:
        if (m_hooks->usePropOnUser)
            m_hooks->usePropOnUser(action.propId, action.text, action.value);
        return;
    case PropLinkAction::Kind::TooLong:
        if (m_hooks->box)
            m_hooks->box("\xCC\xE1\xCA\xBE", kPropTextTooLong); // 提示
        return;
    default:
        return;
    }
}

void CPropWeb::OnNavigateError(const char* url, const char* frame, int status, int* cancel)
{
    *cancel = 1; // no error page
    // The base class gets the flag already set; setting it again afterwards keeps the result at 1
    // whatever the base stores there.
    CWebContainer::OnNavigateError(url, frame, status, cancel);
    *cancel = 1;
}

// ---- CWebDlg ---------------------------------------------------------------------------------------------

CWebDlg::CWebDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlag(Qt::Window, true);
    // The skin's frame with its own title strip of 21 pixels, above the page's place at (2, 21).
    (void)platform::SkinKit::Instance().SkinWindow(this, platform::SkinKind::DialogBackground,
                                                   QStringLiteral("dialog_nonmax"));
}

void CWebDlg::Open(CWebContainer* view, const std::string& url)
{
    // While the first view lives, later calls ignore `view`. m_view turns null when its view is
    // destroyed, and the next call then takes a view again.
    if (!m_view)
    {
        m_view = view ? view : new CWebContainer(this);
        m_view->setParent(this);
    }
    // Leaves 21 pixels above and 2 on the other sides: a dialog of 400 by 300 gives a view of 396
    // by 277. A dialog smaller than the frame gives size 0, not a negative one.
    m_view->setGeometry(2, 21, std::max(0, width() - 4), std::max(0, height() - 23));
    m_view->show();
    (void)m_view->Navigate(url.c_str(), kNoCache);
}

void CWebDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_view)
        m_view->setGeometry(2, 21, std::max(0, width() - 4), std::max(0, height() - 23));
}

// ---- CADWebWnd -------------------------------------------------------------------------------------------

CADWebWnd::CADWebWnd(QWidget* parent) : CWebContainer(parent)
{
    SetShowContextMenu(false);
    SetAutoScroll(false);
}

HRESULT CADWebWnd::OnShowContextMenu(const QPoint&)
{
    return S_OK;
}

HRESULT CADWebWnd::OnGetHostInfo(DWORD* flags)
{
    if (flags)
        *flags = 4 | 8;
    return S_OK;
}

void CADWebWnd::OnNavigateError(const char* url, const char* frame, int status, int* cancel)
{
    *cancel = 1; // a missing advert leaves the strip empty
    CWebContainer::OnNavigateError(url, frame, status, cancel);
    *cancel = 1;
}

// ---- the views of one room -------------------------------------------------------------------------------

namespace
{

class RoomWebViews final : public IRoomWebViews
{
public:
    // Each view is made on first use: a view starts the web engine, which a room that never
    // shows a page or its strip does not need.
    RoomWebViews(QWidget* parent, PropPageHooks hooks) : m_parent(parent), m_hooks(std::move(hooks)) {}
    // A Qt parent may have deleted these already; the QPointers are null then and delete does
    // nothing. The props view goes here with its dialog, while m_hooks, which it points to, is
    // still alive.
    ~RoomWebViews() override
    {
        delete m_dialog.data();
        delete m_advert.data();
    }

    void OpenPage(const std::string& title, const std::string& url, int cx, int cy) override
    {
        if (!m_dialog)
        {
            if (!m_parent)
                return;
            m_dialog = new CWebDlg(m_parent);
        }
        m_dialog->setWindowTitle(platform::QStringFromGbk(title));
        // Sized before Open, which takes the view's place from the dialog's size.
        m_dialog->resize(cx, cy);
        // The view is a child of the dialog and dies with it, so a dialog made anew also gets a
        // new view.
        if (!m_props)
        {
            m_props = new CPropWeb(m_dialog);
            m_props->SetHooks(&m_hooks);
        }
        m_dialog->Open(m_props, url);
        m_dialog->show();
        m_dialog->raise();
    }
    void HidePage() override
    {
        if (m_dialog)
            m_dialog->hide();
    }
    void NavigateAdvert(const std::string& url) override
    {
        if (!m_advert)
        {
            if (!m_parent)
                return;
            m_advert = new CADWebWnd(m_parent);
            // Hidden until PlaceAdvert gives the strip its rectangle.
            m_advert->hide();
        }
        (void)m_advert->Navigate(url.c_str());
    }
    void PlaceAdvert(const QRect& rect, bool show) override
    {
        if (!m_advert)
            return;
        m_advert->setGeometry(rect);
        m_advert->setVisible(show);
    }
    bool AttachRuleView(CApplyMatchRule& page) override
    {
        CWebContainer* view = CWebContainer::Create(kRuleViewId, &page);
        if (!view)
            return false;
        // The page holds the callback and may call it after the view is gone; the guard then turns
        // the call into nothing.
        QPointer<CWebContainer> guarded(view);
        page.SetWebView(view, [guarded](const std::string& url) {
            if (guarded)
                (void)guarded->Navigate(url.c_str());
        });
        return true;
    }
    QWidget* PageDialog() override { return m_dialog; }
    QWidget* Advert() override { return m_advert; }

private:
    QPointer<QWidget> m_parent;
    PropPageHooks m_hooks;
    QPointer<CWebDlg> m_dialog;
    QPointer<CPropWeb> m_props;
    QPointer<CADWebWnd> m_advert;
};

} // namespace

std::unique_ptr<IRoomWebViews> CreateRoomWebViews(QWidget* parent, PropPageHooks hooks)
{
    return std::make_unique<RoomWebViews>(parent, std::move(hooks));
}

} // namespace room
