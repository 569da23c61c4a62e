// Starts a real proxy (tinyproxy for HTTP, microsocks for SOCKS5) on loopback for tests.
#pragma once

#include "platform/Process.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace testkit
{

// The full path of `name` in the system's program folders, or "" when it is not installed.
[[nodiscard]] std::string FindProgram(const std::string& name);

// A TCP port on 127.0.0.1 on which nothing listened a moment ago (0 when none could be had).
// Nothing holds it, so another program may take it before the caller does.
[[nodiscard]] std::uint16_t FreeLoopbackPort();

// One proxy process on 127.0.0.1 at a free port, accepting clients from loopback only. Start
// returns once the proxy accepts connections (checked by connecting, bounded); the process
// lives at most `lifetime` and is killed and reaped by Stop or the destructor.
class RealProxy
{
public:
    enum class Kind
    {
        Http,   // tinyproxy: plain forwarding and CONNECT
        Socks5, // microsocks
    };

    // "tinyproxy" or "microsocks".
    [[nodiscard]] static const char* Program(Kind kind);
    // True when the program for `kind` and the `timeout` guard are installed (tests skip if not).
    [[nodiscard]] static bool IsInstalled(Kind kind);

    RealProxy() = default;
    ~RealProxy();
    RealProxy(const RealProxy&) = delete;
    RealProxy& operator=(const RealProxy&) = delete;

    // With a non-empty `user`, clients must log in (Basic for HTTP, RFC 1929 for SOCKS5).
    [[nodiscard]] bool Start(Kind kind, const std::string& user = {}, const std::string& password = {},
                             std::chrono::seconds lifetime = std::chrono::seconds(120));
    void Stop();

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "socks5h://127.0.0.1:<port>" (names resolved by the proxy).
    [[nodiscard]] std::string Url() const;
    [[nodiscard]] const std::string& Error() const { return m_error; }

private:
    bool StartOnce(Kind kind, const std::string& user, const std::string& password,
                   std::chrono::seconds lifetime);

    std::unique_ptr<platform::Process> m_process; // the proxy (under a `timeout` guard)
    std::uint16_t m_port = 0;                     // where it listens
    Kind m_kind = Kind::Http;                     // what runs
    std::string m_stateFolder;                    // its configuration and log
    std::string m_error;                          // why Start failed
};

} // namespace testkit
