// Match notices rising through a band of the screen, the queue form's turning flag, the digit
// rows of the match forms, and the UTF-8 to code page 936 conversion they share.
#pragma once

#include "platform/WinTypes.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace TXR
{

// Converts srcLength bytes of UTF-8 into code page 936 in out (at most outSize bytes,
// terminated when there is room). Returns the bytes written, or 0 with out untouched when the
// text is not UTF-8, is empty, holds more than 2048 UTF-16 units or more than outSize of them,
// or does not fit out.
int Utf8ToLocal(unsigned outSize, const char* src, char* out, int srcLength);

namespace match
{

// The notice form of match rooms (its labels and their rise). The card game has an animation
// form of the same name in its own namespace.
class MyAni
{
public:
    enum Notice : int
    {
        GameStart = 0,
        TableOk = 1,
        WaitTable = 2,
        EliminateScore = 3,
        PromotionTips = 4,
        NoticeCount = 5,
    };
    static constexpr const char* kLabelNames[NoticeCount] = {"GAME_START", "TABLE_OK", "WAIT_TABLE",
                                                             "ELIMINATE_SCORE", "PROMOTION_TIPS"};
    static constexpr int kStartRow = 700; // a shown notice starts here (relative to the form)
    static constexpr int kVanishRow = 180;
    static constexpr int kBandTop = 220; // screen rows where notices are seen
    static constexpr int kBandHeight = 100;

    struct Label
    {
        bool exists = false;
        bool visible = false;
        int x = 0;
        float y = 0;
        std::string text; // code page 936
    };

    // Measures a label text (code page 936) in its font, in pixels.
    using MeasureText = std::function<int(int notice, const std::string& text)>;

    // Labels that exist in the layout; all start hidden.
    MyAni(std::array<bool, NoticeCount> present, int formWidth, MeasureText measure);

    // Shows one notice from the start row, hiding every other.
    void ShowNotice(int index);
    // Hides every label at once.
    void HideAll();
    // One frame: every visible label rises by the rise speed; above the vanish row it hides.
    void Update();
    // The start text of a heat: kind 0 the preliminary, kind 1 the final heat.
    void SetRoundText(int heat, int kind);
    // Sets the start text as it stands (code page 936).
    void SetStartText(const std::string& text);
    // Takes a higher elimination score; the same score twice changes nothing.
    void SetEliminateScore(int score);
    // The server's promotion text (UTF-8); kept as it was when it cannot be converted.
    void SetPromotionTips(int length, const char* utf8Text);

    [[nodiscard]] const Label& LabelAt(int index) const
    {
        return m_labels.at(static_cast<std::size_t>(index));
    }

private:
    std::array<Label, NoticeCount> m_labels{}; // by notice index
    int m_formWidth = 0;                       // width of the form
    MeasureText m_measure;                     // label text widths
    float m_riseSpeed = 1.0f;                  // pixels per frame
    int m_lastEliminateScore = 0;              // the last score shown
};

// The queue form's flag: the angle it turns by while the form is drawn.
class QueueFlag
{
public:
    // One drawing of the form; false (and no turn) for a looker-on, who never sees the form.
    bool Advance(bool isWatcher);
    [[nodiscard]] int Angle() const { return m_angle; }

private:
    int m_angle = 0; // degrees, steps of 5
};

} // namespace match

// A number drawn as a row of digit glyphs: glyph k of the animation is digit k, 10 the
// separator and 11 the minus sign.
class DigitNumber
{
public:
    enum class Align
    {
        Left = 0,
        Centre = 1,
        Right = 2,
    };
    static constexpr int kSeparatorGlyph = 10;
    static constexpr int kMinusGlyph = 11;

    DigitNumber(Align align, float anchorX, float glyphWidth);

    // Takes a value; a negative one shows the minus glyph, else withSeparator the separator.
    void SetNumber(int value, bool withSeparator = false);
    [[nodiscard]] int Value() const { return m_value; }
    // Glyphs in drawing order (the extra glyph, then the most significant digit first).
    [[nodiscard]] std::vector<int> DrawOrder() const;
    [[nodiscard]] int GlyphCount() const { return static_cast<int>(m_glyphs.size()); }
    [[nodiscard]] float GlyphWidth() const { return m_glyphWidth; }
    // Offset of the first glyph from the drawing position.
    [[nodiscard]] float OffsetX() const { return m_offsetX; }

private:
    Align m_align;             // where the row stands against the anchor
    float m_anchorX = 0;       // the animation's anchor x
    float m_glyphWidth = 0;    // frame width of the animation
    int m_value = 0;           // the value shown
    std::vector<int> m_glyphs; // least significant digit first, then the extra glyph
    float m_offsetX = 0;       // drawing offset of the row
};

} // namespace TXR
