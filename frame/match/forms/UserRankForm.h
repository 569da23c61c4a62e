// The match ranking list drawn as rows of name, rank and score under the layout's column headers.
#pragma once

#include "frame/match/UserRankBook.h"
#include "widgets/FontDesc.h"
#include "widgets/GVNForm.h"

#include <memory>
#include <vector>

class GVNImage;
class GVNLabel;
class Plessor;

namespace TXR
{

// The list: one header picture per column (layout elements of Type 100) and one text per cell.
class UserRankList final : public GVNForm
{
public:
    // `book` is borrowed and must outlive the list.
    explicit UserRankList(UserRankBook& book);
    ~UserRankList() override;

    // Loads the layout ("Skin/UserRank.xml"); false when the file fails.
    [[nodiscard]] bool LoadLayout(const char* file);
    // Column (Type 100: ID, Length, Top, Height, Frame, Command, Name, and Indent: its left edge
    // at least that far from the list's) and font (Type 101).
    [[nodiscard]] bool CreateCustomChild(XmlElement* element) override;
    // Rebuilds the shown rows from the book's rows in order, as many as fit.
    void Sync();
    // A row is the font's size and a gap, at least 20 px: the panel's players page holds the six
    // players of a match.
    [[nodiscard]] int RowHeight() const { return m_font.size + 8 > 20 ? m_font.size + 8 : 20; }
    // The text shown in a cell, for checks; empty outside the shown rows.
    [[nodiscard]] const char* CellShown(int row, int column) const;

private:
    struct Column
    {
        int id = 0;
        int x = 0;     // left edge in the list
        int width = 0; // cell width
    };

    UserRankBook& m_book;                             // standings and rows, borrowed
    Font_Desc m_font;                                 // cell font (Type 101)
    std::vector<Column> m_columns;                    // in layout order
    std::vector<std::unique_ptr<GVNImage>> m_headers; // column header pictures
    std::vector<std::unique_ptr<GVNLabel>> m_cells;   // shown cells, row by row
    int m_headerWidth = 0;                            // width of all columns
    int m_headerHeight = 0;                           // height of the header row
};

// The holder the frame keeps: owns the list and refreshes it; never registered itself.
class UserRankForm final : public GVNForm
{
public:
    UserRankForm(Plessor* gui, UserRankBook& book);
    ~UserRankForm() override;
    // Makes and loads the list unless it exists; registers the list (layer 7 when 0).
    [[nodiscard]] bool Load();
    // Rebuild of the book's rows, then the list shows them.
    void Refresh();
    [[nodiscard]] UserRankList* List() const { return m_list.get(); }

private:
    Plessor* m_gui;                       // the GUI manager, borrowed
    UserRankBook& m_book;                 // borrowed
    std::unique_ptr<UserRankList> m_list; // null until loaded
    bool m_registered = false;            // the list was added to the GUI manager
};

} // namespace TXR
