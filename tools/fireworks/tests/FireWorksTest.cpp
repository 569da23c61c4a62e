// The fireworks program: its command line, the movie lookup, the host window, exit codes on the
// manual clock, the single instance, downloads from a loopback server, and a picture of a frame.
#include "tools/fireworks/FireWorksDlg.h"
#include "tools/fireworks/FlashSprite.h"
#include "tools/fireworks/SingleInstance.h"

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/LoopbackHttpServer.h"
#include "testkit/TempFolder.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace fireworks
{
namespace
{

// A 1 x 1 red GIF picture.
const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
                       ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                       43);

// The movies the build drew, beside the test program.
std::string BuiltMovies()
{
    return platform::JoinPath(platform::ProgramFolder(), kMovieFolderName);
}

// One row of the command line table: the tokens, program name first, then the settings expected
// from them. The name only labels failures.
struct CommandCase
{
    const char* name;
    std::vector<std::string> tokens;
    std::string movie;
    int seconds;
    std::string text;
    std::string url;
};

// The rows fix the defaults as well as the words: without a usable movie name the movie is "0",
// and without a show time word the show lasts 15 seconds. A show time word that is too small or no
// number gives 10 instead, so a missing word and a bad one differ.
TEST(FireWorksCommandLine, ReadsWordsByTheTable)
{
    const std::string gbk130 = std::string(129, 'a') + "\xc4\xe3"; // a character across byte 128
    const CommandCase cases[] = {
        {"no words", {"fireworks"}, "0", 15, "", ""},
        {"as the room starts it", {"fireworks", "3.swf", "10", "新年 快乐"}, "3.swf", 10, "新年 快乐", ""},
        {"show time 3 becomes 10", {"fireworks", "2.swf", "3"}, "2.swf", 10, "", ""},
        {"a longer show time stays", {"fireworks", "2.swf", "25"}, "2.swf", 25, "", ""},
        {"a show time that is no number", {"fireworks", "2.swf", "soon"}, "2.swf", 10, "", ""},
        {"a path is no movie name", {"fireworks", "../x.swf", "12"}, "0", 12, "", ""},
        {"an absolute path neither", {"fireworks", "/tmp/x.swf"}, "0", 15, "", ""},
        {"download address and an extra word", {"fireworks", "5.swf", "10", "hi", "http://h/5.gif", "more"},
         "5.swf", 10, "hi", "http://h/5.gif"},
        {"text cut between characters", {"fireworks", "1.swf", "10", gbk130}, "1.swf", 10, std::string(128, 'a'), ""},
    };
    for (const CommandCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FireWorksSettings s = ReadFireWorksCommandLine(c.tokens, "/opt/game", "/home/u/data");
        EXPECT_EQ(s.movieFile, c.movie);
        EXPECT_EQ(s.showSeconds, c.seconds);
        EXPECT_EQ(s.text, c.text.substr(0, 128));
        EXPECT_EQ(s.downloadUrl, c.url);
        EXPECT_EQ(s.movieFolder, "/opt/game/FireWorks");
        EXPECT_EQ(s.userMovieFolder, "/home/u/data/FireWorks");
    }
}

// One settings object is looked up again after each file is added, so the order of the writes is
// the test: each new file must change the answer given before it.
TEST(FireWorksCommandLine, LooksInTheProgramFolderThenTheUsers)
{
    const testkit::TempFolder root("fireworks-lookup");
    FireWorksSettings s;
    s.movieFolder = root / "program/FireWorks";
    s.userMovieFolder = root / "user/FireWorks";
    s.movieFile = "7.swf";
    EXPECT_EQ(FindMovie(s).status, MovieLookup::Missing);

    ASSERT_TRUE(root.Write("program/FireWorks/7.swf", "FWS\x08 not a picture"));
    EXPECT_EQ(FindMovie(s).status, MovieLookup::Unsupported) << "an SWF without companion";
    // The GIF bytes are stored under a name ending in .swf, so the content decides whether a file
    // can be played, not the extension.
    ASSERT_TRUE(root.Write("user/FireWorks/7.swf", kGif));
    EXPECT_EQ(FindMovie(s).path, s.userMovieFolder + "/7.swf") << "a downloaded picture in the user's folder";
    ASSERT_TRUE(root.Write("program/FireWorks/7.gif", kGif));
    // The expected path still ends in 7.swf although the picture is 7.gif: the lookup answers with
    // the movie's own name, and the companion is found from it.
    EXPECT_EQ(FindMovie(s).path, s.movieFolder + "/7.swf") << "the program's companion comes first";
}

TEST(FlashSprite, PlacesItselfATenthInAndTakesNoInput)
{
    // The margin is a tenth rounded down, and the size is what two margins leave: 1024 gives 102
    // and 1024 - 204 = 820, where eight tenths rounded down would be 819.
    EXPECT_EQ(CFlashSprite::HostGeometry(QRect(0, 0, 1024, 768)), QRect(102, 76, 820, 616));
    EXPECT_EQ(CFlashSprite::HostGeometry(QRect(0, 0, 1920, 1080)), QRect(192, 108, 1536, 864));
    // A screen that does not begin at 0 keeps its offset: 1920 + 128 = 2048.
    EXPECT_EQ(CFlashSprite::HostGeometry(QRect(1920, 0, 1280, 1024)), QRect(2048, 102, 1024, 820));

    platform::ManualClock clock;
    platform::QtDispatcher ui(clock);
    CFlashSprite sprite(clock, ui);
    ASSERT_TRUE(sprite.Create());
    const Qt::WindowFlags flags = sprite.windowFlags();
    // Clicks pass through to the windows below and the keyboard focus stays where it was, while
    // the movie floats above them.
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(sprite.windowType(), Qt::Tool);
    EXPECT_TRUE(sprite.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(sprite.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(sprite.isVisible());
    EXPECT_FALSE(sprite.isActiveWindow());
}

// The controller on a manual clock, with the quit code recorded.
class FireWorksRun : public ::testing::Test
{
protected:
    // Settings shared by the runs. Each test sets movieFile, and a download address if it needs
    // one, before it calls Start.
    void SetUp() override
    {
        m_settings.movieFolder = BuiltMovies();
        m_settings.userMovieFolder = m_root / "user/FireWorks";
        m_settings.showSeconds = 10;
        m_settings.text = "\xd0\xc2\xc4\xea\xbf\xec\xc0\xd6 from bob"; // 新年快乐 in code page 936
    }

    // Can be called again in one test: the new dialog is built first, then the old one is
    // destroyed, then the new one starts. The quit callback only records its code, so comparing
    // m_codes with a list of one shows both which code came and that it came once.
    void Start()
    {
        m_dialog = std::make_unique<CFireWorksDlg>(m_settings, m_ui, m_clock, [this](int code) { m_codes.push_back(code); });
        m_dialog->Start();
    }

    // Moving the clock does not run timers by itself here; they are run by hand afterwards, so ten
    // seconds of show take no real waiting.
    void Advance(std::chrono::milliseconds by)
    {
        m_clock.Advance(by);
        m_ui.RunDueTimers();
    }

    testkit::TempFolder m_root{"fireworks-run"};
    platform::ManualClock m_clock;
    // m_clock has to stand above m_ui, which is built on it, and both above m_dialog, so that the
    // dialog is destroyed while they still exist.
    platform::QtDispatcher m_ui{m_clock};
    FireWorksSettings m_settings;
    std::unique_ptr<CFireWorksDlg> m_dialog;
    std::vector<int> m_codes; // exit codes handed to quit, in order
};

TEST_F(FireWorksRun, PlaysTheBuiltEffectForTheShowTimeThenEndsWithOne)
{
    m_settings.movieFile = "3.swf";
    Start();
    ASSERT_TRUE(m_codes.empty());
    ASSERT_TRUE(m_dialog->IsPlaying());
    const int first = m_dialog->Host()->CurrentFrame();
    // Half a second is ten frames of a 40-frame loop, so the movie cannot be back at the frame it
    // began with.
    Advance(500ms);
    EXPECT_NE(m_dialog->Host()->CurrentFrame(), first) << "frames advance on the clock";
    Advance(9400ms);
    EXPECT_TRUE(m_codes.empty()) << "9.9 s into a 10 s show";
    // Brings the clock to 12 s, well past the end, and still only one exit code may have been
    // recorded.
    Advance(2100ms);
    EXPECT_EQ(m_codes, std::vector<int>{kExitShowOver}) << "looping past the movie's 2 s, ended at 10 s";
}

// In all three cases the code must be there as soon as Start returns, since no events or timers
// are run before the checks.
TEST_F(FireWorksRun, MissingOrUnplayableMoviesEndWithZero)
{
    m_settings.movieFile = "99.swf";
    Start();
    EXPECT_EQ(m_codes, std::vector<int>{kExitNoMovie}) << "missing, no address";

    // The list collects codes over all runs of a test, so it is emptied before each new Start.
    m_codes.clear();
    ASSERT_TRUE(m_root.Write("user/FireWorks/8.swf", "FWS\x09 flash bytes"));
    m_settings.movieFile = "8.swf";
    // The address must not change the result: a file of that name is already in the user's folder,
    // and there is no time here for a download to finish.
    m_settings.downloadUrl = "http://127.0.0.1:1/8.swf";
    Start();
    EXPECT_EQ(m_codes, std::vector<int>{kExitNoMovie}) << "an SWF without companion is never run";

    m_codes.clear();
    m_settings.movieFile = "9.swf";
    m_settings.downloadUrl = "ftp://127.0.0.1/9.swf";
    Start();
    EXPECT_EQ(m_codes, std::vector<int>{kExitNoMovie}) << "only http and https addresses";
}

TEST_F(FireWorksRun, DownloadedPicturePlaysForTheFullTimeFromItsArrival)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start());
    testkit::HttpRoute gif;
    gif.body = kGif;
    server.SetRoute("/6.gif", gif);
    m_settings.movieFile = "6.swf";
    m_settings.downloadUrl = server.Url("/6.gif");
    Start();
    // The download runs in real time while the manual clock stands still, so the show time counted
    // below begins at a known moment. Waiting for an exit code as well ends a failed download
    // early instead of after 20 s.
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return m_dialog->IsPlaying() || !m_codes.empty(); }, 20s));
    ASSERT_TRUE(m_codes.empty());
    EXPECT_EQ(m_root.Read("user/FireWorks/6.swf"), kGif) << "kept in the user's folder under the movie's name";
    EXPECT_FALSE(fs::exists(BuiltMovies() + "/6.swf")) << "nothing goes into the program folder";
    Advance(9900ms);
    EXPECT_TRUE(m_codes.empty());
    // Reaches exactly 10 s after the arrival, which must already be enough to end the show.
    Advance(100ms);
    EXPECT_EQ(m_codes, std::vector<int>{kExitShowOver});
}

TEST_F(FireWorksRun, AnythingButAPictureIsDeletedAndNotPlayed)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start());
    testkit::HttpRoute html;
    html.body = "<html><body>not found</body></html>";
    html.headers = {{"Content-Type", "text/html"}};
    server.SetRoute("/page", html);
    // The two routes fail differently: /page answers normally with something that is no picture,
    // /gone with an error status.
    server.SetRoute("/gone", testkit::HttpRoute::Status(404));
    for (const char* path : {"/page", "/gone"})
    {
        SCOPED_TRACE(path);
        m_codes.clear();
        // A name that matches none of the built effects 1 to 4, so the address has to be used. The
        // file must also be gone after the first turn, or the second would find it in the user's
        // folder.
        m_settings.movieFile = "4x.swf";
        m_settings.downloadUrl = server.Url(path);
        Start();
        ASSERT_TRUE(platform::qttest::SpinUntil([&] { return !m_codes.empty(); }, 20s));
        EXPECT_EQ(m_codes, std::vector<int>{kExitNoMovie});
        EXPECT_FALSE(fs::exists(m_settings.userMovieFolder + "/4x.swf"));
        EXPECT_FALSE(m_dialog->IsPlaying());
    }
}

// Two real programs: the second ends at once with 0 while the first keeps playing.
TEST(FireWorksInstance, SecondProgramEndsAtOnceWhileTheFirstPlays)
{
    const char* program = std::getenv("FIREWORKS_PROGRAM");
    ASSERT_TRUE(program);
    const testkit::TempFolder root("fireworks-two");
    fs::create_directories(root / "run");
    // Owner-only rights, as the XDG rules ask of a runtime folder; replace drops whatever the
    // umask left.
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    platform::SpawnOptions o;
    o.program = program;
    o.args = {"1.swf", "10", "first"};
    // Both programs get these same folders, so they meet at one lock file, and a copy running on
    // the desktop outside the test is not involved.
    o.extraEnv = {"XDG_RUNTIME_DIR=" + (root / "run"), "XDG_STATE_HOME=" + (root / "state"),
                  "XDG_DATA_HOME=" + (root / "data"), "QT_QPA_PLATFORM=offscreen"};
    o.stderrPath = root / "first.err";
    auto first = platform::Process::Start(o);
    ASSERT_TRUE(first);
    // The first holds the lock once /proc/locks shows its flock on the lock file (looking never
    // takes the lock, so the first is not disturbed).
    const auto holds = [&] {
        struct stat st{};
        if (::stat((root / "run/" + std::string(kSingleInstanceName)).c_str(), &st) != 0)
            return false;
        std::ifstream locks("/proc/locks");
        // A line of /proc/locks has the process id between blanks and ends its device and inode
        // field with ":<inode> ". The colon and blanks are part of the search so that process 123
        // does not match 1234.
        const std::string inode = ":" + std::to_string(st.st_ino) + " ";
        const std::string pid = " " + std::to_string(first->Pid()) + " ";
        for (std::string line; std::getline(locks, line);)
            if (line.find("FLOCK") != std::string::npos && line.find(pid) != std::string::npos &&
                line.find(inode) != std::string::npos)
                return true;
        return false;
    };
    bool held = false;
    // Looks for about 20 s at most, and stops early when the first program has already ended.
    for (int i = 0; i < 2000 && !held && first->IsRunning(); ++i)
    {
        held = holds();
        if (!held)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(held) << "the first program takes the lock: " << root.Read("first.err");
    o.args = {"2.swf", "10", "second"};
    auto second = platform::Process::Start(o);
    ASSERT_TRUE(second);
    const auto status = second->Wait(20s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    // A copy that finds the lock taken ends with the same code as one without a movie; the next
    // check shows that the first was not the one to end.
    EXPECT_EQ(status->code, kExitNoMovie);
    EXPECT_TRUE(first->IsRunning()) << "the first keeps playing";
    (void)first->Terminate(5s);
}

// The real program on an X server without a compositor (where a translucent window is a black
// box): it shows nothing and ends at once with 1, long before its show time.
TEST(FireWorksDesktop, NothingIsDrawnWhereNoCompositorShowsIt)
{
    const char* program = std::getenv("FIREWORKS_PROGRAM");
    ASSERT_TRUE(program);
    if (!fs::exists("/usr/bin/xvfb-run"))
        GTEST_SKIP() << "no xvfb-run";
    const testkit::TempFolder root("fireworks-bare-x");
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    platform::SpawnOptions o;
    // The words after the script given to sh -c become its $0 and $1, here the program and the
    // code file, so neither path is pasted into the script text.
    o.program = "/usr/bin/xvfb-run";
    // The program's own exit code goes to a file: xvfb-run answers 5 instead when it cannot remove
    // its temporary folder afterwards, which a busy machine saw once.
    o.args = {"-a", "-s", "-screen 0 800x600x24", "/bin/sh", "-c", "\"$0\" 1.swf 600 shown; echo $? > \"$1\"",
              program, root / "code"};
    // xcb makes Qt draw on the X server that xvfb-run starts, unlike the offscreen platform of the
    // test above.
    o.extraEnv = {"XDG_RUNTIME_DIR=" + (root / "run"), "XDG_STATE_HOME=" + (root / "state"),
                  "XDG_DATA_HOME=" + (root / "data"), "QT_QPA_PLATFORM=xcb", "LAND_LOG=info"};
    o.stderrPath = root / "err";
    o.stdoutPath = root / "out";
    auto run = platform::Process::Start(o);
    ASSERT_TRUE(run);
    // The movie is asked to show for 600 s, so an end within these 120 s cannot be the show time
    // running out.
    const auto status = run->Wait(120s);
    if (!status)
        (void)run->Terminate(5s);
    ASSERT_TRUE(status) << "still showing a 600 s movie: " << root.Read("err");
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(root.Read("code"), std::to_string(kExitShowOver) + "\n") << root.Read("err");
    EXPECT_NE(root.Read("err").find("composes no windows"), std::string::npos) << root.Read("err");
}

TEST(FireWorksPicture, FrameWithTextOverADarkBackdrop)
{
    platform::ManualClock clock;
    platform::QtDispatcher ui(clock);
    CFlashSprite sprite(clock, ui);
    // The size HostGeometry gives for a 1024 x 768 screen.
    sprite.resize(820, 616);
    ASSERT_TRUE(sprite.Load(BuiltMovies() + "/1.swf", "\xd0\xc2\xc4\xea\xbf\xec\xc0\xd6! <b>bob</b>"));
    sprite.Play();
    clock.Advance(300ms);
    // Called directly, because no timers are run in this test and the clock alone would not draw
    // the new frame.
    sprite.Render();
    QImage shot(sprite.size(), QImage::Format_ARGB32_Premultiplied);
    // The sprite's picture is partly transparent. This dark colour meets neither count below: its
    // red of 16 is far under 150.
    shot.fill(QColor(16, 20, 36));
    {
        // The inner scope ends the painter before the image is saved and read.
        QPainter p(&shot);
        p.drawImage(0, 0, sprite.Picture());
    }
    const QString folder = platform::qttest::OutputFolder("fireworks");
    // Without an output folder no file is written and only the pixel counts are checked.
    if (!folder.isEmpty())
    {
        EXPECT_TRUE(shot.save(folder + "/fireworks.png"));
    }

    // Warm sparks somewhere in the movie, and white text in the band near the bottom.
    int warm = 0;
    int white = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
        {
            const QColor c = shot.pixelColor(x, y);
            // White counts only below row 462 of 616, where the text stands; it is tested first,
            // so one pixel never counts twice. A warm pixel such as 255, 200, 80 passes because
            // its red is more than 40 above its blue.
            if (y > shot.height() * 3 / 4 && c.red() > 240 && c.green() > 240 && c.blue() > 240)
                ++white;
            else if (c.red() > 150 && c.red() > c.blue() + 40)
                ++warm;
        }
    EXPECT_GT(warm, 50);
    EXPECT_GT(white, 50);
}

} // namespace
} // namespace fireworks
