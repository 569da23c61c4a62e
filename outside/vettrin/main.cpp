// Vettrin: checks the lobby's program folder against the installation's file list and logs what
// does not hold. Exit 0 when everything holds, 1 when something does not, 2 without a list.
#include "outside/vettrin/VettrinCheck.h"

#include "platform/Paths.h"

#include <cstdio>
#include <ctime>
#include <string>

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : platform::ProgramFolder();
    const std::string list = folder + "/Orvantis.files";
    const vettrin::CheckResult result = vettrin::CheckInstallation(folder, list);
    const std::string logFolder = platform::UserStateFolder() + "/Corvessa/CorvessaGame";
    (void)platform::CreateFolders(logFolder, 0700);
    FILE* log = std::fopen((logFolder + "/vettrin.log").c_str(), "a");
    const std::time_t now = std::time(nullptr);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    if (log)
    {
        if (!result.listRead)
            std::fprintf(log, "%s %s: no file list\n", when, folder.c_str());
        else
            std::fprintf(log, "%s %s: %zu files checked, %zu findings\n", when, folder.c_str(), result.filesChecked,
                         result.findings.size());
        for (const vettrin::Finding& f : result.findings)
            std::fprintf(log, "%s   %s: %s\n", when, f.name.c_str(), f.reason.c_str());
        std::fclose(log);
    }
    if (!result.listRead)
        return 2;
    return result.findings.empty() ? 0 : 1;
}
