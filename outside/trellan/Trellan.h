// Trellan: the lobby's window-event object (stand-in). It holds the process's timer engine and
// account service for the modules it is handed to, and delivers posted events to its listeners
// on the timer engine's thread.
#pragma once

#include "common/UnknownEx.h"
#include "platform/WinTypes.h"

// {006DB427-C245-4811-824A-EF0F7FD3B658}
inline constexpr GUID IID_ITrellanObj = {0x006DB427, 0xC245, 0x4811, {0x82, 0x4A, 0xEF, 0x0F, 0x7F, 0xD3, 0xB6, 0x58}};
inline constexpr DWORD VER_ITrellanObj = 0x01010000;

// Hears the events posted to the object. Called on the timer engine's thread.
class ITrellanListener
{
public:
    virtual void OnTrellanEvent(DWORD code, DWORD value) = 0;

protected:
    ~ITrellanListener() = default;
};

class ITrellanObj : public IUnknownEx
{
public:
    // Starts delivering events (`flag` is kept for callers that pass one). True.
    virtual bool Start(int flag) = 0;
    // Stops delivering; events not delivered yet are dropped. Listeners stay.
    virtual void Stop() = 0;
    // The timer engine (asked for ITicoranObj; one reference kept, the old one released); false
    // when it does not answer.
    virtual bool AttachTimer(IUnknownEx* timer) = 0;
    // The account service (kept with one reference) for the modules that ask for it; null drops it.
    virtual bool AttachAccount(IUnknownEx* account) = 0;
    [[nodiscard]] virtual IUnknownEx* GetAccount() = 0;
    // Listeners (borrowed; removed before they go).
    virtual bool AddListener(ITrellanListener* listener) = 0;
    virtual bool RemoveListener(ITrellanListener* listener) = 0;
    // Delivers (code, value) to every listener soon, in order; false while stopped or without a
    // timer engine.
    virtual bool PostEvent(DWORD code, DWORD value) = 0;

protected:
    ~ITrellanObj() = default;
};

extern "C"
{
// A new object holding one reference.
ITrellanObj* CreateTrellanObj();
}
using CreateTrellanObjFn = ITrellanObj* (*)();
