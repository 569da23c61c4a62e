// The library's one export.
#include "lobby/quastor/QuastorModule.h"

#include <new>

extern "C" __attribute__((visibility("default"))) IQuastorV2* CreateIQuastor()
{
    quastor::QuastorOptions options;
    options.readLobbyConfig = true;
    // The module is returned with AddRef already called once; a failed allocation gives the caller
    // null instead.
    auto* module = new (std::nothrow) CRefImpl<quastor::CQuastor>(std::move(options));
    if (module)
        module->AddRef();
    return module;
}
