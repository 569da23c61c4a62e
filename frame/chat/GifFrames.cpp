/*
 * Turns a decoded GIF into square 32-bit frames and keeps the time that selects the current one.
 * LoadGifFrames decodes the file and passes the clip to ComposeGifFrames, which fills transparent
 * or white pixels from earlier frames. GifClock works apart from the pixels and needs just a frame
 * count and a rate.
 */
#include "frame/chat/GifFrames.h"

#include "avatar/MovieClip.h"

#include <algorithm>

namespace TXR
{

void ComposeGifFrames(const avatar::MovieClip& clip, bool whiteIsHole, GifFrames& out)
{
    out = GifFrames();
    const int w = clip.width, h = clip.height;
    if (w <= 0 || h <= 0 || clip.frames.empty())
        return;
    const std::size_t px = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // One frame with too few pixels rejects the whole clip, leaving out empty, so the loops below
    // can index freely.
    for (const auto& f : clip.frames)
        if (f.size() < px)
            return;
    out.width = w;
    out.height = h;
    // Textures are square: a 20 x 30 picture gets side 30, and its ten spare columns stay
    // transparent.
    out.side = std::max(w, h);
    const auto& first = clip.frames.front();
    // Holds the last solid colour of each pixel, opaque white until a frame supplies one.
    std::vector<DWORD> remembered(px, 0xFFFFFFFFu);
    for (const auto& frame : clip.frames)
    {
        std::vector<DWORD> tex(static_cast<std::size_t>(out.side) * out.side, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                DWORD& texel = tex[static_cast<std::size_t>(y) * out.side + x];
                // The first frame's transparency masks the whole animation: a pixel clear there
                // stays clear in later frames.
                if ((first[i] >> 24) == 0)
                    continue;
                const DWORD rgb = frame[i] & 0x00FFFFFFu;
                if ((frame[i] >> 24) != 0 && rgb != 0x00FFFFFFu)
                {
                    remembered[i] = 0xFF000000u | rgb;
                    texel = remembered[i];
                }
                else if (!whiteIsHole)
                    texel = remembered[i];
            }
        out.frames.push_back(std::move(tex));
    }
}

bool LoadGifFrames(const std::string& path, GifFrames& out, std::string& error)
{
    out = GifFrames();
    avatar::MovieClip clip;
    if (!avatar::DecodeGifMovie(path, clip, error))
        return false;
    // For this one picture, white or transparent pixels become holes instead of showing the
    // remembered colour.
    ComposeGifFrames(clip, path.find("39.gif") != std::string::npos, out);
    if (out.frames.empty())
    {
        error = "no frames";
        return false;
    }
    return true;
}

GifClock::GifClock(int frameCount, float framesPerSecond)
    : m_count(frameCount < 0 ? 0 : frameCount), m_duration(framesPerSecond > 0 ? 1.0f / framesPerSecond : 0.0f)
{
}

void GifClock::Update(float dt)
{
    if (!m_playing)
        return;
    // A negative time marks a clock not yet running: this call sets it to zero and its dt is not
    // counted.
    if (m_time < 0)
    {
        m_time = 0;
        return;
    }
    m_time += dt;
    // A zero duration would keep the loop below from ending.
    if (m_duration <= 0)
        return;
    // Long steps skip frames: at 5 frames per second, a dt of 0.5 from zero advances two frames
    // and leaves about 0.1.
    while (m_duration <= m_time)
    {
        m_time -= m_duration;
        if (m_count > 0)
            m_current = (m_current + 1) % m_count;
    }
}

} // namespace TXR
