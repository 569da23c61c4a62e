// The speech bubbles of the table: one per view seat, text laid out in lines with inline faces
// and shown page by page. Plain logic: the widget draws what Layout returns.
#pragma once

#include "frame/chat/GlyphMetrics.h"
#include "platform/WinTypes.h"

#include <string>
#include <vector>

namespace TXR
{

// A bubble's picture position and the text area inside the picture, in pixels.
struct BubbleArea
{
    int x = 0, y = 0;
    int textX = 0, textY = 0;
    int textWidth = 0, textHeight = 0;
};

// One glyph or face of the page a bubble shows, at its screen position.
struct BubblePiece
{
    bool face = false;
    int value = 0; // the UTF-16 code unit, or the face number
    int x = 0, y = 0;
};

class BubbleBoard
{
public:
    static constexpr std::size_t kMaxText = 511; // characters kept per bubble

    // metrics is borrowed and must outlive the board. faceWidth and faceHeight are the size of
    // face 0: every face takes that advance, and it is the line height.
    BubbleBoard(const IGlyphMetrics& metrics, int faceWidth, int faceHeight);
    BubbleBoard(const BubbleBoard&) = delete;
    BubbleBoard& operator=(const BubbleBoard&) = delete;

    // Appends a bubble for the next view seat; style is an index into the styles that the
    // caller keeps (-1: no picture, the bubble is never drawn). The same style is remembered as
    // the bubble style of that number.
    void AddBubble(int style, const BubbleArea& area);
    [[nodiscard]] std::size_t Count() const { return m_bubbles.size(); }

    // Shows text on a seat from its first page. Out-of-range seats do nothing. An empty text, a
    // zero line height or an area without room for a glyph hides the bubble instead.
    void SetText(WORD seat, std::u16string_view text, DWORD colour);
    void SetPosition(WORD seat, int x, int y);
    // Picks one of the remembered styles; an index at or past their number does nothing.
    void SetStyle(WORD seat, WORD style);
    void SetSecondsPerPage(float seconds) { m_secondsPerPage = seconds; }

    // Advances every showing bubble by dt seconds (the caller skips it while hidden).
    void Update(float dt);

    [[nodiscard]] bool IsShowing(WORD seat) const;
    [[nodiscard]] float Remaining(WORD seat) const;
    [[nodiscard]] int Style(WORD seat) const;
    [[nodiscard]] const BubbleArea* Area(WORD seat) const;
    [[nodiscard]] DWORD Colour() const { return m_colour; }
    // Pixel width of the last text set.
    [[nodiscard]] int TextWidth() const { return m_textWidth; }

    // The page of the seat's bubble for this frame: turns the page when its time came, then
    // lays it out. Empty when the bubble is hidden or has no picture.
    [[nodiscard]] std::vector<BubblePiece> Layout(WORD seat);

    // Pixel width of a text with the faces of this board.
    [[nodiscard]] int Measure(std::u16string_view text) const;

private:
    struct Bubble
    {
        int style = -1;
        BubbleArea area;
        std::u16string text;
        int linesPerPage = 0;
        float remaining = 0;
        float elapsed = 0;
        std::size_t drawPos = 0;
        std::size_t pageStart = 0;
        int drawnPx = 0;
        int pageStartPx = 0;
    };

    const IGlyphMetrics& m_metrics;
    int m_faceWidth;
    int m_faceHeight;
    std::vector<Bubble> m_bubbles;
    std::vector<int> m_styles;
    float m_secondsPerPage = 3.0f;
    DWORD m_colour = 0xFF000000;
    int m_textWidth = 0;
};

} // namespace TXR
