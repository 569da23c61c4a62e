// The per-user folder for sockets and other run-time files that only the user may reach.
#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform
{

// Finds a folder that only the effective user can enter. UserRuntimeFolder tries the environment's
// choice first and then a fixed path under /tmp, and returns neither before IsPrivateFolder has
// accepted it. The check uses lstat, so a link fails as not being a folder.
bool IsPrivateFolder(const std::string& path)
{
    struct stat st
    {
    };
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string UserRuntimeFolder(std::string* error)
{
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/')
    {
        std::string path(xdg);
        // With a trailing slash lstat would follow a link and judge its target. The size test
        // keeps "/" whole.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (IsPrivateFolder(path))
            return path;
    }
    const std::string fallback = "/tmp/land-run-" + std::to_string(::geteuid());
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
    {
        if (error)
            *error = "cannot create " + fallback + ": " + std::strerror(errno);
        return {};
    }
    if (!IsPrivateFolder(fallback))
    {
        if (error)
            *error = fallback + " is not a private folder of this user";
        return {};
    }
    return fallback;
}

} // namespace platform
