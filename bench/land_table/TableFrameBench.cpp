// A full table frame drawn from the game package (20-card hand, two hidden hands, played cards,
// bottom cards, the bomb picture, the clock, the seat panels' texts) through the GUI manager and the engine on the software renderer at 1024 x 736, against
// a raw loop that draws the very same geometry with the same textures straight through SDL.
#include "engine/Skorv.h"
#include "engine/Skorv_Impl.h"
#include "engine/sdl/SdlRenderBackend.h"
#include "games/land/resource/ResCenter.h"
#include "games/land/resource/SoundManager.h"
#include "games/land/table/GamePlayView.h"
#include "games/land/table/TableHost.h"
#include "gui/Plessor.h"
#include "gui/ResManager.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Shared by the engine's view and the raw loop's target, so that both benchmarks fill the same
// number of pixels.
constexpr int kViewW = 1024;
constexpr int kViewH = 736;

// Forwards every call to the desktop render device and, while capturing, keeps the textures'
// texels and every draw, so that the raw loop can repeat them.
class CapturingRender final : public engine::IRenderBackend
{
public:
    // One recorded quad batch. The vertices are copied because the caller's array is only borrowed
    // for the call; the texture handle is the key into `textures`.
    struct Draw
    {
        std::vector<EngineVertex> vertices;
        engine::DeviceTexture texture;
        engine::DeviceBlend blend;
        bool smooth;
    };
    // A copy of a texture in main memory, with rows packed at exactly w texels. The raw loop
    // relies on that when it passes w * 4 bytes as the pitch.
    struct Texels
    {
        int w = 0;
        int h = 0;
        std::vector<DWORD> texels;
    };

    explicit CapturingRender(std::unique_ptr<engine::IRenderBackend> inner) : m_inner(std::move(inner)) {}
    // Lets the raw benchmark reach the SDL renderer behind the wrapper.
    engine::IRenderBackend& Inner() { return *m_inner; }

    // Switched on only around an untimed frame, so the timed frames don't pay for copying
    // vertices. Turning it on appends to `draws`; clearing is left to the caller.
    bool capturing = false;
    std::vector<Draw> draws;
    // Kept up to date even while not capturing, because textures are uploaded at loading time,
    // long before a frame is recorded.
    std::map<engine::DeviceTexture, Texels> textures;

    bool Start(engine::IPlatformBackend& p, int w, int h, bool vsync, std::string& error) override
    {
        return m_inner->Start(p, w, h, vsync, error);
    }
    void Shutdown() override { m_inner->Shutdown(); }
    bool ResizeView(int w, int h) override { return m_inner->ResizeView(w, h); }
    void SetVsync(bool on) override { m_inner->SetVsync(on); }
    engine::DeviceInfo Describe() override { return m_inner->Describe(); }
    engine::DeviceTexture CreateTexture(int w, int h, bool target) override
    {
        const engine::DeviceTexture t = m_inner->CreateTexture(w, h, target);
        // Starts as zeroes, and afterwards only UploadTexture changes this copy.
        textures[t] = Texels{w, h, std::vector<DWORD>(static_cast<std::size_t>(w) * h, 0)};
        return t;
    }
    void DestroyTexture(engine::DeviceTexture t) override
    {
        textures.erase(t);
        m_inner->DestroyTexture(t);
    }
    bool UploadTexture(engine::DeviceTexture t, const DWORD* texels, int pitch, int x, int y, int w, int h) override
    {
        auto it = textures.find(t);
        if (it != textures.end())
        {
            // The source pitch counts texels, not bytes. In a 64-wide texture, x = 10, y = 2, row
            // 1 and column 3 land at index 3 * 64 + 13 = 205.
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < w; ++col)
                    it->second.texels[static_cast<std::size_t>(y + row) * it->second.w + x + col] =
                        texels[static_cast<std::size_t>(row) * pitch + col];
        }
        return m_inner->UploadTexture(t, texels, pitch, x, y, w, h);
    }
    bool ReadTarget(engine::DeviceTexture t, DWORD* out, int w, int h) override
    {
        return m_inner->ReadTarget(t, out, w, h);
    }
    bool SetTarget(engine::DeviceTexture t) override { return m_inner->SetTarget(t); }
    void SetClip(const engine::PixelRect* rect) override { m_inner->SetClip(rect); }
    void Clear(DWORD color) override { m_inner->Clear(color); }
    void Draw(const engine::DeviceDraw& d) override
    {
        // Four vertices belong to a quad, so a batch of 10 copies 40. Other primitives are
        // forwarded but not recorded, and therefore don't appear in the raw loop or the counters.
        if (capturing && d.primitive == EPRIM_QUADS)
            draws.push_back({std::vector<EngineVertex>(d.vertices, d.vertices + d.primitiveCount * 4), d.texture,
                             d.blend, d.smooth});
        m_inner->Draw(d);
    }
    void Present() override { m_inner->Present(); }

private:
    std::unique_ptr<engine::IRenderBackend> m_inner;
};

// Borrowed pointer to the wrapper that the engine's backends own. It is set when the engine calls
// the factory in Engine(), so use it only after that.
CapturingRender* g_capture = nullptr;

// A frame stand-in: own chair 0 with three seated users.
class BenchFrame : public ITableFrame
{
public:
    // The chair table is given pointers to these entries, so they must stay in place as long as
    // the table does.
    tagUserData users[3] = {};
    WORD GetMeChairID() override { return 0; }
    const tagUserData* GetUserByChair(WORD chair) override { return chair < 3 ? &users[chair] : nullptr; }
    bool IsWatcher() override { return false; }
    WORD GetGameGenre() override { return 0x01; }
    WORD GetServerMode() override { return 0; }
    int GetFlagLevel() override { return 1; }
    const char* GetFlagTitle() override { return nullptr; }
    // Reports success without starting anything, so the turn begun in MakeTable() gets no timer
    // ticks from this frame.
    bool StartGameTimer(WORD, UINT, UINT, bool) override { return true; }
    bool StopGameTimer(UINT) override { return true; }
    void FlashGameWindow() override {}
    bool IsChatVisible() override { return false; }
    void SetBubblePos(WORD, int, int) override {}
    void SetBubbleStyle(WORD, WORD) override {}
    void SwapAvatarSeats(bool) override {}
    void MoveAvatarSeat(int, int, int) override {}
    void SetAvatarStandIn(int, int, int, int, int) override {}
};

// Holds the scene together with what it uses. `services` points at the sibling members, so the
// struct must not be moved, and `scene` comes last so that it is destroyed before the objects it
// refers to.
struct Table
{
    ResCenter center;
    BenchFrame frame;
    LandChairTable chairs;
    TableServices services;
    std::unique_ptr<GamePlayView> scene;
};

// Builds the one fixed scene that both benchmarks draw. It needs a started engine, so call it
// through TheTable() only.
Table* MakeTable()
{
    static Table table;
    // The game package beside the program: Data.dat and the large layout.
    table.center.SetMessageBox([](const char* text, const char*) { std::fprintf(stderr, "load error: %s\n", text); });
    (void)table.center.AttachPack();
    // Without the layout and the card picture the timings would describe some other frame, so the
    // program stops here instead of measuring.
    if (!table.center.LoadLayout(false) || !table.center.FindTexture("Img_BigCard"))
    {
        std::fprintf(stderr, "the game package is not beside the benchmark (build land_package)\n");
        std::abort();
    }
    for (WORD chair = 0; chair < 3; ++chair)
    {
        table.frame.users[chair].status = USER_PLAYING;
        table.chairs.Set(chair, &table.frame.users[chair], "1");
    }
    // The pointers are filled in before the view is constructed from them.
    table.services.resources = &table.center;
    table.services.frame = &table.frame;
    table.services.chairs = &table.chairs;
    table.scene = std::make_unique<GamePlayView>(table.services);
    GamePlayView& s = *table.scene;
    s.Init(false);
    s.SetSeatLayout();
    s.ResetGame();
    // The own 20-card hand, two hidden hands of 17 and 12, played cards, bottom cards, the bomb.
    int k = 0;
    // Odd values only, seven per suit: suits 0 and 1 give 14 cards and suit 2 the other six,
    // ending with 0x2B. The fourth suit is never reached.
    for (int suit = 0; suit < 4 && k < 20; ++suit)
        for (int v = 1; v <= 13 && k < 20; v += 2)
            s.m_handCards[0][k++] = static_cast<BYTE>(suit * 16 + v);
    s.SetSeatHand(s.m_handCards[0], 0, 20);
    // The other two seats get only a count here, with no card values, as their hands stay hidden.
    s.m_handCount[1] = 17;
    s.m_handCount[2] = 12;
    s.FinishDeal(true);
    // Values 8 to 12 of suit 0 for chair 1; the bomb below is value 6 in the four suits, for chair
    // 2.
    const BYTE straight[5] = {0x08, 0x09, 0x0A, 0x0B, 0x0C};
    s.SetSeatOutCards(straight, 1, 5);
    const BYTE bomb[4] = {0x06, 0x16, 0x26, 0x36};
    s.SetSeatOutCards(bomb, 2, 4);
    const BYTE bottom[3] = {0x4E, 0x4F, 0x02};
    s.GetBottomStrip()->SetCards(bottom, 3);
    s.GetBottomStrip()->m_faceShown = true;
    // Read back from the hand instead of being written as constants, so the raised cards are sure
    // to belong to it.
    const BYTE raised[3] = {s.m_handCards[0][3], s.m_handCards[0][4], s.m_handCards[0][5]};
    s.GetHandStrip(0)->RaiseCards(raised, 3);
    s.m_bombShowing = true;
    s.StartTurn(0, 5, 30);
    return &table;
}


// Starts the engine on the first call and returns the same object afterwards, so both benchmarks
// share one device, one set of textures and one capture.
Skorv* Engine()
{
    static Skorv* engineObject = []
    {
        // The last argument 0 keeps a value already present in the environment, so another driver
        // can be chosen from outside.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_RENDER_DRIVER", "software", 0);
        // The factory has to be in place before the engine asks for its backends. It wraps the
        // desktop renderer and leaves the other backends as they are.
        engine::SetBackendFactory(
            []
            {
                engine::EngineBackends b = engine::MakeDesktopBackends();
                auto capture = std::make_unique<CapturingRender>(std::move(b.render));
                // The address is taken before the move, which leaves `capture` empty; the object
                // itself stays where it is.
                g_capture = capture.get();
                b.render = std::move(capture);
                return b;
            });
        Skorv* e = SkorvCreate(ENGINE_VERSION);
        e->SetBoolState(ES_SPLASH_LOGO, false);
        e->SetBoolState(ES_WINDOW_MODE, true);
        e->SetBoolState(ES_SOUND_ON, false);
        e->SetIntState(ES_VIEW_WIDTH, kViewW);
        e->SetIntState(ES_VIEW_HEIGHT, kViewH);
        if (!e->Initiate())
            std::abort();
        e->SetMessageFilterState(ES_MESSAGE_FILTER, CreateGUI());
        return e;
    }();
    return engineObject;
}

// The static guard builds the table once, however often the benchmark functions are entered.
Table* TheTable()
{
    (void)Engine(); // the engine first: the table's controls draw on it
    static Table* table = MakeTable();
    return table;
}

// Draws one whole frame through the engine and the GUI manager. If the scene can't begin, nothing
// is drawn and nothing is recorded.
void TableFrame()
{
    Skorv* e = Engine();
    if (e->BeginScene(0))
    {
        e->ClearScene(0xFF000000);
        CreateGUI()->Render();
        e->PresentScene();
    }
}

void BM_TableFrame(benchmark::State& state)
{
    (void)Engine();
    (void)TheTable();
    // Updated once outside the loop, so the timing covers drawing alone and the scene isn't
    // advanced between frames.
    CreateGUI()->Update();
    for (auto _ : state)
        TableFrame();
    // The library may enter this function several times while it looks for an iteration count;
    // without clearing, the frames of earlier entries would add up in the counters and in the raw
    // loop.
    g_capture->draws.clear();
    g_capture->capturing = true;
    TableFrame();
    g_capture->capturing = false;
    std::size_t quads = 0;
    for (const auto& d : g_capture->draws)
        quads += d.vertices.size() / 4;
    // Quads measure the geometry, batches the number of recorded draw calls: two batches of 40 and
    // 8 vertices give 12 quads in 2 batches.
    state.counters["quads"] = static_cast<double>(quads);
    state.counters["batches"] = static_cast<double>(g_capture->draws.size());
}
BENCHMARK(BM_TableFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The captured frame drawn straight through the renderer: the same textures, vertices, blend
// modes and linear filtering, into a view-sized target copied to the window and presented.
void BM_RawTableGeometry(benchmark::State& state)
{
    Skorv* e = Engine();
    (void)TheTable();
    // Normally the frame left by BM_TableFrame is reused. When a filter runs this benchmark alone
    // there is none, so one is recorded here, outside the timing.
    if (g_capture->draws.empty())
    {
        g_capture->capturing = true;
        TableFrame();
        g_capture->capturing = false;
    }
    // The reference cast throws std::bad_cast if the wrapped device isn't the SDL one.
    auto& backend = dynamic_cast<engine::SdlRenderBackend&>(g_capture->Inner());
    (void)e;
    SDL_Renderer* renderer = backend.Renderer();
    SDL_Texture* screen = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, kViewW, kViewH);
    // One SDL texture per engine handle, shared by the batches that use it. This map is what gets
    // destroyed at the end; the runs only borrow the pointers.
    std::map<engine::DeviceTexture, SDL_Texture*> textures;
    // A batch converted to the separate arrays SDL_RenderGeometryRaw takes. The conversion is done
    // before the loop, so only the drawing is timed.
    struct Run
    {
        SDL_Texture* texture;
        std::vector<float> xy, uv;
        std::vector<SDL_Color> colors;
        std::vector<int> indices;
    };
    std::vector<Run> runs;
    for (const auto& d : g_capture->draws)
    {
        SDL_Texture* tex = nullptr;
        // Handle 0 means an untextured batch; its texture stays null and SDL fills it with the
        // vertex colours.
        if (d.texture)
        {
            auto found = textures.find(d.texture);
            if (found == textures.end())
            {
                const auto& t = g_capture->textures[d.texture];
                tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, t.w, t.h);
                SDL_UpdateTexture(tex, nullptr, t.texels.data(), t.w * 4);
                found = textures.emplace(d.texture, tex).first;
            }
            tex = found->second;
            SDL_SetTextureScaleMode(tex, d.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            SDL_SetTextureBlendMode(tex, d.blend == engine::DeviceBlend::Alpha ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_ADD);
        }
        Run run{tex, {}, {}, {}, {}};
        for (const EngineVertex& v : d.vertices)
        {
            run.xy.push_back(v.x);
            run.xy.push_back(v.y);
            run.uv.push_back(v.tx);
            run.uv.push_back(v.ty);
            // Engine colours are 0xAARRGGBB and SDL_Color wants r, g, b, a: 0xFF204060 becomes
            // 0x20, 0x40, 0x60, 0xFF.
            run.colors.push_back({static_cast<Uint8>(v.color >> 16), static_cast<Uint8>(v.color >> 8),
                                  static_cast<Uint8>(v.color), static_cast<Uint8>(v.color >> 24)});
        }
        // Each quad becomes two triangles sharing the corners 0 and 2; quad 2 gives the indices 8,
        // 9, 10 and 10, 11, 8.
        for (int q = 0; q < static_cast<int>(d.vertices.size() / 4); ++q)
            for (int k : {0, 1, 2, 2, 3, 0})
                run.indices.push_back(4 * q + k);
        runs.push_back(std::move(run));
    }
    for (auto _ : state)
    {
        // The target is set again in every pass because the end of the previous one switched back
        // to the window.
        SDL_SetRenderTarget(renderer, screen);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        // Batches are replayed in the recorded order, since later ones cover earlier ones. The
        // stride of 8 bytes is one pair of floats, for positions and texture coordinates alike.
        for (const Run& r : runs)
            SDL_RenderGeometryRaw(renderer, r.texture, r.xy.data(), 8, r.colors.data(), sizeof(SDL_Color),
                                  r.uv.data(), 8, static_cast<int>(r.colors.size()), r.indices.data(),
                                  static_cast<int>(r.indices.size()), sizeof(int));
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, screen, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    // Freed only after the last pass, as the runs point at these textures. The next entry into
    // this function creates them anew from the stored texels.
    for (auto& [id, tex] : textures)
        SDL_DestroyTexture(tex);
    SDL_DestroyTexture(screen);
    (void)backend.SetTarget(0);
}
BENCHMARK(BM_RawTableGeometry)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
