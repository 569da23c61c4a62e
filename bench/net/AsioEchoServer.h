// Reference echo server over standalone asio for the benchmarks: the same 12-byte framing
// (Size at offset 0, 12 <= Size <= 2012), four threads running one io_context; each read takes
// what the socket has and every whole packet in it is echoed in one write.
#pragma once

#include <cstdint>
#include <memory>

class AsioEchoServer
{
public:
    AsioEchoServer();
    ~AsioEchoServer();
    AsioEchoServer(const AsioEchoServer&) = delete;
    AsioEchoServer& operator=(const AsioEchoServer&) = delete;

    // Listens on 127.0.0.1 with a free port and starts the threads.
    void Start(int threads = 4);
    void Stop();
    [[nodiscard]] std::uint16_t Port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
