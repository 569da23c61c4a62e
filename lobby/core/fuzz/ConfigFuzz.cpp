// Reads arbitrary bytes as lobbyconfig.xml (and writes it back over itself) and as
// serverentry.xml, then uses what was read.
#include "lobby/core/LobbyConfig.h"
#include "lobby/core/ServerEntries.h"

#include <cstdint>
#include <cstring>
#include <string_view>

// Feeds one input to both parsers and uses what they accept, so that a crash or memory error in
// either shows under the fuzzer. Refused input is a normal outcome and just skips the step that
// uses the result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    lobby::LobbyConfig config;
    if (lobby::ReadLobbyConfigText(config, text))
    {
        const std::string written = lobby::LobbyConfigText(config, text);
        lobby::LobbyConfig again;
        (void)lobby::ReadLobbyConfigText(again, written);
    }

    lobby::ServerEntries entries;
    if (lobby::ParseServerEntries(text, entries))
    {
        std::size_t total = 0;
        // strlen runs to the terminating zero, so a name or address stored without one would be
        // read past its array here.
        for (const auto* list : {&entries.lobby, &entries.newLobby})
            for (const tagServerEntry& e : *list)
                total += std::strlen(e.name) + std::strlen(e.address) + static_cast<std::size_t>(e.port);
        for (const std::string& url : entries.webLogon)
            total += url.size();
        (void)total;
    }
    return 0;
}
