// The log-in window's rules without windows: the state table, the proxy record's checks, the
// dotted-address test, the browser proxy and the registration report.
#pragma once

#include "stores/pranvel/IPranvel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly
{

// What the window shows for a log-in state; `known` false for states that change nothing.
struct StateView
{
    bool known = false;
    std::string status; // UTF-8
    std::string button; // UTF-8
    bool checkAutoLogon = false;
};
[[nodiscard]] StateView ViewOfState(int state, int platId);

// The proxy panel's fields as typed (UTF-8).
struct ProxyFields
{
    bool use = false;
    bool socks = false;
    bool http = false;
    std::string host, port, user, password;
};

// The outcome of applying the panel: refused with a message (UTF-8), or the new record.
struct ProxyApply
{
    bool accepted = false;
    std::string message;
    tagProxyRecord record{};
};
// Applies the fields to `record` (kept where the panel is switched off). Fields copied before a
// refusal stay in the returned record, as the panel does.
[[nodiscard]] ProxyApply ApplyProxyFields(const tagProxyRecord& record, const ProxyFields& fields);

// A strict dotted IPv4 address ("a.b.c.d", each 0 to 255 in decimal); its address in network
// order, or nothing.
[[nodiscard]] std::optional<std::uint32_t> ParseDottedIpv4(std::string_view text);

// A name look-up bounded by `deadline`: `resolve` (blocking; an IPv4 address in network order)
// runs on a thread of its own while `pump` is called every 20 ms. A look-up still running at the
// deadline is left to end by itself and nothing is returned; the caller never waits for it.
using NameResolver = std::function<std::optional<std::uint32_t>(const std::string& host)>;
[[nodiscard]] std::optional<std::uint32_t> ResolveWithin(const std::string& host,
                                                         std::chrono::steady_clock::time_point deadline,
                                                         NameResolver resolve, const std::function<void()>& pump);
// The system's resolver for ResolveWithin (IPv4 only).
[[nodiscard]] std::optional<std::uint32_t> SystemResolve(const std::string& host);

// How a proxy's connect test ended.
enum class ProxyReach
{
    Connected,       // the proxy took the connection
    NotConnected,    // refused, unreachable, a bad port, or the deadline passed
    NameNotResolved, // the name did not resolve before the deadline
};
// The connect test of a proxy, all of it within `deadline`: a dotted IPv4 address is taken as it
// stands, anything else is resolved by `resolve` (ResolveWithin); then a non-blocking connect
// waits for the socket to become writable. `pump` is called every 20 ms while it waits.
[[nodiscard]] ProxyReach ReachProxy(const std::string& host, int port,
                                    std::chrono::steady_clock::time_point deadline, NameResolver resolve,
                                    const std::function<void()>& pump);
// How long one proxy test may take.
inline constexpr std::chrono::seconds kProxyTestBound{3};

// The desktop's HTTP proxy (the http_proxy setting, else HTTP_PROXY): 3 with host and port, 1
// when none is set (direct), -1 when the setting does not read.
[[nodiscard]] int QueryDesktopProxy(std::string& host, int& port);
// A new record for the desktop's proxy: switched on (mode 2), HTTP (type 1), the desktop's host
// and port, no user or password (the stored proxy's are not handed to another one); nothing
// when the desktop names no proxy or its host does not fit the record.
[[nodiscard]] std::optional<tagProxyRecord> DesktopProxyRecord();

// The browser's proxy for `scheme` from an http_proxy-style text ("http://host:port/",
// "host:port"): 3 with host and port, -1 when there is none or it does not read.
[[nodiscard]] int BrowserProxyFrom(std::string_view setting, std::string& host, int& port);

// The account name of a registration report behind the "webgame" scheme ("lobby/?activation=ok
// &user=NAME&"), in code page 936: percent-decoded UTF-8, at most 23 bytes, no control
// characters; nothing for anything else.
[[nodiscard]] std::optional<std::string> RegistrationReportName(std::string_view rest);

} // namespace tessaly
