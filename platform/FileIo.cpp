// Capped whole-file reads, and whole-file writes through a temporary file and a rename.
#include "platform/FileIo.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{

// Reads whole files up to a byte cap and replaces files so that the new content appears in one
// step. Both ReadFileCapped overloads share ReadCapped, which checks the opened descriptor and
// then counts what it really reads. WriteFileAtomic fills a temporary file through WriteAll,
// flushes it, renames it over the target and syncs the folder, in that order. Failures are
// reported through errno, which is saved across the clean-up calls.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write of zero bytes sets no errno, so one is supplied for the caller to report.
            if (n == 0)
                errno = EIO;
            return false;
        }
        // A write may take only part of the data; the loop goes on with the rest.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Makes a finished rename durable; a folder that cannot be synced costs only durability.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

template <typename Buffer> bool ReadCapped(const std::string& path, Buffer& out, std::size_t maxBytes)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // Asks the open descriptor, not the path, so the check holds for the very file that is read
    // even if the path is replaced meanwhile.
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode))
    {
        errno = EINVAL;
        ok = false;
    }
    if (ok && static_cast<std::uint64_t>(st.st_size) > maxBytes)
    {
        errno = EFBIG;
        ok = false;
    }
    // Read to the end rather than trusting the size, which may change under us.
    char chunk[16384];
    while (ok)
    {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // out.size() never exceeds maxBytes, so the subtraction cannot wrap. With a cap of 20000
        // and 16384 bytes held, 3616 remain, and a block of 4000 fails with EFBIG.
        if (static_cast<std::size_t>(n) > maxBytes - out.size())
        {
            errno = EFBIG;
            ok = false;
            break;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    // Kept because close may overwrite errno.
    const int saved = errno;
    ::close(fd);
    if (!ok)
    {
        out.clear();
        errno = saved;
    }
    return ok;
}

} // namespace

bool ReadFileCapped(const std::string& path, std::vector<std::uint8_t>& out, std::size_t maxBytes)
{
    return ReadCapped(path, out, maxBytes);
}

bool ReadFileCapped(const std::string& path, std::string& out, std::size_t maxBytes)
{
    return ReadCapped(path, out, maxBytes);
}

bool WriteFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes, unsigned mode,
                     FileModeRule rule)
{
    if (path.empty())
    {
        errno = EINVAL;
        return false;
    }
    std::string target = path;
    mode_t fileMode = static_cast<mode_t>(mode & 07777);
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0)
    {
        if (!S_ISREG(st.st_mode))
        {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        if (rule == FileModeRule::KeepExisting)
            fileMode = st.st_mode & 07777;
        // Resolving links puts the temporary file beside the real file, so the rename stays within
        // one folder and leaves the link alone.
        if (char* real = ::realpath(path.c_str(), nullptr))
        {
            target = real;
            std::free(real);
        }
    }

    const auto slash = target.rfind('/');
    // "/var/x/y.txt" gives folder "/var/x" and temporary name "/var/x/.y.txt.XXXXXX"; "y.txt"
    // gives ".", and "/y.txt" gives "/".
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // created with mode 0600
    if (fd < 0)
        return false;

    // The flush must succeed before the rename, or a crash could leave the final name on
    // incomplete data. fchmod is not subject to the umask.
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fchmod(fd, fileMode) == 0 && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    // A close error counts as a failed write, but does not replace an earlier error.
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0)
    {
        ok = false;
        error = errno;
    }
    if (!ok)
    {
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    SyncFolder(folder);
    return true;
}

} // namespace platform
