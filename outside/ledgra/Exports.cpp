// Ledgra's export.
#include "outside/ledgra/LedgraObj.h"

// Builds the reference-counted account service and hands its first reference to the caller.
extern "C" __attribute__((visibility("default"))) ILedgraObj* CreateILedgraObj()
{
    auto* object = new CRefImpl<ledgra::CLedgraObj>();
    object->AddRef();
    return static_cast<ILedgraObj*>(object);
}
