/*
 * Echoes size-prefixed packets over loopback TCP on threads that share one io_context. An accept
 * chain starts a Session per socket, and the session then alternates one read with one write, so
 * no two of its handlers run at once and its buffers need no lock. The pending handler holds the
 * session's shared_ptr: when no further operation is started, the session and its socket go. Start
 * must come before Port, because the port is chosen at bind.
 */
#include "bench/net/AsioEchoServer.h"

#include <asio.hpp>

#include <array>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

// Reads whatever the socket has (up to a buffer), echoes every whole packet of it in one write,
// and keeps a packet cut at the end for the next read: one read per packet at most, fewer when
// packets arrive together.
class Session : public std::enable_shared_from_this<Session>
{
public:
    explicit Session(asio::ip::tcp::socket socket) : m_socket(std::move(socket)) {}
    void Start() { Read(); }

private:
    void Read()
    {
        auto self = shared_from_this();
        // The space offered is never empty: Received keeps less than one packet, at most 2011 of
        // the 16384 bytes.
        m_socket.async_read_some(asio::buffer(m_buffer.data() + m_held, m_buffer.size() - m_held),
                                 [self](std::error_code ec, std::size_t n)
                                 {
                                     if (!ec)
                                         self->Received(n);
                                 });
    }
    void Received(std::size_t n)
    {
        m_held += n;
        std::size_t whole = 0;
        while (m_held - whole >= 12)
        {
            // Low byte first: 0x70 0x00 gives 112, a 100-byte body and its header.
            const std::size_t size = m_buffer[whole] | (m_buffer[whole + 1] << 8);
            if (size < 12 || size > 2012)
                return; // the link ends
            if (m_held - whole < size)
                break;
            whole += size;
        }
        if (whole == 0)
        {
            Read();
            return;
        }
        // The whole packets move to m_out first, since the tail then slides over them. With 250
        // bytes held and 112-byte packets, 224 go out and 26 move to the front.
        std::memcpy(m_out.data(), m_buffer.data(), whole);
        std::memmove(m_buffer.data(), m_buffer.data() + whole, m_held - whole);
        m_held -= whole;
        auto self = shared_from_this();
        asio::async_write(m_socket, asio::buffer(m_out.data(), whole),
                          [self](std::error_code ec, std::size_t)
                          {
                              if (!ec)
                                  self->Read();
                          });
    }

    asio::ip::tcp::socket m_socket;
    std::array<std::uint8_t, 16384> m_buffer{};
    std::array<std::uint8_t, 16384> m_out{};
    std::size_t m_held = 0; // bytes in m_buffer
};

} // namespace

struct AsioEchoServer::Impl
{
    // Declared first, so it is destroyed after the acceptor and the work guard that refer to it.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    std::vector<std::thread> threads;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work;

    void Accept()
    {
        acceptor.async_accept(
            [this](std::error_code ec, asio::ip::tcp::socket socket)
            {
                if (ec)
                    return;
                socket.set_option(asio::ip::tcp::no_delay(true)); // as the completion-port server's links
                std::make_shared<Session>(std::move(socket))->Start();
                Accept();
            });
    }
};

AsioEchoServer::AsioEchoServer() : m_impl(std::make_unique<Impl>()) {}

AsioEchoServer::~AsioEchoServer()
{
    Stop();
}

void AsioEchoServer::Start(int threads)
{
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.set_option(asio::socket_base::reuse_address(true));
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen(asio::socket_base::max_listen_connections);
    m_impl->work = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        asio::make_work_guard(m_impl->io));
    m_impl->Accept();
    for (int i = 0; i < threads; ++i)
        m_impl->threads.emplace_back([this] { m_impl->io.run(); });
}

void AsioEchoServer::Stop()
{
    // Lets the destructor call Stop again after an explicit one.
    if (m_impl->threads.empty())
        return;
    m_impl->work.reset();
    // Makes run() return even with reads and accepts pending; without it the joins would wait on
    // the open connections.
    m_impl->io.stop();
    for (auto& t : m_impl->threads)
        t.join();
    m_impl->threads.clear();
}

std::uint16_t AsioEchoServer::Port() const
{
    return m_impl->acceptor.local_endpoint().port();
}
