// ITessalyCtrl: the lobby's log-in window, its start record and the export of Tessaly.
#pragma once

#include "common/UnknownEx.h"
#include "platform/WinTypes.h"
#include "stores/pranvel/IPranvel.h"

class ILobby;
class QWidget;

// {F734664C-F61E-4638-8D92-CCF9A6CC27CD}
inline constexpr GUID IID_ITessalyCtrl = {0xF734664C, 0xF61E, 0x4638, {0x8D, 0x92, 0xCC, 0xF9, 0xA6, 0xCC, 0x27, 0xCD}};
inline constexpr DWORD VER_ITessalyCtrl = 0x01010100;

// The window's sink; kept, never called.
class ITessalySink;

// What Init takes: the lobby window (the log-in window centres on it), the sink and the host.
struct tagTessalyInit
{
    QWidget* lobbyWindow = nullptr;
    ITessalySink* sink = nullptr;
    ILobby* host = nullptr;
};

// The log-in window. Every call comes on the GUI thread.
class ITessalyCtrl : public IUnknownEx
{
public:
    // Runs the window modal (place: at screen position (6, 133)); 1 when the log-in succeeded.
    virtual int DoModal(bool place) = 0;
    // Creates the window modeless, owned by `parent`, at (x, y, cx, cy); style and id not read.
    virtual QWidget* Create(DWORD style, int x, int y, int cx, int cy, int id, QWidget* parent) = 0;
    // Keeps the lobby window, the sink and the host; before DoModal or Create.
    virtual bool Init(const tagTessalyInit* init) = 0;
    // Succeeded: ends the window with 1. Otherwise unlocks the inputs for another try.
    virtual void Close(bool succeeded) = 0;
    // The window, null before it is made.
    virtual QWidget* GetHwnd() = 0;
    virtual bool IsRememberPassword() = 0;
    virtual bool IsAutoLogon() = 0;
    // Copies the proxy record.
    virtual bool GetProxy(tagProxyRecord* out) = 0;
    virtual int Reserved11() = 0;
    virtual bool Reserved12() = 0;
    // Connects to the proxy of the record (at most 3 s); true when it answers.
    virtual bool TestProxy() = 0;
    // Shows the lobby's log-in state; `deferValue` goes back with the next ILobby::Logon.
    virtual void SetState(int state, int deferValue) = 0;
    // A registration page's new account (code page 936): it is put first and selected.
    virtual void AddAccount(const char* account, int, int) = 0;
    // Shows the window modal to the application as DoModal does, but returns at once: for
    // callers inside an event handler or a callback, beneath which a modal loop would let
    // windows be torn down. The run ends as DoModal's does (Close with success, or the user
    // closing the window). A window already open is brought forward and keeps its state.
    virtual void Open(bool place) = 0;

protected:
    ~ITessalyCtrl() = default;
};

extern "C"
{
    // A new log-in window holding one reference; freed with Release.
    ITessalyCtrl* CreateTessalyCtrl();
}
