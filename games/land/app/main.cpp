// The Dou Di Zhu program: the room starts it for a seated player with the channel's command line.
#include "games/land/app/LandProgram.h"
#include "platform/CrashHandler.h"
#include "platform/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    (void)platform::InstallCrashHandler(platform::JoinPath(platform::UserStateFolder(), "crash"), "land");
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // The frame reads the command line as one text of words separated by single spaces.
    std::string commandLine;
    bool fromRoom = false;
    for (int i = 0; i < argc; ++i)
    {
        commandLine += (i ? " " : "") + std::string(argv[i]);
        fromRoom = fromRoom || std::string_view(argv[i]).starts_with("/RoomToken:");
    }
    // Without the room's channel there is no table to sit at: say where games come from.
    if (!fromRoom)
    {
        std::fprintf(stderr, "land: games are started from a room. Open one with scripts/run (or from the lobby) "
                             "and click a free chair.\n");
        return 2;
    }
    return land_app::RunLand(commandLine);
}
