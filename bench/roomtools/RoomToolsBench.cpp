// Refilling the seating tool's and the grouping tool's player lists with the room's 2,000 users,
// against the room user list's own fill of the same users. After the benchmarks the program
// prints the two ratios of the same run (best of several fills each).
#include "room/windows/ManualTools.h"

#include "room/core/UserManager.h"
#include "room/userdata/UserData.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{

// The program fills one shared room with users and times three ways of listing them: the plain
// user list and two tool windows. The room is built on first use through TheRoom and kept for the
// benchmarks and for main's final measurement, so all of them read the same users. Main then
// repeats each fill through BestMs and divides the tools' times by the plain list's. The room
// holds widgets, so the application object must exist before it is made and until it is destroyed.
constexpr int kUsers = 2000;

class Source final : public room::IUserListSource
{
public:
    room::IUserItem* FindUserById(DWORD id) const override { return users.FindUserById(id); }
    // Null stands for a room without a local user.
    room::IUserItem* GetMeUserItem() const override { return nullptr; }
    const std::vector<room::tagUserColumn>& GetColumnList() const override { return columns; }
    const char* GetLevelName(std::int64_t) const override { return ""; }
    room::CClientUserManager users;
    std::vector<room::tagUserColumn> columns;
};

struct Room
{
    // The columns and users go in first, so the list and both tools are set up on a room that is
    // already full.
    Room()
    {
        for (WORD id : {WORD{1}, WORD{3}, WORD{215}})
        {
            room::tagUserColumn c{};
            c.columnId = id;
            c.width = 60;
            source.columns.push_back(c);
        }
        for (int i = 0; i < kUsers; ++i)
        {
            tagUserData d{};
            d.userId = 1000 + static_cast<DWORD>(i);
            std::snprintf(d.nickname, sizeof d.nickname, "player%d", i);
            // The levels run from 0 to 12 and start again, so player 13 has level 0 like player 0.
            d.memberLevel = static_cast<BYTE>(i % 13);
            d.status = USER_FREE;
            d.table = USER_NO_TABLE;
            d.chair = USER_NO_TABLE;
            (void)source.users.AddUser(&d);
        }
        (void)list.Create(0, 0, 0, 400, 600, 1, nullptr);
        room::tagUserListInit init;
        init.source = &source;
        (void)list.Init(&init);
        room::ManualToolHooks hooks;
        hooks.users = &source.users;
        hooks.source = &source;
        desk = std::make_unique<room::CManualFixDesk>(hooks);
        grouping = std::make_unique<room::CManualFixGroup1>(hooks);
    }

    // The room user list's own fill: every user of the room, in the room's order.
    void FillRoomList()
    {
        (void)list.RemoveAllUsers();
        // The list was emptied just above, so each run adds the same users instead of piling them
        // onto those of the run before.
        for (int i = 0; i < source.users.GetUserCount(); ++i)
            if (room::IUserItem* user = source.users.GetUserAt(static_cast<WORD>(i)))
                list.AddUser(user->GetUserId());
    }

    // Declared first and so destroyed last: the list and both tools are given its address.
    Source source;
    room::CUserListCtrl list;
    std::unique_ptr<room::CManualFixDesk> desk;
    std::unique_ptr<room::CManualFixGroup1> grouping;
};

std::unique_ptr<Room> g_room;

Room& TheRoom()
{
    // Callers fetch the room before their timed loop, so building it is not measured.
    if (!g_room)
        g_room = std::make_unique<Room>();
    return *g_room;
}

void BM_RoomUserListFill(benchmark::State& state)
{
    Room& room = TheRoom();
    for (auto _ : state)
        room.FillRoomList();
}
BENCHMARK(BM_RoomUserListFill)->Unit(benchmark::kMillisecond);

void BM_SeatingRefill(benchmark::State& state)
{
    Room& room = TheRoom();
    for (auto _ : state)
        room.desk->RefreshUsers();
}
BENCHMARK(BM_SeatingRefill)->Unit(benchmark::kMillisecond);

void BM_GroupingRefill(benchmark::State& state)
{
    Room& room = TheRoom();
    for (auto _ : state)
        room.grouping->RefreshUsers(false);
}
BENCHMARK(BM_GroupingRefill)->Unit(benchmark::kMillisecond);

// Keeps the shortest of seven runs, which other load on the machine disturbs least: 5.1, 4.8 and
// 6.0 ms give 4.8. The huge start value is replaced by the first run.
double BestMs(const std::function<void()>& run)
{
    double best = 1e300;
    for (int i = 0; i < 7; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    // The windows are measured offscreen, so the benchmark also runs where there is no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Builds the room here if a filter on the command line left out the benchmarks.
    Room& room = TheRoom();
    const double list = BestMs([&] { room.FillRoomList(); });
    const double seating = BestMs([&] { room.desk->RefreshUsers(); });
    const double grouping = BestMs([&] { room.grouping->RefreshUsers(false); });
    std::printf("room list fill %.2f ms; seating refill %.2f ms (ratio %.2f); grouping refill %.2f ms (ratio %.2f)\n",
                list, seating, seating / list, grouping, grouping / list);
    // The widgets must go while the application object still exists.
    g_room.reset();
    benchmark::Shutdown();
    return 0;
}
