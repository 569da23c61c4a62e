// The library's export.
#include "panels/vimbrel/Vimbrel.h"
#include "panels/vimbrel/WebGameView.h"

// Allocates the view and takes the one reference the caller receives.
IVimbrel* CreateVimbrel()
{
    auto* view = new CRefImpl<vimbrel::CWebGameView>();
    view->AddRef();
    return view;
}
