// SDL_Renderer backend: textures, opaque targets, a view-sized screen texture, batches drawn
// with SDL_RenderGeometryRaw.
#include "engine/sdl/SdlRenderBackend.h"

#include "engine/Skorv_Impl.h"
#include "engine/sdl/SdlPlatformBackend.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace engine
{

namespace
{

// Draws batches of engine vertices into textures through an SDL renderer and copies a view-sized
// screen texture to the window. Start makes the renderer and ResizeView the screen texture;
// drawing then goes to the current target until Present shows the screen. Draw passes a batch
// straight to SDL when its coordinates allow, otherwise DrawCut splits it at the texture's repeat
// lines and SubmitCut sends the pieces. m_target, m_clipped and m_clip record the target and clip
// the caller chose, so methods that switch targets for their own work can put them back.
static_assert(sizeof(SDL_Color) == 4 && offsetof(SDL_Color, r) == 0 && offsetof(SDL_Color, a) == 3);

// A texture coordinate this close to a repeat line counts as on it, so that rounding never leaves
// slivers of a repeat.
constexpr float kRepeatSlack = 1.0f / 4096;
// The most repeats one primitive is cut into, and the farthest texture coordinate from 0 that is
// cut at all (floats lose whole units beyond); past either it is drawn with clamped coordinates.
constexpr long kMaxRepeats = 1L << 16;
constexpr float kFarRepeat = 1 << 20;

// Enough for drawing without a texture, where tx and ty are not used. An infinite or NaN position
// has no place on the screen.
bool FinitePlace(const EngineVertex& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

bool Finite(const EngineVertex& v)
{
    return FinitePlace(v) && std::isfinite(v.tx) && std::isfinite(v.ty);
}

// SDL_RenderGeometryRaw draws it as it stands (with a texture).
bool Drawable(const EngineVertex& v)
{
    // One vertex outside 0 to 1 makes Draw send the whole batch through DrawCut, which does the
    // repeating itself.
    return Finite(v) && v.tx >= 0.0f && v.tx <= 1.0f && v.ty >= 0.0f && v.ty <= 1.0f;
}

// A vertex while a primitive is cut: every value interpolates linearly along the edges.
struct Point
{
    // Colours are floats from 0 to 255 so that they can be interpolated without loss at each cut;
    // emit rounds them back to bytes.
    float x, y, r, g, b, a, u, v;
};

// Without a texture the texture coordinates mean nothing and are taken as 0.
Point ToPoint(const EngineVertex& e, bool textured)
{
    // The colour is 0xAARRGGBB: 0x80FF0000 gives r = 255, g = 0, b = 0 and a = 128.
    const DWORD c = e.color;
    return {e.x,
            e.y,
            static_cast<float>((c >> 16) & 0xFF),
            static_cast<float>((c >> 8) & 0xFF),
            static_cast<float>(c & 0xFF),
            static_cast<float>(c >> 24),
            textured ? e.tx : 0.0f,
            textured ? e.ty : 0.0f};
}

// The point a fraction t of the way from p to q, with colour and texture coordinates moved along
// with the position. Clip calls it with t between 0 and 1.
Point Between(const Point& p, const Point& q, float t)
{
    return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t,
            p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t, p.u + (q.u - p.u) * t, p.v + (q.v - p.v) * t};
}

// A quad cut by four lines has at most eight corners; room for a few more made by rounding.
constexpr int kMaxCorners = 12;

// Every value of corner 0 plus corner 2 is that of corner 1 plus corner 3: both triangles of the
// quad then map the texture and blend the colours alike, and the quad may be cut as one.
bool Parallelogram(const Point* c)
{
    const auto same = [](float a0, float a1, float a2, float a3)
    {
        // The tolerance grows with the size of the numbers, as float rounding does: for x values
        // 100, 200, 200, 100 it is 601 * 1e-5, about 0.006. The leading 1 keeps it above zero when
        // all four values are 0.
        const float scale = 1.0f + std::abs(a0) + std::abs(a1) + std::abs(a2) + std::abs(a3);
        return std::abs((a0 + a2) - (a1 + a3)) <= scale * 1e-5f;
    };
    return same(c[0].x, c[1].x, c[2].x, c[3].x) && same(c[0].y, c[1].y, c[2].y, c[3].y) &&
           same(c[0].r, c[1].r, c[2].r, c[3].r) && same(c[0].g, c[1].g, c[2].g, c[3].g) &&
           same(c[0].b, c[1].b, c[2].b, c[3].b) && same(c[0].a, c[1].a, c[2].a, c[3].a) &&
           same(c[0].u, c[1].u, c[2].u, c[3].u) && same(c[0].v, c[1].v, c[2].v, c[3].v);
}

// Keeps the part of the convex polygon `in` where u (or v, by `onV`) is at least `bound` (or at
// most, by `below`); returns its corner count.
int Clip(const Point* in, int n, Point* out, bool onV, float bound, bool below)
{
    // The signed distance from the line; inside then picks the side to keep. A point exactly on
    // the line counts as inside for both directions, so neighbouring repeats share their border
    // without a gap.
    const auto side = [&](const Point& p) { return (onV ? p.v : p.u) - bound; };
    const auto inside = [&](float d) { return below ? d <= 0.0f : d >= 0.0f; };
    int m = 0;
    for (int i = 0; i < n; ++i)
    {
        const Point& p = in[i];
        const Point& q = in[(i + 1) % n];
        const float dp = side(p);
        const float dq = side(q);
        // Walks the edges in order: a corner that is inside is kept, and an edge with its ends on
        // different sides adds its crossing point. The order of the corners is preserved, so the
        // result is again a convex polygon.
        if (inside(dp))
            out[m++] = p;
        // With dp = -0.5 and dq = 1.5 the crossing lies at -0.5 / -2 = 0.25 of the edge. The
        // division cannot be by zero, since equal distances would put both ends on the same side.
        if (inside(dp) != inside(dq) && m < kMaxCorners)
            out[m++] = Between(p, q, dp / (dp - dq));
        // One round adds at most two corners. Stopping at 11 or more keeps the next round within
        // the 12 that out has room for.
        if (m >= kMaxCorners - 1)
            break;
    }
    return m;
}

// Rounds to the nearest whole number and limits it to 0 to 255, as interpolation may overshoot by
// a little.
std::uint8_t Byte(float value)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Takes up the small overshoot that kRepeatSlack permits, and clamps the coordinates of primitives
// that are drawn uncut.
float Unit(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

} // namespace

SdlRenderBackend::SdlRenderBackend()
{
    // Six indices for each of 1000 quads and, below, 4000 colours, four per quad. Draw refuses
    // batches with more vertices than m_colors holds, which also keeps quad batches within this
    // index table.
    m_quadIndices.resize(6000);
    for (int q = 0; q < 1000; ++q)
    {
        int* i = &m_quadIndices[static_cast<std::size_t>(q) * 6];
        // Two triangles sharing the diagonal from corner 0 to corner 2: quad 1 becomes 4, 5, 6 and
        // 6, 7, 4. DrawCut splits and indexes its quads in the same pattern.
        i[0] = 4 * q;
        i[1] = 4 * q + 1;
        i[2] = 4 * q + 2;
        i[3] = 4 * q + 2;
        i[4] = 4 * q + 3;
        i[5] = 4 * q;
    }
    m_colors.resize(4000);
}

SdlRenderBackend::~SdlRenderBackend()
{
    Shutdown();
}

// Needs a platform whose window exists already and whose NativeWindow is an SDL window. On failure
// it returns false with the reason in error and leaves no renderer behind.
bool SdlRenderBackend::Start(IPlatformBackend& platform, int viewWidth, int viewHeight, bool vsync,
                             std::string& error)
{
    auto* window = static_cast<SDL_Window*>(platform.NativeWindow());
    if (window == nullptr)
    {
        error = "no window";
        return false;
    }
    const Uint32 flags = SDL_RENDERER_TARGETTEXTURE | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    m_renderer = SDL_CreateRenderer(window, -1, flags);
    // If the first choice of renderer fails, the software one is tried, without vsync.
    if (m_renderer == nullptr)
        m_renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (m_renderer == nullptr)
    {
        error = SDL_GetError();
        return false;
    }
    if (!ResizeView(viewWidth, viewHeight))
    {
        // The message is fetched before Shutdown, whose own SDL calls could replace it.
        error = SDL_GetError();
        Shutdown();
        return false;
    }
    return true;
}

// Textures go before the renderer, because SDL destroys what is left of them along with it and the
// stored pointers would then dangle. Every DeviceTexture handed out becomes invalid. Calling it
// again does nothing further, as the lists are empty and the pointers null.
void SdlRenderBackend::Shutdown()
{
    for (SDL_Texture* tex : m_textures)
        if (tex != nullptr)
            SDL_DestroyTexture(tex);
    m_textures.clear();
    m_texels.clear();
    m_free.clear();
    if (m_screen != nullptr)
        SDL_DestroyTexture(m_screen);
    m_screen = nullptr;
    if (m_renderer != nullptr)
        SDL_DestroyRenderer(m_renderer);
    m_renderer = nullptr;
    m_target = 0;
}

// Replaces the screen texture, clears it to black, makes it the target and drops the clip. Other
// textures are kept. If the new texture cannot be made it returns false and there is no screen
// texture.
bool SdlRenderBackend::ResizeView(int viewWidth, int viewHeight)
{
    if (m_renderer == nullptr)
        return false;
    // The screen texture may be the current target, so it is unbound before it is destroyed.
    SDL_SetRenderTarget(m_renderer, nullptr);
    if (m_screen != nullptr)
        SDL_DestroyTexture(m_screen);
    // RGB888 has no alpha channel, so blending into the screen cannot make it transparent. Targets
    // from CreateTexture use the same format.
    m_screen = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, viewWidth,
                                 viewHeight);
    if (m_screen == nullptr)
        return false;
    m_target = 0;
    m_clipped = false;
    SDL_SetRenderTarget(m_renderer, m_screen);
    SDL_RenderSetClipRect(m_renderer, nullptr);
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    return true;
}

void SdlRenderBackend::SetVsync(bool vsync)
{
    if (m_renderer != nullptr)
        SDL_RenderSetVSync(m_renderer, vsync ? 1 : 0);
}

DeviceInfo SdlRenderBackend::Describe()
{
    DeviceInfo info;
    const char* driver = SDL_GetCurrentVideoDriver();
    info.driver = driver != nullptr ? driver : "none";
    SDL_RendererInfo renderer{};
    if (m_renderer != nullptr && SDL_GetRendererInfo(m_renderer, &renderer) == 0 && renderer.name != nullptr)
    {
        info.description = renderer.name;
        if ((renderer.flags & SDL_RENDERER_ACCELERATED) != 0)
            info.description += " (accelerated)";
    }
    SDL_version version{};
    // Gives the version of the SDL library the program is running with, which can differ from that
    // of the headers it was built with.
    SDL_GetVersion(&version);
    info.version[0] = version.major;
    info.version[1] = version.minor;
    info.version[2] = version.patch;
    return info;
}

SDL_Texture* SdlRenderBackend::Find(DeviceTexture tex) const
{
    // Ids start at 1 and 0 means no texture, so id n lives in slot n - 1. A destroyed texture
    // leaves null in its slot and is therefore not found either.
    if (tex == 0 || tex > m_textures.size())
        return nullptr;
    return m_textures[tex - 1];
}

// The texture that drawing is meant to go to, by the record in m_target. Methods that switch SDL's
// target for a moment use it to switch back.
SDL_Texture* SdlRenderBackend::CurrentTarget() const
{
    return m_target == 0 ? m_screen : Find(m_target);
}

// Returns the new id, or 0 on failure. A target is opaque and drawn into; any other texture has
// alpha and is filled through UploadTexture.
DeviceTexture SdlRenderBackend::CreateTexture(int w, int h, bool target)
{
    if (m_renderer == nullptr)
        return 0;
    SDL_Texture* tex =
        target ? SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h)
               : SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (tex == nullptr)
        return 0;
    if (target)
    {
        // A new target starts black, as a new back-buffer-format surface does.
        SDL_SetRenderTarget(m_renderer, tex);
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        // Clearing borrowed the render target, so the caller's target is put back, and its clip
        // below, since the switch can leave SDL with a different clip.
        SDL_SetRenderTarget(m_renderer, CurrentTarget());
        if (m_clipped)
        {
            const SDL_Rect r{m_clip.left, m_clip.top, m_clip.Width(), m_clip.Height()};
            SDL_RenderSetClipRect(m_renderer, &r);
        }
    }
    DeviceTexture id = 0;
    // Takes the most recently freed id before making a new slot. m_textures and m_texels grow
    // together and share their indices; the texel state is reset so that nothing known about the
    // former texture carries over.
    if (!m_free.empty())
    {
        id = m_free.back();
        m_free.pop_back();
        m_textures[id - 1] = tex;
        m_texels[id - 1] = {};
    }
    else
    {
        m_textures.push_back(tex);
        m_texels.emplace_back();
        id = static_cast<DeviceTexture>(m_textures.size());
    }
    return id;
}

// An id that is unknown or already destroyed is ignored. Callers must forget the id afterwards, as
// CreateTexture may hand it out again for another texture.
void SdlRenderBackend::DestroyTexture(DeviceTexture tex)
{
    SDL_Texture* t = Find(tex);
    if (t == nullptr)
        return;
    // If it is being drawn into, drawing moves to the screen first, which also drops the clip.
    // m_target thus does not keep naming a destroyed texture.
    if (tex == m_target)
        (void)SetTarget(0);
    SDL_DestroyTexture(t);
    m_textures[tex - 1] = nullptr;
    m_free.push_back(tex);
}

bool SdlRenderBackend::UploadTexture(DeviceTexture tex, const DWORD* texels, int pitch, int x, int y, int w,
                                     int h)
{
    SDL_Texture* t = Find(tex);
    if (t == nullptr || w <= 0 || h <= 0)
        return false;
    const SDL_Rect r{x, y, w, h};
    // pitch counts DWORDs per source row, not bytes, hence the factor 4. The scan below steps
    // through the rows with the same pitch.
    if (SDL_UpdateTexture(t, &r, texels, pitch * 4) != 0)
        return false;
    // Whether the texture is now of one colour: known after the whole of it was uploaded.
    const DWORD first = texels[0];
    bool uniform = true;
    // Stops at the first texel that differs from the top left one, so ordinary pictures are
    // usually settled within their first rows.
    for (int row = 0; row < h && uniform; ++row)
    {
        const DWORD* line = texels + static_cast<std::size_t>(row) * pitch;
        uniform = std::all_of(line, line + w, [first](DWORD texel) { return texel == first; });
    }
    int width = 0;
    int height = 0;
    SDL_QueryTexture(t, nullptr, nullptr, &width, &height);
    TexelState& state = m_texels[tex - 1];
    // An upload over the whole texture decides its state afresh. A partial one can only keep it:
    // an 8 by 8 white patch on an all-white texture leaves it uniform, a red one ends that. Draw
    // uses the state to avoid cutting where every repeat looks the same.
    if (x <= 0 && y <= 0 && x + w >= width && y + h >= height)
        state = {uniform, first};
    else
        state.uniform = state.uniform && uniform && first == state.color;
    return true;
}

// Copies a whole target, or the screen for 0, into out. The rows are packed at w DWORDs each, so w
// and h must be the target's own size and out must hold w * h values.
bool SdlRenderBackend::ReadTarget(DeviceTexture target, DWORD* out, int w, int h)
{
    SDL_Texture* t = target == 0 ? m_screen : Find(target);
    if (t == nullptr || m_renderer == nullptr)
        return false;
    SDL_SetRenderTarget(m_renderer, t);
    const bool ok = SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out, w * 4) == 0;
    // Reading needed the texture bound as the target; the caller's target and clip are restored
    // whether or not the read worked.
    SDL_SetRenderTarget(m_renderer, CurrentTarget());
    if (m_clipped)
    {
        const SDL_Rect r{m_clip.left, m_clip.top, m_clip.Width(), m_clip.Height()};
        SDL_RenderSetClipRect(m_renderer, &r);
    }
    // Targets store no alpha, so the top byte is set to 255 for every pixel to make the result
    // opaque.
    if (ok)
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
            out[i] |= 0xFF000000u;
    return ok;
}

// Directs drawing to a texture, or to the screen for 0. Success drops the clip, so SetClip has to
// follow SetTarget; on failure the recorded target and clip stay unchanged.
bool SdlRenderBackend::SetTarget(DeviceTexture target)
{
    SDL_Texture* t = target == 0 ? m_screen : Find(target);
    if (t == nullptr || m_renderer == nullptr || SDL_SetRenderTarget(m_renderer, t) != 0)
        return false;
    m_target = target;
    m_clipped = false;
    SDL_RenderSetClipRect(m_renderer, nullptr);
    if (target != 0)
        m_texels[target - 1].uniform = false; // what is drawn into it is not followed
    return true;
}

// Limits drawing to rect, or lifts the limit for null. The rectangle is remembered because
// Present, ReadTarget and CreateTexture switch targets and must set it again, and because Clear
// needs it.
void SdlRenderBackend::SetClip(const PixelRect* rect)
{
    if (m_renderer == nullptr)
        return;
    m_clipped = rect != nullptr;
    if (rect == nullptr)
    {
        SDL_RenderSetClipRect(m_renderer, nullptr);
        return;
    }
    m_clip = *rect;
    const SDL_Rect r{rect->left, rect->top, rect->Width(), rect->Height()};
    SDL_RenderSetClipRect(m_renderer, &r);
}

void SdlRenderBackend::Clear(DWORD color)
{
    if (m_renderer == nullptr)
        return;
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(m_renderer, static_cast<Uint8>(color >> 16), static_cast<Uint8>(color >> 8),
                           static_cast<Uint8>(color), 255);
    // SDL_RenderClear ignores the clip rectangle and would wipe the whole target, so a clipped
    // clear is done as a filled rectangle. With blending off, the fill replaces the pixels just as
    // a clear does.
    if (m_clipped)
    {
        const SDL_Rect r{m_clip.left, m_clip.top, m_clip.Width(), m_clip.Height()};
        SDL_RenderFillRect(m_renderer, &r);
    }
    else
    {
        SDL_RenderClear(m_renderer);
    }
}

void SdlRenderBackend::Draw(const DeviceDraw& draw)
{
    if (m_renderer == nullptr || draw.vertices == nullptr || draw.primitiveCount <= 0)
        return;
    const SDL_BlendMode mode = draw.blend == DeviceBlend::Alpha ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_ADD;
    // The value of draw.primitive serves as the number of vertices in one primitive. A batch
    // beyond the 4000 entries of m_colors is not drawn at all.
    const int count = draw.primitiveCount * draw.primitive;
    if (count > static_cast<int>(m_colors.size()))
        return;
    const EngineVertex* v = draw.vertices;
    if (draw.primitive == EPRIM_LINES)
    {
        SDL_SetRenderDrawBlendMode(m_renderer, mode);
        for (int i = 0; i + 1 < count; i += 2)
        {
            // A line without length covers no pixel; SDL would still set the one at its end
            // (the outline of an empty rectangle became a stray dot).
            if (v[i].x == v[i + 1].x && v[i].y == v[i + 1].y)
                continue;
            // A line has one colour, that of its first vertex; the colour of the second is not
            // used.
            const DWORD c = v[i].color;
            SDL_SetRenderDrawColor(m_renderer, static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                                   static_cast<Uint8>(c), static_cast<Uint8>(c >> 24));
            SDL_RenderDrawLineF(m_renderer, v[i].x, v[i].y, v[i + 1].x, v[i + 1].y);
        }
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        const DWORD c = v[i].color;
        // SDL wants the bytes in the order red, green, blue, alpha: 0x80FF4000 becomes 255, 64, 0,
        // 128. The converted colours lie in their own array, so they have a stride different from
        // that of the vertices.
        m_colors[static_cast<std::size_t>(i)] = {static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                                                 static_cast<Uint8>(c), static_cast<Uint8>(c >> 24)};
    }
    SDL_Texture* tex = Find(draw.texture);
    if (tex != nullptr)
    {
        // Blending and smoothing belong to the SDL texture and last beyond one draw, so they are
        // set anew each time. The renderer's own blend mode, set after this, serves drawing
        // without a texture.
        SDL_SetTextureBlendMode(tex, mode);
        SDL_SetTextureScaleMode(tex, draw.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    }
    SDL_SetRenderDrawBlendMode(m_renderer, mode);
    const int per = draw.primitive == EPRIM_QUADS ? 4 : 3;
    // With a texture every vertex must have finite values and coordinates from 0 to 1; without one
    // a finite position is enough. A single vertex that fails sends the whole batch to DrawCut.
    if (tex != nullptr ? !std::all_of(v, v + count, Drawable) : !std::all_of(v, v + count, FinitePlace))
    {
        // Without a texture there is nothing to repeat, which counts as uniform. The null test
        // comes first so that m_texels is not indexed for texture 0.
        DrawCut(tex, tex == nullptr || m_texels[draw.texture - 1].uniform, v, draw.primitiveCount, per);
        return;
    }
    const float* uv = tex != nullptr ? &v[0].tx : nullptr;
    const int* indices = per == 4 ? m_quadIndices.data() : nullptr;
    const int indexCount = per == 4 ? 6 : 0;
    // SDL reads positions and coordinates directly from the engine's vertices, stepping by
    // sizeof(EngineVertex). Triangles pass no index list and are taken three vertices at a time.
    if (SDL_RenderGeometryRaw(m_renderer, tex, &v[0].x, sizeof(EngineVertex), m_colors.data(), sizeof(SDL_Color), uv,
                              sizeof(EngineVertex), count, indices, draw.primitiveCount * indexCount,
                              sizeof(int)) == 0)
        return;
    // Refused: each primitive alone, so that only a refused one is lost.
    for (int p = 0; p < draw.primitiveCount; ++p)
    {
        // The vertex pointer moves on to the primitive itself, so the first six quad indices, 0 to
        // 3, fit each quad.
        const int first = p * per;
        (void)SDL_RenderGeometryRaw(m_renderer, tex, &v[first].x, sizeof(EngineVertex), &m_colors[first],
                                    sizeof(SDL_Color), uv != nullptr ? &v[first].tx : nullptr,
                                    sizeof(EngineVertex), per, indices, indexCount, sizeof(int));
    }
}

// Collects triangles for the whole batch in m_cut and m_cutIndices, with texture coordinates
// brought back into 0 to 1, and sends them through SubmitCut. m_cutStarts gets a pair of start
// positions for each primitive that is kept.
void SdlRenderBackend::DrawCut(SDL_Texture* tex, bool uniform, const EngineVertex* v, int primitives, int per)
{
    m_cut.clear();
    m_cutIndices.clear();
    m_cutStarts.clear();
    // The direction from the centre of the primitive being cut to its first corner.
    float leadX = 0.0f;
    float leadY = 0.0f;
    // A convex polygon as triangles, its texture coordinates moved by a repeat. A four-cornered
    // piece goes as the quad indices give a quad, from the corner in the place of the primitive's
    // first: SDL then draws a piece that is a rectangle as a copy of one, as it draws the quad.
    const auto emit = [&](const Point* corners, int n, float shiftU, float shiftV)
    {
        const int base = static_cast<int>(m_cut.size());
        int start = 0;
        if (n == 4)
        {
            const float cx = (corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4;
            const float cy = (corners[0].y + corners[1].y + corners[2].y + corners[3].y) / 4;
            float best = -std::numeric_limits<float>::infinity();
            for (int i = 0; i < 4; ++i)
            {
                // Measures how far each corner lies in the lead direction and starts from the
                // farthest; a tie keeps the earlier one. Clipping may have moved the corner order
                // round, and this undoes it.
                const float along = (corners[i].x - cx) * leadX + (corners[i].y - cy) * leadY;
                if (along > best)
                {
                    best = along;
                    start = i;
                }
            }
        }
        for (int k = 0; k < n; ++k)
        {
            const Point& p = corners[(start + k) % n];
            // Subtracting the repeat brings the piece home: u from 2 to 3 in repeat 2 becomes 0 to
            // 1. Unit then removes what rounding leaves outside.
            m_cut.push_back({p.x, p.y, {Byte(p.r), Byte(p.g), Byte(p.b), Byte(p.a)}, Unit(p.u - shiftU),
                             Unit(p.v - shiftV)});
        }
        if (n == 4)
            m_cutIndices.insert(m_cutIndices.end(), {base, base + 1, base + 2, base + 2, base + 3, base});
        else
            for (int i = 1; i + 1 < n; ++i)
                m_cutIndices.insert(m_cutIndices.end(), {base, base + i, base + i + 1});
    };
    // Cuts the convex polygon at the repeat lines it crosses.
    const auto cut = [&](const Point* corners, int n)
    {
        float lowU = corners[0].u, highU = lowU, lowV = corners[0].v, highV = lowV;
        for (int k = 1; k < n; ++k)
        {
            lowU = std::min(lowU, corners[k].u);
            highU = std::max(highU, corners[k].u);
            lowV = std::min(lowV, corners[k].v);
            highV = std::max(highV, corners[k].v);
        }
        // Repeats i0 .. i0 + across - 1 across and j0 .. j0 + down - 1 down.
        const double i0 = std::floor(double{lowU} + kRepeatSlack);
        const double j0 = std::floor(double{lowV} + kRepeatSlack);
        // u from 0 to 2.5 gives i0 = 0 and ceil(2.4998) = 3, so three repeats. u from 0 to 1.0001
        // gives one, as the excess is within the slack. When u is 1 at every corner the difference
        // is 0, and the lower limit of 1 still draws the primitive.
        const double across = std::max(1.0, std::ceil(double{highU} - kRepeatSlack) - i0);
        const double down = std::max(1.0, std::ceil(double{highV} - kRepeatSlack) - j0);
        const bool far = std::max({std::abs(lowU), std::abs(highU), std::abs(lowV), std::abs(highV)}) > kFarRepeat;
        // Pieces number up to across times down, so the limit of 65536 applies to the product. It
        // is computed in double, where large counts do not overflow.
        if (uniform || far || across * down > static_cast<double>(kMaxRepeats))
        {
            // One colour reads the same anywhere; a texture repeated beyond reason is stretched
            // from its edges rather than cut into more pieces than there are pixels.
            emit(corners, n, 0.0f, 0.0f);
            return;
        }
        for (long a = 0; a < static_cast<long>(across); ++a)
        {
            const float i = static_cast<float>(i0) + static_cast<float>(a);
            Point left[kMaxCorners];
            Point column[kMaxCorners];
            // Each column is cut from the whole polygon, first at its lower line i and then at i +
            // 1. A single column needs no cut; any overshoot within the slack is clamped in emit.
            int m = across == 1 ? n : Clip(corners, n, left, false, i, false);
            if (across == 1)
                std::copy(corners, corners + n, column);
            else
                m = Clip(left, m, column, false, i + 1, true);
            // Fewer than three corners enclose no area: the polygon does not reach into this
            // column.
            if (m < 3)
                continue;
            for (long b = 0; b < static_cast<long>(down); ++b)
            {
                const float j = static_cast<float>(j0) + static_cast<float>(b);
                Point top[kMaxCorners];
                Point piece[kMaxCorners];
                int k = m;
                if (down == 1)
                    std::copy(column, column + m, piece);
                else
                {
                    // The same two cuts for v, applied to the column. A quad with u and v both
                    // from 0 to 2 ends as four pieces, one for each pair of i and j.
                    k = Clip(column, m, top, true, j, false);
                    k = Clip(top, k, piece, true, j + 1, true);
                }
                if (k >= 3)
                    emit(piece, k, i, j);
            }
        }
    };
    const bool textured = tex != nullptr;
    for (int p = 0; p < primitives; ++p)
    {
        const EngineVertex* prim = v + static_cast<std::ptrdiff_t>(p) * per;
        // Skips just the primitive with unusable values, so the rest of the batch is still drawn.
        if (textured ? !std::all_of(prim, prim + per, Finite) : !std::all_of(prim, prim + per, FinitePlace))
            continue; // nothing sound to draw
        // Both starts are noted before any piece is added, vertices first and indices second.
        // SubmitCut reads them in that order to find what belongs to one primitive.
        m_cutStarts.push_back(static_cast<int>(m_cut.size()));
        m_cutStarts.push_back(static_cast<int>(m_cutIndices.size()));
        Point corners[4];
        float cx = 0.0f;
        float cy = 0.0f;
        for (int k = 0; k < per; ++k)
        {
            corners[k] = ToPoint(prim[k], textured);
            cx += corners[k].x / static_cast<float>(per);
            cy += corners[k].y / static_cast<float>(per);
        }
        // Set before cut is called, because emit reads this direction for each four-cornered piece
        // of the primitive.
        leadX = corners[0].x - cx;
        leadY = corners[0].y - cy;
        if (per == 3)
            cut(corners, 3);
        else if (Parallelogram(corners))
            cut(corners, 4); // both triangles share one mapping: cut as one polygon
        else
        {
            // The two triangles SDL draws of the quad, as the quad indices give them.
            const Point first[3] = {corners[0], corners[1], corners[2]};
            // Both triangles contain corners 0 and 2, so they meet along that diagonal. Cutting
            // them separately keeps the different texture mapping of each half.
            const Point second[3] = {corners[2], corners[3], corners[0]};
            cut(first, 3);
            cut(second, 3);
        }
    }
    SubmitCut(tex);
}

// Sends everything DrawCut collected in one call. If SDL refuses it, the pieces go again,
// primitive by primitive, using the ranges in m_cutStarts.
void SdlRenderBackend::SubmitCut(SDL_Texture* tex)
{
    if (m_cutIndices.empty())
        return;
    const CutVertex& first = m_cut.front();
    constexpr int stride = sizeof(CutVertex);
    // The four colour bytes are read as an SDL_Color, which depends on the layout checked by the
    // assertion at the top.
    if (SDL_RenderGeometryRaw(m_renderer, tex, &first.x, stride, reinterpret_cast<const SDL_Color*>(first.color),
                              stride, &first.u, stride, static_cast<int>(m_cut.size()), m_cutIndices.data(),
                              static_cast<int>(m_cutIndices.size()), sizeof(int)) == 0)
        return;
    // Refused: each primitive alone, so that only a refused one is lost.
    const std::size_t count = m_cutStarts.size() / 2;
    for (std::size_t p = 0; p < count; ++p)
    {
        const int vertex = m_cutStarts[2 * p];
        const int index = m_cutStarts[2 * p + 1];
        // A primitive ends where the next one starts; the last ends at the end of the lists.
        const int vertexEnd = p + 1 < count ? m_cutStarts[2 * p + 2] : static_cast<int>(m_cut.size());
        const int indexEnd = p + 1 < count ? m_cutStarts[2 * p + 3] : static_cast<int>(m_cutIndices.size());
        // Cutting can leave a primitive without a piece, and then there is nothing to send.
        if (indexEnd == index)
            continue;
        // The vertex pointer will start at this primitive, so its indices are made relative to it:
        // with its first vertex at 8, the indices 8, 9, 10 become 0, 1, 2.
        m_oneIndices.assign(m_cutIndices.begin() + index, m_cutIndices.begin() + indexEnd);
        for (int& i : m_oneIndices)
            i -= vertex;
        const CutVertex& own = m_cut[static_cast<std::size_t>(vertex)];
        (void)SDL_RenderGeometryRaw(m_renderer, tex, &own.x, stride, reinterpret_cast<const SDL_Color*>(own.color),
                                    stride, &own.u, stride, vertexEnd - vertex, m_oneIndices.data(),
                                    static_cast<int>(m_oneIndices.size()), sizeof(int));
    }
}

// Copies the screen texture over the whole window, stretching it when the sizes differ, and shows
// it. The texture keeps its picture, so the next frame may redraw only parts of it.
void SdlRenderBackend::Present()
{
    if (m_renderer == nullptr || m_screen == nullptr)
        return;
    SDL_SetRenderTarget(m_renderer, nullptr);
    SDL_RenderSetClipRect(m_renderer, nullptr);
    SDL_SetTextureBlendMode(m_screen, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(m_renderer, m_screen, nullptr, nullptr);
    SDL_RenderPresent(m_renderer);
    // The window was the target for the copy only; drawing returns to the target and clip the
    // caller had set.
    SDL_SetRenderTarget(m_renderer, CurrentTarget());
    if (m_clipped)
    {
        const SDL_Rect r{m_clip.left, m_clip.top, m_clip.Width(), m_clip.Height()};
        SDL_RenderSetClipRect(m_renderer, &r);
    }
}

// Makes the two SDL backends as a pair, since the renderer's Start expects the platform's window
// to be an SDL one. Neither is started here: the window has to be created before Start is called.
EngineBackends MakeDesktopBackends()
{
    EngineBackends backends;
    backends.platform = std::make_unique<SdlPlatformBackend>();
    backends.render = std::make_unique<SdlRenderBackend>();
    backends.kind = BackendKind::Desktop;
    return backends;
}

} // namespace engine
