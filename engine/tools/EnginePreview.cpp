// A window on the engine: opens it windowed with the start-up logo and a table-green scene,
// so the engine can be seen running before the game program exists. Escape or closing ends it.
#include "engine/EngineMessages.h"
#include "engine/Skorv.h"

#include <cstdio>

namespace
{

Skorv* g_engine = nullptr; // the engine reference this program holds

bool OnFrame()
{
    return g_engine->WasKeyPressed(VK_ESCAPE);
}

bool OnRender()
{
    if (!g_engine->BeginScene())
        return false;
    g_engine->ClearScene(0xFF1E6B3A);
    g_engine->DrawRectOutline(20, 20, 780, 580, 0xFFE8D9A0);
    g_engine->PresentScene();
    return false;
}

} // namespace

int main()
{
    g_engine = SkorvCreate(ENGINE_VERSION);
    if (g_engine == nullptr)
    {
        std::fprintf(stderr, "engine-preview: the engine refused version 0x%x\n", ENGINE_VERSION);
        return 1;
    }
    g_engine->SetBoolState(ES_WINDOW_MODE, true);
    g_engine->SetBoolState(ES_SPLASH_LOGO, true);
    g_engine->SetBoolState(ES_FRAMED_WINDOW, true); // a framed window shows itself
    g_engine->SetIntState(ES_VIEW_WIDTH, 800);
    g_engine->SetIntState(ES_VIEW_HEIGHT, 600);
    g_engine->SetIntState(ES_FRAME_RATE, 30);
    g_engine->SetStringState(ES_WINDOW_TITLE, "\xB6\xB7\xB5\xD8\xD6\xF7"); // the game's title in GBK
    g_engine->SetCallbackState(ES_FRAME_CALLBACK, OnFrame);
    g_engine->SetCallbackState(ES_RENDER_CALLBACK, OnRender);
    int status = 0;
    if (g_engine->Initiate())
    {
        g_engine->Start();
    }
    else
    {
        std::fprintf(stderr, "engine-preview: %s\n", g_engine->GetErrorText());
        status = 1;
    }
    g_engine->Shutdown();
    g_engine->Release();
    return status;
}
