// The engine's drawing device behind one small interface: textures, targets, batches, present.
#pragma once

#include "engine/Skorv.h"
#include "engine/backend/IPlatformBackend.h"

#include <cstdint>
#include <string>

namespace engine
{

class IPlatformBackend;

// A device texture of the backend; 0 for none (and, as a target, the screen).
using DeviceTexture = std::uint32_t;

enum class DeviceBlend
{
    Alpha,    // dst = src * srcAlpha + dst * (1 - srcAlpha)
    Additive, // dst = src * srcAlpha + dst
};

// One batch as the device draws it. The vertices are final: caption offset and view transform
// are already applied; colours are 0xAARRGGBB multiplied with the texels.
struct DeviceDraw
{
    int primitive = EPRIM_QUADS; // EPRIM_LINES, EPRIM_TRIPLES or EPRIM_QUADS
    const EngineVertex* vertices = nullptr;
    int primitiveCount = 0;
    DeviceTexture texture = 0; // 0: untextured (vertex colour alone)
    DeviceBlend blend = DeviceBlend::Alpha;
    bool smooth = true; // linear (true) or nearest texel filtering
};

// What the device reports of the graphics driver, for the engine's log.
struct DeviceInfo
{
    std::string driver;      // the desktop's video driver
    std::string description; // the renderer in use; empty before a device exists
    int version[4] = {};     // the graphics library's version, most significant part first
};

// Render device. All calls on the window thread. Drawing goes to the current target; the
// screen is a view-sized opaque texture shown by Present.
class IRenderBackend
{
public:
    IRenderBackend() = default;
    IRenderBackend(const IRenderBackend&) = delete;
    IRenderBackend& operator=(const IRenderBackend&) = delete;
    virtual ~IRenderBackend() = default;

    // Opens the device on the platform's window with a view-sized screen; error text on failure.
    [[nodiscard]] virtual bool Start(IPlatformBackend& platform, int viewWidth, int viewHeight, bool vsync,
                                     std::string& error) = 0;
    virtual void Shutdown() = 0;
    // A new view size: the screen is recreated (its content is lost).
    [[nodiscard]] virtual bool ResizeView(int viewWidth, int viewHeight) = 0;
    virtual void SetVsync(bool vsync) = 0;
    // The driver and renderer behind the device (after Start, also a failed one).
    [[nodiscard]] virtual DeviceInfo Describe() = 0;

    // An ARGB texture of exactly w x h; a target texture is opaque (its alpha reads as 255).
    [[nodiscard]] virtual DeviceTexture CreateTexture(int w, int h, bool target) = 0;
    virtual void DestroyTexture(DeviceTexture tex) = 0;
    // Copies texels (row pitch in texels) into the rectangle (x, y, w, h) of the texture.
    [[nodiscard]] virtual bool UploadTexture(DeviceTexture tex, const DWORD* texels, int pitch, int x, int y,
                                             int w, int h) = 0;
    // Reads a target texture (0 = the screen) as ARGB texels with alpha 255.
    [[nodiscard]] virtual bool ReadTarget(DeviceTexture target, DWORD* out, int w, int h) = 0;

    // Makes a target texture (0 = the screen) current.
    [[nodiscard]] virtual bool SetTarget(DeviceTexture target) = 0;
    // Clip rectangle in target pixels, null for none. Never empty: the engine skips drawing then.
    virtual void SetClip(const PixelRect* rect) = 0;
    // Fills the clip rectangle, or the whole target without one.
    virtual void Clear(DWORD color) = 0;
    virtual void Draw(const DeviceDraw& draw) = 0;
    // Shows the screen in the window.
    virtual void Present() = 0;
};

} // namespace engine
