// CLobbyListServer: the lobby list service of the local server, on its own loopback port of the
// socket library's completion-port server.
#pragma once

#include "localserver/lobbylist/LobbyLists.h"
#include "net/wirrand/WirrandApi.h"
#include "platform/Clock.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace localserver
{

// Threads: the socket library's threads call the sink; one sweeper thread of ours closes idle
// links and sends changed online counts. Answers are computed from immutable lists, so packets
// of several links are answered at once; only the link table takes a lock, and the online counts
// of one link are sent under a second lock so that two lists of counts never interleave.
class CLobbyListServer final : public TXR::TcpServerServiceInterface
{
public:
    static constexpr DWORD kLinks = 128; // links open at once

    // `people` is asked (on the socket threads) for the room server's live people count.
    // `clock` is borrowed.
    CLobbyListServer(LobbyLists lists, const LobbyListConfig& config, std::function<std::uint32_t()> people,
                     const platform::IClock& clock = platform::SteadyClock::Instance());
    ~CLobbyListServer();
    CLobbyListServer(const CLobbyListServer&) = delete;
    CLobbyListServer& operator=(const CLobbyListServer&) = delete;

    // Listens on 127.0.0.1 (every address with `anyAddress`); starts the idle sweeper unless
    // `ownSweeper` is false. False with a text.
    [[nodiscard]] bool Start(std::string& error, bool anyAddress = false, bool ownSweeper = true);
    // Closes every link and joins every thread. Idempotent.
    void Stop();
    [[nodiscard]] int GetPort() const { return m_port; }
    [[nodiscard]] const CLobbyListAnswers& Answers() const { return m_answers; }
    // Closes the links idle for longer than the idle time (the sweeper does this every second).
    void SweepIdle();
    // Sends the online counts again to every link that was given counts which differ from the
    // room server's count now, in the form that link asked for (the sweeper does this every
    // second). So every lobby keeps the same counts while its link is open.
    void PushChangedCounts();
    [[nodiscard]] std::size_t LinkCount();

    void OnStart() override {}
    void OnStop() override {}
    void OnAccept(DWORD connectionId) override;
    void OnClose(DWORD connectionId) override;
    int OnRecv(DWORD connectionId, const PacketHeader* header, const void* body, int bodyLen) override;
    void OnLog(int level, const char* text) override;

private:
    void SweepLoop();

    const CLobbyListAnswers m_answers;
    const std::uint64_t m_idleMs;
    const WORD m_wantedPort;
    std::function<std::uint32_t()> m_people;
    const platform::IClock& m_clock;
    TXR::TcpServerInterface* m_socket = nullptr;
    int m_port = 0;
    // What one link was last given of the online counts.
    struct CountsSent
    {
        std::uint32_t people = 0; // the room server's count they were made from
        bool compact = false;     // the variable-length form (605) it asked for
    };
    [[nodiscard]] bool SendPackets(DWORD connectionId, const std::vector<quastor::ListPacket>& packets);

    std::mutex m_lock;                        // guards m_lastRequest, m_countsSent and m_stopping
    std::map<DWORD, std::uint64_t> m_lastRequest; // link -> time of its last request (ms)
    std::map<DWORD, CountsSent> m_countsSent;     // links that asked for the counts
    std::mutex m_countsLock;                  // held while a link's counts are made and sent
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_sweeper;
};

} // namespace localserver
