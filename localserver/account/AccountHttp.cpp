// The account service's HTTPS routes and pages.
#include "localserver/account/AccountHttp.h"

#include "localserver/account/AccountForm.h"
#include "localserver/web/WebPages.h"
#include "platform/FileIo.h"
#include "platform/Log.h"

#include <initializer_list>
#include <string_view>
#include <utility>


namespace localserver
{
namespace
{

constexpr std::size_t kMaxPageBytes = 2 * 1024 * 1024;

std::string XmlEscape(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

AccountReply Xml(int status, const char* root, int result, const std::string& text)
{
    AccountReply reply;
    reply.status = status;
    reply.body = AccountXml(root, result, text);
    return reply;
}

AccountReply Refused(int status = 400)
{
    return Xml(status, "logon", kAccountRefused, "请求无效。");
}

AccountReply Html(std::string body, int status = 200)
{
    AccountReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = std::move(body);
    return reply;
}

// The URL ids of the registration form (its three titles).
bool IsRegisterPage(int urlId)
{
    return urlId == 14 || urlId == 36 || urlId == 37;
}

// The registration form of `urlId` again, with the name and nickname as typed (never the
// passwords): where a refusal's "返回修改" leads.
std::string BackToForm(int urlId, const std::string& name, const std::string& nickname)
{
    return "/web?urlid=" + std::to_string(IsRegisterPage(urlId) ? urlId : 36) + "&name=" + FormEscape(name) +
           "&nickname=" + FormEscape(nickname);
}

// A short page with one message and, for the registration form's refusals, a way back to the
// form at `back` (none when empty).
AccountReply MessagePage(const std::string& message, int status, const std::string& back = {})
{
    return Html("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>注册</title>"
                "<style>body{margin:0;background:#f4efe4;color:#4a3b2a;font:14px 'WenQuanYi Zen Hei',sans-serif;"
                "text-align:center;padding-top:120px}a{color:#c8502a}</style></head><body><p>" +
                    XmlEscape(message) + "</p>" +
                    (back.empty() ? std::string() : "<p><a href=\"" + XmlEscape(back) + "\">返回修改</a></p>") +
                    "</body></html>",
                status);
}

// `page` with each "{{KEY}}" of `values` replaced, in one pass (a value is never read again).
std::string FillPage(const std::string& page, std::initializer_list<std::pair<std::string_view, std::string>> values)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = page.find("{{", from)) != std::string::npos;)
    {
        out.append(page, from, at - from);
        from = at + 2;
        bool filled = false;
        for (const auto& [key, value] : values)
            if (page.compare(at + 2, key.size() + 2, std::string(key) + "}}") == 0)
            {
                out += value;
                from = at + 2 + key.size() + 2;
                filled = true;
                break;
            }
        if (!filled)
            out += "{{";
    }
    out.append(page, from);
    return out;
}

// "urlid" of a query as sent, or -1.
int QueryUrlId(const std::string& query)
{
    std::size_t start = 0;
    while (start <= query.size())
    {
        const std::size_t amp = std::min(query.find('&', start), query.size());
        const std::string_view pair = std::string_view(query).substr(start, amp - start);
        if (pair.substr(0, 6) == "urlid=")
            return ParseUrlId(pair.substr(6));
        start = amp + 1;
    }
    return -1;
}

} // namespace

std::string AccountXml(const char* root, int result, const std::string& text, const LogonAnswer* answer)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
    xml += root;
    xml += ">\n  <result>" + std::to_string(result) + "</result>\n  <text>" + XmlEscape(text) + "</text>\n";
    if (answer && answer->result == kAccountOk)
    {
        const auto add = [&xml](const char* name, const std::string& value)
        { xml += std::string("  <") + name + ">" + XmlEscape(value) + "</" + name + ">\n"; };
        add("userid", std::to_string(answer->userId));
        add("nickname", answer->nickname);
        add("apikey", answer->pageKey); // the log-in's page key
        add("mobileuid", "0");
        add("currency", "0");
        add("gender", std::to_string(answer->gender));
        add("memberorder", "1");
        add("experience", "0");
        add("account", answer->account);
        add("ticket", answer->ticket);
        add("signature", answer->signature);
        add("seconduserid", std::to_string(answer->userId));
        add("token", "");
    }
    else if (answer && answer->result == kAccountReturnToLobby)
    {
        // The lobby opens its return page for this id; no record and no ticket.
        xml += "  <userid>" + std::to_string(answer->userId) + "</userid>\n  <account>" + XmlEscape(answer->account) +
               "</account>\n";
    }
    xml += "</";
    xml += root;
    xml += ">\n";
    return xml;
}

CAccountHttp::CAccountHttp(CAccountService& service, std::string pagesFolder)
    : m_service(service), m_pagesFolder(std::move(pagesFolder))
{
}

CAccountHttp::~CAccountHttp()
{
    Stop();
}

bool CAccountHttp::Start(const TlsIdentity& identity, std::string& error)
{
    HttpsLimits limits;
    limits.maxBodyBytes = kMaxFormBytes;
    // An answer goes out in several writes; without this each exchange waits for the client's
    // delayed acknowledgement.
    limits.tcpNoDelay = true;
    const auto handle = [this](const HttpsRequest& req, HttpsResponse& res)
    {
        const AccountReply reply = Handle(req.method, req.path, req.query, req.body, req.remoteAddress);
        res.status = reply.status;
        res.contentType = reply.contentType;
        res.body = reply.body;
        res.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    };
    // Refusals the host makes itself (a body over the limit, a broken request) get the
    // protocol's answer too.
    const auto refusal = [](HttpsResponse& res)
    {
        res.contentType = "text/xml; charset=utf-8";
        res.body = AccountXml("logon", kAccountRefused, "请求无效。");
    };
    return m_host.Start(identity, m_service.Settings().address, m_service.Settings().port, limits, handle, error,
                        refusal);
}

void CAccountHttp::Stop()
{
    m_host.Stop();
}

AccountReply CAccountHttp::Handle(const std::string& method, const std::string& path, const std::string& query,
                                  const std::string& body, const std::string& remoteAddress) const
{
    if (path == "/web")
    {
        if (method != "GET")
            return Refused(405);
        return Page(QueryUrlId(query), query);
    }
    if (path.rfind("/account/", 0) != 0)
        return Refused(404);
    if (method != "POST")
        return Refused(405);
    if (path == "/account/register")
        return Register(body, remoteAddress);
    const auto form = CAccountForm::Parse(body);
    if (!form)
        return Refused();
    if (path == "/account/logon")
    {
        const std::string* account = form->Find("account");
        const std::string* password = form->Find("password");
        const auto mode = form->GetInt("mode");
        if (!account || !password || !form->GetInt("platid") || !form->GetInt("tnid") || !form->GetInt("version") ||
            !form->Find("client") || !mode || (*mode != 0 && *mode != 1))
            return Refused();
        const LogonAnswer answer = m_service.Logon(*account, *password, remoteAddress);
        AccountReply reply;
        reply.body = AccountXml("logon", answer.result, answer.text, &answer);
        return reply;
    }
    if (path == "/account/logout")
    {
        const int result = m_service.Logout(form->Get("account"), form->Get("ticket"));
        return Xml(200, "logout", result, result == kAccountOk ? "" : "请求无效。");
    }
    if (path == "/account/check")
    {
        const CAccountService::CheckAnswer answer =
            m_service.CheckLogin(form->Get("account"), form->Get("ticket"), remoteAddress);
        return Xml(200, "check", answer.result, answer.text);
    }
    if (path == "/account/signature")
    {
        const std::string* signature = form->Find("signature");
        std::string stored;
        const int result =
            signature ? m_service.SetSignature(form->Get("account"), form->Get("ticket"), *signature, stored)
                      : kAccountRefused;
        return Xml(200, "signature", result, result == kAccountOk ? stored : "请求无效。");
    }
    return Refused(404);
}

AccountReply CAccountHttp::Register(const std::string& body, const std::string& remoteAddress) const
{
    // The nickname's bytes are judged by the nickname rule (AddAccount), with the words every
    // road that sets a nickname gives, not refused here with the form's.
    const auto form = CAccountForm::Parse(body, "nickname");
    if (!form)
        return MessagePage("请求无效，请重新填写。", 400, BackToForm(36, "", ""));
    const std::string name = form->Get("name");
    const std::string nickname = form->Get("nickname");
    const std::string password = form->Get("password");
    const std::string back = BackToForm(ParseUrlId(form->Get("urlid")), name, nickname);
    if (form->Get("agree") != "1")
        return MessagePage("请先阅读并同意用户协议。", 400, back);
    if (password != form->Get("password2"))
        return MessagePage("两次输入的密码不一致。", 400, back);
    if (password.empty())
        return MessagePage("请输入密码。", 400, back);
    // Every attempt that would hash a password counts, so one address cannot fill the table.
    if (!m_service.AllowRegistration(remoteAddress))
        return MessagePage("注册过于频繁，请稍后再试。", 429, back);
    std::string error, userText;
    if (!m_service.AddAccount(name, nickname, password, nullptr, nullptr, error, &userText))
        return MessagePage(userText, 400, back);
    // The page reports the new account to the log-in window through the "webgame" link.
    std::string page;
    if (!platform::ReadFileCapped(m_pagesFolder + "/registered.html", page, kMaxPageBytes))
        return MessagePage("注册成功。", 200);
    const std::string link = "webgame://lobby/?activation=ok&user=" + FormEscape(name) + "&";
    for (std::size_t at; (at = page.find("{{LINK}}")) != std::string::npos;)
        page.replace(at, 8, link);
    for (std::size_t at; (at = page.find("{{NAME}}")) != std::string::npos;)
        page.replace(at, 8, XmlEscape(name));
    return Html(std::move(page));
}

AccountReply CAccountHttp::Page(int urlId, const std::string& query) const
{
    const char* file = nullptr;
    switch (urlId)
    {
    case 14:
    case 36:
    case 37: file = "register.html"; break;
    case 15:
    case 52:
    case 53: file = "recover.html"; break;
    case 20: file = "agreement.html"; break;
    case 59: file = "reasons.html"; break;
    case 44: file = "logo.gif"; break;
    default: break;
    }
    std::string content;
    if (!file || !platform::ReadFileCapped(m_pagesFolder + "/" + file, content, kMaxPageBytes))
        return Html("<!DOCTYPE html><meta charset=\"utf-8\"><title>页面不存在</title><h1>页面不存在</h1>", 404);
    if (IsRegisterPage(urlId))
    {
        // The form comes back filled from a refusal's link; a query that does not parse fills nothing.
        const auto typed = CAccountForm::Parse(query, "nickname");
        const auto field = [&typed](const char* name)
        {
            const std::string value = typed ? typed->Get(name) : std::string();
            return IsCleanUtf8(value) ? XmlEscape(value) : std::string(); // a refused nickname's bad bytes are not shown
        };
        content = FillPage(content, {{"URLID", std::to_string(urlId)}, {"NAME", field("name")},
                                     {"NICKNAME", field("nickname")}});
    }
    AccountReply reply = Html(std::move(content));
    if (urlId == 44)
        reply.contentType = "image/gif";
    return reply;
}

} // namespace localserver
