// What the module takes from the lobby: the cache folder below the lobby's local data folder,
// and its settings in the lobby's client configuration `cfg`.
#pragma once

#include "common/UnknownEx.h"

#include <string>

namespace quastor
{

struct LobbySettings
{
    std::string cacheFolder;  // "<local data folder>/log/"; empty when the lobby has no such folder
    std::string versionUrl;   // cfg [lobbylist] versionUrl: the list files' version file; empty: off
    std::string noteFirst = "100";  // cfg [lobbylist] noteFirst: first text of 501/504
    std::string noteSecond = "100"; // cfg [lobbylist] noteSecond: second text of 501/504
    // cfg [lobbylist] onlineRefresh: seconds between two requests for the online counts, held to
    // 5..600; 600 when unset or not a number.
    int onlineRefreshSeconds = 600;
};

// Reads them through the lobby's ILobby; false when `lobby` does not give one.
[[nodiscard]] bool ReadLobbySettings(IUnknownEx* lobby, LobbySettings& out);

} // namespace quastor
