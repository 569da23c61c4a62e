// The game application class: a thin front of the frame runtime.
#include "frame/CGameApp.h"

#include "frame/FrameRuntime.h"
#include "gui/Plessor.h"

// Passes the application's calls on to the one FrameRuntime. Run, CloseApp and GetFrameObject go
// through Peek and do nothing, or give null, when there is no runtime, whereas InitApp and
// SetObject need one and use Get.
TXR::CGameApp* gApp = nullptr;

namespace TXR
{

CGameApp::CGameApp()
{
    gApp = this;
}

CGameApp::~CGameApp()
{
    // A later object may have taken gApp over; clearing it then would lose that one.
    if (gApp == this)
        gApp = nullptr;
}

bool CGameApp::InitApp(FrameSet set, void* gui, const char* commandLine, unsigned chairs)
{
    return FrameRuntime::Get().InitApp(set, static_cast<Plessor*>(gui), commandLine, chairs);
}

void CGameApp::Run()
{
    if (FrameRuntime* runtime = FrameRuntime::Peek())
        runtime->Run();
}

void CGameApp::ExitApp()
{
    if (FrameRuntime* runtime = FrameRuntime::Peek())
        runtime->ExitApp();
    FrameRuntime::Destroy();
}

void CGameApp::CloseApp()
{
    if (FrameRuntime* runtime = FrameRuntime::Peek())
        runtime->CloseApp();
}

bool CGameApp::SetObject(ITXRGameFrameBaseObject* object)
{
    if (!object)
        return false;
    // An object of another type is not stored, yet the call still returns true.
    if (object->GetType() == FRAME_OBJ_GAME_EVENT)
        FrameRuntime::Get().SetGameEvent(static_cast<IGameEvent*>(object));
    return true;
}

ITXRGameFrameBaseObject* CGameApp::GetFrameObject(unsigned id)
{
    FrameRuntime* runtime = FrameRuntime::Peek();
    return runtime ? runtime->GetFrameObject(id) : nullptr;
}

} // namespace TXR
