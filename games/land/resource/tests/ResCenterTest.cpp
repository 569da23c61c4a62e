// Resource centre: layout lookups, load failures shown to the player, and the pack password.
#include "games/land/resource/ResCenter.h"

#include "engine/testing/RecordingBackends.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Runs ResCenter against files written to a temporary folder and checks what lookups return and
// what the player would be shown. The fixture points center at that folder and replaces the
// message box with a lambda that appends to boxes. Tests write a layout under one of the two
// layout names, call LoadLayout with true for the small file or false for the large one, then
// query entries by name. The close test also needs AttachPack, which supplies the manager and,
// after Close, makes loading possible again.
class ResCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine::testing::InstallRecordingBackends();
        // A fatal failure here makes gtest skip the test body, so no test runs with an empty
        // folder path.
        ASSERT_FALSE(folder.Path().empty());
        center.SetProgramFolder(folder.Path());
        center.SetMessageBox([this](const char* text, const char* caption)
                             { boxes.push_back(std::string(text) + "|" + caption); });
    }

    testkit::TempFolder folder{"rescenter"};
    ResCenter center;
    std::vector<std::string> boxes; // "text|caption" of every message box shown
};

// The elements stand side by side without a common root, so the loader has to accept several at
// top level.
constexpr const char kLayout[] = "<UserFormC x=\"10\" y=\"20\" w=\"300\" h=\"40\"/>\n"
                                 "<BackCard x=\"512\" y=\"30\" w=\"18\"/>\n"
                                 "<BackCard x=\"1\" y=\"2\" w=\"3\"/>\n"
                                 "<PlayRoleTime x=\"abc\"/>\n";

TEST_F(ResCenterTest, LayoutEntriesGivePositionsAndSizes)
{
    ASSERT_TRUE(folder.Write(ResCenter::kLargeLayout, kLayout));
    ASSERT_TRUE(center.LoadLayout(false));

    struct Case
    {
        const char* name;
        bool found;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"UserFormC", true, 10, 20, 300, 40},
        {"BackCard", true, 512, 30, 18, 0}, // first of two; no "h" gives 0
        {"PlayRoleTime", true, 0, 0, 0, 0}, // not a number gives 0
        {"NoSuchEntry", false, 0, 0, 0, 0},
        {"userformc", false, 0, 0, 0, 0}, // names are case-sensitive
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starting from -1 shows that a failed lookup writes zeros to the outputs instead of
        // leaving them alone.
        int x = -1, y = -1, w = -1, h = -1;
        // GetRect takes the size pointers before the position pointers.
        EXPECT_EQ(center.GetRect(c.name, &w, &h, &x, &y), c.found);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        x = y = -1;
        EXPECT_EQ(center.GetPos(c.name, &x, &y), c.found);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // An unknown name is an ordinary false result and opens no box.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ResCenterTest, SmallAndLargeLayoutsAreSeparateFiles)
{
    // The same entry name has different numbers in the two files, so x tells which one was read: 1
    // from the small, 3 from the large.
    ASSERT_TRUE(folder.Write(ResCenter::kSmallLayout, "<TitleImg x=\"1\" y=\"2\"/>"));
    ASSERT_TRUE(folder.Write(ResCenter::kLargeLayout, "<TitleImg x=\"3\" y=\"4\"/>"));
    int x = 0, y = 0;
    ASSERT_TRUE(center.LoadLayout(true));
    EXPECT_TRUE(center.GetPos("TitleImg", &x, &y));
    EXPECT_EQ(x, 1);
    ASSERT_TRUE(center.LoadLayout(false));
    EXPECT_TRUE(center.GetPos("TitleImg", &x, &y));
    EXPECT_EQ(x, 3);
}

TEST_F(ResCenterTest, LoadFailureShowsThePathAndLeavesNoLayout)
{
    // "载入错误" in code page 936.
    const std::string caption = "\xd4\xd8\xc8\xeb\xb4\xed\xce\xf3";
    int x = -1, y = -1;
    EXPECT_FALSE(center.GetPos("UserFormC", &x, &y)) << "nothing loaded yet";
    EXPECT_EQ(x, 0);

    ASSERT_TRUE(folder.Write(ResCenter::kLargeLayout, kLayout));
    ASSERT_TRUE(center.LoadLayout(false));
    EXPECT_FALSE(center.LoadLayout(true)) << "the small file is missing";
    ASSERT_TRUE(folder.Write(ResCenter::kLargeLayout, "<UserFormC x=\"1\" <broken"));
    EXPECT_FALSE(center.LoadLayout(false));

    // Exactly two boxes in load order: the lookup before any load and the successful load added
    // none.
    EXPECT_EQ(boxes, (std::vector<std::string>{folder / ResCenter::kSmallLayout + "|" + caption,
                                               folder / ResCenter::kLargeLayout + "|" + caption}));
    x = y = -1;
    EXPECT_FALSE(center.GetPos("UserFormC", &x, &y)) << "the earlier layout is gone";
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(ResCenterTest, WithoutAManagerEveryLookupIsNull)
{
    // No AttachPack call has been made, so there is no manager to ask; a missing texture is
    // reported as handle 0.
    EXPECT_EQ(center.GetResManager(), nullptr);
    EXPECT_EQ(center.FindSprite("Spr_Ready"), nullptr);
    EXPECT_EQ(center.FindAnimation("Ani_CardNumber"), nullptr);
    EXPECT_EQ(center.FindTexture("Img_BigCard"), 0u);
    EXPECT_EQ(center.FindParticles("Par_Bomb"), nullptr);
}

TEST_F(ResCenterTest, PackPasswordComesFromOverrideOrDefault)
{
    EXPECT_EQ(center.GetPackPassword(), "tolvemq");
    center.SetPackPassword("abcdefg");
    EXPECT_EQ(center.GetPackPassword(), "abcdefg");
    center.SetPackPassword("");
    EXPECT_EQ(center.GetPackPassword(), "tolvemq");
}

TEST_F(ResCenterTest, CloseDropsLayoutAndManagerAndAllowsAFreshAttach)
{
    ASSERT_TRUE(folder.Write(ResCenter::kLargeLayout, kLayout));
    ASSERT_TRUE(center.LoadLayout(false));
    // Succeeds and creates a manager even though the folder holds no pack; the missing file shows
    // up just as a box.
    EXPECT_TRUE(center.AttachPack());
    EXPECT_NE(center.GetResManager(), nullptr);
    center.Close();
    int x = 0, y = 0;
    EXPECT_FALSE(center.GetPos("UserFormC", &x, &y));
    EXPECT_EQ(center.GetResManager(), nullptr);
    // Fails without a box, since the final list holds the two attach messages alone.
    EXPECT_FALSE(center.LoadLayout(false)) << "no document after Close";
    EXPECT_TRUE(center.AttachPack());
    EXPECT_TRUE(center.LoadLayout(false));
    center.Close();
    // No pack in the folder: each attach shows the pack's path with the load-error caption.
    const std::string missingPack = folder / ResCenter::kPackName + "|\xd4\xd8\xc8\xeb\xb4\xed\xce\xf3";
    EXPECT_EQ(boxes, (std::vector<std::string>{missingPack, missingPack}));
}

} // namespace
