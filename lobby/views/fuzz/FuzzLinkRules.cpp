// Reads any bytes as links of the private schemes and as web page addresses: the page test is
// the same both ways round, and every value taken from a link keeps to its bounds.
#include "lobby/views/LinkRules.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Up to the first line break: a page address; after it: the platform's origin.
    const std::size_t newline = text.find('\n');
    const std::string_view page = text.substr(0, newline);
    const std::string_view origin = newline == std::string_view::npos ? "https://127.0.0.1:8443" : text.substr(newline + 1);
    if (lobbyviews::IsPlatformPage(page, origin) != lobbyviews::IsPlatformPage(origin, page))
        std::abort();
    (void)lobbyviews::IsPrivateScheme(page);

    for (const std::string_view key : {"urlid=", "gameid=", "width="})
        (void)lobbyviews::LinkValue(text, key);
    const std::string suffix = lobbyviews::BackPackSuffix(text);
    if (!suffix.empty() && (suffix.front() != '&' || text.find(suffix) == std::string_view::npos))
        std::abort();
    if (const auto nickname = lobbyviews::LinkNickname(text))
    {
        if (nickname->size() < 2 || nickname->size() > 31)
            std::abort();
        for (const char c : *nickname)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                std::abort();
    }
    for (const int screen : {0, 50, 1920})
    {
        if (const auto window = lobbyviews::LinkWindowSize(text, screen, screen))
        {
            const int most = screen > 100 ? screen : 100;
            if (window->width < 100 || window->width > most || window->height < 100 || window->height > most)
                std::abort();
        }
    }
    return 0;
}
