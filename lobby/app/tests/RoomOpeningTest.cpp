// Rooms opened from tree events as tabs: the real room library and room tab bar loaded as the
// lobby loads them, against the local server program; the start record, the guard and the
// room events.
#include "lobby/app/RoomOpening.h"
#include "lobby/app/tests/FakeRoomCtrl.h"

#include "localserver/e2e/LocalServerProcess.h"
#include "outside/roomcorrasel/RoomCorrasel.h"
#include "platform/Paths.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QAbstractScrollArea>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace orvantis
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kUser = 20001;
constexpr const char* kTicket = "0123456789abcdef0123456789abcdef";

std::string Sha256Hex(std::string_view text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string hex;
    char two[3];
    for (unsigned char b : digest)
        std::snprintf(two, sizeof two, "%02x", b), hex += two;
    return hex;
}

AccountRecord Account()
{
    AccountRecord r;
    r.bytes.assign(kAccountRecordBytes, 0);
    const std::int32_t user = kUser, order = 0x0102, second = 4242;
    std::memcpy(&r.bytes[4], &user, 4);
    std::memcpy(&r.bytes[164], &order, 4);
    std::memcpy(&r.bytes[384], &second, 4);
    std::memcpy(&r.bytes[276], kTicket, 32);
    return r;
}

tagRoomInfo RoomNode(int roomId, int port)
{
    tagRoomInfo room{};
    room.Node.NodeID = static_cast<DWORD>(roomId);
    room.Node.ParentID = 7;
    room.Node.NodeType = 102;
    room.Node.GameID = 1;
    std::strcpy(room.Node.Label, "\xB2\xE2\xCA\xD4\xB7\xBF\xBC\xE4"); // 测试房间
    room.iServerIP = 0x0100007F; // 127.0.0.1, first octet lowest
    room.Port = static_cast<WORD>(port);
    return room;
}

tagGameConfig Game()
{
    tagGameConfig config{};
    config.GameID = 1;
    std::strcpy(config.GameName, "\xB6\xB7\xB5\xD8\xD6\xF7"); // 斗地主
    std::strcpy(config.ProcessName, "land");
    return config;
}

TEST(RoomStartRecord, FieldsFromNodeGameAccountAndProxy)
{
    tagRoomInfo room = RoomNode(31, 6000);
    room.SecondServerIP = 0x0200000A; // 10.0.0.2
    const WORD secondPort = 6001;
    std::memcpy(room.Extra, &secondPort, 2);
    RoomStartContext context;
    context.platId = 3;
    context.tnid = 9;
    context.gameVersion = 0x04030201;
    context.roomPath = "a > b > c";
    context.proxy.mode = 2;
    context.proxy.type = 1;
    context.proxy.port = 3128;
    std::strcpy(context.proxy.host, "proxy");
    room::tagRoomStartInfo info;
    ASSERT_TRUE(FillRoomStartInfo(info, room.Node, Game(), Account(), context, true, nullptr));
    EXPECT_EQ(info.userId, DWORD(kUser));
    EXPECT_EQ(info.memberOrder, 2); // the low byte
    EXPECT_EQ(info.userListLevel, 4242u);
    EXPECT_STREQ(info.logonText, kTicket);
    EXPECT_STREQ(info.roomServer1.host, "127.0.0.1");
    EXPECT_EQ(info.roomServer1.port, 6000);
    EXPECT_STREQ(info.roomServer2.host, "10.0.0.2");
    EXPECT_EQ(info.roomServer2.port, 6001);
    EXPECT_EQ(info.roomId, 31u);
    EXPECT_EQ(info.lobbyRoomKey, 7u); // the parent node
    EXPECT_EQ(info.gameVersion, 0x04030201u);
    EXPECT_STREQ(info.exeName, "land");
    EXPECT_STREQ(info.roomPath, "a > b > c");
    EXPECT_EQ(info.signUpWaiting, 1);
    EXPECT_EQ(info.proxy.kind, 2u);
    EXPECT_STREQ(info.proxy.host, "proxy");
    EXPECT_EQ(info.platId, 3u);
    EXPECT_EQ(info.tnId, 9u);

    // A program name that is a path, or a text that does not fit, is refused.
    tagGameConfig bad = Game();
    std::strcpy(bad.ProcessName, "../land");
    EXPECT_FALSE(FillRoomStartInfo(info, room.Node, bad, Account(), context, false, nullptr));
    context.roomPath = std::string(200, 'x');
    EXPECT_FALSE(FillRoomStartInfo(info, room.Node, Game(), Account(), context, false, nullptr));

    // A match node: its own sign-up server, the node as room and lobby key; a room entry of a
    // re-entry wins over the node's server.
    context.roomPath = "a";
    tagNodeInfo match = room.Node;
    match.NodeType = 109;
    match.NodeID = 12;
    context.signUpAddress = 0x0100007F;
    context.signUpPort = 7100;
    ASSERT_TRUE(FillRoomStartInfo(info, match, Game(), Account(), context, false, nullptr));
    EXPECT_EQ(info.isMatchRoom, 1);
    EXPECT_STREQ(info.signUpServer.host, "127.0.0.1");
    EXPECT_EQ(info.signUpServer.port, 7100);
    EXPECT_EQ(info.lobbyRoomKey, 12u);
    EXPECT_EQ(info.roomServer1.port, 0);
    tagRoomEntry entry;
    entry.roomId = 12;
    entry.servers[1].port = 7200;
    std::strcpy(entry.servers[1].host, "127.0.0.2");
    entry.servers[0].port = 7300;
    std::strcpy(entry.servers[0].host, "127.0.0.3");
    ASSERT_TRUE(FillRoomStartInfo(info, match, Game(), Account(), context, false, &entry));
    EXPECT_STREQ(info.signUpServer.host, "127.0.0.2");
    EXPECT_EQ(info.signUpServer.port, 7200);
    EXPECT_EQ(info.signUpWaiting, 1);
}

TEST(RoomStartRecord, GameVersionAgainstTheConfiguration)
{
    // Installed "1,2,3,4" packs as 0x04030201; the configuration writes 1.2.3.4 as 0x01020304.
    struct Case
    {
        std::uint32_t installed, required;
        GameVersionCheck check;
        bool differs;
    } cases[] = {
        {0x04030201, 0x01020304, GameVersionCheck::Current, false},
        {0x04030201, 0x01020305, GameVersionCheck::MayUpdate, true},  // may go on when declined
        {0x04030201, 0x01020400, GameVersionCheck::MayUpdate, true},  // third number weighs more
        {0x05030201, 0x01020304, GameVersionCheck::Current, true},    // newer installed
        {0x04030202, 0x01020304, GameVersionCheck::MustUpdate, true}, // second number
        {0x05020201, 0x01020304, GameVersionCheck::MayUpdate, true},  // lower third, higher fourth
        {0x00040201, 0x01020304, GameVersionCheck::Current, true},    // higher third, lower fourth
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CompareGameVersion(c.installed, c.required), c.check) << std::hex << c.installed;
        EXPECT_EQ(GameVersionDiffers(c.installed, c.required), c.differs) << std::hex << c.installed;
    }
}

TEST(RoomStartRecord, OpeningGuardUsesTheGivenClock)
{
    COpenGuard guard;
    const auto t0 = COpenGuard::Clock::time_point{} + 100s;
    EXPECT_TRUE(guard.Allow(t0));
    EXPECT_FALSE(guard.Allow(t0 + 1999ms));
    EXPECT_TRUE(guard.Allow(t0 + 2s));
}

// The lobby's room tab bar and the room library, loaded from the program folder; as the bar's
// sink it keeps the room the lobby would call active at each change of the tab in front.
class LobbyTabs final : public IRoomTabs, public IRoomCorraselSink
{
public:
    bool Load(QWidget* parent)
    {
        const std::string folder = platform::ProgramFolder();
        m_room = ::dlopen((folder + "/libTabrinth.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        m_bar = ::dlopen((folder + "/libRoomCorrasel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_room || !m_bar)
            return false;
        m_create = reinterpret_cast<room::IGameRoomCtrl* (*)()>(::dlsym(m_room, "CreateRoomCtrl"));
        auto createBar = reinterpret_cast<CreateRoomCorraselCtrlFn>(::dlsym(m_bar, "CreateRoomCorraselCtrl"));
        if (!m_create || !createBar)
            return false;
        bar = createBar();
        if (bar)
            bar->SetSink(this);
        return bar && bar->Create(0x50000000, 0, 0, 1024, 700, 1, parent) && bar->AddTab(&home, "home", 0, 1, 0) == 1;
    }
    room::IGameRoomCtrl* CreateRoom() override { return m_create(); }
    QWidget* TabParent() override { return bar->GetHwnd(); }
    int NextChildId() override { return m_nextId++; }
    int AddTab(QWidget* page, const std::string& title, int roomId) override
    {
        return bar->AddTab(page, title.c_str(), 1, 1, roomId);
    }
    void SelectTab(QWidget* page) override { ++selects, (void)bar->SelectTab(page); }
    void RemoveTab(QWidget* page) override { (void)bar->RemoveTab(page); }
    void FailureBox() override { ++failures; }
    void OnTabSelected(int tabId) override
    {
        if (host)
            fronts.push_back(FrontRoom(*host, bar->CurrentPage(), tabId));
    }

    IRoomCorraselCtrl* bar = nullptr;
    QWidget home;
    int selects = 0, failures = 0;
    const CLobbyHost* host = nullptr;
    std::vector<int> fronts; // the active room after each change of the tab in front

private:
    void* m_room = nullptr;
    void* m_bar = nullptr;
    room::IGameRoomCtrl* (*m_create)() = nullptr;
    int m_nextId = 10000;
};

// Shown windows under `widget` that stick out of their parent or out of `window`, looked for
// down to scroll areas, whose contents scroll by design; windows of their own are left out.
void CollectOverhangs(const QWidget* widget, const QWidget& window, QStringList& out)
{
    for (const QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    {
        if (child->isWindow() || !child->isVisibleTo(&window))
            continue;
        const QRect inWindow(child->mapTo(&window, QPoint()), child->size());
        if (!widget->rect().contains(child->geometry()) || !window.rect().contains(inWindow))
            out << QStringLiteral("%1 %2 at (%3, %4) %5 x %6 in the window")
                       .arg(QString::fromLatin1(child->metaObject()->className()), child->objectName())
                       .arg(inWindow.x())
                       .arg(inWindow.y())
                       .arg(inWindow.width())
                       .arg(inWindow.height());
        if (!qobject_cast<const QAbstractScrollArea*>(child))
            CollectOverhangs(child, window, out);
    }
}

// The lobby's room sink: copies each event as the lobby does and keeps the copies.
class CopyingSink final : public room::IGameRoomSink
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    void OnRoomEvent(const room::tagRoomEvent* event) override
    {
        if (auto copy = CopyEventRecord(event, kRoomEventSize))
        {
            room::tagRoomEvent e;
            std::memcpy(&e, copy->data(), sizeof e);
            events.push_back(e);
        }
    }
    std::vector<room::tagRoomEvent> events;
};

TEST(LobbyRooms, TreeEventOpensTheRoomAsATabAndItLogsOnWithTheTicket)
{
    const fs::path folder = fs::temp_directory_path() / ("lobby-rooms-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "room.ini") << "[room]\nid=31\nname=test\nport=0\ntables=4\ngameId=1\nprogram=land\n"
                                          "openAccounts=0\nheartbeatMs=10000\ndeadLinkMs=60000\ngameTasks=0\n\n[account."
                                       << kUser << "]\nticketSha256=" << Sha256Hex(kTicket)
                                       << "\n\n[columns]\ncolumn1=100,3,name\n";
    std::string error;
    auto server = e2e::LocalServerProcess::Start(platform::ProgramFolder() + "/localserver",
                                                 (folder / "room.ini").string(), (folder / "totals.sqlite").string(),
                                                 30s, error);
    ASSERT_TRUE(server) << error;

    QWidget window;
    window.resize(1024, 700);
    LobbyTabs tabs;
    ASSERT_TRUE(tabs.Load(&window));
    // The bar where the lobby puts it at its default size while a room hides the left pane: its
    // right edge one pixel past the window's, its bottom above the search bar.
    tabs.bar->Move(7, 94, 1024 + 1 - 7, 700 - 24 - 2 - 94);
    window.show();
    CLobbyHost host;
    tabs.host = &host;
    CopyingSink sink;
    RoomStartContext context;
    context.sink = &sink;
    context.roomPath = "test";
    const tagRoomInfo node = RoomNode(31, server->Port());

    ASSERT_EQ(OpenRoom(host, tabs, node.Node, Game(), Account(), context, 0, false), 1);
    EXPECT_EQ(tabs.bar->TabCount(), 2);
    ASSERT_FALSE(tabs.fronts.empty());
    EXPECT_EQ(tabs.fronts.back(), 31) << "the opened room's tab comes to the front";
    EXPECT_TRUE(host.CheckRoomRetry(31)); // registered with its limit
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] {
            for (const auto& e : sink.events)
                if (e.code == room::kRoomEventLoggedOn && e.roomId == 31)
                    return true;
            return false;
        },
        30s))
        << "the room logs on with the account's ticket";
    // Laid out for its page, the room shows every window whole inside the lobby.
    platform::qttest::Flush();
    QWidget* page = tabs.bar->CurrentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page, host.FindRoom(31)->GetHwnd());
    QStringList overhangs;
    if (!window.rect().contains(QRect(page->mapTo(&window, QPoint()), page->size())))
        overhangs << QStringLiteral("the room window");
    CollectOverhangs(page, window, overhangs);
    EXPECT_TRUE(overhangs.isEmpty()) << overhangs.join(QStringLiteral("; ")).toStdString();

    // The lobby's page in front, then a web game whose tab carries the room's number: no room is
    // active. The same room again selects its tab (active again) and creates nothing.
    (void)tabs.bar->SelectTab(&tabs.home);
    EXPECT_EQ(tabs.fronts.back(), 0);
    QWidget webGame;
    ASSERT_EQ(tabs.bar->AddTab(&webGame, "web", 0, 1, 31), 3);
    EXPECT_EQ(tabs.fronts.back(), 0) << "a web game with the room's number is not the room";
    EXPECT_EQ(OpenRoom(host, tabs, node.Node, Game(), Account(), context, 0, false), -2);
    EXPECT_EQ(tabs.selects, 1);
    EXPECT_EQ(host.RoomCount(), 1u);
    EXPECT_EQ(tabs.fronts.back(), 31);

    // The room closes itself: event 1 takes its tab, its map entry and its room entries.
    tagRoomEntry entry;
    entry.roomId = 31;
    host.UpdateRoomEntry(entry, false);
    room::IGameRoomCtrl* opened = host.FindRoom(31);
    ASSERT_NE(opened, nullptr);
    opened->AddRef();
    sink.events.clear();
    EXPECT_TRUE(opened->CloseRoom(false));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return !sink.events.empty(); }, 10s));
    EXPECT_EQ(sink.events.back().code, room::kRoomEventClosed);
    HandleRoomEvent(host, tabs, sink.events.back());
    EXPECT_EQ(host.RoomCount(), 0u);
    EXPECT_EQ(host.FindRoomEntry(31), nullptr);
    EXPECT_EQ(tabs.fronts.back(), 0) << "the closed room's tab took the front with it";
    EXPECT_TRUE(tabs.bar->RemoveTab(&webGame));
    EXPECT_EQ(tabs.bar->TabCount(), 1);
    opened->Release();
    tabs.bar->Release();
    platform::qttest::Flush();
    server->Stop(10s);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

TEST(LobbyRooms, ResourceErrorAndRecordsOfTheWrongSize)
{
    test::FakeRoomCtrl fake;
    CLobbyHost host;
    host.AddRoom(5, &fake);
    struct NullTabs final : IRoomTabs
    {
        room::IGameRoomCtrl* CreateRoom() override { return nullptr; }
        QWidget* TabParent() override { return nullptr; }
        int NextChildId() override { return 1; }
        int AddTab(QWidget*, const std::string&, int) override { return 0; }
        void SelectTab(QWidget*) override {}
        void RemoveTab(QWidget*) override { ++removed; }
        void FailureBox() override { ++failures; }
        int removed = 0, failures = 0;
    } tabs;
    tagRoomEntry entry;
    entry.roomId = 5;
    host.UpdateRoomEntry(entry, false);
    room::tagRoomEvent error;
    error.code = room::kRoomEventResourceError;
    error.roomId = 5;
    HandleRoomEvent(host, tabs, error);
    EXPECT_EQ(host.RoomCount(), 0u);
    EXPECT_EQ(tabs.removed, 1);
    EXPECT_NE(host.FindRoomEntry(5), nullptr); // only a close drops the entries
    // Without a room library: the failure box and -1.
    const tagRoomInfo node = RoomNode(6, 1);
    EXPECT_EQ(OpenRoom(host, tabs, node.Node, Game(), Account(), RoomStartContext{}, 0, false), -1);
    EXPECT_EQ(tabs.failures, 1);

    // Oversize and undersize records never reach the lobby's handler.
    std::vector<std::uint8_t> big(4096, 0);
    std::uint32_t size = 4096;
    std::memcpy(big.data(), &size, 4);
    EXPECT_FALSE(CopyEventRecord(big.data(), kRoomEventSize));
    size = 8;
    std::memcpy(big.data(), &size, 4);
    EXPECT_FALSE(CopyEventRecord(big.data(), kRoomEventSize));
}

} // namespace
} // namespace orvantis
