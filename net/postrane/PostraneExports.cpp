// Exports of the Postrane library: the room socket factory and its dispatcher.
#include "net/postrane/CClientSocket.h"
#include "platform/Log.h"

#include "common/UnknownEx.h"
#include "platform/Clock.h"

#include <atomic>
#include <cstdio>
#include <new>

namespace
{
std::atomic<platform::IUiDispatcher*> g_dispatcher{nullptr}; // the UI dispatcher of NewPostrane
}

extern "C" void PostraneSetDispatcher(platform::IUiDispatcher* ui)
{
    g_dispatcher.store(ui);
}

extern "C" IClientSocket* NewPostraneOn(platform::IUiDispatcher* ui)
{
    if (!ui)
    {
        LAND_LOG(platform::LogLevel::Warning, "postrane", "no UI dispatcher to run on");
        return nullptr;
    }
    auto* socket = new (std::nothrow) CRefImpl<CClientSocket>(*ui, platform::SteadyClock::Instance());
    if (!socket)
        return nullptr;
    socket->AddRef();
    return socket;
}

extern "C" IClientSocket* NewPostrane()
{
    return NewPostraneOn(g_dispatcher.load());
}
