// The chat's line area as logic: rows with colours and icons, line breaking around inline faces,
// the history limit and the vertical scroll offset. The widget draws the rows it holds.
#pragma once

#include "frame/chat/GlyphMetrics.h"
#include "platform/WinTypes.h"

#include <deque>
#include <string>
#include <string_view>

namespace TXR
{

// One display row. y is the top of the text in content coordinates, x its left edge.
struct ChatRow
{
    std::u16string text; // may end with the newline that ended it
    DWORD colour = 0;
    int y = 0;
    int x = 0;
    int height = 0;
    int icon = -1; // 0..7, or -1
    bool head = false; // the first row of a message (the rows after it hold the wrapped rest)
};

struct ChatGeometry
{
    int maxRow = 50;     // rows before the next message clears the history (0 counts as 50)
    int textWidth = 0;   // width available to text, the indent included
    int height = 0;      // visible height of the area
    int indent = 0;      // left indent of every row and height of a row without faces
    int faceWidth = 0;   // size of face 0
    int faceHeight = 0;
    int pointSize = 12;  // the font's point size
    int below = 0;       // how far the glyphs reach below a row of text (descenders)
};

class ChatLines
{
public:
    // metrics is borrowed and must outlive the area.
    ChatLines(const IGlyphMetrics& metrics, const ChatGeometry& geometry);
    ChatLines(const ChatLines&) = delete;
    ChatLines& operator=(const ChatLines&) = delete;

    // Starts a new message; clears the history first when the row limit was reached.
    void AddLine(std::u16string_view text, DWORD colour, int icon);
    // Continues the last row with more text (a new message when there is no row).
    void AppendText(DWORD colour, std::u16string_view text);
    void Clear();

    // The scroll bar's position, 0 (top) .. 1 (bottom); recomputes the offset.
    void SetScrollPosition(float position);
    // The visible band's height (the rows keep their places); recomputes the offset.
    void SetViewHeight(int height);
    [[nodiscard]] float ScrollPosition() const { return m_scrollPos; }
    [[nodiscard]] int ScrollOffset() const { return m_offset; }
    [[nodiscard]] int ContentHeight() const { return m_contentHeight; }
    [[nodiscard]] int LineCount() const { return m_lineCount; }
    [[nodiscard]] const std::deque<ChatRow>& Rows() const { return m_rows; }
    [[nodiscard]] const ChatGeometry& Geometry() const { return m_geo; }

    // Whether a row lies close enough to the visible band to be drawn.
    [[nodiscard]] bool IsNearView(const ChatRow& row) const;
    // Pixel width of a text with this area's faces (pen truncated after every glyph).
    [[nodiscard]] int Measure(std::u16string_view text) const;

private:
    void LayOut(std::u16string_view text, DWORD colour, int icon, bool continuation);
    void Emit(std::u16string_view piece, DWORD colour, int icon, int height, bool continuation, bool head);
    void UpdateScrollOffset();

    const IGlyphMetrics& m_metrics;
    ChatGeometry m_geo;
    std::deque<ChatRow> m_rows;
    int m_contentHeight = 0;
    int m_offset = 0;
    int m_lineCount = 0;
    float m_scrollPos = 1.0f;
};

} // namespace TXR
