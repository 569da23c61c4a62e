/*
 * Fills the settings from two sources: the lobby object gives the data folder, the current user's
 * client configuration the rest.
 */
#include "lobby/quastor/LobbySettings.h"

#include "lobby/api/ILobby.h"
#include "lobby/core/LobbyPaths.h"
#include "platform/Paths.h"

#include <algorithm>

namespace quastor
{

bool ReadLobbySettings(IUnknownEx* lobby, LobbySettings& out)
{
    auto* host = lobby ? static_cast<ILobby*>(lobby->QueryInterface(&IID_ILobby, VER_ILobby)) : nullptr;
    // `out` is untouched on this path.
    if (!host)
        return false;
    const char* local = host->GetLocalDataPath();
    out.cacheFolder = local && *local ? platform::JoinPath(local, "log") + "/" : std::string();
    const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
    out.versionUrl = cfg.GetString("lobbylist", "versionUrl", "");
    out.noteFirst = cfg.GetString("lobbylist", "noteFirst", "100");
    out.noteSecond = cfg.GetString("lobbylist", "noteSecond", "100");
    // A configured 2 becomes 5 and 3600 becomes 600.
    out.onlineRefreshSeconds = std::clamp(cfg.GetInt("lobbylist", "onlineRefresh", 600), 5, 600);
    return true;
}

} // namespace quastor
