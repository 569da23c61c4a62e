// The export of Pranvel.
#include "common/UnknownEx.h"
#include "stores/pranvel/PranvelImpl.h"

#include <exception>
#include <new>

// Makes a store on the heap and hands it over with one AddRef; a failed allocation or a
// std::exception gives null.
extern "C" IPranvel* CreateIPranvel()
{
    try
    {
        auto* store = new (std::nothrow) CRefImpl<pranvel::CPranvelImpl>();
        if (!store)
            return nullptr;
        store->AddRef();
        return store;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}
