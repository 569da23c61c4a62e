// The start record of a match room whose sign-up server is on loopback port 6000, with the
// match's rule page (URL id 41) in the fake lobby: shared by the sign-up link's tests and its
// fuzz target.
#pragma once

#include "room/core/RoomTypes.h"
#include "testkit/FakeLobby.h"

#include <cstring>

namespace roomtest
{

inline void FillSignUpStart(room::tagRoomStartInfo& start, testkit::FakeLobby& lobby)
{
    start.userId = 42;
    start.isMatchRoom = 1;
    start.lobbyRoomKey = 5005;
    start.lobby = &lobby;
    start.signUpServer.port = 6000;
    std::strcpy(start.signUpServer.host, "127.0.0.1");
    lobby.urls[41] = "https://127.0.0.1/web?urlid=41";
}

} // namespace roomtest
