// Tab form pairing tab buttons with pages, and the multi-column list row.
#pragma once

#include "widgets/FontDesc.h"
#include "widgets/GVNWinContainer.h"

#include <vector>

class GVNButton;
class GVNForm;
class GVNLabel;
class SkorvSprite;

// Selecting a tab shows its page and disables its button; the other pages are hidden and their
// buttons enabled. Owned tabs (layout tabs) are deleted by RemoveAllTabs and the destructor.
// Main thread only.
class GVNTabForm : public GVNWinContainer
{
public:
    GVNTabForm();
    ~GVNTabForm() override;

    // Type 18: children in pairs of a button (3) and a page (15), either first.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    // Appends a tab (nothing when either is null); owned tabs become children.
    void AddTab(GVNForm* page, GVNButton* button, bool owned);
    void SelectTab(int index);
    void SelectTabByPage(GVNForm* page);
    void SelectTabByButton(GVNControl* button);
    // Deletes the owned tabs and empties the tab list and the pending parts.
    void RemoveAllTabs();
    // The tab whose button holds the point is selected; fires m_evLButtonDown. False on no hit.
    bool OnTabClick(float x, float y);
    [[nodiscard]] int GetTabCount() const { return static_cast<int>(m_tabs.size()); }
    [[nodiscard]] GVNForm* GetPage(int index) const;
    [[nodiscard]] GVNButton* GetButton(int index) const;

    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

private:
    struct Tab
    {
        int index;         // number of tabs before it
        GVNForm* page;     // the page
        GVNButton* button; // the tab button
        bool owned;        // deleted by RemoveAllTabs
    };
    template <typename Match> void SelectWhere(Match match);
    void FreePending();

    std::vector<Tab> m_tabs;              // in adding order
    GVNForm* m_pendingPage = nullptr;     // layout page waiting for its button, owned
    GVNButton* m_pendingButton = nullptr; // layout button waiting for its page, owned
};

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

    void Render(float scaleX, float scaleY) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

private:
    int m_columnCount = 0;               // cells made by Create
    int m_columnWidth = 0;               // 0: cells are placed by SetColumn
    bool m_selected = false;             // the highlight is shown
    EngineQuad m_highlight{};            // translucent quad over the row
    SkorvSprite* m_background = nullptr; // drawn behind the cells; borrowed
};
