// The lobby's web views: the home tab (CWebViewCtrl with its CLobbyWeb, made by CWebViewManager)
// and the view of the page dialogs (CUserInfoWeb). Both act on links of the private schemes.
#pragma once

#include "common/UnknownEx.h"
#include "outside/vistrel/WebContainer.h"

#include <QWidget>

#include <string>

class QLabel;
class QPushButton;

namespace lobbyviews
{

class ILobbyViewsHost;
class CPageDialog;

// {E4EC48E2-1269-47F2-BC19-F210357A03B3}
inline constexpr GUID IID_IWebViewManager = {0xE4EC48E2, 0x1269, 0x47F2, {0xBC, 0x19, 0xF2, 0x10, 0x35, 0x7A, 0x03, 0xB3}};
inline constexpr DWORD VER_IWebViewManager = 0x01000000;
// {D344D66E-2617-484F-8C8C-DEBE3C5275EA}
inline constexpr GUID IID_IWebViewCtrl = {0xD344D66E, 0x2617, 0x484F, {0x8C, 0x8C, 0xDE, 0xBE, 0x3C, 0x52, 0x75, 0xEA}};
inline constexpr DWORD VER_IWebViewCtrl = 0x01010000;

// Ids of the home tab's children.
inline constexpr int kBackButtonId = 9887;
inline constexpr int kForwardButtonId = 4124;
inline constexpr int kRefreshButtonId = 4643;
inline constexpr int kHomeButtonId = 4112;
inline constexpr int kLoadingId = 2133;

class IWebViewCtrl : public IUnknownEx
{
public:
    [[nodiscard]] virtual QWidget* GetHwnd() = 0;
    // Navigates the view, shows the loading animation and remembers `url`.
    virtual bool Navigate(const char* url, DWORD flags, const char* targetFrame, const char* headers,
                          const void* postData, DWORD postLength) = 0;
    // Destroys the web view, then the buttons.
    virtual void DestroyView() = 0;
    [[nodiscard]] virtual const char* GetCurrentUrl() = 0;

protected:
    ~IWebViewCtrl() = default;
};

class IWebViewManager : public IUnknownEx
{
public:
    // A home tab with one reference, or null when its window cannot be made (no parent).
    virtual IWebViewCtrl* CreateView(DWORD style, int x, int y, int cx, int cy, int id, QWidget* parent) = 0;

protected:
    ~IWebViewManager() = default;
};

class CWebViewCtrl;

// The view of the home tab.
class CLobbyWeb : public CWebContainer
{
public:
    using CWebContainer::CWebContainer;
    void SetOwner(CWebViewCtrl* owner) { m_owner = owner; }

protected:
    HRESULT OnShowContextMenu(const QPoint&) override { return E_NOTIMPL; }
    QObject* OnGetExternal() override { return nullptr; }
    void OnNavigateComplete2(const char* url) override;
    // A failed load stops the loading animation too (the error page or the server's shows).
    void OnNavigateError(const char* url, const char* frame, int status, int* cancel) override;
    void OnBeforeNavigate2(const char* url, DWORD flags, const char* targetFrame, const void* postData,
                           const char* headers, int* cancel) override;

private:
    void RunLink(bool cvgame, const std::string& text);

    CWebViewCtrl* m_owner = nullptr; // the tab
};

// The view of the page dialogs and the settings page.
class CUserInfoWeb : public CWebContainer
{
public:
    explicit CUserInfoWeb(QWidget* parent = nullptr);
    ~CUserInfoWeb() override;

    // The lobby dialog the links act through (set by the dialog that makes the view).
    void SetHost(ILobbyViewsHost* host) { m_host = host; }
    // A widget hidden when a page has loaded or failed to (the settings dialog's loading animation).
    void SetLoadingWidget(QWidget* loading) { m_loading = loading; }
    // The dialog the links may close, resize and reach the lobby through (the fast purchase).
    void SetOwnerDialog(CPageDialog* owner) { m_ownerDialog = owner; }

protected:
    HRESULT OnShowContextMenu(const QPoint&) override { return S_OK; }
    QObject* OnGetExternal() override { return m_external; }
    HRESULT OnGetHostInfo(DWORD* flags) override;
    void OnNavigateComplete2(const char* url) override;
    // A failed load stops the loading animation; an unreachable page shows the error page.
    void OnNavigateError(const char* url, const char* frame, int status, int* cancel) override;
    void OnBeforeNavigate2(const char* url, DWORD flags, const char* targetFrame, const void* postData,
                           const char* headers, int* cancel) override;

private:
    void RunLink(const std::string& text);

    ILobbyViewsHost* m_host = nullptr;
    QWidget* m_loading = nullptr;
    CPageDialog* m_ownerDialog = nullptr;
    QObject* m_external = nullptr; // the view's own script object (it offers no methods)
};

// The home tab: a skinned window with back, forward, refresh and home buttons over the view.
class CWebViewCtrl : public QWidget, public IWebViewCtrl
{
public:
    CWebViewCtrl(ILobbyViewsHost* host, QWidget* parent);
    ~CWebViewCtrl() override;

    // Makes the buttons, the view and the loading animation; false when the view cannot be made.
    bool Build(int id);

    LONG AddRef() override;
    LONG Release() override;
    void* QueryInterface(const GUID* iid, DWORD version) override;
    QWidget* GetHwnd() override { return this; }
    bool Navigate(const char* url, DWORD flags, const char* targetFrame, const char* headers, const void* postData,
                  DWORD postLength) override;
    void DestroyView() override;
    const char* GetCurrentUrl() override { return m_currentUrl.c_str(); }
    // Shows nothing until the next Navigate: the page of an account that left goes at once (the
    // view is hidden and emptied, its history with it, so that "back" does not bring it again).
    void Blank();

    [[nodiscard]] ILobbyViewsHost* Host() const { return m_host; }
    [[nodiscard]] CLobbyWeb* View() const { return m_view; }
    [[nodiscard]] QLabel* Loading() const { return m_loading; }
    [[nodiscard]] QPushButton* Button(int id) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnButton(int id);
    void LeftPaneFollows();

    ILobbyViewsHost* m_host;           // the lobby dialog
    CLobbyWeb* m_view = nullptr;       // child
    QLabel* m_loading = nullptr;       // child of the view
    QPushButton* m_buttons[4] = {};    // back, forward, refresh, home
    std::string m_currentUrl;          // the last address given to Navigate
    std::atomic<LONG> m_refs{1};       // created with one reference
};

// Makes the home tab for the lobby.
class CWebViewManager : public IWebViewManager
{
public:
    explicit CWebViewManager(ILobbyViewsHost* host) : m_host(host) {}
    virtual ~CWebViewManager() = default;
    void* QueryInterface(const GUID* iid, DWORD version) override;
    IWebViewCtrl* CreateView(DWORD style, int x, int y, int cx, int cy, int id, QWidget* parent) override;

private:
    ILobbyViewsHost* m_host;
};

// A manager with one reference.
[[nodiscard]] IWebViewManager* CreateWebViewManager(ILobbyViewsHost* host);

} // namespace lobbyviews
