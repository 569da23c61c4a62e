// The Dou Di Zhu program: the room starts it for a seated player with the channel's command line.
#include "games/land/app/LandProgram.h"
#include "platform/CrashHandler.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv)
{
    (void)platform::InstallCrashHandler(platform::JoinPath(platform::UserStateFolder(), "crash"), "land");
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // The frame reads the command line as one text of words separated by single spaces.
    std::string commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine += (i ? " " : "") + std::string(argv[i]);
    return land_app::RunLand(commandLine);
}
