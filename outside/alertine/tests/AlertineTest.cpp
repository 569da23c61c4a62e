#include "outside/alertine/Alertine.h"
#include "outside/alertine/testing/ScriptedAlertine.h"

#include "platform/Text.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{

std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value();
}

QDialog* OpenBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "alertine_box" && w->isVisible())
            return qobject_cast<QDialog*>(w);
    return nullptr;
}

// Runs `act` on the box once it is open (from inside its modal loop); closes it after a bound
// so that a broken test cannot hang.
void WhenBoxOpens(std::function<void(QDialog&)> act)
{
    auto* poll = new QTimer;
    auto started = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll,
                     [poll, act, started]
                     {
                         if (QDialog* box = OpenBox())
                         {
                             poll->deleteLater();
                             poll->stop();
                             act(*box);
                         }
                         else if (++*started > 1000)
                         {
                             poll->stop();
                             poll->deleteLater();
                             ADD_FAILURE() << "no box opened";
                         }
                     });
    poll->start(5);
}

void Click(QDialog& box, const char* button)
{
    auto* b = box.findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

} // namespace

TEST(Alertine, ButtonsGiveTheAnswerCodes)
{
    struct Case
    {
        const char* name;
        int style;
        const char* button; // null: the box is closed without a button
        int expected;
    };
    const Case cases[] = {
        {"question, yes", 0, "alertine_ok", 6}, {"question, no", 0, "alertine_cancel", 7},
        {"question, closed", 0, nullptr, 2},    {"notice, ok", 1, "alertine_ok", 1},
        {"notice, closed", 1, nullptr, 2},
    };
    const std::string title = Gbk("信息提示");
    const std::string text = Gbk("与服务器的链接断开，您必须重新进入房间，选择“确定”自动重新登录。");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool sawCancel = false;
        WhenBoxOpens(
            [&](QDialog& box)
            {
                sawCancel = box.findChild<QPushButton*>("alertine_cancel") != nullptr;
                if (c.button)
                    Click(box, c.button);
                else
                    box.reject();
            });
        EXPECT_EQ(Alertine(title.c_str(), text.c_str(), nullptr, nullptr, 0, 0, c.style, nullptr, nullptr),
                  c.expected);
        EXPECT_EQ(sawCancel, c.style != 1) << "a notice has one button, a question two";
    }
}

TEST(Alertine, ShowsTheGbkTextsAndOnlyWebLinks)
{
    struct Case
    {
        const char* url;
        bool linkShown;
    };
    const Case cases[] = {
        {"https://example.org/down.asp", true}, {"http://127.0.0.1:8080/page", true},
        {"file:///etc/passwd", false},          {"javascript:alert(1)", false},
        {"cvgame://urlid=26", false},           {"", false},
    };
    const std::string title = Gbk("温馨提示");
    const std::string text = Gbk("您好，游客不能使用道具！");
    const std::string linkText = Gbk("下载游戏大厅");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        QString shownTitle;
        QString shownText;
        bool link = false;
        WhenBoxOpens(
            [&](QDialog& box)
            {
                shownTitle = box.windowTitle();
                shownText = box.findChild<QLabel*>("alertine_text")->text();
                link = box.findChild<QLabel*>("alertine_link") != nullptr;
                Click(box, "alertine_ok");
            });
        EXPECT_EQ(Alertine(title.c_str(), text.c_str(), linkText.c_str(), c.url, 0, 0, 1, nullptr, nullptr),
                  1);
        EXPECT_EQ(shownTitle, QString("温馨提示"));
        EXPECT_EQ(shownText, QString("您好，游客不能使用道具！"));
        EXPECT_EQ(link, c.linkShown);
    }

    // Null texts and undecodable bytes do not stop the box.
    QString nullTitle;
    WhenBoxOpens(
        [&](QDialog& box)
        {
            nullTitle = box.windowTitle();
            Click(box, "alertine_ok");
        });
    EXPECT_EQ(Alertine(nullptr, "\xff\xfe\x81", nullptr, nullptr, 7, 20, 1, nullptr, nullptr), 1);
    EXPECT_EQ(nullTitle, QString("信息提示"));
}

TEST(Alertine, BoxGoesOnTopOfTheOwnerOrTheOpenModalDialog)
{
    QWidget owner;
    owner.setObjectName("owner");
    QDialog modal(&owner);
    QWidget* parentSeen = nullptr;
    WhenBoxOpens(
        [&](QDialog& box)
        {
            parentSeen = box.parentWidget();
            Click(box, "alertine_ok");
        });
    EXPECT_EQ(Alertine("t", "x", nullptr, nullptr, 0, 20, 1, &owner, &modal), 1);
    EXPECT_EQ(parentSeen, &modal);
    WhenBoxOpens(
        [&](QDialog& box)
        {
            parentSeen = box.parentWidget();
            Click(box, "alertine_ok");
        });
    EXPECT_EQ(Alertine("t", "x", nullptr, nullptr, 0, 0, 1, &owner, nullptr), 1);
    EXPECT_EQ(parentSeen, &owner);
}

TEST(Alertine, OwnerClosedWhileTheBoxIsOpen)
{
    auto* owner = new QWidget;
    owner->show();
    WhenBoxOpens([&](QDialog&) { delete owner; });
    EXPECT_EQ(Alertine("t", "x", nullptr, nullptr, 0, 0, 0, owner, nullptr), alertine::kResultClosed);
    EXPECT_EQ(OpenBox(), nullptr);
}

// A waiting question that may pass while it is open: it stands while `stillOpen` says yes and
// takes its button's answer; once `stillOpen` says no it closes itself and returns 2.
TEST(Alertine, AWaitingQuestionClosesItselfOnceItHasPassed)
{
    bool open = true;
    WhenBoxOpens([&](QDialog& box) { Click(box, "alertine_ok"); });
    EXPECT_EQ(alertine::AskWhile("t", "x", 0, 0, nullptr, [&] { return open; }), alertine::kResultYes);
    WhenBoxOpens([&](QDialog&) { open = false; });
    EXPECT_EQ(alertine::AskWhile("t", "x", 0, 0, nullptr, [&] { return open; }), alertine::kResultClosed);
    platform::qttest::Flush();
    EXPECT_EQ(OpenBox(), nullptr);
}

// The room closes its information boxes when its link is lost: an open question returns 2,
// notices of that caption go, boxes of other captions stay.
TEST(Alertine, CloseBoxesClosesTheOpenBoxesOfOneCaption)
{
    const std::string info = Gbk("信息提示"), hint = Gbk("提示");
    EXPECT_EQ(ShowMessage(info.c_str(), "a", nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(ShowMessage(hint.c_str(), "b", nullptr, nullptr, 0, 0), 0);
    int closed = -1;
    WhenBoxOpens([&](QDialog&) { closed = alertine::CloseBoxes(nullptr); });
    EXPECT_EQ(Alertine(info.c_str(), "c", nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 30), alertine::kResultClosed);
    EXPECT_EQ(closed, 2) << "the question and the notice of that caption";
    platform::qttest::Flush();
    QDialog* left = OpenBox();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->windowTitle(), QString("提示"));
    Click(*left, "alertine_ok");
    platform::qttest::Flush();
}

// The room closes its seating tools' notices when the seating changes; a question of the same
// caption, still waiting for its answer, stays.
TEST(Alertine, CloseNoticesLeavesTheQuestionsOfThatCaptionOpen)
{
    const std::string seating = Gbk("手动排位提示");
    EXPECT_EQ(ShowMessage(seating.c_str(), "a", nullptr, nullptr, 0, 0), 0);
    int closed = -1;
    WhenBoxOpens(
        [&](QDialog&)
        {
            closed = alertine::CloseNotices(seating.c_str());
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QDialog*>(w);
                    box && box->objectName() == "alertine_box" && box->isVisible() && box->isModal())
                    Click(*box, "alertine_ok");
        });
    EXPECT_EQ(Alertine(seating.c_str(), "b", nullptr, nullptr, 0, 0, 0, nullptr, nullptr), alertine::kResultYes);
    EXPECT_EQ(closed, 1) << "the notice only";
    platform::qttest::Flush();
    EXPECT_EQ(OpenBox(), nullptr);
}

TEST(Alertine, ShowMessageReturnsAtOnceAndTheNoticeGoesAwayWhenClosed)
{
    const std::string text = Gbk("系统消息：今晚十点维护");
    EXPECT_EQ(ShowMessage(nullptr, text.c_str(), nullptr, nullptr, 2, 0), 0);
    QDialog* box = OpenBox();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->findChild<QLabel*>("alertine_text")->text(), QString("系统消息：今晚十点维护"));
    QPointer<QDialog> watch(box);
    Click(*box, "alertine_ok");
    platform::qttest::Flush();
    EXPECT_TRUE(watch.isNull()) << "a closed notice deletes itself";
}

// A question that does not wait: the call returns with the box open, the answer comes from the
// event loop after the box closed (a button's code, 2 for a box closed or gone with its
// window), and never to an owner that has been destroyed.
TEST(Alertine, AsyncQuestionAnswersLaterAndOnlyToALivingOwner)
{
    struct Case
    {
        const char* name;
        const char* button;  // null: CloseBoxes closes it
        bool deleteOwner;    // the owner goes while the box is open
        int expected;        // -1: no answer
    };
    const Case cases[] = {
        {"yes", "alertine_ok", false, alertine::kResultYes},
        {"no", "alertine_cancel", false, alertine::kResultNo},
        {"closed", nullptr, false, alertine::kResultClosed},
        {"owner gone", nullptr, true, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* owner = new QWidget;
        owner->show();
        std::vector<int> answers;
        bool returned = false;
        AlertineAsync(nullptr, "x", 1, 0, owner,
                      [&](int result)
                      {
                          EXPECT_TRUE(returned) << "answered inside the call";
                          answers.push_back(result);
                      });
        returned = true;
        QDialog* box = OpenBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isModal());
        EXPECT_TRUE(answers.empty());
        if (c.deleteOwner)
            delete owner;
        else if (c.button)
            Click(*box, c.button);
        else
            EXPECT_EQ(alertine::CloseBoxes(nullptr), 1);
        // The answer comes from the event loop; an owner that went gets none, so that case waits
        // for the box to go and then gives a stray answer a little time to show.
        if (c.expected >= 0)
            EXPECT_TRUE(platform::qttest::SpinUntil([&] { return !answers.empty(); }, 10s));
        else
        {
            EXPECT_TRUE(platform::qttest::SpinUntil([] { return OpenBox() == nullptr; }, 10s));
            platform::qttest::SpinUntil([] { return false; }, 50ms);
        }
        EXPECT_EQ(OpenBox(), nullptr);
        if (c.expected < 0)
            EXPECT_TRUE(answers.empty());
        else
            EXPECT_EQ(answers, std::vector<int>{c.expected});
        if (!c.deleteOwner)
            delete owner;
    }
    // The scripted handler records it as a box that does not wait, and its answer also comes later.
    alertine::ScriptedAlertine boxes;
    boxes.Answer(alertine::kResultYes);
    int answer = 0;
    AlertineAsync("t", "y", 1, 0, nullptr, [&](int result) { answer = result; });
    ASSERT_EQ(boxes.ModalBoxes().size(), 1u);
    EXPECT_FALSE(boxes.ModalBoxes()[0].waits);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return answer != 0; }, 5s));
    EXPECT_EQ(answer, alertine::kResultYes);
}

// AskLater returns before the box is answered, runs no event loop of its own, and hands the
// answer over once: the button's code, or 2 when the box is closed or times out.
TEST(Alertine, AskLaterAnswersAfterItReturned)
{
    struct Row
    {
        const char* name;
        std::function<void(QDialog&)> act;
        int timeoutSeconds;
        int answer;
    };
    const Row rows[] = {
        {"yes", [](QDialog& box) { Click(box, "alertine_ok"); }, 0, alertine::kResultYes},
        {"no", [](QDialog& box) { Click(box, "alertine_cancel"); }, 0, alertine::kResultNo},
        {"closed by the room", [](QDialog&) { (void)alertine::CloseBoxes(nullptr); }, 0, alertine::kResultClosed},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<int> answers;
        alertine::AskLater(nullptr, "q", 1, 0, 0, nullptr, row.timeoutSeconds,
                           [&](int answer) { answers.push_back(answer); });
        EXPECT_TRUE(answers.empty()) << "nothing waits";
        QDialog* box = OpenBox();
        ASSERT_NE(box, nullptr);
        QPointer<QDialog> watch(box);
        row.act(*box);
        platform::qttest::Flush();
        EXPECT_EQ(answers, std::vector<int>{row.answer});
        EXPECT_TRUE(watch.isNull()) << "an answered box deletes itself";
    }
    // With a check: the box stands while it says yes, then goes by itself, answered as closed,
    // once; the other box open beside it stays.
    {
        bool stands = true;
        std::vector<int> answers;
        alertine::AskLater(nullptr, "other", 1, 0, 1, nullptr, 0, [](int) {});
        QPointer<QDialog> other(OpenBox());
        ASSERT_FALSE(other.isNull());
        alertine::AskLater(nullptr, "q", 1, 0, 1, nullptr, 0, [&](int answer) { answers.push_back(answer); },
                           [&] { return stands; });
        QPointer<QDialog> box;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d != other && d->objectName() == "alertine_box" && d->isVisible())
                box = d;
        ASSERT_FALSE(box.isNull());
        for (int i = 0; i < 100; ++i)
        {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(answers.empty()) << "open while the check says yes";
        stands = false;
        // Bounded far above the check's round of a fifth of a second, for a slow machine.
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return !answers.empty(); }, 10s));
        platform::qttest::Flush();
        EXPECT_EQ(answers, std::vector<int>{alertine::kResultClosed});
        EXPECT_TRUE(box.isNull()) << "the box went";
        ASSERT_FALSE(other.isNull()) << "the other box stays";
        Click(*other, "alertine_ok");
        platform::qttest::Flush();
    }
    // Held by the script, the question stays open until the test answers it.
    alertine::ScriptedAlertine script;
    script.HoldQuestions(true);
    int answer = 0;
    alertine::AskLater("t", "q", 1, 0, 0, nullptr, 30, [&](int a) { answer = a; });
    ASSERT_EQ(script.HeldQuestions(), 1u);
    EXPECT_FALSE(script.Boxes()[0].waits);
    EXPECT_EQ(script.Boxes()[0].timeoutSeconds, 30);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(script.AnswerHeld(alertine::kResultYes));
    EXPECT_EQ(answer, alertine::kResultYes);
    EXPECT_FALSE(script.AnswerHeld(alertine::kResultYes));
}

// A question with time left shows it counting down under its text and, once it is over, goes
// and answers kResultTimedOut; answered before, it answers as any question.
TEST(Alertine, AQuestionWithTimeLeftCountsDownAndGoesWhenItIsOver)
{
    std::vector<int> answers;
    alertine::AskWithTimeLeft(nullptr, "q", 1, nullptr, 3, [&](int answer) { answers.push_back(answer); });
    QDialog* box = OpenBox();
    ASSERT_NE(box, nullptr);
    QPointer<QDialog> watch(box);
    auto* left = box->findChild<QLabel*>("alertine_time_left");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->text(), QStringLiteral("剩余 3 秒"));
    EXPECT_NE(box->findChild<QPushButton*>("alertine_cancel"), nullptr) << "a question";
    std::vector<QString> shown{left->text()};
    // Bounded far above the box's three seconds, for a slow machine.
    for (int i = 0; i < 6000 && answers.empty(); ++i)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(5ms);
        if (!watch.isNull() && shown.back() != left->text())
            shown.push_back(left->text());
    }
    EXPECT_EQ(answers, std::vector<int>{alertine::kResultTimedOut});
    ASSERT_GE(shown.size(), 2u) << "it counted down";
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], QStringLiteral("剩余 %1 秒").arg(3 - static_cast<int>(i))) << i;
    platform::qttest::Flush();
    EXPECT_TRUE(watch.isNull()) << "the box went";

    // Answered in time: the button's answer, once, and no time-out after it.
    answers.clear();
    alertine::AskWithTimeLeft(nullptr, "q", 1, nullptr, 1, [&](int answer) { answers.push_back(answer); });
    box = OpenBox();
    ASSERT_NE(box, nullptr);
    Click(*box, "alertine_cancel");
    for (int i = 0; i < 400; ++i)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(answers, std::vector<int>{alertine::kResultNo});

    // An offer that can no longer be taken: the box stays while it stands, then goes at once,
    // answered as closed, long before its time.
    answers.clear();
    bool open = true;
    alertine::AskWithTimeLeft(
        nullptr, "q", 1, nullptr, 60, [&](int answer) { answers.push_back(answer); }, [&] { return open; });
    box = OpenBox();
    ASSERT_NE(box, nullptr);
    watch = box;
    for (int i = 0; i < 100; ++i)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(answers.empty()) << "open while the offer stands";
    open = false;
    for (int i = 0; i < 6000 && answers.empty(); ++i)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(answers, std::vector<int>{alertine::kResultClosed});
    platform::qttest::Flush();
    EXPECT_TRUE(watch.isNull()) << "the box went";

    // A test's handler sees the question's time.
    alertine::ScriptedAlertine script;
    script.HoldQuestions(true);
    alertine::AskWithTimeLeft("t", "q", 1, nullptr, 20, [](int) {});
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_TRUE(script.Boxes()[0].showsTimeLeft);
    EXPECT_EQ(script.Boxes()[0].timeoutSeconds, 20);
    EXPECT_TRUE(script.AnswerHeld(alertine::kResultTimedOut));
}

namespace
{

// The open box (a window of its own, parented or not) whose message is `text`, or null.
QDialog* BoxWithText(const QString& text)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QDialog*>(w); box && box->objectName() == "alertine_box" && box->isVisible())
            if (auto* label = box->findChild<QLabel*>("alertine_text"); label && label->text() == text)
                return box;
    return nullptr;
}

} // namespace

// A question asked while a passing box is in front (a notice that closes itself, another
// question) is not put on that box; and whatever happens to the window a question stands on,
// it is answered exactly once (2 when the window took it along), and the next question shows.
TEST(Alertine, EveryQuestionIsAnsweredOnceWhateverHappensToItsWindow)
{
    enum class Front
    {
        SelfClosingNotice,  // one of our notices, closing by its own timer
        OwnerDeleted,       // the question's owner is deleted under it
        SelfDeletingDialog, // another dialog that deletes itself when it ends (a system message)
    };
    struct Case
    {
        const char* name;
        Front front;
        const char* button; // the question's button pressed afterwards; null: none
        std::vector<int> answers;
    };
    const Case cases[] = {
        {"a notice that closes itself under the question", Front::SelfClosingNotice, "alertine_ok",
         {alertine::kResultYes}},
        {"the owner deleted under the question", Front::OwnerDeleted, nullptr, {alertine::kResultClosed}},
        {"a self-deleting dialog in front ends under the question", Front::SelfDeletingDialog, "alertine_ok",
         {alertine::kResultYes}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool ownerDeleted = c.front == Front::OwnerDeleted;
        auto* owner = new QWidget;
        QPointer<QWidget> ownerAlive(owner);
        owner->show();
        QPointer<QDialog> notice;
        if (c.front == Front::SelfClosingNotice)
        {
            ASSERT_EQ(ShowMessage(nullptr, "award", nullptr, nullptr, 0, 0, 1), 0);
            notice = BoxWithText("award");
        }
        else if (c.front == Front::SelfDeletingDialog)
        {
            notice = new QDialog(owner);
            notice->setAttribute(Qt::WA_DeleteOnClose);
            notice->show();
            QTimer::singleShot(1000, notice.data(), [d = notice.data()] { d->done(QDialog::Accepted); });
        }
        if (notice)
        {
            notice->activateWindow();
            ASSERT_TRUE(platform::qttest::SpinUntil([&] { return QApplication::activeWindow() == notice; }, 10s));
        }
        std::vector<int> answers;
        alertine::AskLater(nullptr, "buy one?", 1, 0, 0, ownerDeleted ? owner : nullptr, 0,
                           [&](int answer) { answers.push_back(answer); });
        QPointer<QDialog> question = BoxWithText("buy one?");
        ASSERT_NE(question, nullptr);
        if (ownerDeleted)
            delete owner;
        else
        {
            EXPECT_NE(question->parentWidget(), notice.data()) << "not put on a passing window";
            // The window in front goes by its own timer.
            ASSERT_TRUE(platform::qttest::SpinUntil([&] { return notice.isNull(); }, 10s));
            platform::qttest::Flush();
            ASSERT_FALSE(question.isNull()) << "the question stays when the window in front goes";
            EXPECT_TRUE(question->isVisible());
            EXPECT_TRUE(answers.empty());
            Click(*question, c.button);
        }
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return !answers.empty(); }, 10s));
        platform::qttest::SpinUntil([] { return false; }, 50ms); // room for a second answer
        EXPECT_EQ(answers, c.answers);
        EXPECT_TRUE(question.isNull());

        // The next question shows and is answered.
        alertine::AskLater(nullptr, "and another?", 1, 0, 0, nullptr, 0, [&](int answer) { answers.push_back(answer); });
        QDialog* next = BoxWithText("and another?");
        ASSERT_NE(next, nullptr);
        Click(*next, "alertine_cancel");
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return answers.size() == c.answers.size() + 1; }, 10s));
        EXPECT_EQ(answers.back(), alertine::kResultNo);
        delete ownerAlive.data();
    }
}

// A change of user closes the boxes opened for the account that left, of every kind and over
// whatever window they stand, and no other box: a waiting box returns 2, a question asked without
// waiting is answered 2 once, a notice goes. A box opened inside a waiting account box's own loop
// by other code is not the account's.
TEST(Alertine, AChangeOfUserClosesTheBoxesOfTheAccountAndNoOther)
{
    auto* lobby = new QWidget;
    lobby->resize(600, 400);
    auto* room = new QWidget(lobby);
    lobby->show();
    std::vector<int> accountAnswers, otherAnswers;
    struct Kind
    {
        const char* name;
        std::function<void(const char* text, std::vector<int>& answers)> open;
    };
    const auto keep = [](std::vector<int>& answers) { return [&answers](int answer) { answers.push_back(answer); }; };
    const Kind kinds[] = {
        {"notice", [](const char* text, std::vector<int>&) { ShowMessage(nullptr, text, nullptr, nullptr, 0, 0); }},
        {"notice in front over the lobby",
         [&](const char* text, std::vector<int>&) { alertine::ShowNoticeInFront(nullptr, text, 0, lobby); }},
        {"notice in front without owner",
         [](const char* text, std::vector<int>&) { alertine::ShowNoticeInFront(nullptr, text, 0, nullptr); }},
        {"question over the room",
         [&](const char* text, std::vector<int>& answers)
         { alertine::AskLater(nullptr, text, 1, 0, 0, room, 0, keep(answers)); }},
        {"question without owner",
         [&](const char* text, std::vector<int>& answers)
         { alertine::AskLater(nullptr, text, 1, 0, 0, nullptr, 0, keep(answers)); }},
        {"lobby's question", [&](const char* text, std::vector<int>& answers)
         { AlertineAsync(nullptr, text, 1, 0, lobby, keep(answers)); }},
    };
    std::vector<std::string> accountTexts, otherTexts;
    for (const Kind& kind : kinds)
    {
        accountTexts.push_back(std::string("account's ") + kind.name);
        otherTexts.push_back(std::string("other ") + kind.name);
        {
            const alertine::ForAccount account;
            kind.open(accountTexts.back().c_str(), accountAnswers);
        }
        kind.open(otherTexts.back().c_str(), otherAnswers);
    }
    for (const std::string& text : accountTexts)
        ASSERT_NE(BoxWithText(QString::fromStdString(text)), nullptr) << text;

    // The change of user comes while the account's waiting box runs its loop.
    int closed = -1;
    QTimer::singleShot(0, [&] {
        ShowMessage(nullptr, "opened inside its loop", nullptr, nullptr, 0, 0);
        closed = alertine::CloseAccountBoxes();
    });
    int waited = 0;
    {
        const alertine::ForAccount account;
        // Bounded: a box the change of user missed is closed with a button after 10 s.
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [] {
            if (QDialog* box = BoxWithText("account's waiting box"))
                Click(*box, "alertine_ok");
        });
        bound.start(10s);
        waited = Alertine(nullptr, "account's waiting box", nullptr, nullptr, 1, 0, 0, nullptr, nullptr);
    }
    EXPECT_EQ(waited, alertine::kResultClosed);
    EXPECT_EQ(closed, static_cast<int>(std::size(kinds)) + 1);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return accountAnswers.size() >= 3; }, 10s));
    platform::qttest::SpinUntil([] { return false; }, 50ms); // room for a second answer
    platform::qttest::Flush();
    EXPECT_EQ(accountAnswers, std::vector<int>(3, alertine::kResultClosed)) << "each question answered closed, once";
    EXPECT_TRUE(otherAnswers.empty());
    for (const std::string& text : accountTexts)
        EXPECT_EQ(BoxWithText(QString::fromStdString(text)), nullptr) << text << " stayed after the change of user";
    for (const std::string& text : otherTexts)
        EXPECT_NE(BoxWithText(QString::fromStdString(text)), nullptr) << text << " went with the account's";
    EXPECT_NE(BoxWithText("opened inside its loop"), nullptr);
    EXPECT_EQ(alertine::CloseAccountBoxes(), 0);

    (void)alertine::CloseBoxes(nullptr);
    platform::qttest::Flush();
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return otherAnswers.size() == 3; }, 10s));
    delete lobby;
}

// A notice that says why a game went away stands over its owner's window and comes in front,
// also while another window of the program is the active one, and it goes with its owner.
TEST(Alertine, ANoticeInFrontStandsOverItsOwnerAndGoesWithIt)
{
    auto* lobby = new QWidget;
    lobby->resize(600, 400);
    auto* room = new QWidget(lobby);
    lobby->show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return QApplication::activeWindow() == &other; }, 10s));
    alertine::ShowNoticeInFront(Gbk("信息提示").c_str(), "seat left", 0, room);
    QPointer<QDialog> notice = BoxWithText("seat left");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->parentWidget(), room) << "stands over the room's window, not on its own";
    EXPECT_EQ(notice->windowModality(), Qt::NonModal);
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return QApplication::activeWindow() == notice; }, 10s))
        << "not brought to the front";
    delete lobby;
    EXPECT_TRUE(notice.isNull()) << "the notice stayed after its owner went";
}

// A notice for the lobby that comes while none of the program's windows is active (the player is
// in the game's window or another program, or the lobby is minimised or hidden) stands over the
// lobby: it comes forward with the lobby and goes with it. While a window of the program is
// active, it stands over that window as ShowMessage's does.
TEST(Alertine, ANoticeForTheLobbyStandsOverItWhenNothingOfTheProgramIsActive)
{
    auto* lobby = new QWidget;
    lobby->resize(600, 400);
    ASSERT_TRUE(platform::qttest::SpinUntil([] { return QApplication::activeWindow() == nullptr; }, 10s))
        << "a window of an earlier test is still active";
    EXPECT_EQ(alertine::ShowNoticeFor(lobby, Gbk("游戏大厅").c_str(), "logged in elsewhere", nullptr, nullptr, 0, 0),
              0);
    QPointer<QDialog> notice = BoxWithText("logged in elsewhere");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->parentWidget(), lobby) << "the notice stands over no window of the program";
    EXPECT_EQ(notice->windowModality(), Qt::NonModal);
    EXPECT_FALSE(notice->isModal());

    // The lobby comes forward: the notice stands over it, and goes with it.
    lobby->show();
    EXPECT_EQ(notice->parentWidget(), lobby);
    delete lobby;
    EXPECT_TRUE(notice.isNull()) << "the notice stayed after the lobby went";

    // A window of the program in front: the notice stands over it.
    QWidget owner;
    QWidget page;
    page.show();
    page.activateWindow();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return QApplication::activeWindow() == &page; }, 10s));
    alertine::ShowNoticeFor(&owner, nullptr, "over the page", nullptr, nullptr, 0, 0);
    QPointer<QDialog> overPage = BoxWithText("over the page");
    ASSERT_NE(overPage, nullptr);
    EXPECT_EQ(overPage->parentWidget(), &page);
    Click(*overPage, "alertine_ok");
    platform::qttest::Flush();
    EXPECT_TRUE(overPage.isNull());
}

namespace
{

// The lines the label shows, as its width and wrapping lay the text out (joiners dropped).
QStringList ShownLines(const QLabel& label)
{
    QStringList shown;
    const int width = label.contentsRect().width();
    for (const QString& paragraph : label.text().split(u'\n'))
    {
        QTextLayout layout(paragraph, label.font());
        QTextOption option;
        option.setWrapMode(label.wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        {
            line.setLineWidth(width);
            shown << paragraph.mid(line.textStart(), line.textLength()).remove(QChar(0x2060));
        }
        layout.endLayout();
    }
    return shown;
}

} // namespace

// A short bracketed prop name is never split across lines: the question breaks after its own
// punctuation, and a clause too long for one line wraps around the name, not inside it.
TEST(Alertine, TheMessageNeverSplitsABracketedName)
{
    struct Case
    {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"亲爱的玩家，您没有可使用的不负分(1天)，是否确定购买一个进行使用？", "不负分(1天)"},
        {"亲爱的玩家，您现在没有任何一张可以马上使用的不负分(1天)，请问您是否确定要购买一个然后马上进行使用？",
         "不负分(1天)"},
        {"您的双倍积分卡已经用完了您可以在游戏商城里再买一张然后继续使用它来获得更多的积分奖励不负分(2小时)"
         "也可以一起购买吧", "分(2小时)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::string text = Gbk(c.text);
        alertine::AskLater(nullptr, text.c_str(), 1, 0, 0, nullptr, 0, {});
        QDialog* box = OpenBox();
        ASSERT_NE(box, nullptr);
        platform::qttest::Flush();
        const auto* label = box->findChild<QLabel*>("alertine_text");
        ASSERT_NE(label, nullptr);
        const QStringList lines = ShownLines(*label);
        EXPECT_EQ(lines.join(QString()), QString::fromUtf8(c.text)) << "nothing lost or added";
        EXPECT_EQ(label->property("message").toString(), QString::fromUtf8(c.text)) << "the message as asked";
        const auto whole = std::count_if(lines.begin(), lines.end(),
                                         [&](const QString& l) { return l.contains(QString::fromUtf8(c.name)); });
        EXPECT_EQ(whole, 1) << lines.join(u'|').toStdString();
        EXPECT_LE(label->width(), 420);
        (void)alertine::CloseBoxes(nullptr);
        platform::qttest::Flush();
    }
}

TEST(Alertine, ScriptedHandlerAnswersInOrderAndRecordsEveryBox)
{
    alertine::ScriptedAlertine outer(alertine::kResultNo);
    {
        alertine::ScriptedAlertine script; // default answer: closed
        script.Answer(alertine::kResultYes);
        script.Answer(alertine::kResultNo);
        const std::string title = Gbk("提示");
        EXPECT_EQ(Alertine(title.c_str(), "a", nullptr, nullptr, 0, 0, 0, nullptr, nullptr), 6);
        EXPECT_EQ(ShowMessage("n", "b", "l", "https://x.org", 2, 0), 0);
        EXPECT_EQ(Alertine("t", "c", nullptr, nullptr, 0, 0, 0, nullptr, nullptr), 7);
        EXPECT_EQ(Alertine("t", "d", nullptr, nullptr, 0, 0, 0, nullptr, nullptr), 2) << "no answer left";
        ASSERT_EQ(script.Boxes().size(), 4u);
        EXPECT_EQ(script.Boxes()[0].title, "提示");
        EXPECT_EQ(script.ModalBoxes().size(), 3u);
        ASSERT_EQ(script.Notices().size(), 1u);
        EXPECT_EQ(script.Notices()[0].linkUrl, "https://x.org");
        EXPECT_EQ(script.Notices()[0].icon, 2);
        EXPECT_EQ(OpenBox(), nullptr) << "no dialog while a handler is installed";
    }
    EXPECT_EQ(Alertine("t", "e", nullptr, nullptr, 0, 0, 0, nullptr, nullptr), 7)
        << "the outer script is back";
    EXPECT_EQ(outer.Boxes().size(), 1u);
}

TEST(Alertine, OtherThreadsGetNoBox)
{
    alertine::ScriptedAlertine script;
    script.Answer(alertine::kResultYes);
    int result = -1;
    int notice = -1;
    std::thread other(
        [&]
        {
            result = Alertine("t", "x", nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
            notice = ShowMessage("t", "x", nullptr, nullptr, 0, 0);
        });
    other.join();
    EXPECT_EQ(result, alertine::kResultClosed);
    EXPECT_EQ(notice, 0);
    EXPECT_TRUE(script.Boxes().empty());
    EXPECT_EQ(script.UnusedAnswers(), 1u);
}

TEST(Alertine, Screenshots)
{
    const std::string title = Gbk("信息提示");
    const std::string question = Gbk("你正在游戏中，强行退出将被扣分，确实要强退吗？");
    const std::string notice = Gbk("您好，游客不能使用道具！");
    const std::string link = Gbk("查看详情");
    struct Shot
    {
        const char* name;
        const std::string* text;
        int style;
        int icon;
        const char* url;
    };
    const Shot shots[] = {
        {"alertine_question", &question, 0, 1, nullptr},
        {"alertine_notice_link", &notice, 1, 2, "https://example.org/help"},
    };
    for (const Shot& s : shots)
    {
        bool saved = false;
        WhenBoxOpens(
            [&](QDialog& box)
            {
                saved = platform::qttest::SaveScreenshot(box, "alertine", s.name);
                Click(box, "alertine_ok");
            });
        Alertine(title.c_str(), s.text->c_str(), link.c_str(), s.url, s.icon, 0, s.style, nullptr, nullptr);
        if (!platform::qttest::OutputFolder("alertine").isEmpty())
        {
            EXPECT_TRUE(saved) << s.name;
        }
    }
}
