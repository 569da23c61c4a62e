// Labels and area texts.
#include "widgets/GVNLabel.h"

#include "gui/GfxFont.h"
#include "gui/SkorvSprite.h"
#include "gui/XmlElement.h"
#include "platform/Text.h"
#include "widgets/WidgetSupport.h"

#include <cstdio>
#include <fstream>
#include <iterator>

// Keeps text as coloured runs and derives from it, in Layout, the single line that plain mode
// draws. The text setters change m_text and then call Layout, which fills m_display, m_displayWide
// and m_textWidth; Render only reads them. Plain mode paints m_displayWide in m_color, while
// coloured mode hands the runs to DrawColorString. The area text shares this storage but draws
// from the runs in either mode. Layout depends on the font and the width, so both are set before
// the text.
GVNLabel::GVNLabel() = default;

GVNLabel::~GVNLabel()
{
    // The qualified name shows which version runs: inside a destructor a virtual call cannot reach
    // a derived class.
    GVNLabel::FreeResources();
}

bool GVNLabel::Create(int x, int y, int w, int h, Font_Desc font, const char* text, bool centre)
{
    m_x = x;
    m_y = y;
    m_width = w;
    m_height = h;
    UpdatePosition();
    m_center = centre;
    // The font goes first because SetText runs Layout, which measures with it. A null text leaves
    // the earlier text in place.
    SetFont(font);
    SetText(text);
    return true;
}

bool GVNLabel::LoadFromElement(XmlElement* e)
{
    if (!e || (e->GetType() != 2 && e->GetType() != 9))
        return false;
    if (!e->GetInt("Left", &m_x) || !e->GetInt("Top", &m_y) || !e->GetInt("Width", &m_width) ||
        !e->GetInt("Height", &m_height))
        return false;
    widgets::ReadFlag(e, "Visible", &m_visible);
    // Font before caption, as in Create. Center may follow the caption because only Render reads
    // it.
    LoadFontFromXml(e);
    SetText(e->GetString("Caption"));
    widgets::ReadFlag(e, "Center", &m_center);
    return true;
}

void GVNLabel::FreeResources()
{
    // The sprite draws from the texture, so it goes before the texture is freed. Zeroing the
    // handle lets a second call skip the free.
    m_backSprite.reset();
    if (m_backTexture && m_engine)
        m_engine->FreeTexture(m_backTexture);
    m_backTexture = 0;
}

void GVNLabel::SetTextInColor(const char* text, DWORD color)
{
    if (!text)
        return;
    m_text.Clear();
    m_text.Append(text, color);
    Layout();
    m_colored = false;
}

void GVNLabel::SetText(const char* text)
{
    SetTextInColor(text, m_color);
}

void GVNLabel::SetNumber(int n)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%d", n);
    // The run takes the font's colour, where SetText uses m_color. A plain label does not show the
    // difference, since Render tints with m_color, but an area text passes its runs to
    // DrawColorString.
    SetTextInColor(buffer, GetFontColor(0));
}

void GVNLabel::SetFloat(float f)
{
    char buffer[1024];
    // Six decimals: 1.5 becomes 1.500000.
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(f));
    SetTextInColor(buffer, GetFontColor(0));
}

void GVNLabel::SetInt64(long long n)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%lld", n);
    SetTextInColor(buffer, GetFontColor(0));
}

void GVNLabel::SetColorText(ColorString text)
{
    m_text = std::move(text);
    Layout();
    m_colored = true;
}

void GVNLabel::AppendText(const char* text)
{
    if (!text)
        return;
    m_text.Append(text, GetFontColor(0));
    Layout();
}

void GVNLabel::AppendColorText(ColorString* text)
{
    if (!text)
        return;
    m_text.AppendString(text);
    Layout();
}

const char* GVNLabel::GetText() const
{
    const char* text = m_text.GetText();
    return text ? text : "";
}

bool GVNLabel::SetBackgroundImage(const char* file, int dx, int dy)
{
    if (!file)
        return false;
    FreeResources();
    if (m_engine)
        m_backTexture = m_engine->LoadTexture(file, 0, false, 0);
    m_backSprite = std::make_unique<SkorvSprite>(m_backTexture, 0.0f, 0.0f, 0.0f, 0.0f);
    m_backX = dx;
    m_backY = dy;
    return true;
}

void GVNLabel::SetSize(int w, int h)
{
    m_width = w;
    m_height = h;
    Layout();
}

void GVNLabel::Layout()
{
    m_display.clear();
    m_displayWide.clear();
    m_runCopy = *m_text.GetRuns();
    long total = 0;
    // Negative lengths count as 0, so the cast below cannot wrap. Runs of 5, -1 and 10 give 15;
    // with 12 bytes of text, 12 are covered.
    for (const ColorRun& run : m_runCopy)
        total += run.length > 0 ? run.length : 0;
    const std::string& bytes = m_text.GetBytes();
    // The runs may claim more than the text holds; the text of a label stops at 1,023 bytes.
    const std::size_t covered = std::min<std::size_t>(static_cast<std::size_t>(total), bytes.size());
    const std::string_view text =
        platform::GbkCut(std::string_view(bytes).substr(0, covered), static_cast<std::size_t>(kMaxTextBytes));
    m_textLength = static_cast<int>(text.size());
    GfxFont* font = m_font.font;
    const std::u16string wide = widgets::ToWide(text);
    // Without a font the width is 0 and the text stays uncut.
    m_textWidth = font ? static_cast<int>(font->MeasureString(wide.c_str()).cx) : 0;
    if (font && m_width < m_textWidth)
    {
        // With index 8 at the right edge, seven UTF-16 units stay before the dots; index 0 or 1
        // leaves the dots alone. m_textWidth keeps the full width, by which Render tells cut text
        // from text that fits.
        const int under = font->IndexAtPoint(wide.c_str(), static_cast<float>(m_width), 0.0f);
        const std::size_t keep = static_cast<std::size_t>(std::max(under - 1, 0));
        const std::string head =
            widgets::ToAnsi(std::u16string_view(wide).substr(0, std::min(keep, wide.size())));
        // The cut line with its "..." stays within 1,023 bytes.
        m_display = std::string(platform::GbkCut(head, static_cast<std::size_t>(kMaxTextBytes) - 3)) + "...";
    }
    else
    {
        m_display = std::string(text);
    }
    m_displayWide = widgets::ToWide(m_display);
}

void GVNLabel::Render(float, float)
{
    if (!m_visible)
        return;
    if (m_backSprite)
        m_backSprite->Draw(m_absX + static_cast<float>(m_backX), m_absY + static_cast<float>(m_backY));
    GfxFont* font = m_font.font;
    if (!font)
        return;
    const int x = static_cast<int>(m_absX);
    const int y = static_cast<int>(m_absY);
    if (m_colored)
    {
        DrawColorString(&m_text, font, x, y, m_width, 0, true, true, 0xFFFFFFFF, 0);
        return;
    }
    const int dy = (m_height - static_cast<int>(font->GetPointSize())) / 2;
    // In a label 100 wide, text of 60 starts at 20; text of 130 has been cut and starts at the
    // left edge.
    const int dx = m_center && m_textWidth <= m_width ? (m_width - m_textWidth) / 2 : 0;
    font->SetTint(m_color, -1);
    if (!m_displayWide.empty())
        font->DrawString(m_absX + static_cast<float>(dx), m_absY + static_cast<float>(dy),
                         m_displayWide.c_str());
}

bool GVNAreaText::Create(int x, int y, int w, int h, Font_Desc font, const char* text)
{
    return GVNLabel::Create(x, y, w, h, font, text, false);
}

bool GVNAreaText::LoadTextFile(const char* path)
{
    if (!path)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text runs up to the first NUL byte, as a zero-terminated string does.
    m_text.Clear();
    m_text.Append(content.c_str(), GetFontColor(0));
    Layout();
    return true;
}

void GVNAreaText::Render(float, float)
{
    if (!m_visible || !m_font.font)
        return;
    // All of m_text is passed, so the 1,023-byte limit on m_display does not shorten an area text
    // here.
    DrawColorString(&m_text, m_font.font, static_cast<int>(m_absX), static_cast<int>(m_absY), m_width,
                    m_height, true, false, 0xFFFFFFFF, 0);
}
