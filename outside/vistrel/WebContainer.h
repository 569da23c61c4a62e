// CWebContainer: the web container of Vistrel, the browser view every web view of the lobby,
// the panels and the room derives from (over Qt WebEngine).
#pragma once

#include "platform/WinTypes.h"

#include <QWebEngineView>

#include <cstdint>

class QObject;
class QWebEngineProfile;

#define VISTREL_API __attribute__((visibility("default")))

// A browser view. GUI thread only. Every container of a process shares one off-the-record
// profile (nothing is written to disk) with the private schemes' refusing handlers installed.
//
// Navigation and its hooks, in order:
//   - OnBeforeNavigate2 runs before every navigation of the view (Navigate, links, scripts,
//     redirects, frames); a cancel value of 1 stops it. A main-frame navigation to anything
//     but http or https is then refused (logged), so the private schemes never load.
//   - A load that ends well calls OnNavigateComplete2; a failed one calls OnNavigateError and,
//     unless that sets its cancel value to 1, shows our Chinese error page (OnShowErrorWindow).
//     An HTTP error status (404, 500 …) calls OnNavigateError with that status too, but the
//     server's own page stays shown.
//   - A link whose address the engine could not read (the text of "webgame://urlid=49&…" is
//     lost in Qt WebEngine 6.4: pages write "<scheme>://lobby/?<pairs>") is cancelled and logged.
//   - A page's request for a new window goes to OnNewWindow, which refuses it by default.
//   - An https server whose certificate the system's CAs do not vouch for is accepted only when
//     its key has the process's pin (SetKeyPin) and the name is right.
// Addresses handed to the hooks are UTF-8; characters the address text needs (delimiters,
// blanks) stay percent-encoded, other text (a nickname) is decoded.
class VISTREL_API CWebContainer : public QWebEngineView
{
public:
    // What CrackURL fills: 6,212 bytes, the fields callers read first.
    struct _tagURLComponent
    {
        std::uint32_t nFlags;  // 1 when the address had "//" after the scheme
        char szScheme[1024];   // the scheme as written, zero-terminated
        char szPath[1024];     // the text behind "//" (or behind ':' without it), zero-terminated
        char reserved[4160];   // not filled
    };
    static_assert(sizeof(_tagURLComponent) == 6212);

    // Makes an instance of a container class (the stand-in for a runtime class).
    using RuntimeClass = CWebContainer* (*)(QWidget* parent);
    template <class T>
    static CWebContainer* MakeInstance(QWidget* parent)
    {
        return new T(parent);
    }

    explicit CWebContainer(QWidget* parent = nullptr);
    ~CWebContainer() override;

    // Makes a child view of class `cls` (this class when null) with control id `id`; the
    // parent owns it. The caller moves and shows it. Null on failure (no parent).
    static CWebContainer* Create(DWORD id, QWidget* parent, RuntimeClass cls = nullptr);
    // This class's runtime class, for Create.
    static RuntimeClass GetThisClass();
    // The control id given to Create.
    [[nodiscard]] DWORD GetControlId() const { return m_controlId; }

    // Splits "scheme://rest" (or "scheme:rest") into *out, which callers zero first. Non-zero on
    // success; 0 for a null argument, no scheme, or a part longer than its field.
    static int CrackURL(const char* url, _tagURLComponent* out);

    // Pins the key of the https servers this process trusts beyond the system's CAs: 64
    // hexadecimal characters (the client setting [account] pinSha256); null or "" pins nothing.
    static void SetKeyPin(const char* pinSha256);
    // The shared profile of the process (made on first use, after the QApplication exists).
    static QWebEngineProfile* Profile();

    // Navigates to an http or https address; anything else is refused (false, logged).
    // flags: 0x04 (no cache read) bypasses the cache. headers: "Name: value" lines separated by
    // "\r\n". postData/postLength: a POST body. The target frame is not used (one frame).
    bool Navigate(const char* url, DWORD flags = 0, const char* targetFrame = nullptr, const char* headers = nullptr,
                  const void* postData = nullptr, DWORD postLength = 0);

    // The pointer the owning window hands over for its derived view; never used here.
    void SetSink(void* sink) { m_sink = sink; }
    [[nodiscard]] void* GetSink() const { return m_sink; }
    // False: the page's context menu never opens. See IsShowContextMenu.
    void SetShowContextMenu(bool show) { m_showContextMenu = show; }
    [[nodiscard]] bool IsShowContextMenu() const { return m_showContextMenu; }
    // False: the page shows no scroll bars. See IsAutoScroll.
    void SetAutoScroll(bool autoScroll);
    [[nodiscard]] bool IsAutoScroll() const { return m_autoScroll; }

    // Engine events, handed to the hooks (called by the container's page).
    bool HandleNavigationRequest(const QUrl& url, bool isMainFrame);
    // serverPage: the server answered with an error status and a page of its own, which stays.
    void HandleLoadFinished(const QUrl& url, bool ok, int status, const QString& error, bool serverPage);
    void HandleNewWindow(const QUrl& url);

protected:
    // S_OK: no context menu; E_NOTIMPL: the default one.
    virtual HRESULT OnShowContextMenu(const QPoint& pos);
    // The object scripts reach as window.external (through QWebChannel), or null. Asked once,
    // before the first navigation; the view does not own it.
    virtual QObject* OnGetExternal();
    // *flags: 8 hides the scroll bars. S_OK takes the flags.
    virtual HRESULT OnGetHostInfo(DWORD* flags);
    // A page finished loading.
    virtual void OnNavigateComplete2(const char* url);
    // Before every navigation; *cancel = 1 stops it. targetFrame is "" for the view's page and
    // "_frame" for a frame inside it; postData and headers are not known here (null).
    virtual void OnBeforeNavigate2(const char* url, DWORD flags, const char* targetFrame, const void* postData,
                                   const char* headers, int* cancel);
    // A load failed: status is the HTTP status, or the engine's negative error code. *cancel = 1
    // keeps the error page away.
    virtual void OnNavigateError(const char* url, const char* frame, int status, int* cancel);
    // A page asks for a new window; *cancel stays 1 to refuse it (the default). Set to 0, the
    // address (http or https only) opens in this view.
    virtual void OnNewWindow(const char* url, int* cancel);
    // Shows the error page for a failed address; the default writes our Chinese page.
    virtual void OnShowErrorWindow(const char* url, int status);

    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Asks OnGetExternal and OnGetHostInfo once, before the first navigation.
    void PrepareFirstNavigation();

    void* m_sink = nullptr;            // the owner's pointer (not used here)
    bool m_showContextMenu = true;     // the page's context menu may open
    bool m_autoScroll = true;          // scroll bars shown
    DWORD m_controlId = 0;             // id given to Create
    bool m_prepared = false;           // OnGetExternal and OnGetHostInfo were asked
    bool m_bypassCache = false;        // the next main-frame load skips the cache
};
