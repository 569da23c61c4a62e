// Fuzzes pack reading: the bytes become a pack file, and one entry is looked up and read with
// and without a password.
#include "engine/resource/ZipPack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::memfd_create("pack", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) == static_cast<ssize_t>(size))
    {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        if (engine::ZipPack::CanOpen(path))
        {
            for (const char* password : {"", "secret"})
            {
                engine::ResourceBuffer out;
                (void)engine::ZipPack::Read(path, "A.TXT", password, std::size_t{1} << 20, out);
            }
        }
    }
    ::close(fd);
    return 0;
}
