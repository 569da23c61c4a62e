// The library's exports: the panel with its guest-record web view over the web container.
#include "outside/vistrel/WebContainer.h"
#include "panels/idrevon/Idrevon.h"

namespace
{
// Creates the individual-info panel for callers outside the library and supplies the function that
// builds its guest-record web view.
constexpr DWORD kNoReadFromCache = 0x04;

QWidget* MakeRecordView(QWidget* parent, const std::string& url)
{
    CWebContainer* view = CWebContainer::Create(8888, parent);
    if (!view)
        return nullptr;
    view->SetShowContextMenu(false);
    if (!url.empty())
        view->Navigate(url.c_str(), kNoReadFromCache);
    return view;
}
} // namespace

extern "C" __attribute__((visibility("default"))) IIndividualInfoCtrl* CreateIndividualInfoCtrl()
{
    // The static initialiser runs on the first call only, so the factory is in place before this
    // function makes a panel.
    static const bool factorySet = (idrevon::CIndividualInfoView::SetWebViewFactory(&MakeRecordView), true);
    (void)factorySet;
    auto* panel = new CRefImpl<idrevon::CIndividualInfoView>();
    // The caller receives the panel with this reference already taken.
    panel->AddRef();
    return panel;
}

extern "C" __attribute__((visibility("default"))) bool INDIVIDUALDllPreTranslateMessage(void*)
{
    return false;
}
