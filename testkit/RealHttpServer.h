// Starts a real HTTP server (nginx, else python3's http.server) over a folder for tests.
#pragma once

#include "platform/Process.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace testkit
{

// Serves the files of one folder on 127.0.0.1 at a random port through a real server process.
// The listening socket is bound here and handed down, so the server takes connections as soon
// as Start returns, without any readiness wait. The process lives at most `lifetime` (a
// guard against a test that crashes before Stop) and is killed and reaped by Stop or the
// destructor.
class RealHttpServer
{
public:
    enum class Kind
    {
        Nginx,  // nginx with a generated configuration
        Python, // python3's http.server module
    };

    RealHttpServer() = default;
    ~RealHttpServer();
    RealHttpServer(const RealHttpServer&) = delete;
    RealHttpServer& operator=(const RealHttpServer&) = delete;

    // Serves `rootFolder` (absolute path). Tries nginx first, then python3. False with a
    // reason in Error() when neither can be started.
    [[nodiscard]] bool Start(const std::string& rootFolder,
                             std::chrono::seconds lifetime = std::chrono::seconds(120));
    // Forces one kind (to test the fallback itself).
    [[nodiscard]] bool StartKind(Kind kind, const std::string& rootFolder,
                                 std::chrono::seconds lifetime = std::chrono::seconds(120));

    // The certificate and private key (PEM files) of a TLS server.
    struct TlsFiles
    {
        std::string certificate; // certificate chain, leaf first
        std::string key;         // its private key
    };
    // Serves `rootFolder` over https with nginx (no fallback). Url() then gives https addresses.
    [[nodiscard]] bool StartTls(const std::string& rootFolder, const TlsFiles& tls,
                                std::chrono::seconds lifetime = std::chrono::seconds(120));
    // nginx only: the request targets ("/path?query") served so far, one per line. Read it
    // before Stop. nginx writes a line after the answer has gone out, so a client may finish
    // before its line is there: wait for it with WaitForRequest first.
    [[nodiscard]] std::string RequestLog() const;
    // nginx only: true once the request log holds the line `target`; false when `bound` passes
    // first.
    [[nodiscard]] bool WaitForRequest(const std::string& target,
                                      std::chrono::milliseconds bound = std::chrono::seconds(20)) const;
    // Stops the server and reaps it (bounded). Idempotent.
    void Stop();

    [[nodiscard]] Kind GetKind() const { return m_kind; }
    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:<port>" (https for a TLS server) followed by `path`.
    [[nodiscard]] std::string Url(const std::string& path) const;
    [[nodiscard]] const std::string& Error() const { return m_error; }

private:
    bool Listen();
    bool Launch(Kind kind, const std::string& rootFolder, std::chrono::seconds lifetime, const TlsFiles* tls);

    std::unique_ptr<platform::Process> m_process; // the server (under a `timeout` guard)
    int m_listenFd = -1;                          // the socket handed to the server
    std::uint16_t m_port = 0;                     // its port
    std::string m_stateFolder;                    // configuration, logs and temp files of the server
    std::string m_error;                          // why Start failed
    Kind m_kind = Kind::Nginx;                    // what is running
    bool m_tls = false;                           // serves https
};

} // namespace testkit
