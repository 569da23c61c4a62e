// The engine's render backend over SDL_Renderer and SDL_RenderGeometryRaw.
//
// Texture coordinates outside 0..1 repeat the texture (wrap addressing): a texture rectangle
// larger than its texture tiles it. SDL_RenderGeometryRaw refuses such coordinates (and with them
// its whole call), so a primitive that leaves 0..1 is cut at the texture's repeat lines into
// pieces that each lie in one repeat, drawn with coordinates moved back into 0..1; over a texture
// of one colour the coordinates are simply clamped, which draws the same. A primitive that cannot
// be drawn (coordinates or positions not finite) is left out alone, and should SDL still refuse a
// batch its primitives are drawn one by one, so one bad primitive never takes the others with it.
#pragma once

#include "engine/backend/IRenderBackend.h"

#include <cstdint>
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
    // One vertex of the geometry handed to SDL_RenderGeometryRaw after the repeat cuts.
    struct CutVertex
    {
        float x, y;
        std::uint8_t color[4]; // r, g, b, a: an SDL_Color
        float u, v;
    };
    // What the backend knows of a texture's texels: all of one colour (then `color`), or not known.
    struct TexelState
    {
        bool uniform = false;
        std::uint32_t color = 0;
    };
    // Draws `primitives` triangles or quads (`per` 3 or 4 vertices) with texture coordinates
    // outside 0..1 or values that are not finite, cut as described above; `uniform`: the texture
    // (or its absence) reads one colour everywhere.
    void DrawCut(SDL_Texture* tex, bool uniform, const EngineVertex* v, int primitives, int per);
    // Draws the geometry of m_cut: in one call, or one primitive at a time if SDL refuses it.
    void SubmitCut(SDL_Texture* tex);

    SDL_Renderer* m_renderer = nullptr;   // the renderer on the engine window
    SDL_Texture* m_screen = nullptr;      // view-sized opaque scene texture
    std::vector<SDL_Texture*> m_textures; // by DeviceTexture - 1; null for free slots
    std::vector<DeviceTexture> m_free;    // free ids
    DeviceTexture m_target = 0;           // current target, 0 = the screen
    bool m_clipped = false;               // a clip rectangle is set
    PixelRect m_clip;                     // the clip rectangle
    std::vector<int> m_quadIndices;       // two triangles per quad
    std::vector<SDL_Color> m_colors;      // vertex colours of one batch
    std::vector<TexelState> m_texels;     // by DeviceTexture - 1, beside m_textures
    std::vector<CutVertex> m_cut;         // the cut geometry of one batch
    std::vector<int> m_cutIndices;        // its triangles
    std::vector<int> m_cutStarts;         // per drawn primitive: its first vertex, its first index
    std::vector<int> m_oneIndices;        // one primitive's triangles, for drawing it alone
};

} // namespace engine
