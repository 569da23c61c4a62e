// Recording fakes of the engine's platform and render backends, for tests that run the real
// engine core without a window system.
#pragma once

#include "engine/Skorv_Impl.h"
#include "engine/backend/IPlatformBackend.h"
#include "engine/backend/IRenderBackend.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace engine::testing
{

// A window that is never shown, messages queued by the test, and a clock that moves only when
// the engine sleeps or yields (by the slept milliseconds, at least YieldAdvanceMs).
class RecordingPlatformBackend final : public IPlatformBackend
{
public:
    // ---- Test controls ----
    // Queues a message for the engine's next message pump.
    void Inject(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) { m_inbox.push_back({msg, wParam, lParam}); }
    // Called at the start of every PollMessages (for scripts that act frame by frame).
    std::function<void(RecordingPlatformBackend&)> onPoll;
    void AdvanceMs(std::uint64_t ms) { m_nowMs += ms; }
    std::uint64_t yieldAdvanceMs = 1; // clock step of SleepMs(0)
    PixelRect workArea{0, 0, 1920, 1040};
    int globalMouseX = 0; // cursor in screen pixels
    int globalMouseY = 0;
    bool mouseOver = true;         // answer of IsMouseOverWindow
    int lockKeys = 0;              // EIF_CAPSLOCK / EIF_SCROLLLOCK / EIF_NUMLOCK
    int powerLevel = -1;           // answer of ReadPowerLevel
    bool failCreateWindow = false; // CreateWindow fails
    bool openUrlResult = true;     // answer of OpenUrl
    std::string videoError;        // StartVideo fails with this reason when not empty

    // ---- What the engine did ----
    bool windowCreated = false;
    bool windowVisible = false;
    bool windowMinimized = false;
    int windowsCreated = 0;
    WindowDesc lastDesc;
    std::string title;
    std::string icon;
    PixelRect windowRect; // client area in screen pixels
    bool fullscreen = false;
    bool captured = false;
    CursorShape cursor = CursorShape::Arrow;
    std::vector<std::string> openedUrls;
    int flashes = 0; // FlashWindow calls
    struct Box
    {
        std::string caption;
        std::string text;
    };
    std::vector<Box> errorBoxes;
    std::vector<int> exitCodes; // ExitProcess calls; the process goes on
    std::vector<int> sleeps; // every SleepMs argument
    std::vector<std::pair<int, int>> warps;

    // ---- IPlatformBackend ----
    bool CreateWindow(const WindowDesc& desc) override;
    void DestroyWindow() override { windowCreated = false; }
    bool HasWindow() const override { return windowCreated; }
    void ShowWindow(bool show) override { windowVisible = show; }
    void MinimizeWindow() override { windowMinimized = true; }
    void SetTitle(const char* text) override { title = text ? text : ""; }
    void SetIcon(const char* name) override { icon = name ? name : ""; }
    void MoveWindow(int x, int y, int w, int h) override { windowRect = {x, y, x + w, y + h}; }
    void SetFullscreen(bool on, int, int) override { fullscreen = on; }
    PixelRect GetWorkArea() override { return workArea; }
    void FlashWindow() override { ++flashes; }
    void ClientToScreen(int& x, int& y) override
    {
        x += windowRect.left;
        y += windowRect.top;
    }
    void ScreenToClient(int& x, int& y) override
    {
        x -= windowRect.left;
        y -= windowRect.top;
    }
    void GetGlobalMouse(int& x, int& y) override
    {
        x = globalMouseX;
        y = globalMouseY;
    }
    bool IsMouseOverWindow() override { return mouseOver; }
    void WarpMouse(int x, int y) override { warps.emplace_back(x, y); }
    void SetMouseCapture(bool on) override { captured = on; }
    bool LoadCursorFile(const char*) override { return true; }
    void SetCursorShape(CursorShape shape) override { cursor = shape; }
    int GetLockKeys() override { return lockKeys; }
    void PollMessages(std::vector<WindowMessage>& out) override;
    std::uint64_t NowMs() override { return m_nowMs.load(); }
    void SleepMs(int ms) override;
    bool StartVideo(std::string& error) override
    {
        error = videoError;
        return videoError.empty();
    }
    bool ShowErrorBox(const char* caption, const char* text) override
    {
        errorBoxes.push_back({caption, text});
        return true;
    }
    void ExitProcess(int code) override { exitCodes.push_back(code); }
    bool OpenUrl(const char* url) override
    {
        openedUrls.emplace_back(url);
        return openUrlResult;
    }
    int ReadPowerLevel() override { return powerLevel; }
    void* NativeWindow() override { return nullptr; }

private:
    std::deque<WindowMessage> m_inbox;          // messages injected by the test
    std::atomic<std::uint64_t> m_nowMs{100000}; // the fake clock
};

// A device that keeps its textures in memory, logs every call and draws nothing: tests read
// the batches the engine produced. Clear fills the target's memory so screenshots have content.
class RecordingRenderBackend final : public IRenderBackend
{
public:
    struct DrawRecord
    {
        DeviceDraw draw;                    // vertices pointer cleared; see below
        std::vector<EngineVertex> vertices; // copy of the batch's vertices
        DeviceTexture target = 0;           // target drawn into
        bool clipped = false;
        PixelRect clip;
    };
    struct Texture
    {
        int width = 0;
        int height = 0;
        bool target = false;
        std::vector<DWORD> texels;
    };

    bool failStart = false;
    bool keepVertices = true; // copy vertices into the draw log
    std::vector<DrawRecord> draws;
    std::vector<std::pair<DeviceTexture, DWORD>> clears; // target, colour
    int presents = 0;
    int resizes = 0;
    bool vsync = false;
    bool started = false;
    std::map<DeviceTexture, Texture> textures;
    DeviceTexture currentTarget = 0;
    int viewWidth = 0;
    int viewHeight = 0;
    std::vector<DWORD> screen;

    // Forgets the logged draws, clears and presents.
    void ClearLog()
    {
        draws.clear();
        clears.clear();
        presents = 0;
    }

    // Every quad of the logged draws, four vertices each, as the device received them.
    [[nodiscard]] std::vector<std::vector<EngineVertex>> LoggedQuads() const
    {
        std::vector<std::vector<EngineVertex>> quads;
        for (const auto& d : draws)
        {
            if (d.draw.primitive != EPRIM_QUADS)
                continue;
            for (std::size_t i = 0; i + 4 <= d.vertices.size(); i += 4)
                quads.emplace_back(d.vertices.begin() + static_cast<long>(i),
                                   d.vertices.begin() + static_cast<long>(i) + 4);
        }
        return quads;
    }

    bool Start(IPlatformBackend&, int w, int h, bool vsyncOn, std::string& error) override;
    void Shutdown() override;
    bool ResizeView(int w, int h) override;
    void SetVsync(bool on) override { vsync = on; }
    DeviceInfo Describe() override { return {"recording", started ? "memory device" : "", {1, 2, 3, 4}}; }
    DeviceTexture CreateTexture(int w, int h, bool target) override;
    void DestroyTexture(DeviceTexture tex) override { textures.erase(tex); }
    bool UploadTexture(DeviceTexture tex, const DWORD* texels, int pitch, int x, int y, int w,
                       int h) override;
    bool ReadTarget(DeviceTexture target, DWORD* out, int w, int h) override;
    bool SetTarget(DeviceTexture target) override;
    void SetClip(const PixelRect* rect) override;
    void Clear(DWORD color) override;
    void Draw(const DeviceDraw& draw) override;
    void Present() override { ++presents; }

private:
    bool m_clipped = false; // a clip rectangle is set
    PixelRect m_clip;
    DeviceTexture m_nextId = 1;
};

// Makes every engine object created from now on run on fresh recording backends.
void InstallRecordingBackends();
// The recording backends of the live engine object (null when it runs on others).
[[nodiscard]] RecordingPlatformBackend* RecordedPlatform();
[[nodiscard]] RecordingRenderBackend* RecordedRender();
// Forgets what the live engine's recording backends logged (draws, clears, presents, sleeps,
// mouse warps, opened links), so that a long run of inputs, as a fuzzer makes, keeps its memory
// flat. Textures, the screen and the window state stay.
void ForgetRecordings();

} // namespace engine::testing
