// Fuzzes the response-header parsing and the redirect resolution of the HTTP request engine.
#include "net/sarvik/HttpText.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The view carries its own length, because the input has no terminating zero and may hold zero
    // bytes.
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    const auto parsed = sarvik::ParseResponseHeader(header);
    if (parsed.location)
    {
        // The port, folder and query matter here: a relative location is resolved against them
        // before the result is split again.
        sarvik::HttpUrl current{"example.test", "/dir/page?q=1", 8080};
        const std::string next = sarvik::MakeRedirectUrl(*parsed.location, current);
        if (const auto split = sarvik::SplitHttpUrl(next))
            (void)sarvik::BuildGetRequest(split->object, split->server);
    }
    (void)sarvik::SplitHttpUrl(header);
    return 0;
}
