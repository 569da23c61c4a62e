// Pulls the exported factory out of the core library into the shared library.
#include "panels/ulvesta/Ulvesta.h"

[[gnu::used]] static IUlvestaObj* (*const g_create)() = &CreateUlvestaObj;
