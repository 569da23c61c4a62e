// The room's invitation questions as real boxes on the screen (offscreen): two people who invite
// the player at once each get a box he can see and answer.
#include "room/window/RoomMessageBoxes.h"

#include "outside/alertine/Alertine.h"
#include "platform/Text.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace
{

struct Room final : room::IMessageBoxOwner
{
    QWidget dialog;
    QWidget control;
    QWidget lobby;

    QWidget* RoomDialog() override { return &dialog; }
    QWidget* RoomControlWindow() override { return &control; }
    QWidget* LobbyWindow() override { return &lobby; }
    bool IsGameRunning() override { return false; }
    void HoldRoom() override {}
    void ReleaseRoom() override {}
};

std::string Gbk(const std::string& utf8)
{
    return platform::Utf8ToGbk(utf8).value();
}

// The open box whose message starts with `start`, or null.
QDialog* BoxOf(const QString& start)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QDialog*>(w);
            box && box->objectName() == "alertine_box" && box->isVisible())
            if (auto* label = box->findChild<QLabel*>("alertine_text");
                label && label->property("message").toString().startsWith(start))
                return box;
    return nullptr;
}

} // namespace

// Three people invite the player one after the other while the room is open: the questions stand
// as a cascade, each down and to the right of the one before, all within the screen, so that each
// shows its title and edge; each one brought forward takes its own answer.
TEST(RoomInvitationBoxes, QuestionsFromSeveralInvitersStandApart)
{
    Room owner;
    owner.dialog.setGeometry(100, 80, 800, 560);
    owner.dialog.show();
    room::RoomMessageBoxes boxes(owner);
    const char* inviters[] = {"张三", "Alexander_Wong", "李"};
    std::vector<int> answers(3, -1);
    std::vector<QDialog*> shown;
    for (int i = 0; i < 3; ++i)
    {
        const std::string text = "[ " + std::string(inviters[i]) + " ] 邀请你加入第 [ " +
                                 std::to_string(i + 1) + " ] 游戏桌进行游戏，是否同意？";
        boxes.AskWithTimeLeft(room::kTitleInfo, Gbk(text).c_str(), 20,
                              [&answers, i](int a) { answers[i] = a; });
        QDialog* box = BoxOf(QString::fromStdString("[ " + std::string(inviters[i]) + " ]"));
        ASSERT_NE(box, nullptr) << inviters[i];
        shown.push_back(box);
    }
    const QRect screen = owner.dialog.screen()->availableGeometry();
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        EXPECT_TRUE(screen.contains(shown[i]->frameGeometry())) << i;
        for (std::size_t j = 0; j < i; ++j)
        {
            const QPoint step = shown[i]->pos() - shown[j]->pos();
            EXPECT_GE(step.x(), 24) << "box " << i << " stands apart from box " << j;
            EXPECT_GE(step.y(), 24) << "box " << i << " stands apart from box " << j;
        }
    }

    // The oldest first: brought forward, it takes its answer; the others stay open.
    shown[0]->raise();
    shown[0]->findChild<QPushButton*>("alertine_ok")->click();
    shown[2]->findChild<QPushButton*>("alertine_cancel")->click();
    shown[1]->findChild<QPushButton*>("alertine_ok")->click();
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] { return answers[0] != -1 && answers[1] != -1 && answers[2] != -1; }, 5s));
    EXPECT_EQ(answers, (std::vector<int>{alertine::kResultYes, alertine::kResultYes, alertine::kResultNo}));
}
