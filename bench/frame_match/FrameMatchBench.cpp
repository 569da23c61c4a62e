// Reading task lists, assembling marquee notices from fragments and taking ranking lists.
#include "frame/FrameRecords.h"
#include "frame/match/MarqueeQueue.h"
#include "frame/match/TaskStore.h"
#include "frame/match/UserRankBook.h"
#include "platform/ByteWriter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Drops the lines the store puts out, so that no chat or marquee work enters the timing.
struct NullOutput final : TXR::ITaskOutput
{
    void ChatSystemLine(const std::string&) override {}
    void MarqueeTaskLine(const std::string&, DWORD) override {}
    bool HasMarquee() override { return true; }
};

// A list of `count` tasks, each with a 20-byte name, a 12-byte reward and two goals.
Bytes TaskList(int count)
{
    Bytes list;
    platform::ByteWriter w(list);
    w.WriteU16LE(static_cast<WORD>(count));
    w.WriteU16LE(static_cast<WORD>(count));
    const std::string name(20, 'n');
    const std::string reward(12, 'r');
    for (int i = 0; i < count; ++i)
    {
        // Counts the bytes after this length word: 12 of fixed fields (4 + 1 + 2 + 1 + 1 + 1 + 2),
        // 20 of name, 12 of reward, then 4 and 16 for the goals, 64 in all. A field added below
        // must be added here too.
        w.WriteU16LE(static_cast<WORD>(12 + name.size() + reward.size() + 4 + 16));
        w.WriteU32LE(static_cast<DWORD>(i));
        w.WriteU8(0);
        w.WriteU16LE(static_cast<WORD>(name.size()));
        w.WriteU8(0);
        w.WriteU8(0);
        w.WriteU8(static_cast<std::uint8_t>(reward.size()));
        w.WriteU16LE(0);
        w.WriteBytes(name.data(), name.size());
        w.WriteBytes(reward.data(), reward.size());
        // Goes out as the words 3 and 2, low half first; the pairs 1, 10 and 2, 5 after it are the
        // two goals.
        w.WriteU32LE(3u | 2u << 16);
        w.WriteU32LE(1);
        w.WriteU32LE(10);
        w.WriteU32LE(2);
        w.WriteU32LE(5);
    }
    return list;
}

void BM_TaskList(benchmark::State& state)
{
    const Bytes list = TaskList(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // A new store for each pass, so that no pass meets the tasks of the one before.
        NullOutput output;
        TXR::TaskStore store(output);
        // A record takes 66 bytes with its length word, so 40 tasks make 4 + 40 * 66 = 2,644
        // bytes; the cast to WORD holds up to 992 tasks.
        benchmark::DoNotOptimize(store.OnTaskList(list.data(), static_cast<WORD>(list.size())));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_TaskList)->Arg(10)->Arg(40);

void BM_MarqueeNotice(benchmark::State& state)
{
    std::string xml = "<notice><room delay=\"3\">";
    for (int i = 0; i < 20; ++i)
        xml += "<msg font=\"1\" color=\"16711680\" iconid=\"2\" urlid=\"5\" text=\"notice line number " +
               std::to_string(i) + "\"/>";
    xml += "</room></notice>";
    std::vector<Bytes> fragments;
    // The + 1 lets three parts cover a length that does not divide by 3: 1,000 characters give
    // 334, 334 and 332, where parts of 333 would lose the last one.
    const std::size_t part = xml.size() / 3 + 1;
    for (WORD n = 0; n < 3; ++n)
    {
        const std::string data = xml.substr(n * part, part);
        Bytes f;
        platform::ByteWriter w(f);
        w.WriteU16LE(n);
        w.WriteU16LE(3);
        w.WriteU32LE(static_cast<DWORD>(data.size()));
        w.WriteBytes(data.data(), data.size());
        fragments.push_back(std::move(f));
    }
    for (auto _ : state)
    {
        TXR::MarqueeQueue queue({}, nullptr);
        for (const Bytes& f : fragments)
            benchmark::DoNotOptimize(queue.AddNoticeFragment(f.data(), f.size()));
        benchmark::DoNotOptimize(queue.Notices().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_MarqueeNotice);

// Seats users 1 to 3 on chairs 0 to 2; BM_RankListAndRebuild lists the same ids, so the seated
// users are among its players.
struct Table final : TXR::IRankTable
{
    std::optional<DWORD> OwnUserId() override { return 1; }
    WORD ChairCount() override { return 3; }
    std::optional<DWORD> UserOnChair(WORD chair) override { return DWORD{chair + 1u}; }
};

void BM_RankListAndRebuild(benchmark::State& state)
{
    const int players = static_cast<int>(state.range(0));
    Bytes list;
    platform::ByteWriter w(list);
    w.WriteU16LE(0);
    w.WriteU16LE(static_cast<WORD>(players));
    for (int i = 0; i < players; ++i)
    {
        // Fixed fields of 4 + 2 + 1 + 4 + 1 bytes and the 6 of the name, without this length word.
        w.WriteU16LE(12 + 6);
        w.WriteU32LE(static_cast<DWORD>(i + 1));
        // Falls as the ids rise: with 100 players, user 1 gets 100 and user 100 gets 1.
        w.WriteU16LE(static_cast<WORD>(players - i));
        w.WriteU8(1);
        w.WriteU32LE(1000);
        w.WriteU8(6);
        w.WriteBytes("player", 6);
    }
    for (auto _ : state)
    {
        Table table;
        TXR::UserRankBook book(table);
        benchmark::DoNotOptimize(book.OnRankList(list.data(), list.size()));
        book.Rebuild();
        benchmark::DoNotOptimize(book.Rows().size());
    }
}
BENCHMARK(BM_RankListAndRebuild)->Arg(100)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
