// The client side of the HTTP CONNECT and SOCKS5 proxy handshakes, as a pure state machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace net
{

enum ProxyType : int
{
    kProxyNone = 0,
    kProxyHttp = 1,   // HTTP CONNECT, optionally with Basic authentication
    kProxySocks5 = 2, // SOCKS5, without authentication or with user name and password (RFC 1929)
};

// Runs one handshake over bytes the owner sends and receives. Replies may arrive in any number
// of pieces; the bytes the proxy passes on right behind its last reply belong to the server and
// are reported back so that the owner can hand them to its packet splitter. Credentials are
// never logged.
class ProxyHandshake
{
public:
    enum class Result
    {
        NeedMore,   // waiting for more reply bytes (anything in `out` must be sent first)
        Done,       // the tunnel is open
        Refused,    // the proxy refused the CONNECT (HTTP status other than 200, SOCKS5 reply not 0)
        AuthFailed, // SOCKS5: no acceptable method, or the user name and password were refused
        BadReply,   // the proxy does not speak the protocol, or a reply is too long
        BadSettings // the settings cannot be sent (a name over 255 bytes, or a user name too short)
    };

    // Phase: 0 none or done, 1 first request sent, 2 SOCKS5 user/password sent, 3 SOCKS5 CONNECT sent.
    ProxyHandshake() = default;

    // Starts a handshake of `type` towards targetHost:targetPort. Appends the first request to
    // `out` and returns NeedMore, or BadSettings (nothing appended) for an unknown type.
    Result Begin(int type, std::string user, std::string password, std::string targetHost,
                 std::uint16_t targetPort, std::vector<std::uint8_t>& out);

    // Feeds received bytes. Appends any further request to `out`. On Done, `serverBytes` is the
    // number of trailing bytes of `in` that came from the server behind the proxy's reply.
    Result Feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, std::size_t& serverBytes);

    [[nodiscard]] int Phase() const { return m_phase; }
    [[nodiscard]] bool Active() const { return m_phase != 0; }
    void Reset();

    // Largest HTTP reply header accepted before the handshake is refused.
    static constexpr std::size_t kMaxHttpReply = 8192;

    // The exact request texts, for tests and for callers that build their own variants.
    [[nodiscard]] static std::string HttpConnectRequest(const std::string& host, std::uint16_t port,
                                                        const std::string& user, const std::string& password);
    [[nodiscard]] static bool Socks5ConnectRequest(const std::string& host, std::uint16_t port,
                                                   std::vector<std::uint8_t>& out);

private:
    Result Step(std::vector<std::uint8_t>& out, std::size_t& used);

    int m_type = kProxyNone;
    int m_phase = 0;
    std::string m_user;
    std::string m_password;
    std::string m_host;
    std::uint16_t m_port = 0;
    std::vector<std::uint8_t> m_reply; // reply bytes collected so far
};

} // namespace net
