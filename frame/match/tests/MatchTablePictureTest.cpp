// The report dialog, the match-end panel, the queue form, a rising notice and the tab form
// over a kernel with three players, drawn by the software renderer into a picture.
#include "engine/EngineMessages.h"
#include "engine/Skorv.h"
#include "frame/NameTables.h"
#include "frame/match/forms/MatchForms.h"
#include "frame/match/forms/MatchPanels.h"
#include "frame/match/forms/ReportForms.h"
#include "frame/match/forms/UserRankForm.h"
#include "frame/tests/FrameFakes.h"
#include "gui/Plessor.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNCheckBox.h"
#include "widgets/GVNLabel.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

using namespace TXR;

struct Sink final : IMatchSink
{
    void SendServer(WORD, WORD) override {}
    void SendChannel(WORD main, WORD sub) override
    {
        sent.push_back(std::to_string(main) + "/" + std::to_string(sub));
    }
    void GameEvent(WORD) override {}
    void StartGameTimer(WORD, WORD, UINT) override {}
    void HideQueue() override {}
    void ShowDiploma(const void*, std::size_t) override {}
    std::optional<DWORD> OwnUserId() override { return 10; }
    std::vector<std::string> sent;
};

struct Table final : IRankTable
{
    std::optional<DWORD> OwnUserId() override { return 10; }
    WORD ChairCount() override { return 3; }
    std::optional<DWORD> UserOnChair(WORD chair) override { return DWORD{10u + chair}; }
};

struct TabHost final : ITabHost
{
    void StartGameTimer(WORD, WORD, UINT) override { ++timers; }
    WORD ServerMode() override { return 6; }
    bool IsMatchRunning() override { return running; }
    int timers = 0;
    bool running = true;
};

// A ranking list of `players` players named "player0".. in rank order.
std::vector<std::uint8_t> RankList(int players)
{
    std::vector<std::uint8_t> list;
    platform::ByteWriter lw(list);
    lw.WriteU16LE(0);
    lw.WriteU16LE(static_cast<WORD>(players));
    for (int i = 0; i < players; ++i)
    {
        const std::string name = "player" + std::to_string(i);
        lw.WriteU16LE(static_cast<WORD>(12 + name.size()));
        lw.WriteU32LE(static_cast<DWORD>(10 + i));
        lw.WriteU16LE(static_cast<WORD>(i + 1));
        lw.WriteU8(1);
        lw.WriteU32LE(static_cast<DWORD>(1000 - 50 * i));
        lw.WriteU8(static_cast<std::uint8_t>(name.size()));
        lw.WriteBytes(name.data(), name.size());
    }
    return list;
}

class MatchTablePictureTest : public frame_test::KernelFixture
{
protected:
    static void SetUpTestSuite() { setenv("SDL_RENDER_DRIVER", "software", 1); }
    void SetUp() override
    {
        m_engine = SkorvCreate(ENGINE_VERSION);
        ASSERT_NE(m_engine, nullptr);
        m_engine->SetBoolState(ES_SPLASH_LOGO, false);
        m_engine->SetBoolState(ES_WINDOW_MODE, true);
        m_engine->SetIntState(ES_VIEW_WIDTH, 1024);
        m_engine->SetIntState(ES_VIEW_HEIGHT, 736);
        ASSERT_TRUE(m_engine->Initiate()) << m_engine->GetErrorText();
        m_gui = CreateGUI();
        m_gui->LoadResourceScript("Skin/match.res");
    }
    void TearDown() override
    {
        if (m_gui)
            m_gui->Cleanup();
        ReleaseGUI();
        if (m_engine)
            m_engine->Release();
    }
    // Draws every form of the GUI over a plain felt into a new target and saves it as `name`
    // under LAND_TEST_OUT; the caller frees the target. 0 when nothing could be drawn.
    EngineTarget Draw(const char* name)
    {
        const EngineTarget target = m_engine->CreateRenderTarget(1024, 736, false);
        if (!target)
            return 0;
        if (!m_engine->BeginScene(target))
        {
            m_engine->FreeRenderTarget(target);
            return 0;
        }
        m_engine->ClearScene(0xFF1F5A32);
        m_gui->Render();
        m_engine->PresentScene();
        const char* outDir = std::getenv("LAND_TEST_OUT");
        const std::string dir = outDir ? outDir : ::testing::TempDir();
        std::filesystem::create_directories(dir);
        const std::string file = dir + "/" + name;
        m_engine->SaveTexture(m_engine->GetTargetTexture(target), file.c_str(), EIMG_PNG);
        EXPECT_TRUE(std::filesystem::exists(file));
        return target;
    }

    Skorv* m_engine = nullptr;
    Plessor* m_gui = nullptr;
};

// The standings of six players ("player0".. in rank order) on the ranking page.
struct SixPlayers
{
    explicit SixPlayers(Plessor* gui) : ranking(gui, book) {}
    [[nodiscard]] bool Load()
    {
        const std::vector<std::uint8_t> list = RankList(6);
        if (!book.OnRankList(list.data(), list.size()) || !ranking.Load())
            return false;
        ranking.Refresh();
        return ranking.List() != nullptr;
    }
    Table table;
    UserRankBook book{table};
    UserRankForm ranking;
};

TEST_F(MatchTablePictureTest, ReportPanelsQueueNoticeAndTabForm)
{
    SeatThree();

    IndictForm indict(m_gui, &utility, &send);
    ASSERT_TRUE(indict.Create());
    EXPECT_FALSE(indict.Create());
    EXPECT_EQ(indict.GetType(), 10u);
    IndictUI& report = *indict.Form();
    report.TakePlayers();
    EXPECT_EQ(report.Book().ChairOfBox(1), 1);
    ASSERT_NE(report.Box(2), nullptr);
    report.Box(2)->SetCheck(true);
    indict.Show(true);
    EXPECT_TRUE(indict.IsVisible());

    Sink sink;
    MatchBoard board(sink, MatchInfoUI::GlyphsOf(m_gui));
    MatchPanelUI end(m_gui, board, MatchPanelUI::Kind::End);
    MatchPanelUI over(m_gui, board, MatchPanelUI::Kind::Over);
    ASSERT_TRUE(end.Load());
    ASSERT_TRUE(over.Load());
    board.SetEndRankScore(3, 1250);
    const std::uint8_t endRecord[] = {0, 6, 0};
    board.OnMatchEnd(endRecord, sizeof endRecord);
    end.Sync();
    EXPECT_TRUE(end.IsVisible());

    QueueUI queue(m_gui, &utility);
    ASSERT_TRUE(queue.Load());
    queue.SetVisible(true);

    match::MyAniView notice(m_gui);
    ASSERT_TRUE(notice.Load());
    notice.Notices().SetEliminateScore(800);
    notice.Notices().ShowNotice(match::MyAni::EliminateScore);
    for (int frame = 0; frame < 430; ++frame)
        notice.Update();

    MatchInfoUI info(m_gui, board);
    ASSERT_TRUE(info.Load());
    // Standings of five players, in rank order wherever they sit.
    Table table;
    UserRankBook book(table);
    std::vector<std::uint8_t> list;
    platform::ByteWriter lw(list);
    lw.WriteU16LE(0);
    lw.WriteU16LE(5);
    const char* names[] = {"我自己", "张三", "李四", "王五", "赵六"};
    const WORD ranks[] = {4, 2, 9, 1, 3};
    for (int i = 0; i < 5; ++i)
    {
        const std::string name = names[i];
        lw.WriteU16LE(static_cast<WORD>(12 + name.size()));
        lw.WriteU32LE(static_cast<DWORD>(10 + i));
        lw.WriteU16LE(ranks[i]);
        lw.WriteU8(i == 4 ? 0 : 1);
        lw.WriteU32LE(static_cast<DWORD>(1000 - 50 * i));
        lw.WriteU8(static_cast<std::uint8_t>(name.size()));
        lw.WriteBytes(name.data(), name.size());
    }
    ASSERT_TRUE(book.OnRankList(list.data(), list.size()));
    UserRankForm ranking(m_gui, book);
    ASSERT_TRUE(ranking.Load());
    EXPECT_FALSE(ranking.Load());
    ranking.Refresh();
    ASSERT_NE(ranking.List(), nullptr);
    EXPECT_EQ(book.Rows(), (std::vector<DWORD>{13, 11, 14, 10, 12}));
    EXPECT_EQ(platform::GbkToUtf8(ranking.List()->CellShown(0, 0)).value_or("?"), "王五");
    EXPECT_STREQ(ranking.List()->CellShown(1, 1), "2");
    EXPECT_EQ(platform::GbkToUtf8(ranking.List()->CellShown(2, 2)).value_or("?"), "出局");
    EXPECT_EQ(platform::GbkToUtf8(ranking.List()->CellShown(3, 0)).value_or("?"), "我自己");
    TabHost host;
    TabFormUI tab(m_gui, host, ranking.List(), &info);
    ASSERT_TRUE(tab.Load());
    EXPECT_EQ(host.timers, 1);
    EXPECT_TRUE(tab.Slide().IsCloseButtonVisible());

    const auto snap = [this](const char* name)
    {
        const EngineTarget target = Draw(name);
        ASSERT_NE(target, 0u);
        m_engine->FreeRenderTarget(target);
    };
    // The report dialog over the table with the notice rising through its band.
    queue.SetVisible(false);
    snap("frame_match_report.png");
    // The panels and the queue form without the dialog.
    indict.Show(false);
    queue.SetVisible(true);
    snap("frame_match_table.png");
    EXPECT_GT(queue.Angle(), 0);
    // The players' tab shows the ranking page in place of the match page.
    auto* userButton = dynamic_cast<GVNButton*>(tab.FindByName("UserBtn"));
    ASSERT_NE(userButton, nullptr);
    userButton->m_evLButtonUp.Fire();
    EXPECT_TRUE(ranking.List()->IsVisible());
    EXPECT_FALSE(info.IsVisible());
    snap("frame_match_ranking.png");
    indict.Show(true);

    // The match-over panel's button asks for the next game once.
    auto* next = dynamic_cast<GVNButton*>(over.FindByName("NEXT_GAME"));
    ASSERT_NE(next, nullptr);
    next->m_evLButtonUp.Fire();
    next->m_evLButtonUp.Fire();
    EXPECT_EQ(sink.sent, (std::vector<std::string>{"4/51"}));
    EXPECT_FALSE(next->IsEnabled());
    // The match-end panel's button hides it.
    auto* ok = dynamic_cast<GVNButton*>(end.FindByName("MATCH_OK"));
    ASSERT_NE(ok, nullptr);
    ok->m_evLButtonUp.Fire();
    EXPECT_FALSE(end.IsVisible());
    EXPECT_FALSE(board.end.visible);

    // Submitting sends one report for the player on chair 2 and hides the dialog.
    channel.sent.clear();
    report.Submit();
    EXPECT_EQ(channel.ServerPackets(), (std::vector<std::string>{"101/13:26"}));
    EXPECT_FALSE(indict.IsVisible());
}

// The players' page of the tab form holds the six players of a match: the column header strip and
// every row's cells lie inside the panel's frame, within its 3-pixel border (the sixth row above
// the bottom one, the strip inside the side ones).
TEST_F(MatchTablePictureTest, TheRankingPageHoldsSixPlayersInsideTheTabFrame)
{
    SixPlayers six(m_gui);
    ASSERT_TRUE(six.Load());
    UserRankForm& ranking = six.ranking;
    TabHost host;
    TabFormUI tab(m_gui, host, ranking.List(), nullptr);
    ASSERT_TRUE(tab.Load());
    auto* userButton = dynamic_cast<GVNButton*>(tab.FindByName("UserBtn"));
    ASSERT_NE(userButton, nullptr);
    userButton->m_evLButtonUp.Fire();
    tab.Update();
    ASSERT_TRUE(ranking.List()->IsVisible());
    EXPECT_STREQ(ranking.List()->CellShown(5, 0), "player5");

    constexpr float kBorder = 3;
    const float left = tab.GetAbsX() + kBorder;
    const float top = tab.GetAbsY() + kBorder;
    const float right = tab.GetAbsX() + static_cast<float>(tab.GetWidth()) - kBorder;
    const float bottom = tab.GetAbsY() + static_cast<float>(tab.GetHeight()) - kBorder;
    ASSERT_GT(right, left + 100);
    int boxes = 0;
    for (GVNControl* c : ranking.List()->GetChildren())
    {
        if (!c->IsVisible())
            continue;
        ++boxes;
        const float x = c->GetAbsX();
        const float y = c->GetAbsY();
        const float w = static_cast<float>(c->GetWidth());
        const float h = static_cast<float>(c->GetHeight());
        EXPECT_TRUE(x >= left && y >= top && x + w <= right && y + h <= bottom)
            << "a box of the page at " << x << "," << y << " " << w << "x" << h << " crosses the frame's border (inside "
            << left << "," << top << " to " << right << "," << bottom << ")";
    }
    EXPECT_EQ(boxes, 3 + 6 * 3) << "three headers and six rows of three cells";
}

// The tab of the page on show stands out as the current one: brighter than the other tab, whose
// click brings its page. (The tab form disables the current tab's button; drawn grey, it read as
// a tab that does nothing.) When the match ends, the final standings come on show, and the match
// page is one click away.
TEST_F(MatchTablePictureTest, TheCurrentTabStandsOutAndTheStandingsShowAtTheEnd)
{
    SixPlayers six(m_gui);
    ASSERT_TRUE(six.Load());
    UserRankForm& ranking = six.ranking;
    Sink sink;
    MatchBoard board(sink, MatchInfoUI::GlyphsOf(m_gui));
    MatchInfoUI info(m_gui, board);
    ASSERT_TRUE(info.Load());
    TabHost host;
    TabFormUI tab(m_gui, host, ranking.List(), &info);
    ASSERT_TRUE(tab.Load());
    auto* userButton = dynamic_cast<GVNButton*>(tab.FindByName("UserBtn"));
    auto* matchButton = dynamic_cast<GVNButton*>(tab.FindByName("MatchBtn"));
    ASSERT_TRUE(userButton && matchButton);

    // Mean brightness (0..255) of each tab button as drawn.
    const auto brightness = [this](const char* name, std::initializer_list<GVNButton*> buttons)
    {
        std::vector<double> means;
        const EngineTarget target = Draw(name);
        if (!target)
            return means;
        const EngineTexture tex = m_engine->GetTargetTexture(target);
        const int pitch = m_engine->GetTextureWidth(tex, false);
        if (const DWORD* texels = m_engine->LockTexture(tex, true))
        {
            for (GVNButton* b : buttons)
            {
                double sum = 0;
                int count = 0;
                for (int y = static_cast<int>(b->GetAbsY()); y < static_cast<int>(b->GetAbsY()) + b->GetHeight(); ++y)
                    for (int x = static_cast<int>(b->GetAbsX()); x < static_cast<int>(b->GetAbsX()) + b->GetWidth(); ++x)
                    {
                        const DWORD t = texels[y * pitch + x];
                        sum += (((t >> 16) & 0xFF) + ((t >> 8) & 0xFF) + (t & 0xFF)) / 3.0;
                        ++count;
                    }
                means.push_back(count ? sum / count : 0);
            }
            m_engine->UnlockTexture(tex);
        }
        m_engine->FreeRenderTarget(target);
        return means;
    };

    // While the match runs: the match page, its tab the bright one.
    tab.Update();
    EXPECT_TRUE(info.IsVisible());
    EXPECT_FALSE(ranking.List()->IsVisible());
    auto means = brightness("frame_match_tabs_running.png", {userButton, matchButton});
    ASSERT_EQ(means.size(), 2u);
    EXPECT_GT(means[1], means[0] + 40) << "the current tab (比赛) is not drawn brighter than 排名";

    // The match ends: the standings, their tab the bright one.
    host.running = false;
    board.EndMatch();
    info.Refresh();
    tab.Update();
    EXPECT_TRUE(ranking.List()->IsVisible());
    EXPECT_FALSE(info.IsVisible());
    EXPECT_FALSE(userButton->IsEnabled());
    means = brightness("frame_match_tabs_ended.png", {userButton, matchButton});
    ASSERT_EQ(means.size(), 2u);
    EXPECT_GT(means[0], means[1] + 40) << "the current tab (排名) is not drawn brighter than 比赛";

    // A click on 比赛 brings the match page back, and it stays.
    matchButton->m_evLButtonUp.Fire();
    tab.Update();
    EXPECT_TRUE(info.IsVisible());
    EXPECT_FALSE(ranking.List()->IsVisible());
    auto* clock = dynamic_cast<GVNLabel*>(info.FindByName("PlayingTime"));
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(platform::GbkToUtf8(clock->GetText()).value_or("?"), "比赛已结束");
}

} // namespace
