// Pulls the exported factory out of the core library into the shared library.
#include "panels/sidrelle/Sidrelle.h"

[[maybe_unused]] static ISidrelleCtrl* (*const g_create)() = &CreateSidrelleCtrl;
