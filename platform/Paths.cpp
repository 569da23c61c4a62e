// Program, user and edition folders.
#include "platform/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{

// Works out folder names from the environment, the password database and /proc, and offers the
// path helpers they share. The XDG getters come through here, FoldersOf puts the edition's two
// levels below three of them, and JoinPath normalises the separators of joined results. Only
// CreateFolders changes the disk, so callers must run it before writing into a folder named here.
std::string FromEnvironment(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
    {
        // Absolute values only, as the base-directory rules demand; trailing '/' dropped.
        std::string folder = value;
        // Stops at one character so that "/" survives, while "/data//" becomes "/data".
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    return JoinPath(HomeFolder(), fallbackBelowHome);
}

} // namespace

std::string ProgramPath()
{
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // readlink cuts a long target without an error, so a completely filled buffer counts as
    // failure. It adds no zero either, hence the explicit length below.
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size() - 1)
        return {};
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string ProgramFolder()
{
    const std::string path = ProgramPath();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // For "/usr/bin/game" the folder is "/usr/bin"; for "/game" it is the root itself, which
    // substr would turn into an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry gives a return of 0 with found left null, so both are tested.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/tmp";
}

std::string UserDataFolder()
{
    return FromEnvironment("XDG_DATA_HOME", ".local/share");
}
std::string UserConfigFolder()
{
    return FromEnvironment("XDG_CONFIG_HOME", ".config");
}
std::string UserStateFolder()
{
    return FromEnvironment("XDG_STATE_HOME", ".local/state");
}
std::string UserCacheFolder()
{
    return FromEnvironment("XDG_CACHE_HOME", ".cache");
}

EditionFolderNames FolderNamesOf(Edition edition)
{
    switch (edition)
    {
    case Edition::Pelmora:
        return {"PelmoraData", "PelmoraGame"};
    case Edition::Corvessa:
        break;
    }
    // Corvessa also serves as the answer for a value outside the enum.
    return {"Corvessa", "CorvessaGame"};
}

EditionFolders FoldersOf(Edition edition)
{
    const EditionFolderNames names = FolderNamesOf(edition);
    // With data base "/home/u/.local/share", Pelmora gives
    // "/home/u/.local/share/PelmoraData/PelmoraGame".
    auto below = [&](const std::string& base) { return JoinPath(JoinPath(base, names.first), names.main); };
    return {below(UserDataFolder()), below(UserConfigFolder()), below(UserStateFolder())};
}

std::string ToSlashes(std::string_view path)
{
    std::string out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// A rest that starts with a separator still lands below base: "/home/u/" and "\log" give
// "/home/u///log" at first, then "/home/u/log".
std::string JoinPath(std::string_view base, std::string_view rest)
{
    std::string joined = ToSlashes(base);
    const std::string tail = ToSlashes(rest);
    if (joined.empty())
        joined = tail;
    else if (!tail.empty())
        joined += "/" + tail;
    // Collapse runs of separators (a leading "//" too: it has no special meaning here).
    std::string out;
    out.reserve(joined.size());
    for (char c : joined)
        if (!(c == '/' && !out.empty() && out.back() == '/'))
            out += c;
    return out;
}

bool CreateFolders(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::string partial;
    std::size_t at = 0;
    while (at <= path.size())
    {
        // Each round creates a longer prefix: "/a/b" yields "", "/a" and "/a/b". Without a further
        // slash the end of the path stands in, and at then passes the size and ends the loop.
        const std::size_t slash = std::min(path.find('/', at), path.size());
        partial = path.substr(0, slash);
        at = slash + 1;
        if (partial.empty() || partial == "/")
            continue;
        // EEXIST is accepted for parents that are already there or that another process has just
        // made. It can also mean a plain file, which the final stat catches.
        if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return false;
    }
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPlainFileName(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    for (const char ch : name)
    {
        // Unsigned, because bytes of 0x80 and up would be negative in a signed char and fail the
        // test against 0x20.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace platform
