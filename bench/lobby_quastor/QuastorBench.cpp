// Rooms arriving, the node cache loading, and the memory a stored room takes.
//
// Rooms: 5,000 rooms in 50 areas arrive as 221/222 packets and are decoded, placed below their
// areas and published as a new list snapshot (one per area), against decoding the same packets
// into a std::vector indexed by a std::unordered_map in the same run ("ratio" = ours / plain).
// Node cache: reading a cache of 2,000 nodes, checking its digest over the records sorted by
// id and building the tree, against reading the file and one MD5 pass over it.
#include "lobby/quastor/ListCache.h"
#include "lobby/quastor/ListPackets.h"
#include "lobby/quastor/ListTree.h"
#include "lobby/quastor/QuastorModule.h"
#include "platform/FileIo.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <unistd.h>
#include <unordered_map>

// Live heap bytes, for the bytes a stored room takes.
namespace
{
// Atomic because the operators below serve every thread of the program. It sums the sizes asked
// for, without the 16-byte header or malloc's own overhead.
std::atomic<long long> g_liveBytes{0};
}

// Replaces the global operator for the entire program. Each block is 16 bytes longer than asked
// and keeps the asked size at its start; the caller gets the address 16 bytes in. A request for
// 100 bytes mallocs 116 and raises the counter by 100. An offset of 16, not just the size of the
// stored number, keeps the alignment malloc gives on 64-bit systems.
void* operator new(std::size_t size)
{
    void* p = std::malloc(size + 16);
    if (!p)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    g_liveBytes += static_cast<long long>(size);
    return static_cast<char*>(p) + 16;
}
// Undoes operator new: steps back 16 bytes to the real block, takes the stored size off the
// counter and frees from there. Null has to return first, since it has no header to step back to.
void operator delete(void* p) noexcept
{
    if (!p)
        return;
    char* block = static_cast<char*>(p) - 16;
    g_liveBytes -= static_cast<long long>(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}
// The header already holds the size, so the argument is ignored and both forms count alike.
void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace
{

using namespace quastor;

constexpr DWORD kAreas = 50;
constexpr DWORD kRoomsPerArea = 100;

// The record starts zeroed, so a node that is not a room keeps zero for its seats, port and
// address.
tagRoomInfo MakeNode(DWORD id, DWORD parent, DWORD type)
{
    tagRoomInfo r{};
    r.Node.NodeID = id;
    r.Node.ParentID = parent;
    r.Node.NodeType = type;
    PutField(r.Node.Label, sizeof r.Node.Label, "欢乐斗地主 房间");
    if (type == kNodeTypeRoom)
    {
        r.MaxPeople = 300;
        r.Port = 9000;
        r.iServerIP = 0x0100007F;
    }
    return r;
}

// Node 1 is the root, node 2 lies below it, and areas 100 to 149 lie below node 2. Area 100 + a
// owns rooms 10000 + a * 100 onward, so area 103 holds 10300 to 10399. The rooms are left out of
// `nodes`; they exist only in the packets, which are kept in area order.
struct RoomScene
{
    std::vector<tagRoomInfo> nodes;
    std::vector<ListPacket> roomPackets; // every area's 221.../222
    RoomScene()
    {
        nodes.push_back(MakeNode(1, 0, 100));
        nodes.push_back(MakeNode(2, 1, 101));
        for (DWORD a = 0; a < kAreas; ++a)
        {
            const DWORD area = 100 + a;
            nodes.push_back(MakeNode(area, 2, 101));
            std::vector<tagRoomInfo> rooms;
            for (DWORD i = 0; i < kRoomsPerArea; ++i)
                rooms.push_back(MakeNode(10000 + a * kRoomsPerArea + i, area, kNodeTypeRoom));
            for (ListPacket& p : RoomPackets(area, rooms))
                roomPackets.push_back(std::move(p));
        }
    }
};

PacketHeader HeaderOf(const ListPacket& p)
{
    PacketHeader h;
    h.MainCmd = p.main;
    h.SubCmd = p.sub;
    h.ExtCmd = p.ext;
    return h;
}

// A module without a link that holds the node list and has had its online counts.
CQuastor* LoadedModule(const RoomScene& scene)
{
    // The reference taken here passes to the caller, who gives it back with Release.
    auto* module = new CRefImpl<CQuastor>();
    module->AddRef();
    const auto feed = [module](const std::vector<ListPacket>& packets)
    {
        for (const ListPacket& p : packets)
            module->HandlePacket(HeaderOf(p), p.body);
    };
    feed({VersionPacket(LOBBY_MAIN_NODE_VERSION, "v1")});
    feed(NodeListPackets(scene.nodes, {}, false));
    tagNodeOnline online{};
    online.NodeID = 1;
    feed(OnlinePackets(std::vector<tagNodeOnline>{online}, false));
    module->SyncLists();
    return module;
}

// Each half is timed with its own clock into `ours` and `plain`; the benchmark's own time covers
// both halves together, so the counters are the figures to read.
void BM_RoomsArrive(benchmark::State& state)
{
    const RoomScene scene;
    CQuastor* module = LoadedModule(scene);
    double ours = 0, plain = 0;
    for (auto _ : state)
    {
        // Ours: ask for every area (no link: the request only marks it), then the packets.
        auto start = std::chrono::steady_clock::now();
        for (DWORD a = 0; a < kAreas; ++a)
            (void)module->GetNode(static_cast<int>(100 + a), true);
        for (const ListPacket& p : scene.roomPackets)
            module->HandlePacket(HeaderOf(p), p.body);
        module->SyncLists();
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Put the areas back to leaves for the next round, outside the timing.
        state.PauseTiming();
        // A module that already holds the rooms cannot repeat the same work, so it is stopped,
        // released and replaced by a new one loaded from the same scene.
        module->Stop(0);
        module->Release();
        module = LoadedModule(scene);
        state.ResumeTiming();

        start = std::chrono::steady_clock::now();
        std::vector<tagRoomInfo> rooms;
        std::unordered_map<DWORD, std::size_t> index;
        for (const ListPacket& p : scene.roomPackets)
            for (const tagRoomInfo& r : ReadRoomInfos(p.body, kMaxRoomsPerNode))
            {
                // The index is taken before the push, so it is the position the record is about to
                // get: the first room maps to 0.
                index.emplace(r.Node.NodeID, rooms.size());
                rooms.push_back(r);
            }
        benchmark::DoNotOptimize(index.size());
        plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Rooms over all rounds: 10 rounds make 50,000, and 0.01 s spent on them would give 200 ns per
    // room.
    const double rooms = static_cast<double>(kAreas * kRoomsPerArea) * static_cast<double>(state.iterations());
    state.counters["ours_ns_per_room"] = ours * 1e9 / rooms;
    state.counters["plain_ns_per_room"] = plain * 1e9 / rooms;
    state.counters["ratio"] = ours / plain;
    module->Release();
}
BENCHMARK(BM_RoomsArrive)->Unit(benchmark::kMillisecond);

void BM_NodeCacheLoad(benchmark::State& state)
{
    std::vector<tagRoomInfo> nodes{MakeNode(1, 0, 100)};
    // Nodes 2000 to 2039 go below the root and the others are spread over those 40: i = 41 gives
    // node 2041 below node 2001. With the root that makes 2,000 records, and each parent comes
    // before its children.
    for (DWORD i = 0; i < 1999; ++i)
        nodes.push_back(MakeNode(2000 + i, i < 40 ? 1 : 2000 + (i % 40), 101));
    BuildReport report;
    const auto root = BuildTree(nodes, report);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/bench-quastor-XXXXXX";
    if (!::mkdtemp(folder))
    {
        state.SkipWithError("no folder");
        return;
    }
    const std::string path = std::string(folder) + "/" + kNodeCacheName;
    std::vector<tagRoomInfo> stored;
    // The digest is made from the records the tree itself holds, and the same tree is then
    // encoded, so version and contents of the file agree. The cast relies on pInfo pointing at a
    // full tagRoomInfo.
    WalkTree(root.get(), [&stored](const tagNodeEntry& e) { stored.push_back(*reinterpret_cast<const tagRoomInfo*>(e.pInfo)); });
    (void)platform::WriteFileAtomic(path, EncodeNodeCache(MakeVersion(NodeListDigest(stored)), root.get()), 0600);
    double ours = 0, plain = 0;
    std::size_t entries = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        // Declared inside the loop, as `raw` is below, so both halves pay for a fresh buffer in
        // every round.
        std::vector<std::uint8_t> bytes;
        std::string why;
        (void)platform::ReadFileCapped(path, bytes, kNodeCacheMax);
        const auto cache = DecodeNodeCache(bytes, why);
        const auto tree = cache ? BuildTree(cache->records, report) : nullptr;
        entries = CountEntries(tree.get());
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        std::vector<std::uint8_t> raw;
        (void)platform::ReadFileCapped(path, raw, kNodeCacheMax);
        benchmark::DoNotOptimize(Md5Hex(raw));
        plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["nodes"] = static_cast<double>(entries);
    state.counters["ours_us"] = ours * 1e6 / static_cast<double>(state.iterations());
    state.counters["plain_us"] = plain * 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / plain;
    ::unlink(path.c_str());
    ::rmdir(folder);
}
BENCHMARK(BM_NodeCacheLoad)->Unit(benchmark::kMicrosecond);

// Takes the growth of g_liveBytes while the child lists of all the areas are held at once. The
// decoded input lies outside the measured span and does not count.
void BM_BytesPerStoredRoom(benchmark::State& state)
{
    const RoomScene scene;
    std::vector<tagRoomInfo> rooms;
    for (const ListPacket& p : scene.roomPackets)
        for (const tagRoomInfo& r : ReadRoomInfos(p.body, kMaxRoomsPerNode))
            rooms.push_back(r);
    double bytes = 0;
    for (auto _ : state)
    {
        // Declared inside the loop so that each round frees its lists before the next one reads
        // `before`. The vector's own buffer grows after that reading and is therefore part of the
        // result.
        std::vector<tagNodeList> areas;
        const long long before = g_liveBytes.load();
        for (DWORD a = 0; a < kAreas; ++a)
        {
            BuildReport report;
            // The slice relies on the rooms lying in area order, 100 to an area: a = 3 takes
            // records 300 to 399 for area 103.
            areas.push_back(BuildChildren(std::span(rooms).subspan(a * kRoomsPerArea, kRoomsPerArea), 100 + a, report));
        }
        bytes = static_cast<double>(g_liveBytes.load() - before);
        benchmark::DoNotOptimize(areas.data());
    }
    state.counters["bytes_per_room"] = bytes / static_cast<double>(kAreas * kRoomsPerArea);
    // The bare record size, to set against bytes_per_room; the difference is what storing a room
    // adds.
    state.counters["record_bytes"] = sizeof(tagRoomInfo);
}
BENCHMARK(BM_BytesPerStoredRoom)->Unit(benchmark::kMillisecond);

} // namespace
