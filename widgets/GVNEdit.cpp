// Edit box: typing, IME characters, keys, paste, window scrolling, caret drawing.
#include "widgets/GVNEdit.h"

#include "engine/EngineMessages.h"
#include "gui/GfxFont.h"
#include "gui/XmlElement.h"
#include "widgets/Clipboard.h"
#include "widgets/WidgetSupport.h"

#include <algorithm>

namespace
{
// Edits one line of UTF-16 text and draws the part of it that fits the box. The visible part runs
// from m_windowStart up to, but not including, m_windowEnd; m_caret is an index into the whole
// text, and m_caretX is its cached screen position. HandleMessage sends keys and characters to the
// editing methods. InsertAt does not move the caret, so its callers advance m_caret, then call
// FitWindow and PlaceCaret in that order. The blink counter is shared by all boxes.
int g_blink = 0; // caret blink counter shared by every box, 0-29
} // namespace

GVNEdit::GVNEdit()
{
    SetBackColor(0xAFF0F0F0);
    m_highlight.blend = 3;
}

GVNEdit::~GVNEdit()
{
    GVNEdit::FreeResources();
}

bool GVNEdit::Create(int x, int y, int w, int h, Font_Desc font, int maxLength, bool border, int editType)
{
    SetPosition(x, y);
    m_width = w;
    m_height = h;
    SetMaxLength(maxLength);
    SetBackColor(0xAFF0F0F0);
    ResetHighlight();
    SetFont(font);
    m_caretColor = font.color;
    m_border = border;
    m_editType = editType;
    return true;
}

bool GVNEdit::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != 4)
        return false;
    int size = 0;
    if (!e->GetInt("Left", &m_x) || !e->GetInt("Top", &m_y) || !e->GetInt("Width", &m_width) ||
        !e->GetInt("Height", &m_height) || !e->GetInt("EditSize", &size))
        return false;
    SetMaxLength(size);
    SetBackColor(0xAFF0F0F0);
    ResetHighlight();
    widgets::ReadFlag(e, "Border", &m_border);
    (void)e->GetInt("EditType", &m_editType);
    if (!widgets::ReadColor(e, "CursorColor", &m_caretColor))
        m_caretColor = 0xFF000000;
    LoadFontFromXml(e);
    return true;
}

void GVNEdit::SetMaxLength(int n)
{
    // Setting the limit also empties the text and resets the three indices, so a text has to be
    // set after this call.
    m_maxLength = std::clamp(n, 0, kMaxLength);
    m_text.clear();
    m_windowStart = m_caret = m_windowEnd = 0;
}

void GVNEdit::SetText(const char* text)
{
    if (!text)
        return;
    m_text = widgets::ToWide(text);
    // The limit counts UTF-16 units, and a longer text loses its end.
    if (m_text.size() > static_cast<std::size_t>(m_maxLength))
        m_text.resize(static_cast<std::size_t>(m_maxLength));
    m_windowStart = 0;
    // Caret and window end both start at the end of the text, so FitWindow cuts from the left and
    // a long text shows its tail.
    m_caret = m_windowEnd = static_cast<int>(m_text.size());
    FitWindow();
    PlaceCaret();
}

const char* GVNEdit::GetText()
{
    // The converted copy lives in the box, so the returned pointer holds only until the next
    // GetText or FreeResources.
    m_narrow = widgets::ToAnsi(m_text);
    return m_narrow.c_str();
}

void GVNEdit::SetBackColor(DWORD color)
{
    for (EngineVertex& v : m_highlight.v)
        v.color = color;
}

void GVNEdit::SetHighlightRect(int w, int h)
{
    const float x = m_absX;
    const float y = m_absY;
    const float xs[4] = {x, x + static_cast<float>(w), x + static_cast<float>(w), x};
    const float ys[4] = {y, y, y + static_cast<float>(h), y + static_cast<float>(h)};
    for (int i = 0; i < 4; ++i)
    {
        m_highlight.v[i].x = xs[i];
        m_highlight.v[i].y = ys[i];
    }
}

void GVNEdit::FreeResources()
{
    m_text.clear();
    m_text.shrink_to_fit();
    m_narrow.clear();
    m_narrow.shrink_to_fit();
    m_windowStart = m_caret = m_windowEnd = 0;
}

bool GVNEdit::InsertAt(int i, char16_t ch)
{
    // Edit type 2 takes digits only. A refused character changes nothing, and the result tells the
    // caller whether to advance the caret.
    if (m_editType == 2 && (ch < u'0' || ch > u'9'))
        return false;
    if (static_cast<int>(m_text.size()) >= m_maxLength)
        return false;
    i = std::clamp(i, 0, static_cast<int>(m_text.size()));
    m_text.insert(m_text.begin() + i, ch);
    // The window grows by the new character even if it no longer fits; FitWindow corrects that
    // afterwards.
    m_windowEnd = std::min(m_windowEnd + 1, static_cast<int>(m_text.size()));
    return true;
}

int GVNEdit::Measure(int from, int to)
{
    GfxFont* font = m_font.font;
    const int size = static_cast<int>(m_text.size());
    // Out-of-range indices are clamped, and an empty range or a missing font measures 0, so
    // callers need no checks of their own.
    from = std::clamp(from, 0, size);
    to = std::clamp(to, 0, size);
    if (!font || to <= from)
        return 0;
    const std::u16string part =
        m_text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    return static_cast<int>(font->MeasureString(part.c_str()).cx);
}

void GVNEdit::FitWindow()
{
    // Measured from the start of the text only to decide whether to enter the loop; a text that
    // fits as a whole leaves the window alone. Inside, the real window is measured.
    int w = Measure(0, m_windowEnd);
    while (w > m_width && m_windowStart < m_windowEnd)
    {
        w = Measure(m_windowStart, m_windowEnd);
        if (w > m_width)
        {
            // Cuts on the right until the window ends at the caret, then on the left, so the caret
            // stays inside. With a width of 50, ten characters of 10 pixels each and the caret at
            // the end, the window goes from 0-10 to 5-10.
            if (m_windowEnd == m_caret)
                ++m_windowStart;
            else
                --m_windowEnd;
        }
    }
}

void GVNEdit::PlaceCaret()
{
    m_caretX = static_cast<int>(m_absX) + Measure(m_windowStart, m_caret);
}

void GVNEdit::KeepCaretVisible()
{
    const int size = static_cast<int>(m_text.size());
    if (m_caret >= m_windowStart && m_caret <= m_windowEnd)
    {
        PlaceCaret();
        return;
    }
    if (m_caret < m_windowStart)
    {
        // The arrow keys move the caret by one, so one step back puts the window start on the
        // caret. Characters that no longer fit are dropped on the right, and the caret sits at the
        // left edge.
        --m_windowStart;
        while (m_windowEnd > m_windowStart && Measure(m_windowStart, m_windowEnd) > m_width)
            --m_windowEnd;
        m_caretX = static_cast<int>(m_absX);
        return;
    }
    // The caret passed the right end by one: window 0-5 with the caret at 6 becomes 1-6. A wide
    // new character may push out more than one on the left, which the loop does.
    ++m_windowStart;
    m_windowEnd = std::min(m_windowEnd + 1, size);
    while (m_windowStart < m_caret && Measure(m_windowStart, m_caret) > m_width)
        ++m_windowStart;
    m_caretX = static_cast<int>(m_absX) + Measure(m_windowStart, m_caret);
}

void GVNEdit::OnKeyDown(int vk)
{
    const int size = static_cast<int>(m_text.size());
    switch (vk)
    {
    case VK_BACK:
    {
        if (m_caret <= 0)
            return;
        --m_caret;
        // Scrolls back by one if the window had room before the erase, so hidden text on the left
        // returns while deleting. In a box 50 wide with characters of 10, a window of 5-10 becomes
        // 5-9 at the first key and 4-8 at the second.
        if (m_windowStart > 0 && Measure(m_windowStart, m_windowEnd) < m_width)
            --m_windowStart;
        m_text.erase(static_cast<std::size_t>(m_caret), 1);
        // The caret already stands on the erased position, so it cannot exceed the new size and
        // the clamp bounds stay in order. The next line pulls the window start back if the caret
        // was at its left edge.
        m_windowEnd = std::clamp(m_windowEnd - 1, m_caret, static_cast<int>(m_text.size()));
        m_windowStart = std::min(m_windowStart, m_caret);
        PlaceCaret();
        return;
    }
    case VK_RETURN:
        OnEnter();
        return;
    case VK_LEFT:
        if (m_caret <= 0)
            return;
        --m_caret;
        KeepCaretVisible();
        return;
    case VK_RIGHT:
        if (m_caret < size)
        {
            ++m_caret;
            KeepCaretVisible();
        }
        ResetHighlight();
        return;
    case VK_DELETE:
        if (m_caret < size)
        {
            m_text.erase(static_cast<std::size_t>(m_caret), 1);
            m_windowEnd = std::min(m_windowEnd, static_cast<int>(m_text.size()));
            // The characters after the caret moved left; show as many as fit.
            while (m_windowEnd < static_cast<int>(m_text.size()) &&
                   Measure(m_windowStart, m_windowEnd + 1) <= m_width)
                ++m_windowEnd;
            PlaceCaret();
        }
        ResetHighlight();
        return;
    default:
        return;
    }
}

bool GVNEdit::OnImeChar(unsigned code)
{
    if (static_cast<int>(m_text.size()) >= m_maxLength || code < 128)
        return false;
    // The code holds two bytes with the first one in the high half: 0xB0A1 becomes B0, A1. The
    // pair has to convert to exactly one UTF-16 unit, or it is refused.
    const char bytes[2] = {static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
    const std::u16string wide = widgets::ToWide(std::string_view(bytes, 2));
    if (wide.size() != 1)
        return false;
    return InsertAt(m_caret, wide[0]);
}

void GVNEdit::Paste()
{
    IClipboard* clipboard = GetClipboard();
    if (!clipboard)
        return;
    const std::optional<std::string> text = clipboard->GetText();
    if (!text)
        return;
    for (char16_t ch : widgets::ToWide(*text))
    {
        if (static_cast<int>(m_text.size()) >= m_maxLength)
            break;
        // A refused character is skipped and the rest still goes in: pasting 1a2 into a digit box
        // inserts 12. The window is fitted once, after the loop.
        if (InsertAt(m_caret, ch))
            ++m_caret;
    }
    FitWindow();
    PlaceCaret();
}

int GVNEdit::GetCharIndexAt(float x, float y)
{
    if (!m_font.font)
        return 0;
    ToLocal(&x, &y);
    return m_font.font->IndexAtPoint(m_text.c_str(), x, y);
}

void GVNEdit::OnLButtonDown(float x, float y)
{
    SetFocus();
    // m_caretX is in screen pixels and goes stale when the box moves, so it is worked out again
    // here. The caret index stays as it was.
    FitWindow();
    PlaceCaret();
    GVNFontControl::OnLButtonDown(x, y);
}

void GVNEdit::OnLButtonUp(float x, float y)
{
    GVNFontControl::OnLButtonUp(x, y);
}

bool GVNEdit::HandleMessage(UINT msg, WPARAM wParam, LPARAM, float x, float y)
{
    if (!m_visible || !m_enabled)
        return false;
    // Checked ahead of the switch for every message, so a key that arrives while the button is
    // held outside the box already finds the focus gone.
    if (m_engine && m_engine->IsKeyDown(VK_LBUTTON) && !HitTest(x, y) && HasFocus())
        KillFocus();
    switch (msg)
    {
    case WM_KEYDOWN:
        if (!HasFocus())
            return false;
        // With Ctrl down the key does nothing here, but a focused box still reports it as handled.
        if (!(m_engine && m_engine->IsKeyDown(VK_CONTROL)))
            OnKeyDown(static_cast<int>(wParam));
        return true;
    case WM_CHAR:
        // Takes codes 32 to 126. Backspace and Enter produce lower codes and are handled as key
        // presses instead.
        if (HasFocus() && wParam > 31 && wParam < 127 && static_cast<int>(m_text.size()) < m_maxLength)
        {
            if (InsertAt(m_caret, static_cast<char16_t>(wParam)))
            {
                ResetHighlight();
                ++m_caret;
                FitWindow();
                PlaceCaret();
            }
        }
        return false;
    case WM_LBUTTONDOWN:
        if (!HitTest(x, y))
            return false;
        OnLButtonDown(x, y);
        return true;
    case WM_LBUTTONUP:
        if (!HitTest(x, y))
            return false;
        OnLButtonUp(x, y);
        return true;
    case WM_IME_CHAR:
        if (!HasFocus() || !OnImeChar(static_cast<unsigned>(wParam)))
            return false;
        ++m_caret;
        FitWindow();
        PlaceCaret();
        return true;
    default:
        return false;
    }
}

void GVNEdit::Render(float, float)
{
    if (!m_visible)
        return;
    GfxFont* font = m_font.font;
    if (font)
        font->SetTint(m_color, -1);
    // Zero stands for a caret not placed yet and falls back to the left edge of the box.
    if (m_caretX == 0)
        m_caretX = static_cast<int>(m_absX);
    if (m_border && m_engine)
        m_engine->DrawRectOutline(m_absX, m_absY, m_absX + static_cast<float>(m_width),
                                  m_absY + static_cast<float>(m_height), 0xFFFFFFFF, 0.5f);
    const int size = static_cast<int>(m_text.size());
    // The clamps keep the start within the text, since substr throws for a position past the end.
    const int from = std::clamp(m_windowStart, 0, size);
    const int to = std::clamp(m_windowEnd, from, size);
    if (font && to > from)
    {
        const std::u16string shown =
            m_text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        font->DrawString(m_absX, m_absY, shown.c_str());
    }
    // Drawn after the text, so the quad lies over it.
    if (m_engine)
        m_engine->DrawQuad(&m_highlight);
    if (HasFocus())
    {
        // The caret shows for 20 of every 30 steps. The counter advances once for each drawing of
        // a focused box, so the blink speed follows the frame rate.
        if (g_blink < 20 && m_engine)
        {
            const float y = static_cast<float>(static_cast<int>(m_absY));
            const float fontSize = font ? font->GetPointSize() : 0.0f;
            m_engine->DrawLine(static_cast<float>(m_caretX + 1), y, static_cast<float>(m_caretX + 1),
                               y + fontSize, m_caretColor, 0.0f);
        }
        g_blink = (g_blink + 1) % 30;
    }
}
