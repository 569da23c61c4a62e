// CPranvelImpl: the account-history store behind IPranvel.
#pragma once

#include "stores/pranvel/IPranvel.h"

#include <functional>
#include <list>
#include <string>

namespace pranvel
{

// What the store takes from its surroundings; tests replace each part.
struct PranvelEnvironment
{
    std::string key;            // the file key (see ResolveHistoryKey); empty: nothing is read or written
    std::string fallbackFolder; // where a userhis.xml is looked for when Load's path fails
    // Today's local month (1-12) and day; false when the local time cannot be had.
    std::function<bool(int& month, int& day)> today;

    // The installation's key (ResolveHistoryKey), the library's own folder and the local clock.
    static PranvelEnvironment FromSystem();
};

// The key setting: section and key in the store's settings file (SettingsPath).
inline constexpr const char* kKeySection = "Sealmire";
inline constexpr const char* kKeyName = "HistoryKey";
// "<user config folder>/Pranvel/Pranvel.ini".
[[nodiscard]] std::string SettingsPath();
// The key setting: 32 lower-case hexadecimal characters, else "" (an unreadable one is logged).
[[nodiscard]] std::string LoadHistoryKey(const std::string& settingsPath);

class CPranvelImpl : public IPranvel
{
public:
    explicit CPranvelImpl(PranvelEnvironment environment = PranvelEnvironment::FromSystem());
    virtual ~CPranvelImpl() = default;

    void* QueryInterface(const GUID* iid, DWORD version) override;
    bool Load(const char* path, bool merge) override;
    bool GetLastUser(char* buffer, int* size) override;
    bool GetLastPassword(char* buffer, int* size) override;
    int GetLogonMode() override;
    bool SetLastUser(const char* user, const char* password, int mode) override;
    void ClearLastUser() override;
    bool GetFlag() override { return m_noRememberedLogon; }
    int AddHistory(const char* user, const char* password, int pwdcount, bool accountList) override;
    bool RemoveHistory(int id, bool accountList) override;
    int GetHistoryCount(bool accountList) override;
    bool GetHistoryItem(unsigned index, tagHistoryRecord* out, bool accountList) override;
    bool Save(const char* path) override;
    void SetOption(bool guestTip) override { m_guestTip = guestTip; }
    bool GetOption() override { return m_guestTip; }
    bool GetProxy(tagProxyRecord* out) override;
    bool SetProxy(tagProxyRecord record, bool transient) override;
    bool GetText(std::string* out) override;
    bool SetText(std::string name) override;
    bool SetUrlEntry(const char* text, int value) override;
    bool GetUrlEntry(char* out, int* value) override;

    // The printed XML that Save encrypts (also what tests compare).
    [[nodiscard]] std::string BuildText() const;
    // Load's work on the plain text of a file.
    bool LoadText(const std::string& text, bool merge);

private:
    std::list<tagHistoryRecord>& List(bool accountList) { return accountList ? m_accounts : m_mobiles; }

    PranvelEnvironment m_environment;       // key, fallback folder and clock
    std::string m_lastUser;                 // at most 63 bytes
    std::string m_lastPassword;             // at most 63 bytes
    bool m_noRememberedLogon = true;        // no user and password were ever set or loaded
    int m_logonMode = 2;                    // 0 or 1 with a user, 2 without
    int m_accountCounter = 0;               // last id given in the account list
    int m_mobileCounter = 0;                // last id given in the mobile list
    std::list<tagHistoryRecord> m_accounts; // account list, front first
    std::list<tagHistoryRecord> m_mobiles;  // mobile list, in order added
    std::string m_path;                     // path of the last Load
    bool m_guestTip = true;                 // show the guest tip
    tagProxyRecord m_proxy{};               // proxy settings
    bool m_transientProxy = false;          // the proxy is neither saved nor loaded
    std::string m_logonServer;              // name of the log-on server
    bool m_urlSet = false;                  // a URL entry is set
    std::string m_urlText;                  // at most 255 bytes
    int m_urlValue = 0;                     // value of the URL entry
};

} // namespace pranvel
