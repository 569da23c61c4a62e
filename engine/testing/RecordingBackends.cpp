// Recording fakes of the engine's backends.
#include "engine/testing/RecordingBackends.h"

#include <algorithm>

namespace engine::testing
{

bool RecordingPlatformBackend::CreateWindow(const WindowDesc& desc)
{
    if (failCreateWindow)
        return false;
    windowCreated = true;
    ++windowsCreated;
    lastDesc = desc;
    // Null becomes an empty string here, because a std::string must not be assigned from a null
    // pointer.
    title = desc.title ? desc.title : "";
    // Only the left and top of desc.rect count; the far edges come from the client size. With left
    // 10 and clientWidth 800, right becomes 810.
    windowRect = {desc.rect.left, desc.rect.top, desc.rect.left + desc.clientWidth,
                  desc.rect.top + desc.clientHeight};
    fullscreen = !desc.windowed;
    // A frameless, windowed, top-level window starts hidden and becomes visible only through
    // ShowWindow.
    windowVisible = desc.framed || !desc.windowed || desc.child;
    return true;
}

void RecordingPlatformBackend::PollMessages(std::vector<WindowMessage>& out)
{
    // The hook runs before the inbox is drained, so messages it injects are delivered by this same
    // poll.
    if (onPoll)
        onPoll(*this);
    while (!m_inbox.empty())
    {
        out.push_back(m_inbox.front());
        m_inbox.pop_front();
    }
}

void RecordingPlatformBackend::SleepMs(int ms)
{
    sleeps.push_back(ms);
    // Zero and negative sleeps still step the clock by yieldAdvanceMs, so a loop that yields until
    // some time is reached can end. By default SleepMs(16) adds 16 and SleepMs(0) adds 1.
    m_nowMs += ms > 0 ? static_cast<std::uint64_t>(ms) : yieldAdvanceMs;
}

bool RecordingRenderBackend::Start(IPlatformBackend&, int w, int h, bool vsyncOn, std::string& error)
{
    if (failStart)
    {
        error = "no device";
        return false;
    }
    started = true;
    vsync = vsyncOn;
    viewWidth = w;
    viewHeight = h;
    screen.assign(static_cast<std::size_t>(w) * h, 0xFF000000u);
    return true;
}

void RecordingRenderBackend::Shutdown()
{
    // The logs and m_nextId survive, so a test can still read the draws afterwards and a later
    // texture never gets an earlier one's id.
    started = false;
    textures.clear();
}

bool RecordingRenderBackend::ResizeView(int w, int h)
{
    ++resizes;
    viewWidth = w;
    viewHeight = h;
    screen.assign(static_cast<std::size_t>(w) * h, 0xFF000000u);
    currentTarget = 0;
    return true;
}

DeviceTexture RecordingRenderBackend::CreateTexture(int w, int h, bool target)
{
    // Ids start at 1 because 0 stands for the screen, and an id is not handed out again after
    // DestroyTexture.
    const DeviceTexture id = m_nextId++;
    textures[id] = {w, h, target,
                    std::vector<DWORD>(static_cast<std::size_t>(w) * h, target ? 0xFF000000u : 0u)};
    return id;
}

bool RecordingRenderBackend::UploadTexture(DeviceTexture tex, const DWORD* texels, int pitch, int x, int y,
                                           int w, int h)
{
    auto it = textures.find(tex);
    // The rectangle must fit entirely or nothing is copied: x 2 with w 3 reaches 5 and is refused
    // by a texture 4 wide.
    if (it == textures.end() || x < 0 || y < 0 || x + w > it->second.width || y + h > it->second.height)
        return false;
    // pitch counts texels, not bytes, since it offsets a DWORD pointer. In a texture 4 wide, x 1
    // and y 2 put the first row at index 9.
    for (int row = 0; row < h; ++row)
        std::copy_n(texels + static_cast<std::size_t>(row) * pitch, w,
                    &it->second.texels[static_cast<std::size_t>(y + row) * it->second.width + x]);
    return true;
}

bool RecordingRenderBackend::ReadTarget(DeviceTexture target, DWORD* out, int w, int h)
{
    const std::vector<DWORD>* source = &screen;
    if (target != 0)
    {
        auto it = textures.find(target);
        if (it == textures.end())
            return false;
        source = &it->second.texels;
    }
    if (source->size() != static_cast<std::size_t>(w) * h)
        return false;
    // Alpha is forced to opaque in the output only; the stored texels keep theirs.
    for (std::size_t i = 0; i < source->size(); ++i)
        out[i] = (*source)[i] | 0xFF000000u;
    return true;
}

bool RecordingRenderBackend::SetTarget(DeviceTexture target)
{
    if (target != 0 && textures.find(target) == textures.end())
        return false;
    currentTarget = target;
    return true;
}

void RecordingRenderBackend::SetClip(const PixelRect* rect)
{
    // A null rect switches clipping off but leaves the old m_clip, so a DrawRecord's clip means
    // something only when its clipped flag is set.
    m_clipped = rect != nullptr;
    if (rect != nullptr)
        m_clip = *rect;
}

void RecordingRenderBackend::Clear(DWORD color)
{
    // The log keeps the colour as passed, before the fill below forces its alpha.
    clears.emplace_back(currentTarget, color);
    std::vector<DWORD>* pixels = &screen;
    int w = viewWidth;
    int h = viewHeight;
    if (currentTarget != 0)
    {
        Texture& t = textures[currentTarget];
        pixels = &t.texels;
        w = t.width;
        h = t.height;
    }
    // The loops intersect the clip with the target, so a clip from 5 to 20 on a target 10 wide
    // fills columns 5 to 9.
    PixelRect r = m_clipped ? m_clip : PixelRect{0, 0, w, h};
    for (int y = std::max(0, r.top); y < std::min(h, r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(w, r.right); ++x)
            (*pixels)[static_cast<std::size_t>(y) * w + x] = color | 0xFF000000u;
}

void RecordingRenderBackend::Draw(const DeviceDraw& draw)
{
    DrawRecord rec;
    rec.draw = draw;
    // The log outlives this call and must not keep the caller's pointer; readers use rec.vertices
    // instead.
    rec.draw.vertices = nullptr;
    // The primitive's value serves as its vertex count, as in 2 quads giving 8 vertices. With
    // keepVertices off, LoggedQuads finds nothing for this draw.
    if (keepVertices)
        rec.vertices.assign(draw.vertices,
                            draw.vertices + static_cast<std::size_t>(draw.primitiveCount) * draw.primitive);
    rec.target = currentTarget;
    rec.clipped = m_clipped;
    rec.clip = m_clip;
    draws.push_back(std::move(rec));
}

void InstallRecordingBackends()
{
    SetBackendFactory(
        []
        {
            EngineBackends backends;
            backends.platform = std::make_unique<RecordingPlatformBackend>();
            backends.render = std::make_unique<RecordingRenderBackend>();
            backends.kind = BackendKind::Recording;
            return backends;
        });
}

RecordingPlatformBackend* RecordedPlatform()
{
    Skorv_Impl* engineObject = Skorv_Impl::Instance();
    // The cast yields null for any other backend type, so callers must check the result even while
    // an engine exists.
    return engineObject ? dynamic_cast<RecordingPlatformBackend*>(&engineObject->Platform()) : nullptr;
}

RecordingRenderBackend* RecordedRender()
{
    Skorv_Impl* engineObject = Skorv_Impl::Instance();
    return engineObject ? dynamic_cast<RecordingRenderBackend*>(&engineObject->Render()) : nullptr;
}

void ForgetRecordings()
{
    if (RecordingRenderBackend* render = RecordedRender())
        render->ClearLog();
    if (RecordingPlatformBackend* platform = RecordedPlatform())
    {
        platform->sleeps.clear();
        platform->warps.clear();
        platform->openedUrls.clear();
    }
}

} // namespace engine::testing
