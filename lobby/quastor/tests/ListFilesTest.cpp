// The list files, served by a real HTTP server on loopback, read into the module's lists.
#include "lobby/quastor/ListCache.h"
#include "lobby/quastor/ListFiles.h"
#include "lobby/quastor/QuastorModule.h"
#include "lobby/quastor/testing/RecordingServiceSink.h"
#include "platform/FileIo.h"
#include "testkit/FakeLobby.h"
#include "testkit/FakeLobbyServer.h"
#include "testkit/LoopbackHttpServer.h"
#include "testkit/RealHttpServer.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>

namespace quastor
{
namespace
{

using namespace std::chrono_literals;

std::string Beside(const char* name)
{
    char exe[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string path(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + name;
}

ino_t InodeOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(ListFiles, VersionFileAndListsFromARealServer)
{
    testkit::TempFolder site{"listfiles-site"};
    testkit::TempFolder data{"listfiles-data"};
    testkit::RealHttpServer http;
    ASSERT_TRUE(http.Start(site.Path())) << http.Error();
    const auto write = [&site](const char* name, const std::string& text)
    { ASSERT_TRUE(platform::WriteFileAtomic(site / name, text, 0644)); };
    write("version.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Versions>"
                         "<GameConfigVer value=\"3\"/><NormalListVer value=\"4\"/><RoomListVer value=\"5\"/>"
                         "<GameConfigURL value=\"" + http.Url("/configs.xml") + "\"/>"
                         "<NormalListURL value=\"" + http.Url("/nodes.xml") + "\"/>"
                         "<RoomListURL value=\"" + http.Url("/rooms.xml") + "\"/></Versions>");
    write("configs.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><C><GameClientConfig><GameID value=\"1\"/>"
                         "<dwMaxVersion value=\"16777217\"/><GameName value=\"斗地主\"/><ProcessName value=\"land\"/>"
                         "</GameClientConfig></C>");
    write("nodes.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><L>"
                       "<Node><NodeID value=\"1\"/><ParentID value=\"0\"/><NodeType value=\"100\"/></Node>"
                       "<Node><NodeID value=\"11\"/><ParentID value=\"1\"/><NodeType value=\"101\"/>"
                       "<Label value=\"新手区\"/><GameID value=\"1\"/></Node>"
                       "<Node><ParentID value=\"1\"/><NodeType value=\"101\"/><Label value=\"no id\"/></Node></L>");
    write("rooms.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R>"
                       "<Node><NodeID value=\"111\"/><ParentID value=\"11\"/><NodeType value=\"102\"/>"
                       "<Port value=\"9000\"/><iServerIP value=\"127.0.0.1\"/><MaxPeople value=\"80\"/></Node></R>");

    testkit::FakeLobby lobby;
    lobby.localPath = data.Path();
    QuastorOptions options;
    options.socketLibrary = Beside("libWirrand.so");
    options.versionUrl = http.Url("/version.xml");
    CRefPtr<IQuastorV2> holder = CRefPtr<IQuastorV2>::Adopt([&] {
        auto* m = new CRefImpl<CQuastor>(std::move(options));
        m->AddRef();
        return m;
    }());
    auto* module = static_cast<CQuastor*>(holder.Get());
    RecordingServiceSink sink;
    module->SetHost(&lobby);
    ASSERT_EQ(module->Start(&sink, nullptr), 1);
    testkit::FakeLobbyServer silent; // takes the link and never answers
    module->SetServer("127.0.0.1", silent.Port());
    ASSERT_TRUE(module->Connect());
    ASSERT_TRUE(sink.WaitFor("cleared"));
    ASSERT_TRUE(sink.WaitFor("rooms 11"));
    module->SyncLists();
    const tagGameConfig* game = module->FindGameConfig(1);
    ASSERT_NE(game, nullptr);
    EXPECT_STREQ(game->GameName, "\xB6\xB7\xB5\xD8\xD6\xF7");
    EXPECT_EQ(+game->dwMaxVersion, 16777217u);
    const tagNodeList* top = module->GetRootNode();
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->size(), 1u); // the Node without NodeID is skipped
    const tagNodeInfo* area = (*top)[0]->pInfo;
    EXPECT_EQ(area->Flags, 0); // a missing QuickEnter reads 0
    EXPECT_EQ(+area->EnterExpMin, 0u);
    ASSERT_EQ((*top)[0]->children.size(), 1u);
    const tagRoomInfo* room = AsRoomInfo((*top)[0]->children[0]->pInfo);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(+room->iServerIP, 0x0100007Fu);
    EXPECT_EQ(+room->MaxPeople, 80u);

    // The caches took the lists with matching digests: a new module starts from them.
    std::string why;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(platform::ReadFileCapped(data.Path() + "/log/" + kNodeCacheName, bytes, 1 << 20));
    EXPECT_TRUE(DecodeNodeCache(bytes, why).has_value()) << why;

    // The same versions again: no list file is fetched, and the lists are ready at once.
    const std::string configFile = data.Path() + "/log/" + kConfigFileName;
    const ino_t before = InodeOf(configFile);
    ASSERT_NE(before, 0u);
    ASSERT_TRUE(module->Connect());
    ASSERT_TRUE(sink.WaitFor("ready", 2));
    EXPECT_EQ(InodeOf(configFile), before);
    module->Stop(0);
}

// The node file and the room file finish together, on download workers of their own, while the
// client thread keeps taking the newest lists (as the lobby does on each event). The rooms are
// read just as the node list is taken, or just after: either way they must land below their
// node and be announced, never be put into the tree before the node list reaches it and dropped.
// Each round is a new module with an empty cache folder, so that nothing older holds the node.
TEST(ListFiles, RoomsReadAsTheNodeListIsTakenAreNotLost)
{
    // Answers the node and room files only once both are asked for, so that both come at once.
    struct Pair
    {
        std::mutex mutex;
        std::condition_variable arrived;
        int count = 0; // requests for either file so far
    } pair;
    const auto together = [&pair](testkit::HttpRoute route)
    {
        return [&pair, route](const testkit::HttpRequestRecord&)
        {
            std::unique_lock lock(pair.mutex);
            const int wanted = (++pair.count + 1) / 2 * 2;
            pair.arrived.notify_all();
            (void)pair.arrived.wait_for(lock, 20s, [&] { return pair.count >= wanted; });
            return route;
        };
    };
    // A long node list keeps its reader busy while the short room file waits to be read.
    std::string nodes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><L>"
                        "<Node><NodeID value=\"1\"/><ParentID value=\"0\"/><NodeType value=\"100\"/></Node>";
    for (int id = 11; id < 2011; ++id)
        nodes += "<Node><NodeID value=\"" + std::to_string(id) + "\"/><ParentID value=\"1\"/>"
                 "<NodeType value=\"101\"/><Label value=\"area\"/><GameID value=\"1\"/></Node>";
    nodes += "</L>";
    testkit::HttpRoute nodeRoute;
    nodeRoute.body = nodes;
    testkit::HttpRoute roomRoute;
    roomRoute.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R>"
                     "<Node><NodeID value=\"5001\"/><ParentID value=\"11\"/><NodeType value=\"102\"/>"
                     "<Port value=\"9000\"/><iServerIP value=\"127.0.0.1\"/></Node></R>";
    const auto nodeAnswer = together(nodeRoute);
    const auto roomAnswer = together(roomRoute);

    testkit::LoopbackHttpServer http;
    ASSERT_TRUE(http.Start()) << http.Error();
    testkit::HttpRoute version;
    version.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Versions>"
                   "<GameConfigVer value=\"3\"/><NormalListVer value=\"4\"/><RoomListVer value=\"5\"/>"
                   "<GameConfigURL value=\"" + http.Url("/configs.xml") + "\"/>"
                   "<NormalListURL value=\"" + http.Url("/nodes.xml") + "\"/>"
                   "<RoomListURL value=\"" + http.Url("/rooms.xml") + "\"/></Versions>";
    http.SetRoute("/version.xml", version);
    testkit::HttpRoute configs;
    configs.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><C><GameClientConfig><GameID value=\"1\"/>"
                   "<GameName value=\"land\"/></GameClientConfig></C>";
    http.SetRoute("/configs.xml", configs);
    http.SetHandler(
        [&](const testkit::HttpRequestRecord& request)
        {
            if (request.target == "/nodes.xml")
                return nodeAnswer(request);
            if (request.target == "/rooms.xml")
                return roomAnswer(request);
            return testkit::HttpRoute::Status(404);
        });
    testkit::FakeLobbyServer silent; // takes the link and never answers

    for (int round = 1; round <= 20; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        testkit::TempFolder data{"listfiles-race"};
        testkit::FakeLobby lobby;
        lobby.localPath = data.Path();
        QuastorOptions options;
        options.socketLibrary = Beside("libWirrand.so");
        options.versionUrl = http.Url("/version.xml");
        CRefPtr<IQuastorV2> holder = CRefPtr<IQuastorV2>::Adopt([&] {
            auto* m = new CRefImpl<CQuastor>(std::move(options));
            m->AddRef();
            return m;
        }());
        auto* module = static_cast<CQuastor*>(holder.Get());
        RecordingServiceSink sink;
        module->SetHost(&lobby);
        ASSERT_EQ(module->Start(&sink, nullptr), 1);
        module->SetServer("127.0.0.1", silent.Port());
        ASSERT_TRUE(module->Connect());
        const auto bound = std::chrono::steady_clock::now() + 60s;
        while (sink.CountOf("rooms 11") == 0 && std::chrono::steady_clock::now() < bound)
            module->SyncLists();
        EXPECT_EQ(sink.CountOf("rooms 11"), 1u) << "the rooms of node 11 were not announced";
        module->SyncLists();
        const tagNodeEntry* area = module->FindNodeEntry(11);
        ASSERT_NE(area, nullptr);
        ASSERT_EQ(area->children.size(), 1u) << "the rooms of node 11 are not in the tree";
        EXPECT_EQ(+area->children[0]->pInfo->NodeID, 5001u);
        module->Stop(0);
    }
}

TEST(ListFiles, OnlyWebAddressesAreFetched)
{
    EXPECT_TRUE(IsWebAddress("http://127.0.0.1/a.xml"));
    EXPECT_TRUE(IsWebAddress("https://example.org/a.xml"));
    for (const char* refused : {"file:///etc/passwd", "ftp://h/a", "", "javascript:alert(1)", "HTTP//x"})
        EXPECT_FALSE(IsWebAddress(refused)) << refused;
}

} // namespace
} // namespace quastor
