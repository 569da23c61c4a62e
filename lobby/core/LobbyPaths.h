// Where the lobby keeps its files: its data folders, the client configuration `cfg` and the
// URL table file, and the names taken in the program folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lobby
{

// The lobby's data folders. Roaming, local and common are one folder here, the edition's data
// folder ($XDG_DATA_HOME/Corvessa/CorvessaGame): there is no machine-wide writable folder.
struct LobbyFolders
{
    std::string roaming;
    std::string local;
    std::string common;
    std::string editionData; // the other edition's data ($XDG_DATA_HOME/PelmoraData/PelmoraGame)
    std::string download;    // "Download" in the common folder
};

// The folders for the current user (not created).
[[nodiscard]] LobbyFolders LobbyFoldersOf();
// Creates every folder that is missing, with mode 0700; false (each failure logged) when one
// could not be made. Folders that exist keep their mode. `failed` (when given) receives the
// names the user is told of for the roaming, local and common folders that could not be made
// ("CSIDL_APPDATA", "CSIDL_LOCAL_APPDATA", "CSIDL_COMMON_APPDATA"), once for a folder that
// several of them share.
[[nodiscard]] bool CreateLobbyFolders(const LobbyFolders& folders, std::vector<std::string>* failed = nullptr);
// The notice for a folder that could not be made: "目录创建失败！" and its name (UTF-8).
[[nodiscard]] std::string FolderFailureText(std::string_view name);

// The client configuration: the ini file `cfg`, read key by key from the user's configuration
// folder first and the read-only program folder second, and the URL table `urlconfig.xml`,
// taken whole from the first of the two folders that has one. Each read sees the files as
// they are now. Any thread.
class CClientConfig
{
public:
    // `userFolder`: the user's settings ($XDG_CONFIG_HOME/Corvessa/CorvessaGame);
    // `programFolder`: the program's own folder. Either may be empty (skipped).
    CClientConfig(std::string userFolder, std::string programFolder)
        : m_userFolder(std::move(userFolder)), m_programFolder(std::move(programFolder))
    {
    }
    // The folders of the running program and the current user.
    [[nodiscard]] static CClientConfig ForCurrentUser();

    // The value of the first file that has the key with a non-empty value, else `def`.
    [[nodiscard]] std::string GetString(std::string_view section, std::string_view key, std::string_view def) const;
    // The same value read as a number (leading blanks, sign, digits), else `def`.
    [[nodiscard]] int GetInt(std::string_view section, std::string_view key, int def) const;

    // The urlconfig.xml to load: the user's when it exists, else the program folder's.
    [[nodiscard]] std::string UrlConfigPath() const;
    // A file name of the lobby (relative, as "APPDATA.bin") in the program folder, never the
    // current folder.
    [[nodiscard]] std::string ProgramFile(std::string_view name) const;

    [[nodiscard]] const std::string& UserFolder() const { return m_userFolder; }
    [[nodiscard]] const std::string& ProgramFolder() const { return m_programFolder; }

private:
    std::string m_userFolder;    // the user's settings, read first
    std::string m_programFolder; // the program's folder, read second
};

} // namespace lobby
