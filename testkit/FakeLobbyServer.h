// A scripted lobby server on 127.0.0.1 for tests: it records every packet it receives, answers
// requests through a handler the test sets (the answers go out in one write, so a test can
// also split them), and lets a test push packets or bytes, close the link or refuse links.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testkit
{

// One packet under the 12-byte header (flag 0).
struct LobbyPacket
{
    WORD main = 0;
    WORD sub = 0;
    DWORD ext = 0;
    std::vector<std::uint8_t> body;
};

class FakeLobbyServer
{
public:
    // Server thread. The answers to one request, sent in order; empty: no answer.
    using Handler = std::function<std::vector<LobbyPacket>(const LobbyPacket& request)>;

    FakeLobbyServer();
    ~FakeLobbyServer();
    FakeLobbyServer(const FakeLobbyServer&) = delete;
    FakeLobbyServer& operator=(const FakeLobbyServer&) = delete;

    [[nodiscard]] WORD Port() const { return m_port; }
    // Any thread. Replaces the handler.
    void SetHandler(Handler handler);
    // Any thread. While set, every new link is accepted and closed at once.
    void SetRefuse(bool refuse) { m_refuse = refuse; }
    // Any thread. Sends to the connected client; false when none is connected.
    bool Send(const LobbyPacket& packet);
    bool SendRaw(const std::vector<std::uint8_t>& bytes);
    // Any thread. Ends the current link (the client sees the server close it).
    void CloseClient();
    // Stops the thread and closes every socket. Idempotent.
    void Stop();

    [[nodiscard]] std::vector<LobbyPacket> Received() const;
    [[nodiscard]] std::vector<WORD> ReceivedMains() const;
    [[nodiscard]] std::size_t Count(WORD main) const;
    [[nodiscard]] int Connections() const { return m_connections.load(); }
    [[nodiscard]] bool ClientConnected() const;
    // Waits up to `bound` until `count` packets with `main` arrived (in all).
    [[nodiscard]] bool WaitFor(WORD main, std::size_t count,
                               std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) const;
    // Waits up to `bound` until no client is connected.
    [[nodiscard]] bool WaitClosed(std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) const;
    // Forgets what was received.
    void ClearReceived();

    // The bytes of one packet.
    [[nodiscard]] static std::vector<std::uint8_t> Encode(const LobbyPacket& packet);

private:
    void Run();
    bool SendLocked(const std::vector<std::uint8_t>& bytes);

    int m_listen = -1;
    int m_client = -1;
    int m_wake[2] = {-1, -1};
    WORD m_port = 0;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_refuse{false};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex; // guards m_client writes, m_received and m_handler
    mutable std::condition_variable m_changed;
    std::vector<LobbyPacket> m_received;
    Handler m_handler;
    std::thread m_thread;
};

} // namespace testkit
