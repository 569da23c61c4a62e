// A whole match over real processes: the local server program with its sign-up service and match
// room, the room control object of a match room in an offscreen Qt host with a fake lobby, and
// the real land on trustee. The player and a leaver sign up, the match fills with computer
// players, the room moves to the match room without telling the lobby, the leaver closes his game
// and goes (a computer player takes his place when he does not come to the final), two rounds are
// played, each hand's end shown before the match moves on, the player is ranked, and the
// next-match request signs him up again; a cut sign-up link reconnects and a cut match-room link
// re-enters twice, all without a question. Every seat land shows carries its player's name and
// score, the substitute's in the final too.
#include "localserver/e2e/LocalServerProcess.h"
#include "localserver/e2e/RawLink.h"
#include "localserver/e2e/RoadRoom.h"
#include "localserver/server/PlayerMail.h"
#include "localserver/server/TotalsStore.h"

#include "room/core/RoomCore.h"
#include "room/core/RoomMessages.h"
#include "room/ctrl/MatchRoomSide.h"
#include "room/ctrl/RoomView.h"
#include "room/match/ApplyMatchLink.h"
#include "room/match/SignUpRecords.h"
#include "room/windows/ApplyMatchWindows.h"
#include "testkit/FakeLobby.h"

#include "outside/alertine/testing/ScriptedAlertine.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace room;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

constexpr auto kStartBound = 60s;
constexpr auto kMatchBound = 90s;
constexpr DWORD kPlayer = 20001;
// Signs up before the player, sits at his table, closes his game and leaves the room: with the
// seat order kept he reaches the final, and the computer player that takes his place when he does
// not come sits at the player's table there.
constexpr DWORD kLeaver = 20002;
// The first substitute of the first match, and the name he plays under.
constexpr DWORD kSubstitute = 0xF1801000u;
constexpr const char* kSubstituteName = "电脑替补1";

// Two-second steps and trustee after one time-out (land then plays the chair itself); computer
// players take a fifth of a second a move, so that the first round outlasts the cut links on a
// slow machine; six players: two tables, then the final. The seed seats the leaver and the player
// at the first table and the final keeps the seat order: the player, the leaver's substitute and
// a computer player meet there whatever the cards.
constexpr const char* kGameIni = R"([game]
baseScore=1
stepSeconds=2
readySeconds=3
trusteeDelaySeconds=0
timeoutLimit=1
doubling=0
robotDelayMs=200
dealMs=0

[signup]
port=0
title=测试淘汰赛
reward=冠军500豆
players=6
minutes=10
fees=1:报名费20豆:20
robotWaitSeconds=1
waitTimeoutSeconds=60
seed=2
handEndSeconds=2
keepSeatOrder=1
)";

class MatchRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("land-match-e2e-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "player");
        std::ofstream(m_folder / "match.ini") << e2e::kRoadRoomIni << m_gameIni;
        ASSERT_TRUE(fs::is_regular_file(platform::ProgramFolder() + "/land/land")) << "land is built";
        std::string error;
        m_server = e2e::LocalServerProcess::Start(platform::ProgramFolder() + "/localserver",
                                                  (m_folder / "match.ini").string(),
                                                  (m_folder / "totals.sqlite").string(), kStartBound, error);
        ASSERT_TRUE(m_server) << error;
        m_signUpPort = m_server->ServicePort("signup", kStartBound);
        m_matchPort = m_server->ServicePort("matchroom", kStartBound);
        ASSERT_GT(m_signUpPort, 0);
        ASSERT_GT(m_matchPort, 0);

        const char* out = std::getenv("LAND_TEST_OUT");
        m_shots = fs::path(out ? out : m_folder.c_str()) / m_shotsName;
        fs::create_directories(m_shots);
        fs::remove(m_shots / "land_match.bmp");
        fs::remove(m_shots / "land_result.bmp");
        room::RoomViewEnv env = e2e::PlayerRoomEnv(m_ui, m_clock, m_folder / "player", m_shots.string());
        env.gameEnv.push_back("LAND_SEATS_FILE=" + (m_folder / "seats.txt").string());
        m_view = new CRefImpl<CRoomView>(std::move(env));
        m_view->AddRef();
        m_parent.resize(1200, 760);
    }
    void TearDown() override
    {
        if (m_view)
            m_view->Release();
        platform::qttest::Flush();
        if (m_server)
            m_server->Kill();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    // The lobby's calls for a match node of the sign-up service.
    [[nodiscard]] bool Enter()
    {
        if (!m_view->Create(0x50000000, 0, 0, 1200, 760, 1, &m_parent))
            return false;
        m_info = tagRoomStartInfo{};
        m_info.userId = kPlayer;
        std::snprintf(m_info.logonText, sizeof m_info.logonText, "guest");
        std::snprintf(m_info.signUpServer.host, sizeof m_info.signUpServer.host, "127.0.0.1");
        m_info.signUpServer.port = static_cast<WORD>(m_signUpPort);
        m_info.isMatchRoom = 1;
        m_info.gameId = 1;
        m_info.roomId = 12;
        m_info.lobbyRoomKey = 12;
        std::snprintf(m_info.exeName, sizeof m_info.exeName, "land");
        std::snprintf(m_info.roomName, sizeof m_info.roomName, "match");
        m_info.sink = &m_sink;
        m_info.lobby = &m_lobby;
        m_lobby.activeRoom = 12; // the lobby shows this room's tab
        return m_view->InitRoom(&m_info) && m_view->EnterRoom(0);
    }
    bool Spin(const std::function<bool()>& done, std::chrono::milliseconds bound = kStartBound)
    {
        return platform::qttest::SpinUntil(done, bound);
    }
    // Moves the room's clock on and runs its timers (the sign-up link's and the room's).
    void Advance(std::chrono::milliseconds step)
    {
        m_clock.Advance(step);
        m_ui.RunDueTimers();
    }
    match::CApplyMatchLink& Link() { return m_view->Match()->Link(); }
    CRoomCore& Core() { return *m_view->Core(); }
    [[nodiscard]] bool InMatchRoom()
    {
        const IUserItem* me = Core().Users().GetMeUserItem();
        return Core().Protocol().GetState() == kLinkInRoom && me &&
               Core().StartInfo().roomServer1.port == m_matchPort;
    }
    // What the room shows, for failure messages.
    [[nodiscard]] std::string Describe()
    {
        const IUserItem* me = Core().Users().GetMeUserItem();
        return "link " + std::to_string(Link().State()) + " in match room " + std::to_string(Link().IsInMatchRoom()) +
               " room link " + std::to_string(int(Core().Protocol().GetState())) + " port " +
               std::to_string(Core().StartInfo().roomServer1.port) + " status " +
               (me ? std::to_string(int(me->GetUserData()->status)) + " table " + std::to_string(me->GetUserData()->table)
                   : std::string("none")) +
               " game running " + std::to_string(m_view->Channel()->IsGameRunning()) + " connected " +
               std::to_string(m_view->Channel()->IsConnected()) + " re-entries " + std::to_string(Link().ReenterTries()) +
               " boxes " + std::to_string(m_boxes.ModalBoxes().size()) +
               (m_boxes.ModalBoxes().empty() ? std::string() : " last box " + m_boxes.ModalBoxes().back().text);
    }
    // What land's seats showed, line by line as it changed (see LAND_SEATS_FILE): per seat the
    // user seated there, his name and score labels ("-" when hidden).
    struct SeatShown
    {
        std::string user, name, score;
    };
    [[nodiscard]] std::vector<std::vector<SeatShown>> SeatLines() const
    {
        std::vector<std::vector<SeatShown>> lines;
        std::ifstream in(m_folder / "seats.txt");
        for (std::string line; std::getline(in, line);)
        {
            std::vector<std::string> fields;
            for (std::size_t from = 0;;)
            {
                const std::size_t tab = line.find('\t', from);
                fields.push_back(line.substr(from, tab - from));
                if (tab == std::string::npos)
                    break;
                from = tab + 1;
            }
            std::vector<SeatShown> seats;
            for (std::size_t i = 0; i + 2 < fields.size(); i += 3)
                seats.push_back({fields[i], fields[i + 1], fields[i + 2]});
            lines.push_back(std::move(seats));
        }
        return lines;
    }
    // A number the running server's totals file holds for the player (`sql` names him as ?1),
    // read from a connection of the test's own; nothing when the file has no such row.
    [[nodiscard]] std::optional<std::int64_t> Stored(const char* sql, DWORD userId) const
    {
        sqlite3* db = nullptr;
        std::optional<std::int64_t> value;
        if (sqlite3_open_v2((m_folder / "totals.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        {
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* read = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &read, nullptr) == SQLITE_OK)
            {
                sqlite3_bind_int64(read, 1, userId);
                if (sqlite3_step(read) == SQLITE_ROW)
                    value = sqlite3_column_int64(read, 0);
            }
            sqlite3_finalize(read);
        }
        sqlite3_close(db);
        return value;
    }
    [[nodiscard]] std::optional<std::int64_t> HeldFee(DWORD userId) const
    {
        return Stored("SELECT beans FROM held_fees WHERE user_id = ?1", userId);
    }
    [[nodiscard]] std::optional<std::int64_t> Beans(DWORD userId) const
    {
        return Stored("SELECT beans FROM totals WHERE user_id = ?1", userId);
    }
    // Signs the leaver up on a link of his own; his sign-up is taken before the call returns.
    [[nodiscard]] std::unique_ptr<e2e::RawLink> SignUpLeaver(tagRoomStartInfo& leaverInfo)
    {
        auto leaver = std::make_unique<e2e::RawLink>(m_signUpPort);
        leaverInfo = tagRoomStartInfo{};
        leaverInfo.userId = kLeaver;
        std::snprintf(leaverInfo.logonText, sizeof leaverInfo.logonText, "guest");
        if (!leaver->Connected() ||
            !leaver->SendPacket(0, match::kMainApply, match::APPLY_SUB_LOGON, match::EncodeLogon(leaverInfo)) ||
            !leaver->SendPacket(0, match::kMainApply, match::APPLY_SUB_APPLY, match::EncodeApply(kLeaver, 1)) ||
            !leaver->WaitForPacket(match::kMainApply, match::APPLY_SUB_APPLY_RESULT, kStartBound))
            return nullptr;
        return leaver;
    }
    [[nodiscard]] bool Playing()
    {
        const IUserItem* me = Core().Users().GetMeUserItem();
        return me && me->GetUserData()->status == USER_PLAYING && m_view->Channel()->IsConnected();
    }

    std::string m_gameIni = kGameIni;
    std::string m_shotsName = "match"; // the folder of the pictures land saves, under the test output
    platform::ManualClock m_clock;
    platform::QtDispatcher m_ui{m_clock};
    alertine::ScriptedAlertine m_boxes{alertine::kResultYes};
    testkit::FakeLobby m_lobby;
    e2e::EventSink m_sink;
    QWidget m_parent;
    tagRoomStartInfo m_info;
    CRefImpl<CRoomView>* m_view = nullptr;
    fs::path m_folder, m_shots;
    std::unique_ptr<e2e::LocalServerProcess> m_server;
    int m_signUpPort = 0, m_matchPort = 0;
};

// A sign-up room whose match does not start: the player signs up alone and the computer
// players would come only after ten minutes.
class MatchRoadNoStart : public MatchRoad
{
protected:
    MatchRoadNoStart()
    {
        const std::string wait = "robotWaitSeconds=1";
        m_gameIni.replace(m_gameIni.find(wait), wait.size(), "robotWaitSeconds=600");
    }
};
using MatchRoadServerDies = MatchRoadNoStart;
// Runs beside the whole match: land's pictures go to a folder of their own.
class MatchRoadWithdrawal : public MatchRoadNoStart
{
protected:
    MatchRoadWithdrawal() { m_shotsName = "match-withdrawal"; }
};
class MatchRoadQuit : public MatchRoad
{
protected:
    MatchRoadQuit() { m_shotsName = "match-quit"; }
};
// A match of three that starts when the test signs up the third player, on a link of its own.
class MatchRoadThree : public MatchRoad
{
protected:
    MatchRoadThree()
    {
        m_shotsName = "match-three";
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"robotWaitSeconds=1", "robotWaitSeconds=600"},
                                       {"players=6", "players=3"}})
            m_gameIni.replace(m_gameIni.find(from), from.size(), to);
    }
    // Signs up a player on a raw link of his own; his sign-up is taken before the call returns.
    [[nodiscard]] std::unique_ptr<e2e::RawLink> SignUpOther(DWORD userId)
    {
        auto other = std::make_unique<e2e::RawLink>(m_signUpPort);
        tagRoomStartInfo info{};
        info.userId = userId;
        std::snprintf(info.logonText, sizeof info.logonText, "guest");
        if (!other->Connected() ||
            !other->SendPacket(0, match::kMainApply, match::APPLY_SUB_LOGON, match::EncodeLogon(info)) ||
            !other->SendPacket(0, match::kMainApply, match::APPLY_SUB_APPLY, match::EncodeApply(userId, 1)) ||
            !other->WaitForPacket(match::kMainApply, match::APPLY_SUB_APPLY_RESULT, kStartBound))
            return nullptr;
        return other;
    }
    // The room shows the sign-up page; the player signs up (the fee's question says yes).
    void SignUp()
    {
        ASSERT_TRUE(Enter());
        ASSERT_TRUE(Spin([&] { return Link().State() == match::APPLY_LOGGED_ON && m_view->SignUpDialog() &&
                                      !m_view->SignUpDialog()->ApplyButton()->isHidden(); }));
        m_view->SignUpDialog()->ApplyButton()->click();
        ASSERT_TRUE(Spin([&] { return Link().IsApplied(); })) << Describe();
        m_boxes.Clear();
    }
};
// The leaver sits at the player's table and never moves: a step waits two minutes, so the hand
// the player quits stays open while he comes back.
class MatchRoadQuitBack : public MatchRoad
{
protected:
    MatchRoadQuitBack()
    {
        m_shotsName = "match-quit-back";
        const std::string step = "stepSeconds=2";
        m_gameIni.replace(m_gameIni.find(step), step.size(), "stepSeconds=120");
    }
    // The lobby's new tab for the match: a room view of its own.
    void NewView()
    {
        m_view->Release();
        platform::qttest::Flush();
        room::RoomViewEnv env = e2e::PlayerRoomEnv(m_ui, m_clock, m_folder / "player", m_shots.string());
        m_view = new CRefImpl<CRoomView>(std::move(env));
        m_view->AddRef();
    }
};

// One standing of the match room's list (frame 101/1103).
struct Standing
{
    DWORD userId = 0;
    WORD rank = 0;
    BYTE state = 0; // 1 still in (or ranked in the final), 0 out
};

// The standings of a 1103 list: WORD count twice, then per item WORD length, DWORD user id, WORD
// rank, BYTE state, DWORD score, BYTE name length and the name.
std::vector<Standing> ReadStandings(const std::vector<std::uint8_t>& body)
{
    std::vector<Standing> out;
    std::size_t at = 4;
    const auto u16 = [&](std::size_t i) { return static_cast<WORD>(body[i] | body[i + 1] << 8); };
    while (at + 14 <= body.size())
    {
        const WORD length = u16(at);
        Standing s;
        s.userId = static_cast<DWORD>(body[at + 2] | body[at + 3] << 8 | body[at + 4] << 16 |
                                      static_cast<DWORD>(body[at + 5]) << 24);
        s.rank = u16(at + 6);
        s.state = body[at + 8];
        out.push_back(s);
        at += 2 + length;
    }
    return out;
}

} // namespace

TEST_F(MatchRoad, APlayerSignsUpPlaysTheMatchThroughCutLinksAndSignsUpAgain)
{
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(Spin([&] { return Link().State() == match::APPLY_LOGGED_ON && m_view->SignUpDialog() &&
                                  !m_view->SignUpDialog()->isHidden() &&
                                  !m_view->SignUpDialog()->ApplyButton()->isHidden(); }))
        << "the sign-up service describes the match and the dialog shows the sign-up button";
    EXPECT_EQ(m_sink.codes, std::vector<DWORD>{kRoomEventLoggedOn}) << "the description reports the room entered";
    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(*m_view->GetHwnd(), "match", "signup");

    // The leaver signs up first, on a link of his own.
    e2e::RawLink leaver(m_signUpPort);
    ASSERT_TRUE(leaver.Connected());
    tagRoomStartInfo leaverInfo{};
    leaverInfo.userId = kLeaver;
    std::snprintf(leaverInfo.logonText, sizeof leaverInfo.logonText, "guest");
    ASSERT_TRUE(leaver.SendPacket(0, match::kMainApply, match::APPLY_SUB_LOGON, match::EncodeLogon(leaverInfo)));
    ASSERT_TRUE(leaver.SendPacket(0, match::kMainApply, match::APPLY_SUB_APPLY, match::EncodeApply(kLeaver, 1)));
    // His sign-up is taken before the player's goes out: the seats are drawn from their order.
    ASSERT_TRUE(leaver.WaitForPacket(match::kMainApply, match::APPLY_SUB_APPLY_RESULT, kStartBound))
        << "the leaver's sign-up was not answered";

    // The sign-up takes the fee: the button asks first (the scripted boxes answer yes, without
    // waiting). Signed up, the match fills with computer players after a second and the room
    // moves to the match room quietly: the lobby sees no close, the player no other question.
    m_view->SignUpDialog()->ApplyButton()->click();
    ASSERT_TRUE(Spin([&] { return Link().IsInMatchRoom() && InMatchRoom(); })) << "in the match room";
    // The counts moved with the start, before any poll (the room's clock stands): nobody waits
    // any more, and one match runs.
    platform::qttest::Flush();
    EXPECT_EQ(Link().Panel().counters[0], 0u) << "报名";
    EXPECT_EQ(Link().Panel().counters[1], 1u) << "进行";
    EXPECT_EQ(m_view->SignUpDialog()->Control(22072)->text().toStdString(), "0");
    ASSERT_EQ(m_boxes.ModalBoxes().size(), 1u);
    EXPECT_FALSE(m_boxes.ModalBoxes()[0].waits);
    EXPECT_NE(m_boxes.ModalBoxes()[0].text.find("报名将收取"), std::string::npos) << m_boxes.ModalBoxes()[0].text;
    m_boxes.Clear();
    // The leaver comes to the match room too, and once the table plays he closes his game.
    auto leaverRoom = std::make_unique<e2e::RawLink>(m_matchPort);
    ASSERT_TRUE(leaverRoom->Connected());
    ASSERT_TRUE(leaverRoom->SendPacket(1, ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX, EncodeLogon(leaverInfo)));
    ASSERT_TRUE(leaverRoom->SendPacket(1, ROOM_MAIN_USER, USER_SUB_ROOM_READY, {}));
    ASSERT_TRUE(Spin([&] { return Playing(); }, kMatchBound)) << "land runs and the server seats the player: " << Describe();
    ASSERT_TRUE(leaverRoom->SendPacket(1, ROOM_MAIN_USER, USER_SUB_MATCH_GAME_CLOSED, {}));
    leaverRoom.reset(); // and leaves the room
    EXPECT_FALSE(m_sink.Closed());
    EXPECT_TRUE(m_boxes.ModalBoxes().empty());
    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(*m_view->GetHwnd(), "match", "running");

    // The sign-up link is cut: its watchdog reconnects without asking, and the own status sends
    // the room to the running match again.
    ASSERT_NE(Link().Socket(), nullptr);
    (void)Link().Socket()->Close(true);
    ASSERT_TRUE(Spin([&] { return Link().State() == match::APPLY_CLOSED && Link().IsTimerSet(match::kTimerWatchdog); }));
    Advance(10s);
    ASSERT_TRUE(Spin([&] { return Link().State() == match::APPLY_LOGGED_ON; })) << "logged on again";
    ASSERT_TRUE(Spin([&] { return Link().IsInMatchRoom() && InMatchRoom(); }, kMatchBound))
        << "back in the match room: " << Describe();

    // The match room's link is cut: the room first tries its second server block (the same
    // match room), a cut of that link closes the room quietly and enters it again. Two such
    // re-entries, no question; the server gives the player his place back each time.
    for (WORD reentries = 1; reentries <= 2; ++reentries)
    {
        SCOPED_TRACE(reentries);
        for (int cut = 0; cut < 2 && !Link().IsTimerSet(match::kTimerReenter); ++cut)
        {
            ASSERT_TRUE(Spin([&] { return InMatchRoom(); })) << Describe();
            ASSERT_NE(Core().Protocol().GetSocket(), nullptr);
            (void)Core().Protocol().GetSocket()->Close(true);
            ASSERT_TRUE(Spin([&] { return Link().IsTimerSet(match::kTimerReenter) || InMatchRoom(); })) << Describe();
        }
        ASSERT_TRUE(Link().IsTimerSet(match::kTimerReenter)) << "the room closed quietly: " << Describe();
        Advance(2s);
        ASSERT_TRUE(Spin([&] { return InMatchRoom(); })) << "entered again: " << Describe();
        EXPECT_EQ(Link().ReenterTries(), reentries);
    }
    EXPECT_FALSE(m_sink.Closed());
    EXPECT_TRUE(m_boxes.ModalBoxes().empty());

    // Two rounds: the kept seat order ranks him in the final; the notice reaches land, which
    // shows its diploma form.
    ASSERT_TRUE(Spin([&] { return !Link().IsInMatchRoom() && !Link().IsApplied(); }, kMatchBound))
        << "put out or ranked: " << Describe();
    const std::uint8_t* eliminate = Link().Eliminate();
    const BYTE kind = eliminate[8];
    const DWORD rank = eliminate[4];
    EXPECT_TRUE(kind == 1 && rank >= 1 && rank <= 3) << "kind " << int(kind) << " rank " << rank;
    QImage picture;
    ASSERT_TRUE(Spin([&] { return picture.load(QString::fromStdString((m_shots / "land_match.bmp").string())); }))
        << "land drew the match's end";
    // A hand's end stayed on show before the match moved him: land's result window (its picture
    // is taken half a second into the result) came before the match's end.
    ASSERT_TRUE(fs::is_regular_file(m_shots / "land_result.bmp")) << "land showed a match hand's result";
    EXPECT_LE(fs::last_write_time(m_shots / "land_result.bmp"), fs::last_write_time(m_shots / "land_match.bmp"));
    // Every seat land showed a player on carried his name and score, in every round; the
    // substitute's under his own name.
    const auto lines = SeatLines();
    const std::string substitute = std::to_string(kSubstitute);
    const std::string substituteName = platform::Utf8ToGbk(kSubstituteName).value_or("");
    int fullTables = 0, substituteShown = 0;
    for (const auto& seats : lines)
    {
        ASSERT_EQ(seats.size(), 3u);
        int seated = 0;
        for (const SeatShown& seat : seats)
        {
            if (seat.user == "0")
                continue;
            ++seated;
            EXPECT_TRUE(seat.name != "-" && !seat.name.empty()) << "user " << seat.user << " has no name on show";
            EXPECT_NE(seat.score, "-") << "user " << seat.user << " has no score on show";
            if (seat.user == substitute)
            {
                EXPECT_EQ(seat.name, substituteName);
                ++substituteShown;
            }
        }
        fullTables += seated == 3;
    }
    EXPECT_GE(fullTables, 2) << "a full table in each round";
    EXPECT_GT(substituteShown, 0) << "the substitute sat at the player's table in the final";
    (void)picture.save(QString::fromStdString((m_shots / "land_diploma.png").string()));

    // land's next-match button (game channel 4/51): the room closes quietly, signs up again and,
    // the next match filled, moves to its match room.
    EXPECT_TRUE(Link().OnGameQuitMatch());
    ASSERT_TRUE(Spin([&] { return Link().IsInMatchRoom() && InMatchRoom(); }, kMatchBound)) << "the next match: " << Describe();
    EXPECT_FALSE(m_sink.Closed());

    const auto report = m_server->Stop(20s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->matches, 1) << "the first match ended, the second runs";
    EXPECT_EQ(report->refused, 0u);
}

TEST_F(MatchRoadServerDies, TheRoomShowsTheLinkGoneAndTheNextStartGivesTheFeeBackWithAMail)
{
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(Spin([&] { return Link().State() == match::APPLY_LOGGED_ON && m_view->SignUpDialog() &&
                                  !m_view->SignUpDialog()->ApplyButton()->isHidden(); }));
    CApplyMatch& dialog = *m_view->SignUpDialog();
    dialog.ApplyButton()->click();
    ASSERT_TRUE(Spin([&] { return Link().IsApplied() && !dialog.QuitButton()->isHidden(); })) << Describe();
    EXPECT_EQ(dialog.Control(22072)->text().toStdString(), "1");
    m_boxes.Clear();

    // The server dies. The room shows no sign-up, no counts and no button that would send
    // nothing into the dead link.
    m_server->Kill();
    ASSERT_TRUE(Spin([&] { return Link().State() == match::APPLY_CLOSED; })) << Describe();
    platform::qttest::Flush();
    EXPECT_FALSE(Link().IsApplied());
    EXPECT_TRUE(dialog.QuitButton()->isHidden()) << "退出比赛 stays on show";
    EXPECT_TRUE(dialog.ApplyButton()->isHidden());
    EXPECT_EQ(dialog.Control(22072)->text().toStdString(), "0") << "the sign-up still counted";
    EXPECT_FALSE(m_sink.Closed());

    // The tab's close meanwhile still asks to withdraw what the server may hold; the yes cannot
    // go out, so the close is refused and says why, rather than leave the fee to the start.
    EXPECT_FALSE(m_view->CloseRoom(false));
    platform::qttest::Flush();
    EXPECT_FALSE(m_sink.Closed()) << "the tab closed with the withdrawal unsent";
    const auto asked = m_boxes.ModalBoxes();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "比赛正在准备中，此时退出按退赛处理，您确定退赛？");
    EXPECT_EQ(asked[1].text, "与报名服务器的连接正在恢复，退赛暂时无法送出，请稍后再试。");
    m_boxes.Clear();

    // The watchdog asks to log on again; the yes tries, the failure is shown and the room closes,
    // telling the lobby (its tab goes).
    Advance(10s);
    ASSERT_TRUE(Spin([&] { return m_sink.Closed(); })) << "the room closed: " << Describe();
    ASSERT_GE(m_boxes.ModalBoxes().size(), 2u);
    EXPECT_NE(m_boxes.ModalBoxes()[0].text.find("与服务器的连接断开"), std::string::npos) << m_boxes.ModalBoxes()[0].text;
    EXPECT_FALSE(m_boxes.ModalBoxes()[1].text.empty()) << "the failure is told";

    // The next start gives the fee held since the dead run back, and the player finds a mail of it.
    std::string error;
    m_server = e2e::LocalServerProcess::Start(platform::ProgramFolder() + "/localserver",
                                              (m_folder / "match.ini").string(),
                                              (m_folder / "totals.sqlite").string(), kStartBound, error);
    ASSERT_TRUE(m_server) << error;
    ASSERT_GT(m_server->ServicePort("signup", kStartBound), 0);
    ASSERT_TRUE(m_server->Stop(20s));
    localserver::CTotalsStore store;
    ASSERT_TRUE(store.Open((m_folder / "totals.sqlite").string(), error)) << error;
    const auto totals = store.Load(kPlayer);
    ASSERT_TRUE(totals);
    const auto mail = store.Mail(kPlayer, localserver::kMailShown);
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].kind, localserver::MailKind::FeeReturned);
    EXPECT_EQ(mail[0].beans, 20);
    const auto texts = localserver::MailTextsOf(mail);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].subject.find("测试淘汰赛"), std::string::npos) << texts[0].subject;
    EXPECT_NE(texts[0].body.find("20"), std::string::npos) << texts[0].body;
}

// The tab's close button before the match starts: the room asks, and on the yes the withdrawal
// reaches the sign-up server before the room lets its link go. The fee is back, no longer held
// and told in the mailbox by the time the lobby hears the room closed.
TEST_F(MatchRoadWithdrawal, ClosingTheTabBeforeTheStartWithdrawsAndTheFeeIsBackBeforeTheRoomCloses)
{
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(Spin([&] { return Link().State() == match::APPLY_LOGGED_ON && m_view->SignUpDialog() &&
                                  !m_view->SignUpDialog()->ApplyButton()->isHidden(); }));
    m_view->SignUpDialog()->ApplyButton()->click();
    ASSERT_TRUE(Spin([&] { return Link().IsApplied(); })) << Describe();
    EXPECT_EQ(HeldFee(kPlayer), 20);
    EXPECT_EQ(Beans(kPlayer), 980);
    m_boxes.Clear();

    // The lobby's tab close calls the room's close, which may ask and wait; the scripted box says yes.
    (void)m_view->CloseRoom(false);
    ASSERT_TRUE(Spin([&] { return m_sink.Closed(); })) << "the room closed: " << Describe();
    ASSERT_EQ(m_boxes.ModalBoxes().size(), 1u);
    EXPECT_EQ(m_boxes.ModalBoxes()[0].text, "比赛正在准备中，此时退出按退赛处理，您确定退赛？");
    EXPECT_EQ(HeldFee(kPlayer), std::nullopt) << "the fee is still held when the room closed";
    EXPECT_EQ(Beans(kPlayer), 1000) << "the fee did not come back before the room closed";

    const auto report = m_server->Stop(20s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->matches, 0);
    localserver::CTotalsStore store;
    std::string error;
    ASSERT_TRUE(store.Open((m_folder / "totals.sqlite").string(), error)) << error;
    const auto mail = store.Mail(kPlayer, localserver::kMailShown);
    ASSERT_EQ(mail.size(), 1u) << "one mail of the fee given back, and the stop gave back nothing more";
    EXPECT_EQ(mail[0].kind, localserver::MailKind::FeeReturned);
    EXPECT_EQ(mail[0].refId, localserver::kFeeWithdrawn);
    EXPECT_EQ(mail[0].beans, 20);
    const auto texts = localserver::MailTextsOf(mail);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].body.find("您已退出“测试淘汰赛”的报名"), std::string::npos) << texts[0].body;
    EXPECT_EQ(store.Load(kPlayer)->beans, 1000);
}

// Closing the match room during the match: the room asks, and the yes reaches the sign-up
// server before the room goes. A computer player finishes the player's hand, and its end puts
// him out as the next player out (last of six), before the round's cut and the final he would
// have reached with the kept seat order. The match ends without paying him anything.
TEST_F(MatchRoadQuit, AQuitConfirmedDuringTheMatchPutsThePlayerOutAfterHisHandAndPaysOnlyHisRank)
{
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(Spin([&] { return Link().State() == match::APPLY_LOGGED_ON && m_view->SignUpDialog() &&
                                  !m_view->SignUpDialog()->ApplyButton()->isHidden(); }));
    // The leaver signs up first: the seed seats him at the player's table, and he watches the
    // match's standings from the match room.
    tagRoomStartInfo leaverInfo;
    const auto leaver = SignUpLeaver(leaverInfo);
    ASSERT_TRUE(leaver) << "the leaver's sign-up was not answered";
    m_view->SignUpDialog()->ApplyButton()->click();
    ASSERT_TRUE(Spin([&] { return Link().IsInMatchRoom() && InMatchRoom(); })) << "in the match room";
    e2e::RawLink leaverRoom(m_matchPort);
    ASSERT_TRUE(leaverRoom.Connected());
    ASSERT_TRUE(leaverRoom.SendPacket(1, ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX, EncodeLogon(leaverInfo)));
    ASSERT_TRUE(leaverRoom.SendPacket(1, ROOM_MAIN_USER, USER_SUB_ROOM_READY, {}));
    ASSERT_TRUE(Spin([&] { return Playing(); }, kMatchBound)) << "the player's table plays: " << Describe();
    // The leaver's chair is played for him (he closed his game); he stays in the match.
    ASSERT_TRUE(leaverRoom.SendPacket(1, ROOM_MAIN_USER, USER_SUB_MATCH_GAME_CLOSED, {}));
    m_boxes.Clear();

    (void)m_view->CloseRoom(false);
    ASSERT_TRUE(Spin([&] { return m_sink.Closed(); })) << "the room closed: " << Describe();
    ASSERT_EQ(m_boxes.ModalBoxes().size(), 1u);
    EXPECT_EQ(m_boxes.ModalBoxes()[0].text, "比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？");

    // The table's end (1106), then the standings that follow it: the player is out, last.
    ASSERT_TRUE(leaverRoom.WaitForPacket(101, 1106, kMatchBound)) << "the table's game did not end";
    std::vector<std::uint8_t> list;
    ASSERT_TRUE(leaverRoom.WaitForPacket(101, 1103, kMatchBound, &list)) << "no standings after the table's end";
    const auto standings = ReadStandings(list);
    ASSERT_EQ(standings.size(), 6u);
    const auto player = std::find_if(standings.begin(), standings.end(), [](const Standing& s) { return s.userId == kPlayer; });
    ASSERT_NE(player, standings.end());
    EXPECT_EQ(player->state, 0) << "still in the match after his hand";
    EXPECT_EQ(player->rank, 6) << "not ranked as the next player out";

    // The leaver plays the final without the player: once its table starts (the stage record
    // comes first) his chair is played for him again.
    ASSERT_TRUE(leaverRoom.WaitForPacket(101, 1105, kMatchBound)) << "the final did not start";
    ASSERT_TRUE(leaverRoom.SendPacket(1, ROOM_MAIN_USER, USER_SUB_MATCH_GAME_CLOSED, {}));
    // The match plays on to its end (the sign-up service counts it ended); the player is paid
    // nothing.
    const auto ended = [&]
    {
        std::vector<std::uint8_t> body;
        if (!leaver->SendPacket(0, match::kMainApply, match::APPLY_SUB_OWN_STATUS_ASK, match::EncodeUserId(kLeaver)) ||
            !leaver->WaitForPacket(match::kMainApply, match::APPLY_SUB_OWN_STATUS, 5s, &body))
            return false;
        const auto status = match::DecodeOwnStatus(body.data(), static_cast<WORD>(body.size()));
        return status && status->head.second >= 1;
    };
    ASSERT_TRUE(Spin(ended, kMatchBound)) << "the match did not end";
    const auto report = m_server->Stop(20s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->matches, 1);
    localserver::CTotalsStore store;
    std::string error;
    ASSERT_TRUE(store.Open((m_folder / "totals.sqlite").string(), error)) << error;
    EXPECT_EQ(store.Load(kPlayer)->beans, 980) << "the quit was paid";
    EXPECT_TRUE(store.Mail(kPlayer, localserver::kMailShown).empty()) << "a prize's mail for the quit";
}

// The tab's close button before the start asks "准备中" (the fee comes back), and the match starts
// while the question is open: the room goes to the match room and land opens over it. The
// question goes, and a yes to it (the player's click as it went) withdraws nothing: the
// running match's question is asked in its place. His no keeps him in the match with his fee
// spent on it, none of it given back, as the question he answered said.
TEST_F(MatchRoadThree, AWithdrawalQuestionOpenAtTheStartGivesWayToTheRunningMatchsQuestion)
{
    SignUp();
    const auto second = SignUpOther(20002);
    ASSERT_TRUE(second);
    ASSERT_EQ(HeldFee(kPlayer), 20);

    const std::string preparing = "比赛正在准备中，此时退出按退赛处理，您确定退赛？";
    std::unique_ptr<e2e::RawLink> third;
    bool passed = false, started = false;
    m_boxes.OnEachBox(
        [&](const alertine::BoxRequest& box)
        {
            if (box.text != preparing || third)
                return;
            // While it is open the third player signs up and the match starts.
            third = SignUpOther(20003);
            started = third && Spin([&] { return Link().IsInMatchRoom() && InMatchRoom(); }, kMatchBound);
            passed = box.stillOpen && !box.stillOpen();
        });
    m_boxes.Answer(alertine::kResultYes);
    m_boxes.Answer(alertine::kResultNo);
    EXPECT_FALSE(m_view->CloseRoom(false));
    ASSERT_TRUE(started) << "the match did not start: " << Describe();
    EXPECT_TRUE(passed) << "the question stood once the match had started";
    const auto boxes = m_boxes.ModalBoxes();
    ASSERT_EQ(boxes.size(), 2u) << Describe();
    EXPECT_EQ(boxes[0].text, preparing);
    EXPECT_EQ(boxes[1].text, "比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？");

    platform::qttest::Flush();
    EXPECT_FALSE(m_sink.Closed()) << "the tab closed";
    EXPECT_TRUE(Link().IsApplied() && Link().IsInMatchRoom()) << "out of the match: " << Describe();
    EXPECT_EQ(HeldFee(kPlayer), std::nullopt) << "the fee is still held as a sign-up's";
    EXPECT_EQ(Beans(kPlayer), 980);
    m_boxes.OnEachBox({});
}

// The server starts the match (the third player signs up) before the room has read its go-match,
// and the tab's close asks "准备中" (the fee comes back): the yes reaches the server after the
// start. That withdrawal is no quit: the server refuses it, the player stays in the match with
// his fee spent on it, and the room asks the running match's question in its place; his no keeps
// the tab. A raw player of the same match hears the refusal's words, and only the quit of the
// running match (one more byte) puts him out. The player's yes on his next close does the same.
TEST_F(MatchRoadThree, AWithdrawalThatCrossesTheStartKeepsThePlayerInAndAsksTheRunningMatchsQuestion)
{
    SignUp();
    const auto second = SignUpOther(20002);
    ASSERT_TRUE(second);
    // The room's events do not run until the close: it has not read its go-match when the
    // server has sent the third player his.
    const auto third = SignUpOther(20003);
    ASSERT_TRUE(third);
    ASSERT_TRUE(third->WaitForPacket(match::kMainApply, match::APPLY_SUB_GO_MATCH, kMatchBound)) << "no start";
    ASSERT_FALSE(Link().IsInMatchRoom());

    m_boxes.Answer(alertine::kResultYes);
    m_boxes.Answer(alertine::kResultNo);
    EXPECT_FALSE(m_view->CloseRoom(false));
    ASSERT_TRUE(Link().IsWithdrawing());
    ASSERT_TRUE(Spin([&] { return !Link().IsWithdrawing(); })) << "the withdrawal was not answered: " << Describe();
    platform::qttest::Flush();
    const auto boxes = m_boxes.ModalBoxes();
    ASSERT_EQ(boxes.size(), 2u) << Describe();
    EXPECT_EQ(boxes[0].text, "比赛正在准备中，此时退出按退赛处理，您确定退赛？");
    EXPECT_EQ(boxes[1].text, "比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？");
    EXPECT_FALSE(m_sink.Closed()) << "the tab closed";
    EXPECT_TRUE(Link().IsApplied() && Link().IsInMatchRoom()) << "out of the match: " << Describe();
    EXPECT_EQ(HeldFee(kPlayer), std::nullopt) << "the fee is still held as a sign-up's";
    EXPECT_EQ(Beans(kPlayer), 980) << "the fee came back from a running match";

    // A player of the running match on a raw link: the plain withdrawal is refused with why and
    // leaves him in (his own status sends him to the match room); the quit of the running match
    // is taken.
    const auto ownStatus = [&]() -> int
    {
        std::vector<std::uint8_t> body;
        if (!second->SendPacket(0, match::kMainApply, match::APPLY_SUB_OWN_STATUS_ASK, match::EncodeUserId(20002)) ||
            !second->WaitForPacket(match::kMainApply, match::APPLY_SUB_OWN_STATUS, kStartBound, &body))
            return -1;
        const auto status = match::DecodeOwnStatus(body.data(), static_cast<WORD>(body.size()));
        return status ? status->head.status : -1;
    };
    const auto quit = [&](const std::vector<std::uint8_t>& request) -> std::optional<match::ApplyResult>
    {
        std::vector<std::uint8_t> body;
        if (!second->SendPacket(0, match::kMainApply, match::APPLY_SUB_QUIT, request) ||
            !second->WaitForPacket(match::kMainApply, match::APPLY_SUB_QUIT_RESULT, kStartBound, &body))
            return std::nullopt;
        return match::DecodeApplyResult(body.data(), static_cast<WORD>(body.size()));
    };
    const auto refused = quit(match::EncodeUserId(20002));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, match::kQuitMatchStarted);
    EXPECT_EQ(platform::GbkToUtf8(refused->text).value_or("?"), "比赛已经开始，报名费不再退还。");
    EXPECT_EQ(ownStatus(), 3) << "out of his match";
    const auto taken = quit(match::EncodeRunningMatchQuit(20002));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->code, 0);
    EXPECT_EQ(ownStatus(), 1) << "still sent to the match he quit";
    EXPECT_EQ(Beans(20002), 980);

    // The player's next close: his yes to the running match's question sends its quit, and its
    // answer lets the tab go.
    m_boxes.Clear();
    EXPECT_FALSE(m_view->CloseRoom(false));
    ASSERT_TRUE(Spin([&] { return m_sink.Closed(); })) << Describe();
    ASSERT_EQ(m_boxes.ModalBoxes().size(), 1u);
    EXPECT_EQ(m_boxes.ModalBoxes()[0].text, "比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？");
    EXPECT_FALSE(Link().IsApplied()) << "the quit was not taken";
    EXPECT_EQ(Beans(kPlayer), 980);
}

// In the running match the sign-up link is cut and reconnects quietly. The player's yes to
// leaving cannot go out meanwhile: the close is refused with a text that says so and the tab
// stays, his place in the match his. Once the link is back, his next close sends the quit and
// the tab goes once it is answered.
TEST_F(MatchRoadThree, AQuitWhileTheSignUpLinkReconnectsIsRefusedUntilItCanBeSent)
{
    SignUp();
    const auto second = SignUpOther(20002);
    const auto third = SignUpOther(20003);
    ASSERT_TRUE(second && third);
    ASSERT_TRUE(Spin([&] { return Link().IsInMatchRoom() && InMatchRoom(); }, kMatchBound)) << Describe();

    ASSERT_NE(Link().Socket(), nullptr);
    (void)Link().Socket()->Close(true);
    ASSERT_TRUE(Spin([&] { return Link().State() == match::APPLY_CLOSED && Link().IsTimerSet(match::kTimerWatchdog); }));
    m_boxes.Clear();
    EXPECT_FALSE(m_view->CloseRoom(false));
    platform::qttest::Flush();
    EXPECT_FALSE(m_sink.Closed()) << "the tab closed with the quit unsent";
    auto boxes = m_boxes.ModalBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？");
    EXPECT_EQ(boxes[1].text, "与报名服务器的连接正在恢复，退赛暂时无法送出，请稍后再试。");
    EXPECT_TRUE(Link().IsApplied());

    // The watchdog's quiet reconnection: logged on again, the own status sends the room to the
    // running match again. The next close sends the quit, whose answer lets the tab go.
    Advance(10s);
    ASSERT_TRUE(Spin([&] { return Link().State() == match::APPLY_LOGGED_ON; })) << Describe();
    ASSERT_TRUE(Spin([&] { return Link().IsInMatchRoom() && InMatchRoom(); }, kMatchBound)) << Describe();
    m_boxes.Clear();
    EXPECT_FALSE(m_view->CloseRoom(false)) << "closed before the quit was answered";
    ASSERT_TRUE(Spin([&] { return m_sink.Closed(); })) << Describe();
    boxes = m_boxes.ModalBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？");
    EXPECT_FALSE(Link().IsApplied()) << "the quit was not taken";
}

// A quit confirmed on closing the tab, then the match double-clicked again at once, while the
// hand he quit is still played for him: the sign-up link logs on, tells him why, and the tab
// stays on the sign-up page; the match room itself refuses him with the reason.
TEST_F(MatchRoadQuitBack, AQuitterWhoComesBackAtOnceStaysOnTheSignUpPageAndIsToldWhy)
{
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(Spin([&] { return Link().State() == match::APPLY_LOGGED_ON && m_view->SignUpDialog() &&
                                  !m_view->SignUpDialog()->ApplyButton()->isHidden(); }));
    tagRoomStartInfo leaverInfo;
    const auto leaver = SignUpLeaver(leaverInfo);
    ASSERT_TRUE(leaver) << "the leaver's sign-up was not answered";
    m_view->SignUpDialog()->ApplyButton()->click();
    ASSERT_TRUE(Spin([&] { return Link().IsInMatchRoom() && InMatchRoom(); })) << "in the match room";
    e2e::RawLink leaverRoom(m_matchPort);
    ASSERT_TRUE(leaverRoom.Connected());
    ASSERT_TRUE(leaverRoom.SendPacket(1, ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX, EncodeLogon(leaverInfo)));
    ASSERT_TRUE(leaverRoom.SendPacket(1, ROOM_MAIN_USER, USER_SUB_ROOM_READY, {}));
    ASSERT_TRUE(Spin([&] { return Playing(); }, kMatchBound)) << "the player's table plays: " << Describe();
    m_boxes.Clear();
    (void)m_view->CloseRoom(false);
    ASSERT_TRUE(Spin([&] { return m_sink.Closed(); })) << "the room closed: " << Describe();
    ASSERT_EQ(m_boxes.ModalBoxes().size(), 1u);
    EXPECT_EQ(m_boxes.ModalBoxes()[0].text, "比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？");

    // The lobby opens the match again.
    NewView();
    m_boxes.Clear();
    ASSERT_TRUE(Enter());
    const std::string why = "您已退出正在进行的比赛，不能再回到比赛中。本局结束后可以重新报名。";
    const auto told = [&]
    {
        const auto notices = m_boxes.Notices();
        return std::any_of(notices.begin(), notices.end(), [&](const auto& n) { return n.text == why; });
    };
    ASSERT_TRUE(Spin([&] { return Link().State() == match::APPLY_LOGGED_ON && told() && Link().Panel().countersShown; }))
        << "not told why: " << Describe();
    // The own status polls that follow keep him on the sign-up page, its button shown.
    for (int poll = 0; poll < 2; ++poll)
    {
        Advance(3s);
        platform::qttest::Flush();
    }
    ASSERT_TRUE(Spin([&] { return m_view->SignUpDialog() && !m_view->SignUpDialog()->ApplyButton()->isHidden(); }))
        << Describe();
    EXPECT_FALSE(Link().IsInMatchRoom()) << Describe();
    EXPECT_NE(Core().StartInfo().roomServer1.port, m_matchPort) << "sent to the match room: " << Describe();

    // The match room's own door: his log-on there is refused with the reason.
    e2e::RawLink back(m_matchPort);
    ASSERT_TRUE(back.Connected());
    ASSERT_TRUE(back.SendPacket(1, ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX, EncodeLogon(m_info)));
    std::vector<std::uint8_t> refusal;
    ASSERT_TRUE(back.WaitForPacket(ROOM_MAIN_LOGON, LOGON_SUB_FAILURE, kStartBound, &refusal)) << "taken back in";
    ASSERT_GT(refusal.size(), 4u);
    const std::string text(reinterpret_cast<const char*>(refusal.data() + 4), strnlen(reinterpret_cast<const char*>(refusal.data() + 4), refusal.size() - 4));
    EXPECT_EQ(platform::GbkToUtf8(text).value_or("?"), "您已退出正在进行的比赛，不能再回到比赛中。");
}
