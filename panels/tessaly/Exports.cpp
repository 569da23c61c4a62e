// Tessaly's export.
#include "panels/tessaly/TessalyWindow.h"

// Hands out a new reference-counted log-in window whose first reference belongs to the caller.
extern "C" __attribute__((visibility("default"))) ITessalyCtrl* CreateTessalyCtrl()
{
    auto* window = new CRefImpl<tessaly::CTessalyObj>();
    window->AddRef();
    return static_cast<ITessalyCtrl*>(window);
}
