// SDL_Renderer backend: textures, opaque targets, a view-sized screen texture, batches drawn
// with SDL_RenderGeometryRaw.
#include "engine/sdl/SdlRenderBackend.h"

#include "engine/Skorv_Impl.h"
#include "engine/sdl/SdlPlatformBackend.h"

#include <SDL.h>

#include <algorithm>

namespace engine
{

SdlRenderBackend::SdlRenderBackend()
{
    m_quadIndices.resize(6000);
    for (int q = 0; q < 1000; ++q)
    {
        int* i = &m_quadIndices[static_cast<std::size_t>(q) * 6];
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
    if (m_renderer == nullptr)
        m_renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (m_renderer == nullptr)
    {
        error = SDL_GetError();
        return false;
    }
    if (!ResizeView(viewWidth, viewHeight))
    {
        error = SDL_GetError();
        Shutdown();
        return false;
    }
    return true;
}

void SdlRenderBackend::Shutdown()
{
    for (SDL_Texture* tex : m_textures)
        if (tex != nullptr)
            SDL_DestroyTexture(tex);
    m_textures.clear();
    m_free.clear();
    if (m_screen != nullptr)
        SDL_DestroyTexture(m_screen);
    m_screen = nullptr;
    if (m_renderer != nullptr)
        SDL_DestroyRenderer(m_renderer);
    m_renderer = nullptr;
    m_target = 0;
}

bool SdlRenderBackend::ResizeView(int viewWidth, int viewHeight)
{
    if (m_renderer == nullptr)
        return false;
    SDL_SetRenderTarget(m_renderer, nullptr);
    if (m_screen != nullptr)
        SDL_DestroyTexture(m_screen);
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
    SDL_GetVersion(&version);
    info.version[0] = version.major;
    info.version[1] = version.minor;
    info.version[2] = version.patch;
    return info;
}

SDL_Texture* SdlRenderBackend::Find(DeviceTexture tex) const
{
    if (tex == 0 || tex > m_textures.size())
        return nullptr;
    return m_textures[tex - 1];
}

SDL_Texture* SdlRenderBackend::CurrentTarget() const
{
    return m_target == 0 ? m_screen : Find(m_target);
}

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
        SDL_SetRenderTarget(m_renderer, CurrentTarget());
        if (m_clipped)
        {
            const SDL_Rect r{m_clip.left, m_clip.top, m_clip.Width(), m_clip.Height()};
            SDL_RenderSetClipRect(m_renderer, &r);
        }
    }
    DeviceTexture id = 0;
    if (!m_free.empty())
    {
        id = m_free.back();
        m_free.pop_back();
        m_textures[id - 1] = tex;
    }
    else
    {
        m_textures.push_back(tex);
        id = static_cast<DeviceTexture>(m_textures.size());
    }
    return id;
}

void SdlRenderBackend::DestroyTexture(DeviceTexture tex)
{
    SDL_Texture* t = Find(tex);
    if (t == nullptr)
        return;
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
    return SDL_UpdateTexture(t, &r, texels, pitch * 4) == 0;
}

bool SdlRenderBackend::ReadTarget(DeviceTexture target, DWORD* out, int w, int h)
{
    SDL_Texture* t = target == 0 ? m_screen : Find(target);
    if (t == nullptr || m_renderer == nullptr)
        return false;
    SDL_SetRenderTarget(m_renderer, t);
    const bool ok = SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out, w * 4) == 0;
    SDL_SetRenderTarget(m_renderer, CurrentTarget());
    if (m_clipped)
    {
        const SDL_Rect r{m_clip.left, m_clip.top, m_clip.Width(), m_clip.Height()};
        SDL_RenderSetClipRect(m_renderer, &r);
    }
    if (ok)
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
            out[i] |= 0xFF000000u;
    return ok;
}

bool SdlRenderBackend::SetTarget(DeviceTexture target)
{
    SDL_Texture* t = target == 0 ? m_screen : Find(target);
    if (t == nullptr || m_renderer == nullptr || SDL_SetRenderTarget(m_renderer, t) != 0)
        return false;
    m_target = target;
    m_clipped = false;
    SDL_RenderSetClipRect(m_renderer, nullptr);
    return true;
}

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
    const int count = draw.primitiveCount * draw.primitive;
    if (count > static_cast<int>(m_colors.size()))
        return;
    const EngineVertex* v = draw.vertices;
    if (draw.primitive == EPRIM_LINES)
    {
        SDL_SetRenderDrawBlendMode(m_renderer, mode);
        for (int i = 0; i + 1 < count; i += 2)
        {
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
        m_colors[static_cast<std::size_t>(i)] = {static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                                                 static_cast<Uint8>(c), static_cast<Uint8>(c >> 24)};
    }
    SDL_Texture* tex = Find(draw.texture);
    if (tex != nullptr)
    {
        SDL_SetTextureBlendMode(tex, mode);
        SDL_SetTextureScaleMode(tex, draw.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    }
    SDL_SetRenderDrawBlendMode(m_renderer, mode);
    const float* uv = tex != nullptr ? &v[0].tx : nullptr;
    if (draw.primitive == EPRIM_QUADS)
        SDL_RenderGeometryRaw(m_renderer, tex, &v[0].x, sizeof(EngineVertex), m_colors.data(),
                              sizeof(SDL_Color), uv, sizeof(EngineVertex), count, m_quadIndices.data(),
                              draw.primitiveCount * 6, sizeof(int));
    else
        SDL_RenderGeometryRaw(m_renderer, tex, &v[0].x, sizeof(EngineVertex), m_colors.data(),
                              sizeof(SDL_Color), uv, sizeof(EngineVertex), count, nullptr, 0, 0);
}

void SdlRenderBackend::Present()
{
    if (m_renderer == nullptr || m_screen == nullptr)
        return;
    SDL_SetRenderTarget(m_renderer, nullptr);
    SDL_RenderSetClipRect(m_renderer, nullptr);
    SDL_SetTextureBlendMode(m_screen, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(m_renderer, m_screen, nullptr, nullptr);
    SDL_RenderPresent(m_renderer);
    SDL_SetRenderTarget(m_renderer, CurrentTarget());
    if (m_clipped)
    {
        const SDL_Rect r{m_clip.left, m_clip.top, m_clip.Width(), m_clip.Height()};
        SDL_RenderSetClipRect(m_renderer, &r);
    }
}

EngineBackends MakeDesktopBackends()
{
    EngineBackends backends;
    backends.platform = std::make_unique<SdlPlatformBackend>();
    backends.render = std::make_unique<SdlRenderBackend>();
    backends.kind = BackendKind::Desktop;
    return backends;
}

} // namespace engine
