// A room opened the lobby's way, from the tree's node to the room's logged-on event (start record
// from node, game and account, room control, tab in the room tab bar, enter), against the room
// launcher's direct CreateRoomCtrl, InitRoom and EnterRoom to the same local server.
#include "lobby/app/RoomOpening.h"

#include "localserver/e2e/LocalServerProcess.h"
#include "outside/roomcorrasel/RoomCorrasel.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lives on the stack of one iteration, so the reference counts are constants and nothing deletes
// it. The room has to be closed and released before the iteration ends, while the sink still
// exists.
struct Sink final : room::IGameRoomSink
{
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    void OnRoomEvent(const room::tagRoomEvent* e) override
    {
        // The event is looked at only when a copy of the record could be made. The |= keeps the
        // flag set, so later events cannot clear it.
        if (auto copy = orvantis::CopyEventRecord(e, orvantis::kRoomEventSize))
            loggedOn |= e->code == room::kRoomEventLoggedOn;
    }
    bool loggedOn = false;
};

// The server, the libraries and the windows, shared by both benchmarks.
struct World
{
    World()
    {
        folder = fs::temp_directory_path() / ("bench-lobby-rooms-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the server starts. Port 0 leaves the choice of a port to the system; the
        // benchmarks ask the server for the real one.
        std::ofstream(folder / "room.ini") << "[room]\nid=31\nname=bench\nport=0\ntables=20\ngameId=1\n"
                                              "program=land\nopenAccounts=1\nheartbeatMs=10000\ndeadLinkMs=60000\n"
                                              "maxConnections=256\n\n[columns]\ncolumn1=100,3,name\n";
        std::string error;
        server = e2e::LocalServerProcess::Start(platform::ProgramFolder() + "/localserver",
                                                (folder / "room.ini").string(), (folder / "totals.sqlite").string(),
                                                30s, error);
        if (!server)
            std::abort();
        const std::string out = platform::ProgramFolder();
        // RTLD_NOW resolves the symbols here and not during a timed opening. The handles are not
        // closed, so the functions taken from the libraries stay valid until the program ends.
        void* roomLibrary = ::dlopen((out + "/libTabrinth.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        void* barLibrary = ::dlopen((out + "/libRoomCorrasel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!roomLibrary || !barLibrary)
            std::abort();
        create = reinterpret_cast<room::IGameRoomCtrl* (*)()>(::dlsym(roomLibrary, "CreateRoomCtrl"));
        bar = reinterpret_cast<CreateRoomCorraselCtrlFn>(::dlsym(barLibrary, "CreateRoomCorraselCtrl"))();
        window.resize(1024, 700);
        (void)bar->Create(0x50000000, 0, 0, 1024, 700, 1, &window);
        (void)bar->AddTab(&home, "home", 0, 1, 0);
    }
    ~World()
    {
        // `home` is a member and not a heap object, and a Qt parent deletes its children, so it is
        // detached before the bar is released. The server stops before the folder with its
        // database is removed.
        home.setParent(nullptr);
        bar->Release();
        server->Stop(10s);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Runs the Qt event loop in slices of about 1 ms until the sink has seen the log-on or 10 s
    // have passed. The room needs these turns of the loop, since nothing else runs it here.
    // Returns false on a timeout.
    bool Wait(const Sink& sink)
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!sink.loggedOn && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return sink.loggedOn;
    }

    fs::path folder;
    std::unique_ptr<e2e::LocalServerProcess> server;
    room::IGameRoomCtrl* (*create)() = nullptr;
    IRoomCorraselCtrl* bar = nullptr;
    QWidget window;
    QWidget home;
};

// Set only while main's World exists; the benchmarks and BarTabs use it without a check.
World* g_world = nullptr;

class BarTabs final : public orvantis::IRoomTabs
{
public:
    room::IGameRoomCtrl* CreateRoom() override { return g_world->create(); }
    QWidget* TabParent() override { return g_world->bar->GetHwnd(); }
    // One fixed id is enough because each round removes its room before the next opens.
    int NextChildId() override { return 10000; }
    int AddTab(QWidget* page, const std::string& title, int roomId) override
    {
        return g_world->bar->AddTab(page, title.c_str(), 1, 1, roomId);
    }
    void SelectTab(QWidget* page) override { (void)g_world->bar->SelectTab(page); }
    void RemoveTab(QWidget* page) override { (void)g_world->bar->RemoveTab(page); }
    // An opening that fails so far as to want a message box ends the program instead of being
    // timed.
    void FailureBox() override { std::abort(); }
};

// Room id 31 and game id 1 match room.ini and the start record of the direct benchmark, so both
// ways enter the same room.
tagRoomInfo Node(int port)
{
    tagRoomInfo room{};
    room.Node.NodeID = 31;
    room.Node.ParentID = 7;
    room.Node.NodeType = 102;
    room.Node.GameID = 1;
    std::strcpy(room.Node.Label, "bench");
    room.iServerIP = 0x0100007F;
    room.Port = static_cast<WORD>(port);
    return room;
}

void BM_LobbyOpensRoom(benchmark::State& state)
{
    tagGameConfig game{};
    game.GameID = 1;
    std::strcpy(game.GameName, "land");
    std::strcpy(game.ProcessName, "land");
    orvantis::AccountRecord account;
    account.bytes.assign(orvantis::kAccountRecordBytes, 0);
    std::int32_t user = 30001;
    const tagRoomInfo node = Node(g_world->server->Port());
    BarTabs tabs;
    for (auto _ : state)
    {
        orvantis::CLobbyHost host;
        Sink sink;
        // The raw record gets the user and text that the direct benchmark sets as named fields:
        // the id in bytes 4 to 7 and "guest" in bytes 276 to 281, the last being its terminating
        // zero.
        std::memcpy(&account.bytes[4], &user, 4);
        std::memcpy(&account.bytes[276], "guest", 6);
        orvantis::RoomStartContext context;
        context.sink = &sink;
        context.roomPath = "bench";
        // The wait begins only when OpenRoom has returned 1; the timed part ends with the log-on
        // event.
        if (orvantis::OpenRoom(host, tabs, node.Node, game, account, context, 0, false) != 1 || !g_world->Wait(sink))
            state.SkipWithError("the room did not log on");
        state.PauseTiming();
        room::IGameRoomCtrl* r = host.FindRoom(31);
        // Taking down is untimed. The tab goes while its page still exists, then the room is
        // closed and the host lets go of it. This is done by hand because `host` is declared
        // before `sink` and would outlive it.
        tabs.RemoveTab(r->GetHwnd());
        (void)r->CloseRoom(true);
        host.ReleaseRooms();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// The same log-on with neither tab bar nor lobby records: the control is created straight in the
// window and its start record filled by hand.
void BM_DirectRoom(benchmark::State& state)
{
    std::int32_t user = 30001;
    for (auto _ : state)
    {
        Sink sink;
        room::IGameRoomCtrl* r = g_world->create();
        QWidget* dialog = r->Create(0x50000000, 0, 0, 1024, 700, 1, &g_world->window);
        room::tagRoomStartInfo info{};
        info.userId = static_cast<DWORD>(user);
        std::strcpy(info.logonText, "guest");
        std::strcpy(info.roomServer1.host, "127.0.0.1");
        info.roomServer1.port = static_cast<WORD>(g_world->server->Port());
        info.gameId = 1;
        info.roomId = 31;
        std::strcpy(info.exeName, "land");
        info.sink = &sink;
        // Each step runs only if the one before succeeded, so a failed start does not cost the 10
        // s wait.
        if (!dialog || !r->InitRoom(&info) || !r->EnterRoom(0) || !g_world->Wait(sink))
            state.SkipWithError("the room did not log on");
        state.PauseTiming();
        (void)r->CloseRoom(true);
        r->Release();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// Alternating so that both see the server in the same state.
BENCHMARK(BM_DirectRoom)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time, because an opening includes waiting for the server, a separate process whose work the
// CPU time of this thread would miss.
BENCHMARK(BM_LobbyOpensRoom)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Written out because the widgets in World need a QApplication first. The inner block destroys
// World, and with it the widgets and the server, while the application object still exists.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        World world;
        g_world = &world;
        benchmark::RunSpecifiedBenchmarks();
        g_world = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
