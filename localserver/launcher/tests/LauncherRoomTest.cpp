// The launcher's room: the exit status tells whether the room was entered, and a room that asks
// to be entered again after a lost link is made anew instead of ending the launcher.
#include "localserver/launcher/LauncherRoom.h"

#include "room/ctrl/GameRoomCtrl.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

namespace
{

using launcher::LauncherRoom;

// A room control that records the lobby's calls and lets the test play its events.
class FakeRoom final : public room::IGameRoomCtrl
{
public:
    LONG AddRef() override { return ++refs; }
    LONG Release() override { return --refs; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    QWidget* Create(DWORD, int, int, int, int, UINT, QWidget*) override
    {
        log += "create ";
        return reinterpret_cast<QWidget*>(this);
    }
    bool InitRoom(room::tagRoomStartInfo* start) override
    {
        info = start;
        log += "init ";
        return initOk;
    }
    bool EnterRoom(BYTE) override
    {
        log += "enter ";
        return true;
    }
    bool CloseRoom(bool silent) override
    {
        log += silent ? "close-silent " : "close ";
        return true;
    }
    void Reserved7(DWORD) override {}
    bool Reserved8(DWORD, DWORD) override { return false; }
    void Reserved9(int, int, int, int) override {}
    QWidget* GetHwnd() override { return nullptr; }
    QWidget* GetInputWindow() override { return nullptr; }
    bool Reserved12(DWORD) override { return false; }
    DWORD Reserved13() override { return 0; }
    void ShowChatMessage(DWORD, const char*, DWORD, DWORD) override {}

    // The room's reports to its lobby, through the start record as a room makes them.
    void Report(DWORD code)
    {
        room::tagRoomEvent event;
        event.code = code;
        event.roomId = info->roomId;
        info->sink->OnRoomEvent(&event);
    }
    ILobby* Lobby() { return static_cast<ILobby*>(info->lobby->QueryInterface(&IID_ILobby, VER_ILobby)); }

    LONG refs = 1;
    bool initOk = true;
    room::tagRoomStartInfo* info = nullptr;
    std::string log;
};

class LauncherRoomTest : public ::testing::Test
{
protected:
    LauncherRoomTest()
    {
        start.roomId = 1;
        lobby = std::make_unique<LauncherRoom>(
            [this]() -> room::IGameRoomCtrl* {
                rooms.push_back(std::make_unique<FakeRoom>());
                rooms.back()->initOk = initOk;
                return rooms.back().get();
            },
            [this](std::function<void()> task) { posted.push_back(std::move(task)); },
            [this](int status) { exitStatus = status; }, start, nullptr, 800, 600);
    }
    void RunPosted()
    {
        while (!posted.empty())
        {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }

    room::tagRoomStartInfo start;
    bool initOk = true;
    std::vector<std::unique_ptr<FakeRoom>> rooms;
    std::deque<std::function<void()>> posted;
    std::optional<int> exitStatus;
    std::unique_ptr<LauncherRoom> lobby;
};

TEST_F(LauncherRoomTest, TheExitStatusSaysWhetherTheRoomWasEntered)
{
    for (const bool loggedOn : {true, false})
    {
        SCOPED_TRACE(loggedOn);
        rooms.clear();
        exitStatus.reset();
        ASSERT_TRUE(lobby->Open());
        FakeRoom& room = *rooms.back();
        EXPECT_EQ(room.log, "create init enter ");
        ASSERT_NE(room.Lobby(), nullptr) << "the room reaches the launcher's lobby answers";
        EXPECT_EQ(room.Lobby()->GetActiveRoom(), 1) << "the launcher's one room is the active one";
        if (loggedOn)
            room.Report(room::kRoomEventLoggedOn);
        room.Report(room::kRoomEventClosed);
        EXPECT_FALSE(exitStatus) << "decided once the room's own call has returned";
        RunPosted();
        EXPECT_EQ(exitStatus, loggedOn ? 0 : 1);
        lobby->Shut();
        EXPECT_EQ(room.refs, 0) << "the launcher's reference is given back";
    }
}

TEST_F(LauncherRoomTest, ARoomThatAsksToBeEnteredAgainIsMadeAnew)
{
    ASSERT_TRUE(lobby->Open());
    FakeRoom& first = *rooms.back();
    first.Report(room::kRoomEventLoggedOn);
    // The lost-link path: the room reports its close, then asks the lobby to enter it again.
    first.Report(room::kRoomEventClosed);
    first.Lobby()->EnterRoom(1);
    RunPosted();
    EXPECT_FALSE(exitStatus);
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(first.refs, 0);
    EXPECT_EQ(first.log, "create init enter close-silent ");
    EXPECT_EQ(rooms[1]->log, "create init enter ");
    EXPECT_EQ(lobby->Room(), rooms[1].get());

    // The new room never logs on and closes: the launcher ends with an error.
    rooms[1]->Report(room::kRoomEventClosed);
    RunPosted();
    EXPECT_EQ(exitStatus, 1);

    // A re-entry for another room key, or missing game resources.
    ASSERT_TRUE(lobby->Open());
    exitStatus.reset();
    rooms.back()->Lobby()->EnterRoom(99);
    rooms.back()->Report(room::kRoomEventResourceError);
    EXPECT_EQ(exitStatus, 1);
}

TEST_F(LauncherRoomTest, ARefusedStartRecordLeavesNothingOpen)
{
    initOk = false;
    EXPECT_FALSE(lobby->Open());
    EXPECT_EQ(lobby->Room(), nullptr);
    EXPECT_EQ(rooms.back()->refs, 0);
}

} // namespace
