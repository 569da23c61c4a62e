// The user list from its shipped layout with the GUI manager on the engine's recording
// backends: columns, rows in user-id order after a removal, the right click and clearing.
#include "engine/EngineMessages.h"
#include "frame/chat/FacePictureStore.h"
#include "frame/userlist/CUserList.h"
#include "gui/Plessor.h"
#include "gui/tests/RecordingEngine.h"
#include "widgets/GVNLabel.h"
#include "widgets/GVNList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace TXR;

// The wins equal the id, so the wins cell tells which user a row shows.
tagUserData User(DWORD id, const char* nick)
{
    tagUserData u;
    std::memset(&u, 0, sizeof u);
    u.userId = id;
    u.memberLevel = 1;
    u.gender = 1;
    u.wins = id;
    std::strncpy(u.nickname, nick, sizeof u.nickname - 1);
    return u;
}

// Builds the list on the shipped layout and records the user ids passed to the right-click
// callback. The picture store is declared before the list, so it outlives it.
class UserListFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_engine.Initiated());
        m_gui = CreateGUI();
        m_gui->LoadResourceScript("Skin/Chat.res");
        m_list = std::make_unique<CUserList>(m_gui, m_faces, [this](DWORD id) { m_menus.push_back(id); });
    }
    void TearDown() override
    {
        // The list is destroyed before the manager whose GUI it was built on.
        m_list.reset();
        m_gui->Cleanup();
        ReleaseGUI();
    }
    std::string Cell(int row, int column)
    {
        GVNList* r = m_list->GetListForm()->Row(row);
        return r && r->GetCell(column) ? r->GetCell(column)->GetText() : "<none>";
    }

    RecordingEngine m_engine;
    Plessor* m_gui = nullptr;
    FacePictureStore m_faces;
    std::unique_ptr<CUserList> m_list;
    std::vector<DWORD> m_menus;
};

TEST_F(UserListFormTest, RowsFollowArrivalsAndRemovalsByUserId)
{
    UserListForm& form = *m_list->GetListForm();
    EXPECT_EQ(m_list->GetType(), 1u);
    ASSERT_EQ(form.Model().Columns().size(), 4u);
    // The lead of 26 pixels is the lower limit of a row's height, which a smaller font does not
    // change.
    EXPECT_EQ(form.Model().RowHeight(), 26);
    tagUserData c = User(30, "carol"), a = User(10, "ann"), b = User(20, "bob");
    // The ids arrive out of order on purpose: rows follow arrival at first and take id order only
    // after a removal.
    for (tagUserData* u : {&c, &a, &b})
        EXPECT_TRUE(m_list->AddUserRow(u, "L"));
    EXPECT_EQ(Cell(0, 0), "carol");
    EXPECT_EQ(Cell(1, 0), "ann");
    EXPECT_EQ(Cell(2, 3), "20"); // wins column
    EXPECT_EQ(Cell(1, 1), "L");

    EXPECT_TRUE(m_list->RemoveUserRow(&a));
    EXPECT_FALSE(m_list->RemoveUserRow(nullptr));
    // With 10 gone, the remaining ids are numbered upwards: 20 gets row 0 and 30 gets row 1, so
    // bob moves above carol.
    EXPECT_EQ(Cell(0, 0), "bob");
    EXPECT_EQ(Cell(1, 0), "carol");
    EXPECT_EQ(Cell(2, 0), "<none>");
    // The form's row has to move together with its index in the model.
    EXPECT_EQ(form.Row(1)->GetY(), form.Model().RowY(1));

    // Changing the record alone is not enough; the refresh rewrites the cells, and the row keeps
    // its index.
    c.wins = 99;
    EXPECT_TRUE(m_list->RefreshUserRow(&c, "L2"));
    EXPECT_EQ(Cell(1, 3), "99");
    EXPECT_EQ(Cell(1, 1), "L2");

    m_list->Show(true);
    // Five pixels below the row's top edge is inside the row, whose height is 26.
    const float rowY = form.Row(1)->GetAbsY() + 5;
    EXPECT_TRUE(form.HandleMessage(WM_RBUTTONDOWN, 0, 0, form.GetAbsX() + 20, rowY));
    EXPECT_EQ(m_menus, std::vector<DWORD>{30});
    // The click falls below both rows. The form still takes the message, but no menu is asked for.
    EXPECT_TRUE(form.HandleMessage(WM_RBUTTONDOWN, 0, 0, form.GetAbsX() + 20, form.GetAbsY() + 170)); // empty
    EXPECT_EQ(m_menus.size(), 1u);

    m_engine.BeginScene();
    form.Render(1, 1);
    EXPECT_FALSE(m_engine.EndSceneQuads().empty());

    // With true the call succeeds and leaves the rows alone; only false empties the list.
    EXPECT_TRUE(m_list->RemoveAllRows(true));
    EXPECT_EQ(form.Model().RowCount(), 2);
    EXPECT_TRUE(m_list->RemoveAllRows(false));
    EXPECT_EQ(form.Model().RowCount(), 0);
    EXPECT_EQ(form.Row(0), nullptr);
}

} // namespace
