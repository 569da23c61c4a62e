// installbeacon: reports this installation once to the install-report server, then ends.
#include "tools/installbeacon/InstallBeacon.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace
{

// A key of the client configuration: the user's cfg first, then the program folder's.
std::string ConfigValue(const char* section, const char* key)
{
    const platform::EditionFolders folders = platform::FoldersOf(platform::Edition::Corvessa);
    for (const std::string& cfg :
         {platform::JoinPath(folders.config, "cfg"), platform::JoinPath(platform::ProgramFolder(), "cfg")})
    {
        std::string value = platform::ProfileGetString(cfg, section, key, "");
        if (!value.empty())
            return value;
    }
    return {};
}

} // namespace

int main()
{
    installbeacon::BeaconOptions options;
    options.report.url = ConfigValue("report", "url");
    options.report.salt = ConfigValue("report", "salt");
    options.report.pinSha256 = ConfigValue("account", "pinSha256");
    options.lobbyConfigPath = platform::JoinPath(platform::ProgramFolder(), "lobbyconfig.xml");
    options.dataFolder = platform::FoldersOf(platform::Edition::Corvessa).data;
    return installbeacon::RunInstallBeacon(options);
}
