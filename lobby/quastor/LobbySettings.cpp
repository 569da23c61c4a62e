#include "lobby/quastor/LobbySettings.h"

#include "lobby/api/ILobby.h"
#include "platform/Paths.h"

namespace quastor
{

bool ReadLobbySettings(IUnknownEx* lobby, LobbySettings& out)
{
    auto* host = lobby ? static_cast<ILobby*>(lobby->QueryInterface(&IID_ILobby, VER_ILobby)) : nullptr;
    if (!host)
        return false;
    const char* local = host->GetLocalDataPath();
    out.cacheFolder = local && *local ? platform::JoinPath(local, "log") + "/" : std::string();
    return true;
}

} // namespace quastor
