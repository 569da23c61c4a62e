#include "frame/match/TabSlide.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace TXR;

struct Host final : ITabHost
{
    WORD mode = 6;
    bool running = true;
    std::vector<std::string> timers;
    void StartGameTimer(WORD chair, WORD id, UINT ms) override
    {
        timers.push_back(std::to_string(chair) + " " + std::to_string(id) + " " + std::to_string(ms));
    }
    WORD ServerMode() override { return mode; }
    bool IsMatchRunning() override { return running; }
};

class TabSlideTest : public ::testing::Test
{
protected:
    // Ticks the kernel's timer 4 the way the kernel does: again while it asks for it.
    void RunCountdown()
    {
        for (int second = 0; second < 10 && tab.TickCountdown(); ++second)
            tab.Update();
    }
    int SlideOut()
    {
        int frames = 0;
        while (!tab.IsCollapsed() && frames < 1000)
        {
            tab.Update();
            ++frames;
        }
        return frames;
    }

    Host host;
    RankText rankText{[](const std::string& text) { return static_cast<int>(text.size()) * 10; }};
    TabSlide tab{host, rankText, {}, 0, 250};
};

TEST_F(TabSlideTest, LoadOpensOnTheMatchPageAndStartsTheCountdown)
{
    tab.Load();
    EXPECT_TRUE(tab.IsVisible());
    EXPECT_TRUE(tab.IsCloseButtonVisible());
    EXPECT_FALSE(tab.IsOpenButtonVisible());
    EXPECT_EQ(tab.SelectedTab(), 1);
    EXPECT_EQ(tab.Countdown(), 5);
    EXPECT_EQ(host.timers, (std::vector<std::string>{"99 65440 1000"}));
    EXPECT_EQ(platform::GbkToUtf8(rankText.Text()).value(), "当前排名: 0 / 0");
    EXPECT_FALSE(rankText.visible);
}

TEST_F(TabSlideTest, SlidesOutFiveSecondsAfterStartAndShowsTheRankText)
{
    tab.Load();
    for (int frame = 0; frame < 100; ++frame)
        tab.Update();
    EXPECT_EQ(tab.X(), 0); // open while the countdown runs
    RunCountdown();
    EXPECT_EQ(tab.Countdown(), 0);
    tab.Update(); // the next frame closes it
    EXPECT_EQ(tab.GetMotion(), TabSlide::Motion::SlidingOut);
    EXPECT_TRUE(rankText.visible);
    EXPECT_TRUE(tab.IsOpenButtonVisible());
    SlideOut();
    // Steps of 8 until the form lies wholly left of the view: no strip of it stays at the edge.
    EXPECT_EQ(tab.X(), -250);
    EXPECT_EQ(tab.GetMotion(), TabSlide::Motion::None);
}

TEST_F(TabSlideTest, OpeningAfterTheAutomaticCloseStaysOpenUntilClosed)
{
    tab.Load();
    RunCountdown();
    SlideOut();
    tab.OnOpen();
    tab.OnPointer(514); // the same button release reaches the form
    EXPECT_EQ(tab.Countdown(), 5);
    EXPECT_FALSE(rankText.visible);
    for (int frame = 0; frame < 200; ++frame)
        tab.Update();
    // The slide-in ends at x 0.
    EXPECT_EQ(tab.X(), 0);
    EXPECT_EQ(tab.GetMotion(), TabSlide::Motion::SlidIn);
    EXPECT_FALSE(tab.IsCollapsed());
    EXPECT_EQ(tab.Countdown(), 5); // the timer no longer runs
    tab.OnClose();
    EXPECT_EQ(SlideOut(), 32); // 250 pixels in steps of 8
    EXPECT_EQ(tab.X(), -250);
}

TEST_F(TabSlideTest, PointerKeepsItOpenAndOtherRoomsHideIt)
{
    tab.Load();
    tab.OnPointer(512);
    EXPECT_EQ(tab.Countdown(), 5);
    tab.OnPointer(513);
    host.running = false;
    RunCountdown();
    tab.Update();
    EXPECT_FALSE(rankText.visible); // the match is not running
    host.mode = 1;
    tab.Update();
    EXPECT_FALSE(tab.IsVisible());
    // The room's mode can arrive after the first frames: the form then shows after all.
    host.mode = 6;
    tab.Update();
    EXPECT_TRUE(tab.IsVisible());
}

TEST(RankTextTest, TextIsCentredOnTheScreen)
{
    RankText text([](const std::string& t) { return static_cast<int>(t.size()) * 10; });
    text.SetTotal(80);
    text.SetRank(7);
    EXPECT_EQ(platform::GbkToUtf8(text.Text()).value(), "当前排名: 7 / 80");
    EXPECT_EQ(text.X(), 512 - static_cast<int>(text.Text().size()) * 5);
    // The small layout's view is 800 pixels wide.
    text.SetCentre(400);
    EXPECT_EQ(text.X(), 400 - static_cast<int>(text.Text().size()) * 5);
}

} // namespace
