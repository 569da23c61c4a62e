// Message boxes and the desktop's size through SDL.
#include "frame/FrameDesktop.h"

#include "engine/ImageCodec.h"
#include "platform/FileIo.h"
#include "platform/Log.h"

#include <SDL.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

namespace TXR
{
namespace
{

// Shows error messages and the start-up picture through SDL and measures the desktop. The message
// box is used only where HasDisplay finds a real display. UsableDesktop holds SDL's video just for
// its query, while SplashWindow holds it from Show until Close. Show decodes the picture before it
// touches SDL, places the window with PlaceSplash and paints it once.
constexpr const char* kCaption = "出错咧~~";

// True when SDL's video runs on a real display (not the dummy or offscreen drivers).
bool HasDisplay()
{
    // Video is not started here, so a message that comes before it runs goes to stderr.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

} // namespace

void ShowFrameMessage(const char* utf8Text)
{
    LAND_LOG(platform::LogLevel::Error, "frame", "%s", utf8Text);
    // A box that SDL fails to open falls through to stderr as well.
    if (HasDisplay() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kCaption, utf8Text, nullptr) == 0)
        return;
    std::fprintf(stderr, "%s: %s\n", kCaption, utf8Text);
}

DesktopSize UsableDesktop()
{
    // SDL counts these starts, so the matching quit below leaves video running for anyone else who
    // holds it.
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!started)
        return {};
    DesktopSize size;
    SDL_Rect usable{};
    SDL_DisplayMode mode;
    // The full mode of display 0 stands in when the usable bounds fail or are empty; if both
    // queries fail, the size stays 0, 0.
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
        size = {usable.w, usable.h};
    else if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
        size = {mode.w, mode.h};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return size;
}

SplashPlace PlaceSplash(int workRight, int workBottom, int width, int height)
{
    // With a right edge of 1920 and a width of 400, x is 760. With a right edge of 300 it is 0
    // instead of -50, so the picture's left edge stays on the screen.
    return {workRight < width ? 0 : (workRight - width) / 2, workBottom < height ? 0 : (workBottom - height) / 2};
}

SplashWindow::~SplashWindow()
{
    Close();
}

bool SplashWindow::Show(const std::string& path)
{
    // An earlier window and its video reference are given back before m_window and m_video are set
    // anew.
    Close();
    // The picture goes through the engine's checked decoder: a damaged file shows nothing.
    constexpr std::size_t kMaxPictureBytes = 4u << 20;
    std::vector<std::uint8_t> bytes;
    if (!platform::ReadFileCapped(path, bytes, kMaxPictureBytes))
        return false;
    std::vector<DWORD> texels;
    int width = 0;
    int height = 0;
    std::string error;
    if (!engine::DecodeImage(bytes.data(), bytes.size(), texels, width, height, error))
    {
        LAND_LOG(platform::LogLevel::Warning, "frame", "splash picture %s refused: %s", path.c_str(), error.c_str());
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    // Set right after the start succeeds, so Close gives the reference back even if no window can
    // be made.
    m_video = true;
    SDL_Rect work{0, 0, 0, 0};
    // An empty area makes PlaceSplash return 0, 0 for the decoded picture.
    if (SDL_GetDisplayUsableBounds(0, &work) != 0)
        work = {0, 0, 0, 0};
    const SplashPlace place = PlaceSplash(work.x + work.w, work.y + work.h, width, height);
    // A utility window stays out of the taskbar; the window manager keeps it above the others.
    m_window = SDL_CreateWindow("", place.x, place.y, width, height,
                                SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR |
                                    SDL_WINDOW_UTILITY);
    if (m_window == nullptr)
    {
        LAND_LOG(platform::LogLevel::Warning, "frame", "no splash window: %s", SDL_GetError());
        Close();
        return false;
    }
    // The surface uses the memory of texels without copying it, so it must be freed before texels
    // goes out of scope. A row of 400 pixels takes 1600 bytes.
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(texels.data(), width, height, 32,
                                                              width * static_cast<int>(sizeof(DWORD)),
                                                              SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* target = SDL_GetWindowSurface(m_window);
    if (picture != nullptr && target != nullptr)
    {
        // Copies the pixels as they are; a surface with alpha would otherwise be blended with the
        // window's contents.
        SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
        (void)SDL_BlitSurface(picture, nullptr, target, nullptr);
        (void)SDL_UpdateWindowSurface(m_window);
    }
    if (picture != nullptr)
        SDL_FreeSurface(picture);
    return true;
}

void SplashWindow::Close()
{
    if (m_window != nullptr)
    {
        SDL_HideWindow(m_window);
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
    }
    // Tested apart from the window, since Show can hold video without having one. The window goes
    // first because it needs video to be running.
    if (m_video)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m_video = false;
}

} // namespace TXR
