// RoomCorrasel: the lobby's room tab bar (stand-in). Pages are windows of their owners (the home
// page, rooms, web games): the bar shows one at a time under a strip of tabs and never destroys
// them; a tab's close button posts the shared tab-close event to its page.
#pragma once

#include "common/UnknownEx.h"
#include "platform/WinTypes.h"

class QWidget;

// {5C0F3E61-2B8A-4D7C-9E14-7A3B6D2C8F05}
inline constexpr GUID IID_IRoomCorraselCtrl = {
    0x5C0F3E61, 0x2B8A, 0x4D7C, {0x9E, 0x14, 0x7A, 0x3B, 0x6D, 0x2C, 0x8F, 0x05}};
inline constexpr DWORD VER_IRoomCorraselCtrl = 0x01010000;

// Told whenever another tab comes to the front: a click, AddTab with select, SelectTab, or the
// removal of the tab in front. UI thread.
class IRoomCorraselSink
{
public:
    virtual void OnTabSelected(int tabId) = 0;

protected:
    ~IRoomCorraselSink() = default;
};

// The room tab bar. Every call on the UI thread.
class IRoomCorraselCtrl : public IUnknownEx
{
public:
    // The bar's window, a child of `parent` at (x, y), cx by cy (0 by 0: laid out later).
    virtual QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) = 0;
    // The sink (borrowed; null: none).
    virtual void SetSink(IRoomCorraselSink* sink) = 0;
    virtual void Move(int x, int y, int cx, int cy) = 0;
    [[nodiscard]] virtual QWidget* GetHwnd() = 0;
    // A tab for `page` (reparented into the bar, borrowed) titled `title` (code page 936). `closable`
    // non-zero gives it a close button; `select` non-zero brings it to the front. The tab's number
    // (1 and up); 0 for a null or already shown page, or before Create.
    virtual int AddTab(QWidget* page, const char* title, int closable, int select, int tabId) = 0;
    // Removes the page's tab; the page is hidden, not destroyed. False without a tab.
    virtual bool RemoveTab(QWidget* page) = 0;
    virtual bool SelectTab(QWidget* page) = 0;
    // The page in front (null: none).
    [[nodiscard]] virtual QWidget* CurrentPage() = 0;
    [[nodiscard]] virtual int TabCount() = 0;

protected:
    ~IRoomCorraselCtrl() = default;
};

extern "C"
{
// A new bar holding one reference.
IRoomCorraselCtrl* CreateRoomCorraselCtrl();
}
using CreateRoomCorraselCtrlFn = IRoomCorraselCtrl* (*)();
