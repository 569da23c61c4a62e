// Chair table and seat panels: chair and seat mapping, bounded record copies, labels by room kind,
// idle-animation timing and the seat layout.
#include "games/land/table/UserForm.h"

#include "games/land/table/tests/TableFakes.h"
#include "widgets/tests/WidgetTestKit.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using tabletest::FakeFrame;
using tabletest::FakeRoles;
using tabletest::MakeUser;
using widgets_test::Gbk;

// Checks how the land table maps chairs to view seats, stores user records and fills its seat
// panels. The free tests call the chair table and the field copy directly. The fixture wires a
// real resource centre to a temporary folder and replaces the frame, the roles and the random
// source with fakes. Each panel test writes a layout, calls Init for a seat, usually applies the
// seat layout, then drives the panel and reads its labels, its position, the log of role calls or
// the rendered quads. Layout has to come before Init, because the panel takes its positions and
// times from it.
TEST(LandChairTable, ChairsAndViewSeatsWithOwnChairTwo)
{
    // The expected views follow (chair + 3 - own) mod 3. With own = 2, chair 0 gives 1, chair 1
    // gives 2 and the own chair gives 0. ViewToChair is the inverse.
    const WORD own = 2;
    EXPECT_EQ(LandChairTable::ChairToView(0, own), 1);
    EXPECT_EQ(LandChairTable::ChairToView(1, own), 2);
    EXPECT_EQ(LandChairTable::ChairToView(2, own), 0);
    EXPECT_EQ(LandChairTable::ViewToChair(1, own), 0);
    EXPECT_EQ(LandChairTable::ViewToChair(2, own), 1);
    // Chairs run from 0 to 2, so 3 is the first invalid one. An invalid chair, view or own chair
    // yields LAND_NO_SEAT instead of wrapping round to a real seat.
    EXPECT_EQ(LandChairTable::ChairToView(3, own), LAND_NO_SEAT);
    EXPECT_EQ(LandChairTable::ViewToChair(LAND_NO_SEAT, own), LAND_NO_SEAT);
    EXPECT_EQ(LandChairTable::ChairToView(0, LAND_NO_SEAT), LAND_NO_SEAT);
}

TEST(LandChairTable, SetCopiesReplacesAndIgnoresBadChairs)
{
    // The inner block ends the life of both records before the table is read, so the check passes
    // only if Set took a copy and kept no pointer.
    LandChairTable table;
    {
        tagUserData first = MakeUser("first");
        table.Set(1, &first, "L1");
        tagUserData second = MakeUser("second");
        table.Set(1, &second, nullptr);
    } // the caller's records are gone
    ASSERT_NE(table.GetUser(1), nullptr);
    EXPECT_STREQ(table.GetUser(1)->nickname, "second");
    // The second Set passed no level, which clears the earlier "L1"; a new user never inherits the
    // level text of the previous one.
    EXPECT_EQ(table.GetLevelText(1), nullptr);
    tagUserData other = MakeUser("x");
    table.Set(3, &other, "L");
    EXPECT_EQ(table.GetUser(3), nullptr);
    // A null record empties the chair.
    table.Set(1, nullptr, nullptr);
    EXPECT_EQ(table.GetUser(1), nullptr);
}

TEST(CopyField, StopsAtTheFieldEvenWithoutTerminator)
{
    char field[32];
    std::memset(field, 'a', sizeof field); // a 32-byte nickname with no NUL
    // The output is much larger than the source here, so the source size of 32 is the limit that
    // must stop the copy.
    char out[260];
    CopyField(out, sizeof out, field, sizeof field);
    EXPECT_EQ(std::string(out), std::string(32, 'a'));
    // Now the output is the limit: 8 bytes hold seven characters and the terminator.
    char small[8];
    CopyField(small, sizeof small, field, sizeof field);
    EXPECT_EQ(std::string(small), "aaaaaaa");
    // A null source gives an empty string even with a non-zero source size, and overwrites what
    // the buffer held.
    CopyField(small, sizeof small, nullptr, 4);
    EXPECT_STREQ(small, "");
}

// Shared setup for the panel tests. The services struct holds only pointers to the fixture's
// members, so a test can change m_frame, m_roles or m_chairs after building a panel and the panel
// sees the change on its next call.
class UserFormTest : public widgets_test::WidgetTest
{
protected:
    void SetUp() override
    {
        m_center.SetProgramFolder(m_folder.Path());
        m_center.SetMessageBox([this](const char* text, const char*) { m_boxes.push_back(text); });
        m_services.resources = &m_center;
        m_services.frame = &m_frame;
        m_services.roles = &m_roles;
        m_services.chairs = &m_chairs;
        // The source reads g_random at each call, so a test can set a new value between two calls
        // on the same panel.
        m_services.random = [] { return g_random; };
        // g_random is static and outlives each fixture object, so it is reset here to keep one
        // test's value out of the next.
        g_random = 0;
    }
    // Replaces the large layout file and loads it again. Panels already built pick up the new
    // values at their next Init.
    void Layout(const std::string& xml)
    {
        ASSERT_TRUE(m_folder.Write(ResCenter::kLargeLayout, xml));
        ASSERT_TRUE(m_center.LoadLayout(false));
    }

    static inline int g_random = 0; // what the panels' random source answers
    testkit::TempFolder m_folder{"userform"};
    ResCenter m_center;
    std::vector<std::string> m_boxes;
    FakeFrame m_frame;
    FakeRoles m_roles;
    LandChairTable m_chairs;
    TableServices m_services;
};

TEST_F(UserFormTest, ScoreLabelFollowsTheRoomKind)
{
    Layout("<UserFormR x=\"800\" y=\"100\" w=\"200\" h=\"80\"/><UserName x=\"5\" y=\"6\" w=\"100\" h=\"14\"/>");
    UserForm panel(m_services);
    panel.Init(1);
    EXPECT_EQ(panel.GetX(), 800);
    EXPECT_EQ(panel.NameLabel().GetX(), 5);
    tagUserData user = MakeUser("Ann");
    struct Row
    {
        WORD genre;
        const char* text; // UTF-8
    };
    // 0x11 contains the bit of 0x10 yet expects the points label with 1234, so the low bit has to
    // win over the bean label. The other rows show 56789, with a label that depends on the genre.
    const Row rows[] = {
        {0x11, "积分：1234"}, {0x10, "金豆：56789"}, {0x02, "开心果：56789"}, {0x40, "金豆：56789"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.genre);
        m_frame.genre = r.genre;
        panel.SetUser("5", &user);
        EXPECT_EQ(std::string(panel.ScoreLabel().GetText()), Gbk(r.text));
        EXPECT_TRUE(panel.ScoreLabel().IsVisible());
    }
    EXPECT_EQ(std::string(panel.LevelLabel().GetText()), Gbk("等级：5"));
    EXPECT_EQ(std::string(panel.ProvinceLabel().GetText()), Gbk("省份：GD"));
    EXPECT_FALSE(panel.BeanLabel().IsVisible());
    // The genre is still 0x40 from the last row, so only the server mode explains the extra bean
    // label. The null level passed next hides the level label.
    m_frame.serverMode = 6;
    panel.SetUser(nullptr, &user);
    EXPECT_TRUE(panel.BeanLabel().IsVisible());
    EXPECT_EQ(std::string(panel.BeanLabel().GetText()), Gbk("金豆：56789"));
    EXPECT_FALSE(panel.LevelLabel().IsVisible());

    panel.SetUser(nullptr, nullptr);
    EXPECT_FALSE(panel.NameLabel().IsVisible());
    EXPECT_FALSE(panel.ScoreLabel().IsVisible());
}

TEST_F(UserFormTest, FullNicknameAndChatCoveredRightPanel)
{
    Layout("<UserFormR x=\"1\" y=\"1\"/>");
    UserForm panel(m_services);
    panel.Init(1);
    tagUserData user = MakeUser("");
    // Fills the whole nickname and leaves no terminator, so the label text must be bounded by the
    // field size.
    std::memset(user.nickname, 'n', sizeof user.nickname);
    // The chat box changes visibility only: the name is still written to the label, which is then
    // hidden.
    m_frame.chatVisible = true;
    panel.SetUser("1", &user);
    EXPECT_EQ(std::string(panel.NameLabel().GetText()), std::string(32, 'n'));
    EXPECT_FALSE(panel.NameLabel().IsVisible()) << "the chat box covers the right panel";
    EXPECT_FALSE(panel.LevelLabel().IsVisible());
}

// With t = 20 the next idle time is 20 + random mod 20: 0 gives 20, 19 gives 39, and 20 wraps back
// to 20. The range is therefore t to 2t - 1 seconds.
TEST_F(UserFormTest, IdleAnimationsEveryTToTwoTSeconds)
{
    Layout("<PlayRoleTime x=\"30\"/><UserAvata x=\"10\" y=\"20\"/><UserFormC x=\"100\" y=\"500\"/>");
    UserForm panel(m_services);
    g_random = 0;
    panel.Init(0);
    EXPECT_EQ(panel.GetNextIdle(), 20);
    g_random = 19;
    panel.Init(0);
    EXPECT_EQ(panel.GetNextIdle(), 39);
    g_random = 20;
    panel.Init(0);
    EXPECT_EQ(panel.GetNextIdle(), 20) << "t + random mod t";

    // Missing or tiny base: at least one second, never a division by zero.
    Layout("<PlayRoleTime x=\"1\"/>");
    // g_random is still 20, but with t = 1 the remainder is 0 whatever the source answers, so the
    // result is 1.
    panel.Init(0);
    EXPECT_EQ(panel.GetNextIdle(), 1);
    Layout("<Nothing/>");
    panel.Init(0);
    EXPECT_EQ(panel.GetNextIdle(), 1);
}

// The log is compared as a whole, so an extra or missing call fails as well as a wrong one. The
// position is the panel's plus the avatar's: 100 + 10 and 500 + 20 give 110,520.
TEST_F(UserFormTest, RolesAndReactionsGoToTheAnimationForm)
{
    Layout("<UserFormC x=\"100\" y=\"500\"/><UserAvata x=\"10\" y=\"20\"/>");
    UserForm panel(m_services);
    panel.Init(0);
    panel.ApplySeatLayout(false);
    panel.PlayRoleAnimation(12);
    EXPECT_EQ(m_roles.log, (std::vector<std::string>{"move 0 @110,520"})) << "no role: no reaction";
    panel.SetRole(UserForm::RoleLandlordMale);
    // Setting the same role again must add nothing to the log, hence a single "figure" entry.
    panel.SetRole(UserForm::RoleLandlordMale);
    // A reaction plays even on a busy seat, unlike the idle animation, which waits.
    m_roles.busy[0] = true;
    panel.PlayRoleAnimation(12);
    panel.SetRole(UserForm::RoleNone);
    EXPECT_EQ(m_roles.log, (std::vector<std::string>{"move 0 @110,520", "figure 0 1", "stop 0 28",
                                                     "play 0 12>29 @110,520", "stop 0 29"}));
}

TEST_F(UserFormTest, SwappedSeatLayoutMovesSeatOneLeft)
{
    // The own seat's mark gets coordinates of its own, so picking it for seat 1 would show up.
    // Off-line positions are used as they stand and not added to the panel's: 950, not 900 + 950.
    Layout("<UserFormL x=\"10\" y=\"200\"/><UserFormR x=\"900\" y=\"200\"/>"
           "<LeftOffLine x=\"30\" y=\"40\"/><RightOffLine x=\"950\" y=\"40\"/><MyOffLine x=\"5\" y=\"6\"/>");
    UserForm panel(m_services);
    panel.Init(1);
    panel.ApplySeatLayout(false);
    EXPECT_EQ(panel.GetX(), 900);
    float x = 0, y = 0;
    panel.GetOffLinePos(&x, &y);
    EXPECT_FLOAT_EQ(x, 950);
    panel.ApplySeatLayout(true);
    EXPECT_EQ(panel.GetX(), 10);
    panel.GetOffLinePos(&x, &y);
    EXPECT_FLOAT_EQ(x, 30);
    EXPECT_FLOAT_EQ(y, 40);
}

} // namespace

namespace
{

TEST_F(UserFormTest, IdleAnimationOfTheRoleAfterItsTime)
{
    Layout("<PlayRoleTime x=\"30\"/><UserFormC x=\"100\" y=\"500\"/><UserAvata x=\"10\" y=\"20\"/>");
    UserForm panel(m_services);
    g_random = 1; // next idle 21 s; the landlord's r = 1 plays type 3 followed by 7
    panel.Init(0);
    panel.ApplySeatLayout(false);
    // 30 s exceeds the 21 s limit, yet without a role no time is counted, so the role set next
    // starts from zero.
    panel.Advance(30);
    EXPECT_EQ(panel.GetRoleTime(), 0) << "no role: no role time";
    panel.SetRole(UserForm::RoleLandlordMale);
    m_roles.log.clear();
    panel.Advance(20.5f);
    EXPECT_TRUE(m_roles.log.empty());
    m_roles.busy[0] = true;
    // The time reaches 21.5 s, past the limit, but the busy seat holds the animation back. The
    // time is kept, so a further 0.1 s is enough once the seat is free.
    panel.Advance(1);
    EXPECT_TRUE(m_roles.log.empty()) << "a busy seat waits";
    m_roles.busy[0] = false;
    panel.Advance(0.1f);
    EXPECT_EQ(m_roles.log, (std::vector<std::string>{"play 0 3>7 @110,520"}));
    // Playing restarts the clock and draws a new interval, again 20 + 1.
    EXPECT_EQ(panel.GetRoleTime(), 0);
    EXPECT_EQ(panel.GetNextIdle(), 21);

    struct Row
    {
        int role;
        int random;
        const char* played;
    };
    const Row rows[] = {
        {UserForm::RoleLandlordMale, 3, "play 0 9>29 @110,520"},
        {UserForm::RoleFarmerMale, 2, "play 0 16>29 @110,520"},
        {UserForm::RoleLandlordFemale, 1, "play 0 22>29 @110,520"},
        {UserForm::RoleFarmerFemale, 7, "play 0 25>29 @110,520"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.role);
        // Setting an unchanged role does nothing, and the first row repeats the current role;
        // going through RoleNone makes every row a real change.
        panel.SetRole(UserForm::RoleNone);
        panel.SetRole(r.role);
        g_random = r.random;
        // Drops the entries logged by the role change, so the first entry left is the animation.
        // The 100 s that follow exceed the longest possible interval of 39 s.
        m_roles.log.clear();
        panel.Advance(100);
        ASSERT_FALSE(m_roles.log.empty());
        EXPECT_EQ(m_roles.log.front(), r.played);
    }
}

} // namespace

namespace
{

TEST_F(UserFormTest, FlagRoomTextsAndPictures)
{
    Layout("<UserFormC x=\"100\" y=\"500\"/><MyUserBigFlag x=\"10\" y=\"20\"/><MyUserSmallFlag x=\"40\" y=\"20\"/>"
           "<UserShadow x=\"5\" y=\"50\"/><MyOffLine x=\"300\" y=\"400\"/>");
    ASSERT_TRUE(m_center.AttachPack());
    const std::string flags = m_folder / "flags.bmp";
    // Both temporaries live until the end of the full expression, so the data pointer stays valid
    // while the string copies it.
    ASSERT_TRUE(m_folder.Write("flags.bmp", std::string(reinterpret_cast<const char*>(MakeBmp(64, 16).data()),
                                                        MakeBmp(64, 16).size())));
    // Each picture has its own width (16, 7, 13 and 11), which lets the test tell the quads apart
    // by width alone.
    ASSERT_TRUE(m_folder.Write("flags.res",
                               "Animation Ani_Flag_Big { texture = " + flags + " rect = 0, 0, 16, 16 frames = 4 }\n"
                               "Sprite Spr_Flag_Small { texture = " + flags + " rect = 0, 0, 7, 9 }\n"
                               "Sprite Spr_Shadow { texture = " + flags + " rect = 0, 0, 13, 5 }\n"
                               "Animation Ani_OffLine { texture = " + flags + " rect = 0, 0, 11, 11 frames = 2 }\n"));
    m_center.GetResManager()->ReplaceScript((m_folder / "flags.res").c_str());
    UserForm panel(m_services);
    panel.Init(0);
    panel.ApplySeatLayout(false);

    m_frame.genre = 128;
    m_frame.flagLevel = 3;
    char title[40];
    std::memset(title, 'T', sizeof title); // longer than the field, with no terminator in reach
    m_frame.flagTitle = "Gold";
    // The title is cut to 31 characters although 40 were passed. The frame's flag title labels the
    // first count, 5, and the second count goes to the level label.
    panel.SetFlagInfo(title, 5, 2);
    EXPECT_EQ(std::string(panel.NameLabel().GetText()), std::string(31, 'T'));
    EXPECT_EQ(std::string(panel.ScoreLabel().GetText()), Gbk("Gold：5"));
    EXPECT_EQ(std::string(panel.LevelLabel().GetText()), Gbk("小  旗：2"));

    // Renders the panel and describes each quad as "width@x,y", in draw order. Corners 0 and 2 are
    // opposite, so their difference in x is the width.
    const auto sizes = [this](UserForm& p)
    {
        m_engine.BeginScene();
        p.Render(1, 1);
        std::vector<std::string> out;
        for (const auto& q : m_engine.EndSceneQuads())
            out.push_back(std::to_string(static_cast<int>(q[2].x - q[0].x)) + "@" +
                          std::to_string(static_cast<int>(q[0].x)) + "," + std::to_string(static_cast<int>(q[0].y)));
        return out;
    };
    // Nobody on the chair: the labels' text only.
    const std::size_t labelsOnly = sizes(panel).size();
    tagUserData me = MakeUser("me", 1, USER_OFFLINE);
    m_chairs.Set(0, &me, "1");
    panel.SetRole(UserForm::RoleLandlordMale);
    const std::vector<std::string> drawn = sizes(panel);
    // This must be an ASSERT: the next check steps back four entries from the end, which needs at
    // least that many.
    ASSERT_EQ(drawn.size(), labelsOnly + 4);
    EXPECT_EQ(std::vector<std::string>(drawn.end() - 4, drawn.end()),
              (std::vector<std::string>{"13@105,550", "11@300,400", "16@110,520", "7@140,520"}))
        << "shadow, the own off-line mark, the big and the small flag";

    // A frame that reports no flag level (0): the counts show, and no flag frame stands for it.
    m_frame.flagLevel = 0;
    // The same title and counts leave the label text unchanged, so the baseline taken earlier
    // still holds.
    panel.SetFlagInfo(title, 5, 2);
    EXPECT_EQ(panel.GetFlagLevel(), 0);
    EXPECT_EQ(std::string(panel.ScoreLabel().GetText()), Gbk("Gold：5"));
    const std::vector<std::string> noLevel = sizes(panel);
    ASSERT_EQ(noLevel.size(), labelsOnly + 3);
    EXPECT_EQ(std::vector<std::string>(noLevel.end() - 3, noLevel.end()),
              (std::vector<std::string>{"13@105,550", "11@300,400", "7@140,520"}))
        << "shadow, the own off-line mark and the small flag; no big flag";
}

} // namespace
