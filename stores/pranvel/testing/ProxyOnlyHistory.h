// A test stand-in for the account-history store that knows only its proxy record: for the
// downloaders and web clients that read the proxy from the store and nothing else.
#pragma once

#include "stores/pranvel/IPranvel.h"

namespace testing_pranvel
{

// GetProxy hands out a copy of the public proxy member, which a test fills through the constructor
// or changes later between calls. The other store methods answer with a fixed false or 0, keep
// nothing and leave their output arguments untouched, so a caller must not read those after a
// call.
class ProxyOnlyHistory final : public IPranvel
{
public:
    ProxyOnlyHistory() = default;
    explicit ProxyOnlyHistory(tagProxyRecord record) : proxy(record) {}

    // Nothing is counted and nothing is deleted, so the object can live on the stack; its owner
    // must keep it alive for as long as the code under test holds the pointer.
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        return IsInterfaceMatch(iid, version, IID_IPranvel, VER_IPranvel) ? this : nullptr;
    }
    bool Load(const char*, bool) override { return false; }
    bool GetLastUser(char*, int*) override { return false; }
    bool GetLastPassword(char*, int*) override { return false; }
    int GetLogonMode() override { return 0; }
    bool SetLastUser(const char*, const char*, int) override { return false; }
    void ClearLastUser() override {}
    bool GetFlag() override { return false; }
    int AddHistory(const char*, const char*, int, bool) override { return 0; }
    bool RemoveHistory(int, bool) override { return false; }
    int GetHistoryCount(bool) override { return 0; }
    bool GetHistoryItem(unsigned, tagHistoryRecord*, bool) override { return false; }
    bool Save(const char*) override { return false; }
    void SetOption(bool) override {}
    bool GetOption() override { return false; }
    // The comma expression copies first and then yields true; out must not be null. CPranvelImpl
    // can fill the record and still return false, as RoundTripThroughTheEncryptedFile shows.
    bool GetProxy(tagProxyRecord* out) override { return (*out = proxy), true; }
    bool SetProxy(tagProxyRecord, bool) override { return false; }
    bool GetText(std::string*) override { return false; }
    bool SetText(std::string) override { return false; }
    bool SetUrlEntry(const char*, int) override { return false; }
    bool GetUrlEntry(char*, int*) override { return false; }

    tagProxyRecord proxy{};
};

} // namespace testing_pranvel
