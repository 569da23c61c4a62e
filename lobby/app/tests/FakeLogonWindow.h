// A log-in window for the lobby's tests: its modal run calls `duringModal`, then ends with the
// result it was made with; it records the calls the lobby makes.
#pragma once

#include "lobby/app/LogonWindow.h"

#include <functional>
#include <vector>

namespace orvantis::test
{

class FakeLogonWindow final : public ILogonWindow
{
public:
    explicit FakeLogonWindow(int result) : m_result(result) {}
    int DoModal(int) override
    {
        ++modal;
        open = true;
        if (duringModal)
            duringModal();
        open = false;
        return m_result;
    }
    void Open(int) override
    {
        ++opens;
        open = true;
    }
    bool IsOpen() override { return open; }
    IUnknownEx* Module() override { return module; }
    void BringForward() override { ++forwards; }
    void SetState(int state, int) override { lastState = state; }
    void Close(bool success) override { closes.push_back(success); }
    bool IsRememberPassword() override { return false; }
    bool IsAutoLogon() override { return false; }

    std::function<void()> duringModal;
    bool open = false;
    int modal = 0;
    int opens = 0; // runs shown without waiting
    int forwards = 0;
    int lastState = -1;
    IUnknownEx* module = nullptr;
    std::vector<bool> closes;

private:
    int m_result;
};

} // namespace orvantis::test
