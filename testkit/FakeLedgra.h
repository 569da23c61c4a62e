// An account service for tests of modules that read the logged-in user: its state and record
// come from public fields, and the calls a module makes are recorded in `calls`.
#pragma once

#include "outside/ledgra/ILedgra.h"

#include <string>
#include <vector>

namespace testkit
{

class FakeLedgra final : public ILedgraObj
{
public:
    FakeLedgra() { user.size = sizeof user; }
    // Not counted: the test owns the fake.
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        return IsInterfaceMatch(iid, version, IID_ILedgraObj, VER_ILedgraObj) ? this : nullptr;
    }
    bool Init(tagLedgraInit, ILobby*) override { return true; }
    bool LogonTcp(const char*, const char*, const char*, int, int, int) override { return false; }
    bool LogonHttp(const char*, const char*, const char*, int, int) override { return false; }
    bool GetAccount(char*, int, char*, int, int*) override { return false; }
    int GetState() override { return state; }
    // The record while logged in, for a caller that set the size.
    bool GetUserInfo(tagAccountUserInfo* info) override
    {
        if (!info || info->size != static_cast<std::int32_t>(sizeof *info) || state != kLedgraStateLoggedIn)
            return false;
        *info = user;
        return true;
    }
    bool GetLastError(tagLedgraError*) override { return false; }
    bool GetMessageBox(tagLedgraMessageBox*) override { return false; }
    bool SetProxy(tagProxyRecord) override { return true; }
    bool IsTryBrowserProxy() override { return false; }
    bool IsGuest() override { return user.memberOrder == 0; }
    bool Logout() override { return calls.push_back("logout"), true; }
    void Cancel() override { calls.push_back("cancel"); }
    bool SetSignature(int kind, const char* text, int size) override
    {
        calls.push_back("signature " + std::to_string(kind) + " " + (text ? text : "(null)") + " " + std::to_string(size));
        return true;
    }
    void SetDispatcher(platform::IUiDispatcher*) override {}

    int state = kLedgraStateLoggedIn;
    tagAccountUserInfo user{};
    std::vector<std::string> calls; // "cancel", "logout", "signature kind text size"
};

} // namespace testkit
