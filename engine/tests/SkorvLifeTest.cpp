// The engine object's life cycle, references, states, start-up failures, log and links.
#include "engine/DisplayHelp.h"
#include "engine/tests/EngineFixture.h"
#include "testkit/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace engine::testing
{
namespace
{

// Follows the engine from creation to the last release and checks its stored states, its start-up
// failures and the helpers that act on its window. Most tests get an engine that is created but
// not initiated, so they can set states first and call Initiate themselves, and the results are
// read from the getters and from the recording platform and render back ends. Log tests write to a
// path from TempPath and read it back with ReadFile, which gives an empty string for a file that
// cannot be opened. Some tests change the environment or use URL tables in temporary folders.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Uses the folder named by LAND_TEST_OUT, or the system's temporary folder if that is not set, and
// creates the subfolder when needed. The names are fixed, so a file from an earlier run may still
// be there. Setting it as the log file empties it.
std::string TempPath(const char* name)
{
    const char* base = std::getenv("LAND_TEST_OUT");
    std::filesystem::path dir = base ? base : std::filesystem::temp_directory_path();
    dir /= "engine";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

TEST(SkorvCreateTest, SameObjectForEveryCallerAndDeletedByTheLastRelease)
{
    // This test does not use the fixture, so it must install the recording back ends itself before
    // the engine is created.
    InstallRecordingBackends();
    EXPECT_EQ(SkorvCreate(0), nullptr);
    EXPECT_EQ(SkorvCreate(0x231), nullptr);
    EXPECT_EQ(Skorv_Impl::Instance(), nullptr) << "a refused version creates nothing";

    Skorv* first = SkorvCreate(ENGINE_VERSION);
    Skorv* second = SkorvCreate(ENGINE_VERSION);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Creation counts as a reference too: two calls give one object with a count of 2, and each
    // caller owes one Release.
    EXPECT_EQ(static_cast<Skorv_Impl*>(first)->ReferenceCount(), 2);

    const std::string log = TempPath("life.log");
    first->SetStringState(ES_LOG_FILE, log.c_str());
    first->SetBoolState(ES_SPLASH_LOGO, false);
    ASSERT_TRUE(first->Initiate());
    first->Release();
    EXPECT_EQ(Skorv_Impl::Instance(), first) << "one reference is still held";
    // This drops the count to 0 and destroys the object, so neither pointer may be used from here
    // on.
    second->Release();
    EXPECT_EQ(Skorv_Impl::Instance(), nullptr);
    // Read after the object is gone, because the closing line is written during the last Release.
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("Engine ready"), std::string::npos);
    EXPECT_NE(text.find("Engine stopped."), std::string::npos) << "the last Release shuts the engine down";
}

using SkorvStateTest = EngineTest;

TEST_F(SkorvStateTest, DefaultsAndKeysOutsideEachAccessor)
{
    // Nothing has been set and Initiate has not run, so these are the values an engine starts
    // with.
    EXPECT_EQ(m_engine->GetIntState(ES_VIEW_WIDTH), 800);
    EXPECT_EQ(m_engine->GetIntState(ES_VIEW_HEIGHT), 600);
    EXPECT_EQ(m_engine->GetIntState(ES_COLOR_DEPTH), 32);
    EXPECT_EQ(m_engine->GetIntState(ES_SAMPLE_RATE), 44100);
    EXPECT_EQ(m_engine->GetIntState(ES_EFFECT_VOLUME), 100);
    EXPECT_EQ(m_engine->GetIntState(ES_POWER_LEVEL), -2);
    EXPECT_TRUE(m_engine->GetBoolState(ES_SMOOTH_FILTER));
    EXPECT_TRUE(m_engine->GetBoolState(ES_SOUND_ON));
    EXPECT_TRUE(m_engine->GetBoolState(ES_HIDE_CURSOR));
    EXPECT_FALSE(m_engine->GetBoolState(ES_RUN_INACTIVE));
    EXPECT_STREQ(m_engine->GetStringState(ES_WINDOW_TITLE), "Skorv");
    // A text that was never set is null, not an empty string, so callers have to test for it.
    EXPECT_EQ(m_engine->GetStringState(ES_LOG_FILE), nullptr);
    EXPECT_EQ(m_engine->GetStringState(ES_ICON_NAME), nullptr);

    // Keys outside an accessor's list are ignored by setters and give 0, false or null.
    m_engine->SetIntState(ES_WINDOW_MODE, 5);
    // Each state belongs to one type of accessor. The window mode is a bool and the view width an
    // int, so using the other accessor neither changes nor reads the value.
    m_engine->SetBoolState(ES_VIEW_WIDTH, true);
    EXPECT_EQ(m_engine->GetIntState(ES_WINDOW_MODE), 0);
    EXPECT_FALSE(m_engine->GetBoolState(ES_VIEW_WIDTH));
    // A number outside the list of states is handled like a key of the wrong type.
    EXPECT_EQ(m_engine->GetIntState(static_cast<EngineState>(999)), 0);
    EXPECT_EQ(m_engine->GetStringState(ES_CURSOR_FILE), nullptr);
    EXPECT_EQ(m_engine->GetWindowState(ES_WINDOW_HANDLE), nullptr) << "no window before Initiate";
}

TEST_F(SkorvStateTest, DeviceRestoredCallbackIsNeverHandedOut)
{
    // The setter takes this callback without complaint, but the getter answers null. The close
    // callback, set in the same way, does come back.
    m_engine->SetCallbackState(ES_DEVICE_RESTORED_CALLBACK, &Hooks::Frame);
    m_engine->SetCallbackState(ES_CLOSE_CALLBACK, &Hooks::Close);
    EXPECT_EQ(m_engine->GetCallbackState(ES_DEVICE_RESTORED_CALLBACK), nullptr);
    EXPECT_EQ(m_engine->GetCallbackState(ES_CLOSE_CALLBACK), &Hooks::Close);
}

TEST_F(SkorvStateTest, TextsAreCopiedAndBounded)
{
    char icon[] = "102";
    m_engine->SetStringState(ES_ICON_NAME, icon);
    // Changing the caller's buffer after the call shows whether the engine kept the pointer or the
    // text.
    icon[0] = '9';
    EXPECT_STREQ(m_engine->GetStringState(ES_ICON_NAME), "102") << "the engine keeps its own copy";

    const std::string longTitle(400, 'x');
    m_engine->SetStringState(ES_WINDOW_TITLE, longTitle.c_str());
    // The limit is 255 bytes, and a longer text is cut without an error.
    EXPECT_EQ(std::string(m_engine->GetStringState(ES_WINDOW_TITLE)).size(), 255u);

    // A double-byte character is never split by the cut.
    std::string gbk(254, 'a');
    // The two bytes form one character and bring the length to 256. A cut at 255 would leave its
    // first byte alone at the end, so the whole character goes and 254 remain.
    gbk += "\xB6\xB7";
    m_engine->SetStringState(ES_WINDOW_TITLE, gbk.c_str());
    EXPECT_EQ(std::string(m_engine->GetStringState(ES_WINDOW_TITLE)).size(), 254u);
}

TEST_F(SkorvStateTest, FrameRateGivesTheFixedStepAndVolumesAreClamped)
{
    m_engine->SetIntState(ES_FRAME_RATE, 60);
    EXPECT_EQ(m_engine->GetIntState(ES_FRAME_RATE), 60);
    // Volumes out of range are moved to the nearest limit, so 150 becomes 100 and -3 becomes 0.
    // View sizes out of range are ignored instead, and the earlier values stay.
    m_engine->SetIntState(ES_EFFECT_VOLUME, 150);
    m_engine->SetIntState(ES_MUSIC_VOLUME, -3);
    EXPECT_EQ(m_engine->GetIntState(ES_EFFECT_VOLUME), 100);
    EXPECT_EQ(m_engine->GetIntState(ES_MUSIC_VOLUME), 0);
    m_engine->SetIntState(ES_VIEW_WIDTH, 0);
    m_engine->SetIntState(ES_VIEW_HEIGHT, -5);
    EXPECT_EQ(m_engine->GetIntState(ES_VIEW_WIDTH), 800) << "a view size below 1 is refused";
    EXPECT_EQ(m_engine->GetIntState(ES_VIEW_HEIGHT), 600);
}

TEST_F(SkorvStateTest, StatesThatOnlyCountBeforeStartUp)
{
    m_engine->SetIntState(ES_VIEW_WIDTH, 640);
    m_engine->SetIntState(ES_VIEW_HEIGHT, 480);
    Initiate();
    // These three calls come after Initiate and are ignored without an error. The getters go on
    // giving the values the window was made with.
    m_engine->SetIntState(ES_VIEW_WIDTH, 1024);
    m_engine->SetBoolState(ES_FRAMED_WINDOW, true);
    // The handle is just a recognisable value that is not null. No real window stands behind it.
    m_engine->SetWindowState(ES_PARENT_WINDOW, reinterpret_cast<HWND>(0x55));
    EXPECT_EQ(m_engine->GetIntState(ES_VIEW_WIDTH), 640);
    EXPECT_FALSE(m_engine->GetBoolState(ES_FRAMED_WINDOW));
    EXPECT_EQ(m_engine->GetWindowState(ES_PARENT_WINDOW), nullptr);
    EXPECT_NE(m_engine->GetWindowState(ES_WINDOW_HANDLE), nullptr);
    EXPECT_EQ(Render().viewWidth, 640);
    EXPECT_EQ(Platform().lastDesc.clientWidth, 640);
    // Centred in the work area.
    EXPECT_EQ(Platform().lastDesc.rect.left, (1920 - 640) / 2);
    // The work area is 1040 high, so a 480 high window starts at 280.
    EXPECT_EQ(Platform().lastDesc.rect.top, (1040 - 480) / 2);
}

TEST_F(SkorvStateTest, ParentWindowForcesWindowedModeAndBlocksAltEnter)
{
    // Full screen is asked for on purpose, so that the parent window has something to override.
    m_engine->SetBoolState(ES_WINDOW_MODE, false);
    m_engine->SetWindowState(ES_PARENT_WINDOW, reinterpret_cast<HWND>(0x77));
    Initiate();
    EXPECT_TRUE(m_engine->GetBoolState(ES_WINDOW_MODE));
    EXPECT_TRUE(Platform().lastDesc.child);
    // A child window starts at its parent's corner. Centred in the work area like a top-level
    // window, its left edge would be at (1920 - 800) / 2 = 560.
    EXPECT_EQ(Platform().lastDesc.rect.left, 0);
    m_impl->WindowProc(WM_SYSKEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(m_engine->GetBoolState(ES_WINDOW_MODE)) << "Alt+Enter does nothing with a parent window";
}

TEST_F(SkorvStateTest, AltEnterTogglesTheWindowMode)
{
    Initiate();
    ASSERT_TRUE(m_engine->GetBoolState(ES_WINDOW_MODE));
    // Windows reports a key pressed together with Alt as a system key, so this is Alt+Enter. The
    // same message switches to full screen and back.
    m_impl->WindowProc(WM_SYSKEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(m_engine->GetBoolState(ES_WINDOW_MODE));
    EXPECT_TRUE(Platform().fullscreen);
    m_impl->WindowProc(WM_SYSKEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(m_engine->GetBoolState(ES_WINDOW_MODE));
    EXPECT_FALSE(Platform().fullscreen);
}

TEST_F(SkorvStateTest, StartFailuresLeaveAClearMessage)
{
    // Both conditions are missing at this point and the message names Initiate, so that is checked
    // first. The frame function is missed only once Initiate has run.
    EXPECT_FALSE(m_engine->Start());
    EXPECT_STREQ(m_engine->GetErrorText(), "Start: Initiate wasn't called");
    Initiate();
    EXPECT_FALSE(m_engine->Start());
    EXPECT_STREQ(m_engine->GetErrorText(), "Start: No frame function defined");
}

TEST_F(SkorvStateTest, WindowCreationFailureFailsInitiate)
{
    Platform().failCreateWindow = true;
    EXPECT_FALSE(m_engine->Initiate());
    EXPECT_STREQ(m_engine->GetErrorText(), "Can't create window");
}

// A display that cannot be used (the video system does not start, or no device can be made on
// the window) tells the player, opens the operator's help page and ends the process with 0.
TEST_F(SkorvStateTest, DisplayFailureShowsTheBoxOpensTheHelpPageAndExitsWithZero)
{
    // Address 3 stands before address 0 in the table, so the right page is found by its id and not
    // by its place.
    testkit::TempFolder config{"engine-display"};
    ASSERT_TRUE(config.Write("Corvessa/CorvessaGame/urlconfig.xml",
                             "<?xml version=\"1.0\"?>\n<urlconfig><url id=\"3\" uri=\"https://other.example/x\"/>"
                             "<url id=\"0\" uri=\"https://games.example/web/\"/></urlconfig>\n"));
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because setenv may invalidate the pointer from getenv. The pointer itself
    // is later tested only for null.
    const std::string savedConfig = oldConfig ? oldConfig : "";
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    struct Row
    {
        const char* name;
        bool videoFails;
        const char* error;
    };
    for (const Row row : {Row{"video system", true, "Can't create D3D interface: no display"},
                          Row{"device", false, "Can't create D3D device: no device"}})
    {
        SCOPED_TRACE(row.name);
        RecordingPlatformBackend& platform = Platform();
        // Both rows use the same engine and platform, so the records are cleared to count one
        // attempt at a time.
        platform.errorBoxes.clear();
        platform.openedUrls.clear();
        platform.exitCodes.clear();
        platform.videoError = row.videoFails ? "no display" : "";
        // Exactly one of the two steps fails in each row: the video system in the first, the
        // device in the second.
        Render().failStart = !row.videoFails;
        EXPECT_FALSE(m_engine->Initiate());
        EXPECT_STREQ(m_engine->GetErrorText(), row.error);
        // This matters most for the device row, where the failure comes after the window was made
        // and Initiate has to remove it again.
        EXPECT_FALSE(platform.windowCreated) << "no window is left behind";
        ASSERT_EQ(platform.errorBoxes.size(), 1u);
        EXPECT_EQ(platform.errorBoxes[0].caption, "错误");
        EXPECT_EQ(platform.errorBoxes[0].text, "您的显卡驱动设置不正确 更多的帮助，请参看官方网页");
        // The scheme and host of the configured address are kept, and its own path is replaced by
        // that of the help page.
        EXPECT_EQ(platform.openedUrls, std::vector<std::string>{"https://games.example/faq/display.html"});
        // The platform records the exit code instead of ending the process, which is why the test
        // can go on to the next row.
        EXPECT_EQ(platform.exitCodes, std::vector<int>{0});
    }
    // A variable that was not set is removed again, since setting it to an empty text would not be
    // the same state.
    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

// The help page is address 0 of the user's URL table, else of the program folder's; only web
// addresses are taken.
TEST(DisplayHelpTest, OperatorSiteFromTheUrlTable)
{
    testkit::TempFolder user{"help-user"};
    testkit::TempFolder program{"help-program"};
    // Builds a table with a single entry, address 0, which is the one the lookup wants.
    const auto table = [](const char* uri)
    { return std::string("<urlconfig><url id=\"0\" uri=\"") + uri + "\"/></urlconfig>"; };
    EXPECT_EQ(DisplayHelpUrl(user.Path(), program.Path()), "") << "no table, no page";
    ASSERT_TRUE(program.Write("urlconfig.xml", table("http://site.example")));
    EXPECT_EQ(DisplayHelpUrl(user.Path(), program.Path()), "http://site.example/faq/display.html");
    // The port belongs to the host part and is kept, while the path and the query are dropped.
    ASSERT_TRUE(user.Write("urlconfig.xml", table("https://127.0.0.1:8443/web?x=1")));
    EXPECT_EQ(DisplayHelpUrl(user.Path(), program.Path()), "https://127.0.0.1:8443/faq/display.html")
        << "the user's table first; the site is the address's host";
    // The program folder still holds a good address during this loop, yet the result is empty. A
    // user table with a refused address therefore does not fall back to the program's table. The
    // list covers other schemes, an empty address and web addresses without a host.
    for (const char* refused : {"file:///etc/passwd", "javascript:x", "", "http://", "https:///path"})
    {
        SCOPED_TRACE(refused);
        ASSERT_TRUE(user.Write("urlconfig.xml", table(refused)));
        EXPECT_EQ(DisplayHelpUrl(user.Path(), program.Path()), "");
    }
    // The text ends in the middle of a tag. The program's table is not tried in this case either.
    ASSERT_TRUE(user.Write("urlconfig.xml", "<urlconfig><url id=\"0\""));
    EXPECT_EQ(DisplayHelpUrl(user.Path(), program.Path()), "") << "a broken table gives no page";
}

// The adapter is logged from what the graphics library reports, before the device's mode.
TEST_F(SkorvStateTest, AdapterIsLogged)
{
    const std::string log = TempPath("adapter.log");
    // The log file must be set before Initiate, because the adapter is written during start-up.
    m_engine->SetStringState(ES_LOG_FILE, log.c_str());
    Initiate();
    const std::string text = ReadFile(log);
    // Searching for the three lines as one text also checks that they follow each other directly
    // and in this order.
    const auto driver = text.find("D3D Driver: recording\nDescription: memory device\nVersion: 1.2.3.4\n");
    ASSERT_NE(driver, std::string::npos) << text;
    EXPECT_LT(driver, text.find("Mode: ")) << text;
}

// The engine's focus follows the activation messages; the flash request reaches the platform.
TEST_F(SkorvStateTest, FocusFollowsActivationAndFlashReachesThePlatform)
{
    // There is no window yet, and a null handle must not pass for one.
    EXPECT_FALSE(SkorvFlashWindow(nullptr));
    Initiate();
    HWND window = m_engine->GetWindowState(ES_WINDOW_HANDLE);
    EXPECT_FALSE(SkorvIsWindowActive(window)) << "not active before the desktop says so";
    m_impl->WindowProc(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(SkorvIsWindowActive(window));
    // The engine is active here, so the answer depends on the handle being its own window's and
    // not on focus alone.
    EXPECT_FALSE(SkorvIsWindowActive(reinterpret_cast<HWND>(0x1)));
    // The low word says that the window is active and the high word that it is minimised. The
    // minimised mark wins.
    m_impl->WindowProc(WM_ACTIVATE, MAKELONG(WA_ACTIVE, 1), 0);
    EXPECT_FALSE(SkorvIsWindowActive(window)) << "minimised";
    // Activates the window again first, so that the loss of focus below starts from an active
    // window and not from the minimised one.
    m_impl->WindowProc(WM_ACTIVATE, WA_CLICKACTIVE, 0);
    m_impl->WindowProc(WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(SkorvIsWindowActive(window));
    EXPECT_TRUE(SkorvFlashWindow(window));
    EXPECT_EQ(Platform().flashes, 1);
    m_engine->Shutdown();
    EXPECT_FALSE(SkorvFlashWindow(window)) << "the window is gone";
    // The count stays at 1, so the refused request did not reach the platform.
    EXPECT_EQ(Platform().flashes, 1);
}

// The hand is the platform's; the arrow gives back the engine's own cursor.
TEST_F(SkorvStateTest, HandCursorAndBack)
{
    m_engine->SetBoolState(ES_HIDE_CURSOR, true);
    Initiate();
    HWND window = m_engine->GetWindowState(ES_WINDOW_HANDLE);
    // The engine hides its cursor only while it is active, so the arrow check below needs this
    // message first.
    m_impl->WindowProc(WM_ACTIVATE, WA_ACTIVE, 0);
    Run([&] {
        EXPECT_TRUE(SkorvSetCursor(window, IDC_HAND));
        EXPECT_EQ(Platform().cursor, CursorShape::Hand);
        EXPECT_TRUE(SkorvSetCursor(window, IDC_ARROW));
        EXPECT_EQ(Platform().cursor, CursorShape::Hidden) << "the engine hides its cursor while active";
        return true;
    });
    EXPECT_FALSE(SkorvSetCursor(nullptr, IDC_HAND));
}

TEST_F(SkorvStateTest, LogFileIsEmptiedWhenSetAndClearedWhenUnwritable)
{
    const std::string log = TempPath("state.log");
    {
        // The inner block closes this stream, so the old text is on disk before the engine opens
        // the same file.
        std::ofstream old(log);
        old << "old content\n";
    }
    m_engine->SetStringState(ES_LOG_FILE, log.c_str());
    EXPECT_STREQ(m_engine->GetStringState(ES_LOG_FILE), log.c_str());
    m_engine->WriteLog("value %d", 42);
    // The comparison is exact: the old text is gone, a line end has been added, and the line can
    // be read while the engine is still running.
    EXPECT_EQ(ReadFile(log), "value 42\n");

    m_engine->SetStringState(ES_LOG_FILE, "/nonexistent-folder/x/engine.log");
    // A path that cannot be opened clears the name and does not go back to the former file, which
    // therefore stays unchanged below.
    EXPECT_EQ(m_engine->GetStringState(ES_LOG_FILE), nullptr);
    m_engine->WriteLog("not written");
    EXPECT_EQ(ReadFile(log), "value 42\n");
}

TEST_F(SkorvStateTest, OnlyWebLinksAreOpened)
{
    Initiate();
    struct Row
    {
        const char* url;
        bool opened;
    };
    // The scheme is compared without regard to case. A space or line break is refused even in a
    // web address, and so is a text that starts with a dash like a command option.
    const Row rows[] = {
        {"http://example.com/faq", true},
        {"HTTPS://example.com/a?b=c", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"-help", false},
        {"http://example.com/a b", false},
        {"http://example.com/\n", false},
        {"", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.url);
        Platform().openedUrls.clear();
        EXPECT_EQ(m_engine->OpenUrl(row.url), row.opened);
        // A refused address must not reach the platform at all; a false result alone would not
        // show that.
        EXPECT_EQ(Platform().openedUrls.size(), row.opened ? 1u : 0u);
    }
    EXPECT_FALSE(m_engine->OpenUrl(nullptr));
    // The address is valid here, so the false result comes from the platform and is passed on to
    // the caller.
    Platform().openUrlResult = false;
    EXPECT_FALSE(m_engine->OpenUrl("http://example.com/"));
}

TEST_F(SkorvStateTest, PostedMessagesNeedTheLiveWindow)
{
    EXPECT_FALSE(SkorvPostMessage(nullptr, WM_USER + 1, 0, 0));
    Initiate();
    HWND window = m_engine->GetWindowState(ES_WINDOW_HANDLE);
    // A handle that is not null is not enough. It must be that of the engine's current window.
    EXPECT_FALSE(SkorvPostMessage(reinterpret_cast<HWND>(0x1), WM_USER + 1, 0, 0));
    EXPECT_TRUE(SkorvPostMessage(window, WM_USER + 1, 0, 0));
    EXPECT_TRUE(SkorvShowWindow(window, SW_SHOW));
    EXPECT_TRUE(Platform().windowVisible);
    EXPECT_TRUE(SkorvShowWindow(window, SW_SHOWMINIMIZED));
    EXPECT_TRUE(Platform().windowMinimized);
    // The test keeps its copy of the handle past Shutdown, as another part of a program might. The
    // value is unchanged, but it no longer names a live window.
    m_engine->Shutdown();
    EXPECT_FALSE(SkorvPostMessage(window, WM_USER + 1, 0, 0)) << "a stale window handle is refused";
    EXPECT_FALSE(SkorvShowWindow(window, SW_SHOW));
}

} // namespace
} // namespace engine::testing
