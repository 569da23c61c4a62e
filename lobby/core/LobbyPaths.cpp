// The lobby's folders and its client configuration.
#include "lobby/core/LobbyPaths.h"

#include "lobby/core/LobbyText.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace lobby
{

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

bool CreateLobbyFolders(const LobbyFolders& folders)
{
    bool ok = true;
    for (const std::string* folder : {&folders.roaming, &folders.local, &folders.common, &folders.editionData,
                                      &folders.download})
    {
        if (folder->empty() || platform::CreateFolders(*folder, 0700))
            continue;
        LAND_LOG(platform::LogLevel::Error, "lobby", "cannot create the folder %s: %s", folder->c_str(),
                 std::strerror(errno));
        ok = false;
    }
    return ok;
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
