// The export of Lannoret.
#include "common/UnknownEx.h"
#include "stores/lannoret/LannoretObj.h"

#include <new>

// Creates the table and takes its first reference for the caller, who must release it.
extern "C" ILannoretObj* CreateILannoretObj()
{
    auto* table = new (std::nothrow) CRefImpl<lannoret::CLannoretObj>();
    if (!table)
        return nullptr;
    table->AddRef();
    return table;
}
