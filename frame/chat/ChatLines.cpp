#include "frame/chat/ChatLines.h"

#include "frame/chat/FaceCode.h"

namespace TXR
{

ChatLines::ChatLines(const IGlyphMetrics& metrics, const ChatGeometry& geometry)
    : m_metrics(metrics), m_geo(geometry)
{
    if (m_geo.maxRow <= 0)
        m_geo.maxRow = 50;
}

int ChatLines::Measure(std::u16string_view text) const
{
    int x = 0;
    for (std::size_t i = 0; i < text.size();)
    {
        if (FaceCodeAt(text, i) >= 0)
        {
            x += m_geo.faceWidth;
            i += kFaceCodeLength;
            continue;
        }
        x = int(float(x) + m_metrics.Advance(text[i]));
        ++i;
    }
    return x;
}

void ChatLines::Clear()
{
    m_rows.clear();
    m_lineCount = 0;
    m_contentHeight = 0;
    m_offset = 0;
}

void ChatLines::AddLine(std::u16string_view text, DWORD colour, int icon)
{
    if (m_lineCount >= m_geo.maxRow)
        Clear();
    LayOut(text, colour, icon, false);
    UpdateScrollOffset();
}

void ChatLines::AppendText(DWORD colour, std::u16string_view text)
{
    LayOut(text, colour, -1, !m_rows.empty());
    UpdateScrollOffset();
}

void ChatLines::LayOut(std::u16string_view text, DWORD colour, int icon, bool continuation)
{
    const int W = m_geo.textWidth;
    const int I = m_geo.indent;
    // A continuation goes on behind the last piece of the last row.
    int x = continuation ? m_rows.back().x - I + Measure(m_rows.back().text) : 0;
    std::size_t start = 0;
    std::size_t pos = 0;
    bool hasFace = false;
    bool first = true;

    auto emit = [&](std::size_t end) {
        const int height = hasFace ? m_geo.faceHeight : I;
        Emit(text.substr(start, end - start), colour, first ? icon : -1, height, first && continuation,
             first && !continuation);
        first = false;
        start = end;
        x = 0;
        hasFace = false;
    };

    while (pos < text.size())
    {
        const bool rowEmpty = pos == start;
        const int face = FaceCodeAt(text, pos);
        if (face >= 0)
        {
            // A row that holds nothing yet takes the face even when it is too wide, so that
            // every row makes progress.
            if (m_geo.faceWidth + I + x < W || (rowEmpty && !(first && continuation)))
            {
                x += m_geo.faceWidth;
                pos += kFaceCodeLength;
                hasFace = true;
                continue;
            }
            emit(pos);
            continue;
        }
        if (text[pos] == u'\n')
        {
            ++pos;
            emit(pos);
            continue;
        }
        const int next = int(float(x) + m_metrics.Advance(text[pos]));
        if (next + I < W || (rowEmpty && !(first && continuation)))
        {
            x = next;
            ++pos;
            continue;
        }
        emit(pos);
    }
    if (pos > start)
        emit(pos);
}

void ChatLines::Emit(std::u16string_view piece, DWORD colour, int icon, int height, bool continuation, bool head)
{
    if (continuation)
    {
        ChatRow& last = m_rows.back();
        // Nothing of the appended text fits behind the last row: the text starts on new rows.
        if (piece.empty())
            return;
        ChatRow row;
        row.text.assign(piece);
        row.colour = colour;
        row.icon = icon;
        row.x = last.x + Measure(last.text);
        if (height <= last.height)
        {
            row.y = last.y;
            row.height = last.height;
        }
        else
        {
            m_contentHeight += height - last.height;
            row.y = last.y + height - last.height;
            row.height = height;
            // Every piece of the row moves down together.
            const int oldY = last.y;
            for (auto it = m_rows.rbegin(); it != m_rows.rend() && it->y == oldY; ++it)
            {
                it->y = row.y;
                it->height = height;
            }
        }
        m_rows.push_back(std::move(row));
        return;
    }
    ChatRow row;
    row.text.assign(piece);
    row.colour = colour;
    row.icon = icon;
    row.x = m_geo.indent;
    row.head = head;
    row.height = height;
    row.y = m_rows.empty() ? height - m_geo.pointSize : m_rows.back().y + height;
    ++m_lineCount;
    m_contentHeight += height;
    m_rows.push_back(std::move(row));
}

void ChatLines::SetScrollPosition(float position)
{
    m_scrollPos = position < 0 ? 0 : (position > 1 ? 1 : position);
    UpdateScrollOffset();
}

void ChatLines::SetViewHeight(int height)
{
    m_geo.height = height > 0 ? height : 1;
    UpdateScrollOffset();
}

void ChatLines::UpdateScrollOffset()
{
    // The last row's descenders stand below the rows: the band keeps room for them.
    const int extent = m_contentHeight > 0 ? m_contentHeight + m_geo.below : 0;
    if (extent <= m_geo.height)
    {
        m_scrollPos = 1.0f;
        m_offset = 0;
        return;
    }
    const int wanted = int(m_scrollPos * float(extent - m_geo.height));
    // The band starts at the top of a row's text: its first row shows whole, and nothing shows of
    // the row above it, whose descenders reach into the gap between the two texts. That row is
    // the first of a message: a message wrapped over several rows shows whole or not at all, never
    // its last rows without the first. Only a message taller than the band itself, whose first
    // row lies above the place wanted with no other message after it, starts at a row of its own.
    m_offset = wanted;
    const ChatRow* firstRow = nullptr;
    for (const ChatRow& row : m_rows)
    {
        if (row.y < wanted)
            continue;
        if (!firstRow)
            firstRow = &row;
        if (row.head)
        {
            m_offset = row.y;
            return;
        }
    }
    if (firstRow)
        m_offset = firstRow->y;
}

bool ChatLines::IsNearView(const ChatRow& row) const
{
    const int r = row.y - m_offset;
    return r > -32 && r < m_geo.height + 32;
}

} // namespace TXR
