// Desktop clipboard text: UTF-8 from SDL, handed on in code page 936.
#include "widgets/SdlClipboard.h"

#include "platform/Text.h"

#include <SDL.h>

std::optional<std::string> SdlClipboard::GetText()
{
    if (!SDL_HasClipboardText())
        return std::nullopt;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8)
        return std::nullopt;
    std::optional<std::string> gbk = platform::Utf8ToGbk(utf8, platform::Conversion::Lossy);
    SDL_free(utf8);
    return gbk;
}
