/*
 * Shows the chat's rows and keeps the line layout and the scroll bar in step. Text arrives in code
 * page 936, becomes UTF-16 and is broken into rows by ChatLines, after which UpdateScrollOffset
 * recomputes the offset from the bar. Render marks the faces it draws in m_facesInUse; the next
 * Update of the visible area animates those and clears the marks. m_lines stays null until
 * CreateWithSprites succeeds, and the methods that need it return early before that.
 */
#include "frame/chat/ChatText.h"

#include "frame/chat/FaceCode.h"
#include "frame/chat/FacePictureStore.h"
#include "gui/GfxFont.h"
#include "gui/ResManager.h"
#include "gui/SkorvSprite.h"
#include "platform/Text.h"

namespace TXR
{
namespace
{

std::u16string Wide(const char* gbk)
{
    // A null pointer counts as empty text, and a conversion without a value gives an empty string.
    return platform::GbkToUtf16(gbk ? gbk : "", platform::Conversion::Lossy).value_or(std::u16string());
}

} // namespace

ChatText::ChatText(FacePictureStore& faces, GfxFont* font, ResManager* resources)
    : m_faces(faces), m_font(font), m_resources(resources), m_metrics(std::make_unique<FontMetrics>(font))
{
}

ChatText::~ChatText()
{
    // m_scroll is a member and is destroyed before the GVNForm base, so it has to leave the child
    // list first.
    RemoveChild(&m_scroll);
}

bool ChatText::Create(int maxRow, int left, int top, int width, int height, const char* thumb, const char* up,
                      const char* down)
{
    SkorvSprite* t = thumb && m_resources ? m_resources->FindSprite(thumb) : nullptr;
    SkorvSprite* u = up && m_resources ? m_resources->FindSprite(up) : nullptr;
    SkorvSprite* d = down && m_resources ? m_resources->FindSprite(down) : nullptr;
    return CreateWithSprites(maxRow, left, top, width, height, t, u, d);
}

bool ChatText::CreateWithSprites(int maxRow, int left, int top, int width, int height, SkorvSprite* t,
                                 SkorvSprite* u, SkorvSprite* d)
{
    // A non-null m_lines means the area exists already, so a second creation is refused.
    if (!t || !u || !d || m_lines)
        return false;
    m_fullWidth = width;
    m_thumb = t;
    m_up = u;
    m_down = d;
    // The bar begins where the text ends: a width of 300 with a thumb 16 wide gives 296, used both
    // as the text width and as the bar's x.
    const int textWidth = static_cast<int>(float(width) - 0.25f * t->GetWidth());
    m_x = left;
    m_y = top;
    m_width = textWidth;
    m_height = height;
    if (!m_scroll.Create(textWidth, 0, 1, height, t, u, d, 0, 4))
        return false;
    m_scroll.SetPos(1.0f);
    m_scroll.m_evScroll.Bind(this, &ChatText::UpdateScrollOffset);
    m_scroll.m_evThumbTrack.Bind(this, &ChatText::UpdateScrollOffset);
    AddChild(&m_scroll);
    // The icons have to be loaded before the geometry is filled in, because the height of icon 0
    // becomes the indent.
    m_faces.LoadIcons(m_resources);
    SkorvSprite* icon0 = m_faces.Icon(0);
    ChatGeometry geo;
    geo.maxRow = maxRow;
    geo.textWidth = textWidth;
    geo.height = height;
    geo.indent = icon0 ? static_cast<int>(icon0->GetHeight()) : 16;
    geo.faceWidth = m_faces.FaceWidth();
    geo.faceHeight = m_faces.FaceHeight();
    geo.pointSize = m_font ? static_cast<int>(m_font->GetPointSize()) : 12;
    // The glyph font's descenders reach about a third of the size below the row's text.
    geo.below = (geo.pointSize + 2) / 3;
    m_lines = std::make_unique<ChatLines>(*m_metrics, geo);
    UpdatePosition();
    return true;
}

void ChatText::SetHeight(int height)
{
    if (!m_lines || height <= 0 || height == m_height)
        return;
    m_height = height;
    RemoveChild(&m_scroll);
    // A bar too short for its arrows and thumb is left out: its arrows would lie under the thumb.
    if (m_scroll.Create(m_width, 0, 1, height, m_thumb, m_up, m_down, 0, 4) && m_scroll.GetTrackLength() > 0)
        AddChild(&m_scroll);
    m_lines->SetViewHeight(height);
    // The bar goes to the bottom before the offset is read from it, which brings the newest lines
    // into view.
    m_scroll.SetPos(1.0f);
    UpdateScrollOffset();
}

void ChatText::AddLine(const char* text, DWORD colour, int icon)
{
    if (!m_lines || !text)
        return;
    m_lines->AddLine(Wide(text), colour, icon);
    UpdateScrollOffset();
}

void ChatText::AppendText(DWORD colour, const char* text)
{
    if (!m_lines || !text)
        return;
    m_lines->AppendText(colour, Wide(text));
    UpdateScrollOffset();
}

void ChatText::Clear()
{
    if (m_lines)
        m_lines->Clear();
}

void ChatText::UpdateScrollOffset()
{
    if (!m_lines)
        return;
    // A bar too short for its thumb to move (a lowered box's two rows) cannot scroll: the area
    // shows the newest lines.
    m_lines->SetScrollPosition(m_scroll.GetTrackLength() > 0 ? m_scroll.GetPos() : 1.0f);
    m_scroll.SetPos(m_lines->ScrollPosition());
}

void ChatText::Render(float scaleX, float scaleY)
{
    if (!m_visible || !m_lines || !m_engine)
        return;
    const ChatGeometry& g = m_lines->Geometry();
    m_engine->SetClipRect(static_cast<int>(m_absX), static_cast<int>(m_absY), m_fullWidth, g.height);
    for (const ChatRow& row : m_lines->Rows())
    {
        if (!m_lines->IsNearView(row))
            continue;
        if (m_font)
            m_font->SetTint(row.colour, -1);
        // Content coordinates become screen coordinates: a row at y 200, in an area at 50 scrolled
        // by 120, is drawn at 130.
        const int top = static_cast<int>(float(row.y) + m_absY - float(m_lines->ScrollOffset()));
        if (row.icon >= 0 && row.icon < FacePictureStore::kIconCount)
            m_faces.DrawPicture(row.icon, m_absX, float(top - 8), true);
        float pen = float(row.x);
        const std::u16string_view text = row.text;
        for (std::size_t i = 0; i < text.size();)
        {
            const int face = FaceCodeAt(text, i);
            if (face >= 0)
            {
                // The face's lower edge falls at top + pointSize: 24 pixels high beside a 12-point
                // font, it starts 12 pixels above the text.
                m_faces.DrawPicture(face, m_absX + pen, float(top - (g.faceHeight - g.pointSize)), false);
                m_facesInUse[static_cast<std::size_t>(face)] = true;
                pen += float(g.faceWidth);
                i += kFaceCodeLength;
                continue;
            }
            if (text[i] != u'\n')
            {
                if (m_font)
                    m_font->DrawGlyph(m_absX + pen, float(top), text[i]);
                // The pen loses its fraction after each glyph, the same rule as
                // ChatLines::Measure, so drawing keeps to the measured width: two advances of 6.5
                // from 10 end at 22, not 23.
                pen = float(static_cast<int>(pen + m_metrics->Advance(text[i])));
            }
            ++i;
        }
    }
    GVNForm::Render(scaleX, scaleY);
    m_engine->SetClipRect(0, 0, 0, 0);
}

void ChatText::Update()
{
    GVNForm::Update();
    if (!m_visible || !m_engine)
        return;
    const float dt = m_engine->GetFrameDelta();
    // A face drawn in several rows still advances once per call, and one that Render no longer
    // reaches stands still.
    for (std::size_t i = 0; i < m_facesInUse.size(); ++i)
        if (m_facesInUse[i])
        {
            m_faces.Animate(static_cast<int>(i), dt);
            m_facesInUse[i] = false;
        }
}

} // namespace TXR
