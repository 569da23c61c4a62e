// Font control: font requests from code and layouts.
#include "widgets/GVNFontControl.h"

#include "gui/GfxFont.h"
#include "gui/XmlElement.h"
#include "widgets/WidgetSupport.h"

#include <cstring>

// Gives a text widget its font and tint. LoadFontFromXml and SetFont both end in SetFontFace,
// which asks the GUI manager for a font and keeps the returned record; the colour, gap, size and
// measuring methods then work on the font in that record. Without a font, measuring returns 0 and
// the colour and gap setters do nothing.
GVNFontControl::GVNFontControl() = default;

void GVNFontControl::LoadFontFromXml(XmlElement* e)
{
    Font_Desc desc;
    const char* face = e ? e->GetString("FontName") : nullptr;
    if (face)
    {
        desc.SetFace(face);
        if (!e->GetInt("FontSize", &desc.size))
            desc.size = 16;
        (void)widgets::ReadColor(e, "FontColor", &desc.color);
        widgets::ReadFlag(e, "FontAntialias", &desc.antialias);
        widgets::ReadFlag(e, "FontItalic", &desc.italic);
        widgets::ReadFlag(e, "FontBold", &desc.bold);
    }
    // Without a FontName, desc still holds its defaults here, so a layout that names no font
    // requests the default description.
    SetFont(desc);
}

void GVNFontControl::SetFont(Font_Desc desc)
{
    // Forces an end on the face text, since a caller may have filled the whole array without a
    // terminator.
    desc.face[sizeof desc.face - 1] = '\0';
    SetFontFace(desc.face, desc.size, desc.color, desc.bold, desc.italic, desc.antialias);
}

void GVNFontControl::SetFontFace(const char* face, int size, DWORD color, bool bold, bool italic,
                                 bool antialias)
{
    if (Plessor* gui = CreateGUI())
        m_font = gui->GetFont(face, size, bold, italic, antialias);
    // The colour is not part of the font request, so it goes onto the font object as a tint; with
    // no GUI manager, the font already held is tinted.
    m_color = color;
    if (m_font.font)
        m_font.font->SetTint(color, -1);
}

void GVNFontControl::SetFontObject(GfxFont* font)
{
    if (!font)
        return;
    m_font.font = font;
    m_color = font->GetTint(0);
}

void GVNFontControl::SetFontColor(DWORD color, int corner)
{
    if (!m_font.font)
        return;
    m_color = color;
    m_font.font->SetTint(color, corner);
}

DWORD GVNFontControl::GetFontColor(int corner)
{
    return m_font.font ? m_font.font->GetTint(corner) : 0;
}

void GVNFontControl::SetCharGap(float gap)
{
    if (m_font.font)
        m_font.font->SetCharGap(gap);
}

float GVNFontControl::GetFontSize()
{
    return m_font.font ? m_font.font->GetPointSize() : 0.0f;
}

int GVNFontControl::GetTextWidth(const char* text)
{
    if (!m_font.font || !text)
        return 0;
    const std::u16string wide = widgets::ToWide(text);
    return static_cast<int>(m_font.font->MeasureString(wide.c_str()).cx);
}

int GVNFontControl::GetTextHeight(const char* text)
{
    if (!m_font.font || !text)
        return 0;
    const std::u16string wide = widgets::ToWide(text);
    return static_cast<int>(m_font.font->MeasureString(wide.c_str()).cy);
}
