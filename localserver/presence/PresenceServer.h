// CPresenceServer: the web games' presence service. A web game's control connects, sends its
// identity (48 bytes, MainCmd 32 SubCmd 1), and is then pinged (MainCmd 0 SubCmd 1) at once and
// every ping period; it echoes each ping. Links that fall silent, or send anything else, are
// closed. Counts the players of each web game for the web-game list.
#pragma once

#include "net/wirrand/WirrandApi.h"
#include "platform/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace localserver
{

// The [presence] section.
struct PresenceSettings
{
    bool enabled = false;      // the section is present
    std::uint16_t port = 0;    // 0: any free port
    std::string address = "127.0.0.1";
    int pingSeconds = 20;      // between pings
    int deadSeconds = 30;      // a link silent this long is closed
};

// Reads [presence] port, pingSeconds, deadSeconds. False with `error` for a port outside
// 0..65535 or periods below 1 s.
[[nodiscard]] bool ReadPresenceSettings(const std::string& iniPath, PresenceSettings& out, std::string& error);

// The identity packet's body.
struct PresenceIdentity
{
    std::int32_t webGameId = 0;
    std::int32_t tnid = 0;
    std::int32_t userId = 0;
    char digest[33] = {};
};
inline constexpr std::size_t kPresenceIdentitySize = 48;
inline constexpr WORD kPresenceIdentityMain = 32;
inline constexpr WORD kPresenceIdentitySub = 1;
inline constexpr WORD kPresencePingMain = 0;
inline constexpr WORD kPresencePingSub = 1;
// The largest echo body taken (the pings are 8 bytes).
inline constexpr std::size_t kPresenceMaxEcho = 64;

// Reads an identity body: 48 bytes, a digest of 32 hexadecimal characters and its zero.
[[nodiscard]] bool ParsePresenceIdentity(const void* body, std::size_t length, PresenceIdentity& out);

class CPresenceServer final : private TXR::TcpServerServiceInterface
{
public:
    // `clock` is borrowed. `ownTimer` false: nothing pings or closes until Poll is called (tests).
    CPresenceServer(PresenceSettings settings, platform::IClock& clock, bool ownTimer = true);
    ~CPresenceServer();
    CPresenceServer(const CPresenceServer&) = delete;
    CPresenceServer& operator=(const CPresenceServer&) = delete;

    [[nodiscard]] bool Start(std::string& error);
    void Stop();
    [[nodiscard]] int GetPort() const { return m_port; }

    // Pings links whose ping is due and closes silent ones; every kRecheckMs also closes the
    // links whose user the user check no longer takes. Any thread.
    void Poll();
    static constexpr std::uint64_t kRecheckMs = 2500;
    // Whether a user id may be named in an identity (a player who is logged on); null takes any.
    // Identities naming another user are refused and their links closed, and so are links whose
    // user it stops taking (his log-in ended), within kRecheckMs and a poll. Asked without this
    // server's lock by the polls. Any thread.
    using UserCheck = std::function<bool(std::int32_t userId)>;
    void SetUserCheck(UserCheck check);
    // Whether a user is counted already elsewhere (a person in a room of the room server, whom the
    // game tree's count holds); null: nobody is. Asked without this server's lock, from the thread
    // that asks OnlineCount, so it must be safe on any thread. Any thread.
    using CountedElsewhere = std::function<bool(std::int32_t userId)>;
    void SetCountedElsewhere(CountedElsewhere check);
    // Players of a web game: identified links, each user counted once however many links name him,
    // less those counted elsewhere, so the tree's count and this one hold each person once.
    [[nodiscard]] int OnlineCount(int webGameId) const;
    // Links open, identified or not.
    [[nodiscard]] int LinkCount() const;
    // The identity of a link's peer, in link order; for tests and the log.
    [[nodiscard]] std::map<DWORD, PresenceIdentity> Identities() const;
    // Echoes received so far.
    [[nodiscard]] std::uint64_t Echoes() const;

private:
    struct Link
    {
        bool identified = false;
        PresenceIdentity identity;
        std::uint64_t lastHeardMs = 0;
        std::uint64_t lastPingMs = 0;
        std::uint64_t pingSeq = 0;
    };

    void OnStart() override {}
    void OnStop() override {}
    void OnAccept(DWORD id) override;
    void OnClose(DWORD id) override;
    int OnRecv(DWORD id, const PacketHeader* header, const void* body, int bodyLen) override;
    void OnLog(int, const char*) override {}
    void Ping(DWORD id, Link& link, std::uint64_t now);
    // The links whose user the user check no longer takes, once a look is due.
    [[nodiscard]] std::vector<DWORD> LinksOfEndedUsers(std::uint64_t now);

    PresenceSettings m_settings;
    platform::IClock& m_clock;
    bool m_ownTimer;
    std::unique_ptr<TXR::TcpServerInterface> m_server;
    int m_port = 0;
    mutable std::mutex m_lock;      // guards m_links, m_echoes, m_userCheck, m_countedElsewhere
    UserCheck m_userCheck;          // who may be named in an identity; null: anyone
    CountedElsewhere m_countedElsewhere; // who the web games' count leaves out; null: nobody
    std::map<DWORD, Link> m_links;  // by connection id
    std::uint64_t m_echoes = 0;
    std::uint64_t m_nextRecheckMs = 0; // when the identified users are looked at again
    std::thread m_timer;            // polls every 250 ms
    std::mutex m_timerLock;
    std::condition_variable m_timerWake;
    bool m_stopping = false;
};

} // namespace localserver
