// Which comes first when a TLS client of this process makes its first connection: its read of
// the system's CAs, or its connection reaching the server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace testkit
{

// For the watch's life SSL_CERT_FILE names a FIFO, so the client's read of the CAs waits until
// the watch opens the FIFO's other end; the server is a loopback listener whose thread takes each
// connection and closes it. The client reads an empty bundle (it trusts no CA). Only the
// process's first read of the CAs goes through the FIFO: a test of it runs in a process of its
// own. Made and asked on the test thread, before and after the client runs.
class CaReadWatch
{
public:
    enum class Order
    {
        CasFirst,        // the CAs were read while no connection had reached the listener
        ConnectionFirst, // a connection had reached the listener before the CAs were read
        NoRead,          // nothing read the CAs within the bound
    };

    // `fifo`: a path in the test's own folder where the FIFO is made.
    explicit CaReadWatch(std::string fifo);
    ~CaReadWatch();
    CaReadWatch(const CaReadWatch&) = delete;
    CaReadWatch& operator=(const CaReadWatch&) = delete;

    // False when the FIFO or the listener could not be made.
    [[nodiscard]] bool Ready() const { return m_listener >= 0 && m_fifoMade; }
    // The listener's port on 127.0.0.1.
    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    // Waits (at most `bound`) until a client opens the CA file, and tells what had happened by
    // then; the client's read then ends at once. Later reads end at once too.
    Order WaitForTheRead(std::chrono::milliseconds bound);

private:
    // The server's thread: takes and closes connections, and ends later reads of the FIFO.
    void Serve();
    // With m_lock: a connection was taken or waits to be.
    bool Connected() const;

    std::string m_fifo;
    bool m_fifoMade = false;
    std::string m_oldCertFile;    // SSL_CERT_FILE before the watch
    bool m_hadCertFile = false;   // whether it was set
    int m_listener = -1;
    std::uint16_t m_port = 0;
    mutable std::mutex m_lock;    // held while a connection is taken, and while the order is read
    bool m_taken = false;         // guarded by m_lock: a connection was taken
    std::atomic<bool> m_firstReadSeen{false}; // the first read was answered: the thread ends the next ones
    std::atomic<bool> m_stop{false};
    std::thread m_server;
};

// How a test failure names an order.
inline void PrintTo(CaReadWatch::Order order, std::ostream* out)
{
    *out << (order == CaReadWatch::Order::CasFirst          ? "the CAs first"
             : order == CaReadWatch::Order::ConnectionFirst ? "the connection first"
                                                            : "no read of the CAs");
}

} // namespace testkit
