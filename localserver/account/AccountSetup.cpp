// Starting the account service in the localserver program.
#include "localserver/account/AccountSetup.h"

#include "localserver/server/RoomServerHost.h"
#include "localserver/web/WebServer.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <algorithm>

namespace localserver
{

// The room, the sign-up links and the messenger keep the service's range closed by this number.
static_assert(kFirstAccountUserId == kFirstServiceUserId);

// The switch has no default: Unknown, and a value outside the enumerators, fall through to the
// last return. A store that could not be read is thus reported as Unknown and not as an ended
// log-in.
RoomLoginState RoomLoginStateOf(HeldLoginState state)
{
    switch (state)
    {
    case HeldLoginState::Live:
        return RoomLoginState::Live;
    case HeldLoginState::Ended:
        return RoomLoginState::Ended;
    case HeldLoginState::EndedElsewhere:
        return RoomLoginState::EndedElsewhere;
    case HeldLoginState::EndedDisabled:
        return RoomLoginState::EndedDisabled;
    case HeldLoginState::Unknown:
        break;
    }
    return RoomLoginState::Unknown;
}

// m_http's constructor is handed m_service, so m_service must stay declared before m_http in the
// class: members are built in declaration order, whatever the order of this list.
CAccountSetup::CAccountSetup(AccountSettings settings, CRoomServerHost& host)
    : m_service(std::move(settings)), m_http(m_service, platform::JoinPath(platform::ProgramFolder(), "accountpages")),
      m_host(host)
{
}

// Stop has to run while the members still exist, since the room's ticket check captures `this` and
// the login books refer to m_service.
CAccountSetup::~CAccountSetup()
{
    Stop();
}

// The steps run in order and the first failure ends the start with its own error. The page secret
// is set before the HTTPS side starts, because a log-on served earlier would bring no page key.
// The room is touched last, so a failed start leaves no check or book on it.
bool CAccountSetup::Start(const std::string& databasePath, const std::string& identityFolder, std::string& error)
{
    TlsIdentity identity;
    std::string pageSecret;
    if (!m_service.Open(databasePath, error) || !EnsureTlsIdentity(identityFolder, identity, error) ||
        !LoadPageSecret(identityFolder, pageSecret, error))
        return false;
    m_service.SetPageSecret(std::move(pageSecret));
    if (!m_http.Start(identity, error))
        return false;
    m_host.WithServer(
        [this](CRoomServer& server)
        {
            server.SetAccountCheck(
                [this](DWORD userId, const std::string& logonText)
                {
                    const TicketAnswer answer = m_service.CheckTicket(userId, logonText);
                    AccountTicketAnswer out;
                    out.isAccount = answer.isAccount;
                    out.valid = answer.valid;
                    out.disabled = answer.disabled;
                    // A nickname that cannot be converted to GBK becomes empty; the answer's other
                    // fields, `valid` among them, stay as they are.
                    out.nickname = platform::Utf8ToGbk(answer.nickname).value_or(std::string());
                    out.gender = static_cast<BYTE>(answer.gender);
                    return out;
                });
        });
    // Set only once the check is installed, so that Stop after a failed start does not clear a
    // check this object never set.
    m_checking = true;
    WatchLogins(m_host);
    return true;
}

// May be called again, as the destructor does after an explicit Stop: by then m_watched is empty
// and m_checking false, and only m_http.Stop is repeated.
void CAccountSetup::Stop()
{
    m_http.Stop();
    for (CRoomServerHost* room : m_watched)
        room->SetLoginBook(nullptr);
    m_watched.clear();
    if (m_checking)
    {
        m_checking = false;
        m_host.WithServer([](CRoomServer& server) { server.SetAccountCheck(nullptr); });
    }
}

void CAccountSetup::WatchLogins(CRoomServerHost& room)
{
    // Each call gives the room a new book with an unswept stamp, even when the room is already
    // watched; only the list entry is not doubled.
    room.SetLoginBook(MakeLoginBook(m_service));
    if (std::find(m_watched.begin(), m_watched.end(), &room) == m_watched.end())
        m_watched.push_back(&room);
}

namespace
{

// Each room gets its own book and so its own stamp: one room's sweep cannot hide from another room
// that a log-in has ended.
class CServiceLoginBook final : public IRoomLoginBook
{
public:
    explicit CServiceLoginBook(CAccountService& service) : m_service(service) {}

    bool MayHaveEnded() override { return m_service.TicketsMayHaveEnded(m_stamp); }
    std::optional<std::vector<EndedRoomLogin>> Ended(const std::vector<RoomLogin>& held) override
    {
        std::vector<HeldLogin> asked;
        asked.reserve(held.size());
        for (const RoomLogin& login : held)
            asked.push_back({login.userId, login.ticketSha256});
        const std::optional<std::vector<EndedLogin>> ended = m_service.EndedLogins(asked, m_stamp);
        // Nothing means the store could not be read, while an empty list means that no held log-in
        // has ended. On a failed read m_stamp keeps its old value, so the next MayHaveEnded still
        // compares with the last good answer.
        if (!ended)
            return std::nullopt;
        std::vector<EndedRoomLogin> out;
        out.reserve(ended->size());
        for (const EndedLogin& login : *ended)
            out.push_back({login.userId, login.ticketSha256, login.elsewhere, login.disabled});
        return out;
    }
    // Leaves m_stamp alone, so a single request's question between two sweeps does not change what
    // the next sweep notices.
    RoomLoginState StateOf(DWORD userId, const std::string& ticketSha256) override
    {
        return RoomLoginStateOf(m_service.StateOfLogin(userId, ticketSha256));
    }

private:
    CAccountService& m_service;
    TicketStamp m_stamp; // what the room's last sweep saw (called by one sweep at a time)
};

} // namespace

// The book refers to the service without owning it, so the service must outlive each use of the
// book, however long the shared pointer is held.
std::shared_ptr<IRoomLoginBook> MakeLoginBook(CAccountService& service)
{
    return std::make_shared<CServiceLoginBook>(service);
}

// "data/a.db" gives "data" and "a.db" gives "."; "/a.db" gives "/", since cutting at position 0
// would leave an empty path.
std::string DatabaseFolder(const std::string& databasePath)
{
    const auto slash = databasePath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : databasePath.substr(0, slash);
}

bool StartAccountService(const std::string& configPath, const std::string& databasePath, CRoomServerHost& host,
                         CWebServer* web, std::unique_ptr<CAccountSetup>& out, std::string& error,
                         const PortWish& port)
{
    AccountSettings settings;
    if (!ReadAccountSettings(configPath, settings, error))
        return false;
    // No [account] section is a success with `out` untouched, so callers must test `out` as well
    // as the result.
    if (!settings.enabled)
        return true;
    if (port)
        settings.port = port("account", settings.port);
    auto setup = std::make_unique<CAccountSetup>(settings, host);
    if (!setup->Start(databasePath, DatabaseFolder(databasePath), error))
        return false;
    // An origin the web side already has is kept. This waits for a successful Start, so a failed
    // one leaves the web side unchanged.
    if (web && web->Settings().accountOrigin.empty())
        web->SetAccountOrigin(setup->Origin());
    out = std::move(setup);
    return true;
}

// `enabled` is not looked at here: a command also runs when the ini has no [account] section, with
// the default settings.
AccountCommandResult RunAccountCommand(const std::string& configPath, const std::string& databasePath,
                                       AccountCommand command, const std::string& name)
{
    AccountCommandResult result;
    AccountSettings settings;
    if (!ReadAccountSettings(configPath, settings, result.error))
        return result;
    CAccountService service(settings);
    if (!service.Open(databasePath, result.error))
        return result;
    // The service's setters give only a bool, so one message has to cover both an unknown name and
    // a failed write.
    const auto marked = [&](bool done, const char* what)
    {
        if (!done)
            result.error = "no account " + name + " (or the database cannot be written)";
        result.ok = done;
        result.output = "account " + name + " " + what;
        return result;
    };
    switch (command)
    {
    case AccountCommand::ReturnToLobby:
        return marked(service.SetReturnToLobby(name, true), "returns to the lobby");
    case AccountCommand::Disable:
        return marked(service.SetDisabled(name, true), "disabled");
    case AccountCommand::Enable:
        return marked(service.SetDisabled(name, false), "enabled");
    // These two leave the switch because they share the id and password line built below.
    case AccountCommand::Add:
    case AccountCommand::ResetPassword:
        break;
    }
    DWORD id = 0;
    std::string password;
    // The empty password makes AddAccount choose a random one, so both branches fill `id` and
    // `password` the same way.
    const bool ok =
        command == AccountCommand::ResetPassword
            ? service.ResetPassword(name, password, result.error, &id)
            : service.AddAccount(name, std::string(), std::string(), &id, &password, result.error);
    if (!ok)
        return result;
    result.ok = true;
    result.output = "account " + name + " id " + std::to_string(id) + " password " + password;
    return result;
}

} // namespace localserver
