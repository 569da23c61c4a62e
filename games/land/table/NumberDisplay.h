// NumberDisplay and ClockDisplay: integers drawn with a digit animation, and the turn clock.
#pragma once

#include "engine/Skorv.h"

#include <memory>

class SkorvSprite;
class SpriteAnimation;

// Frames of a digit animation: 0..9 the digits, then the sign glyphs.
enum class DigitGlyph : BYTE
{
    Plus = 10,
    Minus = 11,
    Times = 12,
};

// Draws an integer with one frame per glyph, optionally behind a plus, minus or times sign, with
// its left edge, centre or right edge at the drawing point. UI thread only.
class NumberDisplay
{
public:
    enum class Align : int
    {
        Left = 0,
        Centre = 1,
        Right = 2,
    };

    // Copies the animation (null: the display draws nothing) and shows 0 without a sign.
    NumberDisplay(const SpriteAnimation* digits, Align alignment);
    ~NumberDisplay();
    NumberDisplay(const NumberDisplay&) = delete;
    NumberDisplay& operator=(const NumberDisplay&) = delete;

    // Shows value: a negative value gets the minus sign, otherwise plus (or else times) adds its
    // sign before the digits.
    void SetNumber(int value, bool plus = false, bool times = false);
    [[nodiscard]] int GetNumber() const { return m_value; }
    // Glyph frames, least significant digit first and the sign last; see GetGlyphCount.
    [[nodiscard]] const BYTE* GetGlyphs() const { return m_glyphs; }
    [[nodiscard]] int GetGlyphCount() const { return m_glyphCount; }
    // Draws the glyphs, sign first, from the aligned left edge.
    void Render(float x, float y);

    float m_x = 0; // where the owner draws it
    float m_y = 0;

private:
    std::unique_ptr<SpriteAnimation> m_digits; // own copy of the digit animation, null = none
    int m_value = 0;                           // the number shown
    Align m_alignment;                         // which edge falls on the drawing x
    BYTE m_glyphs[32]{};                       // frames, least significant digit first
    BYTE m_glyphCount = 0;                     // glyphs used
    float m_glyphWidth = 0;                    // frame width of the animation
    float m_offsetX = 0;                       // from the layout step
    float m_offsetY = 0;
};

// The count-down clock of the acting seat: a background and a number of whole seconds that drops
// once per second of frame time. The owner starts it by setting m_seconds, m_warningSeconds,
// m_soundOn and m_running. UI thread only.
class ClockDisplay
{
public:
    // Copies both pictures (either may be null: that part is not drawn).
    ClockDisplay(const SkorvSprite* background, const SpriteAnimation* digits);
    virtual ~ClockDisplay();
    ClockDisplay(const ClockDisplay&) = delete;
    ClockDisplay& operator=(const ClockDisplay&) = delete;

    // One frame of dt seconds while running: a second passes whenever the shared accumulator
    // drops below 0; the frame after the seconds reach 0 stops the clock (and plays the alarm).
    void Update(float dt);
    // Draws value's decimal digits centred on x.
    void DrawNumber(int value, float x, float y);
    // Draws the background with its hot spot at (x, y).
    void DrawBackground(float x, float y);

    // The one-second accumulator that every clock of the program shares; tests put it back to 1.
    static void ResetSecondAccumulator();
    [[nodiscard]] static float GetSecondAccumulator();

    EngineStream m_tickSound = 0;  // played at each new second up to the warning seconds, 0 = none
    EngineStream m_alarmSound = 0; // played once when the clock stops, 0 = none
    int m_seconds = 0;             // seconds left
    int m_warningSeconds = 0;      // ticks sound only at or below this
    BYTE m_soundOn = 0;            // the ticks and the alarm may sound
    BYTE m_running = 0;            // counting and drawn
    float m_x = 0;                 // both pairs start at the background's hot spot
    float m_y = 0;
    float m_x2 = 0;
    float m_y2 = 0;
    float m_backWidth = 0; // background size
    float m_backHeight = 0;
    float m_digitWidth = 0; // digit frame size
    float m_digitHeight = 0;

protected:
    // Plays a tick or the alarm once at full volume (the engine's stream player).
    virtual void PlaySound(EngineStream stream);

private:
    std::unique_ptr<SkorvSprite> m_background; // own copy, null = none
    std::unique_ptr<SpriteAnimation> m_digits; // own copy, null = none
};
