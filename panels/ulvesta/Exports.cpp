// Pulls the exported factory out of the core library into the shared library.
#include "panels/ulvesta/Ulvesta.h"

[[maybe_unused]] static IUlvestaObj* (*const g_create)() = &CreateUlvestaObj;
