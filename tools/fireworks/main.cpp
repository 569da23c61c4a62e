// fireworks: plays one fireworks movie over the desktop for the show time, then ends.
#include "tools/fireworks/FireWorksApp.h"

#include "platform/CommandLineParser.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/RuntimeFolder.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The tokens are taken before Qt sees argv (it removes the options it knows).
    const CCommandLineParser commandLine(argc, argv);
    const platform::EditionFolders folders = platform::FoldersOf(platform::Edition::Corvessa);
    fireworks::FireWorksRunOptions options;
    options.programFolder = platform::ProgramFolder();
    options.userDataFolder = folders.data;
    options.lockFolder = platform::UserRuntimeFolder();
    options.logPath = platform::JoinPath(folders.state, "fireworks.log");
    // The client configuration: the user's cfg first, then the program folder's.
    for (const std::string& cfg : {platform::JoinPath(folders.config, "cfg"),
                                   platform::JoinPath(options.programFolder, "cfg")})
    {
        options.pinSha256 = platform::ProfileGetString(cfg, "account", "pinSha256", "");
        if (!options.pinSha256.empty())
            break;
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    return fireworks::RunFireWorks(commandLine.GetTokens(), options);
}
