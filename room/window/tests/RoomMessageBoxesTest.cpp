/*
 * Checks what RoomMessageBoxes requests for each kind of box. FakeRoom plays the room and counts
 * its holds, while a ScriptedAlertine records the requests and supplies the answers, so a test
 * calls a method and then reads what was recorded. A waiting box must hold the room while it is
 * open and release it afterwards. The script has to exist before the call it is to record.
 */
#include "room/window/RoomMessageBoxes.h"

#include "outside/alertine/testing/ScriptedAlertine.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <functional>
#include <string>

namespace
{

// The widgets are real because owners are compared by pointer; Qt requires a QApplication before
// the first of them is made. The two flags are changed by a test to alter how the next box is
// built.
struct FakeRoom final : room::IMessageBoxOwner
{
    QWidget dialog;
    QWidget control;
    QWidget lobby;
    bool gameRunning = false;
    bool ownWindow = false; // the room dialog is a window of its own (no lobby around it)
    int holds = 0;     // current holds
    int holdCalls = 0; // HoldRoom calls so far

    QWidget* RoomDialog() override { return &dialog; }
    QWidget* RoomControlWindow() override { return &control; }
    QWidget* LobbyWindow() override { return ownWindow ? nullptr : &lobby; }
    bool IsGameRunning() override { return gameRunning; }
    void HoldRoom() override
    {
        ++holds;
        ++holdCalls;
    }
    void ReleaseRoom() override { --holds; }
};

std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value();
}

} // namespace

TEST(RoomMessageBoxes, EachBoxPassesWhatTheRoomPromises)
{
    FakeRoom fakeRoom;
    room::RoomMessageBoxes boxes(fakeRoom);
    QWidget serverDialog;
    const std::string text = Gbk("房间已满");

    struct Case
    {
        const char* name;
        std::function<int()> call;
        bool modal;
        const char* title;
        int style;
        int reserved;
        QWidget* owner;
        QWidget* modalParent;
    };
    // The rows share one boxes and one fakeRoom, so a row that sets a flag or the modal dialog
    // puts it back before it returns; otherwise the next row would get, say, the server dialog as
    // its modal parent. ShowNotice without waiting goes over the lobby, or over the room dialog
    // when the room reports no lobby.
    const Case cases[] = {
        {"question", [&] { return boxes.Ask(room::kTitleInfo, text.c_str()); }, true, "信息提示", 0, 0,
         nullptr, nullptr},
        {"plain notice", [&] { return boxes.Notify(room::kTitleHint, text.c_str()); }, true, "提示", 1, 0,
         nullptr, nullptr},
        {"log-on failure over the open server dialog",
         [&]
         {
             boxes.SetModalDialog(&serverDialog);
             const int r = boxes.ShowLogOnFailure(text.c_str());
             boxes.SetModalDialog(nullptr);
             return r;
         },
         true, "信息提示", 1, 20, &fakeRoom.dialog, &serverDialog},
        {"log-on failure without a dialog", [&] { return boxes.ShowLogOnFailure(text.c_str()); }, true,
         "信息提示", 1, 20, &fakeRoom.dialog, nullptr},
        {"connection lost", [&] { return boxes.AskReconnect(text.c_str()); }, true, "信息提示", 0, 0,
         &fakeRoom.control, nullptr},
        {"modal notice while no game runs",
         [&] { return boxes.ShowNotice(room::kTitleWarm, text.c_str(), true, 0, 0, 0, 0, 1); }, true,
         "温馨提示", 1, 0, &fakeRoom.dialog, nullptr},
        {"modal notice while the game runs",
         [&]
         {
             // While the game runs, the notice gets no owner instead of the room dialog. The style
             // of 0 is not caused by the game: it comes from the last argument, which is 1 in the
             // row before.
             fakeRoom.gameRunning = true;
             const int r = boxes.ShowNotice(room::kTitleWarm, text.c_str(), true, 0, 0, 0, 0, 0);
             fakeRoom.gameRunning = false;
             return r;
         },
         true, "温馨提示", 0, 0, nullptr, nullptr},
        {"notice that does not wait, over the lobby when nothing of the program is active",
         [&] { return boxes.ShowNotice(nullptr, text.c_str(), false, 0, 0, 2, 0, 0); }, false, "", 0, 0,
         &fakeRoom.lobby, nullptr},
        {"notice of a room in a window of its own, over the room",
         [&]
         {
             fakeRoom.ownWindow = true;
             const int r = boxes.ShowNotice(nullptr, text.c_str(), false, 0, 0, 2, 0, 0);
             fakeRoom.ownWindow = false;
             return r;
         },
         false, "", 0, 0, &fakeRoom.dialog, nullptr},
        {"notice in front, owned by the room dialog",
         [&]
         {
             boxes.ShowNoticeInFront(room::kTitleInfo, text.c_str());
             return 0;
         },
         false, "信息提示", 1, 0, &fakeRoom.dialog, nullptr},
        {"notice of a closing, over the lobby",
         [&]
         {
             boxes.ShowClosingNotice(room::kTitleHint, text.c_str(), "more", "https://example.org/", 2);
             return 0;
         },
         false, "提示", 1, 0, &fakeRoom.lobby, nullptr},
        {"system message",
         [&]
         {
             boxes.ShowSystemMessage(room::kTitleHint, text.c_str(), nullptr, nullptr, 0, 0);
             return 0;
         },
         false, "提示", 0, 0, &fakeRoom.lobby, nullptr},
        {"question asked later",
         [&]
         {
             // The answer to this question would go to the callback, not to the caller, so the
             // lambda returns 7 itself to meet the loop's check for modal boxes.
             boxes.AskLater(room::kTitleInfo, text.c_str(), 0, 0, 0, [](int) {});
             return 7;
         },
         true, "信息提示", 0, 0, &fakeRoom.dialog, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh script for each row, so that the list of boxes holds just that row's request.
        alertine::ScriptedAlertine script;
        // -1 marks a callback that never ran; it fails the later check whether 0 or 1 is expected
        // there.
        int holdsInside = -1;
        script.OnEachBox([&](const alertine::BoxRequest&) { holdsInside = fakeRoom.holds; });
        script.Answer(7);
        const int result = c.call();
        ASSERT_EQ(script.Boxes().size(), 1u);
        const alertine::BoxRequest& box = script.Boxes()[0];
        EXPECT_EQ(box.modal, c.modal);
        EXPECT_EQ(box.title, c.title);
        EXPECT_EQ(box.text, "房间已满");
        EXPECT_EQ(box.style, c.style);
        EXPECT_EQ(box.reserved, c.reserved);
        EXPECT_EQ(box.owner, c.owner);
        EXPECT_EQ(box.modalParent, c.modalParent);
        EXPECT_TRUE(box.account) << "a change of user does not close it";
        EXPECT_EQ(result, c.modal ? 7 : 0);
        // Being modal is not enough: a modal box that does not wait must leave the room unheld.
        EXPECT_EQ(holdsInside, c.modal && box.waits ? 1 : 0) << "the room is held while a waiting box is open";
        EXPECT_EQ(fakeRoom.holds, 0) << "and released after it";
    }

    // The question with time left: the room's own question box, showing its seconds, and closed
    // by the box once the room says its offer is gone.
    alertine::ScriptedAlertine script;
    script.HoldQuestions(true);
    bool open = true;
    // The last callback is asked anew each time: changing open after the box was made changes what
    // stillOpen returns. It captures the flag by reference, so the flag must outlive its use.
    boxes.AskWithTimeLeft(room::kTitleInfo, text.c_str(), 20, [](int) {}, [&] { return open; });
    ASSERT_EQ(script.Boxes().size(), 1u);
    const alertine::BoxRequest& box = script.Boxes()[0];
    EXPECT_TRUE(box.showsTimeLeft);
    EXPECT_EQ(box.timeoutSeconds, 20);
    EXPECT_EQ(box.owner, &fakeRoom.dialog);
    ASSERT_TRUE(box.stillOpen) << "the box can ask whether the offer stands";
    EXPECT_TRUE(box.stillOpen());
    open = false;
    EXPECT_FALSE(box.stillOpen());
}

// The award notice and the prop question carry 30: the boxes close themselves after 30 s. A lost
// link closes the open information boxes.
TEST(RoomMessageBoxes, SelfClosingBoxesAndTheLostLink)
{
    FakeRoom fakeRoom;
    room::RoomMessageBoxes boxes(fakeRoom);
    alertine::ScriptedAlertine script(alertine::kResultClosed);
    // The sixth argument is otherwise the icon and the last one the style, but a 30 in either
    // place becomes the timeout, and the icon or style it would have set stays 0. The plain
    // notice's 3 is passed on as an icon and sets no timeout.
    boxes.ShowNotice(room::kTitleInfo, "award", false, 0, 0, 30, 0, 0);
    EXPECT_EQ(boxes.ShowNotice(room::kTitleWarm, "use it?", true, 0, 0, 0, 0, 30), alertine::kResultClosed);
    boxes.ShowNotice(room::kTitleInfo, "plain", false, 0, 0, 3, 0, 0);
    ASSERT_EQ(script.Boxes().size(), 3u);
    EXPECT_EQ(script.Boxes()[0].timeoutSeconds, 30);
    EXPECT_EQ(script.Boxes()[0].icon, 0);
    EXPECT_EQ(script.Boxes()[1].timeoutSeconds, 30);
    EXPECT_EQ(script.Boxes()[1].style, 0) << "still a question";
    EXPECT_EQ(script.Boxes()[2].timeoutSeconds, 0);
    EXPECT_EQ(script.Boxes()[2].icon, 3);
    // Closing goes by title: the two notices under kTitleInfo give one entry, and the kTitleWarm
    // question is not among them.
    boxes.CloseInfoBoxes();
    EXPECT_EQ(script.ClosedTitles(), std::vector<std::string>{"信息提示"});
}

TEST(RoomMessageBoxes, NoticeValuesArePassedThroughButNumbersAreNoLinks)
{
    FakeRoom fakeRoom;
    room::RoomMessageBoxes boxes(fakeRoom);
    alertine::ScriptedAlertine script;
    // The two numbers before the icon must not turn up as a link, so both link fields stay empty;
    // the strings given to the system message and the closing notice arrive unchanged.
    boxes.ShowNotice(room::kTitleInfo, "x", false, 0x1234, 0x5678, 2, 9, 0);
    boxes.ShowNotice(room::kTitleInfo, "y", true, 0x1234, 0, 3, 4, 1);
    boxes.ShowSystemMessage("t", "body", "link", "https://example.org/", 1, 2);
    boxes.ShowClosingNotice("t", "sent out", "why", "https://example.org/why", 3);
    ASSERT_EQ(script.Boxes().size(), 4u);
    EXPECT_EQ(script.Boxes()[0].linkText, "");
    EXPECT_EQ(script.Boxes()[0].linkUrl, "");
    EXPECT_EQ(script.Boxes()[0].icon, 2) << "the refused-request notice's 2";
    EXPECT_EQ(script.Boxes()[0].reserved, 9);
    EXPECT_EQ(script.Boxes()[1].icon, 3);
    EXPECT_EQ(script.Boxes()[1].reserved, 4);
    EXPECT_EQ(script.Boxes()[1].style, 1);
    EXPECT_EQ(script.Boxes()[2].linkText, "link");
    EXPECT_EQ(script.Boxes()[2].linkUrl, "https://example.org/");
    EXPECT_EQ(script.Boxes()[3].linkText, "why");
    EXPECT_EQ(script.Boxes()[3].linkUrl, "https://example.org/why");
    EXPECT_EQ(script.Boxes()[3].icon, 3);
    // Of the four boxes just the second one waits, so the room was held once.
    EXPECT_EQ(fakeRoom.holdCalls, 1);
}
