// The lobby's folders and its client configuration.
#include "lobby/core/LobbyPaths.h"

#include "lobby/core/LobbyText.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace lobby
{

// Works out the lobby's folders, creates them, and looks up client settings in two places.
// LobbyFoldersOf only computes paths; CreateLobbyFolders makes them and gathers names that
// FolderFailureText can turn into notices. CClientConfig holds just the two folder paths and opens
// the files on each call, so an edit shows at the next read. GetInt builds on GetString and shares
// its order, user folder before program folder.
LobbyFolders LobbyFoldersOf()
{
    LobbyFolders folders;
    folders.roaming = platform::FoldersOf(platform::Edition::Corvessa).data;
    folders.local = folders.roaming;
    folders.common = folders.roaming;
    folders.editionData = platform::FoldersOf(platform::Edition::Pelmora).data;
    folders.download = platform::JoinPath(folders.common, "Download");
    return folders;
}

bool CreateLobbyFolders(const LobbyFolders& folders, std::vector<std::string>* failed)
{
    struct Named
    {
        const std::string* folder;
        const char* name; // told to the user; null: only logged
    };
    // Order matters for shared paths: the first name of a folder that fails is the one reported.
    // If the common data folder cannot be made, failed receives "CSIDL_APPDATA" alone, and the
    // next two entries are skipped.
    const Named all[] = {{&folders.roaming, "CSIDL_APPDATA"},
                         {&folders.local, "CSIDL_LOCAL_APPDATA"},
                         {&folders.common, "CSIDL_COMMON_APPDATA"},
                         {&folders.editionData, nullptr},
                         {&folders.download, nullptr}};
    std::vector<std::string> refused; // each folder fails once, however many names it has
    for (const Named& entry : all)
    {
        const std::string& folder = *entry.folder;
        // An empty path is passed over and does not count as a failure. CreateFolders stands last
        // in the condition so that errno still belongs to it when the log line reads it.
        if (folder.empty() || std::find(refused.begin(), refused.end(), folder) != refused.end() ||
            platform::CreateFolders(folder, 0700))
            continue;
        LAND_LOG(platform::LogLevel::Error, "lobby", "cannot create the folder %s: %s", folder.c_str(),
                 std::strerror(errno));
        refused.push_back(folder);
        if (failed && entry.name)
            failed->push_back(entry.name);
    }
    return refused.empty();
}

std::string FolderFailureText(std::string_view name)
{
    return "目录创建失败！" + std::string(name);
}

CClientConfig CClientConfig::ForCurrentUser()
{
    return CClientConfig(platform::FoldersOf(platform::Edition::Corvessa).config, platform::ProgramFolder());
}

std::string CClientConfig::GetString(std::string_view section, std::string_view key, std::string_view def) const
{
    for (const std::string* folder : {&m_userFolder, &m_programFolder})
    {
        if (folder->empty())
            continue;
        // The fallback works per key and not per file: an empty IIS in the user's cfg lets the
        // program folder's IIS=0 through.
        const auto doc = platform::LoadIniFile(platform::JoinPath(*folder, "cfg"));
        if (!doc)
            continue;
        if (auto value = doc->Get(section, key); value && !value->empty())
            return *value;
    }
    return std::string(def);
}

int CClientConfig::GetInt(std::string_view section, std::string_view key, int def) const
{
    // The empty default marks a value found in neither file. Text that is present but not a number
    // gives 0 and not def: "abc" with def 1 returns 0.
    const std::string text = GetString(section, key, "");
    if (text.empty())
        return def;
    return ReadDecimal(text);
}

std::string CClientConfig::UrlConfigPath() const
{
    if (!m_userFolder.empty())
    {
        const std::string user = platform::JoinPath(m_userFolder, "urlconfig.xml");
        struct stat st{};
        // A folder of that name does not count, while a link to a regular file does, since stat
        // follows links. The program folder's path is returned without checking that the file
        // exists.
        if (::stat(user.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return user;
    }
    return ProgramFile("urlconfig.xml");
}

std::string CClientConfig::ProgramFile(std::string_view name) const
{
    return platform::JoinPath(m_programFolder, name);
}

} // namespace lobby
