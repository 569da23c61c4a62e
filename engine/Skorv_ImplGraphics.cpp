// Graphics of the engine object: device start and reset, scenes, the batch, clipping, the view
// transform, render targets, textures with their CPU copies, screenshots and the view resize.
#include "engine/DisplayHelp.h"
#include "engine/ImageCodec.h"
#include "engine/Skorv_Impl.h"
#include "engine/resource/ResourceStore.h"
#include "platform/StartupTrace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

// Graphics run on the window thread only: a call from another thread is logged and refused.
#define SKORV_WINDOW_THREAD_ONLY(...)                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        if (!CheckWindowThread(__func__))                                                                    \
            return __VA_ARGS__;                                                                              \
    } while (false)

namespace
{

// Capacity of the batch in vertices. AppendPrimitive, LockBatch and UnlockBatch divide it by the
// primitive kind, which doubles as the number of vertices per primitive: a kind of 4 gives 1000
// primitives, a kind of 3 gives 1333. m_batch has to hold at least this many vertices.
constexpr int kBatchVertices = 4000;

const char* const kFormatNames[] = {"UNKNOWN", "R5G6B5", "X1R5G5B5", "A1R5G5B5", "X8R8G8B8", "A8R8G8B8"};

// Both sides must lie between 1 and kMaxImageSide. Callers check this before they multiply width
// by height into a buffer size, where a negative side would turn into a huge unsigned number.
bool ValidSize(int w, int h)
{
    return w >= 1 && h >= 1 && w <= engine::kMaxImageSide && h <= engine::kMaxImageSide;
}

// Turns a file name into a path below the folder. Backslashes become slashes first, so
// "pics\a.bmp" with the folder "/game/" gives "/game/pics/a.bmp". The folder must end with a
// slash, as none is put between the two parts.
std::string ResolveBesideProgram(const std::string& folder, const char* name)
{
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    // Tested after the replacement, so a name that began with a backslash also counts as absolute
    // and is returned without the folder.
    if (!path.empty() && path[0] == '/')
        return path;
    return folder + path;
}

} // namespace

// ============================================================================== device

bool Skorv_Impl::CheckWindowThread(const char* what)
{
    if (IsWindowThread())
        return true;
    WriteLog("%s: called outside the window thread, refused", what);
    return false;
}

// Starts the device with the current view size, then puts the drawing state back to its defaults
// and gives textures that already exist their device copies. On failure m_deviceReady is not set
// here, and the methods that need the device go by that flag.
bool Skorv_Impl::GraphicsStart()
{
    std::string error;
    const bool started = m_render->Start(*m_platform, m_viewWidth, m_viewHeight, m_frameRate < 0, error);
    // The adapter as the graphics library reports it: the video driver, the renderer, the version.
    const engine::DeviceInfo adapter = m_render->Describe();
    // Logged before the result is checked, so that a failed start also leaves the adapter's
    // details in the log.
    WriteLog("D3D Driver: %s", adapter.driver.c_str());
    WriteLog("Description: %s", adapter.description.c_str());
    WriteLog("Version: %d.%d.%d.%d", adapter.version[0], adapter.version[1], adapter.version[2], adapter.version[3]);
    if (!started)
    {
        PostError("Can't create D3D device%s%s", error.empty() ? "" : ": ", error.c_str());
        return false;
    }
    m_colorDepth = 32;
    // The request is noted in the log once; CreateRenderTarget shares the m_depthLogged flag.
    if (m_depthBuffer && !m_depthLogged)
    {
        m_depthLogged = true;
        WriteLog("Depth buffer requested: depth is not used by this engine");
    }
    WriteLog("Mode: %d x %d x %s\n", m_viewWidth, m_viewHeight, kFormatNames[4]);
    m_deviceReady = true;
    m_sceneOpen = false;
    m_currentTarget = 0;
    m_clipActive = false;
    m_viewIdentity = true;
    m_batchCount = 0;
    m_batchKind = EPRIM_QUADS;
    m_batchBlend = EB_ALPHA_BLEND;
    m_batchTexture = 0;
    // Textures made before the device existed get their device copies now.
    m_textures.ForEach(
        [this](DWORD, TextureRecord& rec)
        {
            // A mask handle belongs to a device, so none is carried over to the new one;
            // EnsureMask builds the mask again when a colour-add draw asks for it.
            rec.mask = 0;
            rec.maskStale = true;
            if (rec.Pending())
                return; // made when first drawn
            rec.device = m_render->CreateTexture(rec.width, rec.height, rec.target);
            // Targets have no picture to upload, since their content comes from drawing. The CPU
            // copy is stored without gaps between rows, so the row length passed is the texture's
            // own width.
            if (rec.device != 0 && !rec.target && !rec.texels.empty())
                (void)m_render->UploadTexture(rec.device, rec.texels.data(), rec.width, 0, 0, rec.width,
                                              rec.height);
        });
    // The first frame starts from a black screen without a clip rectangle.
    if (m_render->SetTarget(0))
    {
        m_render->SetClip(nullptr);
        m_render->Clear(0);
    }
    return true;
}

void Skorv_Impl::ReportDisplayFailure()
{
    // Without a usable display nothing can be drawn: the player is told, sent to the operator's
    // help page, and the program ends without a failure code.
    (void)m_platform->ShowErrorBox("错误", "您的显卡驱动设置不正确 更多的帮助，请参看官方网页");
    const std::string page = engine::DisplayHelpUrl();
    if (page.empty())
        WriteLog("No operator web site is known: no help page is opened");
    else
        (void)OpenUrl(page.c_str());
    WriteLog("The display cannot be used: the program ends");
    m_platform->ExitProcess(0);
}

void Skorv_Impl::GraphicsShutdown()
{
    // Primitives still waiting in the batch are dropped, not drawn, as their textures are about to
    // go.
    if (m_sceneOpen)
    {
        m_batchCount = 0;
        m_sceneOpen = false;
    }
    // Loaded and created textures are freed; the records of render targets go with them.
    std::vector<DWORD> handles;
    // The handles are gathered first and removed in a second loop, so that the table is not
    // changed while ForEach walks through it.
    m_textures.ForEach([&](DWORD handle, TextureRecord&) { handles.push_back(handle); });
    for (DWORD handle : handles)
    {
        TextureRecord* rec = m_textures.Find(handle);
        // Device copies can be destroyed only while the device lives, which is why this loop runs
        // before m_render->Shutdown(). The record itself is removed either way.
        if (rec != nullptr && m_deviceReady)
        {
            if (rec->device != 0)
                m_render->DestroyTexture(rec->device);
            if (rec->mask != 0)
                m_render->DestroyTexture(rec->mask);
        }
        m_textures.Remove(handle);
    }
    std::vector<DWORD> targets;
    m_targets.ForEach([&](DWORD handle, TargetRecord&) { targets.push_back(handle); });
    for (DWORD handle : targets)
        m_targets.Remove(handle);
    if (m_deviceReady)
        m_render->Shutdown();
    m_deviceReady = false;
    m_currentTarget = 0;
}

// Fits the device to the current view size and rebuilds what did not survive. ResizeView calls it
// directly, BeginScene when m_needsReset is set. If resizing the view fails, m_needsReset keeps
// its value, so a pending reset is tried again at the next BeginScene.
bool Skorv_Impl::ResetDevice()
{
    if (!m_deviceReady)
        return false;
    // The screen and the targets start again from black; after a full device loss every
    // texture is made again from its CPU copy.
    if (!m_render->ResizeView(m_viewWidth, m_viewHeight))
    {
        PostError("Can't reset D3D device");
        return false;
    }
    bool ok = true;
    m_textures.ForEach(
        [&](DWORD, TextureRecord& rec)
        {
            // In a plain reset just the render targets are remade, empty; with m_texturesLost set,
            // the other textures are too. Pending textures are skipped because they have not been
            // decoded and own no device copy yet.
            if ((!m_texturesLost && !rec.target) || rec.Pending())
                return;
            if (rec.device != 0)
                m_render->DestroyTexture(rec.device);
            if (rec.mask != 0)
                m_render->DestroyTexture(rec.mask);
            rec.mask = 0;
            rec.maskStale = true;
            rec.device = m_render->CreateTexture(rec.width, rec.height, rec.target);
            // One failure does not stop the loop: the rest are still restored and ok remembers the
            // failure. The upload stands on the left of && so that it runs even when ok is already
            // false.
            if (rec.device == 0)
                ok = false;
            else if (!rec.target)
                ok = m_render->UploadTexture(rec.device, rec.texels.data(), rec.width, 0, 0, rec.width,
                                             rec.height) &&
                     ok;
        });
    // The device now draws to the screen with no clip, and the engine's own record of target, clip
    // and view has to say the same.
    m_currentTarget = 0;
    m_clipActive = false;
    m_viewIdentity = true;
    if (m_render->SetTarget(0))
        m_render->SetClip(nullptr);
    // Cleared before the texture result is looked at: a failed texture restore is reported once
    // and does not make BeginScene repeat the reset.
    m_needsReset = false;
    m_texturesLost = false;
    if (!ok)
    {
        PostError("Can't restore textures after a device reset");
        return false;
    }
    // The program's own callback runs last, when the textures are back, and its answer becomes the
    // result of the reset. Without a callback the reset counts as successful.
    return m_deviceRestoredFunc != nullptr ? m_deviceRestoredFunc() : true;
}

// Changes the view size, then the device, then the window. Without a device just the size is
// stored, and GraphicsStart uses it later.
void Skorv_Impl::ResizeView(int width, int height)
{
    SKORV_WINDOW_THREAD_ONLY();
    if (!ValidSize(width, height))
    {
        PostError("ResizeView: size %d x %d refused", width, height);
        return;
    }
    // The reset destroys and remakes the render targets and switches to the screen, which must not
    // happen in the middle of a scene.
    if (m_sceneOpen)
    {
        PostError("ResizeView: a scene is being rendered");
        return;
    }
    m_viewWidth = width;
    m_viewHeight = height;
    if (!m_deviceReady)
        return;
    (void)ResetDevice();
    // The top left corner stays where it is and the other two edges follow. With left at 1200 and
    // a width of 1024 the right edge comes to 2224, outside a work area that ends at 1920, so the
    // window would be placed anew below.
    m_windowedRect.right = m_windowedRect.left + width;
    m_windowedRect.bottom = m_windowedRect.top + height;
    // A larger view can push the window past the desktop's edge where it stands: it is then placed
    // again as a new window is, in the middle of the work area.
    if (m_parentWindow == nullptr)
    {
        m_workArea = m_platform->GetWorkArea();
        const bool inside = m_windowedRect.left >= m_workArea.left && m_windowedRect.top >= m_workArea.top &&
                            m_windowedRect.right <= m_workArea.right && m_windowedRect.bottom <= m_workArea.bottom;
        if (!inside)
            m_windowedRect = PlaceNewWindow(m_workArea, width, height);
    }
    m_platform->MoveWindow(m_windowedRect.left, m_windowedRect.top, width, height);
}

// Copies the screen into out, one DWORD per pixel, and returns its size in w and h. SaveScreenshot
// builds on it.
bool Skorv_Impl::ReadScreen(std::vector<DWORD>& out, int& w, int& h)
{
    if (!m_deviceReady)
        return false;
    // Primitives queued for the screen are drawn first, or they would be missing from the picture.
    // A batch meant for a render target does not concern the screen and is left waiting.
    if (m_sceneOpen && m_currentTarget == 0)
        Flush();
    w = m_viewWidth;
    h = m_viewHeight;
    out.resize(static_cast<std::size_t>(w) * h);
    return m_render->ReadTarget(0, out.data(), w, h);
}

// ============================================================================== scenes

engine::PixelRect Skorv_Impl::TargetSize() const
{
    if (m_currentTarget != 0)
        if (const TargetRecord* rec = const_cast<Skorv_Impl*>(this)->m_targets.Find(m_currentTarget))
            return {0, 0, rec->width, rec->height};
    return {0, 0, m_viewWidth, m_viewHeight};
}

// Opens a scene on the screen (target 0) or on a render target. Drawing calls do nothing until
// this has returned true, and PresentScene must close the scene before the next one can begin.
bool Skorv_Impl::BeginScene(EngineTarget target)
{
    SKORV_WINDOW_THREAD_ONLY(false);
    if (!m_deviceReady)
        return false;
    // A reset that is due is done here, before a target is chosen, because it remakes the targets'
    // textures and switches the device back to the screen.
    if (m_needsReset && !ResetDevice())
        return false;
    if (m_sceneOpen)
    {
        PostError("BeginScene: Scene is already being rendered");
        return false;
    }
    // Nothing of a minimised or hidden window can be seen: a scene on the screen is refused
    // (quietly: it is no fault), scenes on render targets go on.
    if (target == 0 && !WindowOnScreen())
        return false;
    // Clip and view transform belong to the target: switching resets both, while a further scene
    // on the same target keeps them as they were.
    if (target != m_currentTarget)
    {
        engine::DeviceTexture device = 0;
        if (target != 0)
        {
            const TargetRecord* rec = m_targets.Find(target);
            // A target is drawn to through its texture, so both records must exist and the texture
            // must have a device copy.
            const TextureRecord* tex = rec != nullptr ? m_textures.Find(rec->texture) : nullptr;
            if (tex == nullptr || tex->device == 0)
            {
                PostError("BeginScene: Can't set render target");
                return false;
            }
            device = tex->device;
        }
        if (!m_render->SetTarget(device))
        {
            PostError("BeginScene: Can't set render target");
            return false;
        }
        // Recorded only after the device accepted the target, so that a failed switch leaves the
        // old one on record.
        m_currentTarget = target;
        m_clipActive = false;
        m_render->SetClip(nullptr);
        m_viewIdentity = true;
    }
    m_batchCount = 0;
    m_sceneOpen = true;
    return true;
}

// Ends the scene. A scene on the screen is shown; one on a render target stays in its texture,
// ready to be drawn from.
void Skorv_Impl::PresentScene()
{
    SKORV_WINDOW_THREAD_ONLY();
    if (!m_sceneOpen)
        return;
    // Must come before m_sceneOpen is cleared, since Flush throws the batch away when no scene is
    // open.
    Flush(true);
    m_sceneOpen = false;
    if (m_currentTarget == 0)
        m_render->Present();
    else if (const TargetRecord* rec = m_targets.Find(m_currentTarget))
        if (TextureRecord* tex = m_textures.Find(rec->texture))
            tex->maskStale = true;
}

void Skorv_Impl::ClearScene(DWORD color)
{
    SKORV_WINDOW_THREAD_ONLY();
    if (!m_deviceReady)
        return;
    // What was queued before the clear is drawn first; left in the batch, it would appear on top
    // of the cleared picture.
    if (m_sceneOpen)
        Flush();
    // ApplyClip gives the device no clip at all when the rectangle is empty, so without this test
    // the clear would wipe the whole target.
    if (m_clipActive && (m_clip.Width() <= 0 || m_clip.Height() <= 0))
        return;
    m_render->Clear(color);
}

// ============================================================================== batching

void Skorv_Impl::AppendPrimitive(int kind, const EngineVertex* v, EngineTexture tex, int blend)
{
    SKORV_WINDOW_THREAD_ONLY();
    if (!m_sceneOpen)
        return;
    const int maxPrims = kBatchVertices / kind;
    if (kind != m_batchKind || m_batchCount >= maxPrims || tex != m_batchTexture || blend != m_batchBlend)
    {
        // Flush submits with the old kind, blend and texture, so these must not be replaced before
        // it has run. It also empties the batch, which makes room when it was full.
        Flush();
        m_batchKind = kind;
        m_batchBlend = blend;
        m_batchTexture = tex;
    }
    EngineVertex* out = &m_batch[static_cast<std::size_t>(m_batchCount) * kind];
    const float caption = static_cast<float>(m_captionHeight);
    for (int i = 0; i < kind; ++i)
    {
        out[i] = v[i];
        // The caller's y starts below the caption and the target's y at its top edge. With a
        // caption of 20, a vertex at y 5 is stored at 25.
        out[i].y += caption;
    }
    ++m_batchCount;
}

// Lines are untextured and pass through the same batch as other primitives, so mixing them with
// quads causes a flush at every change between the two.
void Skorv_Impl::DrawLine(float x1, float y1, float x2, float y2, DWORD color, float z)
{
    const EngineVertex v[2] = {{x1, y1, z, color, 0.0f, 0.0f}, {x2, y2, z, color, 0.0f, 0.0f}};
    AppendPrimitive(EPRIM_LINES, v, 0, EB_ALPHA_BLEND);
}

void Skorv_Impl::DrawRectOutline(float x1, float y1, float x2, float y2, DWORD color, float z)
{
    DrawLine(x1, y1, x2, y1, color, z);
    DrawLine(x2, y1, x2, y2, color, z);
    DrawLine(x2, y2, x1, y2, color, z);
    DrawLine(x1, y2, x1, y1, color, z);
}

void Skorv_Impl::DrawTriangle(const EngineTriangle* triangle)
{
    if (triangle != nullptr)
        AppendPrimitive(EPRIM_TRIPLES, triangle->v, triangle->tex, triangle->blend);
}

void Skorv_Impl::DrawQuad(const EngineQuad* quad)
{
    if (quad != nullptr)
        AppendPrimitive(EPRIM_QUADS, quad->v, quad->tex, quad->blend);
}

// Lets the caller write vertices straight into the batch. The earlier content is drawn first, and
// the count then stays 0 until UnlockBatch reports how many primitives were written. No other
// drawing call may come in between, as it would write over the same memory.
EngineVertex* Skorv_Impl::LockBatch(int primType, EngineTexture tex, int blend, int* maxPrims)
{
    SKORV_WINDOW_THREAD_ONLY(nullptr);
    if (!m_sceneOpen || (primType != EPRIM_LINES && primType != EPRIM_TRIPLES && primType != EPRIM_QUADS))
        return nullptr;
    Flush();
    m_batchKind = primType;
    m_batchTexture = tex;
    m_batchBlend = blend;
    // The caller has to stay within this number of primitives; nothing here checks the writes
    // themselves.
    if (maxPrims != nullptr)
        *maxPrims = kBatchVertices / primType;
    return m_batch.data();
}

// Nothing is drawn yet: the primitives wait in the batch like appended ones, and further ones of
// the same kind, texture and blend are added behind them.
void Skorv_Impl::UnlockBatch(int primCount)
{
    SKORV_WINDOW_THREAD_ONLY();
    if (!m_sceneOpen)
        return;
    // The count is limited to what the batch can hold for the kind set by LockBatch: for a kind of
    // 4, 5000 becomes 1000 and -1 becomes 0.
    m_batchCount = std::clamp(primCount, 0, kBatchVertices / m_batchKind);
}

// Sends the waiting primitives on and empties the batch. It is called before anything that would
// change how they look: clip, view, target content or texture. The argument has no effect here.
void Skorv_Impl::Flush(bool endOfScene)
{
    (void)endOfScene;
    if (m_batchCount > 0 && m_sceneOpen)
        SubmitBatch(m_batchKind, m_batch.data(), m_batchCount, m_batchTexture, m_batchBlend);
    m_batchCount = 0;
}

// Makes sure the record has an up-to-date mask: a second texture with the same alpha but pure
// white colour, which SubmitBatch needs for colour add. It is built at first use and again
// whenever maskStale is set. When an upload fails, maskStale stays set and the next draw tries
// again.
bool Skorv_Impl::EnsureMask(TextureRecord& rec)
{
    if (rec.mask == 0)
    {
        rec.mask = m_render->CreateTexture(rec.width, rec.height, false);
        rec.maskStale = true;
        if (rec.mask == 0)
            return false;
    }
    if (!rec.maskStale)
        return true;
    if (rec.target)
    {
        // A target is opaque: its mask is plain white.
        std::vector<DWORD> white(static_cast<std::size_t>(rec.width) * rec.height, 0xFFFFFFFFu);
        if (!m_render->UploadTexture(rec.mask, white.data(), rec.width, 0, 0, rec.width, rec.height))
            return false;
    }
    else
    {
        std::vector<DWORD> mask(rec.texels.size());
        // Keeps the alpha and sets the colour to white: 0x80FF2010 becomes 0x80FFFFFF.
        for (std::size_t i = 0; i < mask.size(); ++i)
            mask[i] = (rec.texels[i] & 0xFF000000u) | 0x00FFFFFFu;
        if (!m_render->UploadTexture(rec.mask, mask.data(), rec.width, 0, 0, rec.width, rec.height))
            return false;
    }
    rec.maskStale = false;
    return true;
}

// Draws count primitives at once. It finds the texture, applies the view transform on the CPU, and
// draws in one pass, or in two when the blend asks for colour add.
void Skorv_Impl::SubmitBatch(int kind, const EngineVertex* v, int count, EngineTexture tex, int blend)
{
    if (m_clipActive && (m_clip.Width() <= 0 || m_clip.Height() <= 0))
        return; // a clip rectangle outside the target: nothing is drawn
    TextureRecord* rec = nullptr;
    if (tex != 0)
    {
        rec = m_textures.Find(tex);
        // Here a picture whose decoding LoadTexture put off is finally decoded, at the first draw
        // that uses it.
        if (rec != nullptr && rec->Pending())
            Realise(*rec);
        if (rec == nullptr || rec->device == 0)
            return; // a freed or unknown texture draws nothing
    }
    const std::size_t n = static_cast<std::size_t>(count) * kind;
    const EngineVertex* verts = v;
    // The moved vertices go to m_scratch and the source stays as it is. m_scratch must have room
    // for n vertices.
    if (!m_viewIdentity)
    {
        const float* m = m_view;
        for (std::size_t i = 0; i < n; ++i)
        {
            m_scratch[i] = v[i];
            m_scratch[i].x = m[0] * v[i].x + m[2] * v[i].y + m[4];
            m_scratch[i].y = m[1] * v[i].x + m[3] * v[i].y + m[5];
        }
        verts = m_scratch.data();
    }

    engine::DeviceDraw draw;
    draw.primitive = kind;
    draw.primitiveCount = count;
    draw.blend = (blend & EB_ALPHA_BLEND) ? engine::DeviceBlend::Alpha : engine::DeviceBlend::Additive;
    draw.smooth = m_smoothFilter;
    // The usual case: one draw with texture and vertex colours as they are.
    if ((blend & EB_COLOR_ADD) == 0)
    {
        draw.vertices = verts;
        draw.texture = rec != nullptr ? rec->device : 0;
        m_render->Draw(draw);
        return;
    }

    // Colour add: texel + vertex colour, alpha texel x vertex alpha. Drawn as the texels with a
    // white vertex colour, then the vertex colour through the texture's alpha, added on top.
    // Untextured primitives read an opaque white texel, so they come out white.
    std::vector<EngineVertex> white(verts, verts + n);
    // The colour turns white and the vertex alpha is kept: 0x80203040 becomes 0x80FFFFFF.
    for (EngineVertex& w : white)
        w.color |= 0x00FFFFFFu;
    draw.vertices = white.data();
    draw.texture = rec != nullptr ? rec->device : 0;
    m_render->Draw(draw);
    // Without a texture or a mask the second pass is left out and the first one stands alone.
    if (rec == nullptr || !EnsureMask(*rec))
        return;
    engine::DeviceDraw add = draw;
    // The second pass takes the vertices with their real colours. Its blend is additive whatever
    // the first pass used, so it adds light to the pixels already drawn.
    add.vertices = verts;
    add.texture = rec->mask;
    add.blend = engine::DeviceBlend::Additive;
    m_render->Draw(add);
}

// ============================================================================== clip and view

void Skorv_Impl::ApplyClip()
{
    if (!m_deviceReady)
        return;
    if (m_clipActive && m_clip.Width() > 0 && m_clip.Height() > 0)
        m_render->SetClip(&m_clip);
    else
        m_render->SetClip(nullptr);
}

// Limits drawing to a rectangle of the current target. A width of 0 switches clipping off,
// whatever the other values are.
void Skorv_Impl::SetClipRect(int x, int y, int w, int h)
{
    SKORV_WINDOW_THREAD_ONLY();
    // Primitives already queued were drawn under the old clip and must go out before it changes.
    if (m_sceneOpen)
        Flush();
    if (w == 0)
    {
        m_clipActive = false;
        ApplyClip();
        return;
    }
    const engine::PixelRect target = TargetSize();
    y += m_captionHeight;
    // The part left of the target is cut off: x = -10 with w = 50 becomes x = 0 with w = 40. The
    // same is done for y below.
    if (x < 0)
    {
        w += x;
        x = 0;
    }
    if (y < 0)
    {
        h += y;
        y = 0;
    }
    // The part beyond the far edges is cut off: in a target 640 wide, x = 600 with w = 100 leaves
    // a width of 40.
    const int height = std::min(h, target.Height() - y);
    const int width = std::min(w, target.Width() - x);
    m_clipActive = true;
    // A rectangle wholly outside stays active but empty, so nothing is drawn. Switching the clip
    // off here would do the opposite and show everything.
    if (width <= 0 || height <= 0)
        m_clip = {0, 0, 0, 0};
    else
        m_clip = {x, y, x + width, y + height};
    ApplyClip();
}

// Sets the matrix that SubmitBatch applies to later batches. The point (x, y) is the centre of
// rotation and scaling and ends up at (x + dx, y + dy). A vscale of 0 removes the transform.
void Skorv_Impl::SetViewTransform(float x, float y, float dx, float dy, float rot, float hscale, float vscale)
{
    SKORV_WINDOW_THREAD_ONLY();
    // The matrix is applied when a batch is submitted, not when a primitive is added, so waiting
    // primitives must be drawn before it changes.
    if (m_sceneOpen)
        Flush();
    if (vscale == 0.0f)
    {
        m_viewIdentity = true;
        return;
    }
    // translate(-x, -y), scale(h, v), rotate by -rot, translate(x + dx, y + dy).
    const float c = std::cos(rot);
    const float s = std::sin(rot);
    m_view[0] = hscale * c;
    m_view[2] = vscale * s;
    // Example with x = 100, dx = 0, rot = 0 and hscale = 2: m_view[0] is 2 and m_view[4] is -200 +
    // 100 = -100. A vertex at 100 stays at 100, and one at 150 moves to 200.
    m_view[4] = -hscale * c * x - vscale * s * y + x + dx;
    m_view[1] = -hscale * s;
    m_view[3] = vscale * c;
    m_view[5] = hscale * s * x - vscale * c * y + y + dy;
    m_viewIdentity = false;
}

// ============================================================================== render targets

EngineTarget Skorv_Impl::CreateRenderTarget(int w, int h, bool depthBuffer)
{
    SKORV_WINDOW_THREAD_ONLY(0);
    if (!ValidSize(w, h))
    {
        PostError("Can't create render target texture");
        return 0;
    }
    if (depthBuffer && !m_depthLogged)
    {
        m_depthLogged = true;
        WriteLog("Depth buffer requested: depth is not used by this engine");
    }
    const EngineTexture tex = MakeTexture(w, h, {}, false, true);
    if (tex == 0)
    {
        PostError("Can't create render target texture");
        return 0;
    }
    const EngineTarget target = m_targets.Add({tex, w, h, depthBuffer});
    if (target == 0)
    {
        FreeTexture(tex);
        PostError("Can't create render target texture");
    }
    return target;
}

// Frees the target together with its texture. If it is still the current target after its scene
// has ended, drawing first goes back to the screen; during its scene the call is refused.
void Skorv_Impl::FreeRenderTarget(EngineTarget target)
{
    SKORV_WINDOW_THREAD_ONLY();
    TargetRecord* rec = m_targets.Find(target);
    if (rec == nullptr)
        return;
    if (target == m_currentTarget)
    {
        if (m_sceneOpen)
        {
            PostError("FreeRenderTarget: the target is being rendered");
            return;
        }
        m_currentTarget = 0;
        if (m_deviceReady && m_render->SetTarget(0))
        {
            m_clipActive = false;
            m_render->SetClip(nullptr);
        }
    }
    // Copied out because rec must not be used once Remove has taken the record away.
    const EngineTexture tex = rec->texture;
    m_targets.Remove(target);
    if (TextureRecord* texRec = m_textures.Find(tex))
    {
        texRec->target = false; // let FreeTexture take it
        FreeTexture(tex);
    }
}

// The texture still belongs to the target: FreeTexture refuses it, and it goes when
// FreeRenderTarget is called. An unknown target gives 0.
EngineTexture Skorv_Impl::GetTargetTexture(EngineTarget target)
{
    const TargetRecord* rec = m_targets.Find(target);
    return rec != nullptr ? rec->texture : 0;
}

// ============================================================================== textures

EngineTexture Skorv_Impl::MakeTexture(int w, int h, std::vector<DWORD> texels, bool loaded, bool target)
{
    TextureRecord rec;
    rec.width = w;
    rec.height = h;
    rec.loaded = loaded;
    rec.target = target;
    if (loaded)
    {
        rec.loadedWidth = w;
        rec.loadedHeight = h;
    }
    rec.texels = std::move(texels);
    // A texture made without a picture starts as transparent black. A target gets no CPU copy
    // here; LockTexture and SaveTexture read one back from the device when they need it.
    if (!target)
        rec.texels.resize(static_cast<std::size_t>(w) * h, 0);
    // Before the device has started only the record is made, and GraphicsStart adds the device
    // copy later.
    if (m_deviceReady)
    {
        rec.device = m_render->CreateTexture(w, h, target);
        if (rec.device == 0)
            return 0;
        if (!target && !m_render->UploadTexture(rec.device, rec.texels.data(), w, 0, 0, w, h))
        {
            m_render->DestroyTexture(rec.device);
            return 0;
        }
    }
    const EngineTexture handle = m_textures.Add(std::move(rec));
    if (handle == 0 && m_deviceReady)
        WriteLog("Texture table full");
    return handle;
}

EngineTexture Skorv_Impl::CreateTexture(int w, int h)
{
    SKORV_WINDOW_THREAD_ONLY(0);
    const EngineTexture tex = ValidSize(w, h) ? MakeTexture(w, h, {}, false, false) : 0;
    if (tex == 0)
        PostError("Can't create texture Create");
    return tex;
}

// Loads a picture from one of three sources. With size 0, name is a resource name or an absolute
// path; otherwise name points to size bytes of an encoded picture in memory. PNG data gives a
// record that Realise completes at first draw, lock or save; other data is decoded at once.
EngineTexture Skorv_Impl::LoadTexture(const char* name, DWORD size, bool mipmap, DWORD colorKey)
{
    SKORV_WINDOW_THREAD_ONLY(0);
    (void)mipmap; // one level is all a 2D renderer samples
    if (name == nullptr)
    {
        PostError("Can't create texture LOAD");
        return 0;
    }
    // A PNG picture, whose header gives the decoded size exactly, is decoded when it is first
    // drawn: a game loads many more pictures at its start than its first frame shows. Of a
    // resource of the installation (a relative name: packs, then the program folder) only the
    // header is read now, the rest then; a file named by an absolute path (downloads, the user's
    // own files), which may change or go, is read whole now. A missing one fails here, as before.
    static constexpr std::size_t kHeadBytes = 64;
    static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto pngSize = [](const void* bytes, std::size_t length, int& w, int& h)
    {
        std::string ignored;
        // The length is tested first, so memcmp does not read past short data. Data that fails the
        // test is not rejected here but takes the immediate path, where DecodeImage decides.
        return length > sizeof kPngSignature && std::memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0 &&
               engine::CheckImageHeader(engine::ImageType::Png, bytes, length, w, h, ignored);
    };
    int w = 0;
    int h = 0;
    TextureRecord later;
    engine::ResourceBuffer whole; // a file read whole now
    if (size == 0 && !ResourceStore::IsAbsoluteName(name))
    {
        const engine::ResourceBuffer head = m_resources->ReadResourceHead(name, kHeadBytes);
        if (!head)
            return 0;
        // Just the name is kept; Realise reads the resource again in full.
        if (pngSize(head.Data(), head.Size(), w, h))
            later.pendingName = name;
    }
    else if (size == 0)
    {
        const platform::StartupSpan span("resource_read");
        whole = m_resources->ReadResource(name);
        if (!whole)
            return 0;
        if (pngSize(whole.Data(), whole.Size(), w, h))
            later.encoded.assign(whole.Data(), whole.Data() + whole.Size());
    }
    else if (pngSize(name, size, w, h))
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(name);
        // The bytes are copied because the caller's memory need not last until the first draw.
        later.encoded.assign(bytes, bytes + size);
    }
    // Exactly one of the two sources is filled when the picture is put off; with both empty,
    // loading goes on below.
    if (!later.pendingName.empty() || !later.encoded.empty())
    {
        // The size from the header is stored now, so GetTextureWidth and GetTextureHeight answer
        // correctly before the picture is decoded.
        later.width = later.loadedWidth = w;
        later.height = later.loadedHeight = h;
        later.loaded = true;
        later.colorKey = colorKey;
        const EngineTexture handle = m_textures.Add(std::move(later));
        if (handle == 0)
        {
            WriteLog("Texture table full");
            PostError("Can't create texture LOAD");
        }
        return handle;
    }

    const void* data = name;
    void* resource = nullptr;
    // The absolute file has already been read and is used again. A relative name has had only its
    // head read, so the whole resource is fetched below, which also fills in size.
    if (whole)
    {
        data = whole.Data();
        size = static_cast<DWORD>(whole.Size());
    }
    else if (size == 0)
    {
        resource = ReadResource(name, &size);
        if (resource == nullptr)
            return 0;
        data = resource;
    }
    std::vector<DWORD> texels;
    std::string error;
    bool decoded = false;
    {
        const platform::StartupSpan span("picture_decode");
        decoded = engine::DecodeImage(data, size, texels, w, h, error);
    }
    // Released before the result is checked, so that the failure path frees it too. DecodeImage
    // has put the picture into texels by then.
    if (resource != nullptr)
        FreeResourceBuffer(resource);
    if (!decoded)
    {
        PostError("Can't create texture LOAD");
        WriteLog("  (%s)", error.c_str());
        return 0;
    }
    // The key is compared with the whole texel, alpha included: a key of 0xFFFF00FF leaves
    // 0x80FF00FF alone. A match becomes fully transparent, and a key of 0 means no key.
    if (colorKey != 0)
        for (DWORD& t : texels)
            if (t == colorKey)
                t = 0;
    const EngineTexture tex = MakeTexture(w, h, std::move(texels), true, false);
    if (tex == 0)
        PostError("Can't create texture LOAD");
    return tex;
}

// Decodes a put-off picture into the CPU copy and makes its device copy. It reports nothing to the
// caller: on failure the texture stays valid and turns transparent.
void Skorv_Impl::Realise(TextureRecord& rec)
{
    std::vector<std::uint8_t> encoded;
    // Swapping empties the record's sources whether or not decoding works, and the encoded bytes
    // are freed when this method ends.
    encoded.swap(rec.encoded);
    std::string name;
    name.swap(rec.pendingName);
    engine::ResourceBuffer resource;
    const std::uint8_t* bytes = encoded.data();
    std::size_t length = encoded.size();
    if (!name.empty())
    {
        const platform::StartupSpan span("resource_read");
        resource = m_resources->ReadResource(name.c_str());
        bytes = resource.Data();
        length = resource.Size();
    }
    std::vector<DWORD> texels;
    int w = 0;
    int h = 0;
    std::string error;
    bool decoded = false;
    if (bytes != nullptr)
    {
        const platform::StartupSpan span("picture_decode");
        decoded = engine::DecodeImage(bytes, length, texels, w, h, error);
    }
    // The size announced by the header has already been handed out and sizes the device copy, so a
    // picture of another size is treated like one that cannot be decoded. A blank one of the
    // announced size takes its place.
    if (!decoded || w != rec.width || h != rec.height)
    {
        WriteLog("Can't decode the picture %s: %s", name.empty() ? "given in memory" : name.c_str(),
                 bytes == nullptr ? "it can no longer be read" : !decoded ? error.c_str() : "its size changed");
        texels.assign(static_cast<std::size_t>(rec.width) * rec.height, 0);
    }
    if (rec.colorKey != 0)
        for (DWORD& t : texels)
            if (t == rec.colorKey)
                t = 0;
    rec.texels = std::move(texels);
    rec.maskStale = true;
    if (!m_deviceReady)
        return;
    rec.device = m_render->CreateTexture(rec.width, rec.height, false);
    // A copy that could not be filled is dropped again. With device at 0, SubmitBatch draws
    // nothing for this texture.
    if (rec.device != 0 && !m_render->UploadTexture(rec.device, rec.texels.data(), rec.width, 0, 0, rec.width, rec.height))
    {
        m_render->DestroyTexture(rec.device);
        rec.device = 0;
    }
}

// Frees a texture with its device copy and mask. An unknown handle is ignored.
void Skorv_Impl::FreeTexture(EngineTexture tex)
{
    SKORV_WINDOW_THREAD_ONLY();
    TextureRecord* rec = m_textures.Find(tex);
    if (rec == nullptr)
        return;
    if (rec->target)
    {
        PostError("FreeTexture: the texture belongs to a render target");
        return;
    }
    // Waiting primitives still need this texture, and SubmitBatch would skip them once its record
    // is gone.
    if (m_sceneOpen && m_batchTexture == tex)
        Flush();
    // The batch must not go on naming a handle whose record is removed below.
    if (m_batchTexture == tex)
        m_batchTexture = 0;
    if (m_deviceReady)
    {
        if (rec->device != 0)
            m_render->DestroyTexture(rec->device);
        if (rec->mask != 0)
            m_render->DestroyTexture(rec->mask);
    }
    m_textures.Remove(tex);
}

// With loadedSize it gives the size of the picture as loaded, otherwise that of the texture. An
// unknown handle gives 0.
int Skorv_Impl::GetTextureWidth(EngineTexture tex, bool loadedSize)
{
    const TextureRecord* rec = m_textures.Find(tex);
    if (rec == nullptr)
        return 0;
    return loadedSize ? rec->loadedWidth : rec->width;
}

int Skorv_Impl::GetTextureHeight(EngineTexture tex, bool loadedSize)
{
    const TextureRecord* rec = m_textures.Find(tex);
    if (rec == nullptr)
        return 0;
    return loadedSize ? rec->loadedHeight : rec->height;
}

// Gives access to the CPU copy, either whole (w or h is 0) or a rectangle of it. The pointer is to
// the rectangle's first texel, but rows are as far apart as the whole texture is wide.
// UnlockTexture must follow, since a second lock is refused until then.
DWORD* Skorv_Impl::LockTexture(EngineTexture tex, bool readOnly, int x, int y, int w, int h)
{
    SKORV_WINDOW_THREAD_ONLY(nullptr);
    TextureRecord* rec = m_textures.Find(tex);
    if (rec == nullptr)
        return nullptr;
    engine::PixelRect rect{0, 0, rec->width, rec->height};
    if (w != 0 && h != 0)
    {
        // Written with a subtraction so that x + w cannot overflow: for a width of 256 and w = 64,
        // x may be at most 192. If w is larger than the texture the right side is negative and x
        // is refused.
        if (x < 0 || y < 0 || w < 0 || h < 0 || x > rec->width - w || y > rec->height - h)
        {
            PostError("Can't lock texture");
            return nullptr;
        }
        rect = {x, y, x + w, y + h};
    }
    if (rec->locked)
    {
        PostError("Can't lock texture");
        return nullptr;
    }
    // The CPU copy of a put-off picture does not exist before this.
    if (rec->Pending())
        Realise(*rec);
    if (rec->target)
    {
        // The target's texels live on the device: read them back.
        rec->texels.resize(static_cast<std::size_t>(rec->width) * rec->height);
        // Primitives waiting for a render target are drawn first so that the read-back contains
        // them.
        if (m_sceneOpen && m_currentTarget != 0)
            Flush();
        if (!m_deviceReady || rec->device == 0 ||
            !m_render->ReadTarget(rec->device, rec->texels.data(), rec->width, rec->height))
        {
            PostError("Can't lock texture");
            return nullptr;
        }
    }
    rec->locked = true;
    rec->lockReadOnly = readOnly;
    rec->lockRect = rect;
    // With a texture 256 wide, top = 10 and left = 5 give index 2565.
    return &rec->texels[static_cast<std::size_t>(rect.top) * rec->width + rect.left];
}

// Ends the lock and sends the changed rectangle to the device. After a read-only lock nothing is
// sent, so changes made then would stay in the CPU copy.
void Skorv_Impl::UnlockTexture(EngineTexture tex)
{
    SKORV_WINDOW_THREAD_ONLY();
    TextureRecord* rec = m_textures.Find(tex);
    if (rec == nullptr || !rec->locked)
        return;
    rec->locked = false;
    if (rec->lockReadOnly)
        return;
    // The alpha may have changed, and the mask is made from it.
    rec->maskStale = true;
    if (m_deviceReady && rec->device != 0)
    {
        const engine::PixelRect& r = rec->lockRect;
        // Primitives queued before the change are drawn with the old picture, as their order
        // demands.
        if (m_sceneOpen && m_batchTexture == tex)
            Flush();
        // Starts at the rectangle's first texel. The full texture width is passed as the row
        // length, so the upload steps over the texels outside the rectangle.
        const DWORD* first = &rec->texels[static_cast<std::size_t>(r.top) * rec->width + r.left];
        if (!m_render->UploadTexture(rec->device, first, rec->width, r.left, r.top, r.Width(), r.Height()))
            PostError("Can't unlock texture");
    }
}

// ============================================================================== files

void Skorv_Impl::SaveScreenshot(const char* file)
{
    SKORV_WINDOW_THREAD_ONLY();
    std::string path;
    if (file == nullptr)
    {
        namespace fs = std::filesystem;
        int count = 0;
        std::error_code ec;
        // With the error code passed in, a folder that cannot be opened counts as having no files
        // instead of raising an exception.
        for (const auto& entry : fs::directory_iterator(m_programFolder, ec))
        {
            const std::string name = entry.path().filename().string();
            // Eleven characters are "shot", three more and ".bmp", compared without regard to
            // case. The three in the middle are not checked to be digits.
            if (name.size() == 11 && strncasecmp(name.c_str(), "shot", 4) == 0 &&
                strcasecmp(name.c_str() + 7, ".bmp") == 0)
                ++count;
        }
        // Counting the files gives the next number when they are numbered without gaps; with
        // gaps the next free number is taken, so no screenshot is overwritten.
        for (int n = count; n < 1000; ++n)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "shot%03d.bmp", n);
            if (!fs::exists(m_programFolder + name, ec))
            {
                path = m_programFolder + name;
                break;
            }
        }
        // Reached when the names from the count up to shot999.bmp are all in use.
        if (path.empty())
        {
            PostError("SaveScreenshot: no free file name");
            return;
        }
    }
    else
    {
        path = file;
    }
    if (!m_deviceReady)
        return;
    std::vector<DWORD> texels;
    int w = 0;
    int h = 0;
    if (!ReadScreen(texels, w, h))
    {
        PostError("SaveScreenshot: can't read the screen");
        return;
    }
    std::string error;
    if (!engine::WriteImage(path, texels.data(), w, h, EIMG_BMP, true, error))
        PostError("SaveScreenshot: %s", error.c_str());
}

// Writes a texture's CPU copy to a file. A relative name is placed beside the program, unlike in
// SaveScreenshot.
void Skorv_Impl::SaveTexture(EngineTexture tex, const char* file, int imageFormat)
{
    SKORV_WINDOW_THREAD_ONLY();
    if (!m_deviceReady)
        return;
    TextureRecord* rec = m_textures.Find(tex);
    if (rec == nullptr || file == nullptr)
    {
        PostError("SaveTexture: no such texture");
        return;
    }
    // A put-off picture has no texels to write until it is decoded.
    if (rec->Pending())
        Realise(*rec);
    if (rec->target)
    {
        // A target's picture lives on the device, so it is read into the CPU copy first, which
        // must have its full size beforehand.
        rec->texels.resize(static_cast<std::size_t>(rec->width) * rec->height);
        if (!m_render->ReadTarget(rec->device, rec->texels.data(), rec->width, rec->height))
        {
            PostError("SaveTexture: can't read the target");
            return;
        }
    }
    std::string error;
    if (!engine::WriteImage(ResolveBesideProgram(m_programFolder, file), rec->texels.data(), rec->width,
                            rec->height, imageFormat, false, error))
        PostError("SaveTexture: %s", error.c_str());
}
