// The lobby's client configuration for this server: the URL table "urlconfig.xml" and the ini
// file "cfg", and the messenger's "im.ini", written into the edition's configuration folder
// once every service listens.
#pragma once

#include <string>

namespace localserver
{

// What the lobby needs to know of the running server.
struct ClientConfigValues
{
    int webPort = 0;            // the HTTPS side (URL table entry 0, search page, install report)
    int presencePort = 0;       // the web games' presence service; 0: none
    std::string pinSha256;      // the server identity's key pin (web and account service)
    std::string publicKeyPem;   // the upgrade answers' Ed25519 key, PEM
    std::string checkText;      // the pages' check text; empty: the lobby's default
    std::string reportSalt;     // the install report's salt
    int messengerPort = 0;      // the messenger service; 0: none (no im.ini)
};

// The default check text of the lobby's page addresses; the server uses it when its ini leaves
// [web] CheckText empty.
inline constexpr const char* kDefaultCheckText = "CorvessaLobbyCheck1";

// The PEM body of a key on one line (an ini value), or "" for a text that is not PEM.
[[nodiscard]] std::string PemBodyOnOneLine(const std::string& pem);

// The two files' texts (code page 936 where a text is Chinese).
[[nodiscard]] std::string UrlConfigText(const ClientConfigValues& values);
[[nodiscard]] std::string CfgText(const ClientConfigValues& values);
// The messenger's "im.ini" naming the messenger service.
[[nodiscard]] std::string ImIniText(const ClientConfigValues& values);

// Writes both files into `folder` (made with mode 0700 when missing), each replaced whole, mode
// 0600, and "im.ini" when the server has a messenger service (an older one goes otherwise).
// False with `error`.
[[nodiscard]] bool WriteClientConfig(const std::string& folder, const ClientConfigValues& values, std::string& error);

} // namespace localserver
