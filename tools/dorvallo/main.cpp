// Dorvallo: the extraction tool. Does one job on the installation in the current folder.
#include "tools/dorvallo/Dorvallo.h"

#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <climits>
#include <unistd.h>

int main(int argc, char** argv)
{
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return dorvallo::kExitNothing;
    dorvallo::DorvalloOptions options;
    options.folder = cwd;
    // The client configuration: the user's copy first, then the installation's.
    const platform::EditionFolders folders = platform::FoldersOf(platform::Edition::Corvessa);
    for (const std::string& cfg : {platform::JoinPath(folders.config, "cfg"), options.folder + "/cfg"})
    {
        options.publicKey = platform::ProfileGetString(cfg, "upgrade", "publicKey", "");
        if (!options.publicKey.empty())
            break;
    }
    options.logPath = platform::JoinPath(folders.state, "dorvallo.log");
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return dorvallo::RunDorvallo(args, options);
}
