// CUpgradeService: the lobby's version answer (URL id 3), signed with the server's own Ed25519
// key, and the lobby and game packages (URL ids 1 and 2) with their signatures.
#pragma once

#include "localserver/web/WebPages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace localserver
{

class CWebServer;

// [upgrade] of the ini file, read at each request so that an edit takes effect at once.
struct UpgradeAnswerSettings
{
    std::string version = "1.0.0.0"; // the newest lobby version
    std::string result = "none";      // force, optional, under or anything else (none)
    std::string desc;                 // the text the lobby shows with an upgrade (UTF-8)
    std::string package;              // the lobby package (URL id 1); empty: none
    std::string gamePackages;         // folder of the game packages "<game id>.zip" (URL id 2)
};
[[nodiscard]] UpgradeAnswerSettings ReadUpgradeAnswerSettings(const std::string& iniPath);

// The servers the version answer lists, as they are when it is asked.
struct UpgradeServerList
{
    int lobbyPort = 0;          // the lobby list service (newLobby)
    std::string accountOrigin;  // the account service, "https://host:port" (IISlogin); empty: none
    int netLinePorts[2] = {0, 0}; // the net-line test servers of lines 0 and 1 (netline); 0: none
};

class CUpgradeService
{
public:
    // The key pair in `keyFolder`: "upgrade-key.pem" (0600) made at the first start, and
    // "upgrade-public.pem", the key the lobby's cfg [upgrade] publicKey holds.
    [[nodiscard]] bool Open(const std::string& iniPath, const std::string& keyFolder, std::string& error);
    void SetServerList(std::function<UpgradeServerList()> list) { m_serverList = std::move(list); }

    // URL id 3: the version answer, its last line "<!-- ed25519:BASE64 -->" signing every byte
    // before it.
    [[nodiscard]] WebResponse AnswerVersion(const WebRequest& request) const;
    // URL ids 1 and 2: the package; a query ending in ".sig" gets its 64-byte signature.
    [[nodiscard]] WebResponse AnswerPackage(const WebRequest& request) const;

    // The signature of `bytes` (64 raw bytes; empty when the key is missing).
    [[nodiscard]] std::string Sign(std::string_view bytes) const;
    [[nodiscard]] const std::string& PublicKeyPem() const { return m_publicPem; }

    CUpgradeService();
    ~CUpgradeService();
    CUpgradeService(const CUpgradeService&) = delete;
    CUpgradeService& operator=(const CUpgradeService&) = delete;

private:
    struct Key;
    std::string m_iniPath;                          // read at each request
    std::unique_ptr<Key> m_key;                     // the private key
    std::string m_publicPem;                        // its public half, PEM
    std::function<UpgradeServerList()> m_serverList; // the servers to list
};

// Opens the service and registers URL ids 1, 2 and 3 on the web server. False with `error`.
[[nodiscard]] bool AttachUpgrade(CWebServer& web, const std::string& iniPath, const std::string& keyFolder,
                                 std::function<UpgradeServerList()> serverList,
                                 std::unique_ptr<CUpgradeService>& out, std::string& error);

} // namespace localserver
