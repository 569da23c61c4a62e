// CAccountService: the local server's accounts: salted password hashes, lock-out, log-on
// tickets the room server accepts, signatures and registration, kept in the server's SQLite
// database. The HTTPS side of the service is CAccountHttp (AccountHttp.h).
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace localserver
{

// The [account] section of the local server's ini file.
struct AccountSettings
{
    bool enabled = false;          // the section is present
    std::uint16_t port = 0;        // 0: a free port
    std::string address = "127.0.0.1";
    int iterations = 200000;       // PBKDF2-HMAC-SHA256 rounds of new and re-hashed passwords
    int lockFailures = 5;          // failures within lockMinutes that lock an account
    int lockMinutes = 15;          // how long a lock lasts, and the window failures count in
    int ticketHours = 12;          // how long a log-on ticket lives
    // Failures from one address within lockMinutes after which names that are no account get
    // no more hashes from it (accounts keep their own lock: a right password still logs on).
    int addressFailures = 20;
    int registrationsPerHour = 10; // new accounts one address may register within an hour
};

// Reads [account] port, iterations, lockFailures, lockMinutes, ticketHours, addressFailures,
// registrationsPerHour from the ini file at `path`. A missing section leaves `enabled` false. False with `error`
// for a value out of its range.
[[nodiscard]] bool ReadAccountSettings(const std::string& path, AccountSettings& out, std::string& error);

// Result codes of the log-in protocol (outside/ledgra/README.md).
enum AccountResult : int
{
    kAccountOk = 0,
    kAccountWrongPassword = 1, // wrong account or password, one answer for both
    kAccountLocked = 2,        // locked out for a while (the text gives the minutes)
    kAccountDisabled = 3,
    kAccountRefused = 4,       // a malformed request or a log-in kind the service does not serve
    kAccountServerError = 5,
    // The right password of an account the operator marked to come back to the lobby after its
    // web log-in: the answer carries the user id and no ticket, and the mark is used up.
    kAccountReturnToLobby = 10,
    // A log-in check whose ticket another log-in of the same account has replaced.
    kAccountLoggedInElsewhere = 11,
};

// What a log-on gives back. Texts are UTF-8.
struct LogonAnswer
{
    int result = kAccountServerError;
    std::string text;       // the message for the user (empty on success)
    DWORD userId = 0;
    std::string account;    // the name as registered
    std::string nickname;
    std::string signature;
    std::string ticket;     // 32 characters; empty unless the log-on succeeded
    std::string pageKey;    // the log-in's page key (PageKeyOf the ticket); empty with no ticket or no page secret
    // userId and account are set on success and with kAccountReturnToLobby.
    int gender = 1;
};

// What the room server asks about a log-on.
struct TicketAnswer
{
    // The user id is the service's: an account's, or one of the ids registrations hand out
    // (never a guest's).
    bool isAccount = false;
    bool valid = false;     // and the log-on text is its live ticket
    // The account is disabled and the log-on text was one of its tickets: its holder may hear why.
    bool disabled = false;
    std::string nickname;   // UTF-8
    int gender = 1;
};

// The first user id the service hands out; every id from it up is the service's, taken or not.
inline constexpr DWORD kFirstAccountUserId = 100001;

// The key an account's pages know its log-in by: 32 hexadecimal characters, an HMAC-SHA256 under
// the server's page secret of the digest of its live ticket (what the service or the ini keeps),
// so that it changes with every log-on, dies with the ticket, gives nothing of the ticket away,
// and cannot be made by whoever reads the ini or the database without the secret. Empty when
// `pageSecret` is empty.
[[nodiscard]] std::string PageKeyOf(const std::string& pageSecret, const std::string& ticketSha256Hex);

// The server's page secret: kept owner-only ("page-secret", mode 0600) in `dataFolder`, the
// folder of its database and its other secrets; made on the first start, tightened when its mode
// lets others read it. False with `error` naming the file when it can be neither read nor made,
// or holds another size than the 32 characters made (a new one would end every live page key).
[[nodiscard]] bool LoadPageSecret(const std::string& dataFolder, std::string& secret, std::string& error);

// What the pages ask about a user id.
struct PageKeyAnswer
{
    bool isAccount = false; // the id is the service's (an account, or one it will hand out)
    std::string key;        // the live log-in's page key; empty when it holds no live ticket
};

// A log-in a server holds on a link: the account and the digest (SHA-256, lower-case hex) of the
// ticket the link logged on with.
struct HeldLogin
{
    DWORD userId = 0;
    std::string ticketSha256;
};

// A held log-in whose ticket is no longer the account's live one; `elsewhere` when a later log-on
// of the account replaced it and that log-in lives, `disabled` when the account is disabled (else
// it was logged out, ran out, or ended by a reset).
struct EndedLogin
{
    DWORD userId = 0;
    std::string ticketSha256;
    bool elsewhere = false;
    bool disabled = false;
};

// What a server's sweep of its log-ins last saw of the store (EndedLogins): the store's version
// as other connections wrote it, this service's own writes, and the first end of a held ticket.
struct TicketStamp
{
    std::int64_t storeVersion = -1; // -1: never swept
    std::int64_t ownChanges = -1;
    std::int64_t nextEndMs = 0;
};

// One held log-in as a request that acts for the account asks about it.
enum class HeldLoginState
{
    Live,
    Ended,
    EndedElsewhere, // replaced by a log-on of the account that lives
    EndedDisabled,  // the account is disabled
    Unknown,        // the store could not be read
};

// Thread-safe: every call may come from any thread (the HTTPS workers, the room server's
// thread, the program). Password hashing runs outside the lock. Everything but the addresses'
// counts lives in the database, read at each call, so that an operator's command run as another
// process on the same file (a reset, a disable) reaches the running service; what is read and
// then written goes in one transaction. The ticket checks a server makes before each request
// (CheckTicket, StateOfLogin) keep the rows they read only until the store's next change, by
// this service or any other connection.
class CAccountService
{
public:
    using WallClock = std::function<std::int64_t()>; // milliseconds since 1970

    // `clock` null: the system's wall clock.
    explicit CAccountService(AccountSettings settings, WallClock clock = nullptr);
    ~CAccountService();
    CAccountService(const CAccountService&) = delete;
    CAccountService& operator=(const CAccountService&) = delete;

    // Opens the database file (":memory:" in tests), creating the service's tables and adding
    // the columns an older database lacks.
    [[nodiscard]] bool Open(const std::string& databasePath, std::string& error);
    // Sets the server's page secret the page keys are made with (LoadPageSecret); until it is set
    // a log-on brings no page key and no page opens to one. Call before the service serves.
    void SetPageSecret(std::string secret);

    // A new account; `password` empty makes a random one of 16 characters, returned in
    // *madePassword. The id (from 100001 up) in *userId. False with `error` (in English, for the
    // program; `userText` gets the Chinese text for a page) for a bad or taken name, a bad
    // password or a database failure.
    [[nodiscard]] bool AddAccount(const std::string& name, const std::string& nickname, const std::string& password,
                                  DWORD* userId, std::string* madePassword, std::string& error,
                                  std::string* userText = nullptr);
    // Gives the account a new random password of 16 characters; revokes its ticket and lock, and
    // its replaced tickets' holders are told that their log-in ended, not of another one.
    [[nodiscard]] bool ResetPassword(const std::string& name, std::string& newPassword, std::string& error,
                                     DWORD* userId = nullptr);
    // Counts a registration of `remoteAddress`; false (and not counted) once it has had
    // registrationsPerHour within the last hour.
    [[nodiscard]] bool AllowRegistration(const std::string& remoteAddress);
    // Disables an account (its log-ons answer kAccountDisabled, its log-ins end as a reset ends
    // them) or enables it again (its log-in, if any, goes on); false for an unknown name or a
    // database failure.
    [[nodiscard]] bool SetDisabled(const std::string& name, bool disabled);
    // Marks the account so that its next log-on with the right password answers
    // kAccountReturnToLobby (once); false for an unknown name.
    [[nodiscard]] bool SetReturnToLobby(const std::string& name, bool on);

    // One log-on attempt from `remoteAddress`. Counted before the hash runs, so parallel
    // attempts are held to the same limits as one after another.
    [[nodiscard]] LogonAnswer Logon(const std::string& account, const std::string& password,
                                    const std::string& remoteAddress);
    // Revokes the account's ticket when `ticket` is its live one (or its last, run out).
    // kAccountOk or kAccountRefused; kAccountServerError when the database failed.
    [[nodiscard]] int Logout(const std::string& account, const std::string& ticket);
    // What a log-in check answers: the result and its words for the user (UTF-8, empty with kAccountOk).
    struct CheckAnswer
    {
        int result = kAccountServerError;
        std::string text;
    };
    // Whether `ticket` is still the account's live log-in, asked from `remoteAddress`: kAccountOk
    // while it is; kAccountLoggedInElsewhere when it was the account's own ticket, a later log-on
    // replaced it, and a log-in of the account is live; kAccountRefused for every other ticket
    // whatever state the account is in (logged out, expired, disabled, unknown, never logged on,
    // logged on now with another ticket), so that the answer tells a stranger nothing. A ticket
    // the service gave the account and still keeps (ended_tickets) hears its answer whatever the
    // address has done and is no failure of it; any other ticket counts as a failure of the
    // address, as the log-on's do: once it has had addressFailures, such tickets get the log-on's
    // refusal of the address (kAccountLocked). When the store cannot be read the answer is
    // kAccountServerError, which ends no log-in, and nothing is counted. A live ticket past half
    // its life lives a whole ticketHours from the check: the log-in of a lobby that keeps
    // checking does not run out under it.
    [[nodiscard]] CheckAnswer CheckLogin(const std::string& account, const std::string& ticket,
                                         const std::string& remoteAddress);
    // Stores the signature (at most 31 bytes in code page 936) for the holder of a live ticket.
    [[nodiscard]] int SetSignature(const std::string& account, const std::string& ticket,
                                   const std::string& signature, std::string& stored);

    // What a nickname change did: kAccountOk, or kAccountRefused with `userText` (Chinese, for
    // the player) saying why; kAccountServerError when the database failed.
    struct NicknameAnswer
    {
        int result = kAccountServerError;
        std::string userText;
    };
    // Stores the nickname (UTF-8, as platform::KeptNickname keeps it) and the gender (1 boy, 0 girl) of the account `userId`, which must be
    // logged on (hold a live ticket). The room, the log-on and the pages read them from then on.
    [[nodiscard]] NicknameAnswer SetNickname(DWORD userId, const std::string& nickname, int gender);

    // The room server's question: is `userId` an account, and is `logonText` its live ticket?
    [[nodiscard]] TicketAnswer CheckTicket(DWORD userId, const std::string& logonText);

    // Whether something that could end a held log-in has happened since `since`: a write to the
    // store (by this service or another process, an operator's command), or the first end of a
    // held ticket reached. Cheap: no row is read.
    [[nodiscard]] bool TicketsMayHaveEnded(const TicketStamp& since);
    // Which of `held` have ended, asked in one query; `stamp` becomes what the answer saw. Nothing
    // (and `stamp` kept) when the store could not be read.
    [[nodiscard]] std::optional<std::vector<EndedLogin>> EndedLogins(const std::vector<HeldLogin>& held,
                                                                     TicketStamp& stamp);
    // Whether one held log-in is still live as the store is now (for a request that moves beans).
    [[nodiscard]] HeldLoginState StateOfLogin(DWORD userId, const std::string& ticketSha256);
    // How many times CheckTicket and StateOfLogin have read an account's row from the store. They
    // keep what they read while the store has not changed (its data_version and this service's
    // own writes, as the room's sweep watches them): a client's requests then read nothing.
    [[nodiscard]] std::uint64_t TicketRowReads();

    // The page key of the live log-in of `userId`, and whether the id is the service's at all.
    [[nodiscard]] PageKeyAnswer PageKey(DWORD userId);

    // True when `userId` is an account that holds a live ticket (is logged on).
    [[nodiscard]] bool HasLiveTicket(DWORD userId);

    // What the account's pages show of it: its nickname and the signature it keeps (UTF-8), its
    // gender (1 boy, 0 girl) and how many log-ons it has had (the one under way included).
    struct Profile
    {
        std::string nickname;
        std::string signature;
        int gender = 1;
        std::int64_t logons = 0;
    };
    // The profile of the account `userId`; nothing when there is no such account.
    [[nodiscard]] std::optional<Profile> ProfileOf(DWORD userId);

    // True when the name is one the service accepts: 3 to 23 bytes in code page 936, letters,
    // digits, "_", ".", "@", "-" or Chinese characters, no blanks.
    [[nodiscard]] static bool IsValidAccountName(const std::string& name);
    // PBKDF2-HMAC-SHA256 of `password` with `salt`; 32 bytes.
    [[nodiscard]] static std::string HashPassword(const std::string& password, const std::string& salt,
                                                  int iterations);
    [[nodiscard]] const AccountSettings& Settings() const { return m_settings; }

private:
    struct Row;
    // The account's row; nothing when there is no such account or, with *storeError set, when the
    // store could not be read.
    [[nodiscard]] std::optional<Row> FindRow(const std::string& name, bool* storeError = nullptr);
    // A live ticket past half its life gets a whole life from `now`: a lobby that keeps checking
    // its log-in keeps it. The caller holds m_lock.
    void RenewTicket(const Row& row, std::int64_t now);
    // The store's version and this service's writes (storeVersion -1 when the store could not
    // be read); the caller holds m_lock.
    [[nodiscard]] TicketStamp StampLocked();
    // What the ticket checks read of an account's row.
    struct TicketRow
    {
        bool found = false; // false: no account has the id
        std::string nickname;
        int gender = 1;
        bool disabled = false;
        std::string ticketHash;
        std::int64_t ticketUntil = 0;
    };
    // The account's row for the ticket checks: kept from an earlier read while the store has not
    // changed since, else read now. Nothing when the store could not be read. The caller holds
    // m_lock.
    [[nodiscard]] std::optional<TicketRow> TicketRowOf(DWORD userId);
    // The account's ticket digest when its log-in is live (not disabled, not expired), else
    // empty; nothing when no account has the id. The caller holds m_lock.
    [[nodiscard]] std::optional<std::string> LiveTicketOf(DWORD userId);
    [[nodiscard]] std::int64_t Now() const;
    // Counts a failure of the address (before the hash; a right password takes it back).
    void CountAddressFailure(const std::string& address, std::int64_t now);
    void RefundAddressFailure(const std::string& address);
    [[nodiscard]] bool AddressOverLimit(const std::string& address, std::int64_t now);
    // The words of the refusal of an address over its limit (the minutes it has left).
    [[nodiscard]] std::string AddressRefusalText(const std::string& address, std::int64_t now);
    // A ticket of the account that is no longer its live one, as ended_tickets keeps it.
    struct EndedTicket
    {
        std::int64_t untilMs = 0; // when it would have ended
        bool replaced = false;    // a later log-on replaced it while it lived (else it ended)
    };
    // Keeps the digest of a ticket of the account that a log-on replaced (`replaced`) or that
    // ended, for a ticket's life after `untilMs`; nothing to do for an empty digest. The caller
    // holds m_lock, in a transaction. False when the database failed.
    [[nodiscard]] bool KeepEndedTicket(DWORD userId, const std::string& ticketSha256Hex, std::int64_t untilMs,
                                       bool replaced, std::int64_t now);
    // Ends the row's log-ins: its ticket and those kept as replaced become ended ones. The
    // caller holds m_lock, in a transaction, and clears the row's ticket itself.
    [[nodiscard]] bool EndTickets(const Row& row, std::int64_t now);
    // The kept ticket of the account with this digest; the caller holds m_lock.
    [[nodiscard]] std::optional<EndedTicket> FindEndedTicket(DWORD userId, const std::string& ticketSha256Hex,
                                                             bool* storeError = nullptr);
    bool Exec(const char* sql);

    AccountSettings m_settings;
    WallClock m_clock;
    std::string m_pageSecret;           // the key of the page keys' HMAC; empty: no page keys
    std::mutex m_lock;                  // guards the database and the address table
    sqlite3* m_db = nullptr;            // the open database
    std::string m_dummySalt;            // salt of the hash spent on unknown accounts
    struct AddressFailures
    {
        int count = 0;
        std::int64_t firstMs = 0;
    };
    std::map<std::string, AddressFailures> m_addresses;     // recent failures by client address
    std::map<std::string, AddressFailures> m_registrations; // registrations of the last hour by address
    sqlite3_stmt* m_versionStatement = nullptr; // PRAGMA data_version, prepared once
    std::map<DWORD, TicketRow> m_ticketRows;    // rows the ticket checks read, as of m_ticketRowsStamp
    TicketStamp m_ticketRowsStamp;
    std::uint64_t m_ticketRowReads = 0;
};

} // namespace localserver
