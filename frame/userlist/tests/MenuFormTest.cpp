// The right-button menu from its shipped layout with the GUI manager on the engine's recording
// backends: filling, placement, the leave rule, the item actions and closing.
#include "engine/EngineMessages.h"
#include "engine/testing/RecordingBackends.h"
#include "frame/userlist/CRBmenu.h"
#include "gui/Plessor.h"
#include "gui/tests/RecordingEngine.h"
#include "platform/Text.h"
#include "widgets/GVNButton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace TXR;

// Builds a seated user of member level 1. The zeroed structure keeps the copied nickname
// terminated, since the copy leaves the last byte alone.
tagUserData User(DWORD id, WORD chair, const char* nick)
{
    tagUserData u;
    std::memset(&u, 0, sizeof u);
    u.userId = id;
    u.chair = chair;
    u.memberLevel = 1;
    u.status = USER_SEATED;
    std::strncpy(u.nickname, nick, sizeof u.nickname - 1);
    return u;
}

// Builds the menu over a small in-memory room: user 1 is the viewer with member level 5 in chair
// 0, user 2 is bob in chair 1, and chair 2 is free. The services record what the menu sends, pings
// or copies, so tests can compare it as plain text.
class MenuFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_engine.Initiated());
        m_gui = CreateGUI();
        // The layout has to be loaded before the menu is built at the end of the set-up, as the
        // form comes from it.
        m_gui->LoadResourceScript("Skin/Chat.res");
        m_users[1] = User(1, 0, "me");
        m_users[1].memberLevel = 5;
        m_users[2] = User(2, 1, "bob");
        m_users[2].wins = 1;
        m_users[2].losses = 2;
        MenuServices s;
        // Hands out pointers into the map. Adding other users leaves them valid, while erasing a
        // user ends the life of that user's record.
        s.findUser = [this](DWORD id) { return m_users.count(id) ? &m_users[id] : nullptr; };
        s.userByChair = [this](WORD chair) -> tagUserData* {
            for (auto& [id, u] : m_users)
                if (u.chair == chair)
                    return &u;
            return nullptr;
        };
        s.chairCount = [] { return WORD{3}; };
        s.ownUser = [this] { return &m_users[1]; };
        s.gameGenre = [] { return WORD{1}; };
        // Reads the member on each call, so a test can change the level text before showing the
        // menu again.
        s.levelName = [this](std::int64_t) { return m_levelName.c_str(); };
        s.sendServer = [this](WORD main, WORD sub, const void* data, WORD size) {
            // A record becomes "main/sub" followed by its bytes in decimal, which makes the byte
            // order visible in the comparison.
            std::string line = std::to_string(main) + "/" + std::to_string(sub);
            for (WORD i = 0; i < size; ++i)
                line += " " + std::to_string(static_cast<const std::uint8_t*>(data)[i]);
            m_sent.push_back(line);
        };
        s.speedTest = [this](DWORD id) { m_sent.push_back("ping " + std::to_string(id)); };
        s.copyText = [this](const std::string& text) { m_copied = text; };
        m_menu = std::make_unique<RButtonMenu>(m_gui, s);
    }
    void TearDown() override
    {
        // The menu goes first, while the GUI manager it was built on still exists; only then is
        // the manager cleaned up and released.
        m_menu.reset();
        m_gui->Cleanup();
        ReleaseGUI();
    }

    RecordingEngine m_engine;
    Plessor* m_gui = nullptr;
    std::map<DWORD, tagUserData> m_users;
    std::vector<std::string> m_sent;
    std::string m_copied;
    std::string m_levelName = "L1"; // code page 936
    std::unique_ptr<RButtonMenu> m_menu;
};

TEST_F(MenuFormTest, FillsOpensInsideTheViewAndAppliesTheLeaveRule)
{
    CRBmenu& form = *m_menu->Form();
    ASSERT_TRUE(form.HasFont());
    EXPECT_FALSE(form.IsVisible());
    // Three ways to find nobody: an unknown id, a chair inside the count of 3 with no user, and a
    // chair past the count. Each returns false.
    EXPECT_FALSE(m_menu->ShowUserMenu(99, 10, 10));
    EXPECT_FALSE(m_menu->ShowChairMenu(2, 10, 10)); // empty chair
    EXPECT_FALSE(m_menu->ShowChairMenu(100, 10, 10));
    ASSERT_TRUE(m_menu->ShowChairMenu(1, 10, 20));
    EXPECT_TRUE(form.IsVisible());
    EXPECT_EQ(form.UserId(), 2u);
    EXPECT_EQ(form.GetWidth(), 16 + 138); // the rate line is the widest: 138 pixels at 12 points
    // Eleven items of 20 pixels plus a border of 8 above and below make 236.
    EXPECT_EQ(form.GetHeight(), 20 * 11 + 16);
    EXPECT_EQ(form.GetX(), 10);
    EXPECT_EQ(form.GetY(), 20);
    // Captions are held in code page 936, so they are converted before being compared with the
    // UTF-8 literals here.
    EXPECT_EQ(platform::GbkToUtf8(form.Item(MENU_RECORD)->GetCaption()).value(), "胜:1 负:2 平:0");
    EXPECT_EQ(platform::GbkToUtf8(form.Item(MENU_NICK_LEVEL)->GetCaption()).value(), "bob 【L1】");
    EXPECT_TRUE(form.Item(MENU_ASK_LEAVE)->IsEnabled()); // lower member level
    EXPECT_FALSE(form.Item(MENU_NET_TEST)->IsEnabled());
    // The switch takes effect on the menu that is already open, without showing it again.
    m_menu->SetSpeedTestEnabled(true);
    EXPECT_TRUE(form.Item(MENU_NET_TEST)->IsEnabled());

    const int viewW = m_engine->GetIntState(ES_VIEW_WIDTH);
    // Opening at the view's right edge would put the whole menu outside, so it is moved left by
    // its own width. That width is read from the form because it depends on the texts of the user
    // shown.
    ASSERT_TRUE(m_menu->ShowUserMenu(1, float(viewW), 5));
    EXPECT_EQ(form.GetX(), viewW - form.GetWidth());
    EXPECT_FALSE(form.Item(MENU_ASK_LEAVE)->IsEnabled()); // the own user

    m_engine.BeginScene();
    form.Render(1, 1);
    EXPECT_GE(m_engine.EndSceneQuads().size(), 9u); // the nine frame pieces, then the items
}

TEST_F(MenuFormTest, ItemsActOnTheUserAndEveryPressCloses)
{
    CRBmenu& form = *m_menu->Form();
    ASSERT_TRUE(m_menu->ShowUserMenu(2, 0, 0));
    form.OnAskLeave();
    // The command is 101 with sub-command SUB_ASK_LEAVE (4), and user id 2 goes out as four bytes,
    // lowest first.
    EXPECT_EQ(m_sent, std::vector<std::string>{"101/4 2 0 0 0"});
    EXPECT_FALSE(form.IsVisible());
    ASSERT_TRUE(m_menu->ShowUserMenu(2, 0, 0));
    form.OnCopyNickname();
    EXPECT_EQ(m_copied, "bob");
    ASSERT_TRUE(m_menu->ShowUserMenu(2, 0, 0));
    m_users.erase(2); // left meanwhile: nothing happens, the menu still closes
    form.OnNetworkTest();
    // The one entry is the leave request from above; a ping would have added a second.
    EXPECT_EQ(m_sent.size(), 1u);
    EXPECT_FALSE(form.IsVisible());

    ASSERT_TRUE(m_menu->ShowUserMenu(1, 0, 0));
    // The press lies below the menu, which opens at the top and is 236 pixels high. It closes the
    // menu but returns false, so the form does not claim the message.
    EXPECT_FALSE(form.HandleMessage(WM_RBUTTONDOWN, 0, 0, 500, 500));
    EXPECT_FALSE(form.IsVisible());
}

TEST_F(MenuFormTest, EveryLineIsDrawnWholeInsideTheMenu)
{
    // A computer player's line with its level in brackets is wider than the 112 pixels of the
    // layout's items; each of these users is shown with no glyph cut at an item's edge.
    struct Row
    {
        const char* nick;
        const char* level;
    };
    for (const Row& r : {Row{"电脑玩家3", "包身工"}, Row{"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwww", "大富翁"}, Row{"a", "L1"}})
    {
        SCOPED_TRACE(r.nick);
        m_users[3] = User(3, 2, platform::Utf8ToGbk(r.nick).value().c_str());
        // Must be set before the menu is shown, since the level name is fetched through the
        // service when the texts are filled.
        m_levelName = platform::Utf8ToGbk(r.level).value();
        CRBmenu& form = *m_menu->Form();
        ASSERT_TRUE(m_menu->ShowUserMenu(3, 10, 20));
        for (int i = 0; i < kMenuItemCount; ++i)
            EXPECT_EQ(form.Item(i)->GetWidth(), form.GetWidth() - 16) << "item " << i;

        m_engine.BeginScene();
        form.Render(1, 1);
        (void)m_engine.EndSceneQuads();
        // The check works on the recorded draw calls rather than the quads, because the calls
        // carry the clip rectangle of each item.
        const auto& draws = engine::testing::RecordedRender()->draws;
        int glyphs = 0;
        for (const auto& d : draws)
        {
            if (!d.clipped || d.draw.primitive != EPRIM_QUADS)
                continue;
            // The menu was opened at x = 10, so its right edge is at 10 plus its width.
            ASSERT_LE(d.clip.right, 10 + form.GetWidth()) << "an item reaches past the menu";
            // Four vertices make one quad; the bound drops an incomplete group at the end.
            for (std::size_t v = 0; v + 4 <= d.vertices.size(); v += 4)
            {
                // The largest x of the other corners is the right edge, with the first vertex
                // taken as the left one.
                const float right = std::max({d.vertices[v].x, d.vertices[v + 1].x, d.vertices[v + 2].x});
                if (right - d.vertices[v].x > 20)
                    continue; // the frame and highlight pieces
                ++glyphs;
                EXPECT_LE(right, float(d.clip.right)) << "a glyph cut at its item's edge";
            }
        }
        // Keeps the test from passing on an empty recording, where the loops would have nothing to
        // compare.
        EXPECT_GT(glyphs, 20);
        form.SetVisible(false);
    }
}

} // namespace
