// IPranvel: the account-history store's interface, its records and the export of Pranvel.
#pragma once

#include "common/UnknownEx.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <string>

// An account used before, copied out whole to callers.
struct tagHistoryRecord
{
    int id;            // number of the entry within its list; not stored in the file
    char username[50]; // zero-terminated code-page-936 text
    char password[50]; // zero-terminated
    int pwdcount;      // kept as given; above 0 means a password is remembered
};
static_assert(sizeof(tagHistoryRecord) == 108);
static_assert(offsetof(tagHistoryRecord, username) == 4);
static_assert(offsetof(tagHistoryRecord, password) == 54);
static_assert(offsetof(tagHistoryRecord, pwdcount) == 104);

// The lobby's proxy settings, copied in and out whole.
struct tagProxyRecord
{
    int mode;          // 2 = a proxy is in use, 0 = none
    int type;          // 1 = HTTP proxy, 2 = SOCKS5 proxy, 0 = none chosen
    char host[32];     // host name or dotted address, zero-terminated
    int port;          // port
    char user[32];     // user name, zero-terminated, may be empty
    char password[32]; // password, zero-terminated, may be empty
};
static_assert(sizeof(tagProxyRecord) == 108);
static_assert(offsetof(tagProxyRecord, type) == 4);
static_assert(offsetof(tagProxyRecord, host) == 8);
static_assert(offsetof(tagProxyRecord, port) == 40);
static_assert(offsetof(tagProxyRecord, user) == 44);
static_assert(offsetof(tagProxyRecord, password) == 76);

// {F2D8EFD0-48D3-4A0F-AD4E-B4B2670A8044}
inline constexpr GUID IID_IPranvel = {
    0xF2D8EFD0, 0x48D3, 0x4A0F, {0xAD, 0x4E, 0xB4, 0xB2, 0x67, 0x0A, 0x80, 0x44}};
inline constexpr DWORD VER_IPranvel = 0x01010000;

// The log-in history: last user, the account and mobile lists, the guest-tip flag, the proxy
// and the log-on server, kept in the encrypted userhis.xml. Called from one thread at a time.
// `accountList` true selects the account list, false the mobile list.
class IPranvel : public IUnknownEx
{
public:
    // Reads userhis.xml at `path`; with `merge` adds its entries to the lists instead of
    // replacing them (and leaves the proxy and log-on server alone). Either way the path is
    // remembered and the last user and password are emptied.
    virtual bool Load(const char* path, bool merge) = 0;
    // Copies the last user name (password) with its zero; *size is the buffer size in, the
    // text length out. False (nothing copied) when the text does not fit.
    virtual bool GetLastUser(char* buffer, int* size) = 0;
    virtual bool GetLastPassword(char* buffer, int* size) = 0;
    // 0 or 1 with a remembered user and password, else 2.
    virtual int GetLogonMode() = 0;
    virtual bool SetLastUser(const char* user, const char* password, int mode) = 0;
    virtual void ClearLastUser() = 0;
    // True while no user and password were ever set or loaded.
    virtual bool GetFlag() = 0;
    // Updates the entry of `user` (compared ignoring letter case) or adds one; returns its id.
    virtual int AddHistory(const char* user, const char* password, int pwdcount, bool accountList) = 0;
    virtual bool RemoveHistory(int id, bool accountList) = 0;
    virtual int GetHistoryCount(bool accountList) = 0;
    virtual bool GetHistoryItem(unsigned index, tagHistoryRecord* out, bool accountList) = 0;
    // Writes userhis.xml to `path` (null: the path of the last Load); false when it cannot.
    virtual bool Save(const char* path) = 0;
    virtual void SetOption(bool guestTip) = 0;
    virtual bool GetOption() = 0;
    // Copies the proxy record out; returns its transient flag.
    virtual bool GetProxy(tagProxyRecord* out) = 0;
    // Stores the record; a transient record is neither saved nor replaced by Load.
    virtual bool SetProxy(tagProxyRecord record, bool transient) = 0;
    // The log-on server name.
    virtual bool GetText(std::string* out) = 0;
    virtual bool SetText(std::string name) = 0;
    // A URL text (at most 255 bytes) and a value kept in memory only; a null text or a value
    // of 0 clears it and returns false.
    virtual bool SetUrlEntry(const char* text, int value) = 0;
    // Copies the text (into 256 bytes) and the value; false when none is set.
    virtual bool GetUrlEntry(char* out, int* value) = 0;

protected:
    ~IPranvel() = default;
};

extern "C"
{
    // A new store holding one reference; null when it cannot be made.
    IPranvel* CreateIPranvel();
}
