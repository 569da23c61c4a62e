// The order of a TLS client's first read of the CAs and its connection, through a FIFO.
#include "testkit/CaReadWatch.h"

#include "testkit/LoopbackListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace testkit
{
namespace
{

// Opens the FIFO's writing end without waiting; -1 while no reader has it open.
int OpenWriter(const std::string& fifo)
{
    return ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

CaReadWatch::CaReadWatch(std::string fifo) : m_fifo(std::move(fifo))
{
    m_fifoMade = ::mkfifo(m_fifo.c_str(), 0600) == 0;
    m_listener = ListenOnLoopback(16, m_port);
    if (const char* old = std::getenv("SSL_CERT_FILE"))
    {
        m_oldCertFile = old;
        m_hadCertFile = true;
    }
    ::setenv("SSL_CERT_FILE", m_fifo.c_str(), 1);
    if (m_listener >= 0)
        m_server = std::thread([this] { Serve(); });
}

CaReadWatch::~CaReadWatch()
{
    m_stop = true;
    if (m_server.joinable())
        m_server.join();
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_hadCertFile)
        ::setenv("SSL_CERT_FILE", m_oldCertFile.c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
    if (m_fifoMade)
        ::unlink(m_fifo.c_str());
}

bool CaReadWatch::Connected() const
{
    pollfd p{m_listener, POLLIN, 0};
    return m_taken || ::poll(&p, 1, 0) > 0;
}

CaReadWatch::Order CaReadWatch::WaitForTheRead(std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end)
    {
        const int writer = OpenWriter(m_fifo);
        if (writer < 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // The reader is inside its read now and stays there until the writer closes: what has
        // reached the listener came before the read.
        bool connected = false;
        {
            std::lock_guard lock(m_lock);
            connected = Connected();
        }
        ::close(writer);
        m_firstReadSeen = true;
        return connected ? Order::ConnectionFirst : Order::CasFirst;
    }
    m_firstReadSeen = true;
    return Order::NoRead;
}

void CaReadWatch::Serve()
{
    while (!m_stop)
    {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0)
        {
            std::lock_guard lock(m_lock);
            const int link = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (link >= 0)
            {
                m_taken = true;
                ::close(link);
            }
        }
        if (m_firstReadSeen)
            if (const int writer = OpenWriter(m_fifo); writer >= 0)
                ::close(writer);
    }
}

} // namespace testkit
