// Feeds arbitrary bytes through the splitter in chunks, as a socket would deliver them.
#include "net/packet/PacketSplitter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the chunk size and the limits, the rest is the stream.
    const std::size_t chunk = 1 + (data[0] & 0x3F) * 37;
    net::SplitLimits limits;
    if (data[0] & 0x40)
        limits = net::SplitLimits{12, 2058, true};
    net::PacketSplitter splitter(data[0] & 0x80 ? 2100 : 51200, limits);
    std::size_t pos = 1;
    std::uint64_t sum = 0;
    while (pos < size)
    {
        auto free = splitter.FreeSpace();
        std::size_t n = size - pos;
        if (n > chunk)
            n = chunk;
        if (n > free.size())
            n = free.size();
        if (n == 0)
            return 0;
        for (std::size_t i = 0; i < n; ++i)
            free[i] = data[pos + i];
        splitter.Commit(n);
        pos += n;
        const auto status = splitter.Split(
            [&](const PacketHeader& h, const std::uint8_t* body, std::size_t len)
            {
                sum += h.MainCmd;
                for (std::size_t i = 0; i < len; ++i)
                    sum += body[i];
                return true;
            });
        if (status != net::SplitStatus::Ok)
            return 0;
    }
    return static_cast<int>(sum & 0);
}
