// The engine object: creation and references, states, start-up and shutdown, the window
// procedure, the frame loop, engine timers, the log and the start-up logo.
#include "engine/Skorv_Impl.h"
#include "platform/StartupTrace.h"
#include "platform/Text.h"

#include "engine/EngineMessages.h"
#include "engine/LogoImage.h"

#include "engine/audio/AudioSystem.h"
#include "engine/resource/ResourceStore.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{

// The engine object and the factory of its backends; process-wide.
std::mutex g_engineMutex;                                 // guards creation and the factory
Skorv_Impl* g_engine = nullptr;                           // the live engine object
std::function<engine::EngineBackends()> g_backendFactory; // empty: desktop backends
// Handles are plain counter values, not addresses. Counting starts above zero, so the first handle
// is not null, and a restarted engine takes a new value, so a handle kept from an earlier window
// doesn't match.
std::uintptr_t g_nextWindowHandle = 0x1000;               // values handed out as window handles

// The start-up logo's state (one logo at a time).
struct LogoState
{
    EngineQuad quad{};
    float elapsed = 0.0f;
};
// Lives outside the engine object because the frame callback takes no argument: ShowLogo resets
// and fills it, LogoFrame animates it.
LogoState g_logo;

// Resolves the running program's own path and cuts it after the last slash. The slash is kept, so
// a relative name can be appended directly: "/opt/game/run" gives "/opt/game/".
std::string FolderOfProgram()
{
    char buffer[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return "./";
    std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Copies at most max bytes of text, never splitting a double-byte character of code page 936.
std::string BoundedCopy(const char* text, std::size_t max)
{
    if (text == nullptr)
        return {};
    std::size_t n = 0;
    while (n < max && text[n] != '\0')
    {
        const auto c = static_cast<unsigned char>(text[n]);
        // Bytes 0x81 to 0xFE open a double-byte character in code page 936, so this byte and the
        // next are taken together or not at all.
        if (c >= 0x81 && c <= 0xFE)
        {
            // With max 255 and a lead byte at index 254, 254 + 2 exceeds 255 and the copy ends at
            // 254 bytes. A lead byte right before the end of the text is dropped too.
            if (n + 2 > max || text[n + 1] == '\0')
                break;
            n += 2;
        }
        else
        {
            ++n;
        }
    }
    return std::string(text, n);
}

} // namespace

namespace engine
{

// The factory is read when an engine object is built, so it must be set before the first
// SkorvCreate. Set later, it takes effect after the last Release. An empty function brings back
// the desktop backends.
void SetBackendFactory(std::function<EngineBackends()> factory)
{
    std::lock_guard lock(g_engineMutex);
    g_backendFactory = std::move(factory);
}

} // namespace engine

// ===================================================================================== creation

extern "C" Skorv* SkorvCreate(int version)
{
    // The match must be exact: a caller built with any other version number gets null and no
    // reference is counted.
    if (version != ENGINE_VERSION)
        return nullptr;
    return Skorv_Impl::CreateOrAddRef();
}

extern "C" bool SkorvPostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Held until the message is queued. Release clears g_engine under the same mutex before it
    // deletes the object, so the engine can't vanish between the check and the post. The lock
    // order is this mutex first, then m_postedMutex.
    std::lock_guard lock(g_engineMutex);
    if (g_engine == nullptr || window == nullptr || g_engine->WindowHandle() != window)
        return false;
    return g_engine->PostWindowMessage(msg, wParam, lParam);
}

extern "C" bool SkorvShowWindow(HWND window, int showCommand)
{
    Skorv_Impl* engineObject = Skorv_Impl::Instance();
    if (engineObject == nullptr || window == nullptr || engineObject->WindowHandle() != window)
        return false;
    // Hiding and minimising are told apart; any other command, such as restore or maximise, simply
    // shows the window.
    switch (showCommand)
    {
    case SW_HIDE:
        engineObject->Platform().ShowWindow(false);
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        engineObject->Platform().MinimizeWindow();
        break;
    default:
        engineObject->Platform().ShowWindow(true);
        break;
    }
    return true;
}

extern "C" bool SkorvIsWindowActive(HWND window)
{
    Skorv_Impl* engineObject = Skorv_Impl::Instance();
    return engineObject != nullptr && window != nullptr && engineObject->WindowHandle() == window &&
           engineObject->HasFocus();
}

extern "C" bool SkorvFlashWindow(HWND window)
{
    Skorv_Impl* engineObject = Skorv_Impl::Instance();
    if (engineObject == nullptr || window == nullptr || engineObject->WindowHandle() != window)
        return false;
    engineObject->Platform().FlashWindow();
    return true;
}

extern "C" bool SkorvSetCursor(HWND window, int cursor)
{
    Skorv_Impl* engineObject = Skorv_Impl::Instance();
    if (engineObject == nullptr || window == nullptr || engineObject->WindowHandle() != window)
        return false;
    // The hand lasts until the next ApplyCursor, for example on WM_SETCURSOR or a focus change.
    // Any other cursor value returns to the engine's own choice of shape.
    engineObject->ShowHandCursor(cursor == IDC_HAND);
    return true;
}

Skorv* Skorv_Impl::CreateOrAddRef()
{
    // Held over the whole creation, so two threads can't build two engines. The factory and the
    // constructor run under this lock and must not call anything that takes it again, such as
    // SkorvCreate, SetBackendFactory or Instance.
    std::lock_guard lock(g_engineMutex);
    if (g_engine == nullptr)
    {
        engine::EngineBackends backends =
            g_backendFactory ? g_backendFactory() : engine::MakeDesktopBackends();
        // Platform and renderer are both required. Without them no object is made, g_engine stays
        // null and a later call tries again.
        if (!backends.platform || !backends.render)
            return nullptr;
        g_engine = new (std::nothrow) Skorv_Impl(std::move(backends));
        if (g_engine == nullptr)
            return nullptr;
    }
    // The constructor's caller is counted here as well, so each successful call needs one matching
    // Release.
    g_engine->m_refCount.fetch_add(1);
    return g_engine;
}

Skorv_Impl* Skorv_Impl::Instance()
{
    // The lock covers just the reading of the pointer. The caller must hold a reference for as
    // long as it uses the result.
    std::lock_guard lock(g_engineMutex);
    return g_engine;
}

Skorv_Impl::Skorv_Impl(engine::EngineBackends backends)
    : m_programFolder(FolderOfProgram()), m_backendKind(backends.kind),
      m_platform(std::move(backends.platform)), m_render(std::move(backends.render)),
      m_windowThread(std::this_thread::get_id())
{
    m_batch.resize(4000);
    m_scratch.resize(4000);
    CreateResourcePart();
    CreateSoundPart();
}

Skorv_Impl::~Skorv_Impl() = default;

void Skorv_Impl::Release()
{
    // fetch_sub returns the count before the subtraction: with two references it returns 2, left
    // is 1 and the engine lives on. At 0 the teardown below runs.
    const int left = m_refCount.fetch_sub(1) - 1;
    if (left > 0)
        return;
    // During the teardown the count is already 0. A Release made from there arrives here with -1,
    // and the count is put back to 0 instead of starting a second teardown.
    if (left < 0)
    {
        m_refCount.store(0);
        return;
    }
    // Covers a caller who releases the last reference without calling Shutdown. It comes before
    // the packs are unmounted and while g_engine is still set.
    if (m_windowAlive)
        Shutdown();
    UnmountAllPacks();
    {
        // The global pointer is cleared before the delete, so Instance and SkorvCreate can't hand
        // out the dying object. The block ends the lock first, and a SkorvCreate from then on
        // builds a new engine.
        std::lock_guard lock(g_engineMutex);
        if (g_engine == this)
            g_engine = nullptr;
    }
    delete this;
}

// ========================================================================== log and errors

void Skorv_Impl::WriteLog(const char* format, ...)
{
    // SetStringState holds this mutex while it changes the log file, so that branch must not call
    // WriteLog.
    std::lock_guard lock(m_logMutex);
    if (m_logFile.empty() || format == nullptr)
        return;
    // The file is opened and closed for each line, so lines already written survive a crash. A
    // newline is added below, so a text that ends in one leaves a blank line in the log.
    FILE* file = std::fopen(m_logFile.c_str(), "a");
    if (file == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

void Skorv_Impl::PostError(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    // Longer texts are cut to 255 characters plus the terminating zero.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    m_errorText = buffer;
    // The finished text goes through "%s", so a percent sign in it isn't taken for a format again.
    WriteLog("%s", buffer);
}

const char* Skorv_Impl::GetErrorText()
{
    // The pointer is good until m_errorText changes, which the next PostError does.
    return m_errorText.c_str();
}

// ================================================================================ states

void Skorv_Impl::SetBoolState(EngineState key, bool value)
{
    switch (key)
    {
    case ES_WINDOW_MODE:
        // A mode change resets the device, which can't happen inside an open scene. A child window
        // stays windowed for as long as it has a parent.
        if (m_sceneOpen || m_parentWindow != nullptr)
            return;
        // Without a device the choice is just stored; Initiate creates the window from it.
        if (!m_deviceReady)
        {
            m_windowed = value;
            return;
        }
        if (value == m_windowed)
            return;
        m_windowed = value;
        // The platform switches first and the device is reset last, on the final window. On the
        // way back from full screen the window returns to the place kept in m_windowedRect.
        m_platform->SetFullscreen(!m_windowed, m_viewWidth, m_viewHeight);
        if (m_windowed)
            m_platform->MoveWindow(m_windowedRect.left, m_windowedRect.top, m_viewWidth, m_viewHeight);
        (void)ResetDevice();
        return;
    case ES_DEPTH_BUFFER:
        if (m_deviceReady)
            return;
        m_depthBuffer = value;
        if (value && !m_depthLogged)
        {
            m_depthLogged = true;
            WriteLog("Depth buffer requested: depth is not used by this engine");
        }
        return;
    // Quads queued so far in the open scene are flushed first, so the new filter applies to those
    // drawn after this call.
    case ES_SMOOTH_FILTER:
        if (m_sceneOpen)
            Flush();
        m_smoothFilter = value;
        return;
    case ES_SOUND_ON:
        if (value == m_soundOn)
            return;
        // Before the window exists the value is only stored. In a running engine, sound is started
        // or shut down at once.
        m_soundOn = value;
        if (m_windowAlive)
        {
            if (value)
                (void)StartSound();
            else
                ShutdownSound();
        }
        return;
    case ES_RUN_INACTIVE:
        m_runInactive = value;
        return;
    case ES_HIDE_CURSOR:
        m_hideCursor = value;
        ApplyCursor();
        return;
    case ES_SPLASH_LOGO:
        // Read once by Initiate, so a change while the window exists is ignored.
        if (!m_windowAlive)
            m_splashLogo = value;
        return;
    case ES_FRAMED_WINDOW:
        if (!m_windowAlive)
            m_framedWindow = value;
        return;
    default:
        return;
    }
}

bool Skorv_Impl::GetBoolState(EngineState key)
{
    switch (key)
    {
    case ES_WINDOW_MODE:
        return m_windowed;
    case ES_DEPTH_BUFFER:
        return m_depthBuffer;
    case ES_SMOOTH_FILTER:
        return m_smoothFilter;
    case ES_SOUND_ON:
        return m_soundOn;
    case ES_RUN_INACTIVE:
        return m_runInactive;
    case ES_HIDE_CURSOR:
        return m_hideCursor;
    case ES_SPLASH_LOGO:
        return m_splashLogo;
    case ES_FRAMED_WINDOW:
        return m_framedWindow;
    default:
        return false;
    }
}

void Skorv_Impl::SetCallbackState(EngineState key, EngineCallback fn)
{
    switch (key)
    {
    case ES_FRAME_CALLBACK:
        m_frameFunc = fn;
        break;
    case ES_RENDER_CALLBACK:
        m_renderFunc = fn;
        break;
    case ES_FOCUS_LOST_CALLBACK:
        m_focusLostFunc = fn;
        break;
    case ES_FOCUS_GAINED_CALLBACK:
        m_focusGainFunc = fn;
        break;
    case ES_DEVICE_RESTORED_CALLBACK:
        m_deviceRestoredFunc = fn;
        break;
    case ES_CLOSE_CALLBACK:
        m_closeFunc = fn;
        break;
    default:
        break;
    }
}

EngineCallback Skorv_Impl::GetCallbackState(EngineState key)
{
    switch (key)
    {
    case ES_FRAME_CALLBACK:
        return m_frameFunc;
    case ES_RENDER_CALLBACK:
        return m_renderFunc;
    case ES_FOCUS_LOST_CALLBACK:
        return m_focusLostFunc;
    case ES_FOCUS_GAINED_CALLBACK:
        return m_focusGainFunc;
    case ES_CLOSE_CALLBACK:
        return m_closeFunc;
    default: // the device-restored callback is not handed out
        return nullptr;
    }
}

void Skorv_Impl::SetTimerCallbackState(EngineState key, EngineTimerCallback fn)
{
    // The callback is atomic because StartTimer and StopTimer read it without a lock and may be
    // called from other threads.
    if (key == ES_TIMER_CALLBACK)
        m_timerFunc.store(fn);
}

void Skorv_Impl::SetWindowState(EngineState key, HWND value)
{
    // Initiate reads the parent when it creates the window, so it must be set before that. The
    // window handle itself can't be set, only read through GetWindowState.
    if (key == ES_PARENT_WINDOW && !m_windowAlive)
        m_parentWindow = value;
}

HWND Skorv_Impl::GetWindowState(EngineState key)
{
    switch (key)
    {
    case ES_WINDOW_HANDLE:
        return WindowHandle();
    case ES_PARENT_WINDOW:
        return m_parentWindow;
    default:
        return nullptr;
    }
}

void Skorv_Impl::SetIntState(EngineState key, int value)
{
    constexpr int kMaxView = 16384;
    switch (key)
    {
    case ES_VIEW_WIDTH:
    case ES_VIEW_HEIGHT:
        // The window and the device are created with this size, so it is fixed while a device
        // exists.
        if (m_deviceReady)
            return;
        // A refused value leaves the old size in place: 0 and 16385 are both logged and ignored.
        if (value < 1 || value > kMaxView)
        {
            WriteLog("View size %d refused: it must lie between 1 and %d", value, kMaxView);
            return;
        }
        (key == ES_VIEW_WIDTH ? m_viewWidth : m_viewHeight) = value;
        return;
    case ES_COLOR_DEPTH:
        if (!m_deviceReady)
            m_colorDepth = value;
        return;
    case ES_SAMPLE_RATE:
        // Ignored once sound is loaded, and zero or less is refused; the previous rate stays in
        // both cases.
        if (!IsSoundLoaded() && value > 0)
            m_sampleRate = value;
        return;
    case ES_EFFECT_VOLUME:
    case ES_MUSIC_VOLUME:
    case ES_STREAM_VOLUME:
    {
        // Out-of-range volumes are clamped rather than refused: 130 becomes 100 and -5 becomes 0.
        // The value is kept while sound isn't loaded.
        const int volume = std::clamp(value, 0, 100);
        (key == ES_EFFECT_VOLUME  ? m_effectVolume
         : key == ES_MUSIC_VOLUME ? m_musicVolume
                                  : m_streamVolume) = volume;
        if (IsSoundLoaded())
            ApplySoundVolumes();
        return;
    }
    case ES_FRAME_RATE:
    {
        // A negative rate means vertical sync, 0 means no limit and a positive value sets a fixed
        // step. Crossing the vsync border resets the device, so the change is refused inside a
        // scene.
        if (m_sceneOpen)
            return;
        const bool wasVsync = m_frameRate < 0;
        m_frameRate = value;
        // Whole milliseconds, rounded down: 60 gives 16 ms, which allows about 62 frames a second.
        // Rates above 1000 give 0 and so no limit.
        m_fixedStepMs = value > 0 ? 1000 / value : 0;
        // Going from 60 to 30 just changes the step. Going from 60 to -1, or back, changes the
        // sync and needs the reset.
        if (m_deviceReady && wasVsync != (value < 0))
        {
            m_render->SetVsync(value < 0);
            (void)ResetDevice();
        }
        return;
    }
    case ES_CAPTION_HEIGHT:
        m_captionHeight = value;
        return;
    default:
        return;
    }
}

int Skorv_Impl::GetIntState(EngineState key)
{
    switch (key)
    {
    case ES_VIEW_WIDTH:
        return m_viewWidth;
    case ES_VIEW_HEIGHT:
        return m_viewHeight;
    case ES_COLOR_DEPTH:
        return m_colorDepth;
    case ES_SAMPLE_RATE:
        return m_sampleRate;
    case ES_EFFECT_VOLUME:
        return m_effectVolume;
    case ES_MUSIC_VOLUME:
        return m_musicVolume;
    case ES_STREAM_VOLUME:
        return m_streamVolume;
    case ES_FRAME_RATE:
        return m_frameRate;
    case ES_POWER_LEVEL:
        return m_powerLevel;
    case ES_CAPTION_HEIGHT:
        return m_captionHeight;
    default:
        return 0;
    }
}

void Skorv_Impl::SetStringState(EngineState key, const char* value)
{
    switch (key)
    {
    case ES_ICON_NAME:
        // Kept apart from the name so that null and an empty string stay different: after null
        // GetStringState returns null, after "" it returns "".
        m_iconSet = value != nullptr;
        m_iconName = BoundedCopy(value, 255);
        if (m_windowAlive && m_iconSet)
            m_platform->SetIcon(m_iconName.c_str());
        return;
    case ES_WINDOW_TITLE:
        m_title = BoundedCopy(value, 255);
        if (m_windowAlive)
            m_platform->SetTitle(m_title.c_str());
        return;
    case ES_SETTINGS_FILE:
        SetSettingsFile(value);
        return;
    case ES_LOG_FILE:
    {
        std::lock_guard lock(m_logMutex);
        // Cleared before anything can fail, so an empty name or a file that can't be opened leaves
        // logging off.
        m_logFile.clear();
        m_logFileState.clear();
        if (value == nullptr || *value == '\0')
            return;
        std::string path = value;
        std::replace(path.begin(), path.end(), '\\', '/');
        // A relative path is taken from the program's folder, not the current directory:
        // "logs\run.txt" becomes "logs/run.txt" below that folder.
        if (path[0] != '/')
            path = m_programFolder + path;
        // Mode "w" empties the old log and tests that the file can be written. WriteLog then
        // appends to it.
        FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr)
            return; // the setting stays cleared
        std::fclose(file);
        m_logFile = path;
        m_logFileState = path;
        return;
    }
    case ES_CURSOR_FILE:
        // The old cursor is forgotten first. If the new file is missing or fails to load,
        // ApplyCursor falls back to the arrow, or hides the pointer if that is asked for.
        m_cursorFile.clear();
        m_cursorLoaded = false;
        if (value != nullptr && *value != '\0')
        {
            std::string path = value;
            std::replace(path.begin(), path.end(), '\\', '/');
            if (path[0] != '/')
                path = m_programFolder + path;
            m_cursorFile = path;
            m_cursorLoaded = m_platform->LoadCursorFile(path.c_str());
            if (!m_cursorLoaded)
                WriteLog("Can't load cursor: %s", path.c_str());
        }
        ApplyCursor();
        return;
    default:
        return;
    }
}

const char* Skorv_Impl::GetStringState(EngineState key)
{
    switch (key)
    {
    case ES_ICON_NAME:
        return m_iconSet ? m_iconName.c_str() : nullptr;
    case ES_WINDOW_TITLE:
        return m_title.c_str();
    case ES_SETTINGS_FILE:
        return GetSettingsFile();
    case ES_LOG_FILE:
        return m_logFileState.empty() ? nullptr : m_logFileState.c_str();
    default:
        return nullptr;
    }
}

void Skorv_Impl::SetMessageFilterState(EngineState key, IMessageFilter* filter)
{
    // The filter is borrowed, not owned: it must outlive its use here or be replaced by null
    // first.
    if (key == ES_MESSAGE_FILTER)
        m_filter = filter;
}

// ======================================================================= start-up, shutdown

void Skorv_Impl::LogHeader()
{
    WriteLog("Engine starting\n");
    // The version holds the major part above the low byte, and both are printed in hexadecimal:
    // 0x180 would read "1.80".
    WriteLog("Skorv version: %X.%X", ENGINE_VERSION >> 8, ENGINE_VERSION & 0xFF);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // localtime_r counts months from 0 and years from 1900, hence the two additions.
    WriteLog("Date: %02d.%02d.%d, %02d:%02d:%02d\n", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
             local.tm_hour, local.tm_min, local.tm_sec);
    WriteLog("Application: %s", m_title.c_str());
    utsname name{};
    if (uname(&name) == 0)
        WriteLog("OS: %s %s", name.sysname, name.release);
    struct sysinfo info
    {
    };
    if (sysinfo(&info) == 0)
    {
        // sysinfo counts memory in units of mem_unit bytes; a zero unit is read as one byte. The
        // wide type keeps the product from overflowing where unsigned long has 32 bits.
        const unsigned long long unit = info.mem_unit ? info.mem_unit : 1;
        WriteLog("Memory: %lluK total, %lluK free\n", info.totalram * unit / 1024,
                 info.freeram * unit / 1024);
    }
}

engine::PixelRect Skorv_Impl::PlaceNewWindow(const engine::PixelRect& workArea, int width, int height)
{
    // Centres the window in the work area. For an area of 1920 by 1040 at 0,0 and a window of 800
    // by 600 this gives left 560 and top 220. A window larger than the area starts at its top left
    // corner instead of outside it.
    const int left = workArea.left + std::max(0, (workArea.Width() - width) / 2);
    const int top = workArea.top + std::max(0, (workArea.Height() - height) / 2);
    return {left, top, left + width, top + height};
}

bool Skorv_Impl::Initiate()
{
    const platform::StartupSpan span("engine_start");
    if (m_windowAlive)
    {
        PostError("Initiate: the engine is already running");
        return false;
    }
    // The thread that calls Initiate becomes the window thread, even if another one created the
    // object.
    m_windowThread = std::this_thread::get_id();
    LogHeader();
    std::string videoError;
    if (!m_platform->StartVideo(videoError))
    {
        PostError("Can't create D3D interface: %s", videoError.c_str());
        ReportDisplayFailure();
        return false;
    }
    m_windowClassRegistered = true;

    // Window rectangles.
    m_workArea = m_platform->GetWorkArea();
    m_windowedRect = PlaceNewWindow(m_workArea, m_viewWidth, m_viewHeight);

    engine::WindowDesc desc;
    desc.title = m_title.c_str();
    desc.clientWidth = m_viewWidth;
    desc.clientHeight = m_viewHeight;
    desc.framed = m_framedWindow;
    // A child window is forced into windowed mode and placed at the parent's origin, whatever mode
    // was asked for. m_windowed is changed too, so GetBoolState reports it.
    if (m_parentWindow != nullptr)
    {
        m_windowedRect = {0, 0, m_viewWidth, m_viewHeight};
        m_windowed = true;
        desc.child = true;
        desc.parent = reinterpret_cast<std::uintptr_t>(m_parentWindow);
    }
    desc.windowed = m_windowed;
    desc.rect = m_windowed ? m_windowedRect : engine::PixelRect{0, 0, m_viewWidth, m_viewHeight};
    if (!m_platform->CreateWindow(desc))
    {
        // Nothing beyond the window class flag has to be taken back here, as m_windowAlive is
        // still false. Failures further down go through Shutdown instead.
        m_windowClassRegistered = false;
        PostError("Can't create window");
        return false;
    }
    // From here on PostWindowMessage accepts messages and Shutdown will destroy the window, so
    // this must be set before the steps below that can fail.
    m_windowAlive = true;
    m_windowHandle = reinterpret_cast<HWND>(g_nextWindowHandle++);
    if (m_iconSet)
        m_platform->SetIcon(m_iconName.c_str());

    SeedRandom(0);
    ReadPowerLevel();
    InputStart();
    if (!GraphicsStart())
    {
        Shutdown();
        ReportDisplayFailure();
        return false;
    }
    if (!StartSound())
    {
        Shutdown();
        return false;
    }

    WriteLog("Engine ready\n");
    // The clocks are set after all loading, so start-up time isn't counted in the first frame.
    m_elapsed = 0.0f;
    m_frameDelta = 0.0f;
    m_lastFrameMs = m_platform->NowMs();
    m_secondStartMs = m_lastFrameMs;
    m_framesInSecond = 0;
    m_fps = 0;
    ApplyCursor();

    // The logo runs its own frame loop, so Initiate returns after it has ended. Its result is
    // dropped: an engine without a logo is still ready.
    if (m_splashLogo)
        (void)ShowLogo();
    return true;
}

void Skorv_Impl::Shutdown()
{
    // Also called by Initiate after a half-finished start. Sound and graphics go first and the
    // window after them, because the device sits on it. Title, callbacks and other states are
    // kept, so Initiate can be called again.
    WriteLog("\nShutting down");
    CloseFileSearch();
    InputEndFrame();
    std::fill(m_keyState.begin(), m_keyState.end(), 0);
    ShutdownSound();
    GraphicsShutdown();
    EndDrag();
    m_windowTimers.clear();
    m_engineTimers.clear();
    {
        // Other threads may be posting or asking for timers. Leftover messages and requests are
        // dropped, so a new start doesn't receive an old quit message.
        std::lock_guard lock(m_postedMutex);
        m_posted.clear();
        m_timerRequests.clear();
        m_quitPosted = false;
    }
    if (m_windowAlive)
        m_platform->DestroyWindow();
    m_windowAlive = false;
    m_windowClassRegistered = false;
    m_active = false;
    m_hasFocus = false;
    m_minimized = false;
    m_hidden = false;
    WriteLog("Engine stopped.");
}

void Skorv_Impl::ReadPowerLevel()
{
    m_powerLevel = m_platform->ReadPowerLevel();
}

bool Skorv_Impl::OpenUrl(const char* url)
{
    if (url == nullptr || !(platform::StartsWithNoCase(url, "http://") || platform::StartsWithNoCase(url, "https://")))
    {
        PostError("OpenUrl: only http and https links are opened");
        return false;
    }
    // Plain char may be signed, so without the cast bytes from 0x80 up would be negative and
    // refused as control characters.
    for (const char* p = url; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7F)
        {
            PostError("OpenUrl: the link holds a space or control character");
            return false;
        }
    if (!m_platform->OpenUrl(url))
    {
        PostError("OpenUrl: the browser could not be started");
        return false;
    }
    return true;
}

// =============================================================================== frame loop

bool Skorv_Impl::Start()
{
    if (!m_windowAlive)
    {
        PostError("Start: Initiate wasn't called");
        return false;
    }
    if (m_frameFunc == nullptr)
    {
        PostError("Start: No frame function defined");
        return false;
    }
    // Set without waiting for WM_ACTIVATE, so frames run from the first pass even if that message
    // came before the loop.
    m_active = true;
    for (;;)
    {
        // Messages come first, so the frame function sees the newest input. True means a quit
        // message was taken.
        if (PumpMessages())
            break;
        UpdateMouseOver();
        // While inactive the loop still handles messages but runs no frames. m_lastFrameMs stays
        // put meanwhile, so the first step afterwards can be very long; the limit on m_frameDelta
        // below catches that.
        if (!m_active && !m_runInactive)
        {
            m_platform->SleepMs(1);
            continue;
        }
        std::uint64_t now = m_platform->NowMs();
        // With a 16 ms step and 5 ms gone, the loop sleeps 11 ms and starts over. InputEndFrame is
        // skipped on such a pass, so input that arrived meanwhile waits for the next frame.
        std::uint64_t dt = now - m_lastFrameMs;
        if (m_fixedStepMs > 0 && dt < static_cast<std::uint64_t>(m_fixedStepMs))
        {
            // Sleep the rest of the step at once, then look at the messages again: waking every
            // millisecond, or spinning, would cost more processor time than the frames themselves.
            m_platform->SleepMs(static_cast<int>(m_fixedStepMs - dt));
            continue;
        }
        // The clock counts whole milliseconds. Waiting for at least one keeps the frame delta
        // above zero, so callers may divide by it.
        while (dt < 1)
        {
            m_platform->SleepMs(0);
            now = m_platform->NowMs();
            dt = now - m_lastFrameMs;
        }
        m_frameDelta = static_cast<float>(dt) / 1000.0f;
        // After a long stall the game must not jump: a gap of 3000 ms counts as 0.01 s, or as
        // 0.016 s with a 16 ms step. m_elapsed therefore falls behind real time after such gaps.
        if (m_frameDelta > 0.2f)
            m_frameDelta = m_fixedStepMs > 0 ? static_cast<float>(m_fixedStepMs) / 1000.0f : 0.01f;
        m_elapsed += m_frameDelta;
        m_lastFrameMs = now;
        // The frame rate is refreshed about once a second, and the power level is read again at
        // the same moment.
        if (now - m_secondStartMs <= 1000)
        {
            ++m_framesInSecond;
        }
        else
        {
            m_fps = m_framesInSecond;
            m_framesInSecond = 0;
            m_secondStartMs = now;
            ReadPowerLevel();
        }
        // Checked on each pass because a callback may have cleared the frame function. A true
        // result from it ends the loop.
        if (m_frameFunc == nullptr || m_frameFunc())
            break;
        // A minimised or hidden window keeps its frames (and the game its clocks), but nobody
        // would see the scene: drawing it would only cost processor time.
        if (m_renderFunc != nullptr && WindowOnScreen())
            m_renderFunc();
        InputEndFrame();
    }
    // Both ways out of the loop skip the call at its end, so the last frame's input is closed
    // here.
    InputEndFrame();
    m_active = false;
    return true;
}

float Skorv_Impl::GetElapsedTime()
{
    return m_elapsed;
}
float Skorv_Impl::GetFrameDelta()
{
    return m_frameDelta;
}
int Skorv_Impl::GetFrameRate()
{
    return m_fps;
}

bool Skorv_Impl::PostWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // May be called from any thread. The message is queued here and handled by PumpMessages, so
    // the caller doesn't wait for its effect.
    std::lock_guard lock(m_postedMutex);
    if (!m_windowAlive)
        return false;
    constexpr std::size_t kMaxPosted = 10000; // the limit of a Win32 message queue
    if (m_posted.size() >= kMaxPosted)
        return false;
    m_posted.push_back({msg, wParam, lParam});
    return true;
}

bool Skorv_Impl::PumpMessages()
{
    // Serves the desktop's messages first, then the posted queue, then the window timers. The
    // buffer is a member so its memory is reused from pass to pass.
    m_pumpScratch.clear();
    m_platform->PollMessages(m_pumpScratch);
    for (const engine::WindowMessage& m : m_pumpScratch)
        WindowProc(m.msg, m.wParam, m.lParam);

    // Posted messages, including those posted while these run, up to the quit message.
    for (;;)
    {
        engine::WindowMessage m;
        {
            // The lock is held just to take one message. WindowProc runs without it, because
            // handlers may post messages, and WM_DESTROY locks the same mutex.
            std::lock_guard lock(m_postedMutex);
            if (m_posted.empty())
                break;
            m = m_posted.front();
            m_posted.pop_front();
            // Messages behind the quit stay queued until the next pump or until Shutdown clears
            // them. The flag is reset so that a later destroy can post a new quit.
            if (m.msg == WM_QUIT)
            {
                m_quitPosted = false;
                return true;
            }
        }
        WindowProc(m.msg, m.wParam, m.lParam);
    }

    // Window timers that are due, each once per pass.
    const std::uint64_t now = m_platform->NowMs();
    // Handlers may start or stop timers, which would break a walk over the map, so the due ids are
    // collected first.
    std::vector<int> due;
    for (const auto& [id, timer] : m_windowTimers)
        if (timer.dueMs <= now)
            due.push_back(id);
    for (int id : due)
    {
        // Looked up again because an earlier handler of this pass may have removed the timer or
        // started it anew.
        auto it = m_windowTimers.find(id);
        if (it == m_windowTimers.end() || it->second.dueMs > now)
            continue;
        // The next time is counted from now, so a timer that is several intervals late fires once
        // and doesn't catch up. It is set before the call because the handler may replace or
        // remove the timer.
        it->second.dueMs = now + static_cast<std::uint64_t>(it->second.intervalMs);
        WindowProc(WM_TIMER, static_cast<WPARAM>(id), 0);
    }
    return false;
}

// ============================================================================ window procedure

bool Skorv_Impl::CallFilter(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The filter sees the message before the default handling. Of the callers here, WM_LBUTTONDOWN
    // alone uses the answer; elsewhere the filter can watch but not block.
    if (m_filter != nullptr)
        return m_filter->FilterMessage(msg, wParam, lParam);
    return false;
}

LRESULT Skorv_Impl::DefaultWindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system, so they are masked
        // off before the comparison.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            return WindowProc(WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        DestroyEngineWindow();
        return 0;
    case WM_SYSKEYDOWN:
        // Sent through WM_SYSCOMMAND rather than straight to WM_CLOSE, so that Alt+F4 also asks
        // the close callback. From there it runs on to WM_CLOSE, WM_DESTROY and the quit message.
        if (static_cast<int>(wParam) == VK_F4)
            return WindowProc(WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    default:
        (void)lParam;
        return 0;
    }
}

void Skorv_Impl::DestroyEngineWindow()
{
    // The desktop window stays until Shutdown releases the device on it; the loop ends through
    // the quit message, as it does when a window is destroyed.
    WindowProc(WM_DESTROY, 0, 0);
}

LRESULT Skorv_Impl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_CREATE:
        return 0;
    case WM_DESTROY:
    {
        std::lock_guard lock(m_postedMutex);
        // One quit at a time: a second one left in the queue would end the next loop at once. It
        // is pushed directly because the lock is already held, and so it isn't bound by the queue
        // limit.
        if (!m_quitPosted)
        {
            m_posted.push_back({WM_QUIT, 0, 0});
            m_quitPosted = true;
        }
        return 0;
    }
    case WM_PAINT:
        // Skipped inside an open scene, since the render function would try to open a second one.
        if (m_windowed && m_deviceReady && m_renderFunc != nullptr && !m_sceneOpen && WindowOnScreen())
            m_renderFunc();
        CallFilter(msg, wParam, lParam);
        return DefaultWindowProc(msg, wParam, lParam);
    case WM_SIZE:
        // Restored and maximised both show the window; other kinds concern other windows.
        if (wParam == SIZE_MINIMIZED || wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED)
            SetWindowShown(wParam == SIZE_MINIMIZED, m_hidden);
        CallFilter(msg, wParam, lParam);
        return DefaultWindowProc(msg, wParam, lParam);
    case WM_SHOWWINDOW:
        SetWindowShown(m_minimized, wParam == 0);
        CallFilter(msg, wParam, lParam);
        return DefaultWindowProc(msg, wParam, lParam);
    case WM_SETCURSOR:
        ApplyCursor();
        return 0;
    case WM_SYSKEYDOWN:
        if (static_cast<int>(wParam) == VK_F4)
            return DefaultWindowProc(msg, wParam, lParam);
        // Alt+Enter switches between window and full screen. SetBoolState itself ignores the
        // request inside a scene or with a parent window.
        if (static_cast<int>(wParam) == VK_RETURN)
        {
            SetBoolState(ES_WINDOW_MODE, !m_windowed);
            return 0;
        }
        TrackKeyState(msg, wParam);
        InputMessage(msg, wParam, lParam);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
        {
            // A close callback that returns false cancels the closing. Without a callback the
            // window closes.
            if (m_closeFunc != nullptr && !m_closeFunc())
                return 0;
            m_active = false;
        }
        return DefaultWindowProc(msg, wParam, lParam);
    case WM_MOUSEWHEEL:
        InputMessage(msg, wParam, lParam);
        return 0;
    case WM_TIMER:
        ServeTimerTick(static_cast<int>(wParam));
        CallFilter(msg, wParam, lParam);
        return DefaultWindowProc(msg, wParam, lParam);
    case WM_ENGINE_TIMER_START:
        ServeTimerStart(wParam);
        CallFilter(msg, wParam, lParam);
        return DefaultWindowProc(msg, wParam, lParam);
    case WM_ENGINE_TIMER_STOP:
        RemoveEngineTimer(static_cast<int>(wParam));
        CallFilter(msg, wParam, lParam);
        return DefaultWindowProc(msg, wParam, lParam);
    case WM_ENGINE_DEVICE_LOST:
        // The loss is just noted here. The texture flag is combined with its old value, so a later
        // message with wParam 0 doesn't cancel an earlier texture loss.
        m_needsReset = true;
        m_texturesLost = m_texturesLost || wParam != 0;
        return 0;
    case WM_MOUSEMOVE:
        // During a drag, moves go to the window instead of the input part; the filter still sees
        // them below.
        if (m_dragging && !m_framedWindow)
            DragStep(lParam);
        else
            InputMessage(msg, wParam, lParam);
        CallFilter(msg, wParam, lParam);
        return DefaultWindowProc(msg, wParam, lParam);
    case WM_LBUTTONDOWN:
    {
        // Asked before the drag test, because a press that the filter has taken must not start a
        // drag.
        const bool taken = CallFilter(msg, wParam, lParam);
        const int x = GET_X_LPARAM(lParam);
        const int y = GET_Y_LPARAM(lParam);
        // The top m_captionHeight pixels act as a title bar. Dragging needs a filter that left the
        // press alone; with a height of 0 no point qualifies.
        if (m_filter != nullptr && !taken && x >= 0 && x < m_viewWidth && y >= 0 && y < m_captionHeight)
        {
            m_platform->SetMouseCapture(true);
            m_dragX = x;
            m_dragY = y;
            m_dragging = true;
        }
        else
        {
            m_dragging = false;
        }
        TrackKeyState(msg, wParam);
        InputMessage(msg, wParam, lParam);
        return 0;
    }
    case WM_LBUTTONUP:
        EndDrag();
        CallFilter(msg, wParam, lParam);
        TrackKeyState(msg, wParam);
        InputMessage(msg, wParam, lParam);
        return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        CallFilter(msg, wParam, lParam);
        TrackKeyState(msg, wParam);
        InputMessage(msg, wParam, lParam);
        return 0;
    case WM_ACTIVATE:
    {
        CallFilter(msg, wParam, lParam);
        // The low word holds the activation state and the high word is nonzero for a minimised
        // window, which doesn't count as active.
        const bool active = LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0;
        m_hasFocus = active;
        if (!active)
            m_keyState.fill(0); // keys released while another window has the focus never reach us
        // The callbacks run on a real change, so a repeated message doesn't call them twice. Until
        // the device is ready only the focus flag follows.
        if (m_deviceReady && active != m_active)
        {
            m_active = active;
            if (active && m_focusGainFunc != nullptr)
                m_focusGainFunc();
            if (!active && m_focusLostFunc != nullptr)
                m_focusLostFunc();
            ApplyCursor();
        }
        return 0;
    }
    default:
        CallFilter(msg, wParam, lParam);
        return DefaultWindowProc(msg, wParam, lParam);
    }
}

void Skorv_Impl::SetWindowShown(bool minimized, bool hidden)
{
    // The render function was skipped while the window was off screen, so the scene is drawn at
    // once when it comes back.
    const bool wasOnScreen = WindowOnScreen();
    m_minimized = minimized;
    m_hidden = hidden;
    if (!wasOnScreen && WindowOnScreen() && m_deviceReady && m_renderFunc != nullptr && !m_sceneOpen)
        m_renderFunc();
}

void Skorv_Impl::ShowHandCursor(bool hand)
{
    if (!m_windowAlive)
        return;
    if (hand)
        m_platform->SetCursorShape(engine::CursorShape::Hand);
    else
        ApplyCursor();
}

void Skorv_Impl::ApplyCursor()
{
    if (!m_windowAlive)
        return;
    // Hiding wins over the cursor file, and the arrow is the last resort. Hiding needs m_active,
    // so the pointer reappears when the engine loses the focus.
    if (m_active && m_hideCursor)
        m_platform->SetCursorShape(engine::CursorShape::Hidden);
    else if (m_cursorLoaded)
        m_platform->SetCursorShape(engine::CursorShape::File);
    else
        m_platform->SetCursorShape(engine::CursorShape::Arrow);
}

void Skorv_Impl::DragStep(LPARAM lParam)
{
    // The desktop's own cursor position is used: client points of a moving window lag behind.
    (void)lParam;
    int sx = 0;
    int sy = 0;
    m_platform->GetGlobalMouse(sx, sy);
    // The drag ends when the pointer goes below the work area, and the window stays where the last
    // step put it.
    if (sy >= m_workArea.bottom)
    {
        EndDrag();
        return;
    }
    // Keeps the grabbed point under the pointer: grabbed at 40,10 with the pointer at 500,300, the
    // window moves to 460,290. The stored rectangle is also the place it returns to from full
    // screen.
    m_windowedRect = {sx - m_dragX, sy - m_dragY, sx - m_dragX + m_viewWidth, sy - m_dragY + m_viewHeight};
    m_platform->MoveWindow(m_windowedRect.left, m_windowedRect.top, m_viewWidth, m_viewHeight);
}

void Skorv_Impl::EndDrag()
{
    // The capture is given back only if a drag took it, so this may be called at any time.
    if (m_dragging)
        m_platform->SetMouseCapture(false);
    m_dragging = false;
}

// ================================================================================ engine timers

bool Skorv_Impl::StartTimer(int id, int intervalMs, bool countdown)
{
    // Timers work through messages so that other threads can ask for them: the tables are changed
    // when the window procedure handles the request. Without a callback the request is refused.
    if (m_timerFunc.load() == nullptr)
        return false;
    WPARAM serial = 0;
    {
        std::lock_guard lock(m_postedMutex);
        if (!m_windowAlive)
            return false;
        // A message has no room for id, interval and kind together, so it carries a serial number
        // under which the request waits in the map.
        serial = m_nextTimerSerial++;
        m_timerRequests[serial] = {id, intervalMs, countdown};
    }
    // The block above has released the mutex, which PostWindowMessage takes itself. If the queue
    // is full or the window is gone, the request is withdrawn, as no message will collect it.
    if (!PostWindowMessage(WM_ENGINE_TIMER_START, serial, 0))
    {
        std::lock_guard lock(m_postedMutex);
        m_timerRequests.erase(serial);
        return false;
    }
    return true;
}

bool Skorv_Impl::StopTimer(int id)
{
    if (m_timerFunc.load() == nullptr)
        return false;
    // Going through unsigned keeps a negative id from being sign-extended in a wider WPARAM; the
    // handler casts it back to the same int.
    return PostWindowMessage(WM_ENGINE_TIMER_STOP, static_cast<WPARAM>(static_cast<unsigned>(id)), 0);
}

void Skorv_Impl::ServeTimerStart(WPARAM serial)
{
    TimerRequest request;
    {
        std::lock_guard lock(m_postedMutex);
        auto it = m_timerRequests.find(serial);
        if (it == m_timerRequests.end())
            return;
        request = it->second;
        m_timerRequests.erase(it);
    }
    // Starting an id that is already running replaces the old timer.
    RemoveEngineTimer(request.id);
    EngineTimerRecord record{request.id, request.intervalMs, request.countdown};
    if (request.countdown)
    {
        // A countdown ticks once a second, and remainingMs is the value the next tick will report.
        // For 3000 it starts at 2000, and the callback gets 2000, 1000 and 0.
        StartWindowTimer(request.id, 1000);
        record.remainingMs = request.intervalMs - 1000;
    }
    else
    {
        StartWindowTimer(request.id, request.intervalMs);
    }
    m_engineTimers[request.id] = record;
}

void Skorv_Impl::ServeTimerTick(int id)
{
    auto it = m_engineTimers.find(id);
    // A tick without a record belongs to no engine timer, so its window timer is dropped to stop
    // further ticks.
    if (it == m_engineTimers.end())
    {
        StopWindowTimer(id);
        return;
    }
    const EngineTimerCallback callback = m_timerFunc.load();
    if (callback == nullptr)
        return;
    // A copy, because the callback may erase or replace the record behind the iterator.
    const EngineTimerRecord fired = it->second;
    callback(fired.id, fired.remainingMs, fired.countdown);
    // The callback may have changed the table.
    it = m_engineTimers.find(id);
    if (it == m_engineTimers.end())
        return;
    if (it->second.countdown)
    {
        it->second.remainingMs -= 1000;
        // The tick that reported 0 brings the value to -1000 and ends the countdown. An interval
        // of 2500 reports 1500 and 500 and ends at -500, after two ticks.
        if (it->second.remainingMs < 0)
        {
            it->second.countdown = false;
            it->second.remainingMs = 0;
            RemoveEngineTimer(id);
        }
        else
        {
            StartWindowTimer(id, 1000);
        }
    }
    else
    {
        // A plain timer fires once; to repeat it, StartTimer must be called again.
        StopWindowTimer(id);
        m_engineTimers.erase(it);
    }
}

void Skorv_Impl::RemoveEngineTimer(int id)
{
    auto it = m_engineTimers.find(id);
    if (it == m_engineTimers.end())
        return;
    StopWindowTimer(id);
    m_engineTimers.erase(it);
}

void Skorv_Impl::StartWindowTimer(int id, int intervalMs)
{
    // Like the desktop's timers, a zero or negative interval becomes the shortest one.
    const int interval = std::max(intervalMs, 10);
    // An existing timer with the same id is overwritten, so its interval starts afresh from now.
    m_windowTimers[id] = {interval, m_platform->NowMs() + static_cast<std::uint64_t>(interval)};
}

void Skorv_Impl::StopWindowTimer(int id)
{
    m_windowTimers.erase(id);
}

// ==================================================================================== logo

bool Skorv_Impl::LogoFrame()
{
    Skorv_Impl* self = g_engine;
    if (self == nullptr)
        return true;
    // Counts in frame deltas rather than clock time, so a stall doesn't skip the fade.
    g_logo.elapsed += self->GetFrameDelta();
    const float t = g_logo.elapsed;
    int alpha = 255;
    // Alpha rises from 0 to 255 in the first quarter second, so t = 0.125 gives 127. The logo then
    // stands for one second, and at 1.25 the true result ends the loop.
    if (t < 0.25f)
        alpha = static_cast<int>(t * 4.0f * 255.0f);
    else if (t >= 1.25f)
        return true;
    // Alpha goes into the top byte over plain white, which leaves the picture's own colours
    // unchanged: 127 gives 0x7FFFFFFF.
    for (EngineVertex& v : g_logo.quad.v)
        v.color = (static_cast<DWORD>(alpha) << 24) | 0x00FFFFFFu;
    if (self->BeginScene(0))
    {
        self->ClearScene(0);
        self->DrawQuad(&g_logo.quad);
        self->PresentScene();
    }
    return false;
}

bool Skorv_Impl::ShowLogo()
{
    m_platform->SleepMs(200);
    // The pause is not frame time: the fade-in starts from its first frame.
    m_lastFrameMs = m_platform->NowMs();
    m_secondStartMs = m_lastFrameMs;
    // The logo borrows the normal loop of Start, so the game's callbacks and parent are set aside
    // and put back afterwards. The render function is null meanwhile, as LogoFrame draws the scene
    // itself.
    const EngineCallback frame = m_frameFunc;
    const EngineCallback render = m_renderFunc;
    HWND parent = m_parentWindow;
    m_parentWindow = nullptr;
    m_frameFunc = &Skorv_Impl::LogoFrame;
    m_renderFunc = nullptr;

    g_logo = LogoState{};
    // A quad of 512 by 256 pixels around the centre of the view: at 800 by 600 it spans x 144 to
    // 656 and y 172 to 428.
    const int cx = m_viewWidth / 2;
    const int cy = m_viewHeight / 2;
    const float x1 = static_cast<float>(cx - 256);
    const float y1 = static_cast<float>(cy - 128);
    const float x2 = static_cast<float>(cx + 256);
    const float y2 = static_cast<float>(cy + 128);
    // The picture is built into the program: the name argument carries its address in memory and
    // the next one its length in bytes.
    const EngineTexture tex = LoadTexture(reinterpret_cast<const char*>(engine::kLogoPng),
                                          static_cast<DWORD>(engine::kLogoPngSize), false, 0);
    g_logo.quad.v[0] = {x1, y1, 0.5f, 0xFFFFFFFF, 0.0f, 0.0f};
    g_logo.quad.v[1] = {x2, y1, 0.5f, 0xFFFFFFFF, 1.0f, 0.0f};
    g_logo.quad.v[2] = {x2, y2, 0.5f, 0xFFFFFFFF, 1.0f, 1.0f};
    g_logo.quad.v[3] = {x1, y2, 0.5f, 0xFFFFFFFF, 0.0f, 1.0f};
    g_logo.quad.tex = tex;
    g_logo.quad.blend = 0;
    const bool ok = Start();
    // Freed after the loop, when no further frame can draw it. The restoring below happens whether
    // or not Start succeeded, and it overwrites callbacks set while the logo was running.
    FreeTexture(tex);
    m_parentWindow = parent;
    m_frameFunc = frame;
    m_renderFunc = render;
    return ok;
}
