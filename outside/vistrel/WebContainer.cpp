// The web container over QWebEngineView: hooks, the pinned certificate check, the error page.
#include "outside/vistrel/WebContainer.h"

#include "platform/Log.h"
#include "platform/TlsTrust.h"
#include "platform/qt/web/WebSchemes.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <cstring>
#include <optional>

namespace
{

constexpr DWORD kNoReadFromCache = 0x04; // Navigate flag: skip the cache
constexpr DWORD kHostNoScrollBars = 0x08; // OnGetHostInfo flag: no scroll bars

// One pin for the whole process, shared by all containers. It is read at each certificate error,
// so a changed pin applies from the next error on.
std::optional<platform::KeyPin>& PinnedKey()
{
    static std::optional<platform::KeyPin> pin;
    return pin;
}

bool IsWebScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The address as the hooks get it: delimiters stay encoded, other text is decoded, UTF-8.
QByteArray HookText(const QUrl& url)
{
    return url.toString(QUrl::PrettyDecoded).toUtf8();
}

// Accepts an https server outside the CAs when its own certificate's key has the pin; the
// engine asks only about certificates that failed its own check, and one whose name or dates
// are wrong is refused whatever its key.
void OnCertificateError(const QWebEngineCertificateError& error)
{
    // The signal hands over a const reference, while accepting and rejecting need a non-const
    // object; the copy shares the same pending decision.
    QWebEngineCertificateError decision = error;
    const auto& pin = PinnedKey();
    const QList<QSslCertificate> chain = error.certificateChain();
    if (pin && !chain.isEmpty() && error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid)
    {
        // The chain starts with the server's own certificate, so the pin is compared with that key
        // and not with an issuer's.
        const QByteArray der = chain.first().toDer();
        const auto key = platform::CertificateKeyPinFromDer(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(der.constData()), der.size()));
        if (key && *key == *pin)
        {
            decision.acceptCertificate();
            return;
        }
    }
    LAND_LOG(platform::LogLevel::Warning, "vistrel", "certificate of %s refused (error %d)",
             error.url().host().toUtf8().constData(), static_cast<int>(error.type()));
    decision.rejectCertificate();
}

// The page of one container: hands the engine's navigation requests to the container.
class ContainerPage final : public QWebEnginePage
{
public:
    ContainerPage(QWebEngineProfile* profile, CWebContainer* view) : QWebEnginePage(profile, view), m_view(view) {}

protected:
    // Returning false cancels the navigation. The page is a child of the view, so m_view is valid
    // as long as the page exists.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        return m_view->HandleNavigationRequest(url, isMainFrame);
    }

private:
    CWebContainer* m_view; // the owner
};

QString ErrorPageHtml(const QString& url, int status)
{
    QString page = QStringLiteral(R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>无法显示此页</title>
<style>
html, body { margin: 0; height: 100%; }
body { background: #f4efe4; color: #4a3b2a; display: flex; align-items: center; justify-content: center;
       font-family: "WenQuanYi Zen Hei", "Noto Sans CJK SC", sans-serif; }
.box { max-width: 460px; padding: 28px 40px; background: #fffaf0; border: 1px solid #e2d3b5;
       border-radius: 12px; box-shadow: 0 4px 16px rgba(90, 60, 20, .12); }
h1 { font-size: 20px; margin: 0 0 12px; color: #b4472a; }
p { font-size: 14px; margin: 6px 0; color: #6d5a44; }
.addr { font-size: 12px; color: #9a8670; word-break: break-all; }
a { color: #b4472a; }
</style></head>
<body><div class="box">
<h1>无法显示此页</h1>
<p>页面暂时打不开，可能是网络连接中断或服务器正忙。</p>
<p>请检查网络后 <a href="%1">重新载入</a>，或稍后再试。</p>
<p class="addr">%2 （错误 %3）</p>
</div></body></html>
)");
    // The address may come from a page, so quotes, angle brackets and ampersands are escaped
    // before it goes into the link and the text.
    const QString escaped = url.toHtmlEscaped();
    const bool web = IsWebScheme(QUrl(url).scheme());
    // One call fills all three places at once, so percent signs in the address are left alone.
    // With a call for each value, an address containing %3F would have its %3 replaced by the
    // status. An address that is not http or https gets a link that does nothing.
    return page.arg(web ? escaped : QStringLiteral("javascript:void(0)"), escaped, QString::number(status));
}

} // namespace

CWebContainer::CWebContainer(QWidget* parent) : QWebEngineView(parent)
{
    auto* page = new ContainerPage(Profile(), this);
    // The engine's own error page is turned off, as OnShowErrorWindow puts ours in its place.
    // Scripts may ask for windows, so that such requests reach HandleNewWindow and its hook
    // decides.
    page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    QObject::connect(page, &QWebEnginePage::certificateError, page, &OnCertificateError);
    QObject::connect(page, &QWebEnginePage::loadingChanged, this,
                     [this](const QWebEngineLoadingInfo& info)
                     {
                         if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                             HandleLoadFinished(info.url(), true, 200, QString(), false);
                         else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                         {
                             // Tells the two kinds of failure apart by sign: an HTTP status such
                             // as 404 stays positive, while any other engine error is made
                             // negative. The flag also tells HandleLoadFinished that the server
                             // answered.
                             const bool httpStatus =
                                 info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
                             HandleLoadFinished(info.url(), false,
                                                httpStatus ? info.errorCode() : -std::abs(info.errorCode()),
                                                info.errorString(), httpStatus);
                         }
                     });
    QObject::connect(page, &QWebEnginePage::newWindowRequested, this,
                     [this](QWebEngineNewWindowRequest& request) { HandleNewWindow(request.requestedUrl()); });
    setPage(page);
}

CWebContainer::~CWebContainer() = default;

// Makes a container through `cls`, or a plain one without it, and names it after the id: 7 becomes
// "web7". The plain one is owned by `parent`, which is why a null parent is refused.
CWebContainer* CWebContainer::Create(DWORD id, QWidget* parent, RuntimeClass cls)
{
    if (!parent)
        return nullptr;
    CWebContainer* view = cls ? cls(parent) : new CWebContainer(parent);
    if (!view)
        return nullptr;
    view->m_controlId = id;
    view->setObjectName(QStringLiteral("web%1").arg(id));
    return view;
}

CWebContainer::RuntimeClass CWebContainer::GetThisClass()
{
    return &MakeInstance<CWebContainer>;
}

int CWebContainer::CrackURL(const char* url, _tagURLComponent* out)
{
    if (!url || !out)
        return 0;
    const char* colon = std::strchr(url, ':');
    if (!colon || colon == url)
        return 0;
    for (const char* p = url; p < colon; ++p)
    {
        const char c = *p;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // Digits, plus, minus and dot are allowed after the first character only: "h2:x" passes
        // and "2h:x" does not.
        if (!letter && !(other && p != url))
            return 0;
    }
    const std::size_t schemeLength = static_cast<std::size_t>(colon - url);
    // The second character is read only when the first is a slash, so a text that ends at the
    // colon is not read past its zero.
    const bool slashes = colon[1] == '/' && colon[2] == '/';
    const char* rest = slashes ? colon + 3 : colon + 1;
    const std::size_t restLength = std::strlen(rest);
    // A length equal to the array size is refused too, because the ending zero needs the last
    // place.
    if (schemeLength >= sizeof out->szScheme || restLength >= sizeof out->szPath)
        return 0;
    out->nFlags = slashes ? 1 : 0;
    std::memcpy(out->szScheme, url, schemeLength);
    out->szScheme[schemeLength] = '\0';
    std::memcpy(out->szPath, rest, restLength + 1);
    return 1;
}

void CWebContainer::SetKeyPin(const char* pinSha256)
{
    PinnedKey() = platform::TlsTrust::FromSetting(pinSha256 ? pinSha256 : "").pin;
}

// All containers share this profile, and with it the cookies and the cache in memory. It needs a
// running application, which becomes its owner; if that application ends and another starts, the
// next call makes a new profile.
QWebEngineProfile* CWebContainer::Profile()
{
    static QPointer<QWebEngineProfile> profile; // cleared when the application that owns it ends
    if (!profile)
    {
        // No storage name: off the record, nothing reaches the disk. Owned by the application
        // so that it outlives every page.
        profile = new QWebEngineProfile(qApp);
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        platform::InstallWebSchemeHandlers(profile);
    }
    return profile;
}

void CWebContainer::SetAutoScroll(bool autoScroll)
{
    m_autoScroll = autoScroll;
    page()->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, autoScroll);
}

// Asks the hooks for the host settings just before the first navigation. They are virtual, so the
// constructor is too early: an override in a derived class is not reached from there. Both
// Navigate and HandleNavigationRequest call this, and whichever comes first does the work.
void CWebContainer::PrepareFirstNavigation()
{
    if (m_prepared)
        return;
    // Set before the hooks run, so a hook that starts a navigation itself doesn't bring the
    // preparation round again.
    m_prepared = true;
    DWORD flags = 0;
    if (OnGetHostInfo(&flags) == S_OK && (flags & kHostNoScrollBars))
        SetAutoScroll(false);
    if (QObject* external = OnGetExternal())
    {
        // The page reaches the object as window.external once its script has connected.
        auto* channel = new QWebChannel(page());
        // The name has to match channel.objects.external in the script below. The channel does not
        // take ownership of the object, so whoever returned it must keep it alive while the page
        // uses it.
        channel->registerObject(QStringLiteral("external"), external);
        page()->setWebChannel(channel);
        QFile api(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (api.open(QIODevice::ReadOnly))
        {
            QWebEngineScript script;
            script.setName(QStringLiteral("vistrel-external"));
            // Runs before the page's own scripts and in their world, so they can see
            // window.external. The connection is completed later, so a page has to wait for the
            // externalready event before using the object.
            script.setInjectionPoint(QWebEngineScript::DocumentCreation);
            script.setWorldId(QWebEngineScript::MainWorld);
            script.setRunsOnSubFrames(false);
            script.setSourceCode(QString::fromUtf8(api.readAll()) +
                                 QStringLiteral("\nnew QWebChannel(qt.webChannelTransport, function (channel) {"
                                                " window.external = channel.objects.external;"
                                                " document.dispatchEvent(new Event('externalready')); });\n"));
            page()->scripts().insert(script);
        }
        else
            LAND_LOG(platform::LogLevel::Error, "vistrel", "the web channel's script is missing");
    }
}

// Starts loading an http or https address that names a host; a null or malformed one is refused.
// True means that the load was handed to the engine. Whether it worked is reported later through
// OnNavigateComplete2 or OnNavigateError.
bool CWebContainer::Navigate(const char* url, DWORD flags, const char*, const char* headers, const void* postData,
                             DWORD postLength)
{
    const QUrl target = QUrl(QString::fromUtf8(url ? url : ""), QUrl::StrictMode);
    if (!target.isValid() || !IsWebScheme(target.scheme()) || target.host().isEmpty())
    {
        LAND_LOG(platform::LogLevel::Warning, "vistrel", "navigation to a non-web address refused");
        return false;
    }
    PrepareFirstNavigation();
    QWebEngineHttpRequest request(target);
    if (postData && postLength > 0)
    {
        request.setMethod(QWebEngineHttpRequest::Post);
        // QByteArray copies the bytes, so the caller's buffer may go away after the call.
        request.setPostData(QByteArray(static_cast<const char*>(postData), static_cast<qsizetype>(postLength)));
    }
    if (headers)
    {
        for (const QByteArray& line : QByteArray(headers).split('\n'))
        {
            const QByteArray trimmed = line.trimmed();
            const auto colon = trimmed.indexOf(':');
            if (colon > 0)
                request.setHeader(trimmed.left(colon).trimmed(), trimmed.mid(colon + 1).trimmed());
        }
    }
    // Comes after the caller's headers, so it replaces a Cache-Control line among them.
    if (flags & kNoReadFromCache)
        request.setHeader("Cache-Control", "no-cache");
    page()->load(request);
    return true;
}

// Decides on a navigation the page asks for; false cancels it. The hook hears about every readable
// address first, including those with schemes of their own. That is how a link can carry a command
// to the program: the hook gets its text, and the main frame stays on the page it shows.
bool CWebContainer::HandleNavigationRequest(const QUrl& url, bool isMainFrame)
{
    // Our own error page comes as a data address; it is not a navigation of the page's.
    if (url.scheme() == QLatin1String("data") && isMainFrame)
        return true;
    if (!url.isValid() || url.scheme().isEmpty())
    {
        LAND_LOG(platform::LogLevel::Warning, "vistrel",
                 "a link whose address could not be read was cancelled (pages write <scheme>://lobby/?<pairs>)");
        return false;
    }
    PrepareFirstNavigation();
    const QByteArray text = HookText(url);
    int cancel = 0;
    // Frames inside the page are marked with "_frame", the main one with an empty text. The
    // default hook leaves `cancel` at 0, which lets the navigation go on.
    OnBeforeNavigate2(text.constData(), 0, isMainFrame ? "" : "_frame", nullptr, nullptr, &cancel);
    if (cancel == 1)
        return false;
    if (isMainFrame && !IsWebScheme(url.scheme()))
    {
        LAND_LOG(platform::LogLevel::Info, "vistrel", "the page is not shown: scheme %s",
                 url.scheme().toUtf8().constData());
        return false;
    }
    return true;
}

// Passes the end of a load on to the hooks. For a 404 with a page from the server, OnNavigateError
// gets 404 and that page stays. For a failure without an answer it gets a negative number, and our
// error page follows unless the hook sets `cancel` to 1.
void CWebContainer::HandleLoadFinished(const QUrl& url, bool ok, int status, const QString& error, bool serverPage)
{
    // The error page itself loads as a data address; reporting it would tell the hooks that the
    // failed navigation had completed.
    if (url.scheme() == QLatin1String("data"))
        return;
    const QByteArray text = HookText(url);
    if (ok)
    {
        OnNavigateComplete2(text.constData());
        return;
    }
    LAND_LOG(platform::LogLevel::Info, "vistrel", "load failed (%d): %s", status, error.toUtf8().constData());
    int cancel = 0;
    OnNavigateError(text.constData(), "", status, &cancel);
    if (cancel != 1 && !serverPage)
        OnShowErrorWindow(text.constData(), status);
}

void CWebContainer::HandleNewWindow(const QUrl& url)
{
    const QByteArray text = HookText(url);
    // Starts at 1, unlike the other hooks' flags: a new window is refused unless an override
    // clears it.
    int cancel = 1;
    OnNewWindow(text.constData(), &cancel);
    if (cancel == 1)
    {
        LAND_LOG(platform::LogLevel::Info, "vistrel", "a new window was refused");
        return;
    }
    // An allowed window opens in this container, replacing its page, and goes through the same
    // address checks as any other Navigate call.
    Navigate(url.toEncoded().constData());
}

// Any answer other than S_OK lets contextMenuEvent go on to the engine's own menu.
HRESULT CWebContainer::OnShowContextMenu(const QPoint&)
{
    return E_NOTIMPL;
}

QObject* CWebContainer::OnGetExternal()
{
    return nullptr;
}

// An answer other than S_OK makes PrepareFirstNavigation ignore the flags, so the scroll bars stay
// as they are.
HRESULT CWebContainer::OnGetHostInfo(DWORD*)
{
    return E_NOTIMPL;
}

void CWebContainer::OnNavigateComplete2(const char*) {}

void CWebContainer::OnBeforeNavigate2(const char*, DWORD, const char*, const void*, const char*, int*) {}

void CWebContainer::OnNavigateError(const char*, const char*, int, int*) {}

void CWebContainer::OnNewWindow(const char*, int*) {}

// Replaces the page with the error text. The content arrives as a data address, which
// HandleNavigationRequest lets through and HandleLoadFinished leaves unreported.
void CWebContainer::OnShowErrorWindow(const char* url, int status)
{
    page()->setHtml(ErrorPageHtml(QString::fromUtf8(url ? url : ""), status), QUrl());
}

void CWebContainer::contextMenuEvent(QContextMenuEvent* event)
{
    // With the menu turned off the hook is not asked at all. Otherwise S_OK means that the hook
    // has dealt with the click, and accepting the event keeps it from reaching the parent widget.
    if (!m_showContextMenu || OnShowContextMenu(event->pos()) == S_OK)
    {
        event->accept();
        return;
    }
    QWebEngineView::contextMenuEvent(event);
}
