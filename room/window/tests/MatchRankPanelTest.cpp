/*
 * Drives the match rank panel through its public calls and button clicks, then reads texts,
 * visibility and positions back from its child controls. The room and the rule page are replaced
 * by fakes: the view supplies the game, the room kind and raw ranking items, and both record what
 * the panel asks of them. SetMatchInfo connects the view, and before it the list calls and the
 * ranking button do nothing. Layout checks depend on resize events, so those tests show the panel
 * and change its size.
 */
#include "room/window/MatchRankPanel.h"
#include "room/window/tests/RankItems.h"

#include "platform/Text.h"
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

using room::CTableAntiCheatingNew;
using room::testing::DetailItem;
using room::testing::TopItem;

namespace
{

// The panel takes its texts as GBK bytes, while the literals here are UTF-8.
std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value();
}

// The lists are returned by reference, so a test can fill them after SetMatchInfo and the panel
// sees the new items on its next call.
struct FakeView final : room::IMatchRankView
{
    DWORD gameId = 12;
    BYTE roomKind = 7;
    std::vector<std::vector<std::uint8_t>> top;
    std::vector<std::vector<std::uint8_t>> detail;
    std::vector<std::string> opened; // "urlid/subid/external"

    DWORD GetGameId() override { return gameId; }
    BYTE GetRoomKind() override { return roomKind; }
    const std::vector<std::vector<std::uint8_t>>& GetRankTop() override { return top; }
    const std::vector<std::vector<std::uint8_t>>& GetRankDetail() override { return detail; }
    bool OpenLobbyUrl(DWORD urlId, DWORD subId, bool external) override
    {
        // One string holds the three arguments, so a single comparison checks them together:
        // "30/0/ext" is address 30, sub id 0, opened externally.
        opened.push_back(std::to_string(urlId) + "/" + std::to_string(subId) + "/" +
                         (external ? "ext" : "in"));
        return true;
    }
};

// Keeps a real visible state, because the panel's detail button switches between showing and
// hiding according to it.
struct FakeRulePage final : room::IMatchRulePage
{
    room::IMatchRankView* view = nullptr;
    bool visible = false;
    int shows = 0;
    void SetRoomView(room::IMatchRankView* v) override { view = v; }
    bool IsPageVisible() override { return visible; }
    void ShowRulePage() override
    {
        visible = true;
        ++shows;
    }
    void HidePage() override { visible = false; }
};

QString TextOf(const CTableAntiCheatingNew& panel, int id)
{
    // The cast is unchecked, so the id must belong to a label. An unknown id gives null from
    // Control and can't be used here.
    return static_cast<QLabel*>(panel.Control(id))->text();
}

bool Shown(const CTableAntiCheatingNew& panel, int id)
{
    // isHidden is used because isVisible is false for children of a panel that was never shown, as
    // in most of these tests.
    return !panel.Control(id)->isHidden();
}

} // namespace

TEST(MatchRankPanel, StartsWithTheTemplateTextsAndVisibility)
{
    CTableAntiCheatingNew panel;
    EXPECT_FALSE(Shown(panel, CTableAntiCheatingNew::IdEnter));
    EXPECT_TRUE(Shown(panel, CTableAntiCheatingNew::IdDetail));
    EXPECT_TRUE(Shown(panel, CTableAntiCheatingNew::IdRanking));
    // 22095 to 22098 are the rule lines and 22099 to 22101 the first three ranks. They start
    // hidden but already carry placeholder texts.
    for (int id = 22095; id <= 22101; ++id)
        EXPECT_FALSE(Shown(panel, id)) << id;
    EXPECT_EQ(TextOf(panel, 22099), QString("第一名：未知"));
    EXPECT_EQ(TextOf(panel, CTableAntiCheatingNew::IdScore), QString("当前积分：未知"));
    EXPECT_FALSE(Shown(panel, CTableAntiCheatingNew::IdLevelText));
    EXPECT_EQ(panel.Control(1), nullptr);
}

TEST(MatchRankPanel, MatchInfoSkinsForTheGameAndTheRoomKind)
{
    struct Case
    {
        BYTE kind;
        bool levelShown; // "等级" only in kind 7
        bool enterShown; // the enter button is hidden again in kinds 4 and 5
    };
    for (const Case& c :
         {Case{7, true, true}, Case{4, false, false}, Case{5, false, false}, Case{2, false, true}})
    {
        SCOPED_TRACE(int(c.kind));
        CTableAntiCheatingNew panel;
        panel.Control(CTableAntiCheatingNew::IdEnter)->show(); // so that hiding can be seen
        FakeView view;
        // The kind is set before SetMatchInfo, whose results are checked straight after.
        view.roomKind = c.kind;
        panel.SetMatchInfo(&view);
        // The number at the end is the fake's game id, 12.
        EXPECT_EQ(platform::SkinKit::SkinNameOf(&panel), QString("Optimization_info12"));
        EXPECT_EQ(platform::SkinKit::SkinNameOf(panel.Control(CTableAntiCheatingNew::IdLevel)),
                  QString("level%1").arg(c.kind));
        EXPECT_EQ(Shown(panel, CTableAntiCheatingNew::IdLevelText), c.levelShown);
        EXPECT_EQ(Shown(panel, CTableAntiCheatingNew::IdEnter), c.enterShown);
    }
    FakeRulePage page;
    FakeView view;
    CTableAntiCheatingNew withPage(nullptr, &page);
    withPage.SetMatchInfo(&view);
    EXPECT_EQ(page.view, &view) << "the rule page gets the view";
}

TEST(MatchRankPanel, RuleTextFillsTheLinesAndMovesTheTopList)
{
    CTableAntiCheatingNew panel;
    panel.show(); // a hidden widget gets its resize events only when shown
    panel.resize(940, 410);
    // Remembered before there are rule lines, as the base for the shift checked below.
    const int topBefore = panel.Control(22099)->y();

    // With 1 as the first argument the text is not used and the count stays 0. The label keeps its
    // template text.
    panel.SetRankText(1, Gbk("甲*乙").c_str());
    EXPECT_EQ(panel.GetRuleLineCount(), 0);
    EXPECT_EQ(TextOf(panel, 22095), QString("无")) << "clear only: no control changes";
    EXPECT_FALSE(Shown(panel, 22095));

    // Five parts go into four labels: the first three get one each, and the last label takes the
    // remaining two, split by a line break. The line count is nevertheless 3.
    panel.SetRankText(0, Gbk("第一轮*第二轮*第三轮*决赛*颁奖").c_str());
    EXPECT_EQ(panel.GetRuleLineCount(), 3);
    EXPECT_EQ(TextOf(panel, 22095), QString("第一轮"));
    EXPECT_EQ(TextOf(panel, 22097), QString("第三轮"));
    EXPECT_EQ(TextOf(panel, 22098), QString("决赛\n颁奖"));
    for (int id = 22095; id <= 22098; ++id)
        EXPECT_TRUE(Shown(panel, id)) << id;
    // One pixel wider is enough to cause a resize event; the same size would cause none, and the
    // controls would stay where they were. With three counted lines the list and its header move
    // down by 75.
    panel.resize(941, 410);
    EXPECT_EQ(panel.Control(22099)->y(), topBefore + 75);
    EXPECT_EQ(panel.Control(CTableAntiCheatingNew::IdHeader)->y(), 185 + 75);

    CTableAntiCheatingNew single;
    single.SetRankText(0, "x");
    EXPECT_EQ(TextOf(single, 22095), QString("x"));
    EXPECT_FALSE(Shown(single, 22095)) << "one character is not shown";
    // A null text is accepted and resets the count from the earlier call.
    single.SetRankText(0, nullptr);
    EXPECT_EQ(single.GetRuleLineCount(), 0);
}

TEST(MatchRankPanel, TopListAndDetailFromTheView)
{
    CTableAntiCheatingNew panel;
    panel.ShowTopList();
    panel.ShowRankDetail(); // no view: nothing
    EXPECT_FALSE(Shown(panel, 22099));

    FakeView view;
    panel.SetMatchInfo(&view);
    // With a view but empty lists the placeholder texts must stay.
    panel.ShowTopList(); // empty lists: nothing
    panel.ShowRankDetail();
    EXPECT_EQ(TextOf(panel, CTableAntiCheatingNew::IdScore), QString("当前积分：未知"));

    // Rank 2 comes before rank 1 to show that labels are filled by rank and not by position. Rank
    // 1 has 7 wins in 10 games, hence 70%.
    view.top = {TopItem(2, 900, 8, 2), TopItem(1, 1234, 10, 7), {1, 2, 3}}; // a cut item is skipped
    // The panel shows the second item, whose first number 7 equals the view's room kind. Its 50
    // wins in 40 games would be 125%, and the rate stops at 100%.
    view.detail = {DetailItem(3, 5, 5, 5, "x"), DetailItem(7, 1234567, 40, 50, Gbk("状元"))};
    panel.ShowTopList();
    panel.ShowRankDetail();
    EXPECT_TRUE(Shown(panel, 22099));
    EXPECT_TRUE(Shown(panel, 22100));
    EXPECT_FALSE(Shown(panel, 22101)) << "no rank 3";
    EXPECT_TRUE(Shown(panel, CTableAntiCheatingNew::IdHeader));
    EXPECT_EQ(TextOf(panel, 22099), QString("NO.1      1234     10       70%"));
    EXPECT_EQ(TextOf(panel, CTableAntiCheatingNew::IdScore), QString("当前积分：1234567"));
    EXPECT_EQ(TextOf(panel, CTableAntiCheatingNew::IdRate), QString("胜率：100%")) << "more wins than games";
    EXPECT_EQ(TextOf(panel, CTableAntiCheatingNew::IdLevelText), QString("等级：状元"));
    EXPECT_TRUE(panel.IsWideDetail());
    panel.show();
    // The new size makes the panel lay out its controls again, now for the wide detail.
    panel.resize(950, 420);
    EXPECT_EQ(panel.Control(CTableAntiCheatingNew::IdScore)->height(), 35);
    EXPECT_EQ(panel.Control(CTableAntiCheatingNew::IdGames)->y(), 215);
    EXPECT_EQ(panel.Control(CTableAntiCheatingNew::IdLevelText)->y(), 275);

    // This last part only prepares a picture with filled rule lines and checks nothing itself.
    panel.SetRankText(0, Gbk("报名时间：每天19:00-21:00*比赛人数：满32人开赛*奖励：冠军1000金豆").c_str());
    panel.resize(940, 410);
    platform::qttest::SaveScreenshot(panel, "room", "match_rank_panel");
}

TEST(MatchRankPanel, ButtonsOpenTheRulePageAndTheRankingPage)
{
    FakeRulePage page;
    CTableAntiCheatingNew panel(nullptr, &page);
    auto* detail = static_cast<QPushButton*>(panel.Control(CTableAntiCheatingNew::IdDetail));
    auto* ranking = static_cast<QPushButton*>(panel.Control(CTableAntiCheatingNew::IdRanking));
    // This click comes before the view is set. It must not be made up for later, so the list below
    // holds just one entry.
    ranking->click(); // no view yet: nothing
    detail->click();
    EXPECT_TRUE(page.visible);
    // The page reports itself visible now, so this click hides it and the show count stays at 1.
    detail->click();
    EXPECT_FALSE(page.visible) << "a second click hides it";
    EXPECT_EQ(page.shows, 1);

    FakeView view;
    panel.SetMatchInfo(&view);
    ranking->click();
    EXPECT_EQ(view.opened, std::vector<std::string>{"30/0/ext"});

    CTableAntiCheatingNew noPage;
    static_cast<QPushButton*>(noPage.Control(CTableAntiCheatingNew::IdDetail))->click(); // no page: nothing
}
