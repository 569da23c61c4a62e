// Pulls the exported factories out of the core library into the shared library.
#include "panels/corrasel/Corrasel.h"

[[maybe_unused]] static ICorraselCtrl* (*const g_create)() = &CreateCorraselCtrl;
[[maybe_unused]] static void (*const g_release)(ICorraselCtrl*) = &ReleaseCorraselCtrl;
