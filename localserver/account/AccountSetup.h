// The account service inside the localserver program: its start beside the room server and
// the HTTPS side, and the operator's account commands.
#pragma once

#include "localserver/account/AccountHttp.h"
#include "localserver/account/AccountService.h"
#include "localserver/server/PortMemory.h"
#include "localserver/server/RoomServer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace localserver
{

class CRoomServerHost;
class IRoomLoginBook;
class CWebServer;

// The room's answer for a log-in the account store holds in `state`.
[[nodiscard]] RoomLoginState RoomLoginStateOf(HeldLoginState state);

// The running service: accounts, their HTTPS side, and the room server's ticket check.
class CAccountSetup
{
public:
    CAccountSetup(AccountSettings settings, CRoomServerHost& host);
    ~CAccountSetup();
    CAccountSetup(const CAccountSetup&) = delete;
    CAccountSetup& operator=(const CAccountSetup&) = delete;

    [[nodiscard]] bool Start(const std::string& databasePath, const std::string& identityFolder, std::string& error);
    // Stops the HTTPS side and takes the ticket check off the room server.
    void Stop();
    [[nodiscard]] std::uint16_t GetPort() const { return m_http.GetPort(); }
    [[nodiscard]] std::string Origin() const { return m_http.Origin(); }
    [[nodiscard]] CAccountService& Service() { return m_service; }
    // Lets `room` (the room, started with the service; or another, the match room) end its links
    // whose log-in ended and refuse their requests that move beans. `room` outlives the service's
    // Stop, which takes the watch off again.
    void WatchLogins(CRoomServerHost& room);

private:
    CAccountService m_service;
    CAccountHttp m_http;
    CRoomServerHost& m_host;
    bool m_checking = false; // the room server asks this service
    std::vector<CRoomServerHost*> m_watched; // rooms whose log-ins this service watches
};

// The account service as one room asks it about the log-ins the room holds.
[[nodiscard]] std::shared_ptr<IRoomLoginBook> MakeLoginBook(CAccountService& service);

// The folder of the database file ("." for a bare name), where the TLS identity lives.
[[nodiscard]] std::string DatabaseFolder(const std::string& databasePath);

// Starts the service when the ini file at `configPath` has an [account] section (`out` stays
// null otherwise) and, when the web side has no account origin, points it at this service.
// False with `error` for bad settings or a failed start. `port` (when given) picks the port from
// the settings' one ("account").
[[nodiscard]] bool StartAccountService(const std::string& configPath, const std::string& databasePath,
                                       CRoomServerHost& host, CWebServer* web, std::unique_ptr<CAccountSetup>& out,
                                       std::string& error, const PortWish& port = {});

// The operator's account commands of the program. Each runs as its own process on the
// database of a server that may be running: the running service reads the change at its next
// call.
enum class AccountCommand
{
    Add,           // --add-account: a new account with a random password
    ResetPassword, // --reset-password: a new random password; the account's log-ins end
    ReturnToLobby, // --return-to-lobby: its next log-on (right password) sends the user back to the lobby,
                   // once
    Disable,       // --disable-account: its log-ons are refused (answer 3); its log-ins end
    Enable,        // --enable-account: a disabled account logs on again
};

// What an account command did: on success the line for the operator ("account NAME id N
// password P", "account NAME returns to the lobby", "account NAME disabled", "account NAME
// enabled"); else the error.
struct AccountCommandResult
{
    bool ok = false;
    std::string output;
    std::string error;
};

// Runs `command` on the account `name`; a made password is told back once, in the result's line.
[[nodiscard]] AccountCommandResult RunAccountCommand(const std::string& configPath,
                                                     const std::string& databasePath, AccountCommand command,
                                                     const std::string& name);

} // namespace localserver
