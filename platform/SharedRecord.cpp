// A small named shared-memory block (POSIX shm) that two processes of the same user share.
#include "platform/SharedRecord.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform
{
namespace
{

// Lets one process create a named memory block and others map the same bytes. Create and Open both
// check the name, get a descriptor, map the block and close the descriptor, since a mapping
// outlives it. They differ in ownership: the creator's object unlinks the name when destroyed, an
// opener's leaves it alone. No locking is done here, so users of the block must agree on their own
// order of reads and writes.
constexpr std::size_t kMaxNameLength = 251; // '/' + 250; NAME_MAX is 255 under /dev/shm
constexpr std::size_t kMaxBlockSize = 1u << 20;

// Returns a value so that callers can fill the error and give up in one statement, "return
// Fail(...), nullptr".
bool Fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// Uses errno as it stands, so build this text before any clean-up call.
std::string Why(const char* what, const std::string& name)
{
    return std::string(what) + " " + name + ": " + std::strerror(errno);
}

} // namespace

bool SharedRecord::IsValidName(std::string_view name)
{
    if (name.size() < 2 || name.size() > kMaxNameLength || name[0] != '/')
        return false;
    if (name == "/." || name == "/..")
        return false;
    // A zero byte would end the name early in c_str(), and shm_open would use another name than
    // the one checked.
    for (std::size_t i = 1; i < name.size(); ++i)
        if (name[i] == '/' || name[i] == '\0')
            return false;
    return true;
}

std::unique_ptr<SharedRecord> SharedRecord::Create(std::string_view name, std::size_t size,
                                                   std::string* error)
{
    const std::string n(name);
    if (!IsValidName(name))
        return Fail(error, "bad shared-memory name"), nullptr;
    if (size == 0 || size > kMaxBlockSize)
        return Fail(error, "bad shared-memory size"), nullptr;
    // O_EXCL makes a second Create of the same name fail instead of sharing the block, so a name
    // has one owner.
    const int fd = ::shm_open(n.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail(error, Why("cannot create", n)), nullptr;
    // The mode passed to shm_open is filtered by the umask; make sure it is exactly 0600.
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
    {
        // The name exists from here on, so each failure must unlink it or the next Create would
        // find it taken.
        Fail(error, Why("cannot size", n));
        ::close(fd);
        ::shm_unlink(n.c_str());
        return nullptr;
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED)
    {
        Fail(error, Why("cannot map", n));
        ::shm_unlink(n.c_str());
        return nullptr;
    }
    return std::unique_ptr<SharedRecord>(new SharedRecord(n, static_cast<std::uint8_t*>(data), size, true));
}

std::unique_ptr<SharedRecord> SharedRecord::Open(std::string_view name, std::size_t minSize,
                                                 std::string* error)
{
    const std::string n(name);
    if (!IsValidName(name))
        return Fail(error, "bad shared-memory name"), nullptr;
    const int fd = ::shm_open(n.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return Fail(error, Why("cannot open", n)), nullptr;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
    {
        Fail(error, Why("cannot stat", n));
        ::close(fd);
        return nullptr;
    }
    // The name alone does not show who made the block; one created by another user is refused
    // before it is mapped.
    if (st.st_uid != ::geteuid())
    {
        Fail(error, "shared memory " + n + " belongs to another user");
        ::close(fd);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // The signed value is tested as well, because a negative st_size would turn into a huge
    // unsigned size. An empty block is refused even when minSize is 0.
    if (st.st_size <= 0 || size < minSize || size > kMaxBlockSize)
    {
        Fail(error, "shared memory " + n + " has " + std::to_string(st.st_size) + " bytes, " +
                        std::to_string(minSize) + " needed");
        ::close(fd);
        return nullptr;
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED)
        return Fail(error, Why("cannot map", n)), nullptr;
    return std::unique_ptr<SharedRecord>(new SharedRecord(n, static_cast<std::uint8_t*>(data), size, false));
}

SharedRecord::~SharedRecord()
{
    ::munmap(m_data, m_size);
    // Unlinking removes only the name: processes that have the block mapped keep using it, while a
    // later Open fails.
    if (m_owner)
        ::shm_unlink(m_name.c_str());
}

} // namespace platform
