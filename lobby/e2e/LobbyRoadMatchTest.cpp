// A match tab that has played a match, when the log-in ends, over real parts: the localserver
// program with its sign-up service and match room, the lobby window with its log-in window and
// module libraries as the Orvantis program builds it, the room library and the real land on
// trustee.
//
// The road: the remembered account logs in; a double click on the match node opens its tab on
// the sign-up page; 我要报名 → 确定 signs up, the match fills with computer players and the tab
// moves to the match room, where land plays on trustee until the match has ended for the player
// (put out or ranked). land's 继续比赛 asks to sign up again, answered 取消: the tab is back on
// the sign-up page, its sign-up link logged on for the account. Then the account logs in at its
// service from another client: the lobby's next check of its log-in, or the sign-up server's
// notice that ends the room, whichever side the case lets speak first, ends every tab.
#include "lobby/e2e/RoadKit.h"

#include "lobby/core/LobbyPaths.h"
#include "lobby/views/LobbyTips.h"
#include "outside/ledgra/ILedgra.h"
#include "platform/IniFile.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace lobbye2e;
using platform::qttest::SpinUntil;

// Two rounds of two-second steps on trustee, with the hand's end on show between them.
constexpr auto kMatchBound = 240s;

constexpr const char* kElsewhereNotice = "您的帐号已在别处登录，请重新登录。"; // the account service's text
constexpr const char* kSignUpQuestion = "报名将收取";                     // 我要报名's question
constexpr const char* kNextMatchQuestion = "继续比赛需要重新报名";       // 继续比赛's question

// The sign-up service of the road: six players, filled with computer players a second after the
// player signs up; the seed and the kept seat order make the match the same every run.
constexpr const char* kSignUpIni = "\n[signup]\nport=0\ntitle=测试淘汰赛\nreward=冠军500豆\nplayers=6\nminutes=10\n"
                                   "fees=1:报名费20豆:20\nrobotWaitSeconds=1\nwaitTimeoutSeconds=60\nseed=2\n"
                                   "handEndSeconds=2\nkeepSeatOrder=1\n";

// The same service where the sign-up waits: no computer player fills the match while the test
// runs.
constexpr const char* kWaitingSignUpIni = "\n[signup]\nport=0\ntitle=测试淘汰赛\nreward=冠军500豆\nplayers=6\n"
                                          "minutes=10\nfees=1:报名费20豆:20\nrobotWaitSeconds=3600\n"
                                          "waitTimeoutSeconds=3600\nseed=2\nhandEndSeconds=2\n";

constexpr const char* kWithdrawQuestion = "退赛";            // the match room's question on leaving
constexpr const char* kPlayingRefusal = "你正在游戏中不能退出"; // the room's refusal while its game runs

// This process's children running `program` (the name the kernel keeps for them).
std::vector<pid_t> ChildrenRunning(const std::string& program)
{
    std::vector<pid_t> found;
    for (const e2e::ChildProcess& child : e2e::ChildrenOfThisProcess())
        if (child.state != 'Z' && child.name == program)
            found.push_back(child.pid);
    return found;
}

// Answers the room's boxes (the room library shows its own) as they open: 继续比赛's question
// with "取消", every other with "确定" (the sign-up's question among them). Each box's text is kept.
class BoxAnswerer
{
public:
    BoxAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(50);
    }
    [[nodiscard]] bool Saw(const char* part) const
    {
        for (const QString& text : texts)
            if (text.contains(U(part)))
                return true;
        return false;
    }
    [[nodiscard]] std::string Seen() const { return texts.join(QStringLiteral(" | ")).toStdString(); }
    QStringList texts;

private:
    void Tick()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
        {
            auto* box = qobject_cast<QDialog*>(window);
            auto* label = box ? box->findChild<QLabel*>(QStringLiteral("alertine_text")) : nullptr;
            if (!box || !label || !box->isVisible() || box->objectName() != QStringLiteral("alertine_box") ||
                box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            const QString message = label->property("message").toString();
            texts << message;
            const bool next = message.contains(U(kNextMatchQuestion));
            if (auto* button = box->findChild<QPushButton*>(next ? QStringLiteral("alertine_cancel")
                                                                 : QStringLiteral("alertine_ok")))
                button->click();
        }
    }

    QTimer m_timer;
};

// Who hears first that the log-in ended, while the match tab stands on the sign-up page with its
// match room closed quietly and its sign-up link logged on.
struct LogInEnd
{
    const char* lobbyCheckSeconds; // cfg [account] checkSeconds
    const char* signUpIni;         // what [signup] adds: its look at the links' tickets
    const char* notice;            // the words the lobby shows once
};

// The lobby's own check, every second, while the sign-up server holds its look back for the
// whole test: the link stays logged on, and only the lobby's end of the log-in takes the tab.
constexpr LogInEnd kLobbyChecksFirst{"1", "ticketCheckMs=3600000\n", kElsewhereNotice};
// The sign-up server's look (every 2.5 s) while the lobby's check waits an hour: its notice that
// ends the room is the first word, and the lobby ends its log-in on it.
constexpr LogInEnd kSignUpServerFirst{"3600", "", "您的登录已失效，请重新登录。"};

class LobbyRoadMatch : public RoadFixture
{
protected:
    LobbyRoadMatch() : RoadFixture("lobby-e2e-match") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RoadFixture::SetUp());
        ASSERT_TRUE(m_home.Write("server/road.ini", ServerIni({}) + kSignUpIni));
    }

    bool Told(const char* text) const
    {
        for (const auto& box : m_boxes.Boxes())
            if (box.text == text)
                return true;
        return false;
    }

    // The beans the sign-up server holds for the player's waiting sign-up (0: none).
    long long HeldFee() const
    {
        return NumberInDatabase(m_database, "SELECT beans FROM held_fees WHERE user_id = ?", m_userId);
    }

    // Every tab of the account goes, or none: the room tab, logged on, with its game running, and
    // the match tab opened after it with a waiting sign-up. `leave` (a change of user, the
    // lobby's exit) asks every room to go: the match room asks whether to withdraw (answered
    // 确定), the room refuses (its game runs); the withdrawal never goes out, the fee stays held,
    // both tabs stay, the lobby stays and the player stays logged in.
    void RefusedLeave(const char* picture, const std::function<void(orvantis::CLobbyDlg&)>& leave)
    {
        ASSERT_TRUE(m_home.Write("server/road.ini", ServerIni({}) + kWaitingSignUpIni));
        ASSERT_NO_FATAL_FAILURE(StartPlayerAndServer());
        orvantis::CLobbyDlg dialog(Options(m_table->Get()));
        ILedgraObj* service = nullptr;
        ASSERT_NO_FATAL_FAILURE(LogIn(dialog, service));

        // The room as a tab, logged on; then the match tab, signed up (the fee's question answered
        // 确定): the sign-up waits. The lobby keeps its rooms by node id: the match's (12) comes
        // before the room's, and is asked first.
        BoxAnswerer boxes;
        ASSERT_NO_FATAL_FAILURE(OpenFromTree(dialog, "本地房间", 2));
        QWidget* roomPage = dialog.RoomBar()->CurrentPage();
        ASSERT_NO_FATAL_FAILURE(WaitForTheRoomsLogOn(dialog));
        ASSERT_NO_FATAL_FAILURE(OpenFromTree(dialog, "欢乐淘汰赛", 3));
        QPushButton* apply = nullptr;
        ASSERT_TRUE(SpinUntil([&] { return (apply = VisibleButton(dialog, U("我要报名"))) && apply->isEnabled(); },
                              kStepBound))
            << "the sign-up page did not show 我要报名";
        apply->click();
        ASSERT_TRUE(SpinUntil([&] { return HeldFee() == 20; }, kStepBound))
            << "the sign-up's fee was not held: " << boxes.Seen();

        // Back in the room, a chair: its game's hand runs.
        dialog.SelectTab(roomPage);
        std::pair<QWidget*, QPoint> seat;
        ASSERT_TRUE(SpinUntil([&] { return (seat = FindChair(dialog)).first != nullptr; }, kStepBound))
            << "no free chair under the mouse";
        Click(*seat.first, seat.second, false);
        const std::string playing = m_shots + "/land_play.bmp";
        ASSERT_TRUE(SpinUntil([&] { return ::access(playing.c_str(), R_OK) == 0; }, kMatchBound))
            << "the hand did not start";
        ASSERT_EQ(dialog.Host().RoomCount(), 2u);

        // The player leaves, every box answered 确定.
        ASSERT_NO_FATAL_FAILURE(leave(dialog));
        ASSERT_TRUE(SpinUntil([&] { return boxes.Saw(kPlayingRefusal); }, kStepBound))
            << "the room did not refuse: " << boxes.Seen();
        EXPECT_TRUE(boxes.Saw(kWithdrawQuestion)) << "the match room asked nothing: " << boxes.Seen();
        // Nothing went: both tabs and rooms, the held fee, the game and the log-in.
        EXPECT_EQ(dialog.RoomBar()->TabCount(), 3);
        EXPECT_EQ(dialog.Host().RoomCount(), 2u);
        EXPECT_EQ(HeldFee(), 20) << "the sign-up was withdrawn";
        EXPECT_EQ(ChildrenRunning("land").size(), 1u);
        EXPECT_EQ(service->GetState(), kLedgraStateLoggedIn);
        EXPECT_EQ(ActiveLogInWindow(), nullptr) << "the log-in window came";
        EXPECT_TRUE(dialog.isVisible()) << "the lobby ended";
        EXPECT_EQ(PanelName(dialog).toStdString(), "player");
        Save(dialog, picture);
    }

    // Signs up at the match tab, plays the match to its end for the player, goes back to the
    // sign-up page and ends the log-in as `end` says (below).
    void PlayAMatchThenEndTheLogIn(const LogInEnd& end);

    // land presses its 继续比赛 once the match has ended for the player.
    testkit::ScopedEnv m_nextMatch{"LAND_MATCH_NEXT", "1"};
};

// The road of the file's header with `end`: the match tab goes with the log-in, and nothing is
// asked (no withdrawal, no lost link, no log-on refusal of a tab left behind).
void LobbyRoadMatch::PlayAMatchThenEndTheLogIn(const LogInEnd& end)
{
    ASSERT_TRUE(m_home.Write("server/road.ini", ServerIni({}) + kSignUpIni + end.signUpIni));
    std::map<std::string, int> ports;
    ASSERT_NO_FATAL_FAILURE(StartPlayerAndServer(&ports));
    const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
    ASSERT_TRUE(platform::ProfileWriteString(cfg.UserFolder() + "/cfg", "account", "checkSeconds",
                                             end.lobbyCheckSeconds));
    orvantis::CLobbyDlg dialog(Options(m_table->Get()));
    ILedgraObj* service = nullptr;
    ASSERT_NO_FATAL_FAILURE(LogIn(dialog, service));

    // The match node's tab, on its sign-up page.
    ASSERT_NO_FATAL_FAILURE(OpenFromTree(dialog, "欢乐淘汰赛", 2));
    QPushButton* apply = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (apply = VisibleButton(dialog, U("我要报名"))) && apply->isEnabled(); },
                          kStepBound))
        << "the sign-up page did not show 我要报名";

    // Signed up (the question answered 确定), the match starts and land plays it on trustee to
    // the player's end in it.
    BoxAnswerer boxes;
    apply->click();
    ASSERT_TRUE(SpinUntil([&] { return boxes.Saw(kSignUpQuestion); }, kStepBound)) << "the sign-up asked nothing";
    ASSERT_TRUE(SpinUntil([&] { return ChildrenRunning("land").size() == 1; }, kMatchBound))
        << "the match's game did not start";

    // Once the match has ended for the player, 继续比赛 (pressed by land as it shows) → 取消: the
    // game goes, the tab stays on the sign-up page.
    ASSERT_TRUE(SpinUntil([&] { return boxes.Saw(kNextMatchQuestion); }, kMatchBound))
        << "the match did not end for the player, or 继续比赛 asked nothing: " << boxes.Seen();
    ASSERT_TRUE(SpinUntil([&] { return ChildrenRunning("land").empty(); }, kStepBound)) << "the game stayed";
    ASSERT_TRUE(SpinUntil([&] { return VisibleButton(dialog, U("我要报名")) != nullptr; }, kStepBound))
        << "the tab is not back on the sign-up page";
    ASSERT_EQ(dialog.RoomBar()->TabCount(), 2);
    ASSERT_EQ(dialog.Host().RoomCount(), 1u);
    Save(dialog, "match-played-before");

    const qsizetype asked = boxes.texts.size();
    const std::string answer =
        LogInElsewhere(ports["account"], "player", m_password, cfg.GetString("account", "pinSha256", ""));
    ASSERT_NE(answer.find("<result>0</result>"), std::string::npos) << answer;

    // The lobby hears that its log-in has ended: the match tab goes with it, asking nothing.
    EXPECT_TRUE(SpinUntil([&] { return Told(end.notice); }, kStepBound))
        << "the lobby did not show that its log-in ended";
    EXPECT_TRUE(SpinUntil([&] { return dialog.RoomBar()->TabCount() == 1 && dialog.Host().RoomCount() == 0; },
                          kStepBound))
        << "the match tab stayed (rooms " << dialog.Host().RoomCount() << ", tabs " << dialog.RoomBar()->TabCount()
        << ")";
    EXPECT_NE(service->GetState(), kLedgraStateLoggedIn) << "the lobby kept the log-in";
    EXPECT_EQ(VisibleButton(dialog, U("我要报名")), nullptr) << "a sign-up page still shows";
    EXPECT_EQ(boxes.texts.size(), asked) << "the room asked or told after the log-in ended: " << boxes.Seen();
    Save(dialog, "match-played-after");
}

TEST_F(LobbyRoadMatch, AMatchTabThatPlayedAMatchEndsWithTheLobbysCheck)
{
    PlayAMatchThenEndTheLogIn(kLobbyChecksFirst);
}

TEST_F(LobbyRoadMatch, AMatchTabThatPlayedAMatchEndsWithTheSignUpServersNotice)
{
    PlayAMatchThenEndTheLogIn(kSignUpServerFirst);
}

} // namespace

namespace
{

// 更多详细 → 更改用户.
TEST_F(LobbyRoadMatch, AChangeOfUserThatARoomRefusesLeavesTheSignUp)
{
    RefusedLeave("refused-change-of-user", [](orvantis::CLobbyDlg& dialog) {
        ChooseInMenu(U("更改用户"), [&] { dialog.findChild<QPushButton*>(QStringLiteral("c6036"))->click(); });
    });
}

// The close box, its tips answered 退出: the lobby's exit closes every room as a change of user
// does.
TEST_F(LobbyRoadMatch, AnExitThatARoomRefusesLeavesTheSignUp)
{
    RefusedLeave("refused-exit", [](orvantis::CLobbyDlg& dialog) {
        dialog.close();
        ASSERT_TRUE(SpinUntil(
            [] {
                auto* tips = dynamic_cast<lobbyviews::CLobbyExitTips*>(QApplication::activeModalWidget());
                if (!tips)
                    return false;
                tips->ExitRadio()->click();
                tips->ExitButton()->click();
                return true;
            },
            kStepBound))
            << "the exit tips did not show";
    });
}

} // namespace
