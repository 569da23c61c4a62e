// The log-in window's rules without windows.
#include "panels/tessaly/TessalyRules.h"

#include "net/wirrand/SocketUtil.h"
#include "platform/Text.h"
#include "platform/UrlEscapes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace tessaly
{
namespace
{

// Holds the decisions behind the log-in window: what each lobby state shows, whether typed proxy
// settings are accepted, how a proxy setting or a registration report is parsed, and whether a
// proxy can be reached. Typed proxy text is converted from UTF-8 to GBK first, so its length
// limits count GBK bytes. ReachProxy passes its deadline on to ResolveWithin, and both call pump
// between short waits so that the caller can go on working. DesktopProxyRecord relies on
// QueryDesktopProxy, which reads the environment and leaves the parsing to BrowserProxyFrom.
template <std::size_t N> void CopyField(char (&field)[N], std::string_view text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The decimal value of a text as the panel reads it: leading digits, 0 when none.
long long DecimalPrefix(std::string_view text)
{
    long long value = 0;
    std::size_t i = 0;
    // Leading spaces are skipped and reading ends at the first other character: " 8080x" gives
    // 8080 and "x80" gives 0.
    while (i < text.size() && text[i] == ' ')
        ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps a long run of digits from overflowing; the value is already far
        // above the port limit that callers check.
        if (value > 1'000'000'000)
            break;
    }
    return value;
}

} // namespace

StateView ViewOfState(int state, int platId)
{
    // Used by states 2, 5 and 6; the other states have fixed texts.
    const std::string edition = platId == 2 ? "请使用佩莫账号登录" : "科维用户请直接使用帐号登录";
    switch (state)
    {
    case 0: return {true, "正在获取更新信息，请稍侯...", "取消", false};
    case 1: return {true, "用户取消操作，请填写信息后点击登录", "登录", false};
    case 2: return {true, edition, "取消", false};
    case 3: return {true, "登录链接失败，请检查网络设置后点击登录", "登录", false};
    case 4: return {true, "正在验证帐号密码，请稍侯...", "取消", false};
    case 5: return {true, edition, "登录", false};
    case 6: return {true, edition, "取消", true};
    case 7: return {true, "启动更新数据失败，大厅不完整或下载新大厅", "登录", false};
    default: return {};
    }
}

ProxyApply ApplyProxyFields(const tagProxyRecord& record, const ProxyFields& fields)
{
    ProxyApply out;
    // Starting from the old record means that switching the proxy off changes only the mode; host,
    // port and log-in data are kept.
    out.record = record;
    tagProxyRecord& r = out.record;
    if (!fields.use)
    {
        r.mode = 0;
        out.accepted = true;
        return out;
    }
    r.mode = 2;
    // SOCKS wins when both are ticked; with neither, the 0 is refused below.
    r.type = fields.socks ? 2 : fields.http ? 1 : 0;
    const auto refuse = [&out](const char* message)
    {
        // The result is returned as it stands, so a refused record may already hold some of the
        // new fields.
        out.message = message;
        return out;
    };
    if (r.type == 0)
        return refuse("请选择代理类型");
    // A host with no GBK form becomes empty and gets the same message as a missing one.
    const std::string host = platform::Utf8ToGbk(fields.host).value_or(std::string());
    if (host.empty())
        return refuse("请输入代理服务器地址！");
    if (host.size() > sizeof r.host - 1)
        return refuse("请输入正确的代理服务器地址！");
    CopyField(r.host, host);
    const long long port = DecimalPrefix(fields.port);
    if (port < 10 || port > 65535)
        return refuse("请输入正确的代理端口");
    r.port = static_cast<int>(port);
    // A failed conversion becomes 64 characters, which the length check refuses; an empty string
    // would have passed as no user name.
    const std::string user = platform::Utf8ToGbk(fields.user).value_or(std::string(64, 'x'));
    if (user.size() >= 21)
        return refuse("请输入正确的代理用户名");
    CopyField(r.user, user);
    const std::string password = platform::Utf8ToGbk(fields.password).value_or(std::string(64, 'x'));
    if (password.size() >= 21)
        return refuse("请输入正确的代理用户密码");
    CopyField(r.password, password);
    out.accepted = true;
    return out;
}

std::optional<std::uint32_t> ParseDottedIpv4(std::string_view text)
{
    if (text.empty() || text.size() > 15)
        return std::nullopt;
    // inet_pton needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    in_addr address{};
    // inet_pton takes exactly four decimal parts of 0 to 255 (no octal, no short forms).
    if (::inet_pton(AF_INET, copy.c_str(), &address) != 1)
        return std::nullopt;
    // Stays in network byte order, as sin_addr expects.
    return address.s_addr;
}

int BrowserProxyFrom(std::string_view setting, std::string& host, int& port)
{
    host.clear();
    port = 0;
    std::string_view text = setting;
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (const auto scheme = text.find("://"); scheme != std::string_view::npos)
        text.remove_prefix(scheme + 3);
    // The last @ counts, because a password may contain one itself.
    if (const auto at = text.rfind('@'); at != std::string_view::npos)
        text.remove_prefix(at + 1); // credentials are not taken over
    if (const auto slash = text.find('/'); slash != std::string_view::npos)
        text = text.substr(0, slash);
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return -1;
    const std::string_view portText = text.substr(colon + 1);
    // DecimalPrefix would read "80x" as 80, so anything but one to five digits is refused first.
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string_view::npos)
        return -1;
    const long long value = DecimalPrefix(portText);
    if (value <= 0 || value > 65535)
        return -1;
    host = std::string(text.substr(0, colon));
    port = static_cast<int>(value);
    return 3;
}

std::optional<std::string> RegistrationReportName(std::string_view rest)
{
    if (rest.find("activation=ok") == std::string_view::npos)
        return std::nullopt;
    const auto user = rest.find("user=");
    if (user == std::string_view::npos)
        return std::nullopt;
    // The name has to be followed by &; a report that ends with the name is refused.
    const auto amp = rest.find('&', user + 5);
    if (amp == std::string_view::npos)
        return std::nullopt;
    const std::string_view encoded = rest.substr(user + 5, amp - user - 5);
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i)
    {
        // Both hex digits must lie inside the text: "%41" becomes 4 * 16 + 1 = 65, the letter A,
        // while a trailing "%4" falls to the refusing branch.
        if (encoded[i] == '%' && i + 2 < encoded.size())
        {
            const int high = platform::HexDigitValue(encoded[i + 1]);
            const int low = platform::HexDigitValue(encoded[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        }
        else if (encoded[i] == '%')
            return std::nullopt;
        else
            decoded.push_back(encoded[i]);
    }
    // Runs after decoding, so a line feed written as %0A is refused too. The cast keeps UTF-8
    // bytes from 0x80 up from comparing as negative.
    for (const char c : decoded)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
    const auto gbk = platform::Utf8ToGbk(decoded);
    // The limit of 23 counts GBK bytes, and the name is returned in GBK.
    if (!gbk || gbk->empty() || gbk->size() > 23)
        return std::nullopt;
    return *gbk;
}

std::optional<std::uint32_t> ResolveWithin(const std::string& host, std::chrono::steady_clock::time_point deadline,
                                           NameResolver resolve, const std::function<void()>& pump)
{
    // Shared with the look-up's thread, which may outlive this call.
    struct Lookup
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::optional<std::uint32_t> address;
    };
    const auto lookup = std::make_shared<Lookup>();
    try
    {
        // The thread holds its own copies of the host and the resolver, so nothing it uses lies on
        // the caller's stack after a timeout.
        std::thread([lookup, host, resolve = std::move(resolve)] {
            std::optional<std::uint32_t> address = resolve ? resolve(host) : std::nullopt;
            std::lock_guard guard(lookup->lock);
            lookup->address = address;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    }
    catch (const std::system_error&)
    {
        // The thread could not be started, which counts as a name not found.
        return std::nullopt;
    }
    std::unique_lock guard(lookup->lock);
    while (!lookup->finished && std::chrono::steady_clock::now() < deadline)
    {
        // Waits in slices of 20 ms so that pump gets a turn; the notification ends a slice early.
        lookup->done.wait_for(guard, std::chrono::milliseconds(20));
        if (lookup->finished)
            break;
        if (pump)
        {
            // pump runs without the lock, so the look-up can store its answer meanwhile.
            guard.unlock();
            pump();
            guard.lock();
        }
    }
    // An answer that came in during the last pump still counts, even if the deadline has passed by
    // now.
    return lookup->finished ? lookup->address : std::nullopt;
}

std::optional<std::uint32_t> SystemResolve(const std::string& host)
{
    DWORD address = 0;
    if (!net::ResolveIPv4(host.c_str(), address))
        return std::nullopt;
    return address;
}

ProxyReach ReachProxy(const std::string& host, int port, std::chrono::steady_clock::time_point deadline,
                      NameResolver resolve, const std::function<void()>& pump)
{
    in_addr address{};
    // A dotted address needs no look-up thread, and an empty host is never looked up.
    if (const auto dotted = ParseDottedIpv4(host))
        address.s_addr = *dotted;
    else if (const auto resolved = host.empty() ? std::nullopt : ResolveWithin(host, deadline, std::move(resolve), pump))
        address.s_addr = *resolved;
    else
        return ProxyReach::NameNotResolved;
    if (port <= 0 || port > 65535)
        return ProxyReach::NotConnected;
    // Non-blocking, so that connect returns at once and the deadline limits the wait.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ProxyReach::NotConnected;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    target.sin_addr = address;
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    if (!connected && errno == EINPROGRESS)
    {
        // Writable (connected or failed) or the deadline, whichever comes first.
        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd p{fd, POLLOUT, 0};
            // A timeout or an interrupted poll goes round again until the deadline.
            if (::poll(&p, 1, 20) > 0)
            {
                int error = 0;
                socklen_t length = sizeof error;
                // A failed connect makes the socket writable as well, so SO_ERROR decides: 0 means
                // connected.
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
                            (p.revents & POLLOUT);
                break;
            }
            if (pump)
                pump();
        }
    }
    ::close(fd);
    return connected ? ProxyReach::Connected : ProxyReach::NotConnected;
}

int QueryDesktopProxy(std::string& host, int& port)
{
    host.clear();
    port = 0;
    const char* setting = std::getenv("http_proxy");
    // The lower-case variable goes first, and one that is set but empty counts as not set.
    if (!setting || !*setting)
        setting = std::getenv("HTTP_PROXY");
    if (!setting || !*setting)
        return 1; // no proxy: the desktop connects directly
    return BrowserProxyFrom(setting, host, port);
}

std::optional<tagProxyRecord> DesktopProxyRecord()
{
    std::string host;
    int port = 0;
    tagProxyRecord record{};
    // Only result 3 brings a host and port; a direct connection (1) and an unreadable setting (-1)
    // both give no record.
    if (QueryDesktopProxy(host, port) != 3 || port == 0 || host.empty() || host.size() > sizeof record.host - 1)
        return std::nullopt;
    // The same type and mode that ApplyProxyFields stores for an HTTP proxy in use.
    record.type = 1;
    record.mode = 2;
    CopyField(record.host, host);
    record.port = port;
    return record;
}

} // namespace tessaly
