// ServerConfig: the room server's settings, read from its ini file.
#pragma once

#include "localserver/referee/LandReferee.h"
#include "localserver/server/ServerRecords.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace localserver
{

// One account that may log on. Texts are code page 936.
struct AccountConfig
{
    DWORD userId = 0;
    std::string nickname;
    std::string ticketSha256; // lower-case hex SHA-256 of the log-on text; the text itself is never kept
    bool isOperator = false;
    BYTE gender = 1;
    BYTE memberLevel = 1; // key "member": 0 a guest, 11 and above diamond
};

// The first user id of the account service: with an [account] section in the file every id from
// it up is the service's, taken or not, and enters only with the service's live ticket.
inline constexpr DWORD kFirstServiceUserId = 100001;

struct ServerConfig
{
    DWORD roomId = 1;
    std::string roomName;
    WORD port = 0; // 0: any free port
    WORD tables = 10;
    WORD roomKind = 0;
    WORD serverType = 0;
    DWORD options = 0;
    DWORD gameId = 0;
    std::string gameProgram = "land";
    std::vector<Column> columns;
    std::string databasePath = "totals.sqlite"; // relative to the configuration file's folder
    bool openAccounts = false;                  // any user id may log on as a guest player
    // The file has an [account] section: ids from kFirstServiceUserId up are the account
    // service's and are never open ids, not even while the service is not answering.
    bool serviceIds = false;
    std::int64_t startBeans = 1000;             // beans of a player seen for the first time
    std::uint64_t chatIntervalMs = 3000;        // shortest time between two chat lines of one user
    std::uint64_t heartbeatMs = 10000;          // a quiet link gets a heartbeat this often
    std::uint64_t deadLinkMs = 60000;           // a link with nothing received for this long is closed
    std::uint64_t logonLimitMs = 10000;         // a link not logged on this long after it opened is closed
    std::uint64_t robotWaitMs = 0;              // a ready player waits this long before computer players sit
    // Each link's packets go through a bucket of `requestBurst` that refills at `requestsPerSecond`
    // (0: no bound); a link that finds it empty floods the room and is closed. A player's client
    // sends a few a second at most, its room entry a few dozen at once.
    std::uint64_t requestsPerSecond = 200;
    std::uint64_t requestBurst = 400;
    bool gameTasks = true;                      // players are given game tasks (never in match rooms)
    std::size_t maxConnections = 2048;
    RefereeSettings game;
    std::map<DWORD, AccountConfig> accounts;
};

// Reads the file; false with a text when it cannot be read or a value is out of range. Keys:
//   [room] id, name, port, tables, kind, serverType, options, gameId, program, database,
//          openAccounts, startBeans, chatIntervalMs, heartbeatMs, deadLinkMs, logonLimitMs,
//          robotWaitMs, maxConnections, gameTasks, requestsPerSecond, requestBurst
//   [game] baseScore, stepSeconds, readySeconds, trusteeDelaySeconds, timeoutLimit, doubling,
//          robotDelayMs, dealMs
//   [columns] column1.. = "width,kind,title"
//   [account.<user id>] nickname, ticketSha256, operator, gender, member (0 guest .. 255); with an
//          [account] section an id from kFirstServiceUserId up needs its ticketSha256
// Texts in the file are UTF-8; they are kept in code page 936.
[[nodiscard]] bool LoadServerConfig(const std::string& path, ServerConfig& out, std::string& error);
// Same, from the file's text; `folder` resolves a relative database path.
[[nodiscard]] bool ParseServerConfig(std::string_view text, const std::string& folder, ServerConfig& out,
                                     std::string& error);

// True when `userId` belongs to the account service under `config` and so enters only with the
// service's live ticket: it is in the service's range, the file has an [account] section, and no
// [account.<id>] section of the file names it.
[[nodiscard]] bool IsServiceUserId(const ServerConfig& config, DWORD userId);

// Lower-case hex SHA-256 of a text.
[[nodiscard]] std::string Sha256Hex(std::string_view text);

} // namespace localserver
