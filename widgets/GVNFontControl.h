// Base of every widget that shows text: a font from the GUI manager's cache and a text colour.
#pragma once

#include "gui/GVNControl.h"
#include "gui/Plessor.h"
#include "widgets/FontDesc.h"

class GfxFont;

// Holds a copy of the manager's font record; the GfxFont belongs to the manager and is never
// freed here, so the control must not be drawn after Plessor::Cleanup.
class GVNFontControl : public GVNControl
{
public:
    GVNFontControl();
    ~GVNFontControl() override = default;

    // Reads FontName, FontSize, FontColor, FontAntialias, FontItalic, FontBold (the others only
    // when FontName is present) and sets the font.
    void LoadFontFromXml(XmlElement* e);
    // Takes the manager's font for desc and tints it with desc.color.
    void SetFont(Font_Desc desc);
    void SetFontFace(const char* face, int size, DWORD color, bool bold, bool italic, bool antialias);
    // Replaces only the font pointer (null is ignored); the colour becomes the font's tint.
    void SetFontObject(GfxFont* font);
    // Stores the colour and tints corner (-1 = all four); nothing without a font. See GetFontColor.
    void SetFontColor(DWORD color, int corner = -1);
    // The font's tint of a corner, 0 without a font.
    [[nodiscard]] DWORD GetFontColor(int corner = 0);
    void SetCharGap(float gap);
    // Point size of the font, 0 without one.
    [[nodiscard]] float GetFontSize();
    // Measured size of code-page-936 text (0 without a font or text).
    [[nodiscard]] int GetTextWidth(const char* text);
    [[nodiscard]] int GetTextHeight(const char* text);
    [[nodiscard]] GfxFont* GetFont() const { return m_font.font; }
    [[nodiscard]] DWORD GetColor() const { return m_color; }

protected:
    Font_Info m_font{};         // the manager's record; font pointer borrowed
    DWORD m_color = 0xFF000000; // text colour
};
