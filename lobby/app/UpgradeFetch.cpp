/*
 * Brings the version answer into memory and signed packages onto disk, and handles proxy addresses
 * and the saved server list. Both downloads stream through a sink that takes the body block by
 * block and reports the caller's cancel flag. OptionsOf gives each request its limits and route,
 * and the package requests then tighten the status handling. A package passes through a .part
 * file, a rename and a stored signature before it is verified. Nothing is kept between calls; the
 * cancel flag is the only state shared with the caller while one runs.
 */
#include "lobby/app/UpgradeFetch.h"

#include "lobby/core/LobbyText.h"
#include "platform/FileIo.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/Signature.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace orvantis
{
namespace
{

platform::HttpOptions OptionsOf(const FetchOptions& options, std::uint64_t cap)
{
    platform::HttpOptions o;
    o.connectTimeout = std::chrono::seconds(10);
    o.stallTimeout = std::chrono::seconds(30);
    o.maxBodyBytes = cap;
    // An error status still counts as an answer here, so the version request can pass status and
    // body on; DownloadSignedPackage turns this back on for its own requests.
    o.failOnErrorStatus = false;
    o.pinSha256 = options.pinSha256;
    if (options.proxy.empty())
        o.proxyMode = platform::ProxyMode::None;
    else
    {
        o.proxyMode = platform::ProxyMode::Explicit;
        o.proxy = options.proxy;
    }
    return o;
}

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for the negative values that
    // bytes from 0x80 up have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

namespace
{

// Collects an answer in memory (the layer caps its size), ending when the lobby asks.
class CMemorySink final : public platform::IHttpSink
{
public:
    explicit CMemorySink(const std::atomic<bool>* cancel) : m_cancel(cancel) {}
    bool OnBody(std::span<const std::uint8_t> block) override
    {
        m_body.append(reinterpret_cast<const char*>(block.data()), block.size());
        return true;
    }
    bool IsCancelled() override { return m_cancel && m_cancel->load(); }
    std::string m_body; // what came so far

private:
    const std::atomic<bool>* m_cancel;
};

} // namespace

FetchedAnswer FetchVersionAnswer(const std::string& url, const FetchOptions& options, const std::atomic<bool>* cancel)
{
    FetchedAnswer answer;
    CMemorySink sink(cancel);
    const platform::HttpResult response = platform::HttpGetStream(url, sink, OptionsOf(options, 1u << 20));
    // The untouched answer goes back, with status 0 and an empty body, even when the sink already
    // holds part of one.
    if (!response.Ok())
    {
        LAND_LOG(platform::LogLevel::Info, "lobby", "version request failed (%s): %s",
                 platform::HttpErrorName(response.error), response.message.c_str());
        return answer;
    }
    answer.status = response.head.status;
    answer.body = std::move(sink.m_body);
    const std::string* type = response.head.Find("Content-Type");
    // Without "?>" find gives npos and the limit of 200 bytes applies. For <?xml version="1.0"
    // encoding="utf-8"?> it gives 36, so text after the declaration cannot decide the character
    // set.
    const std::string declaration = Lower(answer.body.substr(0, std::min<std::size_t>(answer.body.find("?>"), 200)));
    answer.utf8 = (type && Lower(*type).find("utf-8") != std::string::npos) ||
                  declaration.find("encoding=\"utf-8\"") != std::string::npos;
    return answer;
}

namespace
{

// Writes a streamed body into a file of its own, ending when the lobby asks.
class CFileSink final : public platform::IHttpSink
{
public:
    CFileSink(int fd, const std::atomic<bool>* cancel) : m_fd(fd), m_cancel(cancel) {}
    bool OnBody(std::span<const std::uint8_t> block) override
    {
        std::size_t done = 0;
        while (done < block.size())
        {
            // write may take part of a block: after 1000 of 4096 bytes, done is 1000 and the next
            // round offers the other 3096.
            const ssize_t n = ::write(m_fd, block.data() + done, block.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool IsCancelled() override { return m_cancel && m_cancel->load(); }

private:
    // Borrowed: DownloadSignedPackage opens and closes it, so the sink must not be used after that
    // close.
    int m_fd;
    const std::atomic<bool>* m_cancel;
};

} // namespace

bool DownloadSignedPackage(const std::string& url, const std::string& target, const std::string& publicKey,
                           const FetchOptions& options, const std::atomic<bool>* cancel)
{
    platform::HttpOptions o = OptionsOf(options, 256u << 20);
    // Otherwise the body of an error page would be stored as the package.
    o.failOnErrorStatus = true;
    // Beside the target, so that the rename stays within one folder and replaces the target in one
    // step.
    const std::string part = target + ".part";
    bool ok = false;
    std::string answered = url;
    if (const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644); fd >= 0)
    {
        CFileSink sink(fd, cancel);
        const platform::HttpResult package = platform::HttpGetStream(url, sink, o);
        // The data is flushed before the rename, so a crash cannot leave the final name on a
        // half-written file.
        ok = package.Ok() && ::fsync(fd) == 0;
        ::close(fd);
        ok = ok && ::rename(part.c_str(), target.c_str()) == 0;
        if (!package.head.effectiveUrl.empty())
            answered = package.head.effectiveUrl;
    }
    ::unlink(part.c_str());
    // The flag is read again because the signature request below is not given it.
    if (ok && !(cancel && cancel->load()))
    {
        auto sigOptions = OptionsOf(options, 4096);
        sigOptions.failOnErrorStatus = true;
        // After a redirect the signature is sought beside the address that finally answered, not
        // beside the one asked for.
        const platform::HttpResponse signature = platform::HttpGet(answered + ".sig", sigOptions);
        // The order matters: VerifyFileSignature gets only the target's path and the key, so the
        // signature must already lie next to the package.
        ok = signature.Ok() && platform::WriteFileAtomic(target + ".sig", signature.body, 0644) &&
             platform::VerifyFileSignature(target, publicKey);
    }
    else
        ok = false;
    if (!ok)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "package %s not kept: download or signature failed",
                 url.c_str());
        ::unlink(target.c_str());
        ::unlink((target + ".sig").c_str());
    }
    return ok;
}

bool CanReach(const std::string& host, int port, std::chrono::milliseconds bound, const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The cheap checks come before the look-up, which can block. Returning here leaks nothing, as
    // a failed look-up leaves no list to free.
    if (host.empty() || port <= 0 || port > 65535 || cancelled() ||
        ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    // One deadline for all addresses, counted from the end of the look-up: with a bound of 3 s, a
    // first address that fails after 1 s leaves 2 s for the rest.
    const auto end = std::chrono::steady_clock::now() + bound;
    bool ok = false;
    for (addrinfo* a = found; a && !ok && !cancelled(); a = a->ai_next)
    {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            ok = true;
        else if (errno == EINPROGRESS)
        {
            // In slices, so that the lobby's exit is not held up by a proxy that never answers.
            pollfd p{fd, POLLOUT, 0};
            int ready = 0;
            for (auto left = end - std::chrono::steady_clock::now(); ready == 0 && left.count() > 0 && !cancelled();
                 left = end - std::chrono::steady_clock::now())
            {
                // With 250 ms left the slices are about 100, 100 and 50 ms. Rounding up keeps a
                // remainder below 1 ms from becoming a zero timeout that would spin.
                const auto slice = std::min<std::chrono::milliseconds>(
                    std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(100));
                ready = ::poll(&p, 1, static_cast<int>(slice.count()));
                // A signal counts as an empty slice; the deadline still ends the loop.
                if (ready < 0 && errno == EINTR)
                    ready = 0;
            }
            int error = 0;
            socklen_t length = sizeof error;
            // A refused connection wakes poll too, so only SO_ERROR tells whether the connect
            // succeeded.
            ok = ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok && !cancelled();
}

std::string ProxyAddress(int type, const std::string& host, int port, const std::string& user,
                         const std::string& password)
{
    if (host.empty() || port <= 0 || port > 65535)
        return {};
    // Form encoding writes a blank as '+' (a literal '+' as "%2B"); in an address it is "%20".
    const auto encode = [](const std::string& text) {
        std::string out = lobby::FormEncode(text);
        for (std::size_t at = 0; (at = out.find('+', at)) != std::string::npos;)
            out.replace(at, 1, "%20");
        return out;
    };
    std::string address = type == 2 ? "socks5h://" : "http://";
    if (!user.empty())
    {
        address += encode(user);
        if (!password.empty())
            address += ":" + encode(password);
        address += "@";
    }
    return address + host + ":" + std::to_string(port);
}

bool SaveServerList(const std::string& path, const std::string& text)
{
    if (platform::WriteFileAtomic(path, text, 0600))
        return true;
    ::unlink(path.c_str());
    return false;
}

} // namespace orvantis
