// FlashPlayer: one movie played windowless into an off-screen 32-bit picture.
#include "avatar/FlashPlayer.h"

#include <algorithm>

namespace avatar
{

FlashPlayer::FlashPlayer(std::function<double()> clock) : m_clock(std::move(clock)) {}

bool FlashPlayer::LoadMovie(const char* path, int w, int h)
{
    m_lastError.clear();
    m_lastStatus = m_movie.Open(path ? path : "", m_lastError);
    if (!m_stillPicture && m_lastStatus != MoviePlayer::OpenStatus::Ok)
        return false;
    m_width = w;
    m_height = h;
    m_rect = Rect{0, 0, w, h};
    m_dib.assign(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)), 0u);
    if (!m_stillPicture)
        m_movie.Play(m_clock());
    m_state = StatePlaying;
    m_currentFrame = -1;
    m_dirty = true;
    return true;
}

bool FlashPlayer::RenderToDib()
{
    if (!m_movie.IsOpen() || m_dib.empty())
        return false;
    const int frame = m_movie.FrameAt(m_clock());
    m_movie.RenderFrame(frame, m_dib.data(), m_width, m_height, m_width);
    return true;
}

bool FlashPlayer::IsPlaying() const
{
    return m_movie.IsPlaying(m_clock());
}

void FlashPlayer::GotoFrame(int frame)
{
    // The movies played here are time-based: going to the first frame restarts the clock,
    // other frames are not addressed by callers.
    if (frame == 0 && m_movie.IsOpen())
    {
        m_movie.Play(m_clock());
        m_dirty = true;
    }
}

void FlashPlayer::Play()
{
    if (m_movie.IsOpen() && !m_movie.IsPlaying(m_clock()))
    {
        m_movie.Play(m_clock());
        m_dirty = true;
    }
}

void FlashPlayer::Advance()
{
    const int frame = m_movie.FrameAt(m_clock());
    if (frame != m_currentFrame)
    {
        m_currentFrame = frame;
        m_dirty = true;
    }
}

} // namespace avatar
