/*
 * Keeps one speech bubble per seat and splits its text into timed pages of glyphs and faces.
 * SetText measures the text and turns its page count into a display time, which Update runs down.
 * Layout picks the page from the elapsed time and returns its pieces in screen coordinates. It
 * stores its reading position in the bubble, so its result depends on earlier calls as well as on
 * the clock.
 */
#include "frame/chat/BubbleBoard.h"

#include "frame/chat/FaceCode.h"

namespace TXR
{

BubbleBoard::BubbleBoard(const IGlyphMetrics& metrics, int faceWidth, int faceHeight)
    : m_metrics(metrics), m_faceWidth(faceWidth), m_faceHeight(faceHeight)
{
}

void BubbleBoard::AddBubble(int style, const BubbleArea& area)
{
    Bubble b;
    b.style = style;
    b.area = area;
    m_bubbles.push_back(b);
    // Each bubble's first style is also kept here, so SetStyle can give one seat the style another
    // was created with.
    m_styles.push_back(style);
}

int BubbleBoard::Measure(std::u16string_view text) const
{
    float sum = 0;
    for (std::size_t i = 0; i < text.size();)
    {
        if (FaceCodeAt(text, i) >= 0)
        {
            sum += float(m_faceWidth);
            i += kFaceCodeLength;
            continue;
        }
        // Cuts to whole pixels after each glyph, as Layout does: two advances of 7.6 give 14, not
        // 15.
        sum = float(int(sum + m_metrics.Advance(text[i])));
        ++i;
    }
    return int(sum);
}

void BubbleBoard::SetText(WORD seat, std::u16string_view text, DWORD colour)
{
    if (seat >= m_bubbles.size())
        return;
    // One colour serves the whole board, so new text on one seat recolours the others too.
    m_colour = colour;
    Bubble& b = m_bubbles[seat];
    b.text.assign(text.substr(0, kMaxText));
    m_textWidth = Measure(b.text);
    b.elapsed = 0;
    b.drawPos = b.pageStart = 0;
    b.drawnPx = b.pageStartPx = 0;
    b.linesPerPage = m_faceHeight > 0 ? b.area.textHeight / m_faceHeight : 0;
    const long long capacity = static_cast<long long>(b.linesPerPage) * b.area.textWidth;
    // Nothing to show, or no room to show it in: the bubble stays hidden rather than counting
    // pages of an area that holds nothing.
    if (b.text.empty() || m_textWidth <= 0 || capacity <= 0)
    {
        b.remaining = 0;
        return;
    }
    // Rounds up to whole pages. With 2 lines of 200 pixels, 400 pixels make one page and 401 make
    // two; at 3 seconds a page, that is 6 seconds.
    const long long pages = (m_textWidth - 1) / capacity + 1;
    b.remaining = float(pages) * m_secondsPerPage;
}

void BubbleBoard::SetPosition(WORD seat, int x, int y)
{
    if (seat >= m_bubbles.size())
        return;
    m_bubbles[seat].area.x = x;
    m_bubbles[seat].area.y = y;
}

void BubbleBoard::SetStyle(WORD seat, WORD style)
{
    if (seat >= m_bubbles.size() || style >= m_styles.size())
        return;
    m_bubbles[seat].style = m_styles[style];
}

void BubbleBoard::Update(float dt)
{
    for (Bubble& b : m_bubbles)
        if (b.remaining > 0)
        {
            b.remaining -= dt;
            b.elapsed += dt;
        }
}

bool BubbleBoard::IsShowing(WORD seat) const
{
    return seat < m_bubbles.size() && m_bubbles[seat].remaining > 0;
}

float BubbleBoard::Remaining(WORD seat) const
{
    return seat < m_bubbles.size() ? m_bubbles[seat].remaining : 0.0f;
}

int BubbleBoard::Style(WORD seat) const
{
    return seat < m_bubbles.size() ? m_bubbles[seat].style : -1;
}

const BubbleArea* BubbleBoard::Area(WORD seat) const
{
    return seat < m_bubbles.size() ? &m_bubbles[seat].area : nullptr;
}

std::vector<BubblePiece> BubbleBoard::Layout(WORD seat)
{
    std::vector<BubblePiece> out;
    if (seat >= m_bubbles.size())
        return out;
    Bubble& b = m_bubbles[seat];
    if (b.remaining <= 0 || b.style < 0 || b.linesPerPage <= 0 || m_secondsPerPage <= 0)
        return out;

    const long long pageIndex = static_cast<long long>(b.elapsed / m_secondsPerPage);
    // Turns the page or repeats it. With 400-pixel pages and 390 pixels laid out, page index 1
    // asks for 400, so a new page starts at 390. Once that page has brought the count to 600, the
    // next call goes back to 390 and lays out the same page again.
    if (b.drawnPx < pageIndex * b.linesPerPage * b.area.textWidth)
    {
        b.pageStart = b.drawPos;
        b.pageStartPx = b.drawnPx;
    }
    else
    {
        b.drawPos = b.pageStart;
        b.drawnPx = b.pageStartPx;
    }

    const int left = b.area.x + b.area.textX;
    const int top = b.area.y + b.area.textY;
    int line = 0;
    int cx = 0;
    const std::u16string_view text = b.text;
    while (b.drawPos < text.size())
    {
        const int face = FaceCodeAt(text, b.drawPos);
        const int w = face >= 0 ? m_faceWidth : int(m_metrics.Advance(text[b.drawPos]));
        if (cx + w > b.area.textWidth)
        {
            // Leaves drawPos on the piece that did not fit, so the next page begins with it.
            if (line + 1 >= b.linesPerPage)
                break;
            ++line;
            cx = 0;
        }
        const int lineTop = top + line * m_faceHeight;
        BubblePiece p;
        p.face = face >= 0;
        p.value = face >= 0 ? face : int(text[b.drawPos]);
        p.x = left + cx;
        // Glyphs sit a third of the face height below the line top: 8 pixels for a height of 24.
        p.y = face >= 0 ? lineTop : lineTop + m_faceHeight / 3;
        out.push_back(p);
        cx += w;
        b.drawnPx += w;
        b.drawPos += face >= 0 ? kFaceCodeLength : 1;
    }
    return out;
}

} // namespace TXR
