// A log-in the operator ends beside the running server, over real parts: the localserver program,
// the lobby window with its log-in window and module libraries as the Orvantis program builds it,
// and the room library.
//
// The road: the remembered account logs in; a double click opens the room as a tab, where the
// player logs on. Then the operator runs the server's own command on its database as a process of
// its own (--disable-account or --reset-password). The lobby's own check of its log-in is set to
// once an hour, so only the room's word can end the log-in here: the room server closes the
// player's link with the end of the log-in, the room hands that word to the lobby, and the lobby
// ends its log-in then, as its own check would: the room's tab goes, the words are shown once,
// the service no longer holds the log-in, and the panel offers to log in again.
#include "lobby/e2e/RoadKit.h"

#include "lobby/core/LobbyPaths.h"
#include "outside/ledgra/ILedgra.h"
#include "platform/IniFile.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

namespace
{

using namespace lobbye2e;
using platform::qttest::SpinUntil;

class LobbyRoadOperator : public RoadFixture
{
protected:
    LobbyRoadOperator() : RoadFixture("lobby-e2e-operator") {}

    // The operator's `flag` on the player's account while the lobby holds a room tab: the lobby
    // shows `words` once and is logged out.
    void EndsTheLogIn(const char* flag, const char* words);
};

void LobbyRoadOperator::EndsTheLogIn(const char* flag, const char* words)
{
    ASSERT_NO_FATAL_FAILURE(StartPlayerAndServer());
    const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
    // The lobby's own check does not come while the test runs: the room's word alone ends the log-in.
    ASSERT_TRUE(platform::ProfileWriteString(cfg.UserFolder() + "/cfg", "account", "checkSeconds", "3600"));
    orvantis::CLobbyDlg dialog(Options(m_table->Get()));
    ILedgraObj* service = nullptr;
    ASSERT_NO_FATAL_FAILURE(LogIn(dialog, service));

    ASSERT_NO_FATAL_FAILURE(OpenFromTree(dialog, "本地房间", 2));
    ASSERT_NO_FATAL_FAILURE(WaitForTheRoomsLogOn(dialog));
    QPushButton* relogon = dialog.findChild<QPushButton*>(QStringLiteral("c6035"));
    ASSERT_NE(relogon, nullptr);
    ASSERT_FALSE(relogon->isVisible());
    const std::size_t boxesBefore = m_boxes.Boxes().size();

    int status = -1;
    const std::string printed = RunProgram("'" + Program("localserver") + "' --config '" + m_ini + "' --database '" +
                                               m_database + "' " + flag + " player",
                                           "", &status);
    ASSERT_EQ(status, 0) << printed;
    const auto ran = std::chrono::steady_clock::now();

    const auto told = [&] {
        int count = 0;
        for (std::size_t i = boxesBefore; i < m_boxes.Boxes().size(); ++i)
            count += m_boxes.Boxes()[i].text == words;
        return count;
    };
    const auto lastBox = [&] { return m_boxes.Boxes().empty() ? std::string() : m_boxes.Boxes().back().text; };
    ASSERT_TRUE(SpinUntil([&] { return service->GetState() != kLedgraStateLoggedIn; }, kStepBound))
        << "the lobby still holds the log-in (last box: " << lastBox() << ")";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - ran).count();
    RecordProperty("seconds_to_logged_out", std::to_string(seconds));
    EXPECT_TRUE(SpinUntil([&] { return told() >= 1 && relogon->isVisible(); }, kStepBound))
        << "the lobby did not say that its log-in ended (last box: " << lastBox() << ")";
    EXPECT_TRUE(
        SpinUntil([&] { return dialog.RoomBar()->TabCount() == 1 && dialog.Host().RoomCount() == 0; }, kStepBound))
        << "the room stayed (rooms " << dialog.Host().RoomCount() << ", tabs " << dialog.RoomBar()->TabCount() << ")";
    // What the lobby's own check leaves: the panel offers to log in again.
    EXPECT_EQ(PanelName(dialog), U("网络错误，请重新登录"));
    // Once, from the lobby, and no other box (the room's own notice or a refusal).
    EXPECT_EQ(told(), 1);
    for (std::size_t i = boxesBefore; i < m_boxes.Boxes().size(); ++i)
    {
        const auto& box = m_boxes.Boxes()[i];
        EXPECT_EQ(box.text, words) << "another box: " << box.text;
        if (box.text == words)
            EXPECT_EQ(box.owner, static_cast<QWidget*>(&dialog)) << "the notice stands in for no window";
    }
    Save(dialog, flag + 2);
}

TEST_F(LobbyRoadOperator, AnAccountDisabledBesideTheServerIsToldAndLoggedOut)
{
    EndsTheLogIn("--disable-account", "您的帐号已被停用，请联系客服。");
}

TEST_F(LobbyRoadOperator, APasswordResetBesideTheServerEndsTheLogIn)
{
    EndsTheLogIn("--reset-password", "您的登录已失效，请重新登录。");
}

} // namespace
