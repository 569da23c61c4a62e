// The library's export.
#include "outside/pellano/Pellano.h"

IPellanoCtrl* CreatePellanoCtrl()
{
    return pellano::MakePellanoCtrl();
}
