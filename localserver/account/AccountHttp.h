// CAccountHttp: the account service on HTTPS: the log-in protocol of outside/ledgra/README.md
// ("/account/logon", "/account/logout", "/account/check", "/account/signature", "/account/register") and the
// log-in window's pages by URL id ("/web?urlid=N").
#pragma once

#include "localserver/account/AccountService.h"
#include "localserver/web/HttpsHost.h"
#include "localserver/web/TlsIdentity.h"

#include <string>

namespace localserver
{

// The answer to one request, before it reaches the wire (also used by tests and the fuzzer).
struct AccountReply
{
    int status = 200;
    std::string contentType = "text/xml; charset=utf-8";
    std::string body;
};

class CAccountHttp
{
public:
    // `service` is borrowed and outlives this object. `pagesFolder`: where the pages and the
    // logo are (out/accountpages).
    CAccountHttp(CAccountService& service, std::string pagesFolder);
    ~CAccountHttp();
    CAccountHttp(const CAccountHttp&) = delete;
    CAccountHttp& operator=(const CAccountHttp&) = delete;

    // Listens on the settings' address and port with `identity`. False with `error`.
    [[nodiscard]] bool Start(const TlsIdentity& identity, std::string& error);
    void Stop();
    [[nodiscard]] std::uint16_t GetPort() const { return m_host.GetPort(); }
    [[nodiscard]] std::string Origin() const { return m_host.Origin(); }

    // Any thread. Answers one request: method, path (without the query), query, body, client.
    [[nodiscard]] AccountReply Handle(const std::string& method, const std::string& path, const std::string& query,
                                      const std::string& body, const std::string& remoteAddress) const;

private:
    // The page of `urlId`; the registration form is filled from the name and nickname of
    // `query` (the request's query string).
    [[nodiscard]] AccountReply Page(int urlId, const std::string& query) const;
    [[nodiscard]] AccountReply Register(const std::string& body, const std::string& remoteAddress) const;

    CAccountService& m_service;
    std::string m_pagesFolder;
    CHttpsHost m_host;
};

// The XML answer of the protocol: root "logon" (or `root`) with "result", "text" and, on a
// successful log-on, the account's fields.
[[nodiscard]] std::string AccountXml(const char* root, int result, const std::string& text,
                                     const LogonAnswer* answer = nullptr);

} // namespace localserver
