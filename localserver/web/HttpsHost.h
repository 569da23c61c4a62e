// An HTTPS server on a loopback port with the local server's TLS identity, over cpp-httplib.
#pragma once

#include "localserver/web/TlsIdentity.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib
{
class Server;
}

namespace localserver
{

// Limits every HTTPS side of the local server applies.
struct HttpsLimits
{
    std::size_t maxBodyBytes = 64 * 1024; // larger request bodies are refused (413)
    int readTimeoutSec = 5;               // a client silent this long is dropped
    int writeTimeoutSec = 5;
    // An idle kept-alive connection is closed after this; Stop waits for such connections, so
    // this also bounds how long stopping takes.
    int keepAliveSec = 1;
};

// One HTTPS listener: the routes are set up by the owner through `setup` before the server
// listens; requests run on the server's worker threads. Start and Stop come from one thread.
// Shared by the web pages and the account service, each on a port of its own.
class CHttpsHost
{
public:
    CHttpsHost();
    ~CHttpsHost(); // stops
    CHttpsHost(const CHttpsHost&) = delete;
    CHttpsHost& operator=(const CHttpsHost&) = delete;

    // Listens on address:port (0 picks a free port) with the identity's certificate and key,
    // lets `setup` add the routes, and serves on a thread of its own. False with `error` when
    // the identity does not load or the port cannot be bound.
    [[nodiscard]] bool Start(const TlsIdentity& identity, const std::string& address, std::uint16_t port,
                             const HttpsLimits& limits, const std::function<void(httplib::Server&)>& setup,
                             std::string& error);
    // Stops listening, ends the connections (an idle kept-alive one within keepAliveSec) and
    // joins the threads. Idempotent.
    void Stop();

    [[nodiscard]] std::uint16_t GetPort() const { return m_port; }
    // "https://<address>:<port>"
    [[nodiscard]] std::string Origin() const;

private:
    std::unique_ptr<httplib::Server> m_server; // the running server, or null
    std::thread m_thread;                      // runs its accept loop
    std::string m_address;                     // where it listens
    std::uint16_t m_port = 0;                  // the bound port
};

} // namespace localserver
