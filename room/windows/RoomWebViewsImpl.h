// The room's web views over the web container.
#pragma once

#include "outside/vistrel/WebContainer.h"
#include "room/windows/RoomWebViews.h"

#include <QDialog>
#include <QPointer>

namespace room
{

// The props pages' view: "cvgame" links of the platform's pages become prop uses; no context
// menu, no scroll bars, no error page.
class CPropWeb : public CWebContainer
{
public:
    explicit CPropWeb(QWidget* parent = nullptr);
    void SetHooks(const PropPageHooks* hooks) { m_hooks = hooks; }

protected:
    HRESULT OnShowContextMenu(const QPoint& pos) override;
    HRESULT OnGetHostInfo(DWORD* flags) override;
    void OnBeforeNavigate2(const char* url, DWORD flags, const char* targetFrame, const void* postData,
                           const char* headers, int* cancel) override;
    void OnNavigateError(const char* url, const char* frame, int status, int* cancel) override;

private:
    const PropPageHooks* m_hooks = nullptr; // borrowed
};

// A web page in a skinned pop-up, holding one view.
class CWebDlg : public QDialog
{
public:
    explicit CWebDlg(QWidget* parent = nullptr);
    // Keeps the view (made on first use) and navigates it to `url` without the cache.
    void Open(CWebContainer* view, const std::string& url);
    [[nodiscard]] CWebContainer* View() const { return m_view; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<CWebContainer> m_view;
};

// The advert strip: a borderless page without scroll bars or context menu.
class CADWebWnd : public CWebContainer
{
public:
    explicit CADWebWnd(QWidget* parent = nullptr);

protected:
    HRESULT OnShowContextMenu(const QPoint& pos) override;
    HRESULT OnGetHostInfo(DWORD* flags) override;
    void OnNavigateError(const char* url, const char* frame, int status, int* cancel) override;
};

// The room library's factory of the web views.
[[nodiscard]] std::unique_ptr<IRoomWebViews> CreateRoomWebViews(QWidget* parent, PropPageHooks hooks);

} // namespace room
