// Digit layout and drawing of the number display, and the clock's count-down.
#include "games/land/table/NumberDisplay.h"

#include "gui/EngineRef.h"
#include "gui/SpriteAnimation.h"

#include <cstdint>

namespace
{
namespace numberdisplay
{

// The fraction of the current second lives here, not in the clock. Update drains it by dt, adds 1
// for each second passed and sets it back to 1 when a clock stops, so a clock started after that
// gets a full first second.
float g_secondAccumulator = 1.0f; // shared by every clock of the program

// Decimal digits of |value|, least significant first; the magnitude is taken in 64 bits so that
// the most negative int has one. Returns how many (at least 1).
int Digits(int value, BYTE out[16])
{
    std::int64_t magnitude = value;
    if (magnitude < 0)
        magnitude = -magnitude;
    int n = 0;
    // The test comes last so that 0 still yields one digit. For -305 the loop stores 5, 0, 3 and n
    // ends at 3.
    do
    {
        out[n++] = static_cast<BYTE>(magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && n < 16);
    return n;
}

} // namespace numberdisplay
} // namespace

using namespace numberdisplay;

// ---- NumberDisplay ----

NumberDisplay::NumberDisplay(const SpriteAnimation* digits, Align alignment) : m_alignment(alignment)
{
    if (digits)
    {
        m_digits = std::make_unique<SpriteAnimation>(*digits);
        m_glyphWidth = m_digits->GetWidth();
    }
    // Runs after the copy, because the layout reads the glyph width and the hot spot.
    SetNumber(0, false, false);
}

// Defined here because the header only forward-declares SpriteAnimation, and unique_ptr needs the
// complete type to delete it.
NumberDisplay::~NumberDisplay() = default;

// The sign is appended after the most significant digit, since Render walks the array backwards.
// An int has at most 10 digits, so 11 glyphs is the most stored.
void NumberDisplay::SetNumber(int value, bool plus, bool times)
{
    m_value = value;
    BYTE digits[16];
    m_glyphCount = static_cast<BYTE>(Digits(value, digits));
    for (int i = 0; i < m_glyphCount; ++i)
        m_glyphs[i] = digits[i];
    if (value < 0)
        m_glyphs[m_glyphCount++] = static_cast<BYTE>(DigitGlyph::Minus);
    else if (plus)
        m_glyphs[m_glyphCount++] = static_cast<BYTE>(DigitGlyph::Plus);
    else if (times)
        m_glyphs[m_glyphCount++] = static_cast<BYTE>(DigitGlyph::Times);

    // Drawing subtracts the hot spot, so it is added back here.
    float hotX = 0;
    if (m_digits)
        m_digits->GetAnchor(&hotX, nullptr);
    // The sign counts as a full glyph: -25 at width 10 is 30 wide, so centring shifts it left by
    // 15.
    const float width = m_glyphWidth * static_cast<float>(m_glyphCount);
    switch (m_alignment)
    {
    case Align::Centre:
        m_offsetX = hotX - width / 2;
        break;
    case Align::Right:
        m_offsetX = hotX - width;
        break;
    default:
        m_offsetX = hotX;
        break;
    }
    m_offsetY = 0;
}

void NumberDisplay::Render(float x, float y)
{
    if (!m_digits)
        return;
    // i runs from the sign down to the units while k counts places from the left.
    for (int i = m_glyphCount - 1, k = 0; i >= 0; --i, ++k)
    {
        m_digits->SetFrame(m_glyphs[i]);
        m_digits->Draw(x + m_offsetX + static_cast<float>(k) * m_glyphWidth, y + m_offsetY);
    }
}

// ---- ClockDisplay ----

ClockDisplay::ClockDisplay(const SkorvSprite* background, const SpriteAnimation* digits)
{
    if (background)
    {
        m_background = std::make_unique<SkorvSprite>(*background);
        m_background->GetAnchor(&m_x, &m_y);
        m_x2 = m_x;
        m_y2 = m_y;
        m_backWidth = m_background->GetWidth();
        m_backHeight = m_background->GetHeight();
    }
    if (digits)
    {
        m_digits = std::make_unique<SpriteAnimation>(*digits);
        m_digitWidth = m_digits->GetWidth();
        m_digitHeight = m_digits->GetHeight();
    }
}

ClockDisplay::~ClockDisplay() = default;

void ClockDisplay::ResetSecondAccumulator()
{
    g_secondAccumulator = 1.0f;
}

float ClockDisplay::GetSecondAccumulator()
{
    return g_secondAccumulator;
}

void ClockDisplay::Update(float dt)
{
    if (!m_running)
        return;
    g_secondAccumulator -= dt;
    // Tested before the decrement below, so 0 stays up until the next running frame, which sounds
    // the alarm.
    if (m_seconds <= 0)
    {
        g_secondAccumulator = 1.0f;
        m_running = 0;
        m_seconds = 0;
        if (m_soundOn && m_alarmSound)
            PlaySound(m_alarmSound);
        return;
    }
    if (g_secondAccumulator < 0)
    {
        // Adding 1 instead of resetting keeps the overshoot: -0.02 becomes 0.98. One call drops at
        // most one second; after a long frame the remainder carries into later calls.
        g_secondAccumulator += 1.0f;
        --m_seconds;
        if (m_soundOn && m_seconds > 0 && m_seconds <= m_warningSeconds && m_tickSound)
            PlaySound(m_tickSound);
    }
}

void ClockDisplay::PlaySound(EngineStream stream)
{
    EngineRef engine;
    if (engine && stream)
        engine->PlayStream(stream, false, 100);
}

void ClockDisplay::DrawNumber(int value, float x, float y)
{
    if (!m_digits)
        return;
    BYTE digits[16];
    const int n = Digits(value, digits);
    // Three digits of width 10 start at x - 10, which puts the middle one at x.
    float at = x - m_digitWidth * static_cast<float>(n - 1) * 0.5f;
    for (int i = n - 1; i >= 0; --i)
    {
        m_digits->SetFrame(digits[i]);
        m_digits->Draw(at, y);
        at += m_digitWidth;
    }
}

void ClockDisplay::DrawBackground(float x, float y)
{
    if (m_background)
        m_background->Draw(x, y);
}
