// Pulls the exported factories out of the core library into the shared library.
#include "panels/corrasel/Corrasel.h"

[[gnu::used]] static ICorraselCtrl* (*const g_create)() = &CreateCorraselCtrl;
[[gnu::used]] static void (*const g_release)(ICorraselCtrl*) = &ReleaseCorraselCtrl;
