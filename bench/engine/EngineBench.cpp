// Textured quads per second through the engine's batch and through raw SDL_RenderGeometryRaw
// calls on the same software renderer, the processor time of an idle 30 fps loop, and that of a
// 30 fps loop drawing a table-like scene while its window is shown and while it is minimised.
// Runs headless: SDL_VIDEODRIVER=dummy, software renderer.
#include "engine/Skorv.h"
#include "engine/Skorv_Impl.h"
#include "engine/sdl/SdlRenderBackend.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <vector>

namespace
{

constexpr int kViewW = 800;
constexpr int kViewH = 600;
constexpr int kQuadsPerFrame = 2000;
constexpr int kQuadSize = 32;

// The one engine object of the process, started once.
Skorv* Engine()
{
    static Skorv* engineObject = []
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_RENDER_DRIVER", "software", 0);
        Skorv* e = SkorvCreate(ENGINE_VERSION);
        e->SetBoolState(ES_SPLASH_LOGO, false);
        e->SetBoolState(ES_WINDOW_MODE, true);
        e->SetBoolState(ES_SOUND_ON, false);
        e->SetIntState(ES_VIEW_WIDTH, kViewW);
        e->SetIntState(ES_VIEW_HEIGHT, kViewH);
        if (!e->Initiate())
            std::abort();
        return e;
    }();
    return engineObject;
}

EngineTexture SpriteTexture()
{
    static EngineTexture tex = []
    {
        const EngineTexture t = Engine()->CreateTexture(kQuadSize, kQuadSize);
        DWORD* p = Engine()->LockTexture(t, false, 0, 0, 0, 0);
        for (int i = 0; i < kQuadSize * kQuadSize; ++i)
            p[i] = 0xC0000000u | static_cast<DWORD>(i * 2654435761u & 0xFFFFFF);
        Engine()->UnlockTexture(t);
        return t;
    }();
    return tex;
}

// The same quads for both paths: a grid of sprites over the view.
std::vector<EngineQuad> Quads(EngineTexture tex)
{
    std::vector<EngineQuad> quads(kQuadsPerFrame);
    for (int i = 0; i < kQuadsPerFrame; ++i)
    {
        const float x = static_cast<float>((i * 37) % (kViewW - kQuadSize));
        const float y = static_cast<float>((i * 53) % (kViewH - kQuadSize));
        EngineQuad& q = quads[static_cast<std::size_t>(i)];
        q.v[0] = {x, y, 0.5f, 0xFFFFFFFF, 0, 0};
        q.v[1] = {x + kQuadSize, y, 0.5f, 0xFFFFFFFF, 1, 0};
        q.v[2] = {x + kQuadSize, y + kQuadSize, 0.5f, 0xFFFFFFFF, 1, 1};
        q.v[3] = {x, y + kQuadSize, 0.5f, 0xFFFFFFFF, 0, 1};
        q.tex = tex;
        q.blend = EB_ALPHA_BLEND;
    }
    return quads;
}

void BM_EngineBatchQuads(benchmark::State& state)
{
    Skorv* e = Engine();
    const std::vector<EngineQuad> quads = Quads(SpriteTexture());
    for (auto _ : state)
    {
        if (!e->BeginScene(0))
            state.SkipWithError("BeginScene failed");
        for (const EngineQuad& q : quads)
            e->DrawQuad(&q);
        e->PresentScene();
    }
    state.SetItemsProcessed(state.iterations() * kQuadsPerFrame);
}
BENCHMARK(BM_EngineBatchQuads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same work straight through the renderer: a view-sized target, indexed geometry in runs
// of 1,000 quads, the target copied to the window and presented.
void BM_RawGeometryQuads(benchmark::State& state)
{
    Skorv* e = Engine();
    auto& backend = dynamic_cast<engine::SdlRenderBackend&>(static_cast<Skorv_Impl*>(e)->Render());
    SDL_Renderer* renderer = backend.Renderer();
    SDL_Texture* screen =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, kViewW, kViewH);
    SDL_Texture* sprite =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kQuadSize, kQuadSize);
    std::vector<DWORD> texels(kQuadSize * kQuadSize);
    for (int i = 0; i < kQuadSize * kQuadSize; ++i)
        texels[static_cast<std::size_t>(i)] = 0xC0000000u | static_cast<DWORD>(i * 2654435761u & 0xFFFFFF);
    SDL_UpdateTexture(sprite, nullptr, texels.data(), kQuadSize * 4);
    SDL_SetTextureBlendMode(sprite, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(sprite, SDL_ScaleModeLinear); // as the engine draws by default

    const std::vector<EngineQuad> quads = Quads(1);
    std::vector<float> xy;
    std::vector<float> uv;
    std::vector<SDL_Color> colors;
    for (const EngineQuad& q : quads)
        for (const EngineVertex& v : q.v)
        {
            xy.push_back(v.x);
            xy.push_back(v.y);
            uv.push_back(v.tx);
            uv.push_back(v.ty);
            colors.push_back({255, 255, 255, 255});
        }
    std::vector<int> indices;
    for (int q = 0; q < 1000; ++q)
        for (int k : {0, 1, 2, 2, 3, 0})
            indices.push_back(4 * q + k);

    for (auto _ : state)
    {
        SDL_SetRenderTarget(renderer, screen);
        for (int first = 0; first < kQuadsPerFrame; first += 1000)
        {
            const std::size_t v = static_cast<std::size_t>(first) * 4;
            SDL_RenderGeometryRaw(renderer, sprite, &xy[v * 2], 8, &colors[v], sizeof(SDL_Color), &uv[v * 2],
                                  8, 4000, indices.data(), 6000, sizeof(int));
        }
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, screen, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    state.SetItemsProcessed(state.iterations() * kQuadsPerFrame);
    SDL_DestroyTexture(sprite);
    SDL_DestroyTexture(screen);
    (void)backend.SetTarget(0);
}
BENCHMARK(BM_RawGeometryQuads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::chrono::steady_clock::time_point g_idleEnd;
EngineQuad g_sprite;

bool IdleFrame()
{
    return std::chrono::steady_clock::now() >= g_idleEnd;
}

// Runs the engine's loop for three seconds per iteration; sets the counters of processor time
// per second of wall time and frame rate, and answers the wall time in all.
double RunLoops(benchmark::State& state, Skorv* e)
{
    double cpu = 0;
    double wall = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuSeconds();
        g_idleEnd = start + std::chrono::seconds(3);
        e->Start();
        cpu += ProcessCpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["fps"] = e->GetFrameRate();
    return wall;
}
bool IdleRender()
{
    Skorv* e = Engine();
    if (e->BeginScene(0))
    {
        e->ClearScene(0);
        e->DrawQuad(&g_sprite);
        e->PresentScene();
    }
    return false;
}

// Processor time per second of wall time of a 30 fps loop; with argument 1 it draws one
// sprite a frame (clear, quad, present), with 0 it only runs the loop.
void BM_IdleLoop30fps(benchmark::State& state)
{
    Skorv* e = Engine();
    g_sprite = Quads(SpriteTexture())[0];
    e->SetIntState(ES_FRAME_RATE, 30);
    e->SetCallbackState(ES_FRAME_CALLBACK, &IdleFrame);
    e->SetCallbackState(ES_RENDER_CALLBACK, state.range(0) ? &IdleRender : nullptr);
    e->SetBoolState(ES_RUN_INACTIVE, true);
    RunLoops(state, e);
    e->SetIntState(ES_FRAME_RATE, 0);
    e->SetCallbackState(ES_RENDER_CALLBACK, nullptr);
}
BENCHMARK(BM_IdleLoop30fps)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A table-like scene: a view-sized background and 150 sprites over it.
EngineTexture g_background = 0;
std::vector<EngineQuad> g_tableSprites;
int g_tableRenders = 0;

bool TableRender()
{
    ++g_tableRenders;
    Skorv* e = Engine();
    if (e->BeginScene(0))
    {
        EngineQuad back{};
        back.v[0] = {0, 0, 0.5f, 0xFFFFFFFF, 0, 0};
        back.v[1] = {kViewW, 0, 0.5f, 0xFFFFFFFF, 1, 0};
        back.v[2] = {kViewW, kViewH, 0.5f, 0xFFFFFFFF, 1, 1};
        back.v[3] = {0, kViewH, 0.5f, 0xFFFFFFFF, 0, 1};
        back.tex = g_background;
        back.blend = EB_ALPHA_BLEND;
        e->DrawQuad(&back);
        for (const EngineQuad& q : g_tableSprites)
            e->DrawQuad(&q);
        e->PresentScene();
    }
    return false;
}

// What the desktop sends when it minimises (and unmaps) the window or restores it, through the
// SDL backend's own translation.
void SendWindowEvents(std::initializer_list<SDL_WindowEventID> events)
{
    auto* window = static_cast<SDL_Window*>(static_cast<Skorv_Impl*>(Engine())->Platform().NativeWindow());
    for (SDL_WindowEventID id : events)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = static_cast<Uint8>(id);
        event.window.windowID = SDL_GetWindowID(window);
        SDL_PushEvent(&event);
    }
}

// Processor time per second of wall time of the game's loop (30 fps, running while inactive)
// drawing that scene: argument 0 with the window shown, 1 with it minimised. Frames go on in
// both; renders_per_s counts the render callbacks.
void BM_TableLoop30fps(benchmark::State& state)
{
    Skorv* e = Engine();
    const bool minimised = state.range(0) != 0;
    if (g_background == 0)
    {
        g_background = e->CreateTexture(kViewW, kViewH);
        DWORD* p = e->LockTexture(g_background, false, 0, 0, 0, 0);
        for (int i = 0; i < kViewW * kViewH; ++i)
            p[i] = 0xFF000000u | static_cast<DWORD>(i * 2654435761u & 0xFFFFFF);
        e->UnlockTexture(g_background);
        g_tableSprites = Quads(SpriteTexture());
        g_tableSprites.resize(150);
    }
    e->SetIntState(ES_FRAME_RATE, 30);
    e->SetCallbackState(ES_FRAME_CALLBACK, &IdleFrame);
    e->SetCallbackState(ES_RENDER_CALLBACK, &TableRender);
    e->SetBoolState(ES_RUN_INACTIVE, true);
    if (minimised)
        SendWindowEvents({SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_HIDDEN});
    g_tableRenders = 0;
    const double wall = RunLoops(state, e);
    state.counters["renders_per_s"] = g_tableRenders / wall;
    if (minimised) // taken by the next loop that runs
        SendWindowEvents({SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_RESTORED});
    e->SetIntState(ES_FRAME_RATE, 0);
    e->SetCallbackState(ES_RENDER_CALLBACK, nullptr);
}
BENCHMARK(BM_TableLoop30fps)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
