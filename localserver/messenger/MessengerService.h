// CMessengerService: the messenger service's logic over an abstract transport. Log-on with the
// room's rules, friends and requests, presence to online friends, chat delivered at once or kept
// for the next log-on. Not thread-safe: the host serialises every call.
#pragma once

#include "localserver/messenger/MessengerStore.h"
#include "outside/nuvolet/NuvoletProtocol.h"
#include "platform/Clock.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace localserver
{

class IMessengerLinks
{
public:
    virtual bool Send(DWORD link, WORD sub, const nuvolet::Bytes& body) = 0;
    virtual void Close(DWORD link) = 0;

protected:
    ~IMessengerLinks() = default;
};

// Decides a log-on: the user's name and gender, or nothing when refused.
using MessengerLogonCheck = std::function<std::optional<MessengerUser>(DWORD userId, const std::string& token)>;

struct MessengerSettings
{
    bool enabled = false;
    std::uint16_t port = 0;
    std::string address = "127.0.0.1";
    std::uint64_t chatIntervalMs = 1000; // shortest time between two chat lines of one user
    std::size_t maxConnections = 2048;
    // A link not logged on this long after it opened is closed, whatever it sends (keep-alives
    // included): the room's logonLimitMs.
    std::uint64_t logonLimitMs = 10000;
};

// Reads [messenger] port, chatIntervalMs, maxConnections. False with `error` for bad values.
[[nodiscard]] bool ReadMessengerSettings(const std::string& iniPath, MessengerSettings& out, std::string& error);

struct MessengerStats
{
    std::uint64_t refusedPackets = 0; // packets that closed their link
    std::uint64_t refusedChats = 0;   // chat to a non-friend or too fast
    std::uint64_t offlineStored = 0;
    std::uint64_t offlineConfirmed = 0; // offline chat lines dropped once their client confirmed them
    std::uint64_t linksNotLoggedOn = 0; // closed for not logging on within logonLimitMs
};

class CMessengerService
{
public:
    // Everything is borrowed and outlives the service.
    CMessengerService(const MessengerSettings& settings, IMessengerLinks& links, CMessengerStore& store,
                      const platform::IClock& clock, MessengerLogonCheck check);

    void OnLinkOpened(DWORD link);
    // False: the packet is refused and the link must be closed.
    [[nodiscard]] bool OnPacket(DWORD link, WORD main, WORD sub, nuvolet::Span body);
    void OnLinkClosed(DWORD link);
    // Closes the links that have not logged on within logonLimitMs (a refused log-on included).
    void Tick();

    // The log-ons the host looks at again, off the service's lock: each logged-on link with the
    // token it logged on with.
    struct LogonToCheck
    {
        DWORD link = 0;
        std::uint64_t serial = 0; // the log-on it was taken from
        DWORD userId = 0;
        std::string token;
    };
    static constexpr std::uint64_t kLogonCheckMs = 2500;
    // Every logged-on link once kLogonCheckMs have passed since the last round, else nothing.
    [[nodiscard]] std::optional<std::vector<LogonToCheck>> LogonsDue();
    // Each link of `ended` still on that log-on is told that its log-in ended and closed; its
    // friends see it go offline.
    void OnLogonsEnded(const std::vector<LogonToCheck>& ended);

    [[nodiscard]] bool IsOnline(DWORD userId) const { return m_online.count(userId) != 0; }
    [[nodiscard]] std::size_t LinkCount() const { return m_sessions.size(); }
    [[nodiscard]] const MessengerStats& Stats() const { return m_stats; }

private:
    struct Session
    {
        DWORD userId = 0; // 0 until logged on
        bool refused = false;
        std::uint64_t openedMs = 0;
        std::uint64_t lastChatMs = 0;
        bool chatted = false;
        // Store numbers of the offline chat lines sent on this link and not yet confirmed by its
        // client (kSubOfflineTaken); they stay in the store until then.
        std::vector<std::int64_t> offlineSent;
        // The token it logged on with: a request that acts for the user checks it again first,
        // and so does the host's round. Wiped when the log-on ends.
        std::string token;
        std::uint64_t serial = 0;
    };

    bool OnLogon(DWORD link, Session& session, nuvolet::Span body);
    // True once the session's token no longer passes the log-on's check.
    [[nodiscard]] bool LogonEnded(const Session& session) const;
    void EndLogon(DWORD link, Session& session);
    bool OnChat(DWORD link, Session& session, nuvolet::Span body);
    // Sends the log-on lists; the friends it read.
    std::vector<MessengerFriendRow> SendLists(DWORD link, DWORD userId);
    // Sends the next lines of the user's offline chat and their count (kSubOfflineEnd), when any
    // wait, and notes them in the session until the client confirms them.
    void SendOffline(DWORD link, Session& session);
    bool OnOfflineTaken(DWORD link, Session& session, nuvolet::Span body);
    void SendPresence(DWORD userId, bool online);
    void SendPresence(DWORD userId, bool online, const std::vector<MessengerFriendRow>& friends);
    void SendSystemChat(DWORD link, DWORD peer, DWORD self, const char* gbkText);
    nuvolet::FriendInfo FriendInfoOf(DWORD owner, const MessengerFriendRow& row);
    std::string NameOf(DWORD userId);
    bool SendTo(DWORD userId, WORD sub, const nuvolet::Bytes& body);

    MessengerSettings m_settings;
    IMessengerLinks& m_links;
    CMessengerStore& m_store;
    const platform::IClock& m_clock;
    MessengerLogonCheck m_check;
    std::map<DWORD, Session> m_sessions; // by link
    std::map<DWORD, DWORD> m_online;     // user id -> link
    MessengerStats m_stats;
    std::uint64_t m_nextSerial = 0;
    std::uint64_t m_nextLogonRoundMs = 0;
};

} // namespace localserver
