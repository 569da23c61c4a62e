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
            const QPoint step = shown[i]->geometry().topLeft() - shown[j]->geometry().topLeft();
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

// An inviter asks again: the room's newer question replaces his open one (whose offer ended as
// the new one came). The open one goes at once, answered as closed, and the new one takes its
// place instead of stepping aside; another inviter's question stays where it stood.
TEST(RoomInvitationBoxes, AQuestionAskedAgainTakesThePlaceOfTheOneItReplaces)
{
    Room owner;
    owner.dialog.setGeometry(100, 80, 800, 560);
    owner.dialog.show();
    room::RoomMessageBoxes boxes(owner);
    int latestOfFirst = 0; // which of the first inviter's questions stands
    std::vector<int> answers(3, -1);
    const auto ask = [&](int i, const char* name, int serial)
    {
        const std::string text =
            "[ " + std::string(name) + " ] 邀请你加入第 [ 1 ] 游戏桌进行游戏，是否同意？";
        boxes.AskWithTimeLeft(
            room::kTitleInfo, Gbk(text).c_str(), 20, [&answers, i](int a) { answers[i] = a; },
            [&latestOfFirst, serial] { return serial == 0 || latestOfFirst == serial; });
    };
    latestOfFirst = 1;
    ask(0, "张三", 1);
    QDialog* first = BoxOf("[ 张三 ]");
    ASSERT_NE(first, nullptr);
    const QPoint firstAt = first->geometry().topLeft();
    ask(1, "李四", 0);
    QDialog* other = BoxOf("[ 李四 ]");
    ASSERT_NE(other, nullptr);
    const QPoint otherAt = other->geometry().topLeft();

    latestOfFirst = 2;
    ask(2, "张三", 2);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return answers[0] != -1; }, 5s));
    EXPECT_EQ(answers[0], alertine::kResultClosed) << "the replaced question went";
    QDialog* again = BoxOf("[ 张三 ]");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->geometry().topLeft(), firstAt) << "in the place of the one it replaced";
    EXPECT_EQ(other->geometry().topLeft(), otherAt);
    EXPECT_EQ(answers[1], -1) << "the other inviter's question stays open";
    again->findChild<QPushButton*>("alertine_ok")->click();
    other->findChild<QPushButton*>("alertine_cancel")->click();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return answers[1] != -1 && answers[2] != -1; }, 5s));
    EXPECT_EQ(answers[1], alertine::kResultNo);
    EXPECT_EQ(answers[2], alertine::kResultYes);
}

// Two of the room's notices that come together (two invitations not answered in time) stand
// apart as the questions do, so the player reads both.
TEST(RoomInvitationBoxes, TwoNoticesAtOnceStandApart)
{
    Room owner;
    owner.dialog.setGeometry(100, 80, 800, 560);
    owner.dialog.show();
    room::RoomMessageBoxes boxes(owner);
    const char* names[] = {"张三", "李四"};
    std::vector<QDialog*> shown;
    for (const char* name : names)
    {
        const std::string text = "[ " + std::string(name) + " ] 在 20 秒内没有回答您的邀请。";
        boxes.ShowNotice(room::kTitleInfo, Gbk(text).c_str(), false, 0, 0, 0, 0, 0);
        QDialog* box = BoxOf(QString::fromStdString("[ " + std::string(name) + " ]"));
        ASSERT_NE(box, nullptr) << name;
        shown.push_back(box);
    }
    const QPoint step = shown[1]->geometry().topLeft() - shown[0]->geometry().topLeft();
    EXPECT_GE(step.x(), 24) << "the second notice stands on the first";
    EXPECT_GE(step.y(), 24) << "the second notice stands on the first";
    for (QDialog* box : shown)
        box->close();
}
