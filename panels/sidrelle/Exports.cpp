// Pulls the exported factory out of the core library into the shared library.
#include "panels/sidrelle/Sidrelle.h"

[[gnu::used]] static ISidrelleCtrl* (*const g_create)() = &CreateSidrelleCtrl;
