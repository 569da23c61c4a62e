// Where things live: the program folder, the user's XDG folders, edition folders, and path helpers.
#pragma once

#include <string>
#include <string_view>

namespace platform
{

// The running program's full path and its folder (from /proc/self/exe), without a trailing
// '/'; empty when it cannot be read. The program folder is read-only at run time.
[[nodiscard]] std::string ProgramPath();
[[nodiscard]] std::string ProgramFolder();

// The user's home: $HOME when it is absolute, else the password database's entry, else "/tmp".
[[nodiscard]] std::string HomeFolder();
// The XDG base folders: the variable when it holds an absolute path, else its standard
// fallback under the home folder (~/.local/share, ~/.config, ~/.local/state, ~/.cache).
[[nodiscard]] std::string UserDataFolder();
[[nodiscard]] std::string UserConfigFolder();
[[nodiscard]] std::string UserStateFolder();
[[nodiscard]] std::string UserCacheFolder();

// The two operator editions of the platform.
enum class Edition
{
    Corvessa,
    Pelmora,
};

// An edition's two folder levels: "Corvessa"/"CorvessaGame" and "PelmoraData"/"PelmoraGame".
struct EditionFolderNames
{
    const char* first; // the brand level
    const char* main;  // the program level below it
};
[[nodiscard]] EditionFolderNames FolderNamesOf(Edition edition);

// An edition's per-user folders: <base>/<first>/<main> below the XDG data, config and state
// folders. Not created here (see CreateFolders).
struct EditionFolders
{
    std::string data;   // user data: histories, caches, downloads
    std::string config; // settings files
    std::string state;  // logs and crash reports
};
[[nodiscard]] EditionFolders FoldersOf(Edition edition);

// Joins `base` and `rest` with one '/'. Backslashes in `rest` (the system builds names such
// as "\userhis.xml" or "log\RoomList") become '/', and repeated separators collapse, so no
// Windows separator ever reaches a file name. An empty part yields the other.
[[nodiscard]] std::string JoinPath(std::string_view base, std::string_view rest);
// Every backslash turned into '/'.
[[nodiscard]] std::string ToSlashes(std::string_view path);

// Creates `path` and any missing parents with `mode` (for new folders). True when it exists
// as a folder afterwards.
[[nodiscard]] bool CreateFolders(const std::string& path, unsigned mode = 0755);

// True when `name`, coming from outside (a server, a file, a command line), can be used as a
// single file name inside a folder: not empty, at most 255 bytes, no '/' or '\', not "." or
// "..", no NUL and no other control character.
[[nodiscard]] bool IsPlainFileName(std::string_view name);

} // namespace platform
