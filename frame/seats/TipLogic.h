// The tip box's size and show rules, and when a hovered icon shows or hides its tip.
#pragma once

#include <cstring>

namespace TXR
{

struct TipSize
{
    int width = 0;
    int height = 0;
};

// One line of text at fontSize points: half a point per byte (code page 936), plus borders.
[[nodiscard]] constexpr TipSize TipSizeFor(int fontSize, std::size_t textBytes)
{
    return TipSize{fontSize * static_cast<int>(textBytes) / 2 + 2, fontSize + 3};
}

struct TipPoint
{
    int x = 0;
    int y = 0;
};

// Where a w x h box asked at (x, y) lies inside a viewW x viewH view: a box that would cross
// the right or bottom edge goes left or up until it touches it, then never past the left or
// top edge.
[[nodiscard]] constexpr TipPoint KeepTipInView(float x, float y, int w, int h, int viewW, int viewH)
{
    int px = static_cast<int>(x);
    int py = static_cast<int>(y);
    if (px + w > viewW)
        px = viewW - w;
    if (py + h > viewH)
        py = viewH - h;
    return TipPoint{px < 0 ? 0 : px, py < 0 ? 0 : py};
}

// The box's place and visibility: ShowAt moves only when the visibility changes, ShowText
// moves only a hidden box.
class TipPlacement
{
public:
    // True when the box changed.
    bool ShowAt(bool show, float x, float y)
    {
        if (m_visible == show)
            return false;
        m_x = static_cast<int>(x);
        m_y = static_cast<int>(y);
        m_visible = show;
        return true;
    }
    // The text changes in any case; a hidden box also moves and shows.
    void ShowText(float x, float y)
    {
        if (!m_visible)
            ShowAt(true, x, y);
    }
    // Hides a visible box and parks it at (0, 0).
    void Park()
    {
        if (m_visible)
        {
            m_x = m_y = 0;
            m_visible = false;
        }
    }
    [[nodiscard]] bool Visible() const { return m_visible; }
    [[nodiscard]] int X() const { return m_x; }
    [[nodiscard]] int Y() const { return m_y; }

private:
    bool m_visible = false;
    int m_x = 0;
    int m_y = 0;
};

// How long the pointer has rested, in seconds.
class HoverClock
{
public:
    // Seconds of rest after this frame.
    float Update(float px, float py, float dt)
    {
        if (px != m_x || py != m_y)
        {
            m_x = px;
            m_y = py;
            m_rest = 0;
        }
        else
            m_rest += dt;
        return m_rest;
    }
    [[nodiscard]] float Rest() const { return m_rest; }

private:
    float m_x = -1, m_y = -1;
    float m_rest = 0;
};

inline constexpr float kTipDelay = 0.2f; // seconds of rest before a tip shows

} // namespace TXR
