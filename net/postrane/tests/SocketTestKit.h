// Helpers of the room-socket tests: a recording sink, a loopback peer and packet images.
#pragma once

#include "net/packet/PacketHeader.h"
#include "net/postrane/CClientSocket.h"
#include "platform/Text.h"
#include "testkit/RealProxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace sockettest
{

// Records every sink call as a line of text; the test may script OnSocketRead.
class RecordingSink final : public IClientSocketSink
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, IID_IClientSocketSink, VER_IClientSocketSink))
            return static_cast<IClientSocketSink*>(this);
        if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
            return static_cast<IUnknownEx*>(this);
        return nullptr;
    }
    void OnSocketConnect(int code, const char* text, IClientSocket* socket) override
    {
        log.push_back("connect " + std::to_string(code));
        lastText = text ? text : "";
        if (onConnect)
            onConnect(socket);
    }
    bool OnSocketRead(DWORD command, void* data, WORD size, IClientSocket* socket) override
    {
        log.push_back("read " + std::to_string(LOWORD(command)) + "/" + std::to_string(HIWORD(command)) +
                      " " + std::to_string(size));
        bodies.emplace_back(static_cast<const char*>(data), size);
        return onRead ? onRead(command, socket) : true;
    }
    void OnSocketClose(IClientSocket*, bool closedByPeer) override
    {
        log.push_back(closedByPeer ? "close peer" : "close");
    }

    std::vector<std::string> log;
    std::vector<std::string> bodies;
    std::string lastText;
    std::function<bool(DWORD, IClientSocket*)> onRead;
    std::function<void(IClientSocket*)> onConnect;
};

// A sink that does not offer IClientSocketSink.
class OtherObject final : public IUnknownEx
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
};

inline std::vector<std::uint8_t> Packet(WORD main, WORD sub, std::size_t bodySize, BYTE version = 'A',
                                        int sizeDelta = 0, BYTE fill = 0x5A)
{
    std::vector<std::uint8_t> p(12 + bodySize, fill);
    PacketHeader h;
    h.Size = static_cast<WORD>(12 + bodySize + sizeDelta);
    h.Flag = 1;
    h.Version = version;
    h.MainCmd = main;
    h.SubCmd = sub;
    net::EncodePacketHeader(p.data(), h);
    return p;
}

// A port on 127.0.0.1 on which nothing listens.
inline WORD ClosedPort()
{
    return testkit::FreeLoopbackPort();
}

inline std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value();
}

// A listening socket on 127.0.0.1 with one accepted peer; everything runs on the test thread.
class Peer
{
public:
    Peer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(m_listen, 4), 0);
        socklen_t len = sizeof sa;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
    }
    ~Peer()
    {
        CloseConn();
        ::close(m_listen);
    }
    [[nodiscard]] WORD Port() const { return m_port; }
    bool Accept()
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return false;
        m_conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_conn >= 0;
    }
    void Send(const std::vector<std::uint8_t>& bytes) const
    {
        ASSERT_EQ(::send(m_conn, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // Reads exactly `size` bytes (bounded wait).
    std::vector<std::uint8_t> Read(std::size_t size) const
    {
        std::vector<std::uint8_t> out(size);
        std::size_t got = 0;
        while (got < size)
        {
            pollfd p{m_conn, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                break;
            const ssize_t n = ::recv(m_conn, out.data() + got, size - got, 0);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        out.resize(got);
        return out;
    }
    // True when nothing is waiting to be read.
    bool Quiet() const
    {
        pollfd p{m_conn, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }
    // Drops the accepted link with a reset and returns once the other end of it, a socket of
    // this process, has taken the reset (bounded wait): its owner sees the drop on its next look.
    bool Reset()
    {
        sockaddr_in other{};
        socklen_t len = sizeof other;
        if (m_conn < 0 || ::getpeername(m_conn, reinterpret_cast<sockaddr*>(&other), &len) != 0)
            return false;
        const linger hard{1, 0};
        (void)::setsockopt(m_conn, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        CloseConn();
        const int end = LocalSocketOnPort(ntohs(other.sin_port));
        if (end < 0)
            return false;
        pollfd p{end, 0, 0}; // hang-ups and errors are reported whatever is asked
        return ::poll(&p, 1, 5000) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
    }
    // The descriptor of this process's TCP socket bound to 127.0.0.1:`port`, or -1.
    static int LocalSocketOnPort(WORD port)
    {
        for (int fd = 3; fd < 4096; ++fd)
        {
            sockaddr_in a{};
            socklen_t len = sizeof a;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
                ntohs(a.sin_port) == port)
                return fd;
        }
        return -1;
    }
    void CloseConn()
    {
        if (m_conn >= 0)
            ::close(m_conn);
        m_conn = -1;
    }
    [[nodiscard]] int Conn() const { return m_conn; }

private:
    int m_listen = -1;
    int m_conn = -1;
    WORD m_port = 0;
};

} // namespace sockettest
