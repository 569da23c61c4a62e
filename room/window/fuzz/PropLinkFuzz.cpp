// Fuzz target: links a props page navigates to, and the origin check of the page.
#include "room/window/PropLink.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const room::PropLinkAction action = room::ParsePropLink(text);
    (void)action;
    (void)room::IsPropPageOrigin(text, "https://props.example.com/room.html");
    return 0;
}
