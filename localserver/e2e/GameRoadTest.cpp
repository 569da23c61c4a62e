// The whole game road over real processes: the room server program on a free loopback port, the
// room control object in an offscreen Qt host, and the real land program under the dummy drivers
// that the room starts when the player clicks a chair. Games run to the result and on into the
// next; the road survives a killed server, a killed game, a client sending garbage and a restart.
#include "localserver/e2e/LocalServerProcess.h"
#include "localserver/e2e/RawLink.h"
#include "localserver/e2e/RoadRoom.h"
#include "localserver/server/TotalsStore.h"

#include "room/core/RoomCore.h"
#include "room/core/TaskStore.h"
#include "room/ctrl/RoomView.h"
#include "room/windows/RoomToolDialogs.h"
#include "room/windows/TableTypes.h"
#include "testkit/ScopedEnv.h"

#include "net/packet/PacketHeader.h"
#include "outside/alertine/testing/ScriptedAlertine.h"
#include "outside/sealvorn/Sealvorn.h"
#include "platform/ByteWriter.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/TlsTrust.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace room;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

// Bounds of the waits. A sanitizer build on a busy two-core machine starts land in seconds (many
// more beside other work) and a game of three trustee players with five-second steps takes well
// under a minute.
constexpr auto kStartBound = 60s;
constexpr auto kGameBound = 180s;
constexpr DWORD kPlayer = 20001;

// The game of these tests: short steps so a silent chair is played soon, one time-out puts the
// chair on trustee (then land plays it itself); the room has no wait for computer players. The
// server plays a trustee seat itself when land's own play is later than its grace (two seconds
// after the delay by default); a sanitizer build beside a CPU hog missed that often, and the
// server counted land's late play as illegal. Here the grace is the whole step.
constexpr const char* kGameIni = R"([game]
baseScore=1
stepSeconds=10
readySeconds=3
trusteeDelaySeconds=0
trusteeGraceMs=10000
timeoutLimit=1
doubling=1
robotDelayMs=20
dealMs=0

[columns]
column1=100,3,昵称
column2=60,210,金豆
column3=60,215,积分
)";

struct Totals
{
    long long beans = 0, score = 0, wins = 0, losses = 0, flees = 0;
    [[nodiscard]] long long Games() const { return wins + losses; }
};

// The player's stored totals (zeros without a row). The server writes the file; this only reads.
Totals ReadTotals(const fs::path& database, DWORD userId)
{
    Totals t;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT beans, score, wins, losses, flees FROM totals WHERE user_id = ?", -1, &s,
                               nullptr) == SQLITE_OK)
        {
            sqlite3_bind_int64(s, 1, userId);
            if (sqlite3_step(s) == SQLITE_ROW)
                t = {sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2),
                     sqlite3_column_int64(s, 3), sqlite3_column_int64(s, 4)};
            sqlite3_finalize(s);
        }
    }
    sqlite3_close(db);
    return t;
}

// The task the room's store has running (its id and value), or {0, 0} when none runs.
std::pair<DWORD, DWORD> RunningTask(const CTaskStore& store)
{
    for (const auto& [seq, entry] : store.ProgressEntries())
        if (entry.state == 1)
            return {entry.taskId, entry.items.empty() ? 0 : entry.items.front().value};
    return {0, 0};
}

// One number of the server's file (0 when there is none). Read only.
long long Stored(const fs::path& database, const char* sql, DWORD userId)
{
    long long value = 0;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK)
        {
            sqlite3_bind_int64(s, 1, userId);
            if (sqlite3_step(s) == SQLITE_ROW)
                value = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
    }
    sqlite3_close(db);
    return value;
}

// The task lines land's marquee was given (task id, tab, text in code page 936), in order.
std::vector<std::string> TaskLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("");
}

// True while the process exists and has not ended (a zombie counts as ended).
bool ProcessLives(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// This process's children called `name`: all of them, or only those that have ended and wait to
// be reaped (zombies).
int Children(const std::string& name, bool endedOnly)
{
    int count = 0;
    for (const e2e::ChildProcess& child : e2e::ChildrenOfThisProcess())
        if ((!endedOnly || child.state == 'Z') && child.name == name)
            ++count;
    return count;
}

// One player's room: the room control object with its own window, as the lobby holds it.
class PlayerRoom
{
public:
    // `shots`: land saves its deal, play and result pictures there (none when empty).
    // `library`: the room library's folder (default: the program folder).
    // `moreEnv`: more of land's environment ("NAME=value").
    PlayerRoom(platform::IUiDispatcher& ui, const platform::IClock& clock, const fs::path& folder, DWORD userId,
               const std::string& shots = {}, const std::string& library = {},
               const std::vector<std::string>& moreEnv = {})
        : m_userId(userId)
    {
        const fs::path own = folder / ("player-" + std::to_string(userId));
        fs::create_directories(own);
        room::RoomViewEnv env = e2e::PlayerRoomEnv(ui, clock, own, shots, library);
        env.gameEnv.insert(env.gameEnv.end(), moreEnv.begin(), moreEnv.end());
        m_view = new CRefImpl<CRoomView>(std::move(env));
        m_view->AddRef();
        m_parent.resize(1024, 700);
    }
    ~PlayerRoom()
    {
        m_view->Release();
        platform::qttest::Flush();
    }

    // Create, InitRoom and EnterRoom as the lobby calls them, for the server on `port`.
    [[nodiscard]] bool Enter(int port)
    {
        if (!m_view->Create(0x50000000, 0, 0, 1024, 700, 1, &m_parent))
            return false;
        m_info = tagRoomStartInfo{};
        m_info.userId = m_userId;
        std::snprintf(m_info.logonText, sizeof m_info.logonText, "guest");
        std::snprintf(m_info.roomServer1.host, sizeof m_info.roomServer1.host, "127.0.0.1");
        m_info.roomServer1.port = static_cast<WORD>(port);
        m_info.gameId = 1;
        m_info.roomId = 1;
        std::snprintf(m_info.exeName, sizeof m_info.exeName, "land");
        m_info.sink = &m_sink;
        return m_view->InitRoom(&m_info) && m_view->EnterRoom(0);
    }
    [[nodiscard]] bool InRoom() { return Core().Protocol().GetState() == kLinkInRoom; }
    // The player's own record as the room shows it (null before the log-on).
    [[nodiscard]] const tagUserData* Me()
    {
        const IUserItem* me = Core().Users().GetMeUserItem();
        return me ? me->GetUserData() : nullptr;
    }
    // A click on a chair, as the table area reports it.
    void ClickChair(WORD table, WORD chair) { m_view->OnTableEvent(TABLE_EVENT_SEAT_CLICK, table, chair); }
    void Screenshot(const char* name)
    {
        m_view->HideLoading();
        platform::qttest::Flush();
        platform::qttest::SaveScreenshot(*m_view->GetHwnd(), "e2e", name);
    }

    CRoomCore& Core() { return *m_view->Core(); }
    CIPCChannel& Channel() { return *m_view->Channel(); }
    CRoomView& View() { return *m_view; }
    e2e::EventSink& RoomSink() { return m_sink; }

private:
    DWORD m_userId;
    QWidget m_parent;
    e2e::EventSink m_sink;
    tagRoomStartInfo m_info;
    CRefImpl<CRoomView>* m_view = nullptr;
};

class GameRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("land-e2e-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_ini = m_folder / "room.ini";
        std::ofstream(m_ini) << e2e::kRoadRoomIni << kGameIni << MoreIni();
        m_database = m_folder / "totals.sqlite";
        ASSERT_TRUE(fs::is_regular_file(platform::ProgramFolder() + "/land/land")) << "land is built";
        StartServer();
    }
    void TearDown() override
    {
        m_rooms.clear();
        if (m_server)
            m_server->Kill();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    // More sections of the server's ini.
    [[nodiscard]] virtual std::string MoreIni() const { return {}; }
    void StartServer()
    {
        std::string error;
        m_server = e2e::LocalServerProcess::Start(platform::ProgramFolder() + "/localserver", m_ini.string(),
                                                  m_database.string(), kStartBound, error);
        ASSERT_TRUE(m_server) << error;
    }
    bool Spin(const std::function<bool()>& done, std::chrono::milliseconds bound = kGameBound)
    {
        return platform::qttest::SpinUntil(done, bound);
    }
    // A room for `userId`, entered and logged on.
    PlayerRoom& Enter(DWORD userId, const std::string& shots = {}, const std::string& library = {},
                      const std::vector<std::string>& moreEnv = {})
    {
        m_rooms.push_back(std::make_unique<PlayerRoom>(m_ui, m_clock, m_folder, userId, shots, library, moreEnv));
        PlayerRoom& room = *m_rooms.back();
        EXPECT_TRUE(room.Enter(m_server->Port()));
        EXPECT_TRUE(Spin([&] { return room.InRoom() && room.Me(); }, kStartBound)) << "logged on";
        return room;
    }
    // Clicks the chair and waits until land has started and connected.
    void Sit(PlayerRoom& room, WORD table, WORD chair)
    {
        room.ClickChair(table, chair);
        ASSERT_TRUE(Spin([&] { return room.Channel().IsConnected(); }, kStartBound))
            << "land connects; seat " << room.Me()->table << "/" << room.Me()->chair << " status "
            << int(room.Me()->status) << " running " << room.Channel().IsGameRunning();
    }
    // Lets the room's one-second watch see a game that has ended.
    void NoticeEndedGame(PlayerRoom& room)
    {
        m_clock.Advance(1s);
        m_ui.RunDueTimers();
        ASSERT_TRUE(Spin([&] { return !room.Channel().IsGameRunning(); }, kStartBound)) << "the room notices";
    }
    // Waits until the player's stored games reach `games`.
    bool WaitForGames(DWORD userId, long long games)
    {
        return Spin([&] { return ReadTotals(m_database, userId).Games() >= games; });
    }

    platform::ManualClock m_clock;
    platform::QtDispatcher m_ui{m_clock};
    alertine::ScriptedAlertine m_boxes{alertine::kResultYes};
    fs::path m_folder;
    fs::path m_ini;
    fs::path m_database;
    std::unique_ptr<e2e::LocalServerProcess> m_server;
    std::vector<std::unique_ptr<PlayerRoom>> m_rooms;
};

TEST_F(GameRoad, APlayerSitsDownPlaysToTheResultAndIntoTheNextGameThenLeaves)
{
    // land's pictures go beside the room's, under the test output folder.
    const char* out = std::getenv("LAND_TEST_OUT");
    const fs::path shots = fs::path(out ? out : m_folder.c_str()) / "e2e";
    fs::create_directories(shots);
    for (const char* name : {"land_deal.bmp", "land_play.bmp", "land_result.bmp"})
        fs::remove(shots / name);
    PlayerRoom& room = Enter(kPlayer, shots.string());
    EXPECT_EQ(room.RoomSink().codes, std::vector<DWORD>{kRoomEventLoggedOn});
    room.Screenshot("room_entered");
    Sit(room, 0, 0);
    const pid_t land = room.Channel().GamePid();
    ASSERT_GT(land, 0);

    ASSERT_TRUE(Spin([&] { return room.Core().Tables().IsTablePlaying(0); }, kStartBound))
        << "land gets ready, computer players fill the table and the game starts";
    room.Screenshot("room_deal");
    ASSERT_TRUE(WaitForGames(kPlayer, 1)) << "the game reaches the result";
    room.Screenshot("room_result");
    EXPECT_TRUE(Spin([&] { return fs::exists(shots / "land_result.bmp"); }, kStartBound)) << "land drew the result";
    for (const char* name : {"land_deal", "land_play", "land_result"})
    {
        // The engine writes bitmaps; reviewers get pictures like the room's.
        const QImage picture(QString::fromStdString((shots / (std::string(name) + ".bmp")).string()));
        EXPECT_FALSE(picture.isNull()) << name;
        // The dummy video driver's desktop is 1024 x 768: land takes the small layout, whose window
        // (title bar and view) fits it.
        EXPECT_EQ(picture.width(), 800) << name;
        EXPECT_EQ(picture.height(), 600 + 32) << name;
        (void)picture.save(QString::fromStdString((shots / (std::string(name) + ".png")).string()));
    }

    // The player was put on trustee by his first time-out; a trustee player still idle when the
    // ready clock runs out leaves the table, and land ends. The room notices and stands him up.
    ASSERT_TRUE(Spin([&] { return !ProcessLives(land); }, kStartBound)) << "land ends after the ready clock";
    NoticeEndedGame(room);
    ASSERT_TRUE(Spin([&] { return room.Me()->table == USER_NO_TABLE; }, kStartBound)) << "stood up";

    // He sits down again (a player takes more than the room's three seconds between two sits):
    // a new land, and the next game starts.
    m_clock.Advance(3s);
    Sit(room, 0, 0);
    const pid_t secondLand = room.Channel().GamePid();
    ASSERT_TRUE(Spin([&] { return room.Core().Tables().IsTablePlaying(0) && room.Me()->status == USER_PLAYING; }))
        << "the next game starts";
    room.Screenshot("room_next_game");

    ASSERT_TRUE(WaitForGames(kPlayer, 2)) << "the second game reaches the result";

    // While land runs the room will not be left; once land has ended the player leaves.
    ASSERT_TRUE(Spin([&] { return !ProcessLives(secondLand); }, kStartBound));
    NoticeEndedGame(room);
    EXPECT_TRUE(room.View().CloseRoom(false));
    EXPECT_EQ(room.RoomSink().codes.back(), kRoomEventClosed);

    const auto report = m_server->Stop(10s);
    ASSERT_TRUE(report) << "the server reports when it stops";
    EXPECT_EQ(report->games, 2u);
    EXPECT_EQ(report->illegal, 0u) << "every move the referee received was legal";
    EXPECT_EQ(report->refused, 0u);
    const Totals totals = ReadTotals(m_database, kPlayer);
    EXPECT_EQ(totals.Games(), 2);
    EXPECT_EQ(totals.flees, 0);
}

TEST_F(GameRoad, ThreePlayersInThreeRoomsPlayOneGameAtOneTable)
{
    const DWORD players[] = {kPlayer, kPlayer + 1, kPlayer + 2};
    std::vector<PlayerRoom*> rooms;
    for (const DWORD id : players)
        rooms.push_back(&Enter(id));
    for (WORD chair = 0; chair < 3; ++chair)
        Sit(*rooms[chair], 1, chair);
    ASSERT_TRUE(Spin([&] {
        return std::all_of(rooms.begin(), rooms.end(), [](PlayerRoom* r) { return r->Me()->status == USER_PLAYING; });
    }, kStartBound)) << "the three are at the table and the game starts";
    for (WORD chair = 0; chair < 3; ++chair)
        EXPECT_EQ(rooms[0]->Core().Tables().GetSeatUser(1, chair)->GetUserData()->userId, players[chair])
            << "no computer player took a chair";
    for (const DWORD id : players)
        EXPECT_TRUE(WaitForGames(id, 1)) << id << " sees the result";

    const auto report = m_server->Stop(10s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->games, 1u);
    EXPECT_EQ(report->illegal, 0u) << "every move of the three lands was legal";
    long long scoreSum = 0;
    for (const DWORD id : players)
        scoreSum += ReadTotals(m_database, id).score;
    EXPECT_EQ(scoreSum, 0) << "what the landlord wins the farmers lose";
}

// The game tasks over the real programs: the server gives the player his tasks with the room's
// data, the room keeps them and hands them to each land it starts; a game played moves the
// running task in the room and in land's marquee; the second game finishes it, pays its reward
// into the stored beans and starts the next task. A restarted server pays nothing again.
TEST_F(GameRoad, TasksMoveWithEachGameAndTheirRewardIsPaidOnce)
{
    const fs::path results = m_folder / "results.txt";
    PlayerRoom& room = Enter(kPlayer, {}, {}, {"LAND_RESULT_FILE=" + results.string()});
    const CTaskStore& tasks = room.Core().Protocol().GetTaskStore();
    ASSERT_TRUE(Spin([&] { return tasks.Tasks().size() == 3 && RunningTask(tasks) == std::pair<DWORD, DWORD>{1, 0}; },
                     kStartBound))
        << "the room has the tasks, the first one running";
    EXPECT_NE(tasks.GetUnfinishedTaskText().find(Gbk("再玩2局")), std::string::npos);

    Sit(room, 0, 0);
    pid_t land = room.Channel().GamePid();
    ASSERT_TRUE(WaitForGames(kPlayer, 1));
    ASSERT_TRUE(Spin([&] { return RunningTask(tasks) == std::pair<DWORD, DWORD>{1, 1}; }, kStartBound))
        << "one game played: " << RunningTask(tasks).second;
    EXPECT_NE(tasks.GetUnfinishedTaskText().find(Gbk("再玩1局")), std::string::npos);
    EXPECT_EQ(Stored(m_database, "SELECT done FROM game_tasks WHERE user_id = ?1 AND task_id = 1", kPlayer), 0);
    const fs::path lines = m_folder / ("player-" + std::to_string(kPlayer)) / "tasks.txt";
    const std::string progress = "1\t" + Gbk("任务:新手上路 局数(1/2) 奖励:200豆");
    EXPECT_TRUE(Spin([&] {
        const auto shown = TaskLines(lines);
        return std::find(shown.begin(), shown.end(), progress) != shown.end();
    }, kStartBound)) << "land's marquee shows the progress";
    ASSERT_FALSE(TaskLines(lines).empty());
    EXPECT_EQ(TaskLines(lines).front(), "1\t" + Gbk("任务:新手上路 局数(0/2) 奖励:200豆"))
        << "land shows the running task from the moment it opens";
    const auto lastNote = [&] {
        const auto shown = TaskLines(results);
        return shown.empty() ? std::string("-") : shown.back().substr(shown.back().rfind('\t') + 1);
    };
    EXPECT_TRUE(Spin([&] { return lastNote() == ""; }, kStartBound)) << "a game that pays no reward has no note";

    ASSERT_TRUE(Spin([&] { return !ProcessLives(land); }, kStartBound)) << "land ends after the ready clock";
    NoticeEndedGame(room);
    ASSERT_TRUE(Spin([&] { return room.Me()->table == USER_NO_TABLE; }, kStartBound));
    m_clock.Advance(3s);
    Sit(room, 0, 0);
    land = room.Channel().GamePid();
    ASSERT_TRUE(WaitForGames(kPlayer, 2));
    ASSERT_TRUE(Spin([&] { return RunningTask(tasks) == std::pair<DWORD, DWORD>{2, 0}; }, kStartBound))
        << "the first task is done and the second one runs";
    EXPECT_EQ(Stored(m_database, "SELECT done FROM game_tasks WHERE user_id = ?1 AND task_id = 1", kPlayer), 1);
    // A game's beans are its score: what the beans hold beyond the start and the games is the reward.
    const Totals paid = ReadTotals(m_database, kPlayer);
    EXPECT_EQ(paid.beans - paid.score, 1000 + 200) << "the reward is paid once";
    EXPECT_TRUE(Spin([&] { return room.Me()->beans == paid.beans; }, kStartBound)) << "the room shows it";
    for (const std::string& line : {"1\t" + Gbk("任务:新手上路 完成 奖励:200豆"), "1\t" + Gbk("豆200,  完成任务,现在赠送"),
                                    "2\t" + Gbk("任务:小试牛刀 赢局(0/2) 奖励:300豆")})
        EXPECT_TRUE(Spin([&] {
            const auto shown = TaskLines(lines);
            return std::find(shown.begin(), shown.end(), line) != shown.end();
        }, kStartBound)) << "land's marquee shows " << line;
    EXPECT_TRUE(Spin([&] { return lastNote() == Gbk("完成任务“新手上路”，奖励200豆"); }, kStartBound))
        << "the result the reward came with says so under its rows: " << lastNote();
    ASSERT_TRUE(Spin([&] { return !ProcessLives(land); }, kStartBound));
    NoticeEndedGame(room);

    // The server again on the same file: the first task stays done and paid, the second runs.
    const auto report = m_server->Stop(10s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->illegal, 0u);
    m_rooms.clear();
    StartServer();
    PlayerRoom& again = Enter(kPlayer);
    const CTaskStore& kept = again.Core().Protocol().GetTaskStore();
    ASSERT_TRUE(Spin([&] { return RunningTask(kept) == std::pair<DWORD, DWORD>{2, 0}; }, kStartBound));
    EXPECT_EQ(again.Me()->beans, paid.beans);
    EXPECT_EQ(ReadTotals(m_database, kPlayer).beans, paid.beans);
}

class GameRoadFaults : public GameRoad
{
protected:
    // Enters, sits at table 0 and waits until the game runs with the player in it.
    PlayerRoom& EnterAndPlay(pid_t& land)
    {
        PlayerRoom& room = Enter(kPlayer);
        Sit(room, 0, 0);
        land = room.Channel().GamePid();
        EXPECT_TRUE(
            Spin([&] { return room.Core().Tables().IsTablePlaying(0) && room.Me()->status == USER_PLAYING; },
                 kStartBound))
            << "the game runs";
        return room;
    }
};

TEST_F(GameRoadFaults, AKilledServerIsNoticedByTheRoomAndEndsLand)
{
    pid_t land = 0;
    PlayerRoom& room = EnterAndPlay(land);
    ASSERT_GT(land, 0);
    m_server->Kill();
    ASSERT_TRUE(Spin([&] { return !room.InRoom(); }, kStartBound)) << "the room sees its link end";
    ASSERT_TRUE(Spin([&] { return !ProcessLives(land); }, kStartBound)) << "land ends";
    NoticeEndedGame(room);
    room.Screenshot("room_server_gone");
    EXPECT_TRUE(room.View().CloseRoom(false)) << "a room without its server can be left";
    EXPECT_EQ(room.RoomSink().codes.back(), kRoomEventClosed);
    m_server.reset();
}

TEST_F(GameRoadFaults, AKilledLandIsAFleeAndAComputerPlayerFinishesTheChair)
{
    pid_t land = 0;
    PlayerRoom& room = EnterAndPlay(land);
    ASSERT_GT(land, 0);
    ASSERT_EQ(::kill(land, SIGKILL), 0);
    ASSERT_TRUE(Spin([&] { return !ProcessLives(land); }, kStartBound));
    NoticeEndedGame(room);
    ASSERT_TRUE(Spin([&] { return room.Me()->table == USER_NO_TABLE; }, kStartBound)) << "the seat is given up";
    EXPECT_TRUE(Spin([&] { return ReadTotals(m_database, kPlayer).flees == 1; })) << "the flee is stored";
    ASSERT_TRUE(Spin([&] { return !room.Core().Tables().IsTablePlaying(0); })) << "the game is played out";
    EXPECT_TRUE(room.InRoom()) << "the room stays";

    const auto report = m_server->Stop(10s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->games, 1u);
    EXPECT_EQ(report->illegal, 0u);
}

// A hand given up beside another person: the leaver's land dies, a computer player finishes his
// chair and the other person's land shows the result. Each row of that result shows what the
// store moved for the chair's player, the leaver's too, and the rows sum as the store does.
TEST_F(GameRoadFaults, AHandGivenUpShowsTheOthersWhatTheStoreMovedForEveryChair)
{
    constexpr DWORD kLeaver = 20041;
    constexpr DWORD kStayer = 20042;
    const fs::path results = m_folder / "results.txt";
    PlayerRoom& leaver = Enter(kLeaver);
    PlayerRoom& stayer = Enter(kStayer, {}, {}, {"LAND_RESULT_FILE=" + results.string()});
    leaver.ClickChair(0, 0);
    stayer.ClickChair(0, 1);
    ASSERT_TRUE(Spin([&] { return leaver.Channel().IsConnected() && stayer.Channel().IsConnected(); }, kStartBound));
    ASSERT_EQ(stayer.Me()->chair, 1) << "both people sit at the table";
    ASSERT_TRUE(Spin([&] { return leaver.Me()->status == USER_PLAYING && stayer.Me()->status == USER_PLAYING; },
                     kStartBound))
        << "the game runs";
    const std::string leaverName(leaver.Me()->nickname, ::strnlen(leaver.Me()->nickname, sizeof leaver.Me()->nickname));
    const pid_t land = leaver.Channel().GamePid();
    ASSERT_EQ(::kill(land, SIGKILL), 0);
    ASSERT_TRUE(WaitForGames(kStayer, 1)) << "a computer player finishes the chair and the game ends";
    ASSERT_TRUE(Spin([&] { return !TaskLines(results).empty(); }, kStartBound)) << "the result comes up";

    const Totals left = ReadTotals(m_database, kLeaver);
    const Totals stayed = ReadTotals(m_database, kStayer);
    EXPECT_EQ(left.flees, 1);
    EXPECT_EQ(left.Games(), 0) << "the game is his flight, not a win or a loss";
    // Rows: chair, name, score, beans, double factor (own, right, left), then the note.
    std::vector<std::string> cells;
    std::istringstream line(TaskLines(results).front());
    for (std::string cell; std::getline(line, cell, '\t');)
        cells.push_back(cell);
    ASSERT_GE(cells.size(), 15u) << TaskLines(results).front();
    long long scoreSum = 0;
    long long beanSum = 0;
    for (int row = 0; row < 3; ++row)
    {
        const int chair = std::stoi(cells[row * 5]);
        const long long score = std::stoll(cells[row * 5 + 2]);
        const long long beans = std::stoll(cells[row * 5 + 3]);
        const int factor = std::stoi(cells[row * 5 + 4]);
        scoreSum += score;
        beanSum += beans;
        EXPECT_GE(factor, 1) << "chair " << chair << " shows its double factor";
        if (chair == 0)
        {
            EXPECT_EQ(cells[row * 5 + 1], leaverName) << "the leaver's row keeps his name";
            EXPECT_EQ(score, left.score) << "the leaver's score as stored";
            EXPECT_EQ(beans, left.beans - 1000) << "the leaver's beans as stored";
        }
        else if (chair == 1)
        {
            EXPECT_EQ(score, stayed.score);
            EXPECT_EQ(beans, stayed.beans - 1000);
        }
    }
    EXPECT_NE(left.score, 0) << "the leaver's chair moved";
    EXPECT_EQ(scoreSum, 0) << "what the landlord wins the farmers lose";
    EXPECT_EQ(beanSum, 0) << "the beans moved sum to nothing, as in the store";
}

TEST_F(GameRoadFaults, GarbageFromOneClientClosesOnlyItsLinkAndARestartKeepsTheTotals)
{
    pid_t land = 0;
    PlayerRoom& room = EnterAndPlay(land);

    // A log-on packet three bytes long.
    e2e::RawLink raw(m_server->Port());
    ASSERT_TRUE(raw.Connected());
    std::vector<std::uint8_t> packet(12);
    PacketHeader h;
    h.Size = 15;
    h.Flag = 1;
    h.Version = 'A';
    h.MainCmd = ROOM_MAIN_LOGON;
    h.SubCmd = LOGON_SUB_REQUEST;
    net::EncodePacketHeader(packet.data(), h);
    packet.insert(packet.end(), {1, 2, 3});
    ASSERT_TRUE(raw.Send(packet));
    EXPECT_TRUE(raw.ClosedWithin(10s)) << "the server closes the garbage link";

    ASSERT_TRUE(WaitForGames(kPlayer, 1)) << "the player's game goes on to the result";
    EXPECT_TRUE(room.InRoom());
    const auto report = m_server->Stop(10s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->refused, 1u);
    EXPECT_EQ(report->illegal, 0u);
    const Totals before = ReadTotals(m_database, kPlayer);
    m_rooms.clear(); // land and the room go with the server

    // The restarted server on the same file knows the player's totals and sends them to his room.
    StartServer();
    PlayerRoom& again = Enter(kPlayer);
    ASSERT_NE(again.Me(), nullptr);
    EXPECT_EQ(again.Me()->beans, before.beans);
    EXPECT_EQ(again.Me()->score, before.score);
    EXPECT_EQ(static_cast<long long>(again.Me()->wins + again.Me()->losses), before.Games());
    EXPECT_EQ(ReadTotals(m_database, kPlayer).Games(), 1);
}

// Two rooms on one server: A locks his table with a password and sits; B is asked for the
// password and sits beside him; a private line shows in both rooms' chat windows; A's fireworks
// reach B's room, which plays the fireworks program over the desktop until its show ends.
TEST_F(GameRoad, TwoRoomsShareALockedTableAPrivateLineAndFireworks)
{
    const fs::path built = platform::ProgramFolder();
    if (!fs::exists(built / "fireworks") || !fs::is_directory(built / "FireWorks"))
        GTEST_SKIP() << "the fireworks program is not built in this selection of modules";
    // A's room library has no fireworks configuration: only B's room can start the show.
    const fs::path libraryA = m_folder / "library-a";
    fs::create_directories(libraryA);
    for (const auto& entry : fs::directory_iterator(built))
        if (entry.path().filename() != "cfg")
            fs::create_symlink(entry.path(), libraryA / entry.path().filename());
    fs::create_directories(m_folder / "run");
    fs::permissions(m_folder / "run", fs::perms::owner_all, fs::perm_options::replace);
    const testkit::ScopedEnv state("XDG_STATE_HOME", (m_folder / "state").c_str());
    const testkit::ScopedEnv data("XDG_DATA_HOME", (m_folder / "data").c_str());
    const testkit::ScopedEnv runtime("XDG_RUNTIME_DIR", (m_folder / "run").c_str());

    constexpr DWORD kA = 20011;
    constexpr DWORD kB = 20012;
    PlayerRoom& a = Enter(kA, {}, libraryA.string());
    PlayerRoom& b = Enter(kB);

    // A's settings carry a password; the rules go out and A sits at table 1.
    a.Core().Data().SetTablePassword("abc");
    ASSERT_TRUE(a.Core().Protocol().SendTableRules());
    a.ClickChair(1, 0);
    ASSERT_TRUE(Spin([&] { return b.Core().Tables().IsTableLocked(1); }, kStartBound)) << "B sees the lock";

    // B clicks a chair there: the password dialog asks, B types it.
    int asked = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = dynamic_cast<CEnterPWD*>(QApplication::activeModalWidget()))
        {
            ++asked;
            dialog->Edit()->setText(QStringLiteral("abc"));
            dialog->accept();
        }
    });
    answer.start(10);
    b.ClickChair(1, 1);
    answer.stop();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(Spin([&] { return b.Me()->table == 1 && b.Me()->chair == 1; }, kStartBound)) << "B sits";

    // A private line: B's room opens a window for A, A's room shows the echo in B's window.
    ASSERT_TRUE(a.Core().Protocol().SendPrivateChat(kB, "hello <b>", 0));
    const auto shows = [](PlayerRoom& room, DWORD peer) {
        CPrivateChatTable* chats = room.View().PrivateChats();
        CChatWndDlg* window = chats ? chats->Find(peer) : nullptr;
        return window && window->isVisible() && window->ShownText().contains(QStringLiteral("hello <b>"));
    };
    EXPECT_TRUE(Spin([&] { return shows(b, kA) && shows(a, kB); }, kStartBound)) << "both rooms show the line";

    // A's fireworks prop (one he holds, as the shop sells it): every room gets the effect; B's
    // room plays it.
    {
        localserver::CTotalsStore store;
        std::string error;
        ASSERT_TRUE(store.Open(m_database.string(), error)) << error;
        ASSERT_EQ(store.Buy(kA, 4, 0, 0, localserver::PlayerTotals{}).result, localserver::BuyResult::Bought);
    }
    a.View().Commands()->UsePropOnUserWithText(4, "boom", 2);
    const fs::path log = m_folder / "state/Corvessa/CorvessaGame/fireworks.log";
    const auto ended = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(Spin([&] { return ended().find("exit") != std::string::npos; }, 60s)) << "the show ends by itself";
    EXPECT_NE(ended().find("2.swf\t10\texit 1"), std::string::npos) << ended();
    // The room reaps the show when it ends: no finished process stays behind until the next show.
    EXPECT_TRUE(Spin([&] { return Children("fireworks", false) == 0; }, 60s))
        << Children("fireworks", true) << " ended fireworks process(es) not reaped";
}

// The magic faces over the real programs. The game shop's page sells a face; the server sends
// the room the face's entry of the list and the room hands it to the running land, whose picker
// holds it usable. land throws it at the other player of the table (as a click on his seat does),
// the server announces it to the table, and both lands play it on the thrower's avatar and then
// on the target's and say so in the chat. A face not owned is refused: the thrower's chat says
// why and no land plays it.
class MagicFaceRoad : public GameRoad
{
protected:
    static constexpr const char* kCheckText = "magic-road-check";
    [[nodiscard]] std::string MoreIni() const override
    {
        return std::string("[web]\nport=0\nCheckText=") + kCheckText + "\n";
    }
    // What land wrote of its magic faces (LAND_MAGIC_FILE), one entry per line.
    [[nodiscard]] std::vector<std::string> MagicLines(DWORD userId) const
    {
        std::ifstream in(MagicFile(userId));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    [[nodiscard]] std::string Dump(DWORD userId) const
    {
        std::string all;
        for (const std::string& line : MagicLines(userId))
            all += line + "\n";
        return all;
    }
    [[nodiscard]] bool Wrote(DWORD userId, const std::string& line) const
    {
        const std::vector<std::string> lines = MagicLines(userId);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    [[nodiscard]] bool WroteLineWith(DWORD userId, const std::string& utf8) const
    {
        const std::string gbk = platform::Utf8ToGbk(utf8).value_or(std::string("?"));
        const std::vector<std::string> lines = MagicLines(userId);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l)
                           { return l.starts_with("line\t") && l.find(gbk) != std::string::npos; });
    }
    [[nodiscard]] fs::path MagicFile(DWORD userId) const { return m_folder / ("magic-" + std::to_string(userId) + ".txt"); }
    // The player's land finds the magic faces in his data folder, where the lobby downloads them.
    void GiveMagicFaces(DWORD userId)
    {
        const fs::path to = m_folder / ("player-" + std::to_string(userId)) / "data/Corvessa/CorvessaGame/Avata/magicface";
        fs::create_directories(to);
        fs::copy(fs::path(platform::ProgramFolder()) / "magicface", to, fs::copy_options::recursive);
    }
    // A page of the HTTPS side for the player, redirects followed.
    std::string ShopPage(DWORD userId, const std::string& query)
    {
        if (m_webPort == 0)
            m_webPort = m_server->ServicePort("web", kStartBound); // read once from the server's output
        EXPECT_GT(m_webPort, 0) << "the HTTPS side listens";
        platform::HttpOptions http;
        const auto pin = platform::CertificateKeyPinFromPemFile(m_folder / "localserver-cert.pem");
        EXPECT_TRUE(pin) << "the certificate lies beside the database";
        if (pin)
            http.pinSha256 = platform::KeyPinHex(*pin);
        http.proxyMode = platform::ProxyMode::None;
        http.totalTimeout = 30s;
        const std::string url = "https://127.0.0.1:" + std::to_string(m_webPort) + "/web?" + query +
                                "&userid=" + std::to_string(userId) +
                                "&code=" + sealvorn::Digest(std::to_string(userId) + kCheckText);
        const platform::HttpResponse answer = platform::HttpGet(url, http);
        EXPECT_TRUE(answer.Ok()) << answer.message << " " << query;
        return answer.body;
    }
    int m_webPort = 0;
};

TEST_F(MagicFaceRoad, AFaceBoughtIsListedThrownAnnouncedAndPlayedOnBothSeatsAndOneNotOwnedIsRefused)
{
    constexpr DWORD kA = 20031;
    constexpr DWORD kB = 20032;
    constexpr DWORD kRose = 201; // 100 beans
    constexpr DWORD kBomb = 203;
    GiveMagicFaces(kA);
    GiveMagicFaces(kB);
    PlayerRoom& a = Enter(kA, {}, {}, {"LAND_MAGIC_FILE=" + MagicFile(kA).string(), "LAND_MAGIC_THROW=" + std::to_string(kRose)});
    PlayerRoom& b = Enter(kB, {}, {}, {"LAND_MAGIC_FILE=" + MagicFile(kB).string()});
    Sit(a, 2, 0);
    Sit(b, 2, 1);
    ASSERT_TRUE(Spin([&] { return Wrote(kA, "usable\t") && Wrote(kB, "usable\t"); }, kStartBound))
        << "both pickers are up and hold nothing usable";

    // The bomb, never bought, thrown at B as land sends a throw.
    std::uint8_t bomb[16] = {};
    platform::ByteWriter w(bomb, sizeof bomb);
    for (const DWORD v : {kA, kB, kBomb, DWORD{0}})
        (void)w.WriteU32LE(v);
    ASSERT_TRUE(a.Core().Protocol().SendData(101, 700, bomb, sizeof bomb));
    EXPECT_TRUE(Spin([&] { return WroteLineWith(kA, "您没有“炸弹”"); }, kStartBound)) << "A's chat says why";

    // The game shop sells the rose: the beans are taken once and A's land holds it usable.
    const std::string shop = ShopPage(kA, "urlid=11");
    EXPECT_NE(shop.find("id=\"face201\""), std::string::npos) << "the shop lists the picker's faces";
    EXPECT_NE(ShopPage(kA, "urlid=11&buy=201").find("购买成功"), std::string::npos);
    EXPECT_EQ(ReadTotals(m_database, kA).beans, 1000 - 100);
    ASSERT_TRUE(Spin([&] { return Wrote(kA, "usable\t201"); }, kStartBound)) << "the list reaches A's picker";

    // A's land throws it at B: both lands play it on A's avatar, then on B's, and say so.
    ASSERT_TRUE(Spin([&] { return Wrote(kA, "throw\t20032\t201"); }, kStartBound));
    for (const DWORD seat : {kA, kB})
    {
        EXPECT_TRUE(Spin([&] { return Wrote(seat, "play\t20031\t201\t1") && Wrote(seat, "play\t20032\t-201\t1"); },
                         kStartBound))
            << seat << " plays the rose on both avatars:\n" << Dump(seat);
        EXPECT_TRUE(WroteLineWith(seat, "使用玫瑰道具。")) << seat << "'s chat announces it";
        for (const std::string& line : MagicLines(seat))
            EXPECT_EQ(line.find("\t203"), std::string::npos) << seat << " never plays the refused bomb: " << line;
    }
    EXPECT_FALSE(WroteLineWith(kB, "您没有")) << "the refusal goes to the thrower only";
}

} // namespace
