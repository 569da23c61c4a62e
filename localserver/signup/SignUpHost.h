// CSignUpHost: the sign-up service on its own loopback port of the socket library's server, with
// a tick thread for robot fills, wait time-outs and match progress.
#pragma once

#include "localserver/signup/SignUpService.h"
#include "net/wirrand/WirrandApi.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace localserver
{

// Threads: the socket library's threads call the sink; one tick thread of ours. One lock guards
// the service; what it sends under the lock is written down and handed to the socket library
// after the lock is released, closes last.
class CSignUpHost final : public TXR::TcpServerServiceInterface, private IServerLinks
{
public:
    static constexpr DWORD kLinks = 512; // links open at once

    CSignUpHost(SignUpSettings settings, ISignUpBank* bank, SignUpLogonCheck check, const platform::IClock& clock);
    ~CSignUpHost();
    CSignUpHost(const CSignUpHost&) = delete;
    CSignUpHost& operator=(const CSignUpHost&) = delete;

    // Listens on 127.0.0.1 (every address with `anyAddress`). False with a text.
    [[nodiscard]] bool Start(std::string& error, bool anyAddress = false, bool ownTicks = true);
    void Stop();
    [[nodiscard]] int GetPort() const { return m_port; }
    // Runs `f` with the service under its lock, then sends what it wrote down.
    template <class F> auto WithService(F&& f)
    {
        struct FlushAtEnd
        {
            CSignUpHost& host;
            ~FlushAtEnd() { host.Flush(); }
        } flush{*this};
        std::lock_guard hold(m_lock);
        return f(m_service);
    }
    void TickNow();
    // The second look at the log-ons (see CheckTickets); set before Start. Empty: none.
    void SetTicketChecks(SignUpTicketEnded ended, SignUpAccountDisabled disabled);
    // Once a round is due: looks again at the tickets of the logged-on links and at the waiting
    // players' accounts, off the service's lock (each look may read the account database), then
    // ends the log-ons whose ticket ended and drops the sign-ups of disabled accounts. The tick
    // thread calls it after each tick.
    void CheckTickets();

    void OnStart() override {}
    void OnStop() override {}
    void OnAccept(DWORD connectionId) override;
    void OnClose(DWORD connectionId) override;
    int OnRecv(DWORD connectionId, const PacketHeader* header, const void* body, int bodyLen) override;
    void OnLog(int level, const char* text) override;

private:
    bool Send(DWORD link, WORD main, WORD sub, const void* body, std::size_t size) override;
    void Close(DWORD link) override;
    void Flush();
    void TickLoop();

    struct Out
    {
        DWORD link = 0;
        WORD main = 0, sub = 0;
        std::vector<std::uint8_t> body;
        bool close = false;
    };

    SignUpTicketEnded m_ticketEnded;       // set before Start, read by the tick thread
    SignUpAccountDisabled m_accountDisabled;
    std::mutex m_lock; // guards m_service and m_out
    CSignUpService m_service;
    std::vector<Out> m_out;
    std::mutex m_sendLock; // one thread hands packets to the socket library at a time
    TXR::TcpServerInterface* m_socket = nullptr;
    WORD m_wantedPort;
    int m_port = 0;
    std::thread m_ticker;
    std::mutex m_tickLock;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

} // namespace localserver
