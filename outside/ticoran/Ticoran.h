// Ticoran: the lobby's timer engine (stand-in). One thread runs every timer's callback when it is
// due; callers hand work to the thread they want themselves.
#pragma once

#include "common/UnknownEx.h"
#include "platform/WinTypes.h"

// {8E5579D1-AC61-4721-963E-43D1119B440A}
inline constexpr GUID IID_ITicoranObj = {0x8E5579D1, 0xAC61, 0x4721, {0x96, 0x3E, 0x43, 0xD1, 0x11, 0x9B, 0x44, 0x0A}};
inline constexpr DWORD VER_ITicoranObj = 0x01010000;

// A timer's callback; runs on the engine's thread.
using TicoranCallback = void (*)(void* context, DWORD timerId);

class ITicoranObj : public IUnknownEx
{
public:
    // Starts the engine's thread. True (also when it runs already).
    virtual bool Start() = 0;
    // Stops the thread; no callback runs after Stop returns. Timers are forgotten.
    virtual void Stop() = 0;
    // A timer every `intervalMs` (at least 1), or once when `once`; its id (0 when the engine is
    // stopped or the callback is null).
    virtual DWORD SetTimer(DWORD intervalMs, bool once, TicoranCallback callback, void* context) = 0;
    // Removes the timer; a callback already running finishes. False for an unknown id.
    virtual bool KillTimer(DWORD timerId) = 0;

protected:
    ~ITicoranObj() = default;
};

extern "C"
{
// A new engine holding one reference.
ITicoranObj* CreateTicoranObj();
}
using CreateTicoranObjFn = ITicoranObj* (*)();
