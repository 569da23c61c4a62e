// CMessengerServer: the messenger service on its own loopback port, over the completion-port
// server; one lock around the service. MakeMessengerLogonCheck gives the room's log-on rules.
#pragma once

#include "localserver/messenger/MessengerService.h"
#include "localserver/server/PortMemory.h"
#include "net/wirrand/WirrandApi.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace localserver
{

struct ServerConfig;
class CAccountService;

// The room's rules: an account of the ini gets in with its ticket (or freely without one), an
// account of the account service (when given) with its live ticket, any other id when the room
// takes open accounts. `config` and `accounts` are borrowed.
[[nodiscard]] MessengerLogonCheck MakeMessengerLogonCheck(const ServerConfig& config, CAccountService* accounts);

class CMessengerServer final : private TXR::TcpServerServiceInterface, private IMessengerLinks
{
public:
    CMessengerServer(MessengerSettings settings, const platform::IClock& clock, MessengerLogonCheck check);
    ~CMessengerServer();
    CMessengerServer(const CMessengerServer&) = delete;
    CMessengerServer& operator=(const CMessengerServer&) = delete;

    // Opens the records (the room's database file) and listens; with `ownTicks` a thread of its
    // own closes the links that do not log on in time (else the caller calls TickNow).
    [[nodiscard]] bool Start(const std::string& databasePath, std::string& error, bool ownTicks = true);
    void Stop();
    [[nodiscard]] int GetPort() const { return m_port; }
    void TickNow();
    // Once a round is due, looks again at the tokens of the logged-on links with the log-on's
    // check, off the service's lock (it may read the account database), and ends the log-ons
    // whose log-in ended. The tick thread calls it after each tick.
    void CheckLogons();

    // Runs `f` with the service under its lock; the closes it asked for follow once the lock is free.
    template <typename F>
    auto WithService(F&& f)
    {
        struct CloseAtEnd
        {
            CMessengerServer& server;
            ~CloseAtEnd() { server.RunCloses(); }
        } closes{*this};
        std::lock_guard hold(m_lock);
        return f(*m_service);
    }

private:
    void OnStart() override {}
    void OnStop() override {}
    void OnAccept(DWORD id) override;
    void OnClose(DWORD id) override;
    int OnRecv(DWORD id, const PacketHeader* header, const void* body, int bodyLen) override;
    void OnLog(int level, const char* text) override;
    bool Send(DWORD link, WORD sub, const nuvolet::Bytes& body) override;
    // Under m_lock: written down, closed by RunCloses after the lock is released (from outside
    // the socket library's callbacks a close reports OnClose at once, which takes the lock).
    void Close(DWORD link) override;
    void RunCloses();
    void TickLoop();

    MessengerSettings m_settings;
    const platform::IClock& m_clock;
    MessengerLogonCheck m_check;
    CMessengerStore m_store;
    std::unique_ptr<CMessengerService> m_service;
    std::unique_ptr<TXR::TcpServerInterface> m_server;
    int m_port = 0;
    std::mutex m_lock;           // serialises the service; guards m_closes
    std::vector<DWORD> m_closes; // closes asked for under m_lock
    std::thread m_ticker;
    std::mutex m_tickLock; // guards m_stopping
    std::condition_variable m_wake;
    bool m_stopping = false;
};

// The localserver program's hook: starts the service when the ini has a [messenger] section
// (`out` stays null otherwise). False with `error` for bad settings or a failed start. `port`
// (when given) picks the port from the settings' one ("messenger").
[[nodiscard]] bool StartMessengerService(const std::string& configPath, const ServerConfig& config,
                                         CAccountService* accounts, std::unique_ptr<CMessengerServer>& out,
                                         std::string& error, const PortWish& port = {});

} // namespace localserver
