// One-line label cut with "..." and the wrapped area text, both over coloured text.
#pragma once

#include "widgets/ColorString.h"
#include "widgets/GVNFontControl.h"

#include <memory>
#include <string>
#include <vector>

class SkorvSprite;

// Shows its text on one line in the font colour (plain mode), cut with "..." when wider than the
// label, or its runs centred and wrapped in their own colours (coloured mode).
class GVNLabel : public GVNFontControl
{
public:
    static constexpr int kMaxTextBytes = 1023; // longer texts are measured and shown up to here

    GVNLabel();
    ~GVNLabel() override;

    [[nodiscard]] bool Create(int x, int y, int w, int h, Font_Desc font, const char* text, bool centre);
    // Type 2 or 9: Left, Top, Width, Height required; Visible, font attributes, Caption, Center.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    void FreeResources() override;
    void Render(float scaleX, float scaleY) override;

    // One run of text in the stored colour; plain mode. Null is ignored.
    void SetText(const char* text);
    void SetNumber(int n);
    void SetFloat(float f);
    void SetInt64(long long n);
    // A copy of text with its runs; coloured mode.
    void SetColorText(ColorString text);
    // Appends one run in the font's colour; the mode stays. Null is ignored.
    void AppendText(const char* text);
    void AppendColorText(ColorString* text);
    // The text (empty string when there is none).
    [[nodiscard]] const char* GetText() const;
    // The single line that plain mode draws.
    [[nodiscard]] const std::string& GetDisplayText() const { return m_display; }
    [[nodiscard]] int GetMeasuredWidth() const { return m_textWidth; }
    [[nodiscard]] bool IsColoredMode() const { return m_colored; }
    // Loads an image drawn at (dx, dy) from the label; false only for a null file.
    [[nodiscard]] bool SetBackgroundImage(const char* file, int dx, int dy);
    // Resizes the label and cuts its text again.
    void SetSize(int w, int h);

protected:
    // Measures the text and builds the display text.
    void Layout();
    void SetTextInColor(const char* text, DWORD color);

    std::vector<ColorRun> m_runCopy;           // runs of the text as last laid out
    ColorString m_text;                        // the text and its runs
    EngineTexture m_backTexture = 0;           // background image, owned
    std::unique_ptr<SkorvSprite> m_backSprite; // sprite over the background image
    std::string m_display;                     // plain-mode line: the text or its cut form
    std::u16string m_displayWide;              // m_display as drawn
    int m_textWidth = 0;                       // pixel width of the whole text
    int m_textLength = 0;                      // bytes of text covered by the runs
    int m_backX = 0;                           // background offset from the label
    int m_backY = 0;
    bool m_colored = false; // draw the runs in their colours
    bool m_center = false;  // Center: centre plain text that fits
};

// A block of coloured text wrapped to the width and cut at the height.
class GVNAreaText : public GVNLabel
{
public:
    GVNAreaText() = default;
    ~GVNAreaText() override = default;

    [[nodiscard]] bool Create(int x, int y, int w, int h, Font_Desc font, const char* text);
    // Reads the whole file as one run in the font colour; false (text unchanged) when it cannot be read.
    [[nodiscard]] bool LoadTextFile(const char* path);
    void Render(float scaleX, float scaleY) override;
};
