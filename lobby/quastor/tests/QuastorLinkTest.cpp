// The module against a scripted lobby server on loopback, with a manual clock for its timers.
#include "lobby/quastor/ListCache.h"
#include "lobby/quastor/ListPackets.h"
#include "lobby/quastor/QuastorModule.h"
#include "lobby/quastor/testing/RecordingServiceSink.h"
#include "platform/FileIo.h"
#include "testkit/FakeLobby.h"
#include "testkit/FakeLobbyServer.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace quastor
{
namespace
{

using namespace std::chrono_literals;

// Finds a file next to the running test binary, so the result does not depend on the working
// directory. When no slash is found, rfind gives npos, npos + 1 wraps to 0, and the bare name is
// returned.
std::string BesideExecutable(const char* name)
{
    char exe[PATH_MAX] = {};
    // readlink does not terminate what it writes, so the string is built from the returned length.
    // A failed call gives -1 and is turned into an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + name;
}

// Builds one node record from a zeroed struct. The tree is expressed only through parent ids, so a
// node belongs under whichever record carries its ParentID. Only the room type gets capacity, port
// and address.
tagRoomInfo Node(DWORD id, DWORD parent, DWORD type = 101, const char* label = "node")
{
    tagRoomInfo r{};
    r.Node.NodeID = id;
    r.Node.ParentID = parent;
    r.Node.NodeType = type;
    PutField(r.Node.Label, sizeof r.Node.Label, label);
    if (type == kNodeTypeRoom)
    {
        r.MaxPeople = 100;
        r.Port = 9000;
        r.iServerIP = 0x0100007F;
    }
    return r;
}

tagGameConfig Config(DWORD id, const char* name)
{
    tagGameConfig c{};
    c.GameID = id;
    c.dwMaxVersion = 0x01000000;
    PutField(c.GameName, sizeof c.GameName, name);
    PutField(c.ProcessName, sizeof c.ProcessName, "land");
    return c;
}

// The lists the scripted server serves, and how.
struct ServedLists
{
    std::vector<tagGameConfig> configs{Config(1, "斗地主"), Config(2, "象棋")};
    // The tree is 1 > 10 > {11, 12}. Nodes 11 and 12 are leaves until their rooms are fetched,
    // which is why the room tests work on them.
    std::vector<tagRoomInfo> nodes{Node(1, 0, 100, "全部"), Node(10, 1, 101, "斗地主"), Node(11, 10, 101, "新手区"),
                                   Node(12, 10, 101, "高手区")};
    // Rooms are kept apart from `nodes`, keyed by the area they belong to, because they go out
    // only in answer to a room request. Node 12 has no entry and so gets an empty answer.
    std::map<DWORD, std::vector<tagRoomInfo>> rooms{{11, {Node(111, 11, kNodeTypeRoom, "一号"), Node(112, 11, kNodeTypeRoom, "二号")}}};
    std::vector<tagNodeOnline> online;
    // An entry here also switches the node version to the compact digest, even when `compact` is
    // false; see Serve.
    std::map<DWORD, SignUpServer> signUps;
    bool compact = false;
    // False means the request is still received and recorded but gets no reply, which leaves it
    // outstanding in the module.
    bool answerNodeList = true;
    bool answerRooms = true;
    DWORD people = 5;
};

std::vector<testkit::LobbyPacket> ToLobby(const std::vector<ListPacket>& packets)
{
    std::vector<testkit::LobbyPacket> out;
    for (const ListPacket& p : packets)
        out.push_back({p.main, p.sub, p.ext, p.body});
    return out;
}

// Gives one count record for each entry of `nodes`, all with the same `people` value. Rooms held
// in `rooms` get none.
std::vector<tagNodeOnline> OnlineOf(const ServedLists& lists)
{
    std::vector<tagNodeOnline> online;
    for (const tagRoomInfo& n : lists.nodes)
    {
        tagNodeOnline o{};
        o.NodeID = n.Node.NodeID;
        o.dwOnline = lists.people;
        online.push_back(o);
    }
    return online;
}

// Answers requests as a lobby server serving `lists` would. Reads `lists` on the server thread.
testkit::FakeLobbyServer::Handler Serve(std::shared_ptr<ServedLists> lists, std::shared_ptr<std::mutex> lock)
{
    // The handler holds its own references to the lists and the mutex, so both live as long as the
    // server keeps the handler.
    return [lists, lock](const testkit::LobbyPacket& request) -> std::vector<testkit::LobbyPacket>
    {
        // Held until the whole answer is built, so a Change from the test thread falls before or
        // after an answer and not inside it.
        std::lock_guard hold(*lock);
        const ServedLists& l = *lists;
        switch (request.main)
        {
        case LOBBY_MAIN_GET_CONFIG_VERSION:
            // The digest is computed from the current list for each request, so changing the list
            // is enough to make its version new to the module.
            return ToLobby({VersionPacket(LOBBY_MAIN_CONFIG_VERSION, ConfigListDigest(l.configs))});
        case LOBBY_MAIN_GET_NODE_VERSION:
            return ToLobby({VersionPacket(LOBBY_MAIN_NODE_VERSION, CarriedNodeDigest(l.nodes, l.compact || !l.signUps.empty()))});
        case LOBBY_MAIN_GET_CONFIG_LIST:
            return ToLobby(ConfigListPackets(l.configs, l.compact));
        case LOBBY_MAIN_GET_NODE_LIST:
            return l.answerNodeList ? ToLobby(NodeListPackets(l.nodes, l.signUps, l.compact))
                                    : std::vector<testkit::LobbyPacket>{};
        case LOBBY_MAIN_GET_ONLINE:
            return ToLobby(OnlinePackets(OnlineOf(l), false));
        case LOBBY_MAIN_CLIENT_NOTE:
            // The client note is answered with counts too, in their compact form. A module that
            // was served compact lists sends this note in place of the plain count request.
            return ToLobby(OnlinePackets(OnlineOf(l), true));
        case LOBBY_MAIN_GET_NODE_ROOMS:
        {
            if (!l.answerRooms)
                return {};
            // The node asked for travels in the packet's `ext` field. An unknown node still gets
            // an answer, built from an empty list, so the request does not stay outstanding.
            const auto it = l.rooms.find(request.ext);
            return ToLobby(RoomPackets(request.ext, it == l.rooms.end() ? std::vector<tagRoomInfo>{} : it->second));
        }
        default:
            return {};
        }
    };
}

// Joins a real module to a fake server, a manual clock and a recording sink. Server answers arrive
// on other threads, so a test waits for a sink event, calls SyncLists, and only then reads the
// lists. Event counts in the sink add up over all modules of one test, while ClearReceived starts
// the server's record afresh.
class QuastorLinkTest : public ::testing::Test
{
protected:
    QuastorLinkTest() { lobby.localPath = folder.Path(); }
    // Runs before the fixture's members are destroyed, so each module is stopped while the lobby,
    // clock and sink it was given by pointer still exist.
    ~QuastorLinkTest() override
    {
        for (auto* module : modules)
        {
            module->Stop(0);
            module->Release();
        }
    }

    // Creates a started module that the fixture owns through its one reference. The host is set
    // before Start, so a module over a folder with caches can report ready with no link. Pass
    // connect = false to look at that state first.
    CQuastor* MakeModule(bool connect = true, bool readLobbyConfig = false)
    {
        QuastorOptions options;
        options.clock = &clock;
        options.readLobbyConfig = readLobbyConfig;
        // The socket library is loaded from beside the test binary, not from the system's search
        // path.
        options.socketLibrary = BesideExecutable("libWirrand.so");
        auto* module = new CRefImpl<CQuastor>(std::move(options));
        module->AddRef();
        // Registered before anything can fail, so the destructor also cleans up a module whose
        // Start or Connect did not go as expected.
        modules.push_back(module);
        module->SetHost(&lobby);
        EXPECT_EQ(module->Start(&sink, nullptr), 1);
        module->SetServer("127.0.0.1", server.Port());
        if (connect)
        {
            EXPECT_TRUE(module->Connect());
        }
        return module;
    }

    // Connects and waits until both lists and the online counts came.
    CQuastor* LoadedModule()
    {
        CQuastor* module = MakeModule();
        // A first load reports ready twice, so waiting for one event would return too early. The
        // number is a running total: it fits only the first module of a test.
        EXPECT_TRUE(sink.WaitFor("ready", 2));
        module->SyncLists();
        return module;
    }

    // Edits the served lists under the handler's mutex. Nothing is sent by this; the module learns
    // of the change at its next request.
    void Change(const std::function<void(ServedLists&)>& change)
    {
        std::lock_guard hold(*servedLock);
        change(*served);
    }

    // Moves the manual clock and lets the module's timer see it.
    void Advance(CQuastor* module, std::chrono::milliseconds by)
    {
        // The first Sync lets the timer settle at the old time before the clock jumps, and the
        // second waits until it has handled the new time. A failing ASSERT here leaves only this
        // helper, and the calling test goes on.
        ASSERT_TRUE(module->GetTimer()->Sync(2s));
        clock.Advance(by);
        module->GetTimer()->Wake();
        ASSERT_TRUE(module->GetTimer()->Sync(2s));
    }

    testkit::TempFolder folder{"quastor"};
    testkit::FakeLobby lobby;
    platform::ManualClock clock;
    RecordingServiceSink sink;
    std::shared_ptr<ServedLists> served = std::make_shared<ServedLists>();
    std::shared_ptr<std::mutex> servedLock = std::make_shared<std::mutex>();
    testkit::FakeLobbyServer server;
    std::vector<CQuastor*> modules;

    // The handler is in place before a test body runs, so the first Connect already finds a server
    // that answers.
    void SetUp() override { server.SetHandler(Serve(served, servedLock)); }
};

TEST_F(QuastorLinkTest, FirstRunFetchesTheListsAndTheNextAnswersFromItsCaches)
{
    CQuastor* first = LoadedModule();
    // Both versions are asked for first. With no caches both differ, so both lists follow, and the
    // counts come last.
    EXPECT_EQ(server.ReceivedMains(), (std::vector<WORD>{201, 202, 203, 204, 207}));
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"cleared", "ready", "ready"}));
    ASSERT_EQ(first->GetGameConfigList()->size(), 2u);
    EXPECT_STREQ(first->FindGameConfig(2)->GameName, "象棋");
    const tagNodeList* top = first->GetRootNode();
    ASSERT_NE(top, nullptr);
    // The top level holds node 10, not node 1: its entry has the two children 11 and 12, while
    // node 1 has just one child.
    ASSERT_EQ(top->size(), 1u);
    EXPECT_EQ((*top)[0]->children.size(), 2u);
    ASSERT_NE(first->FindOnline(11), nullptr);
    EXPECT_EQ(+first->FindOnline(11)->dwOnline, 5u);
    for (const char* name : {kConfigCacheName, kNodeCacheName})
        EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/log/" + name)) << name;
    EXPECT_EQ(std::filesystem::status(folder.Path() + "/log").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // A second module over the same folder: ready from its caches once, before any link, and the
    // link asks for nothing but the versions and the counts.
    server.ClearReceived();
    CQuastor* second = MakeModule(false);
    // Two events came from the first module and the third from this one reading its caches inside
    // MakeModule.
    EXPECT_EQ(sink.CountOf("ready"), 3u);
    EXPECT_EQ(second->Start(&sink, nullptr), 1);
    // A repeated Start succeeds but does not report ready again.
    EXPECT_EQ(sink.CountOf("ready"), 3u);
    second->SyncLists();
    ASSERT_NE(second->GetRootNode(), nullptr);
    // The caches bring back lists but no counts, which need a link.
    EXPECT_EQ(second->FindOnline(11), nullptr);
    EXPECT_TRUE(second->Connect());
    ASSERT_TRUE(sink.WaitFor("ready", 4));
    // The cached digests equal the server's, so neither list request (203, 204) is sent.
    EXPECT_EQ(server.ReceivedMains(), (std::vector<WORD>{201, 202, 207}));
}

TEST_F(QuastorLinkTest, ConnectBeforeSetServerDoesNothing)
{
    QuastorOptions options;
    options.socketLibrary = BesideExecutable("libWirrand.so");
    // Adopt takes over the reference made by AddRef, so the smart pointer releases the module at
    // the end of the test and it must not be added to `modules`.
    CRefPtr<IQuastorV2> module = CRefPtr<IQuastorV2>::Adopt([&] {
        auto* m = new CRefImpl<CQuastor>(std::move(options));
        m->AddRef();
        return m;
    }());
    // Start without a sink is refused with 0, and the same module can still be started properly
    // afterwards.
    EXPECT_EQ(module->Start(nullptr, nullptr), 0);
    EXPECT_FALSE(module->Connect());
    EXPECT_EQ(module->Start(&sink, nullptr), 1);
    EXPECT_FALSE(module->Connect());
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_NE(module->QueryInterface(&IID_IQuastorV2, 0x01010000), nullptr);
    EXPECT_EQ(module->QueryInterface(&IID_IQuastorV2, 0x01010100), nullptr);
    // The configuration list can be asked for before anything was loaded; the pointer is not null.
    EXPECT_NE(module->GetGameConfigList(), nullptr);
    module->Stop(0);
}

TEST_F(QuastorLinkTest, WithoutTheSocketLibraryOnlyTheCachesAnswer)
{
    QuastorOptions options;
    options.socketLibrary = folder / "libNothing.so";
    auto* module = new CRefImpl<CQuastor>(std::move(options));
    // This module is not in `modules`, so the test has to stop and release it itself.
    module->AddRef();
    // The missing library does not stop Start. It shows at Connect, which returns false although a
    // server address is set.
    EXPECT_EQ(module->Start(&sink, nullptr), 1);
    module->SetServer("127.0.0.1", server.Port());
    EXPECT_FALSE(module->Connect());
    module->Stop(0);
    module->Release();
}

TEST_F(QuastorLinkTest, GetNodeAsksForRoomsOnlyWhereItShould)
{
    CQuastor* module = LoadedModule();
    struct Case
    {
        const char* name;
        int node;
        bool fetch;
        bool returnsEntry;
    };
    // None of these may send a request: 999 does not exist, 10 already has children to return, and
    // 12 is a leaf asked about with fetching off, so null comes back even though the node exists.
    const Case cases[] = {
        {"unknown node", 999, true, false},
        {"node with children", 10, true, true},
        {"leaf without fetching", 12, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(module->GetNode(c.node, c.fetch) != nullptr, c.returnsEntry);
    }
    EXPECT_EQ(server.Count(LOBBY_MAIN_GET_NODE_ROOMS), 0u);

    // A leaf area: one request; a second call while it is outstanding sends nothing more.
    Change([](ServedLists& l) { l.answerRooms = false; });
    // With the answer held back the request stays outstanding, which is the state the second call
    // has to notice.
    EXPECT_EQ(module->GetNode(11, true), nullptr);
    EXPECT_EQ(module->GetNode(11, true), nullptr);
    ASSERT_TRUE(server.WaitFor(LOBBY_MAIN_GET_NODE_ROOMS, 1));
    EXPECT_EQ(server.Count(LOBBY_MAIN_GET_NODE_ROOMS), 1u);
    // Only this thread changes `served`, so reading it without the lock does not clash with the
    // handler, which only reads. Key 11 exists, so operator[] inserts nothing.
    for (const ListPacket& p : RoomPackets(11, served->rooms[11]))
        ASSERT_TRUE(server.Send({p.main, p.sub, p.ext, p.body}));
    Change([](ServedLists& l) { l.answerRooms = true; });
    ASSERT_TRUE(sink.WaitFor("rooms 11"));
    module->SyncLists();
    // The node now has children, so it is returned at once and no request is sent; the total of 3
    // further down (one for 11, two for 12) confirms it.
    const tagNodeEntry* area = module->GetNode(11, true);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->children.size(), 2u);
    const tagRoomInfo* room = AsRoomInfo(area->children[0]->pInfo);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(+room->Port, 9000);
    // A room is never asked for.
    EXPECT_EQ(module->GetNode(111, true), nullptr);

    // An empty answer (222 with a one-byte body) clears the mark, so the node may be asked again.
    EXPECT_EQ(module->GetNode(12, true), nullptr);
    ASSERT_TRUE(server.WaitFor(LOBBY_MAIN_GET_NODE_ROOMS, 2));
    ASSERT_TRUE(sink.WaitFor("rooms 12"));
    module->SyncLists();
    // Still null, because an empty answer adds no children, but this call sends the third request.
    EXPECT_EQ(module->GetNode(12, true), nullptr);
    EXPECT_TRUE(server.WaitFor(LOBBY_MAIN_GET_NODE_ROOMS, 3));
    EXPECT_EQ(server.Count(LOBBY_MAIN_GET_NODE_ROOMS), 3u);

    // The rooms went to the node's cache: a new module shows them from it at once.
    ASSERT_TRUE(sink.WaitFor("rooms 12", 2));
    CQuastor* second = MakeModule(false);
    second->SyncLists();
    // The first call returns null even with a cache on disk. The rooms are announced through the
    // sink and are visible after SyncLists.
    EXPECT_EQ(second->GetNode(11, true), nullptr);
    EXPECT_TRUE(sink.WaitFor("rooms 11", 2));
    second->SyncLists();
    ASSERT_NE(second->FindNodeEntry(11), nullptr);
    EXPECT_EQ(second->FindNodeEntry(11)->children.size(), 2u);
}

TEST_F(QuastorLinkTest, RoomsOfNodesNotAskedForAreNotTaken)
{
    CQuastor* module = LoadedModule();
    // Node 555 names 12 as its parent but is served in the answer for node 11.
    Change([](ServedLists& l) { l.rooms[11].push_back(Node(555, 12, kNodeTypeRoom, "foreign")); });
    // Pushed without a request: 221 for node 12's rooms and a 222 for node 12.
    for (const ListPacket& p : RoomPackets(12, std::vector<tagRoomInfo>{Node(121, 12, kNodeTypeRoom)}))
        ASSERT_TRUE(server.Send({p.main, p.sub, p.ext, p.body}));
    (void)module->GetNode(11, true);
    // The pushed packets went out on the same link before this answer, so once it has arrived they
    // have been read too, and the checks below are not merely early.
    ASSERT_TRUE(sink.WaitFor("rooms 11"));
    module->SyncLists();
    EXPECT_EQ(module->FindNodeEntry(11)->children.size(), 2u); // the room of node 12 in its answer is dropped
    EXPECT_EQ(module->FindNodeEntry(12)->children.size(), 0u);
    EXPECT_EQ(module->FindNodeEntry(555), nullptr);
}

TEST_F(QuastorLinkTest, OnlineCountsAnswerOnlyOnceCompleteSinceTheLastConnect)
{
    CQuastor* module = LoadedModule();
    ASSERT_NE(module->GetOnlineMap(), nullptr);
    // A second 217 is a change.
    Change([](ServedLists& l) { l.people = 9; });
    // The first complete set of counts is part of becoming ready. A later set is reported as
    // "online", which is what the wait below relies on.
    for (const ListPacket& p : OnlinePackets(OnlineOf(*served), false))
        ASSERT_TRUE(server.Send({p.main, p.sub, p.ext, p.body}));
    ASSERT_TRUE(sink.WaitFor("online"));
    module->SyncLists();
    EXPECT_EQ(+module->FindOnline(10)->dwOnline, 9u);

    // After Connect the counts are gone until they come again, though records are stored.
    server.SetHandler(nullptr);
    EXPECT_TRUE(module->Connect());
    module->SyncLists();
    EXPECT_EQ(module->GetOnlineMap(), nullptr);
    EXPECT_EQ(module->FindOnline(10), nullptr);
}

TEST_F(QuastorLinkTest, TimersCloseAnIdleLinkAndRefreshTheCountsEveryTenMinutes)
{
    CQuastor* module = LoadedModule();
    EXPECT_TRUE(server.ClientConnected());
    Advance(module, 19s);
    EXPECT_TRUE(server.ClientConnected());
    // 19 s + 2 s = 21 s without traffic. Together with the check above this places the idle limit
    // after 19 s and no later than 21 s.
    Advance(module, 2s);
    ASSERT_TRUE(module->WaitWorkerIdle(5s));
    EXPECT_TRUE(server.WaitClosed());
    EXPECT_EQ(sink.CountOf("failed"), 0u); // the counts had come

    // A request while the link is down is queued and flushed alone by the next link.
    server.ClearReceived();
    EXPECT_EQ(module->GetNode(11, true), nullptr);
    ASSERT_TRUE(sink.WaitFor("rooms 11"));
    // Only the room request goes out. The lists were already loaded, so the new link does not ask
    // for the versions again.
    EXPECT_EQ(server.ReceivedMains(), (std::vector<WORD>{220}));
    EXPECT_EQ(server.Connections(), 2);

    // Ten minutes after the idle close: 207 on a link of its own, and the counts change.
    Advance(module, 21s);
    ASSERT_TRUE(module->WaitWorkerIdle(5s));
    ASSERT_TRUE(server.WaitClosed());
    Advance(module, 600s);
    ASSERT_TRUE(server.WaitFor(LOBBY_MAIN_GET_ONLINE, 1));
    // The served value is still 5: a complete new set is reported even when its numbers are the
    // same.
    EXPECT_TRUE(sink.WaitFor("online"));
    EXPECT_EQ(server.Connections(), 3);
}

// The lobby's cfg sets a shorter refresh ([lobbylist] onlineRefresh seconds): the counts are
// asked for that often, and the link, asked before it is idle, stays open for the counts the
// server sends on a change.
TEST_F(QuastorLinkTest, TheLobbysRefreshSettingAsksThatOftenAndKeepsTheLinkOpen)
{
    // Points the configuration lookup at the temporary folder. It has to be set before the module
    // is made, and the module has to be told to read the lobby's configuration.
    testkit::ScopedEnv config("XDG_CONFIG_HOME", folder.Path().c_str());
    const std::string cfgFolder = folder.Path() + "/Corvessa/CorvessaGame";
    std::filesystem::create_directories(cfgFolder);
    ASSERT_TRUE(platform::WriteFileAtomic(cfgFolder + "/cfg", "[lobbylist]\nonlineRefresh=15\n", 0600));
    CQuastor* module = MakeModule(true, true);
    ASSERT_TRUE(sink.WaitFor("ready", 2));
    server.ClearReceived();
    // Three rounds of 15 s make 45 s, well past the idle limit, yet each request comes before the
    // link has been quiet long enough to be closed.
    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE(round);
        Advance(module, 15s);
        ASSERT_TRUE(server.WaitFor(LOBBY_MAIN_GET_ONLINE, static_cast<std::size_t>(round)));
        ASSERT_TRUE(module->WaitWorkerIdle(5s));
        EXPECT_TRUE(server.ClientConnected());
    }
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(QuastorLinkTest, AFailedStartDropsTheQueueAndTheNextLinkAsksForTheVersions)
{
    // A port that takes no connection: bound, not listening.
    const int dead = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in `addr` is 0, so the system picks a free one, and getsockname reads back which.
    // The socket stays open until the failure was seen, so nobody else can take the port
    // meanwhile.
    ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(dead, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    CQuastor* module = MakeModule(false);
    module->SetServer("127.0.0.1", ntohs(addr.sin_port));
    // Connect returns true because the attempt only begins here; its failure arrives later through
    // the sink.
    EXPECT_TRUE(module->Connect());
    ASSERT_TRUE(sink.WaitFor("failed"));
    // Ready is reported even though nothing could be loaded, so a listener is not left waiting.
    ASSERT_TRUE(sink.WaitFor("ready"));
    ASSERT_TRUE(module->WaitWorkerIdle(5s));
    EXPECT_EQ(sink.CountOf("failed"), 1u);
    ::close(dead);

    module->SetServer("127.0.0.1", server.Port());
    Advance(module, 600s); // the refresh queues 207 and connects
    // One ready came from the failed attempt and two come from this load.
    ASSERT_TRUE(sink.WaitFor("ready", 3));
    // 207 appears once and last. Had the old queue survived, or the refresh been flushed alone as
    // for a loaded module, the order would differ.
    EXPECT_EQ(server.ReceivedMains(), (std::vector<WORD>{201, 202, 203, 204, 207}));
}

TEST_F(QuastorLinkTest, ALinkDroppedMidListKeepsTheOldListAndVersion)
{
    LoadedModule();
    // The node list changes, and the server drops the link after half of it.
    Change(
        [](ServedLists& l)
        {
            l.nodes.push_back(Node(13, 10, 101, "新区"));
            l.answerNodeList = false;
        });
    server.ClearReceived();
    CQuastor* module = modules.front();
    EXPECT_TRUE(module->Connect());
    ASSERT_TRUE(server.WaitFor(LOBBY_MAIN_GET_NODE_LIST, 1));
    // Only nodes 1 and 10 are sent, under the list type and not the list-end type, so the module
    // has a started list that is not complete.
    const auto half = NodeListPackets(std::vector<tagRoomInfo>(served->nodes.begin(), served->nodes.begin() + 2), {}, false);
    ASSERT_TRUE(server.Send({LOBBY_MAIN_NODE_LIST, 0, 0, half[0].body}));
    server.CloseClient();
    ASSERT_TRUE(server.WaitClosed());
    ASSERT_TRUE(sink.WaitFor("failed"));
    module->SyncLists();
    // Node 12 was not in the half that arrived, so finding it shows that the old list is still in
    // use.
    EXPECT_NE(module->FindNodeEntry(12), nullptr);
    EXPECT_EQ(module->FindNodeEntry(13), nullptr);

    // The next link finds the version still new and fetches the whole list.
    Change([](ServedLists& l) { l.answerNodeList = true; });
    EXPECT_TRUE(module->Connect());
    // The first "cleared" belongs to the initial load, the second to the new list replacing the
    // old.
    ASSERT_TRUE(sink.WaitFor("cleared", 2));
    module->SyncLists();
    EXPECT_NE(module->FindNodeEntry(13), nullptr);
    // One request from the dropped link and one from this link, since the record was cleared after
    // the first load.
    EXPECT_EQ(server.Count(LOBBY_MAIN_GET_NODE_LIST), 2u);
}

TEST_F(QuastorLinkTest, CountsAreAskedForWhenTheSecondListBecomesFinal)
{
    LoadedModule(); // writes both caches
    // A new configuration list: the node list is final at once (same version), the
    // configuration list second; the counts are asked for after it.
    Change([](ServedLists& l) { l.configs.push_back(Config(3, "围棋")); });
    server.ClearReceived();
    CQuastor* module = MakeModule(false);
    EXPECT_TRUE(module->Connect());
    // Two events from the first module, one from this module's caches, and one when the changed
    // list is complete.
    ASSERT_TRUE(sink.WaitFor("ready", 4));
    // 203 without 204: only the configuration list is fetched again, and 207 waits for it.
    EXPECT_EQ(server.ReceivedMains(), (std::vector<WORD>{201, 202, 203, 207}));
    module->SyncLists();
    EXPECT_NE(module->FindGameConfig(3), nullptr);
}

TEST_F(QuastorLinkTest, CompactFormsInSeveralPacketsWithSignUpServers)
{
    Change(
        [](ServedLists& l)
        {
            l.compact = true;
            // Sixty long names push the node list over the size of one packet, so it has to be put
            // together from several.
            for (DWORD i = 0; i < 60; ++i)
                l.nodes.push_back(Node(1000 + i, 12, 101, "一个名字很长很长的分区名字一个名字很长很长的分区"));
            l.nodes.push_back(Node(20, 10, kNodeTypeMatch, "比赛"));
            l.signUps[20] = {0x0500007F, 7100};
        });
    CQuastor* module = LoadedModule();
    // Compact lists end with the client note 501 where plain ones end with 207.
    EXPECT_EQ(server.ReceivedMains(), (std::vector<WORD>{201, 202, 203, 204, 501}));
    EXPECT_EQ(sink.CountOf("cleared"), 1u); // only the last packet completed the list
    EXPECT_EQ(module->FindNodeEntry(12)->children.size(), 60u);
    DWORD address = 0;
    WORD port = 0;
    ASSERT_TRUE(module->GetNodeServer(20, &address, &port));
    EXPECT_EQ(address, 0x0500007Fu);
    EXPECT_EQ(port, 7100);
    EXPECT_FALSE(module->GetNodeServer(12, &address, &port));
    const auto note = server.Received().back();
    EXPECT_EQ(note.sub, LOBBY_SUB_NODES_LOADED);
    ASSERT_EQ(note.body.size(), 64u);
    EXPECT_STREQ(reinterpret_cast<const char*>(note.body.data()), "100");

    // The sign-up servers come back with the node cache.
    CQuastor* second = MakeModule(false);
    // This module has no link, so what it knows about node 20 was read from disk.
    second->SyncLists();
    EXPECT_TRUE(second->GetNodeServer(20, &address, &port));
}

TEST_F(QuastorLinkTest, HostileServerPacketsNeitherCrashNorChangeTheLists)
{
    CQuastor* module = LoadedModule();
    // A mix of list ends nobody requested, a version body of only three bytes, odd compact bodies
    // and an unknown packet type. None may change a list or, by itself, end the link.
    const std::vector<testkit::LobbyPacket> hostile = {
        {LOBBY_MAIN_CONFIG_LIST_END, 0, 0, std::vector<std::uint8_t>(72, 0xFF)}, // not asked for
        {LOBBY_MAIN_NODE_LIST_END, 0, 0, std::vector<std::uint8_t>(103, 0xFF)},  // not asked for
        {LOBBY_MAIN_NODE_ROOMS_END, 0, 11, std::vector<std::uint8_t>(147, 0xFF)}, // not asked for
        {LOBBY_MAIN_CONFIG_VERSION, 0, 0, {1, 2, 3}},                             // short version
        {LOBBY_MAIN_COMPACT, LOBBY_SUB_NODE_LIST, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {LOBBY_MAIN_COMPACT, LOBBY_SUB_NODE_ONLINE, 0, {2, 0, 3, 0}},
        {LOBBY_MAIN_COMPACT, LOBBY_SUB_CHILD_NODES, 0, {1, 0, 1, 0, 0xFF}},
        {999, 0, 0, {1}},
    };
    for (const auto& p : hostile)
        ASSERT_TRUE(server.Send(p));
    // A header-only packet closes the link (every server packet carries a body).
    ASSERT_TRUE(server.Send({LOBBY_MAIN_ONLINE_LIST_END, 0, 0, {}}));
    // Packets on one link are read in order, so the close caused by the last one shows that those
    // before it were already handled.
    ASSERT_TRUE(server.WaitClosed());
    module->SyncLists();
    EXPECT_EQ(module->GetGameConfigList()->size(), 2u);
    EXPECT_EQ(module->FindNodeEntry(11)->children.size(), 0u);
    // The one event is from the initial load; no packet above made the module replace a list.
    EXPECT_EQ(sink.CountOf("cleared"), 1u);
}

TEST_F(QuastorLinkTest, BrokenCachesAreNotUsed)
{
    LoadedModule();
    const std::string log = folder.Path() + "/log/";
    // A configuration cache with a wrong digest is deleted; a node cache with one is kept.
    std::string config;
    ASSERT_TRUE(platform::ReadFileCapped(log + kConfigCacheName, config, 1 << 20));
    // Flips a single bit and keeps the length, so only the digest can tell that the file changed.
    config[40] ^= 1;
    ASSERT_TRUE(platform::WriteFileAtomic(log + kConfigCacheName, config, 0600));
    std::string nodes;
    ASSERT_TRUE(platform::ReadFileCapped(log + kNodeCacheName, nodes, 1 << 20));
    nodes[40] ^= 1;
    ASSERT_TRUE(platform::WriteFileAtomic(log + kNodeCacheName, nodes, 0600));
    server.ClearReceived();
    CQuastor* module = MakeModule(false);
    // Both events are the first module's. With neither cache accepted, this one has nothing to
    // announce yet.
    EXPECT_EQ(sink.CountOf("ready"), 2u); // not ready from the caches
    EXPECT_FALSE(std::filesystem::exists(log + kConfigCacheName));
    EXPECT_TRUE(std::filesystem::exists(log + kNodeCacheName));
    module->SyncLists();
    // Without data the configuration list is an empty list, while the root node is null; callers
    // have to check each in its own way.
    EXPECT_TRUE(module->GetGameConfigList()->empty());
    EXPECT_EQ(module->GetRootNode(), nullptr);
    EXPECT_TRUE(module->Connect());
    ASSERT_TRUE(sink.WaitFor("ready", 4));
    // The same sequence as a first run: both lists are fetched, including the one whose cache file
    // was left in place.
    EXPECT_EQ(server.ReceivedMains(), (std::vector<WORD>{201, 202, 203, 204, 207}));
}

TEST_F(QuastorLinkTest, AConnectFailureFailsTheOutstandingRoomRequests)
{
    CQuastor* module = LoadedModule();
    Advance(module, 21s); // idle close
    ASSERT_TRUE(module->WaitWorkerIdle(5s));
    ASSERT_TRUE(server.WaitClosed());
    // From here the server turns connections away, so the room request below is queued for a link
    // that does not come up.
    server.SetRefuse(true);
    EXPECT_EQ(module->GetNode(11, true), nullptr);
    ASSERT_TRUE(sink.WaitFor("roomsfailed 11"));
    // The lists and counts are already loaded, so only the room request is reported as failed, not
    // the load as a whole.
    EXPECT_EQ(sink.CountOf("failed"), 0u);
    // The mark is gone: the node may be asked for again.
    server.SetRefuse(false);
    EXPECT_EQ(module->GetNode(11, true), nullptr);
    EXPECT_TRUE(sink.WaitFor("rooms 11"));
}

} // namespace
} // namespace quastor
