// A room control for the lobby's tests: counts references, answers CloseRoom from a field and
// records what the lobby asked.
#pragma once

#include "room/ctrl/GameRoomCtrl.h"

#include <string>
#include <vector>

namespace orvantis::test
{

// Answers the lobby from fields a test sets beforehand and keeps what came in for the test to
// check afterwards. Only the reference count and the init, enter and close calls leave a trace;
// the other methods do nothing or give null, false or zero.
class FakeRoomCtrl final : public room::IGameRoomCtrl
{
public:
    LONG AddRef() override { return ++refs; }
    // Never deletes, so the test owns the object and can still read refs afterwards; balanced
    // calls bring it back to 1.
    LONG Release() override { return --refs; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    QWidget* Create(DWORD, int, int, int, int, UINT, QWidget*) override { return nullptr; }
    bool InitRoom(room::tagRoomStartInfo* info) override
    {
        // A copy, so it can be checked after the caller's record is gone; null leaves the earlier
        // one.
        if (info)
            start = *info;
        return initAnswer;
    }
    bool EnterRoom(BYTE flag) override { return calls.push_back("enter" + std::to_string(flag)), true; }
    bool CloseRoom(bool silent) override
    {
        calls.push_back(silent ? "close-silent" : "close");
        // A refused close is still listed in calls but leaves closed as it was; closeAnswer
        // governs silent closes too.
        if (closeAnswer)
            closed = true;
        return closeAnswer;
    }
    void Reserved7(DWORD) override {}
    bool Reserved8(DWORD, DWORD) override { return false; }
    void Reserved9(int, int, int, int) override {}
    QWidget* GetHwnd() override { return nullptr; }
    QWidget* GetInputWindow() override { return nullptr; }
    bool Reserved12(DWORD) override { return false; }
    DWORD Reserved13() override { return 0; }
    void ShowChatMessage(DWORD, const char*, DWORD, DWORD) override {}

    LONG refs = 1;            // the test's own reference
    bool closeAnswer = true;  // what CloseRoom(false) answers
    bool initAnswer = true;
    bool closed = false;
    room::tagRoomStartInfo start{};
    std::vector<std::string> calls;
};

} // namespace orvantis::test
