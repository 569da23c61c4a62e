// The exports of Ostrevel.
#include "stores/ostrevel/JorvexConfig.h"

#include <new>

// Makes the store, giving null when memory runs out, and frees it through its concrete type.
extern "C" IJorvexConfig* CreateJorvexConfig()
{
    return new (std::nothrow) ostrevel::CJorvexConfig();
}

extern "C" void ReleaseJorvexConfig(IJorvexConfig* store)
{
    // The interface's destructor is protected, so delete needs the class itself.
    delete static_cast<ostrevel::CJorvexConfig*>(store);
}
