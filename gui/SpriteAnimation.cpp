// Frame layout and play modes of sprite animations.
#include "gui/SpriteAnimation.h"

#include <cmath>

SpriteAnimation::SpriteAnimation(EngineTexture tex, int frames, float fps, float x, float y, float w, float h)
    : SkorvSprite(tex, x, y, w, h)
{
    if (tex && m_engine)
        m_imageWidth = m_engine->GetTextureWidth(tex, true);
    m_frames = frames < 1 ? 1 : frames;
    SetSpeed(fps);
    SetFrame(0);
}

void SpriteAnimation::SetSpeed(float fps)
{
    // A zero, negative or non-finite rate would make the frame time meaningless (or the Update
    // loop endless); such a rate counts as one frame per second.
    if (!(fps > 0.0f) || !std::isfinite(1.0f / fps))
        fps = 1.0f;
    m_frameTime = 1.0f / fps;
}

void SpriteAnimation::SetMode(int mode)
{
    m_mode = mode;
    if (mode & ANIM_REVERSE)
    {
        m_step = -1;
        SetFrame(m_frames - 1);
    }
    else
    {
        m_step = 1;
        SetFrame(0);
    }
}

void SpriteAnimation::Play()
{
    m_playing = true;
    m_sinceLastFrame = -1;
    SetMode(m_mode);
}

void SpriteAnimation::PlayStep(int step)
{
    Play();
    m_step = (m_mode & ANIM_REVERSE) ? -step : step;
}

void SpriteAnimation::SetFrames(int n)
{
    m_frames = n < 1 ? 1 : n;
}

void SpriteAnimation::SetTexture(EngineTexture tex)
{
    SkorvSprite::SetTexture(tex);
    m_imageWidth = tex && m_engine ? m_engine->GetTextureWidth(tex, true) : 0;
}

void SpriteAnimation::SetFrame(int n)
{
    const int frameWidth = RoundEven(m_width);
    if (frameWidth == 0)
        return;
    const int columns = m_imageWidth / frameWidth;
    if (columns == 0)
        return;
    n %= m_frames;
    if (n < 0)
        n += m_frames;
    m_current = n;

    float fx = m_srcX + static_cast<float>(n) * m_width;
    float fy = m_srcY;
    if (fx > static_cast<float>(m_imageWidth) - m_width)
    {
        n -= RoundEven(static_cast<float>(m_imageWidth) - m_srcX) / frameWidth;
        fx = m_width * static_cast<float>(n % columns);
        fy += m_height * static_cast<float>(1 + n / columns);
    }
    SetTexCoords(fx, fy, m_width, m_height);
    ReapplyMirror();
}

void SpriteAnimation::Update(float dt)
{
    if (!m_playing)
        return;
    if (m_sinceLastFrame == -1.0f)
        m_sinceLastFrame = 0;
    else
        m_sinceLastFrame += dt;
    if (!std::isfinite(m_sinceLastFrame))
        m_sinceLastFrame = 0; // a broken frame time must not spin the loop below
    // After a long stall only the last 4,096 frames are played out; beyond that a float
    // subtraction no longer changes the backlog and the loop would never end.
    const float maxBacklog = m_frameTime * 4096.0f;
    if (m_sinceLastFrame > maxBacklog)
        m_sinceLastFrame = maxBacklog;

    while (m_playing && m_sinceLastFrame >= m_frameTime)
    {
        m_sinceLastFrame -= m_frameTime;
        if (m_current + m_step == m_frames)
        {
            switch (m_mode)
            {
            case 0:
            case 3:
                m_playing = false;
                break;
            case 2:
            case 6:
            case 7:
                m_step = -m_step;
                break;
            default:
                break;
            }
        }
        else if (m_current + m_step < 0)
        {
            switch (m_mode)
            {
            case 1:
            case 2:
                m_playing = false;
                break;
            case 3:
            case 6:
            case 7:
                m_step = -m_step;
                break;
            default:
                break;
            }
        }
        if (m_playing)
            SetFrame(m_current + m_step);
    }
}
