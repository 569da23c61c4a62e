// Lock-file single instance.
#include "tools/fireworks/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fireworks
{

// Keeps an exclusive flock, asked for without waiting, on a file left open in m_fd. The lock lasts
// as long as that descriptor, so the destructor's close releases it; the file stays behind.
CSingleInstance::~CSingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CSingleInstance::Acquire(const std::string& folder, const std::string& name)
{
    if (m_fd >= 0 || folder.empty())
        return m_fd >= 0;
    const int fd = ::open((folder + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

} // namespace fireworks
