#include "lobby/app/LobbyHost.h"
#include "lobby/app/tests/FakeRoomCtrl.h"

#include "lobby/halvorin/LobbyTree.h"
#include "outside/pellano/Pellano.h"
#include "testkit/FakeLobby.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

namespace orvantis
{
namespace
{

// {1B4E0F2A-7C31-4D8E-9A52-6E0C3B7D9F11}
constexpr GUID kModuleIid = {0x1B4E0F2A, 0x7C31, 0x4D8E, {0x9A, 0x52, 0x6E, 0x0C, 0x3B, 0x7D, 0x9F, 0x11}};

// A module that answers its own interface and IUnknownEx, and may ask the lobby back while
// it is being asked.
class FakeModule final : public IUnknownEx
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        ++asked;
        if (askBack)
            askedBack = askBack();
        if (IsInterfaceMatch(iid, version, kModuleIid, 0x01010000) ||
            IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
            return this;
        return nullptr;
    }
    int asked = 0;
    std::function<void*()> askBack;
    void* askedBack = reinterpret_cast<void*>(1);
};

tagServerEntry Entry(const char* name)
{
    tagServerEntry e;
    std::strncpy(e.name, name, sizeof e.name - 1);
    return e;
}

TEST(LobbyHost, QueryInterfaceVersionRuleAndModuleOrder)
{
    CLobbyHost host;
    testkit::FakeLobby self;
    struct Case
    {
        DWORD version;
        bool answered;
    } cases[] = {{0x01010100, true}, {0x01010000, true}, {0x010101FF, true},
                 {0x01010200, false}, {0x02010100, false}, {0x01020100, false}};
    for (const Case& c : cases)
        EXPECT_EQ(host.QueryInterface(&IID_ILobby, c.version, &self) != nullptr, c.answered) << std::hex << c.version;
    EXPECT_EQ(host.QueryInterface(nullptr, VER_ILobby, &self), nullptr);

    // Modules are asked first, in order; a missing one is skipped; IUnknownEx goes to the first.
    FakeModule first, second;
    host.SetModules({nullptr, &first, &second});
    EXPECT_EQ(host.QueryInterface(&IID_IUnknownEx, VER_IUnknownEx, &self), &first);
    EXPECT_EQ(second.asked, 0);
    EXPECT_EQ(host.QueryInterface(&IID_ILobby, VER_ILobby, &self), static_cast<ILobby*>(&self));
    EXPECT_EQ(second.asked, 1);

    // A module that asks the lobby back while it is asked gets null, not an endless recursion.
    first.askBack = [&] { return host.QueryInterface(&IID_ILobby, VER_ILobby, &self); };
    EXPECT_EQ(host.QueryInterface(&kModuleIid, 0x01010000, &self), &first);
    EXPECT_EQ(first.askedBack, nullptr);
    // ... and the next query from outside is answered again.
    first.askBack = nullptr;
    EXPECT_NE(host.QueryInterface(&IID_ILobby, VER_ILobby, &self), nullptr);

    // A worker's query made while the UI thread's is under way is answered, not dropped.
    void* fromWorker = nullptr;
    const std::thread::id ui = std::this_thread::get_id();
    first.askBack = [&]() -> void* {
        if (std::this_thread::get_id() == ui) // the worker's own query goes through the module plainly
            std::thread([&] { fromWorker = host.QueryInterface(&IID_ILobby, VER_ILobby, &self); }).join();
        return nullptr;
    };
    EXPECT_EQ(host.QueryInterface(&kModuleIid, 0x01010000, &self), &first);
    EXPECT_EQ(fromWorker, static_cast<ILobby*>(&self));
}

TEST(LobbyHost, ServerListsRoundRobinAndRandomPicks)
{
    CLobbyHost host;
    EXPECT_EQ(host.NextLobbyServer(), nullptr);
    EXPECT_EQ(host.RandomLogonServer(), nullptr);
    EXPECT_EQ(host.RandomServerEntry(), nullptr);
    host.SetLobbyServers({Entry("a"), Entry("b"), Entry("c")});
    std::string order;
    for (int i = 0; i < 4; ++i)
        order += host.NextLobbyServer()->name;
    EXPECT_EQ(order, "bcab");
    host.SetLobbyServers({Entry("x")});
    EXPECT_STREQ(host.NextLobbyServer()->name, "x");
    EXPECT_STREQ(host.NextLobbyServer()->name, "x");

    host.SetTcpLogonServers({Entry("p"), Entry("q")});
    bool seen[2] = {};
    for (int i = 0; i < 64; ++i)
        seen[host.RandomLogonServer()->name[0] - 'p'] = true;
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST(LobbyHost, EndLogonWaitTurnsEvenStatesOdd)
{
    CLobbyHost host;
    for (const auto& [state, after] : {std::pair{0, 1}, {2, 3}, {3, 3}, {4, 5}, {5, 5}, {6, 7}, {7, 7}})
    {
        host.SetLogonState(state);
        EXPECT_EQ(host.EndLogonWait(), after) << state;
        EXPECT_EQ(host.LogonState(), after);
    }
}

TEST(LobbyHost, RoomRetryRegistry)
{
    CLobbyHost host;
    EXPECT_FALSE(host.CheckRoomRetry(7)); // no limit
    host.RegisterRetry(7, 2);
    host.RegisterRetry(7, 5); // the first limit stays
    EXPECT_TRUE(host.CheckRoomRetry(7));
    EXPECT_TRUE(host.CheckRoomRetry(7));
    EXPECT_FALSE(host.CheckRoomRetry(7));
    host.RegisterRetry(8, 2);
    host.ResetRoomRetry(9); // a room without tries clears nothing
    EXPECT_FALSE(host.CheckRoomRetry(7));
    host.ResetRoomRetry(7);
    EXPECT_TRUE(host.CheckRoomRetry(7));
}

TEST(LobbyHost, RoomEntriesKeyedByRoomId)
{
    CLobbyHost host;
    tagRoomEntry a;
    a.roomId = 5;
    a.servers[0].port = 1;
    host.UpdateRoomEntry(a, false);
    a.servers[0].port = 2;
    host.UpdateRoomEntry(a, false);
    ASSERT_EQ(host.RoomEntryCount(), 1u);
    EXPECT_EQ(host.FindRoomEntry(5)->servers[0].port, 2);
    EXPECT_EQ(host.FindRoomEntry(6), nullptr);
    host.UpdateRoomEntry(a, true);
    EXPECT_EQ(host.RoomEntryCount(), 0u);
}

TEST(LobbyHost, IsBusyStopsAtTheFirstRefusalAndRoomsKeepTheirReferences)
{
    test::FakeRoomCtrl first, second;
    second.closeAnswer = false;
    {
        CLobbyHost host;
        EXPECT_TRUE(host.AddRoom(1, &first));
        EXPECT_TRUE(host.AddRoom(2, &second));
        EXPECT_FALSE(host.AddRoom(2, &first)); // the id is open
        EXPECT_EQ(first.refs, 2);
        EXPECT_TRUE(host.IsBusy());
        EXPECT_TRUE(first.closed);
        EXPECT_FALSE(second.closed);
        second.closeAnswer = true;
        EXPECT_FALSE(host.IsBusy());
        EXPECT_TRUE(host.RemoveRoom(1));
        EXPECT_FALSE(host.RemoveRoom(1));
        EXPECT_EQ(first.refs, 1);
    }
    EXPECT_EQ(second.refs, 1); // released with the host
}

// A web-game control that counts references and answers Close from a field.
class FakeWebGame final : public IVimbrel
{
public:
    LONG AddRef() override { return ++refs; }
    LONG Release() override { return --refs; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    QWidget* Create(DWORD, int, int, int, int, UINT, QWidget*) override { return nullptr; }
    bool SetSink(const tagVimbrelInit*) override { return true; }
    bool Start() override { return true; }
    bool Close() override
    {
        ++closes;
        if (log)
            log->push_back(name);
        return closeAnswer;
    }
    void Reserved7(int) override {}
    void Move(int, int, int, int) override {}
    QWidget* GetHwnd() override { return nullptr; }

    LONG refs = 1;
    bool closeAnswer = true;
    int closes = 0;
    std::string name;
    std::vector<std::string>* log = nullptr;
};

TEST(LobbyHost, IsBusyAsksTheWebGamesAfterTheRooms)
{
    std::vector<std::string> asked;
    test::FakeRoomCtrl room;
    FakeWebGame first, second;
    first.name = "game 3";
    second.name = "game 8";
    first.log = second.log = &asked;
    {
        CLobbyHost host;
        EXPECT_TRUE(host.AddRoom(1, &room));
        EXPECT_TRUE(host.AddWebGame(8, &second));
        EXPECT_TRUE(host.AddWebGame(3, &first));
        EXPECT_FALSE(host.AddWebGame(3, &second)); // the id is open
        EXPECT_EQ(second.refs, 2);

        // A room that refuses: no web game is asked.
        room.closeAnswer = false;
        EXPECT_TRUE(host.IsBusy());
        EXPECT_TRUE(asked.empty());

        // The rooms agree: each web game is asked in id order; a refusal stops the walk.
        room.closeAnswer = true;
        first.closeAnswer = false;
        EXPECT_TRUE(host.IsBusy());
        EXPECT_EQ(asked, std::vector<std::string>({"game 3"}));
        first.closeAnswer = true;
        asked.clear();
        EXPECT_FALSE(host.IsBusy());
        EXPECT_EQ(asked, std::vector<std::string>({"game 3", "game 8"}));
        EXPECT_EQ(first.refs, 2); // held for the call, given back

        EXPECT_TRUE(host.RemoveWebGame(8));
        EXPECT_FALSE(host.RemoveWebGame(8));
        EXPECT_EQ(second.refs, 1);
        EXPECT_EQ(host.FindWebGame(8), nullptr);
        first.closes = 0;
    }
    // The end of the lobby closes and releases what is still open.
    EXPECT_EQ(first.closes, 1);
    EXPECT_EQ(first.refs, 1);
    EXPECT_EQ(second.closes, 1); // removed before: not closed again
}

// A game tree that answers its interface with a fixed online count for the whole tree.
class FakeTree final : public ILobbyTreeCtrl
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        return IsInterfaceMatch(iid, version, IID_ILobbyTreeCtrl, VER_ILobbyTreeCtrl) ? this : nullptr;
    }
    QWidget* Create(DWORD, int, int, int, int, UINT, QWidget*) override { return nullptr; }
    void Init(ILobbyTreeSink*, IUnknownEx*, int) override {}
    void SetNetwork(const tagProxyInfo*, const tagServerInfo*, IUnknownEx*) override {}
    QWidget* GetHwnd() override { return nullptr; }
    int Refresh(bool) override { return 0; }
    int ShowGame(WORD) override { return 0; }
    int Reserved(int, void*, void*, int) override { return 0; }
    void Show(bool) override {}
    int GetOnlineCount(int nodeId) override { return nodeId == 0 ? online : -1; }
    bool GetNodeInfo(int, tagTreeNodeInfo*) override { return false; }
    char* GetNodePath(int, char* buf, int, int) override { return buf; }
    int GetGameNodeId(int nodeId) override { return nodeId; }
    void LoadRecentRooms(int) override {}
    int QuickEnter(int, int) override { return 0; }
    int online = 0;
};

// The web-game list's count.
class FakeOnlineCount final : public IOnlineCount
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        return IsInterfaceMatch(iid, version, IID_IOnlineCount, VER_IOnlineCount) ? this : nullptr;
    }
    int GetOnlineCount() override { return online; }
    int online = 0;
};

// The people in the rooms plus the web games' players who are in no room (the server leaves the
// others out of the web games' count): one only in a web game counts too.
TEST(LobbyHost, OnlineTotalAddsTheTreeAndTheWebGames)
{
    FakeTree tree;
    tree.online = 40;
    FakeOnlineCount web;
    web.online = 7;
    FakeModule other;
    CLobbyHost host;
    EXPECT_EQ(host.OnlineTotal(), 0); // no module answers
    host.SetModules({&other, &tree, nullptr, &web});
    EXPECT_EQ(host.OnlineTotal(), 47);
    host.SetModules({&web});
    EXPECT_EQ(host.OnlineTotal(), 7); // without a tree
    web.online = -5;                  // a broken count adds nothing
    host.SetModules({&tree, &web});
    EXPECT_EQ(host.OnlineTotal(), 40);
}

TEST(LobbyHost, EventCopiesRefuseNullShortAndOversizeRecords)
{
    std::vector<std::uint8_t> record(3000, 0xAB);
    auto withSize = [&](std::uint32_t size) {
        std::memcpy(record.data(), &size, 4);
        return CopyEventRecord(record.data(), kRoomEventSize);
    };
    EXPECT_FALSE(CopyEventRecord(nullptr, kRoomEventSize));
    EXPECT_FALSE(withSize(0));
    EXPECT_FALSE(withSize(15));
    EXPECT_FALSE(withSize(2049));
    ASSERT_TRUE(withSize(16));
    EXPECT_EQ(withSize(16)->size(), 16u);
    ASSERT_TRUE(withSize(2048));
    EXPECT_EQ((*withSize(2048))[2047], 0xAB);
    std::uint32_t twelve = 12;
    std::memcpy(record.data(), &twelve, 4);
    EXPECT_TRUE(CopyEventRecord(record.data(), kWebGameEventSize));
    EXPECT_FALSE(CopyEventRecord(record.data(), kRoomEventSize));
}

} // namespace
} // namespace orvantis
