// The road of a room prop over the real program: the room's real core on the room link asks to
// use a prop, hears it has none and offers the shop; the shop's pages on the HTTPS side sell that
// prop; the room uses it once ("used", its effect stored) and then hears again that it has none.
// The trumpet's line takes one held when it is sent, not when its page opens.
#include "localserver/e2e/LocalServerProcess.h"
#include "room/core/RoomCore.h"
#include "room/core/tests/RoomFakes.h"
#include "testkit/TempFolder.h"

#include "outside/sealvorn/Sealvorn.h"
#include "platform/EpollDispatcher.h"
#include "platform/Http.h"
#include "platform/TlsTrust.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>

using namespace std::chrono_literals;

namespace
{

constexpr DWORD kPlayer = 20001;
constexpr const char* kCheckText = "props-road-check";

// One number the server stored (0 when there is no row). Read only; the server writes the file.
long long Stored(const std::string& database, const char* sql, DWORD userId)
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

class PropShopRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* program = std::getenv("LOCALSERVER_PROGRAM");
        ASSERT_NE(program, nullptr) << "LOCALSERVER_PROGRAM names the server program";
        const std::string ini = m_folder / "room.ini";
        m_database = m_folder / "totals.sqlite";
        std::ofstream(ini) << "[room]\nid=1\nname=props\nport=0\ntables=2\ngameId=1\nprogram=land\nopenAccounts=1\n"
                              "startBeans=1000\nchatIntervalMs=0\n[web]\nport=0\nCheckText="
                           << kCheckText << "\n";
        std::string error;
        m_server = e2e::LocalServerProcess::Start(program, ini, m_database, 30s, error);
        ASSERT_TRUE(m_server) << error;
        const int web = m_server->ServicePort("web", 30s);
        ASSERT_GT(web, 0) << "the HTTPS side listens";
        m_origin = "https://127.0.0.1:" + std::to_string(web);
        const auto pin = platform::CertificateKeyPinFromPemFile(m_folder / "localserver-cert.pem");
        ASSERT_TRUE(pin) << "the certificate lies beside the database";
        m_http.pinSha256 = platform::KeyPinHex(*pin);
        m_http.proxyMode = platform::ProxyMode::None;
        m_http.totalTimeout = 30s;

        m_ui.BindToCurrentThread();
        room::tagRoomStartInfo info = roomtest::MakeStartInfo();
        info.userId = kPlayer;
        info.roomServer1.port = static_cast<WORD>(m_server->Port());
        info.lobby = &m_lobby;
        m_core = std::make_unique<room::CRoomCore>(m_ui, m_clock, m_host, room::RoomSettings{});
        m_core->SetGameChannel(&m_channel);
        ASSERT_TRUE(m_core->InitRoom(info));
        ASSERT_TRUE(m_core->EnterRoom(0));
        ASSERT_TRUE(RunUntil([&] { return m_core->Protocol().GetState() == room::kLinkInRoom && Me(); }))
            << "logged on";
    }
    void TearDown() override
    {
        m_core.reset();
        if (m_server)
            (void)m_server->Stop(10s);
    }

    // Lets the room's loop take what arrived until `done` (bounded).
    bool RunUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            m_ui.RunOnce(5ms);
        }
        return true;
    }
    [[nodiscard]] const tagUserData* Me() const
    {
        const room::IUserItem* me = m_core->Users().GetMeUserItem();
        return me ? me->GetUserData() : nullptr;
    }
    // A page of the HTTPS side for the player (his user id and code added), redirects followed.
    std::string Page(const std::string& query)
    {
        const std::string url = m_origin + "/web?" + query + "&userid=" + std::to_string(kPlayer) +
                                "&code=" + sealvorn::Digest(std::to_string(kPlayer) + kCheckText);
        const platform::HttpResponse answer = platform::HttpGet(url, m_http);
        EXPECT_TRUE(answer.Ok()) << answer.message << " " << query;
        return answer.body;
    }
    // Uses the prop from the room and waits for the transcript line it leads to.
    bool UseAndSee(DWORD prop, const std::string& line)
    {
        m_host.log.clear();
        m_lobby.log.clear();
        if (!m_core->Protocol().SendUseProp(kPlayer, prop))
            return false;
        return RunUntil([&] { return m_host.Has(line); });
    }
    [[nodiscard]] long long Held(DWORD prop) const
    {
        const std::string sql = "SELECT count FROM props WHERE user_id = ?1 AND prop_id = " + std::to_string(prop);
        return Stored(m_database, sql.c_str(), kPlayer);
    }
    [[nodiscard]] bool ShownInChat(const std::string& text) const
    {
        return std::any_of(m_host.log.begin(), m_host.log.end(), [&](const std::string& l)
                           { return l.starts_with("chat ") && l.find(text) != std::string::npos; });
    }

    testkit::TempFolder m_folder{"props-road"};
    std::string m_database;
    std::unique_ptr<e2e::LocalServerProcess> m_server;
    std::string m_origin;
    platform::HttpOptions m_http;

    platform::ManualClock m_clock;
    platform::EpollDispatcher m_ui{m_clock};
    roomtest::FakeHost m_host;
    roomtest::FakeLobby m_lobby;
    roomtest::FakeChannel m_channel;
    std::unique_ptr<room::CRoomCore> m_core;
};

const std::string kNoneHeld8 = "ask 温馨提示|亲爱的玩家，您没有可使用的不负分(1天)，是否确定购买一个进行使用？";
const std::string kNoneHeld1 = "ask 温馨提示|亲爱的玩家，您没有可使用的小喇叭，是否确定购买一个进行使用？";

} // namespace

TEST_F(PropShopRoad, APropBoughtInTheShopIsUsedOnceThenTheRoomOffersTheShopAgain)
{
    // None held: the room asks, and its yes opens the game shop (URL id 11) in the lobby.
    m_host.answers.push_back(room::kAnswerYes);
    ASSERT_TRUE(UseAndSee(8, kNoneHeld8));
    EXPECT_EQ(m_lobby.log, std::vector<std::string>{"open 11 "});

    // That page offers the prop first and sells it for the room's beans.
    const std::string shop = Page("urlid=11");
    const std::size_t offered = shop.find("id=\"wanted8\"");
    ASSERT_NE(offered, std::string::npos) << shop;
    EXPECT_LT(offered, shop.find("id=\"buy8\""));
    const std::string bought = Page("urlid=11&buy=8");
    EXPECT_NE(bought.find("购买成功！不负分(1天)已放入背包。您还有 200 金豆。"), std::string::npos) << bought;
    EXPECT_EQ(bought.find("id=\"wanted8\""), std::string::npos) << "offered no more once bought";
    EXPECT_EQ(Held(8), 1);
    EXPECT_TRUE(RunUntil([&] { return Me()->beans == 200; })) << "the room shows the beans at once";

    // Used from the room: the answer is true, one is taken and the effect lasts a day.
    ASSERT_TRUE(UseAndSee(8, "notice 温馨提示|“不负分(1天)”道具使用成功！"));
    EXPECT_EQ(Held(8), 0);
    const long long until =
        Stored(m_database, "SELECT until_sec FROM prop_effects WHERE user_id = ?1 AND effect = 1", kPlayer);
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    EXPECT_GT(until, now + 86400 - 120);
    EXPECT_LE(until, now + 86400);
    EXPECT_NE(Page("urlid=49").find("<b>不负分</b>"), std::string::npos) << "the back pack shows it lasting";

    // The second use without one: none held, and the room asks to buy again.
    m_host.answers.push_back(room::kAnswerNo);
    ASSERT_TRUE(UseAndSee(8, kNoneHeld8));
    EXPECT_TRUE(m_lobby.log.empty()) << "no shop without a yes";
    EXPECT_EQ(Stored(m_database, "SELECT beans FROM totals WHERE user_id = ?1", kPlayer), 200);
}

TEST_F(PropShopRoad, TheTrumpetTakesOneWhenItsLineIsSentAndNoneWithoutOne)
{
    // Without one: the room asks to buy, and a line sent anyway goes nowhere.
    ASSERT_TRUE(UseAndSee(1, kNoneHeld1));
    m_host.log.clear();
    ASSERT_TRUE(m_core->Protocol().SendUsePropText(kPlayer, 1, "free line"));
    ASSERT_TRUE(RunUntil([&] { return m_host.Has(kNoneHeld1); }));
    EXPECT_FALSE(ShownInChat("free line"));

    // Bought in the shop of the same server: 200 beans.
    const std::string bought = Page("urlid=11&buy=1");
    EXPECT_NE(bought.find("购买成功！小喇叭已放入背包。您还有 800 金豆。"), std::string::npos) << bought;
    EXPECT_EQ(Held(1), 1);

    // With one the room opens the trumpet's page; opening it (and closing it unsent) takes none.
    ASSERT_TRUE(UseAndSee(1, "proppage " + std::to_string(kPlayer) + ",1"));
    EXPECT_EQ(Held(1), 1);
    ASSERT_TRUE(UseAndSee(1, "proppage " + std::to_string(kPlayer) + ",1"));
    EXPECT_EQ(Held(1), 1);

    // The page's line goes out to the room and takes the trumpet.
    m_host.log.clear();
    ASSERT_TRUE(m_core->Protocol().SendUsePropText(kPlayer, 1, "hello by trumpet"));
    ASSERT_TRUE(RunUntil([&] { return ShownInChat("hello by trumpet"); })) << "the line reaches the room";
    EXPECT_EQ(Held(1), 0);

    // The next line without one: nothing goes out, the room asks to buy.
    m_host.log.clear();
    ASSERT_TRUE(m_core->Protocol().SendUsePropText(kPlayer, 1, "second line"));
    ASSERT_TRUE(RunUntil([&] { return m_host.Has(kNoneHeld1); }));
    EXPECT_FALSE(ShownInChat("second line"));
    EXPECT_EQ(Stored(m_database, "SELECT beans FROM totals WHERE user_id = ?1", kPlayer), 800);
}
