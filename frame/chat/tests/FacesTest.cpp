/*
 * Tests four parts of the chat faces: the grid that turns a point into a face, the schedule that
 * says when the next face loads, the composing of GIF frames into square pixel arrays, and the
 * clock that picks the frame to show. The composing cases build their pixels in memory through a
 * small clip helper, while the last test decodes the GIF files in a folder beside the executable
 * and fails without them. The tests share no state, so they can run in any order.
 */
#include "avatar/MovieClip.h"
#include "frame/chat/FaceGrid.h"
#include "frame/chat/GifFrames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace
{

using namespace TXR;

// A cell is row * 11 + column: with cells of 24 by 20, the point (121, 61) lies in column 5 of row
// 3, so 3 * 11 + 5 = 38. A point past the last column is held to column 10, while one left of or
// below the grid gives -1.
TEST(FaceGridTest, PointsMapToCells)
{
    FaceGrid grid(24, 20);
    struct Row
    {
        const char* name;
        float x, y;
        int cell;
    };
    const Row rows[] = {
        {"first cell", 0, 0, 0},
        {"second row", 30, 25, 12},
        {"right of the last column", 500, 5, 10},
        {"last face", 5 * 24 + 1, 3 * 20 + 1, 38},
        {"empty cell 43", 10 * 24 + 1, 61, 43},
        {"below the grid", 5, 80, -1},
        {"left of the grid", -1, 5, -1},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(grid.CellAt(r.x, r.y), r.cell);
    }
    EXPECT_EQ(grid.Width(), 264);
    EXPECT_EQ(grid.Height(), 80);
    EXPECT_EQ(grid.CellX(41), 8 * 24);
    EXPECT_EQ(grid.CellY(41), 3 * 20);
    EXPECT_EQ(FaceGrid(0, 0).CellAt(1, 1), -1);
}

TEST(FaceGridTest, PickingPostsOnlyFaces)
{
    FaceGrid grid(24, 24);
    grid.SetHovered(41);
    EXPECT_EQ(grid.Pick(), 41);
    EXPECT_EQ(grid.Hovered(), -1);
    // Cells 42 and 43 lie inside the 44-cell grid but hold no face, and -1 is no hover at all.
    for (int empty : {42, 43, -1})
    {
        grid.SetHovered(empty);
        EXPECT_EQ(grid.Pick(), -1);
    }
}

TEST(FaceLoadScheduleTest, LoadsSlowlyWhileClosedAndQuicklyWhileOpen)
{
    FaceLoadSchedule schedule(1);
    EXPECT_EQ(schedule.Update(0.5f, false), -1);
    EXPECT_EQ(schedule.Update(0.5f, false), -1); // exactly one second is not more
    EXPECT_EQ(schedule.Update(0.01f, false), 1);
    EXPECT_EQ(schedule.Update(0.04f, true), -1);
    EXPECT_EQ(schedule.Update(0.02f, true), 2);
    int loaded = 0;
    float seconds = 0;
    // Faces 3 to 41 are left, 39 in all. At one load per two steps of 0.03 they take 78 steps,
    // 2.34 seconds; the 10-second bound ends the loop if loading stalls.
    while (schedule.Next() < 42 && seconds < 10)
    {
        seconds += 0.03f;
        if (schedule.Update(0.03f, true) >= 0)
            ++loaded;
    }
    EXPECT_EQ(loaded, 39);
    EXPECT_LT(seconds, 2.5f);
    EXPECT_EQ(schedule.Update(5.0f, true), -1);
}

// The frame sizes are not checked against w * h, which lets a test pass a frame that is too short.
avatar::MovieClip Clip(int w, int h, std::vector<std::vector<DWORD>> frames)
{
    avatar::MovieClip c;
    c.width = w;
    c.height = h;
    c.frames = std::move(frames);
    c.durations.assign(c.frames.size(), 0.1);
    return c;
}

TEST(GifFramesTest, WhiteTakesTheRememberedColourAndHolesStayHoles)
{
    constexpr DWORD red = 0xFFFF0000, white = 0xFFFFFFFF, blue = 0xFF0000FF, clear = 0;
    // Pixels: 0 red then white, 1 transparent first then blue, 2 white then white.
    const auto clip = Clip(3, 1, {{red, clear, white}, {white, blue, white}});
    GifFrames out;
    ComposeGifFrames(clip, false, out);
    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(out.side, 3);
    EXPECT_EQ(out.frames[1][0], red);
    EXPECT_EQ(out.frames[1][1], 0u);
    EXPECT_EQ(out.frames[1][2], white);

    // With the flag set, white over a remembered colour becomes a hole instead of taking that
    // colour.
    ComposeGifFrames(clip, true, out);
    EXPECT_EQ(out.frames[1][0], 0u);
    EXPECT_EQ(out.frames[0][0], red);
}

TEST(GifFramesTest, TexturesAreSquareWithThePictureTopLeft)
{
    std::vector<DWORD> frame(20 * 30, 0xFF00FF00);
    GifFrames out;
    ComposeGifFrames(Clip(20, 30, {frame}), false, out);
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.side, 30);
    ASSERT_EQ(out.frames[0].size(), 900u);
    // Rows are 30 pixels apart, so column 19 of row 29 is the picture's last pixel and column 20
    // starts the clear padding.
    EXPECT_EQ(out.frames[0][29 * 30 + 19], 0xFF00FF00u);
    EXPECT_EQ(out.frames[0][29 * 30 + 20], 0u);
    ComposeGifFrames(Clip(20, 30, {std::vector<DWORD>(10)}), false, out); // short frame refused
    EXPECT_TRUE(out.frames.empty());
    std::string error;
    EXPECT_FALSE(LoadGifFrames("/nonexistent/01.gif", out, error));
    EXPECT_FALSE(error.empty());
}

TEST(GifClockTest, StepsAtItsRateOnlyWhilePlaying)
{
    GifClock clock(4, 5.0f);
    clock.Update(1.0f);
    EXPECT_EQ(clock.Current(), 0);
    clock.SetPlaying(true);
    clock.Update(0.5f); // starts the clock only
    EXPECT_EQ(clock.Current(), 0);
    clock.Update(0.5f); // 2 x 0.2 + 0.1
    EXPECT_EQ(clock.Current(), 2);
    clock.Update(0.15f); // 0.25: one more
    EXPECT_EQ(clock.Current(), 3);
    // 0.05 was left over, so this makes 0.25: one step, which wraps from frame 3 to 0.
    clock.Update(0.2f);
    EXPECT_EQ(clock.Current(), 0);

    GifClock still(1, 5.0f);
    still.SetPlaying(true);
    still.Update(0);
    still.Update(3.0f);
    EXPECT_EQ(still.Current(), 0);
}

TEST(GifFramesTest, EveryShippedFaceDecodesWithClearCorners)
{
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Frame/Emotion/face/Face";
    for (int n = 1; n <= 42; ++n)
    {
        char name[8];
        std::snprintf(name, sizeof name, "%02d.gif", n);
        SCOPED_TRACE(name);
        GifFrames out;
        std::string error;
        ASSERT_TRUE(LoadGifFrames((folder / name).string(), out, error)) << error;
        EXPECT_EQ(out.side, 24);
        ASSERT_GE(out.frames.size(), 2u);
        for (const auto& frame : out.frames)
        {
            EXPECT_EQ(frame[0], 0u);
            EXPECT_EQ(frame[12 * 24 + 12] >> 24, 0xFFu);
        }
    }
}

} // namespace
