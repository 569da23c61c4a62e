// Message boxes and the desktop's size through SDL.
#include "frame/FrameDesktop.h"

#include "platform/Log.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace TXR
{
namespace
{

constexpr const char* kCaption = "出错咧~~";

// True when SDL's video runs on a real display (not the dummy or offscreen drivers).
bool HasDisplay()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

} // namespace

void ShowFrameMessage(const char* utf8Text)
{
    LAND_LOG(platform::LogLevel::Error, "frame", "%s", utf8Text);
    if (HasDisplay() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kCaption, utf8Text, nullptr) == 0)
        return;
    std::fprintf(stderr, "%s: %s\n", kCaption, utf8Text);
}

DesktopSize UsableDesktop()
{
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!started)
        return {};
    DesktopSize size;
    SDL_Rect usable{};
    SDL_DisplayMode mode;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
        size = {usable.w, usable.h};
    else if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
        size = {mode.w, mode.h};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return size;
}

} // namespace TXR
