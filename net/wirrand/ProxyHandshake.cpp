/*
 * Builds the client's messages for an HTTP CONNECT or SOCKS5 handshake and parses the proxy's
 * answers, without touching a socket. Begin stores the settings and appends the first request;
 * Feed then gathers received bytes in m_reply and lets Step consume complete replies from its
 * front, which may append the next request for the owner to send. m_phase carries the progress
 * between calls, and at zero Feed rejects its input, so a successful Begin has to come first. A
 * final result clears the phase, the reply and the credentials.
 */
#include "net/wirrand/ProxyHandshake.h"

#include "net/packet/Base64.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace net
{

namespace
{
constexpr std::uint8_t kSocksVersion = 5;
constexpr std::uint8_t kMethodNone = 0;
constexpr std::uint8_t kMethodUserPassword = 2;
constexpr std::uint8_t kMethodRefused = 0xFF;

void Append(std::vector<std::uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}
} // namespace

// An empty user selects the plain form, even when a password is given. Otherwise one Basic token
// goes out under both header names.
std::string ProxyHandshake::HttpConnectRequest(const std::string& host, std::uint16_t port,
                                               const std::string& user, const std::string& password)
{
    const std::string target = host + ":" + std::to_string(port);
    if (user.empty())
        return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    const std::string token = CBase64CodingChar::Encode(user + ":" + password);
    return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nAuthorization: Basic " + token +
           "\r\nProxy-Authorization: Basic " + token + "\r\nProxy-Connection: Keep-Alive\r\n\r\n";
}

bool ProxyHandshake::Socks5ConnectRequest(const std::string& host, std::uint16_t port,
                                          std::vector<std::uint8_t>& out)
{
    // The length travels in a single byte, hence the limit of 255. Checking before the first
    // insert leaves `out` unchanged on failure.
    if (host.empty() || host.size() > 255)
        return false;
    // Version, command 1 (CONNECT), a reserved zero, address type 3 (domain name) and the name's
    // length. The host goes out as a name, so the proxy does the lookup.
    out.insert(out.end(), {kSocksVersion, 0x01, 0x00, 0x03, static_cast<std::uint8_t>(host.size())});
    Append(out, host);
    // High byte first: port 443 is 0x01BB and goes out as 01 BB.
    out.push_back(static_cast<std::uint8_t>(port >> 8));
    out.push_back(static_cast<std::uint8_t>(port & 0xFF));
    return true;
}

void ProxyHandshake::Reset()
{
    m_phase = 0;
    m_reply.clear();
    // Wipe the credentials held for the handshake.
    std::fill(m_password.begin(), m_password.end(), '\0');
    m_password.clear();
    m_user.clear();
}

ProxyHandshake::Result ProxyHandshake::Begin(int type, std::string user, std::string password,
                                             std::string targetHost, std::uint16_t targetPort,
                                             std::vector<std::uint8_t>& out)
{
    // Leftover reply bytes of an earlier attempt would be parsed as the answer to the new request.
    // This runs before the type check, so a rejected Begin also ends a handshake in progress.
    Reset();
    if (type != kProxyHttp && type != kProxySocks5)
        return Result::BadSettings;
    m_type = type;
    m_user = std::move(user);
    m_password = std::move(password);
    m_host = std::move(targetHost);
    m_port = targetPort;
    m_phase = 1;
    // HTTP stays in phase 1, since one reply settles it. SOCKS5 offers two methods, 05 02 02 00,
    // whatever the user name is; missing credentials matter only if the proxy picks user/password.
    if (type == kProxyHttp)
        Append(out, HttpConnectRequest(m_host, m_port, m_user, m_password));
    else
        out.insert(out.end(), {kSocksVersion, 0x02, kMethodUserPassword, kMethodNone});
    return Result::NeedMore;
}

ProxyHandshake::Result ProxyHandshake::Feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                                            std::size_t& serverBytes)
{
    serverBytes = 0;
    if (m_phase == 0)
        return Result::BadReply;
    m_reply.insert(m_reply.end(), in.begin(), in.end());
    // One read may hold several replies or only part of one. In SOCKS5 phase 1, the bytes 05 00 05
    // take two passes: the first consumes two bytes and queues the CONNECT, the second finds a
    // lone 05 and returns NeedMore.
    for (;;)
    {
        std::size_t used = 0;
        const Result r = Step(out, used);
        // NeedMore with a nonzero `used` means a reply was consumed and the phase moved on, so the
        // remaining bytes still deserve a look.
        if (r == Result::NeedMore && used == 0)
            return r;
        m_reply.erase(m_reply.begin(), m_reply.begin() + static_cast<std::ptrdiff_t>(used));
        if (r == Result::Done)
        {
            // Whatever is left arrived behind the last reply, so it is all in `in`.
            serverBytes = m_reply.size();
            // Reset empties m_reply, so the count above has to be taken first.
            Reset();
            return r;
        }
        if (r != Result::NeedMore)
        {
            Reset();
            return r;
        }
        if (m_reply.empty())
            return r;
    }
}

// Handles one complete reply at the front of m_reply; `used` is its length (0 when incomplete).
ProxyHandshake::Result ProxyHandshake::Step(std::vector<std::uint8_t>& out, std::size_t& used)
{
    used = 0;
    const std::vector<std::uint8_t>& r = m_reply;
    if (m_type == kProxyHttp)
    {
        static const char kEnd[] = "\r\n\r\n";
        // Searching from the front each time finds an end mark split across two reads. kEnd + 4
        // leaves out the literal's closing null.
        const auto it = std::search(r.begin(), r.end(), kEnd, kEnd + 4);
        if (it == r.end())
            return r.size() > kMaxHttpReply ? Result::BadReply : Result::NeedMore;
        // For "HTTP/1.1 200 OK" and the blank line the mark starts at offset 15, so `used` is 19;
        // bytes from there on belong to the server.
        used = static_cast<std::size_t>(it - r.begin()) + 4;
        if (used > kMaxHttpReply)
            return Result::BadReply;
        // "HTTP/1.x 200 ...": the status code sits at bytes 9 to 11.
        if (used < 12 || std::memcmp(r.data(), "HTTP/", 5) != 0)
            return Result::BadReply;
        // Any other status counts as Refused, 407 included, so AuthFailed comes from SOCKS5 alone.
        if (std::memcmp(r.data() + 9, "200", 3) != 0)
            return Result::Refused;
        return Result::Done;
    }

    switch (m_phase)
    {
    case 1: // method selection: VER METHOD
        if (r.size() < 2)
            return Result::NeedMore;
        used = 2;
        if (r[0] != kSocksVersion)
            return Result::BadReply;
        LAND_LOG(platform::LogLevel::Trace, "wirrand",
                 "\xe8\xbf\x9e\xe6\x8e\xa5\xe6\x88\x90\xe5\x8a\x9f\n"); // connected to the proxy
        // Without authentication phase 2 is skipped and the CONNECT follows at once.
        if (r[1] == kMethodNone)
        {
            if (!Socks5ConnectRequest(m_host, m_port, out))
                return Result::BadSettings;
            m_phase = 3;
            return Result::NeedMore;
        }
        if (r[1] != kMethodUserPassword)
            return Result::AuthFailed; // 0xFF: no acceptable method
        // A user name of fewer than two characters is treated as missing credentials.
        if (m_user.size() < 2 || m_user.size() > 255 || m_password.size() > 255)
            return Result::BadSettings;
        LAND_LOG(
            platform::LogLevel::Trace, "wirrand",
            "\xe5\x8f\x91\xe9\x80\x81\xe7\x99\xbb\xe9\x99\x86\xe7\x94\xa8\xe6\x88\xb7\n"); // sending user
        // Version 1 of the sub-negotiation, then each text behind a one-byte length, which the
        // check above keeps in range. User "ab" with password "xyz" gives 01 02 61 62 03 78 79 7A.
        out.push_back(0x01);
        out.push_back(static_cast<std::uint8_t>(m_user.size()));
        Append(out, m_user);
        out.push_back(static_cast<std::uint8_t>(m_password.size()));
        Append(out, m_password);
        m_phase = 2;
        return Result::NeedMore;
    case 2: // sub-negotiation status: VER STATUS
        if (r.size() < 2)
            return Result::NeedMore;
        used = 2;
        // The version byte here is that of the sub-negotiation, 1, not the SOCKS version 5.
        if (r[0] != 0x01 || r[1] != 0x00)
        {
            LAND_LOG(platform::LogLevel::Trace, "wirrand",
                     "\xe4\xbb\xa3\xe7\x90\x86\xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8\xe7\x94\xa8\xe6\x88\xb7"
                     "\xe9\xaa\x8c"
                     "\xe8\xaf\x81\xe4\xb8\x8d\xe6\x88\x90\xe5\x8a\x9f!\n"); // proxy user check failed
            return Result::AuthFailed;
        }
        if (!Socks5ConnectRequest(m_host, m_port, out))
            return Result::BadSettings;
        m_phase = 3;
        return Result::NeedMore;
    case 3:
    {
        // VER REP RSV ATYP BND.ADDR BND.PORT
        if (r.size() < 2)
            return Result::NeedMore;
        if (r[0] != kSocksVersion)
        {
            used = r.size();
            return Result::BadReply;
        }
        // A refusal is settled by two bytes, so it is reported without waiting for the address
        // behind it.
        if (r[1] != 0x00)
        {
            used = r.size();
            return Result::Refused;
        }
        // The fifth byte is the name length when the address type is 3. Waiting for it cannot
        // stall, as even a reply with an empty name has 7 bytes.
        if (r.size() < 5)
            return Result::NeedMore;
        // Four leading bytes, the address and a two-byte port: 10 for IPv4, 22 for IPv6, and 4 + 1
        // + 9 + 2 = 16 for a nine-byte name.
        std::size_t len = 0;
        switch (r[3])
        {
        case 0x01:
            len = 4 + 4 + 2;
            break;
        case 0x03:
            len = 4 + 1 + r[4] + 2;
            break;
        case 0x04:
            len = 4 + 16 + 2;
            break;
        default:
            used = r.size();
            return Result::BadReply;
        }
        if (r.size() < len)
            return Result::NeedMore;
        // The bound address itself is not used; its length only marks where the server's bytes
        // begin.
        used = len;
        LAND_LOG(platform::LogLevel::Trace, "wirrand", "\xe8\xbf\x9e\xe6\x8e\xa5\xe6\x88\x90\xe5\x8a\x9f\n");
        return Result::Done;
    }
    default:
        return Result::BadReply;
    }
}

} // namespace net
