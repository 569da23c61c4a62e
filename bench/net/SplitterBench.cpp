// Bytes per second through the packet splitter on 2 KB packets, received in 51,200-byte reads.
#include "net/packet/PacketSplitter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

static void BM_SplitterTwoKilobytePackets(benchmark::State& state)
{
    constexpr std::size_t kPacket = net::kMaxPacketSize; // 12-byte header + 2,000 body bytes
    constexpr std::size_t kRead = 51200;
    // A stream of whole packets, cut into reads that do not line up with packet borders.
    std::vector<std::uint8_t> stream(kPacket * 256);
    for (std::size_t off = 0; off < stream.size(); off += kPacket)
    {
        PacketHeader h;
        h.Size = static_cast<WORD>(kPacket);
        h.Version = 'A';
        h.MainCmd = static_cast<WORD>(off / kPacket);
        net::EncodePacketHeader(stream.data() + off, h);
    }
    net::PacketSplitter splitter(kRead);
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state)
    {
        std::size_t pos = 0;
        while (pos < stream.size())
        {
            auto free = splitter.FreeSpace();
            const std::size_t n = std::min(free.size(), stream.size() - pos);
            std::memcpy(free.data(), stream.data() + pos, n);
            splitter.Commit(n);
            pos += n;
            (void)splitter.Split(
                [&](const PacketHeader& h, const std::uint8_t* body, std::size_t len)
                {
                    benchmark::DoNotOptimize(body);
                    packets += h.MainCmd != 0xFFFF;
                    bytes += len + 12;
                    return true;
                });
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["packets"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SplitterTwoKilobytePackets)->MinTime(1.0);
