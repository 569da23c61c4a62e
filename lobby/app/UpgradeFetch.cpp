#include "lobby/app/UpgradeFetch.h"

#include "platform/FileIo.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/Signature.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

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
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

FetchedAnswer FetchVersionAnswer(const std::string& url, const FetchOptions& options)
{
    FetchedAnswer answer;
    const platform::HttpResponse response = platform::HttpGet(url, OptionsOf(options, 1u << 20));
    if (!response.Ok())
    {
        LAND_LOG(platform::LogLevel::Info, "lobby", "version request failed: %s", response.message.c_str());
        return answer;
    }
    answer.status = response.head.status;
    answer.body = response.body;
    const std::string* type = response.head.Find("Content-Type");
    const std::string declaration = Lower(answer.body.substr(0, std::min<std::size_t>(answer.body.find("?>"), 200)));
    answer.utf8 = (type && Lower(*type).find("utf-8") != std::string::npos) ||
                  declaration.find("encoding=\"utf-8\"") != std::string::npos;
    return answer;
}

bool DownloadSignedPackage(const std::string& url, const std::string& target, const std::string& publicKey,
                           const FetchOptions& options)
{
    const platform::HttpOptions o = OptionsOf(options, 256u << 20);
    const platform::HttpResponse package = platform::HttpGet(url, [&] {
        auto copy = o;
        copy.failOnErrorStatus = true;
        return copy;
    }());
    bool ok = package.Ok() && platform::WriteFileAtomic(target, package.body, 0644);
    if (ok)
    {
        const std::string& answered = package.head.effectiveUrl.empty() ? url : package.head.effectiveUrl;
        auto sigOptions = OptionsOf(options, 4096);
        sigOptions.failOnErrorStatus = true;
        const platform::HttpResponse signature = platform::HttpGet(answered + ".sig", sigOptions);
        ok = signature.Ok() && platform::WriteFileAtomic(target + ".sig", signature.body, 0644) &&
             platform::VerifyFileSignature(target, publicKey);
    }
    if (!ok)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "package %s not kept: download or signature failed",
                 url.c_str());
        ::unlink(target.c_str());
        ::unlink((target + ".sig").c_str());
    }
    return ok;
}

bool SaveServerList(const std::string& path, const std::string& text)
{
    if (platform::WriteFileAtomic(path, text, 0600))
        return true;
    ::unlink(path.c_str());
    return false;
}

} // namespace orvantis
