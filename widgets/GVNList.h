// One row of a multi-column list: label cells, a background and a selection highlight.
#pragma once

#include "engine/Skorv.h"
#include "widgets/FontDesc.h"
#include "widgets/GVNWinContainer.h"

class GVNLabel;
class SkorvSprite;

// One row of a multi-column list: label cells at column positions, an optional background
// sprite (borrowed) and a highlight while selected. The row owns its cells.
class GVNList : public GVNWinContainer
{
public:
    static constexpr unsigned kCellIdBase = 0xFFFF0000u; // cell c has id kCellIdBase + c

    GVNList();
    ~GVNList() override;

    // reserved is not read; one centred zero-width label per column at the row's own x.
    [[nodiscard]] bool Create(int x, int y, int reserved, int h, int w, int columns, Font_Desc font);
    void SetColumnX(int c, int x);
    // Places cell c at x with width w; later cells move by the change in width.
    void SetColumn(int c, int x, int w);
    // Later cells move left by the cell's width; the cell is deleted.
    void RemoveColumn(int c);
    void SetCellText(int c, const char* text);
    void ShowCell(int c, bool visible);
    [[nodiscard]] GVNLabel* GetCell(int c) const;
    void SetBackground(SkorvSprite* s) { m_background = s; }
    // Selecting takes the focus, deselecting gives it up.
    void SetSelected(bool selected);
    [[nodiscard]] bool IsSelected() const { return m_selected; }
    [[nodiscard]] int GetColumnCount() const { return m_columnCount; }
    // Always 0: cells are placed by SetColumn.
    [[nodiscard]] int GetColumnWidth() const { return m_columnWidth; }

    void Render(float scaleX, float scaleY) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

private:
    int m_columnCount = 0;               // cells made by Create
    int m_columnWidth = 0;               // 0: cells are placed by SetColumn
    bool m_selected = false;             // the highlight is shown
    EngineQuad m_highlight{};            // translucent quad over the row
    SkorvSprite* m_background = nullptr; // drawn behind the cells; borrowed
};
