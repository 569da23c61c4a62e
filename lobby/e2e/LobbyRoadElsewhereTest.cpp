// A log-in of the same account elsewhere while this lobby plays, over real parts: the localserver
// program, the lobby window with its log-in window and module libraries as the Orvantis program
// builds it, the room library and the real land program.
//
// The road: the remembered account logs in; a double click opens the room as a tab; a chair
// starts land and its hand. Then the account logs in at its service from another client. The
// lobby's next check of its log-in hears that it has ended: the room goes without asking (its
// tab, its game process, the player's chair at the server, who gives the running hand up), and
// the lobby and its panel tell the player that the account logged in elsewhere, not that the
// network failed.
#include "lobby/e2e/RoadKit.h"

#include "lobby/core/LobbyPaths.h"
#include "outside/ledgra/ILedgra.h"
#include "outside/roomcorrasel/RoomCorrasel.h"
#include "platform/Http.h"
#include "platform/IniFile.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

namespace
{

using namespace lobbye2e;
using platform::qttest::SpinUntil;

// A game with two-second steps starts its hand well within this.
constexpr auto kGameBound = 180s;

constexpr const char* kElsewhereNotice = "您的帐号已在别处登录，请重新登录。"; // the account service's text

// This process's children running `program` (the name the kernel keeps for them).
std::vector<pid_t> ChildrenRunning(const std::string& program)
{
    std::vector<pid_t> found;
    for (const e2e::ChildProcess& child : e2e::ChildrenOfThisProcess())
        if (child.state != 'Z' && child.name == program)
            found.push_back(child.pid);
    return found;
}

// The player's games given up at the server (his flees).
long long FleesOf(const std::string& database, unsigned userId)
{
    return NumberInDatabase(database, "SELECT flees FROM totals WHERE user_id = ?", userId);
}

// A double click on the web-game list's game `name`, the list's tab in front (the left pane shown
// again first when a room tab in front took it away).
void StartWebGame(QWidget& dialog, const QString& name)
{
    if (!VisibleButton(dialog, U("网页游戏")))
        if (auto* pane = dialog.findChild<QPushButton*>(QStringLiteral("hide_show_btn_1003")))
            pane->click();
    QPushButton* tab = VisibleButton(dialog, U("网页游戏"));
    ASSERT_NE(tab, nullptr) << "no web-game tab in the left pane";
    tab->click();
    QListWidget* list = nullptr;
    QListWidgetItem* item = nullptr;
    ASSERT_TRUE(SpinUntil(
        [&] {
            for (QListWidget* l : dialog.findChildren<QListWidget*>())
                for (int row = 0; l->isVisible() && row < l->count(); ++row)
                    if (l->item(row)->text().contains(name))
                        list = l, item = l->item(row);
            return item != nullptr;
        },
        kStepBound))
        << "the web-game list shows no " << name.toStdString();
    Click(*list->viewport(), list->visualItemRect(item).center(), true);
}

class LobbyRoadElsewhere : public RoadFixture
{
protected:
    LobbyRoadElsewhere() : RoadFixture("lobby-e2e-elsewhere") {}

    bool Told(const char* text) const
    {
        for (const auto& box : m_boxes.Boxes())
            if (box.text == text)
                return true;
        return false;
    }
};

// A room tab open with its game's hand running, and a web game's tab, when the account logs in
// elsewhere: both tabs, the game and the chair at the server go, nothing asked; the lobby and its
// panel say why.
TEST_F(LobbyRoadElsewhere, ARunningGameEndsWithTheLogIn)
{
    std::map<std::string, int> ports;
    ASSERT_NO_FATAL_FAILURE(StartPlayerAndServer(&ports));
    const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
    // The lobby asks the service about its log-in every second (not every half minute).
    ASSERT_TRUE(platform::ProfileWriteString(cfg.UserFolder() + "/cfg", "account", "checkSeconds", "1"));
    orvantis::CLobbyDlg dialog(Options(m_table->Get()));
    ILedgraObj* service = nullptr;
    ASSERT_NO_FATAL_FAILURE(LogIn(dialog, service));

    // The room as a tab, the player in its list; a chair, and the hand starts in land.
    ASSERT_NO_FATAL_FAILURE(OpenFromTree(dialog, "本地房间", 2));
    ASSERT_NO_FATAL_FAILURE(WaitForTheRoomsLogOn(dialog));
    const auto [tables, chair] = FindChair(dialog);
    ASSERT_NE(tables, nullptr) << "no free chair under the mouse";
    Click(*tables, chair, false);
    const std::string playing = m_shots + "/land_play.bmp";
    ASSERT_TRUE(SpinUntil([&] { return ::access(playing.c_str(), R_OK) == 0; }, kGameBound))
        << "the hand did not start";
    const std::vector<pid_t> games = ChildrenRunning("land");
    ASSERT_EQ(games.size(), 1u) << "no game process (or more than one)";
    // A web game's tab beside it.
    ASSERT_NO_FATAL_FAILURE(StartWebGame(dialog, U("翻牌配对")));
    ASSERT_TRUE(SpinUntil([&] { return dialog.RoomBar()->TabCount() == 3; }, kStepBound))
        << "the web game's tab did not open";
    ASSERT_EQ(dialog.Host().WebGameIds().size(), 1u);
    ASSERT_EQ(FleesOf(m_database, m_userId), 0);
    Save(dialog, "elsewhere-before");

    const std::string answer =
        LogInElsewhere(ports["account"], "player", m_password, cfg.GetString("account", "pinSha256", ""));
    ASSERT_NE(answer.find("<result>0</result>"), std::string::npos) << answer;

    // The lobby hears that its log-in has ended: the room goes with it.
    QPushButton* relogon = dialog.findChild<QPushButton*>(QStringLiteral("c6035"));
    ASSERT_NE(relogon, nullptr);
    EXPECT_TRUE(SpinUntil([&] { return Told(kElsewhereNotice) && relogon->isVisible(); }, kStepBound))
        << "the lobby did not show that its log-in ended (last box: "
        << (m_boxes.Boxes().empty() ? std::string() : m_boxes.Boxes().back().text) << ")";
    EXPECT_NE(service->GetState(), kLedgraStateLoggedIn);
    EXPECT_TRUE(SpinUntil(
        [&] {
            return dialog.RoomBar()->TabCount() == 1 && dialog.Host().RoomCount() == 0 &&
                   dialog.Host().WebGameIds().empty();
        },
        kStepBound))
        << "tabs stayed (rooms " << dialog.Host().RoomCount() << ", web games " << dialog.Host().WebGameIds().size()
        << ", tabs " << dialog.RoomBar()->TabCount() << ")";
    EXPECT_TRUE(SpinUntil([&] { return ::kill(games.front(), 0) != 0; }, kStepBound))
        << "the game process " << games.front() << " still runs";
    EXPECT_TRUE(SpinUntil([&, id = m_userId] { return FleesOf(m_database, id) == 1; }, kStepBound))
        << "the player kept his chair in the running hand at the server";
    // The panel says why the log-in ended.
    EXPECT_EQ(PanelName(dialog).toStdString(), "帐号已在别处登录");
    for (const auto& box : m_boxes.Boxes())
    {
        EXPECT_EQ(box.text.find("你正在游戏中"), std::string::npos) << "the room asked: " << box.text;
        // The player may be in another program as the log-in ends: the notice belongs to the
        // lobby, to come forward with it, not to no window.
        if (box.text == kElsewhereNotice)
            EXPECT_EQ(box.owner, static_cast<QWidget*>(&dialog)) << "the notice stands in for no window";
    }
    Save(dialog, "elsewhere-after");
}

} // namespace
