/*
 * Keeps the in-game user list on screen in step with a model that decides row order, columns and
 * texts. Loading the layout turns column elements into header pictures and model columns, then
 * finds the list form and sliders that later calls rely on. Row calls ask the model for a user's
 * index and work on the row widget there, and slider events shift the rows. Rows are owned here
 * while the list form holds plain pointers to them, so a row must leave the form before it is
 * destroyed.
 */
#include "frame/userlist/CUserList.h"

#include "engine/EngineMessages.h"
#include "frame/chat/FacePictureStore.h"
#include "gui/Plessor.h"
#include "gui/SkorvSprite.h"
#include "gui/XmlElement.h"
#include "widgets/GVNImage.h"
#include "widgets/GVNList.h"
#include "widgets/GVNListbox.h"
#include "widgets/GVNScrollBar.h"
#include "widgets/WidgetSupport.h"

#include <cstring>

namespace TXR
{
namespace
{

constexpr int kColumnElement = 100;
constexpr int kFontElement = 101;

} // namespace

UserListForm::UserListForm(Plessor* gui, FacePictureStore& faces, std::function<void(DWORD)> showUserMenu)
    : m_gui(gui), m_faces(faces), m_showUserMenu(std::move(showUserMenu))
{
}

UserListForm::~UserListForm()
{
    if (m_listForm)
        for (auto& [index, row] : m_rows)
            m_listForm->RemoveChild(row.get());
    m_rows.clear();
    // Registration is the last part of a successful load, so after a failed one there is nothing
    // to remove.
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

// Takes a font element, which sets the row font and colour, or a column element, which becomes a
// header picture plus a model column. A column is refused if one of its numbers or its picture is
// missing.
bool UserListForm::CreateCustomChild(XmlElement* e)
{
    if (e->GetType() == kFontElement)
    {
        if (const char* face = e->GetString("FontName"))
        {
            // Clearing the array and copying one byte less than its size keeps the name
            // zero-terminated even when it is too long.
            std::memset(m_font.face, 0, sizeof m_font.face);
            std::strncpy(m_font.face, face, sizeof m_font.face - 1);
        }
        int size = 0;
        (void)e->GetInt("FontSize", &size);
        m_font.size = size;
        // NormalColor wins over LookonColor. The text is read as decimal and the top byte is
        // forced to 0xFF: "255" gives 0xFF0000FF, and with neither attribute the colour is opaque
        // black.
        const char* colour = e->GetString("NormalColor");
        if (!colour)
            colour = e->GetString("LookonColor");
        m_normalColour = (colour ? static_cast<DWORD>(std::strtoul(colour, nullptr, 10)) : 0u) | 0xFF000000u;
        m_model.SetFontSize(m_font.size);
        return false;
    }
    if (e->GetType() != kColumnElement || !m_header)
        return false;
    int top = 0, frames = 1, length = 0, id = 0, height = 0;
    if (!e->GetInt("Top", &top) || !e->GetInt("Frame", &frames) || !e->GetInt("Length", &length) ||
        !e->GetInt("ID", &id) || !e->GetInt("Height", &height))
        return false;
    bool visible = true;
    widgets::ReadFlag(e, "Visible", &visible);
    SkorvSprite* sprite = widgets::FindSprite(e->GetString("Command"));
    auto image = std::make_unique<GVNImage>();
    if (!sprite || !image->SetSprite(sprite, frames, 0))
        return false;
    // The picture is ready before the model hears of the column, so a missing sprite leaves no
    // column without a header.
    const auto result =
        m_model.AddColumn(id, length, image->GetWidth(), image->GetHeight(), top, height, visible);
    if (result == UserListModel::ColumnResult::AlternativeHeader)
    {
        m_model.SetHasAlternativeHeader(true);
        return true;
    }
    const UserListColumn& c = m_model.Columns().back();
    image->SetVisible(visible);
    image->SetPosition(c.headerX, c.headerY);
    image->SetId(static_cast<int>(kHeaderImageId | static_cast<DWORD>(id)));
    GVNImage* raw = image.release();
    m_header->AddNamedChild(raw, e->GetString("Name"));
    m_header->AddChild(raw);
    return true;
}

bool UserListForm::LoadLayout(const char* path)
{
    // CreateCustomChild rejects columns while there is no header form, so the header must exist
    // before the XML is loaded.
    m_header = std::make_unique<GVNForm>();
    (void)m_header->Create(0, 0, 0, 0, false);
    if (!LoadFromXml(path))
    {
        if (m_engine)
            m_engine->WriteLog("user list: %s did not load", path);
        return false;
    }
    m_listBg = dynamic_cast<GVNImage*>(FindByName("ListBG"));
    m_listBox = dynamic_cast<GVNListbox*>(FindByName("ListBox"));
    m_listForm = dynamic_cast<GVNForm*>(FindByName("ListForm"));
    m_hSlider = dynamic_cast<GVNScrollBar*>(FindByName("HSlider"));
    m_vSlider = dynamic_cast<GVNScrollBar*>(FindByName("VSlider"));
    // Rows and scrolling need these two; the other widgets may be absent and are checked before
    // use.
    if (!m_listForm || !m_vSlider)
    {
        if (m_engine)
            m_engine->WriteLog("user list: %s lacks ListForm or VSlider", path);
        return false;
    }
    // The layout position is kept as the base for scrolling, since SyncScroll later overwrites the
    // form's own.
    m_x0 = float(m_listForm->GetX());
    m_y0 = float(m_listForm->GetY());
    m_vSlider->m_evScroll.Bind(this, &UserListForm::SyncScroll);
    m_vSlider->m_evThumbTrack.Bind(this, &UserListForm::SyncScroll);
    if (m_hSlider)
    {
        m_hSlider->m_evScroll.Bind(this, &UserListForm::SyncScroll);
        m_hSlider->m_evThumbTrack.Bind(this, &UserListForm::SyncScroll);
        m_hSlider->SetPos(0);
    }
    if (m_listBox)
    {
        m_listBox->SetContentWidth(m_model.HeaderWidth());
        m_listBox->SetContentHeight(0);
    }
    m_header->SetParent(this);
    m_header->UpdatePosition();
    if (m_gui)
    {
        m_gui->AddControl(this, GetLayer() == 0 ? 7u : static_cast<unsigned>(GetLayer()));
        m_registered = true;
    }
    m_faces.LoadIcons(m_gui ? m_gui->GetResourceManager() : nullptr);
    return true;
}

GVNList* UserListForm::Row(int index) const
{
    const auto it = m_rows.find(index);
    return it == m_rows.end() ? nullptr : it->second.get();
}

// Writes one user's data into the row at index, making the widget on first use and reusing it on
// later refreshes.
void UserListForm::FillRow(const tagUserData& user, const char* levelText, int index)
{
    if (!m_listForm)
        return;
    GVNList* row = Row(index);
    if (!row)
    {
        Font_Desc font = m_font;
        font.color = m_normalColour;
        auto made = std::make_unique<GVNList>();
        (void)made->Create(0, m_model.RowY(index), 0, m_model.RowHeight(), m_model.HeaderWidth(),
                           static_cast<int>(m_model.Columns().size()), font);
        // The index sits above the low 16 bits: row 2 gets 0x20000 combined with the base.
        // RemoveRow must rebuild the id when an index changes.
        made->SetId(static_cast<int>((static_cast<unsigned>(index) << 16) | kUserListRowIdBase));
        row = made.get();
        m_listForm->AddChildBottom(row);
        m_rows[index] = std::move(made);
    }
    row->SetBackground(m_faces.Icon(UserListModel::RowIcon(user)));
    const std::vector<std::string> texts = m_model.FillRow(user, levelText);
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        const UserListColumn& c = m_model.Columns()[i];
        row->SetColumn(static_cast<int>(i), c.cellX, c.cellWidth);
        row->SetCellText(static_cast<int>(i), texts[i].c_str());
    }
    for (const UserListColumn& c : m_model.Columns())
        if (GVNControl* header = m_header->FindById(static_cast<int>(kHeaderImageId | static_cast<DWORD>(c.id))))
        {
            header->SetVisible(c.headerVisible);
            header->SetX(c.headerX);
        }
}

bool UserListForm::AddRow(const tagUserData& user, const char* levelText)
{
    const int index = m_model.AddRow(user.userId);
    FillRow(user, levelText, index);
    // The content height must be updated before SyncScroll, which reads it back from the list box
    // to place the rows.
    if (m_listBox)
        m_listBox->SetContentHeight(m_model.RowCount() * m_model.RowHeight());
    SyncScroll();
    return true;
}

// A user with no row is not an error: nothing is changed and the result is still true.
bool UserListForm::RefreshRow(const tagUserData& user, const char* levelText)
{
    const int index = m_model.IndexOf(user.userId);
    if (index >= 0)
        FillRow(user, levelText, index);
    return true;
}

bool UserListForm::RemoveRow(DWORD userId)
{
    const int index = m_model.IndexOf(userId);
    if (index < 0)
        return true;
    // The rows keep their texts; they move to the model's new order by user id.
    std::map<DWORD, std::unique_ptr<GVNList>> byUser;
    // Rows are keyed by user before the model changes, because UsersAt(i) must still match the old
    // indices. Only emptied pointers stay in m_rows.
    for (auto& [i, row] : m_rows)
        for (DWORD id : m_model.UsersAt(i))
            byUser[id] = std::move(row);
    m_rows.clear();
    if (auto it = byUser.find(userId); it != byUser.end())
    {
        if (m_listForm)
            m_listForm->RemoveChild(it->second.get());
        byUser.erase(it);
    }
    (void)m_model.RemoveRow(userId);
    // If a user moves from index 2 to 1, the row goes to RowY(1), its id is rebuilt from 0x10000
    // and it is stored under key 1.
    for (auto& [id, row] : byUser)
    {
        const int k = m_model.IndexOf(id);
        row->SetPosition(0, m_model.RowY(k));
        row->SetId(static_cast<int>((static_cast<unsigned>(k) << 16) | kUserListRowIdBase));
        m_rows[k] = std::move(row);
    }
    if (m_listBox)
        m_listBox->SetContentHeight(m_model.RowCount() * m_model.RowHeight());
    return true;
}

// With keep set the call does nothing. Otherwise widgets, model rows and content height are
// cleared together so that they still agree.
bool UserListForm::ClearRows(bool keep)
{
    if (keep)
        return true;
    if (m_listForm)
        for (auto& [index, row] : m_rows)
            m_listForm->RemoveChild(row.get());
    m_rows.clear();
    m_model.ClearRows(false);
    if (m_listBox)
        m_listBox->SetContentHeight(0);
    return true;
}

// Shows or hides one column's cell in the rows that exist now. Only the low byte counts: 1 shows,
// while 0 and 256 both hide.
void UserListForm::SetColumnValue(int columnId, int value)
{
    for (auto& [index, row] : m_rows)
        for (std::size_t i = 0; i < m_model.Columns().size(); ++i)
            if (m_model.Columns()[i].id == columnId)
                row->ShowCell(static_cast<int>(i), (value & 0xFF) != 0);
}

void UserListForm::SyncScroll()
{
    if (!m_listForm || !m_vSlider)
        return;
    int cw = m_model.HeaderWidth(), ch = m_model.RowCount() * m_model.RowHeight();
    int boxW = m_width, boxH = m_height - m_model.HeaderHeight();
    if (m_listBox)
    {
        m_listBox->GetContentSize(&cw, &ch);
        boxW = m_listBox->GetWidth();
        boxH = m_listBox->GetHeight();
    }
    const ListScroll s = ScrollListTo(cw, ch, boxW, boxH, m_x0, m_y0, m_hSlider ? m_hSlider->GetPos() : 0,
                                      m_vSlider->GetPos(), m_hSlider != nullptr);
    // With a horizontal slider the header takes the list's x so that titles stay above their
    // cells, and y 0 so that it does not scroll away. Without one only the list's y changes.
    if (m_hSlider)
    {
        m_header->SetPosition(s.x, 0);
        m_listForm->SetPosition(s.x, s.y);
    }
    else
        m_listForm->SetY(s.y);
}

void UserListForm::Render(float scaleX, float scaleY)
{
    if (!m_visible || !m_engine)
        return;
    if (m_listBg)
        m_listBg->Render(1, 1);
    m_engine->SetClipRect(int(m_absX), int(m_absY), m_width, m_model.HeaderHeight());
    if (m_header)
        m_header->Render(scaleX, scaleY);
    m_engine->SetClipRect(0, 0, 0, 0);
    // The list area leaves 50 pixels free at the right and 20 at the bottom. A 400 by 300 form
    // with a 20 pixel header clips to 350 by 260.
    m_engine->SetClipRect(int(m_absX + m_x0), int(m_absY + float(m_model.HeaderHeight()) + m_y0), m_width - 50,
                          m_height - m_model.HeaderHeight() - 20);
    if (m_listForm)
        m_listForm->Render(scaleX, scaleY);
    m_engine->SetClipRect(0, 0, 0, 0);
    if (m_hSlider)
        m_hSlider->Render(1, 1);
    if (m_vSlider)
        m_vSlider->Render(1, 1);
}

// Rows see a click before the sliders and the list box. A left click selects and then goes on to
// them; a right click below the header ends here even if it hits no row.
bool UserListForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    if (!m_visible || !m_enabled)
        return false;
    if (m_listForm && (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN) && HitTest(x, y) &&
        y >= m_absY + float(m_model.HeaderHeight()))
    {
        // The form's absolute y moves with scrolling, so the division gives the row in the whole
        // list: 45 at row height 20 is row 2. Negative values are caught first, because -5 would
        // otherwise truncate to row 0.
        const float local = y - m_listForm->GetAbsY() - float(m_model.HeaderHeight());
        const int index = local >= 0 ? static_cast<int>(local) / m_model.RowHeight() : -1;
        for (auto& [i, row] : m_rows)
            row->SetSelected(i == index);
        if (msg == WM_RBUTTONDOWN)
        {
            for (DWORD id : m_model.UsersAt(index))
                if (m_showUserMenu)
                    m_showUserMenu(id);
            return true;
        }
    }
    if (m_hSlider && m_hSlider->HandleMessage(msg, wParam, lParam, x, y))
        return true;
    if (m_vSlider && m_vSlider->HandleMessage(msg, wParam, lParam, x, y))
        return true;
    return m_listBox && m_listBox->HandleMessage(msg, wParam, lParam, x, y);
}

// ---- CUserList ----

CUserList::CUserList(Plessor* gui, FacePictureStore& faces, std::function<void(DWORD)> showUserMenu)
    : m_form(gui, faces, std::move(showUserMenu))
{
    (void)m_form.LoadLayout("Skin/UserList.xml");
}

CUserList::~CUserList() = default;

// A null user gives false and leaves the form untouched.
bool CUserList::AddUserRow(tagUserData* user, const char* levelText)
{
    return user && m_form.AddRow(*user, levelText);
}

bool CUserList::RefreshUserRow(tagUserData* user, const char* levelText)
{
    return user && m_form.RefreshRow(*user, levelText);
}

bool CUserList::RemoveUserRow(tagUserData* user)
{
    return user && m_form.RemoveRow(user->userId);
}

bool CUserList::RemoveAllRows(bool keep)
{
    return m_form.ClearRows(keep);
}

} // namespace TXR
