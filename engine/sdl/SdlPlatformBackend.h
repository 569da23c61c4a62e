// The engine's platform backend over SDL2: one window, its events as window messages, the clock.
#pragma once

#include "engine/backend/IPlatformBackend.h"

#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

namespace engine
{

class SdlPlatformBackend final : public IPlatformBackend
{
public:
    SdlPlatformBackend();
    ~SdlPlatformBackend() override;

    bool CreateWindow(const WindowDesc& desc) override;
    void DestroyWindow() override;
    bool HasWindow() const override { return m_window != nullptr; }
    void ShowWindow(bool show) override;
    void MinimizeWindow() override;
    void SetTitle(const char* title) override;
    void SetIcon(const char* name) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void SetFullscreen(bool fullscreen, int w, int h) override;
    PixelRect GetWorkArea() override;
    void FlashWindow() override;
    void ClientToScreen(int& x, int& y) override;
    void ScreenToClient(int& x, int& y) override;
    void GetGlobalMouse(int& x, int& y) override;
    bool IsMouseOverWindow() override;
    void WarpMouse(int x, int y) override;
    void SetMouseCapture(bool captured) override;
    bool LoadCursorFile(const char* path) override;
    void SetCursorShape(CursorShape shape) override;
    int GetLockKeys() override;
    void PollMessages(std::vector<WindowMessage>& out) override;
    std::uint64_t NowMs() override;
    void SleepMs(int ms) override;
    bool StartVideo(std::string& error) override;
    bool ShowErrorBox(const char* caption, const char* text) override;
    [[noreturn]] void ExitProcess(int code) override;
    bool OpenUrl(const char* url) override;
    int ReadPowerLevel() override;
    void* NativeWindow() override { return m_window; }

private:
    void Translate(const SDL_Event& event, std::vector<WindowMessage>& out);
    [[nodiscard]] WPARAM MouseKeyState() const;
    void ReapChildren();

    bool m_videoStarted = false;        // this backend holds a reference on SDL's video subsystem
    SDL_Window* m_window = nullptr;     // the engine window
    SDL_Cursor* m_fileCursor = nullptr; // cursor loaded from a file
    SDL_Cursor* m_handCursor = nullptr; // the system hand, made when first asked for
    unsigned m_buttons = 0;             // MK_ bits of the buttons held
    std::vector<int> m_children;        // browser processes not yet reaped
};

// Converts code page 936 text to UTF-8 (for window captions) and UTF-8 to code page 936.
[[nodiscard]] std::string Cp936ToUtf8(const std::string& text);
[[nodiscard]] std::string Utf8ToCp936(const std::string& text);

// Virtual key code of an SDL key, 0 for keys without one.
[[nodiscard]] int VirtualKeyOf(int sdlKeycode, int sdlScancode);

} // namespace engine
