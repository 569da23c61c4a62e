// The upgrade check's requests: the version answer and the signed package downloads, over the
// platform HTTP layer with the local server's pin. Blocking; the program runs them on a worker.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace orvantis
{

// How a request goes out.
struct FetchOptions
{
    std::string pinSha256; // cfg [account] pinSha256; empty: the system's CAs only
    std::string proxy;     // "http://host:port"; empty: direct
};

// One answer of the version request.
struct FetchedAnswer
{
    long status = 0;     // 0: no answer
    std::string body;
    bool utf8 = false;   // the answer's character set (header or XML declaration) is UTF-8
};

// Any thread; blocks until done. `cancel`, when given, ends the request within about a second of
// turning true (the lobby's exit), with no answer.
[[nodiscard]] FetchedAnswer FetchVersionAnswer(const std::string& url, const FetchOptions& options,
                                               const std::atomic<bool>* cancel = nullptr);

// Any thread. True when a TCP connection to host:port opens within `bound` (the desktop proxy's
// test before the second version request). `cancel`, when given, ends the wait within 100 ms of
// turning true (false then); a name look-up itself is not cut short.
[[nodiscard]] bool CanReach(const std::string& host, int port, std::chrono::milliseconds bound,
                            const std::atomic<bool>* cancel = nullptr);

// Downloads `url` to `target` and "<the address that answered>.sig" to "<target>.sig"; keeps
// both only when the signature verifies under `publicKey`, else deletes them. False then.
// `cancel`, when given, ends the transfer within about a second of turning true (the lobby's
// exit), leaving nothing behind.
[[nodiscard]] bool DownloadSignedPackage(const std::string& url, const std::string& target,
                                         const std::string& publicKey, const FetchOptions& options,
                                         const std::atomic<bool>* cancel = nullptr);

// The proxy address of a stored proxy record's values: "http://" (type 2: "socks5h://"), the
// user name and password when given (each percent-encoded), "host:port". Empty without a host
// or port.
[[nodiscard]] std::string ProxyAddress(int type, const std::string& host, int port, const std::string& user,
                                       const std::string& password);

// Writes the server list as the common folder's serverentry.xml (atomically); when it cannot be
// written the file is removed, so no stale list is read, and false comes back.
[[nodiscard]] bool SaveServerList(const std::string& path, const std::string& text);

} // namespace orvantis
