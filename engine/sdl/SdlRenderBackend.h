// The engine's render backend over SDL_Renderer and SDL_RenderGeometryRaw.
#pragma once

#include "engine/backend/IRenderBackend.h"

#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Color;

namespace engine
{

class SdlRenderBackend final : public IRenderBackend
{
public:
    SdlRenderBackend();
    ~SdlRenderBackend() override;

    bool Start(IPlatformBackend& platform, int viewWidth, int viewHeight, bool vsync,
               std::string& error) override;
    void Shutdown() override;
    bool ResizeView(int viewWidth, int viewHeight) override;
    void SetVsync(bool vsync) override;
    DeviceInfo Describe() override;
    DeviceTexture CreateTexture(int w, int h, bool target) override;
    void DestroyTexture(DeviceTexture tex) override;
    bool UploadTexture(DeviceTexture tex, const DWORD* texels, int pitch, int x, int y, int w,
                       int h) override;
    bool ReadTarget(DeviceTexture target, DWORD* out, int w, int h) override;
    bool SetTarget(DeviceTexture target) override;
    void SetClip(const PixelRect* rect) override;
    void Clear(DWORD color) override;
    void Draw(const DeviceDraw& draw) override;
    void Present() override;

    // The renderer, for benchmarks that compare with drawing straight through it.
    [[nodiscard]] SDL_Renderer* Renderer() const { return m_renderer; }

private:
    [[nodiscard]] SDL_Texture* Find(DeviceTexture tex) const;
    [[nodiscard]] SDL_Texture* CurrentTarget() const;

    SDL_Renderer* m_renderer = nullptr;   // the renderer on the engine window
    SDL_Texture* m_screen = nullptr;      // view-sized opaque scene texture
    std::vector<SDL_Texture*> m_textures; // by DeviceTexture - 1; null for free slots
    std::vector<DeviceTexture> m_free;    // free ids
    DeviceTexture m_target = 0;           // current target, 0 = the screen
    bool m_clipped = false;               // a clip rectangle is set
    PixelRect m_clip;                     // the clip rectangle
    std::vector<int> m_quadIndices;       // two triangles per quad
    std::vector<SDL_Color> m_colors;      // vertex colours of one batch
};

} // namespace engine
