// User table and table model under a full room: arrivals, status changes and departures of
// 5,000 users, the memory each user costs, and look-ups against a plain unordered_map.
#include "room/core/RoomCore.h"
#include "room/core/RoomMessages.h"

#include "platform/Clock.h"
#include "testkit/FakeDispatcher.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace
{

using namespace room;

// 2000 tables of 3 chairs give 6000 seats, so each of the 5000 users can have a seat of their own.
// Raising kUsers past 6000 would make i / kChairs run beyond the last table.
constexpr int kUsers = 5000;
constexpr WORD kTables = 2000;
constexpr WORD kChairs = 3;

// A host that draws nothing.
class NullHost final : public IRoomHost
{
public:
    int ShowNotice(const std::string&, const std::string&, bool, DWORD, DWORD, DWORD, DWORD, int) override { return 0; }
    // The callbacks are dropped unanswered: a question asked through this host never gets a reply.
    void AskLater(const std::string&, const std::string&, DWORD, DWORD, int, std::function<void(int)>,
                  std::function<bool()>) override
    {
    }
    void AskWithTimeLeft(const std::string&, const std::string&, int, std::function<void(int)>,
                         std::function<bool()>) override
    {
    }
    void ShowMessage(const std::string&, const std::string&, const std::string&, const std::string&, DWORD, DWORD) override {}
    bool AskTablePassword(std::string&) override { return false; }
    bool CloseRoomWithoutWaiting(bool) override { return true; }
    void HideLoading() override {}
    void ShowRoomWindows() override {}
    void RefreshSeat(WORD, WORD) override {}
    void OnTablesChanged(int, WORD) override {}
    void OnUserListUpdate(int, DWORD) override {}
    void AddChatLine(const tagChatLine&) override {}
    void OnPrivateChat(const tagPrivateChat&) override {}
    void SetChatMode(int) override {}
    void OpenPropPage(DWORD, DWORD) override {}
    void OnSeatNotice(int) override {}
    void OnRoomOptions() override {}
    void RunMessageDialog(const std::vector<std::uint8_t>&, std::function<void(int)>) override {}
    void EndMessageDialog() override {}
    void ShowLinkMessage(int, const std::vector<std::uint8_t>&) override {}
    void CloseInfoBoxes() override {}
    void LaunchProgram(const std::string&, const std::vector<std::string>&) override {}
    void ReportHttp(int, const std::string&) override {}
};

// A room core with its tables built, driven without a link.
struct Room
{
    // The core is built from references to the clock, the dispatcher and the host, so they are
    // declared before it and outlive it.
    platform::ManualClock clock;
    testkit::FakeDispatcher ui;
    NullHost host;
    CRoomCore core{ui, clock, host, RoomSettings{}};

    Room()
    {
        std::uint8_t config[16] = {};
        // The table count goes in low byte first: 2000 is 0x07D0, so byte 2 is 0xD0 and byte 3 is
        // 0x07.
        config[2] = kTables & 0xFF;
        config[3] = kTables >> 8;
        config[4] = kChairs;
        (void)core.Data().OnServerConfig(config, sizeof config);
        (void)core.Tables().SetUserManager(&core.Users().GetUserManager());
        (void)core.Tables().OnConfigFinish();
    }
};

// Table and chair 0xFFFF mean no seat, which goes with USER_FREE; the seat comes later through a
// status body.
tagUserData MakeUser(DWORD id)
{
    tagUserData u{};
    u.userId = id;
    u.table = 0xFFFF;
    u.chair = 0xFFFF;
    u.status = USER_FREE;
    std::snprintf(u.nickname, sizeof u.nickname, "player%u", id);
    return u;
}

// Record i belongs to user 1000 + i. BM_BytesPerUser relies on this order to seat the same user it
// has just let in.
std::vector<std::vector<std::uint8_t>> UserRecords()
{
    std::vector<std::vector<std::uint8_t>> records;
    for (int i = 0; i < kUsers; ++i)
        records.push_back(EncodeUserCome(MakeUser(1000 + i)));
    return records;
}

// Lays out the id at offset 0, the table at 4, the chair at 6 and the status at 8; the last three
// bytes stay zero. The numbers are copied in the machine's own byte order.
std::vector<std::uint8_t> StatusBody(DWORD id, WORD table, WORD chair, BYTE status)
{
    std::vector<std::uint8_t> b(12, 0);
    std::memcpy(b.data(), &id, 4);
    std::memcpy(b.data() + 4, &table, 2);
    std::memcpy(b.data() + 6, &chair, 2);
    b[8] = status;
    return b;
}

// One operation = one arrival, status change or departure, through the same handlers the
// room link calls (user side and table model).
void BM_ArriveSitLeave(benchmark::State& state)
{
    // All message bodies are made before the timed loop, so encoding them isn't measured.
    const auto records = UserRecords();
    std::vector<std::vector<std::uint8_t>> sit, stand;
    for (int i = 0; i < kUsers; ++i)
    {
        // Fills the tables in order: user 1004 (i = 4) gets table 1, chair 1, and the last one, i
        // = 4999, gets table 1666, chair 1.
        sit.push_back(StatusBody(1000 + i, static_cast<WORD>(i / kChairs), static_cast<WORD>(i % kChairs), USER_SEATED));
        stand.push_back(StatusBody(1000 + i, 0xFFFF, 0xFFFF, 0));
    }
    std::int64_t ops = 0;
    for (auto _ : state)
    {
        // A new room for each iteration, since the arrivals must meet an empty one. Building and
        // destroying it falls inside the measured time.
        Room room;
        for (const auto& r : records)
        {
            (void)room.core.Users().OnUserCome(r.data(), r.size());
            (void)room.core.Tables().OnUserCome(r.data(), r.size());
        }
        for (const auto& s : sit)
        {
            (void)room.core.Users().OnUserStatus(s.data(), s.size());
            (void)room.core.Tables().OnUserStatus(s.data(), s.size());
        }
        // Here the table model goes first, the reverse of the loops above: it handles the
        // departure before the user side has processed it.
        for (const auto& s : stand)
        {
            (void)room.core.Tables().OnUserStatus(s.data(), s.size());
            (void)room.core.Users().OnUserStatus(s.data(), s.size());
        }
        // 15,000 operations for each iteration.
        ops += 3 * kUsers;
        benchmark::DoNotOptimize(room.core.Users().GetUserManager().GetUserCount());
    }
    state.SetItemsProcessed(ops);
}
BENCHMARK(BM_ArriveSitLeave)->Unit(benchmark::kMillisecond);

// Heap bytes held per seated user (user item, index and seat map), measured once.
void BM_BytesPerUser(benchmark::State& state)
{
    const auto records = UserRecords();
    double perUser = 0;
    for (auto _ : state)
    {
        Room room;
        // Read after the records and the room are built, so neither counts towards the users.
        const std::size_t before = mallinfo2().uordblks;
        for (int i = 0; i < kUsers; ++i)
        {
            (void)room.core.Users().OnUserCome(records[i].data(), records[i].size());
            // Freed at the end of each pass, so these temporary bodies don't show in the second
            // reading.
            const auto s = StatusBody(1000 + i, static_cast<WORD>(i / kChairs), static_cast<WORD>(i % kChairs), USER_SEATED);
            (void)room.core.Tables().OnUserStatus(s.data(), s.size());
        }
        // uordblks counts bytes in use, not freed ones: a growth of 2,000,000 bytes would be 400
        // per user.
        perUser = double(mallinfo2().uordblks - before) / kUsers;
    }
    state.counters["bytes_per_user"] = perUser;
}
BENCHMARK(BM_BytesPerUser)->Iterations(1)->Unit(benchmark::kMillisecond);

// The fixed seed gives each look-up benchmark the same ids in the same order, so their times can
// be compared. The ids run from 1000 to 5999, all of them present, which is why the results are
// used without a null check. The length is a power of two so that `& 4095` can wrap the index.
std::vector<DWORD> LookupIds()
{
    std::mt19937 random(7);
    std::vector<DWORD> ids(4096);
    for (DWORD& id : ids)
        id = 1000 + random() % kUsers;
    return ids;
}

void BM_LookupManager(benchmark::State& state)
{
    CClientUserManager users;
    for (int i = 0; i < kUsers; ++i)
    {
        const tagUserData u = MakeUser(1000 + i);
        users.AddUser(&u);
    }
    const auto ids = LookupIds();
    std::size_t n = 0;
    for (auto _ : state)
    {
        // After index 4095 the mask starts again at 0, without a division in the measured loop.
        IUserItem* item = users.FindUserById(ids[n++ & 4095]);
        // Reading the score adds the cost of reaching the user's data to that of the find.
        benchmark::DoNotOptimize(item->GetUserData()->score);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupManager);

// The baseline: the map's node holds the whole record, so the score is read from the node that
// find returned.
void BM_LookupUnorderedMap(benchmark::State& state)
{
    std::unordered_map<DWORD, tagUserData> users;
    for (int i = 0; i < kUsers; ++i)
        users.emplace(1000 + i, MakeUser(1000 + i));
    const auto ids = LookupIds();
    std::size_t n = 0;
    for (auto _ : state)
    {
        auto it = users.find(ids[n++ & 4095]);
        benchmark::DoNotOptimize(it->second.score);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupUnorderedMap);

} // namespace

namespace
{
// The same look-ups as BM_LookupManager without reading the score; the difference between the two
// is the cost of getting at the user's data.
void BM_LookupManagerFindOnly(benchmark::State& state)
{
    room::CClientUserManager users;
    for (int i = 0; i < kUsers; ++i)
    {
        const tagUserData u = MakeUser(1000 + i);
        users.AddUser(&u);
    }
    const auto ids = LookupIds();
    std::size_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(users.FindUserById(ids[n++ & 4095]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupManagerFindOnly);
}
