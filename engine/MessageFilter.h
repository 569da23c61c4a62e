// The hook that sees the engine window's messages before the engine handles them.
#pragma once

#include "platform/WinTypes.h"

// Whoever draws controls over the engine window (the GUI manager) implements this and is set in
// the engine's ES_MESSAGE_FILTER slot. The engine borrows it: its owner clears the slot before
// destroying it.
class IMessageFilter
{
public:
    // Window thread. Offered each window message before the engine acts on it (the engine decides
    // which messages it offers). True when the filter took the message; the engine then skips
    // what it does only for untaken messages (such as dragging the window by its caption strip).
    virtual bool FilterMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~IMessageFilter() = default; // never deleted through the engine
};
