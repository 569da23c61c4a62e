// The movie player: where a movie's pictures come from, GIF and PNG-frame decoding, timing on a
// caller's clock, scaled copies at a row pitch, and refusal of what it cannot play.
#include "avatar/MoviePlayer.h"
#include "avatar/tests/AvatarTestSupport.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

namespace avatar
{
namespace
{

using namespace avatar::testing;

// googletest builds a new fixture for each test, so a test writes into its own m_folder and a name
// such as "a.swf" cannot meet a file left by another test.
class MoviePlayerTest : public ::testing::Test
{
protected:
    // A name may hold a slash: Path("a/1.png") lies in subfolder a. The tests do not make that
    // folder first, so they count on the writing helpers to create missing parents.
    std::string Path(const std::string& name) const { return m_folder / name; }
    testkit::TempFolder m_folder{"movie"};
};

TEST_F(MoviePlayerTest, SourceResolutionOrder)
{
    // a.swf has every companion: the GIF wins, then the frame folder, then the file itself.
    ASSERT_TRUE(WriteFile(Path("a.swf"), kSwfBytes));
    ASSERT_TRUE(WriteGif(Path("a.gif"), 2, 2, {SolidFrame(2, 2, 1)}));
    ASSERT_TRUE(WriteSolidPng(Path("a/1.png"), 2, 2));
    ASSERT_TRUE(WriteFile(Path("b.SWF"), kSwfBytes));
    ASSERT_TRUE(WriteSolidPng(Path("b/1.png"), 2, 2));
    ASSERT_TRUE(WriteSolidPng(Path("c.swf"), 2, 2)); // a PNG under a movie name
    // The content decides here, not the name: GIF data under a .swf name is a picture in its own
    // right.
    ASSERT_TRUE(WriteGif(Path("d.swf"), 2, 2, {SolidFrame(2, 2, 1)}));
    ASSERT_TRUE(WriteFile(Path("e.swf"), kSwfBytes));
    ASSERT_TRUE(WriteFile(Path("f.swf"), "")); // empty: no picture
    ASSERT_TRUE(WriteGif(Path("g.gif"), 2, 2, {SolidFrame(2, 2, 1)}));

    struct Row
    {
        const char* name;
        MovieSourceKind kind;
        std::string path;
    };
    // The path column tells what gets opened: the companion for Gif, the folder for PngFrames, and
    // the requested file itself for the other kinds, Missing included.
    const Row rows[] = {
        {"a.swf", MovieSourceKind::Gif, Path("a.gif")},
        {"b.SWF", MovieSourceKind::PngFrames, Path("b")},
        {"c.swf", MovieSourceKind::Picture, Path("c.swf")},
        {"d.swf", MovieSourceKind::Picture, Path("d.swf")},
        {"e.swf", MovieSourceKind::Unsupported, Path("e.swf")},
        {"f.swf", MovieSourceKind::Unsupported, Path("f.swf")},
        {"g.gif", MovieSourceKind::Picture, Path("g.gif")},
        {"missing.swf", MovieSourceKind::Missing, Path("missing.swf")},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const MovieSource source = ResolveMovieSource(Path(row.name));
        EXPECT_EQ(source.kind, row.kind);
        EXPECT_EQ(source.path, row.path);
    }
}

TEST_F(MoviePlayerTest, GifFramesDelaysDisposalAndTransparency)
{
    // Frame 1: red canvas. Frame 2: a green pixel at (1, 0), disposed to background. Frame 3: a
    // transparent-index pixel (kept red) and a blue pixel at (0, 1), disposed to previous.
    // Frame 4: nothing new; shows what the disposals left.
    GifFrame second;
    second.left = 1;
    second.width = second.height = 1;
    second.indexes = {2};
    second.delayCs = 0; // counts as 10
    second.disposal = DISPOSE_BACKGROUND;
    GifFrame third;
    third.top = 1;
    third.width = 2;
    third.height = 1;
    // Index 0 is the transparent index, so x = 0 keeps what the canvas held, and index 3 is drawn
    // at x = 1. With top = 1 that is canvas index 1 * 2 + 1 = 3.
    third.indexes = {0, 3};
    third.transparent = 0;
    third.delayCs = 25;
    third.disposal = DISPOSE_PREVIOUS;
    GifFrame fourth;
    fourth.width = fourth.height = 1;
    fourth.indexes = {0};
    fourth.transparent = 0;
    // The last argument of SolidFrame is the delay in hundredths of a second, so 5 becomes 0.05 s;
    // the last argument of WriteGif is the loop count.
    ASSERT_TRUE(WriteGif(Path("m.gif"), 2, 2, {SolidFrame(2, 2, 1, 5), second, third, fourth}, 3));

    MovieClip clip;
    std::string error;
    ASSERT_TRUE(DecodeGifMovie(Path("m.gif"), clip, error)) << error;
    ASSERT_EQ(clip.frames.size(), 4u);
    EXPECT_EQ(clip.width, 2);
    EXPECT_EQ(clip.plays, 4) << "a loop count of 3 repeats three times after the first play";
    EXPECT_DOUBLE_EQ(clip.durations[0], 0.05);
    EXPECT_DOUBLE_EQ(clip.durations[1], 0.10);
    EXPECT_DOUBLE_EQ(clip.durations[2], 0.25);

    const DWORD R = PaletteColor(1), G = PaletteColor(2), B = PaletteColor(3);
    // Each decoded frame is the whole 2 x 2 canvas in row order, not just the rectangle that
    // changed.
    EXPECT_EQ(clip.frames[0], (std::vector<DWORD>{R, R, R, R}));
    EXPECT_EQ(clip.frames[1], (std::vector<DWORD>{R, G, R, R}));
    // Disposal takes effect between two frames: the green is still in frames[1] and gone in
    // frames[2]. It clears only the disposed frame's own rectangle, to 0 rather than to a palette
    // colour.
    EXPECT_EQ(clip.frames[2], (std::vector<DWORD>{R, 0, R, B})) << "green cleared to transparent";
    EXPECT_EQ(clip.frames[3], (std::vector<DWORD>{R, 0, R, R})) << "blue undone by 'previous'";

    ASSERT_TRUE(WriteGif(Path("once.gif"), 1, 1, {SolidFrame(1, 1, 1)}));
    ASSERT_TRUE(WriteGif(Path("forever.gif"), 1, 1, {SolidFrame(1, 1, 1)}, 0));
    // The clip still holds the movie with plays = 4, so these checks also show that decoding sets
    // plays anew: 1 without a loop count, 0 (endless) for a count of 0.
    ASSERT_TRUE(DecodeGifMovie(Path("once.gif"), clip, error));
    EXPECT_EQ(clip.plays, 1);
    ASSERT_TRUE(DecodeGifMovie(Path("forever.gif"), clip, error));
    EXPECT_EQ(clip.plays, 0);
}

TEST_F(MoviePlayerTest, TimingOnTheCallersClock)
{
    // Frames of 0.1, 0.1 and 0.2 s, played twice.
    ASSERT_TRUE(WriteGif(Path("t.gif"), 1, 1,
                         {SolidFrame(1, 1, 1, 10), SolidFrame(1, 1, 2, 10), SolidFrame(1, 1, 3, 20)}, 1));
    MoviePlayer player;
    std::string error;
    // No t.swf was written: the GIF companion is found by name even when the movie file itself is
    // absent.
    ASSERT_EQ(player.Open(Path("t.swf"), error), MoviePlayer::OpenStatus::Ok) << error;
    EXPECT_EQ(player.GetSourceKind(), MovieSourceKind::Gif);
    EXPECT_FALSE(player.IsPlaying(5.0)) << "nothing plays before Play";
    EXPECT_EQ(player.FrameAt(5.0), 0);
    // One pass, 0.1 + 0.1 + 0.2; the two plays together last 0.8 s.
    EXPECT_DOUBLE_EQ(player.GetPlayLength(), 0.4);

    player.Play(10.0);
    // The time since Play wraps at 0.4 s: 10.45 gives 0.45 - 0.4 = 0.05, frame 0 of the second
    // play, and 10.79 gives 0.39, frame 2. A time before the start counts as playing frame 0. From
    // 10.8 on both plays are over and the last frame stays.
    const struct
    {
        double at;
        int frame;
        bool playing;
    } rows[] = {{9.0, 0, true},   {10.0, 0, true},  {10.09, 0, true}, {10.11, 1, true}, {10.25, 2, true},
                {10.45, 0, true}, {10.79, 2, true}, {10.8, 2, false}, {99.0, 2, false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.at);
        EXPECT_EQ(player.FrameAt(row.at), row.frame);
        EXPECT_EQ(player.IsPlaying(row.at), row.playing);
    }

    player.Play(20.0);
    player.Stop(20.15);
    EXPECT_FALSE(player.IsPlaying(20.16));
    EXPECT_EQ(player.FrameAt(30.0), 1) << "a stopped movie keeps its frame";

    ASSERT_TRUE(WriteGif(Path("loop.gif"), 1, 1, {SolidFrame(1, 1, 1), SolidFrame(1, 1, 2)}, 0));
    ASSERT_EQ(player.Open(Path("loop.gif"), error), MoviePlayer::OpenStatus::Ok);
    player.Play(0.0);
    // 5000 passes of 0.2 s end at 1000.0, which leaves 0.05 s (frame 0) here and 0.15 s (frame 1)
    // below.
    EXPECT_TRUE(player.IsPlaying(1000.05));
    EXPECT_EQ(player.FrameAt(1000.05), 0);
    EXPECT_EQ(player.FrameAt(1000.15), 1);
}

TEST_F(MoviePlayerTest, PngFrameFolderWithIni)
{
    // The files are 1.png, 2.png and 010.png; sorted as text, 010.png would come first. The low
    // byte of the colour is i, so a rendered texel tells which file a frame came from.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(WriteSolidPng(Path("f/" + std::string(i == 3 ? "010" : std::to_string(i)) + ".png"), 2, 1,
                                  0xFF000000u + static_cast<DWORD>(i)));
    ASSERT_TRUE(WriteFile(Path("f/notes.txt"), "ignored"));
    // Three frames at 4 per second last 0.25 s each, 0.75 s in all, so 0.6 s falls in the frame of
    // index 2.
    ASSERT_TRUE(WriteFile(Path("f/movie.ini"), "[Movie]\nFramesPerSecond=4\nLoop=1\n"));
    ASSERT_TRUE(WriteFile(Path("f.swf"), kSwfBytes));

    MoviePlayer player;
    std::string error;
    ASSERT_EQ(player.Open(Path("f.swf"), error), MoviePlayer::OpenStatus::Ok) << error;
    EXPECT_EQ(player.GetSourceKind(), MovieSourceKind::PngFrames);
    EXPECT_EQ(player.GetFrameCount(), 3);
    EXPECT_DOUBLE_EQ(player.GetPlayLength(), 0.75);
    player.Play(0);
    EXPECT_EQ(player.FrameAt(0.6), 2) << "010.png sorts after 2.png by number";
    EXPECT_TRUE(player.IsPlaying(100)) << "Loop=1 plays forever";
    DWORD texels[2] = {};
    player.RenderFrame(2, texels, 2, 1, 2);
    EXPECT_EQ(texels[0], 0xFF000003u);

    // Without an ini: 12 frames per second, played once.
    ASSERT_TRUE(WriteSolidPng(Path("g/1.png"), 1, 1));
    // Neither the rate nor the loop setting of the movie opened before may survive: one frame
    // lasts 1/12 s, about 0.083, so at 0.1 it has ended.
    ASSERT_EQ(player.Open(Path("g.swf"), error), MoviePlayer::OpenStatus::Ok) << error;
    EXPECT_DOUBLE_EQ(player.GetPlayLength(), 1.0 / kDefaultFramesPerSecond);
    player.Play(0);
    EXPECT_FALSE(player.IsPlaying(0.1));
}

TEST_F(MoviePlayerTest, RenderFrameFitsKeepsAspectAndHonoursPitch)
{
    // A 2 x 1 frame (red, blue) into 4 x 4 texels with rows 6 texels apart: it becomes 4 x 2,
    // centred vertically; texels past each row's width stay untouched.
    GifFrame frame;
    frame.width = 2;
    frame.height = 1;
    frame.indexes = {1, 3};
    ASSERT_TRUE(WriteGif(Path("r.gif"), 2, 1, {frame}));
    MoviePlayer player;
    std::string error;
    ASSERT_EQ(player.Open(Path("r.gif"), error), MoviePlayer::OpenStatus::Ok) << error;

    // Must differ from 0, or a cleared bar could not be told from a texel that was never written.
    constexpr DWORD S = 0xDEADBEEF; // sentinel
    std::vector<DWORD> dst(6 * 4, S);
    // The scale is the smaller of 4 / 2 and 4 / 1, so 2. The picture takes 4 x 2 and leaves (4 -
    // 2) / 2 = 1 row above and below, written as 0 rather than skipped. The pitch counts texels,
    // not bytes.
    player.RenderFrame(0, dst.data(), 4, 4, 6);
    const DWORD R = PaletteColor(1), B = PaletteColor(3);
    const std::vector<DWORD> expected = {0, 0, 0, 0, S, S, //
                                         R, R, B, B, S, S, //
                                         R, R, B, B, S, S, //
                                         0, 0, 0, 0, S, S};
    EXPECT_EQ(dst, expected);

    std::vector<DWORD> untouched(4, S);
    // A refused call does not even clear the target. Frame 1 is one past the only frame, and with
    // a pitch of 1 rows of width 2 would overlap.
    player.RenderFrame(1, untouched.data(), 2, 2, 2); // no such frame
    player.RenderFrame(0, untouched.data(), 2, 2, 1); // pitch below width
    EXPECT_EQ(untouched, std::vector<DWORD>(4, S));
}

TEST_F(MoviePlayerTest, RefusesWhatItCannotPlay)
{
    ASSERT_TRUE(WriteFile(Path("swf.swf"), kSwfBytes));
    ASSERT_TRUE(WriteGif(Path("whole.gif"), 4, 4, {SolidFrame(4, 4, 1)}));
    const std::string gif = ReadFile(Path("whole.gif"));
    ASSERT_TRUE(WriteFile(Path("cut.gif"), gif.substr(0, gif.size() / 2)));
    std::string huge = gif;
    // Bytes 6 to 9 of a GIF, right after the six bytes of signature and version, hold the canvas
    // width and height, two bytes each.
    huge[6] = huge[7] = huge[8] = huge[9] = '\xFF'; // a 65535 x 65535 canvas
    ASSERT_TRUE(WriteFile(Path("huge.gif"), huge));
    // A 65535 x 65535 frame on the small canvas: refused before its pixels are read.
    std::string hugeFrame = gif;
    // The control extension takes 8 bytes: introducer, label, size, four of data and a terminator.
    // The image descriptor follows and starts with a comma. Had the search failed, npos + 8 would
    // wrap to 7, a canvas byte, and the next check would stop the test.
    const std::size_t desc = hugeFrame.find("\x21\xF9\x04") + 8; // after the control extension
    ASSERT_EQ(hugeFrame[desc], ',');
    // Left and top, two bytes each, follow the comma, so width and height are the four bytes from
    // offset 5.
    hugeFrame.replace(desc + 5, 4, 4, '\xFF');
    ASSERT_TRUE(WriteFile(Path("huge-frame.gif"), hugeFrame));
    ASSERT_TRUE(WriteFile(Path("bad.png"), std::string("\x89PNG\r\n\x1A\n", 8) + "garbage"));
    ASSERT_TRUE(WriteSolidPng(Path("mixed/1.png"), 2, 2));
    // A movie has one size: a 3 x 2 frame after a 2 x 2 one makes the whole folder Broken.
    ASSERT_TRUE(WriteSolidPng(Path("mixed/2.png"), 3, 2));
    ASSERT_TRUE(WriteFile(Path("mixed.swf"), kSwfBytes));
    ASSERT_TRUE(
        WriteFile(Path("header.gif"), "GIF" + std::string(60, '\xFF'))); // a companion with a bad header
    ASSERT_TRUE(WriteFile(Path("header.swf"), kSwfBytes));
    // Even an empty folder is chosen over the movie file, so the result is Broken, where swf.swf
    // with no companion gives Unsupported.
    std::filesystem::create_directories(Path("empty"));
    ASSERT_TRUE(WriteFile(Path("empty.swf"), kSwfBytes));

    const struct
    {
        const char* name;
        MoviePlayer::OpenStatus status;
    } rows[] = {
        {"swf.swf", MoviePlayer::OpenStatus::Unsupported}, {"nothing.swf", MoviePlayer::OpenStatus::Missing},
        {"cut.gif", MoviePlayer::OpenStatus::Broken},      {"huge.gif", MoviePlayer::OpenStatus::Broken},
        {"huge-frame.gif", MoviePlayer::OpenStatus::Broken},
        {"bad.png", MoviePlayer::OpenStatus::Broken},      {"mixed.swf", MoviePlayer::OpenStatus::Broken},
        {"empty.swf", MoviePlayer::OpenStatus::Broken},    {"header.swf", MoviePlayer::OpenStatus::Broken},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        MoviePlayer player;
        std::string error;
        EXPECT_EQ(player.Open(Path(row.name), error), row.status);
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(player.IsOpen());
        player.Play(0);
        EXPECT_FALSE(player.IsPlaying(0));
        // Without a movie the answer is -1; an opened movie that has not been started answers 0.
        EXPECT_EQ(player.FrameAt(0), -1);
    }
    // Sizes are refused from the descriptors, not found out by reading gigabytes of pixels.
    for (const char* name : {"huge.gif", "huge-frame.gif"})
    {
        SCOPED_TRACE(name);
        MoviePlayer player;
        std::string error;
        (void)player.Open(Path(name), error);
        // Broken alone would also fit a file that ran out of pixel data; the message proves that
        // the size check came first. 65535 x 65535 DWORDs would take about 17 GB.
        EXPECT_NE(error.find("too large"), std::string::npos) << error;
    }
}

} // namespace
} // namespace avatar
