// The match ranking list form.
#include "frame/match/forms/UserRankForm.h"

#include "gui/Plessor.h"
#include "gui/XmlElement.h"
#include "widgets/GVNImage.h"
#include "widgets/GVNLabel.h"
#include "widgets/WidgetSupport.h"

#include <cstdlib>

namespace TXR
{

// Draws the match ranking as a grid of text cells under header pictures. While the layout loads,
// CreateCustomChild sets the font and appends columns from left to right, and Sync later builds
// the cells from those columns and the book's rows. UserRankForm owns the list, and its Refresh
// rebuilds the book before Sync, because Sync only reads the rows as they are.
UserRankList::UserRankList(UserRankBook& book) : m_book(book) {}

UserRankList::~UserRankList()
{
    // The child list holds plain pointers to widgets these vectors own, so they are taken out
    // before the members are freed.
    for (auto& cell : m_cells)
        RemoveChild(cell.get());
    for (auto& header : m_headers)
        RemoveChild(header.get());
}

bool UserRankList::LoadLayout(const char* file)
{
    return LoadFromXml(file);
}

bool UserRankList::CreateCustomChild(XmlElement* e)
{
    if (!e)
        return false;
    if (e->GetType() == 101)
    {
        m_font.SetFace(e->GetString("FontName"));
        (void)e->GetInt("FontSize", &m_font.size);
        // The colour is decimal text and its top byte is forced to FF: "255" becomes 0xFF0000FF.
        if (const char* colour = e->GetString("FontColor"))
            m_font.color = static_cast<DWORD>(std::strtoul(colour, nullptr, 10)) | 0xFF000000u;
        return true;
    }
    if (e->GetType() != 100)
        return false;
    int top = 0;
    int frames = 1;
    int length = 0;
    int id = 0;
    int height = 0;
    if (!e->GetInt("Top", &top) || !e->GetInt("Frame", &frames) || !e->GetInt("Length", &length) ||
        !e->GetInt("ID", &id) || !e->GetInt("Height", &height))
        return false;
    // A column may stand further right than the end of the one before ("Indent", from the list's
    // left edge): the first one keeps the header strip inside the panel's border.
    int indent = 0;
    // m_headerWidth is the left edge of the next column. Indent can only push it right: 30 moves a
    // first column from 0 to 30, but is ignored once the edge is at 100.
    if (e->GetInt("Indent", &indent) && indent > m_headerWidth)
        m_headerWidth = indent;
    auto image = std::make_unique<GVNImage>();
    if (!image->SetSprite(widgets::FindSprite(e->GetString("Command")), frames, 0))
        return false;
    const int imageWidth = image->GetWidth();
    // Centres the picture in its column: length 100 and picture 60 give offset 20. With length 40
    // the offset is 0 and the column widens to 60.
    const int offset = length < imageWidth ? 0 : (length - imageWidth) / 2;
    if (length < imageWidth)
        length = imageWidth;
    image->SetParent(this);
    image->SetPosition(m_headerWidth + offset, top);
    // Stored before the width is added, since x is this column's left edge.
    m_columns.push_back({id, m_headerWidth, length});
    m_headerWidth += length;
    // Each column overwrites the header height, so the last one in the layout decides where the
    // rows start.
    m_headerHeight = height > 0 ? height : image->GetHeight();
    AddChild(image.get());
    m_headers.push_back(std::move(image));
    return true;
}

void UserRankList::Sync()
{
    for (auto& cell : m_cells)
        RemoveChild(cell.get());
    m_cells.clear();
    const int rowHeight = RowHeight();
    // Only whole rows count: height 200, header 30 and row height 20 give 170 / 20 = 8 rows.
    const int fit = rowHeight > 0 ? (GetHeight() - m_headerHeight) / rowHeight : 0;
    int row = 0;
    for (DWORD user : m_book.Rows())
    {
        if (row >= fit)
            break;
        for (const Column& column : m_columns)
        {
            auto cell = std::make_unique<GVNLabel>();
            const std::string text = m_book.CellText(column.id, user);
            if (!cell->Create(column.x, m_headerHeight + row * rowHeight, column.width, rowHeight, m_font,
                              text.c_str(), true))
                continue;
            cell->SetParent(this);
            cell->UpdatePosition();
            AddChild(cell.get());
            m_cells.push_back(std::move(cell));
        }
        ++row;
    }
}

const char* UserRankList::CellShown(int row, int column) const
{
    // Cells lie row by row: with 3 columns, row 2 and column 1 give index 7. A negative argument
    // wraps here, but the checks below reject it before the index is used.
    const std::size_t index =
        static_cast<std::size_t>(row) * m_columns.size() + static_cast<std::size_t>(column);
    return row >= 0 && column >= 0 && static_cast<std::size_t>(column) < m_columns.size() &&
                   index < m_cells.size()
               ? m_cells[index]->GetText()
               : "";
}

UserRankForm::UserRankForm(Plessor* gui, UserRankBook& book) : m_gui(gui), m_book(book) {}

UserRankForm::~UserRankForm()
{
    // Runs while m_list is still alive, so the manager drops its pointer before the list is
    // deleted.
    if (m_registered && m_gui && m_list)
        m_gui->RemoveControl(m_list.get());
}

bool UserRankForm::Load()
{
    if (m_list)
        return false;
    auto list = std::make_unique<UserRankList>(m_book);
    if (!list->LoadLayout("Skin/UserRank.xml"))
        return false;
    m_list = std::move(list);
    if (m_gui)
    {
        m_gui->AddControl(m_list.get(),
                          m_list->GetLayer() == 0 ? 7u : static_cast<unsigned>(m_list->GetLayer()));
        m_registered = true;
    }
    return true;
}

void UserRankForm::Refresh()
{
    // Before a successful Load the book is not rebuilt either.
    if (!m_list)
        return;
    m_book.Rebuild();
    m_list->Sync();
}

} // namespace TXR
