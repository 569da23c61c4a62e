/*
 * Decodes a GIF once at construction, uploads each composed frame into its own square texture, and
 * afterwards only changes which texture the base sprite draws. The constructor fills m_frames and
 * sizes the clock to match; Update and Rewind move the clock and rebind the texture; the
 * destructor hands the textures back to the engine.
 */
#include "frame/chat/GifSprite.h"

#include <cstring>

namespace TXR
{

GifSprite::GifSprite(const char* path, float framesPerSecond) : SkorvSprite(0, 0, 0, 0, 0), m_clock(0, framesPerSecond)
{
    if (!path || !m_engine)
        return;
    std::string file = path;
    if (file.empty() || file[0] != '/')
    {
        if (const char* resolved = m_engine->ResolvePath(path))
            file = resolved;
    }
    GifFrames frames;
    std::string error;
    if (!LoadGifFrames(file, frames, error))
    {
        m_engine->WriteLog("GIF %s: %s", path, error.c_str());
        return;
    }
    for (const auto& texels : frames.frames)
    {
        // A failed texture ends the upload, but the frames before it stay and still play.
        const EngineTexture tex = m_engine->CreateTexture(frames.side, frames.side);
        if (!tex)
            break;
        if (DWORD* dst = m_engine->LockTexture(tex, false))
        {
            // The pitch counts texels, since dst is a DWORD pointer. Rows and columns are clamped
            // because the texture's size may differ from the side asked for.
            const int pitch = m_engine->GetTextureWidth(tex, false);
            const int rows = std::min(frames.side, m_engine->GetTextureHeight(tex, false));
            for (int y = 0; y < rows; ++y)
                std::memcpy(dst + static_cast<std::size_t>(y) * pitch,
                            texels.data() + static_cast<std::size_t>(y) * frames.side,
                            sizeof(DWORD) * static_cast<std::size_t>(std::min(frames.side, pitch)));
            m_engine->UnlockTexture(tex);
        }
        m_frames.push_back(tex);
    }
    // Counts the uploaded textures, not the decoded frames, so the clock's frames match m_frames.
    // The new clock starts stopped, at frame 0.
    m_clock = GifClock(static_cast<int>(m_frames.size()), framesPerSecond);
    if (!m_frames.empty())
    {
        SetTexture(m_frames.front());
        SetSourceRect(0, 0, float(frames.width), float(frames.height), true);
    }
}

GifSprite::~GifSprite()
{
    if (!m_engine)
        return;
    for (EngineTexture tex : m_frames)
        m_engine->FreeTexture(tex);
}

void GifSprite::Update(float dt)
{
    const int before = m_clock.Current();
    m_clock.Update(dt);
    const int now = m_clock.Current();
    // Rebinds only on a frame change; the range check also covers a sprite without frames.
    if (now != before && now >= 0 && now < FrameCount())
        SetTexture(m_frames[static_cast<std::size_t>(now)]);
}

void GifSprite::Rewind()
{
    m_clock.Rewind();
    if (!m_frames.empty())
        SetTexture(m_frames.front());
}

void GifSprite::DrawAt(float x, float y)
{
    if (!m_frames.empty())
        Draw(x, y);
}

} // namespace TXR
