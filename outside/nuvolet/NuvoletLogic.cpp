// The messenger logic: one Wirrolet client in thread mode, the lists the server sent, the chat
// history files, and a keep-alive thread.
#include "outside/nuvolet/NuvoletApi.h"
#include "outside/nuvolet/NuvoletLogicCore.h"

#include <new>

extern "C" __attribute__((visibility("default"))) INuvoletLogic* CreateNuvoletLogic()
{
    return new (std::nothrow) nuvolet::CNuvoletLogic();
}

extern "C" __attribute__((visibility("default"))) void DestroyNuvoletLogic(INuvoletLogic* logic)
{
    delete static_cast<nuvolet::CNuvoletLogic*>(logic);
}
