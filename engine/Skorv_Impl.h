// The engine object: the one implementation of Skorv, over a render and a platform backend.
//
// Notes for the resource and sound parts (Skorv_ImplResource.cpp, Skorv_ImplSound.cpp):
// - Report a failure with PostError(format, ...): it writes one line to the engine log and keeps
//   the text as the last error. WriteLog(format, ...) writes a log line only.
// - ProgramFolder() is the folder of the running program with a trailing '/'.
// - IsWindowThread() tells whether the caller runs on the window thread (the thread that created
//   the engine object; Initiate and Start run there).
// - ClockMs() is the engine's millisecond clock (the platform backend's, injectable in tests);
//   GetElapsedTime() is the frame time in seconds, for sound slides and fades.
// - The sound states live here: m_soundOn (ES_SOUND_ON), m_sampleRate (ES_SAMPLE_RATE),
//   m_effectVolume, m_musicVolume, m_streamVolume (0-100). BackendKind() says whether the engine
//   runs on the desktop backends or the recording ones of tests, so the sound part can choose its
//   own audio backend to match.
// - The hooks below marked "resource part" and "sound part" are called by the core at the
//   moments their comments name; each part defines them in its own file.
#pragma once

#include "engine/Skorv.h"
#include "engine/backend/IPlatformBackend.h"
#include "engine/backend/IRenderBackend.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ResourceStore;
class AudioSystem;

namespace engine
{

enum class BackendKind
{
    Desktop,   // SDL window, renderer and audio
    Recording, // recording fakes of tests; no window system, no audio device
};

// The backends an engine object runs on.
struct EngineBackends
{
    std::unique_ptr<IPlatformBackend> platform;
    std::unique_ptr<IRenderBackend> render;
    BackendKind kind = BackendKind::Desktop;
};

// Makes the backends of the engine object that the next SkorvCreate creates. Tests install one
// before the first SkorvCreate; an empty function restores the desktop backends. Any thread.
void SetBackendFactory(std::function<EngineBackends()> factory);

// The desktop backends (SDL2).
[[nodiscard]] EngineBackends MakeDesktopBackends();

// A 32-bit handle table: low 20 bits slot index + 1, high 12 bits a generation, so a freed
// handle is refused even after its slot has been reused.
template <typename T> class HandleTable
{
public:
    [[nodiscard]] DWORD Add(T value)
    {
        std::size_t index = 0;
        if (!m_free.empty())
        {
            index = m_free.back();
            m_free.pop_back();
        }
        else
        {
            if (m_slots.size() >= kMaxSlots)
                return 0;
            index = m_slots.size();
            m_slots.emplace_back();
        }
        Slot& slot = m_slots[index];
        slot.generation = (slot.generation + 1) & 0xFFF;
        if (slot.generation == 0)
            slot.generation = 1;
        slot.value = std::move(value);
        slot.used = true;
        return (static_cast<DWORD>(slot.generation) << 20) | static_cast<DWORD>(index + 1);
    }
    [[nodiscard]] T* Find(DWORD handle)
    {
        const std::size_t index = (handle & 0xFFFFF);
        if (index == 0 || index > m_slots.size())
            return nullptr;
        Slot& slot = m_slots[index - 1];
        if (!slot.used || slot.generation != (handle >> 20))
            return nullptr;
        return &slot.value;
    }
    bool Remove(DWORD handle)
    {
        if (Find(handle) == nullptr)
            return false;
        Slot& slot = m_slots[(handle & 0xFFFFF) - 1];
        slot.used = false;
        slot.value = T{};
        m_free.push_back((handle & 0xFFFFF) - 1);
        return true;
    }
    // Calls fn(handle, value) for every live entry.
    template <typename Fn> void ForEach(Fn&& fn)
    {
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].used)
                fn((static_cast<DWORD>(m_slots[i].generation) << 20) | static_cast<DWORD>(i + 1),
                   m_slots[i].value);
    }
    [[nodiscard]] std::size_t Count() const { return m_slots.size() - m_free.size(); }

private:
    static constexpr std::size_t kMaxSlots = 0xFFFFF;
    struct Slot
    {
        T value{};
        unsigned generation = 0;
        bool used = false;
    };
    std::vector<Slot> m_slots;       // every slot ever made
    std::vector<std::size_t> m_free; // indexes of unused slots
};

} // namespace engine

class Skorv_Impl final : public Skorv
{
public:
    explicit Skorv_Impl(engine::EngineBackends backends);
    ~Skorv_Impl();
    Skorv_Impl(const Skorv_Impl&) = delete;
    Skorv_Impl& operator=(const Skorv_Impl&) = delete;

    // The live engine object, or null.
    [[nodiscard]] static Skorv_Impl* Instance();

    // ---- Skorv: life cycle, log, shell ----
    void Release() override;
    [[nodiscard]] bool Initiate() override;
    void Shutdown() override;
    bool Start() override;
    [[nodiscard]] const char* GetErrorText() override;
    void WriteLog(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    bool OpenUrl(const char* url) override;
    void SaveScreenshot(const char* file) override;
    void SaveTexture(EngineTexture tex, const char* file, int imageFormat) override;

    // ---- Skorv: states ----
    void SetBoolState(EngineState key, bool value) override;
    void SetCallbackState(EngineState key, EngineCallback fn) override;
    void SetTimerCallbackState(EngineState key, EngineTimerCallback fn) override;
    void SetWindowState(EngineState key, HWND value) override;
    void SetIntState(EngineState key, int value) override;
    void SetStringState(EngineState key, const char* value) override;
    [[nodiscard]] bool GetBoolState(EngineState key) override;
    [[nodiscard]] EngineCallback GetCallbackState(EngineState key) override;
    [[nodiscard]] HWND GetWindowState(EngineState key) override;
    [[nodiscard]] int GetIntState(EngineState key) override;
    [[nodiscard]] const char* GetStringState(EngineState key) override;
    using Skorv::SetMessageFilterState;
    void SetMessageFilterState(EngineState key, IMessageFilter* filter) override;

    // ---- Skorv: resources (resource part, Skorv_ImplResource.cpp) ----
    [[nodiscard]] void* ReadResource(const char* name, DWORD* size) override;
    void FreeResourceBuffer(void* data) override;
    bool MountPack(const char* file, const char* password) override;
    void UnmountPack(const char* file) override;
    void UnmountAllPacks() override;
    [[nodiscard]] char* ResolvePath(const char* name) override;
    [[nodiscard]] const char* FindFile(const char* wildcard) override;
    [[nodiscard]] const char* FindFolder(const char* wildcard) override;
    void WriteIniInt(const char* section, const char* key, int value) override;
    [[nodiscard]] int ReadIniInt(const char* section, const char* key, int def) override;
    void WriteIniFloat(const char* section, const char* key, float value) override;
    [[nodiscard]] float ReadIniFloat(const char* section, const char* key, float def) override;
    void WriteIniString(const char* section, const char* key, const char* value) override;
    [[nodiscard]] const char* ReadIniString(const char* section, const char* key, const char* def) override;
    void SeedRandom(unsigned seed) override;
    [[nodiscard]] int RandomInt(int min, int max) override;
    [[nodiscard]] float RandomFloat(float min, float max) override;

    // ---- Skorv: timing ----
    [[nodiscard]] float GetElapsedTime() override;
    [[nodiscard]] float GetFrameDelta() override;
    [[nodiscard]] int GetFrameRate() override;

    // ---- Skorv: sound (sound part, Skorv_ImplSound.cpp) ----
    [[nodiscard]] EngineEffect LoadSoundEffect(const char* name, DWORD size) override;
    void FreeSoundEffect(EngineEffect effect) override;
    EngineChannel PlaySoundEffect(EngineEffect effect) override;
    EngineChannel PlaySoundEffectEx(EngineEffect effect, int volume, int pan, float pitch,
                                    bool loop) override;
    [[nodiscard]] EngineMusic LoadMusic(const char* name, DWORD size) override;
    void FreeMusic(EngineMusic music) override;
    EngineChannel PlayMusic(EngineMusic music, bool loop, int volume, int order, int row) override;
    void SetMusicAmplify(EngineMusic music, int amplify) override;
    [[nodiscard]] int GetMusicAmplify(EngineMusic music) override;
    [[nodiscard]] int GetMusicLength(EngineMusic music) override;
    void SetMusicPosition(EngineMusic music, int order, int row) override;
    bool GetMusicPosition(EngineMusic music, int* order, int* row) override;
    void SetInstrumentVolume(EngineMusic music, int instrument, int volume) override;
    [[nodiscard]] int GetInstrumentVolume(EngineMusic music, int instrument) override;
    void SetMusicChannelVolume(EngineMusic music, int channel, int volume) override;
    [[nodiscard]] int GetMusicChannelVolume(EngineMusic music, int channel) override;
    [[nodiscard]] EngineStream LoadStream(const char* name, DWORD size) override;
    void FreeStream(EngineStream stream) override;
    EngineChannel PlayStream(EngineStream stream, bool loop, int volume) override;
    void SetChannelPan(EngineChannel channel, int pan) override;
    void SetChannelVolume(EngineChannel channel, int volume) override;
    void SetChannelPitch(EngineChannel channel, float pitch) override;
    void PauseChannel(EngineChannel channel) override;
    void ResumeChannel(EngineChannel channel) override;
    void StopChannel(EngineChannel channel) override;
    void PauseAllChannels() override;
    void ResumeAllChannels() override;
    void StopAllChannels() override;
    [[nodiscard]] bool IsChannelPlaying(EngineChannel channel) override;
    [[nodiscard]] float GetChannelLength(EngineChannel channel) override;
    [[nodiscard]] float GetChannelPosition(EngineChannel channel) override;
    void SetChannelPosition(EngineChannel channel, float seconds) override;
    void SlideChannel(EngineChannel channel, float time, int volume, int pan, float pitch) override;
    [[nodiscard]] bool IsChannelSliding(EngineChannel channel) override;

    // ---- Skorv: input (Skorv_ImplInput.cpp) ----
    void GetMousePosition(float* x, float* y) override;
    void SetMousePosition(float x, float y) override;
    [[nodiscard]] int GetWheelDelta() override;
    [[nodiscard]] bool IsMouseInWindow() override;
    [[nodiscard]] bool WasKeyPressed(int key) override;
    [[nodiscard]] bool WasKeyReleased(int key) override;
    [[nodiscard]] bool IsKeyDown(int key) override;
    [[nodiscard]] const char* GetKeyLabel(int key) override;
    [[nodiscard]] int GetLastKey() override;
    [[nodiscard]] int GetLastChar() override;
    bool PopInputEvent(EngineInputEvent* out) override;
    [[nodiscard]] bool IsMouseMovePending() override;
    int KeyToChars(int vkey, LPARAM keyData, WORD* out) override;

    // ---- Skorv: graphics (Skorv_ImplGraphics.cpp) ----
    [[nodiscard]] bool BeginScene(EngineTarget target) override;
    void PresentScene() override;
    void ClearScene(DWORD color) override;
    void DrawLine(float x1, float y1, float x2, float y2, DWORD color, float z) override;
    void DrawTriangle(const EngineTriangle* triangle) override;
    void DrawRectOutline(float x1, float y1, float x2, float y2, DWORD color, float z) override;
    void DrawQuad(const EngineQuad* quad) override;
    [[nodiscard]] EngineVertex* LockBatch(int primType, EngineTexture tex, int blend, int* maxPrims) override;
    void UnlockBatch(int primCount) override;
    void SetClipRect(int x, int y, int w, int h) override;
    void SetViewTransform(float x, float y, float dx, float dy, float rot, float hscale,
                          float vscale) override;
    [[nodiscard]] EngineTarget CreateRenderTarget(int w, int h, bool depthBuffer) override;
    void FreeRenderTarget(EngineTarget target) override;
    [[nodiscard]] EngineTexture GetTargetTexture(EngineTarget target) override;
    [[nodiscard]] EngineTexture CreateTexture(int w, int h) override;
    [[nodiscard]] EngineTexture LoadTexture(const char* name, DWORD size, bool mipmap,
                                            DWORD colorKey) override;
    void FreeTexture(EngineTexture tex) override;
    [[nodiscard]] int GetTextureWidth(EngineTexture tex, bool loadedSize) override;
    [[nodiscard]] int GetTextureHeight(EngineTexture tex, bool loadedSize) override;
    [[nodiscard]] DWORD* LockTexture(EngineTexture tex, bool readOnly, int x, int y, int w, int h) override;
    void UnlockTexture(EngineTexture tex) override;

    // ---- Skorv: engine timers and view ----
    bool StartTimer(int id, int intervalMs, bool countdown) override;
    bool StopTimer(int id) override;
    void ResizeView(int width, int height) override;

    // ==== Shared with the resource and sound parts ====
    // Logs one line and keeps it as the last error text (at most 255 bytes). Window thread.
    void PostError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    [[nodiscard]] const std::string& ProgramFolder() const { return m_programFolder; }
    [[nodiscard]] bool IsWindowThread() const { return std::this_thread::get_id() == m_windowThread; }
    [[nodiscard]] std::uint64_t ClockMs() { return m_platform->NowMs(); }
    [[nodiscard]] engine::BackendKind BackendKind() const { return m_backendKind; }
    [[nodiscard]] bool HasWindow() const { return m_windowAlive; }

    // ==== Resource part hooks (defined in Skorv_ImplResource.cpp) ====
    // Constructor: makes m_resources.
    void CreateResourcePart();
    // Shutdown: closes an open file search.
    void CloseFileSearch();
    // ES_SETTINGS_FILE: null clears the setting; the path is built as the settings rules say.
    void SetSettingsFile(const char* name);
    // The settings path, or null while none is set.
    [[nodiscard]] const char* GetSettingsFile();

    // ==== Sound part hooks (defined in Skorv_ImplSound.cpp) ====
    // Constructor: makes m_audio (no device is opened yet).
    void CreateSoundPart();
    // Initiate, and ES_SOUND_ON turned on with a window. False fails Initiate (after PostError).
    [[nodiscard]] bool StartSound();
    // Shutdown, and ES_SOUND_ON turned off with a window.
    void ShutdownSound();
    [[nodiscard]] bool IsSoundLoaded() const;
    // A global volume state changed.
    void ApplySoundVolumes();

    // ==== For tests and tools ====
    [[nodiscard]] engine::IPlatformBackend& Platform() { return *m_platform; }
    [[nodiscard]] engine::IRenderBackend& Render() { return *m_render; }
    [[nodiscard]] int ReferenceCount() const { return m_refCount.load(); }
    // Runs the window procedure for one message, as the message pump does.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Reads the screen (the view-sized scene) as ARGB texels; false without a device.
    [[nodiscard]] bool ReadScreen(std::vector<DWORD>& out, int& w, int& h);

    // Called by SkorvCreate / SkorvPostMessage.
    static Skorv* CreateOrAddRef();
    bool PostWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    [[nodiscard]] HWND WindowHandle() const { return m_windowAlive ? m_windowHandle.load() : nullptr; }
    // The window has the keyboard focus (from the activation messages).
    [[nodiscard]] bool HasFocus() const { return m_windowAlive && m_hasFocus; }
    // The system hand (true) or the engine's own cursor (false).
    void ShowHandCursor(bool hand);

private:
    // ---- Loop and messages ----
    // Dispatches every waiting desktop and posted message and due window timer; true on quit.
    bool PumpMessages();
    LRESULT DefaultWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    bool CallFilter(UINT msg, WPARAM wParam, LPARAM lParam);
    // Something of the window can be seen: it is neither minimised nor hidden. Frames and timers
    // run either way; only drawing to the screen waits.
    [[nodiscard]] bool WindowOnScreen() const { return !m_minimized && !m_hidden; }
    // A minimise, restore, hide or show message changed what the window shows; a window that
    // comes back is drawn at once rather than at the next frame.
    void SetWindowShown(bool minimized, bool hidden);
    void DestroyEngineWindow();
    void ReadPowerLevel();
    void LogHeader();
    bool ShowLogo();
    static bool LogoFrame();
    void ApplyCursor();
    // The display cannot be used: the error box, the operator's help page, and the process ends
    // with exit code 0.
    void ReportDisplayFailure();
    void DragStep(LPARAM lParam);
    void EndDrag();
    // Where a new window of this client size stands: in the middle of the work area, its top left
    // corner kept inside the area when the window is larger.
    [[nodiscard]] static engine::PixelRect PlaceNewWindow(const engine::PixelRect& workArea, int width, int height);

    // ---- Engine timers ----
    void ServeTimerStart(WPARAM serial);
    void ServeTimerTick(int id);
    void RemoveEngineTimer(int id);
    void StartWindowTimer(int id, int intervalMs);
    void StopWindowTimer(int id);

    // ---- Input (Skorv_ImplInput.cpp) ----
    void InputStart();
    void InputEndFrame();
    void UpdateMouseOver();
    void BuildEvent(int type, int key, int scan, int flags, int x, int y, bool hasPoint);
    void TrackKeyState(UINT msg, WPARAM wParam);
    void InputMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // ---- Graphics (Skorv_ImplGraphics.cpp) ----
    struct TextureRecord
    {
        engine::DeviceTexture device = 0; // the backend texture
        engine::DeviceTexture mask = 0;   // white texels with this texture's alpha, for EB_COLOR_ADD
        bool maskStale = true;            // the mask no longer matches the texels
        int width = 0;                    // surface size in texels (equal to the image size)
        int height = 0;
        int loadedWidth = 0; // image size as loaded; 0 unless made by LoadTexture
        int loadedHeight = 0;
        bool loaded = false;       // made by LoadTexture
        bool target = false;       // the texture of a render target
        std::vector<DWORD> texels; // CPU ARGB copy, row pitch = width
        // A loaded picture not decoded yet: its resource name (read then) or the bytes it was
        // given in memory, decoded with the colour key when first drawn, locked or saved. Its
        // size is known from its header.
        std::string pendingName;
        std::vector<std::uint8_t> encoded;
        DWORD colorKey = 0;
        [[nodiscard]] bool Pending() const { return !pendingName.empty() || !encoded.empty(); }
        bool locked = false;
        bool lockReadOnly = false;
        engine::PixelRect lockRect; // the locked rectangle
    };
    struct TargetRecord
    {
        EngineTexture texture = 0; // its texture handle
        int width = 0;
        int height = 0;
        bool depth = false; // created with a depth buffer (not used for drawing)
    };
    // True on the window thread; otherwise logs that `what` was refused.
    [[nodiscard]] bool CheckWindowThread(const char* what);
    [[nodiscard]] bool GraphicsStart();
    void GraphicsShutdown();
    [[nodiscard]] bool ResetDevice();
    void Flush(bool endOfScene = false);
    void AppendPrimitive(int kind, const EngineVertex* v, EngineTexture tex, int blend);
    void SubmitBatch(int kind, const EngineVertex* v, int count, EngineTexture tex, int blend);
    [[nodiscard]] engine::PixelRect TargetSize() const;
    void ApplyClip();
    [[nodiscard]] bool EnsureMask(TextureRecord& rec);
    // Decodes a picture whose decoding was put off, and gives it its device copy. A picture that
    // does not decode stays transparent (logged once).
    void Realise(TextureRecord& rec);
    [[nodiscard]] EngineTexture MakeTexture(int w, int h, std::vector<DWORD> texels, bool loaded,
                                            bool target);
    [[nodiscard]] bool WriteImageFile(const std::string& path, const std::vector<DWORD>& texels, int w, int h,
                                      int format);

    // ---- Start-up and window ----
    std::string m_programFolder;               // folder of the program file, trailing '/'
    std::atomic<HWND> m_windowHandle{nullptr}; // value handed out as ES_WINDOW_HANDLE
    std::atomic<bool> m_windowAlive{false};    // the window exists
    bool m_windowClassRegistered = false;      // set between Initiate and Shutdown
    bool m_active = false;                     // the frame loop runs and the window is active
    bool m_hasFocus = false;                   // the window has the keyboard focus
    bool m_minimized = false;                  // the desktop shows the window minimised
    bool m_hidden = false;                     // the desktop hid the window
    std::string m_errorText;                   // last error message
    std::string m_title = "Skorv";             // window title, at most 255 bytes
    std::string m_iconName;                    // copy of the ES_ICON_NAME text
    bool m_iconSet = false;                    // ES_ICON_NAME holds a text
    std::string m_cursorFile;                  // ES_CURSOR_FILE as given, empty for the arrow
    bool m_cursorLoaded = false;               // the cursor file could be loaded
    HWND m_parentWindow = nullptr;             // ES_PARENT_WINDOW
    engine::PixelRect m_workArea;              // desktop work area
    engine::PixelRect m_windowedRect;          // windowed outer rectangle
    std::string m_logFile;                     // resolved log path, empty for none
    std::string m_logFileState;                // ES_LOG_FILE as given
    std::mutex m_logMutex;                     // WriteLog may be called from any thread

    // ---- Bool, int and string states ----
    bool m_windowed = false;     // ES_WINDOW_MODE
    bool m_depthBuffer = false;  // ES_DEPTH_BUFFER
    bool m_smoothFilter = true;  // ES_SMOOTH_FILTER
    bool m_runInactive = false;  // ES_RUN_INACTIVE
    bool m_hideCursor = true;    // ES_HIDE_CURSOR
    bool m_splashLogo = true;    // ES_SPLASH_LOGO
    bool m_framedWindow = false; // ES_FRAMED_WINDOW
    int m_viewWidth = 800;       // ES_VIEW_WIDTH
    int m_viewHeight = 600;      // ES_VIEW_HEIGHT
    int m_colorDepth = 32;       // ES_COLOR_DEPTH
    int m_frameRate = 0;         // ES_FRAME_RATE
    int m_captionHeight = 0;     // ES_CAPTION_HEIGHT
    int m_powerLevel = -2;       // ES_POWER_LEVEL

    // Sound states, read by the sound part.
    bool m_soundOn = true;    // ES_SOUND_ON
    int m_sampleRate = 44100; // ES_SAMPLE_RATE
    int m_effectVolume = 100; // ES_EFFECT_VOLUME
    int m_musicVolume = 100;  // ES_MUSIC_VOLUME
    int m_streamVolume = 100; // ES_STREAM_VOLUME

    // ---- Resource and sound parts ----
    std::unique_ptr<ResourceStore> m_resources; // packs, paths, settings, random numbers
    std::unique_ptr<AudioSystem> m_audio;       // effects, music, streams

    // ---- Callbacks ----
    EngineCallback m_frameFunc = nullptr;                  // ES_FRAME_CALLBACK
    EngineCallback m_renderFunc = nullptr;                 // ES_RENDER_CALLBACK
    EngineCallback m_focusLostFunc = nullptr;              // ES_FOCUS_LOST_CALLBACK
    EngineCallback m_focusGainFunc = nullptr;              // ES_FOCUS_GAINED_CALLBACK
    EngineCallback m_deviceRestoredFunc = nullptr;         // ES_DEVICE_RESTORED_CALLBACK
    EngineCallback m_closeFunc = nullptr;                  // ES_CLOSE_CALLBACK
    std::atomic<EngineTimerCallback> m_timerFunc{nullptr}; // ES_TIMER_CALLBACK (read on any thread)
    IMessageFilter* m_filter = nullptr;                    // ES_MESSAGE_FILTER

    // ---- Timing ----
    float m_elapsed = 0.0f;            // seconds of frame time since start-up
    float m_frameDelta = 0.0f;         // seconds of the current frame
    int m_fixedStepMs = 0;             // minimum frame length, 0 for none
    int m_fps = 0;                     // frames counted in the last completed second
    std::uint64_t m_lastFrameMs = 0;   // time of the last frame
    std::uint64_t m_secondStartMs = 0; // start of the current one-second window
    int m_framesInSecond = 0;          // frames counted in that window

    // ---- Window messages, drag, timers ----
    std::deque<engine::WindowMessage> m_posted; // posted messages, any thread
    std::mutex m_postedMutex;                   // guards m_posted and m_timerRequests
    struct TimerRequest
    {
        int id = 0;
        int intervalMs = 0;
        bool countdown = false;
    };
    std::map<WPARAM, TimerRequest> m_timerRequests; // start requests in flight, by serial
    WPARAM m_nextTimerSerial = 1;                   // serial of the next start request
    bool m_quitPosted = false;                      // the quit message waits in the queue
    struct WindowTimer
    {
        int intervalMs = 0;
        std::uint64_t dueMs = 0;
    };
    std::map<int, WindowTimer> m_windowTimers; // window timers by id
    struct EngineTimerRecord
    {
        int id = 0;
        int remainingMs = 0;
        bool countdown = false;
    };
    std::map<int, EngineTimerRecord> m_engineTimers; // engine timers by id
    bool m_dragging = false;                         // the window follows the mouse
    int m_dragX = 0;                                 // client point where the drag began
    int m_dragY = 0;
    std::vector<engine::WindowMessage> m_pumpScratch; // reused by PumpMessages

    // ---- Input ----
    std::deque<EngineInputEvent> m_events; // this frame's events, oldest first
    std::array<BYTE, 256> m_keyFlags{};    // bit 1 went down, bit 2 went up this frame
    std::array<BYTE, 256> m_keyState{};    // bit 0x80 held
    int m_lastKey = 0;                     // key of the last key or button press this frame
    int m_lastChar = 0;                    // its character
    int m_wheelTotal = 0;                  // notches this frame
    int m_wheelRemainder = 0;              // wheel delta not yet a whole notch
    float m_mouseX = 0.0f;                 // last mouse position, client pixels
    float m_mouseY = 0.0f;
    bool m_mouseOver = false; // the cursor is over the client area
    bool m_captured = false;  // a mouse button is held

    // ---- Graphics ----
    bool m_deviceReady = false;       // the render backend runs
    bool m_sceneOpen = false;         // between BeginScene and PresentScene
    EngineTarget m_currentTarget = 0; // 0 = the screen
    engine::HandleTable<TextureRecord> m_textures;
    engine::HandleTable<TargetRecord> m_targets;
    std::vector<EngineVertex> m_batch;    // 4,000 vertices
    int m_batchCount = 0;                 // primitives in the batch
    int m_batchKind = EPRIM_QUADS;        // primitive kind of the batch
    int m_batchBlend = EB_ALPHA_BLEND;    // blend bits of the batch
    EngineTexture m_batchTexture = 0;     // texture of the batch
    std::vector<EngineVertex> m_scratch;  // transformed or recoloured vertices of a flush
    bool m_clipActive = false;            // a clip rectangle is set
    engine::PixelRect m_clip;             // clip rectangle in target pixels (may be empty)
    bool m_viewIdentity = true;           // the view transform is the identity
    float m_view[6] = {1, 0, 0, 1, 0, 0}; // 2D affine view transform: x' = a x + c y + e, y' = b x + d y + f
    bool m_needsReset = false;            // the device lost its targets; reset at the next scene
    bool m_texturesLost = false;          // the device lost its textures too
    bool m_depthLogged = false;           // the "depth not used" line was written

    // ---- Process-wide ----
    engine::BackendKind m_backendKind;                    // desktop or recording backends
    std::unique_ptr<engine::IPlatformBackend> m_platform; // window, events, clock
    std::unique_ptr<engine::IRenderBackend> m_render;     // drawing device
    std::thread::id m_windowThread;                       // thread that created the object
    std::atomic<int> m_refCount{0};                       // references handed out by SkorvCreate
};
