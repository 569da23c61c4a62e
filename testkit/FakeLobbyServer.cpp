/*
 * Plays the lobby's server end on a loopback port, with one client at a time. A thread in Run
 * polls the listener, a wake pipe and the client, cuts the received bytes into packets, records
 * each one and sends back what the handler answers. Test threads send packets, set the handler and
 * wait on the record meanwhile; m_mutex guards the client descriptor, the record and the handler,
 * and m_changed signals their changes. Stop ends the thread before it closes the descriptors, and
 * a stopped server does not start again.
 */
#include "testkit/FakeLobbyServer.h"
#include "testkit/LoopbackListener.h"
#include "testkit/PacketWire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace testkit
{

FakeLobbyServer::FakeLobbyServer()
{
    std::uint16_t port = 0;
    m_listen = ListenOnLoopback(8, port);
    // On failure no thread starts and m_port is not set; Stop still closes whatever was opened.
    if (m_listen < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_port = port;
    m_thread = std::thread([this] { Run(); });
}

FakeLobbyServer::~FakeLobbyServer()
{
    Stop();
}

void FakeLobbyServer::Stop()
{
    // The destructor calls Stop again after a test's own call, and that second call ends here. A
    // handler must not call Stop: it runs on the thread that is joined below.
    if (m_stop.exchange(true))
        return;
    // Ends the thread's poll at once instead of after its 100 ms timeout.
    if (m_wake[1] >= 0)
        (void)::write(m_wake[1], "x", 1);
    // Joined before m_mutex is taken, since Run needs that lock to finish its round.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    for (int* fd : {&m_client, &m_listen, &m_wake[0], &m_wake[1]})
        if (*fd >= 0)
        {
            ::close(*fd);
            *fd = -1;
        }
    m_changed.notify_all();
}

void FakeLobbyServer::SetHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<std::uint8_t> FakeLobbyServer::Encode(const LobbyPacket& packet)
{
    // The wire call takes ext before main and sub, while LobbyPacket lists it after them.
    return EncodeWirePacket(0, packet.ext, packet.main, packet.sub, packet.body);
}

bool FakeLobbyServer::Send(const LobbyPacket& packet)
{
    return SendRaw(Encode(packet));
}

bool FakeLobbyServer::SendRaw(const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(m_mutex);
    return SendLocked(bytes);
}

bool FakeLobbyServer::SendLocked(const std::vector<std::uint8_t>& bytes)
{
    return m_client >= 0 && SendAll(m_client, bytes);
}

void FakeLobbyServer::CloseClient()
{
    // Only the server thread closes the descriptor (when its read sees the end).
    std::lock_guard lock(m_mutex);
    // The shutdown makes Run's recv report the end, and Run then closes the link. Until that
    // happens ClientConnected stays true, so a test follows this with WaitClosed. Closing here
    // could let the number be reused while Run still polls it.
    if (m_client >= 0)
        ::shutdown(m_client, SHUT_RDWR);
}

bool FakeLobbyServer::ClientConnected() const
{
    std::lock_guard lock(m_mutex);
    return m_client >= 0;
}

std::vector<LobbyPacket> FakeLobbyServer::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::vector<WORD> FakeLobbyServer::ReceivedMains() const
{
    std::lock_guard lock(m_mutex);
    std::vector<WORD> mains;
    for (const LobbyPacket& p : m_received)
        mains.push_back(p.main);
    return mains;
}

std::size_t FakeLobbyServer::Count(WORD main) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_received.begin(), m_received.end(), [main](const LobbyPacket& p) { return p.main == main; }));
}

bool FakeLobbyServer::WaitFor(WORD main, std::size_t count, std::chrono::milliseconds bound) const
{
    std::unique_lock lock(m_mutex);
    // Counts everything since the last ClearReceived, so packets that came before the call count
    // too: to wait for a second one, ask for 2 or clear first.
    return m_changed.wait_for(lock, bound,
                              [&]
                              {
                                  return static_cast<std::size_t>(std::count_if(
                                             m_received.begin(), m_received.end(),
                                             [main](const LobbyPacket& p) { return p.main == main; })) >= count;
                              });
}

bool FakeLobbyServer::WaitClosed(std::chrono::milliseconds bound) const
{
    std::unique_lock lock(m_mutex);
    // Also true at once when no client has connected yet.
    return m_changed.wait_for(lock, bound, [&] { return m_client < 0; });
}

void FakeLobbyServer::ClearReceived()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
}

void FakeLobbyServer::Run()
{
    std::vector<std::uint8_t> buffer;
    while (!m_stop.load())
    {
        int client = -1;
        {
            std::lock_guard lock(m_mutex);
            client = m_client;
        }
        pollfd fds[3] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}, {client, POLLIN, 0}};
        if (::poll(fds, client >= 0 ? 3 : 2, 100) <= 0)
            continue;
        // Stop sets m_stop before it writes to the pipe, so the loop's condition ends the thread
        // now.
        if (fds[1].revents)
            continue; // stopping
        if (fds[0].revents & POLLIN)
        {
            const int accepted = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                continue;
            // Refused connections are counted as well. A refused client sees its connect succeed
            // and then the link end.
            ++m_connections;
            if (m_refuse.load())
            {
                ::close(accepted);
                continue;
            }
            const int one = 1;
            ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(m_mutex);
            if (m_client >= 0)
                ::close(m_client); // a new link replaces the old one
            m_client = accepted;
            // Half a packet left from the old link would otherwise be joined to the new link's
            // first bytes.
            buffer.clear();
            m_changed.notify_all();
            continue;
        }
        if (client < 0 || !(fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        std::uint8_t chunk[4096];
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0)
        {
            std::lock_guard lock(m_mutex);
            if (m_client == client)
            {
                ::close(m_client);
                m_client = -1;
            }
            m_changed.notify_all();
            continue;
        }
        buffer.insert(buffer.end(), chunk, chunk + n);
        // One read may bring several packets or part of one. Whole packets are handled in turn,
        // and an unfinished rest stays in `buffer` for the next read.
        for (WirePacket wire;;)
        {
            const WireTake take = TakeWirePacket(buffer, wire);
            if (take == WireTake::Bad)
            {
                CloseClient();
                buffer.clear();
            }
            if (take != WireTake::Whole)
                break;
            const LobbyPacket p{wire.main, wire.sub, wire.ext, std::move(wire.payload)};
            Handler handler;
            {
                std::lock_guard lock(m_mutex);
                m_received.push_back(p);
                // The copy is called without the lock, so a handler may use Send or Received. It
                // may also still run once after SetHandler has replaced it. The packet is recorded
                // first, so WaitFor can return before the answer is sent.
                handler = m_handler;
                m_changed.notify_all();
            }
            if (!handler)
                continue;
            std::vector<std::uint8_t> bytes;
            for (const LobbyPacket& answer : handler(p))
            {
                const auto one = Encode(answer);
                bytes.insert(bytes.end(), one.begin(), one.end());
            }
            // The answers go out in one send under the lock, so a test's own Send can't land
            // between them.
            if (!bytes.empty())
                (void)SendRaw(bytes);
        }
    }
}

} // namespace testkit
