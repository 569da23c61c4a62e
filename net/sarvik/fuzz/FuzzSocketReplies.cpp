// Runs real requests against a loopback peer that answers every connection with the input's
// bytes: the proxy's reply (HTTP CONNECT, or SOCKS5 with or without a password), then the
// response head and body, read into a buffer or downloaded into a file. The first byte picks
// the road; redirects come back to the same peer, which is reached as the proxy, so no name is
// ever looked up.
#include "net/sarvik/SarvikRequest.h"

#include "testkit/TempFolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{

// A listener on a free loopback port; its thread serves `reply` to each connection in turn.
class ReplyPeer
{
public:
    explicit ReplyPeer(std::string reply) : m_reply(std::move(reply))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ReplyPeer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    [[nodiscard]] std::uint16_t Port() const { return m_port; }

private:
    void Serve()
    {
        while (!m_stop)
        {
            pollfd ready{m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0)
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            (void)::send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            // Whatever the client sends is read until it closes, so that the close is clean.
            char sink[512];
            pollfd readable{fd, POLLIN, 0};
            while (::poll(&readable, 1, 2000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0)
            {
            }
            ::close(fd);
        }
    }

    std::string m_reply;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The download target; its folder goes with everything in it when the fuzzer ends.
std::string TempFile()
{
    static const testkit::TempFolder folder("fuzz-sarvik");
    if (folder.Path().empty())
        std::abort();
    return folder / "download";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned road = data[0];
    ReplyPeer peer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

    SarvikProxy proxy{};
    proxy.type = (road & 3) == 0 ? 1 : 2; // HTTP CONNECT, else SOCKS5
    proxy.port = peer.Port();
    std::strcpy(proxy.host, "127.0.0.1");
    if ((road & 3) == 2)
    {
        std::strcpy(proxy.user, "player");
        std::strcpy(proxy.password, "secret");
    }
    sarvik::SarvikRequest request;
    request.Reset();
    const char* url = "http://fuzz.test:8080/list?id=1";
    if (road & 4)
    {
        const std::string file = TempFile();
        if (request.RunDownload(url, file.c_str(), 2, 2, proxy))
        {
            const auto progress = request.GetProgress();
            if (progress.received != progress.total || progress.total <= 0)
                std::abort();
            std::remove(file.c_str());
        }
    }
    else
    {
        char buffer[4096];
        unsigned length = sizeof buffer;
        if (request.RunGet(url, buffer, &length, 2, 2, proxy) == SarvikResult::Success && length > sizeof buffer)
            std::abort();
    }
    return 0;
}
