// The room's web views behind a small interface: the web dialog (CWebDlg) with the props view
// (CPropWeb, the trumpet and fireworks pages) and the advert strip (CADWebWnd). They are made by
// the room library through RoomWebViewsFactory, so that the room itself does not need the web
// engine (its tests run without it). GUI thread.
#pragma once

#include "platform/WinTypes.h"

#include <QRect>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace room
{

class CApplyMatchRule;

// What the props view asks of the room.
struct PropPageHooks
{
    std::function<void(DWORD prop, const std::string& text)> useProp;                     // urlid 26
    std::function<void(DWORD prop, const std::string& text, DWORD value)> usePropOnUser;  // urlid 27
    // A notice (code page 936 texts); called inside the web engine's navigation request, so it
    // must not wait.
    std::function<void(const std::string& title, const std::string& text)> box;
    std::string originUrl; // the platform's address: only its pages may use the props links
};

class IRoomWebViews
{
public:
    virtual ~IRoomWebViews() = default;
    // Shows the web dialog with `title` (code page 936) at cx by cy pixels and navigates its view to `url`
    // (an http or https address); the view stays and is reused.
    virtual void OpenPage(const std::string& title, const std::string& url, int cx, int cy) = 0;
    virtual void HidePage() = 0;
    // The advert strip: navigates it to `url` (made hidden on the first call), and places it
    // (shown when `show`; nothing before the first NavigateAdvert).
    virtual void NavigateAdvert(const std::string& url) = 0;
    virtual void PlaceAdvert(const QRect& rect, bool show) = 0;
    // Gives a match rule page a web view of its own (it loads only http and https addresses).
    // False when no web view could be made: the page stays without one, and a later call may try again.
    [[nodiscard]] virtual bool AttachRuleView(CApplyMatchRule& page) = 0;
    // The web dialog and the strip; null until first used.
    [[nodiscard]] virtual QWidget* PageDialog() = 0;
    [[nodiscard]] virtual QWidget* Advert() = 0;
};

using RoomWebViewsFactory = std::unique_ptr<IRoomWebViews> (*)(QWidget* parent, PropPageHooks hooks);

} // namespace room
