// Ledgra: logs in at the account service over HTTPS (README.md) and keeps the account.
#include "outside/ledgra/LedgraObj.h"

#include "lobby/core/LobbyPaths.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/UiDispatcher.h"
#include "platform/XmlRead.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ledgra
{
namespace
{

// Turns the lobby's log-in, log-out and signature calls into form posts run on side threads, and
// reports log-in outcomes and signature updates to sinks as events. State, record, last error and
// settings are shared under m_lock, which is free while a request runs. A new log-in, a cancel, a
// log-out or an ended log-in raises m_generation; work under way remembers the number it started
// with and drops its result once the two differ. After a successful log-in a watch thread asks the
// service at intervals whether the log-in still stands. The destructor clears m_alive first, then
// joins the threads, then releases the sinks.
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kTotalTimeout = std::chrono::seconds(30);
// The log-out and the log-in check are short: the lobby's end waits for the log-out (also the
// one of the log-in before a new one). A log-in, a signature or a check under way is given up
// when the object goes (and a log-in or a signature when a log-out or a new log-in makes it
// stale), so the lobby's end waits for none of them.
constexpr auto kShortConnectTimeout = std::chrono::seconds(5);
constexpr auto kShortTotalTimeout = std::chrono::seconds(10);
// Applies when the cfg file has no checkSeconds value; CheckInterval clamps whichever value it
// gets.
constexpr int kDefaultCheckSeconds = 30;
// The check's answer when a later log-in of the account replaced this one (README.md).
constexpr int kLoggedInElsewhereResult = 11;
// The check's answer when the log-in ended otherwise (logged out, expired, disabled).
constexpr int kEndedResult = 4;
// The answer of a web log-in that sends the user back to the lobby (README.md).
constexpr int kReturnToLobbyResult = 10;
// The last error's text of a log-in given up (by Cancel or Logout).
constexpr const char* kCancelledText = "用户取消了登录。";

// Null and text that does not convert both give an empty string, so a caller cannot tell them from
// text that was empty.
std::string Utf8(const char* gbk)
{
    return gbk ? platform::GbkToUtf8(gbk).value_or(std::string()) : std::string();
}

// Used for text on its way into the records and the last error, which hold code page 936; a failed
// conversion gives an empty text.
std::string Gbk(const std::string& utf8)
{
    return platform::Utf8ToGbk(utf8).value_or(std::string());
}

// Copies a code page 936 text into a fixed field, cut on a character boundary.
template <std::size_t N> void CopyField(char (&field)[N], std::string_view gbk)
{
    // N - 1 keeps room for the terminator, and the memset zeroes the rest so nothing of an older,
    // longer text stays behind. In an 8-byte field at most 7 bytes may be used, so five two-byte
    // characters are cut to three, 6 bytes, and two zero bytes follow.
    const std::string_view cut = platform::GbkCut(gbk, N - 1);
    std::memset(field, 0, N);
    std::memcpy(field, cut.data(), cut.size());
}

// Percent-encodes byte by byte, so a UTF-8 character of three bytes becomes three escapes. A space
// becomes %20, not a plus sign, which lets ProxyUrl use the same function for a user name and
// password.
std::string Escape(std::string_view text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text)
    {
        // char may be signed: without the cast a byte from 0x80 up could be negative, and the
        // shift below would index kHex out of its range. The byte 0xE7 gives 14 and 7, so %E7.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out.push_back(c);
        else
            out += {'%', kHex[u >> 4], kHex[u & 15]};
    }
    return out;
}

// Values must come in as UTF-8 and are escaped here; names are written as they stand, so they must
// need no escaping. The pairs account = "a b" and ticket = "x&y" give account=a%20b&ticket=x%26y.
// An empty value still sends its name and the equals sign.
std::string Form(std::initializer_list<std::pair<const char*, std::string>> pairs)
{
    std::string body;
    for (const auto& [name, value] : pairs)
    {
        // The body is empty only before the first pair, so the separator lands between pairs and
        // not in front.
        if (!body.empty())
            body.push_back('&');
        body += name;
        body.push_back('=');
        body += Escape(value);
    }
    return body;
}

// A missing or empty element counts as 0, so a caller for whom 0 has a meaning must first test
// that the element is there. Trailing characters are ignored, so "12abc" gives 12, and a number
// too large stops at the limit of long long.
long long Number(const TiXmlElement* root, const char* name)
{
    const TiXmlElement* e = root->FirstChildElement(name);
    const char* text = e ? e->GetText() : nullptr;
    return text ? std::strtoll(text, nullptr, 10) : 0;
}

// The answer is parsed as UTF-8 and the records hold code page 936, so each text is converted
// here; a missing element reads as empty.
std::string Text(const TiXmlElement* root, const char* name)
{
    const TiXmlElement* e = root->FirstChildElement(name);
    const char* text = e ? e->GetText() : nullptr;
    return text ? Gbk(text) : std::string();
}

} // namespace

// True means only that the answer is well formed, not that the service agreed: callers must still
// look at out.result. The root name ties an answer to its request, so a "check" answer is not
// taken for a "logon" one. On false, out is blank, whatever it held before.
bool ParseAnswer(const std::string& xml, const char* root, ProtocolAnswer& out)
{
    out = ProtocolAnswer{};
    TiXmlDocument doc;
    std::string error;
    // The parser gets a C string, which ends at the first zero byte; without this test a body with
    // a zero inside would be judged by its front part alone.
    if (xml.find('\0') != std::string::npos || !platform::ParseXmlText(doc, xml.c_str(), TIXML_ENCODING_UTF8, error))
        return false;
    const TiXmlElement* e = doc.RootElement();
    // Number gives 0 for a missing element, and 0 is the result of success, so an answer without a
    // result must be refused here.
    if (!e || std::strcmp(e->Value(), root) != 0 || !e->FirstChildElement("result"))
        return false;
    // Kept as long long until the range is checked: 4294967296 cut to 32 bits would be 0 and pass
    // for success. Accepted are 0 to 5 and 10, and 11 only under the root "check".
    const long long result = Number(e, "result");
    const bool check = std::strcmp(root, "check") == 0;
    if (result < 0 ||
        (result > 5 && result != kReturnToLobbyResult && !(check && result == kLoggedInElsewhereResult)))
        return false;
    out.result = static_cast<int>(result);
    out.text = Text(e, "text");
    tagAccountUserInfo& r = out.record;
    // GetUserInfo copies the whole record over the caller's, size included, so the size has to be
    // right in here.
    r.size = sizeof r;
    r.userId = static_cast<std::int32_t>(Number(e, "userid"));
    CopyField(r.nickname, Text(e, "nickname"));
    CopyField(r.apiKey, Text(e, "apikey"));
    r.mobileUserId = static_cast<std::int32_t>(Number(e, "mobileuid"));
    r.currency = Number(e, "currency");
    // Any value other than 0 is stored as 1, so readers of the record meet only these two.
    r.gender = Number(e, "gender") != 0 ? 1 : 0;
    r.memberOrder = static_cast<std::int32_t>(Number(e, "memberorder"));
    r.experience = static_cast<std::uint32_t>(Number(e, "experience"));
    CopyField(r.account, Text(e, "account"));
    // The ticket is what later requests prove the log-in with; LogonHttp treats a log-on answer
    // whose ticket is empty as failed.
    CopyField(r.logonText, Text(e, "ticket"));
    CopyField(r.signature, Text(e, "signature"));
    r.secondUserId = static_cast<std::int32_t>(Number(e, "seconduserid"));
    CopyField(r.token, Text(e, "token"));
    return true;
}

// An empty result means that no proxy is used, and the callers turn it into ProxyMode::None. That
// is the outcome for a mode other than 2, a type other than 1 or 2, a port outside 1 to 65535 and
// an empty host, so an incomplete record leads to a direct connection and not to an error.
std::string ProxyUrl(const tagProxyRecord& proxy)
{
    if (proxy.mode != 2 || (proxy.type != 1 && proxy.type != 2) || proxy.port <= 0 || proxy.port > 65535)
        return {};
    // The record is filled by the caller and a full field may have no terminator, so the length is
    // bounded by the field's size, here and for the user and password.
    const std::string host(proxy.host, strnlen(proxy.host, sizeof proxy.host));
    if (host.empty())
        return {};
    const std::string user(proxy.user, strnlen(proxy.user, sizeof proxy.user));
    const std::string password(proxy.password, strnlen(proxy.password, sizeof proxy.password));
    // With socks5h the proxy resolves the host name, not this machine.
    std::string url = proxy.type == 1 ? "http://" : "socks5h://";
    // Escaping keeps an '@', ':' or '/' in the name or password from being read as part of the
    // address. A password without a user name is not used.
    if (!user.empty())
        url += Escape(user) + ":" + Escape(password) + "@";
    const bool ipv6 = host.find(':') != std::string::npos;
    url += (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(proxy.port);
    return url;
}

// The flag lives in its own shared block, so that requests and queued events can ask whether the
// object is still there without touching the object.
CLedgraObj::CLedgraObj() : m_alive(std::make_shared<std::atomic<bool>>(true)) {}

CLedgraObj::~CLedgraObj()
{
    // This must come before the joins: it makes each GivenUp probe answer true, so running
    // log-ins, signatures and checks stop early, and it turns queued events into no-ops.
    m_alive->store(false);
    std::thread watch;
    {
        // The stop is set under the lock so that Watch cannot miss it between testing the flag and
        // going to sleep. The thread is moved out and joined without the lock, because Watch needs
        // the lock to leave its loop.
        std::lock_guard lock(m_lock);
        m_stopWatch = true;
        watch.swap(m_watch);
    }
    m_watchWake.notify_all();
    if (watch.joinable())
        watch.join();
    // The workers take m_lock as well, so they too are joined with it free. One that has just
    // logged in may still call StartWatch, which starts nothing once m_stopWatch is set.
    std::vector<Request> threads;
    {
        std::lock_guard lock(m_lock);
        threads.swap(m_threads);
    }
    for (auto& request : threads)
        if (request.thread.joinable())
            request.thread.join();
    // Last, because a worker may still deliver an event to the sinks until it is joined. This
    // gives back the references AddSink took for sinks that were not removed.
    for (auto& [cookie, sink] : m_sinks)
        sink->Release();
}

// Each pointer is cast to the interface asked for before it becomes void*, since the bases of one
// object can lie at different addresses. IUnknownEx is reached by way of ILedgraObj to pick one of
// several bases. No reference is added here.
void* CLedgraObj::QueryInterface(const GUID* iid, DWORD version)
{
    if (IsInterfaceMatch(iid, version, IID_ILedgraObj, VER_ILedgraObj))
        return static_cast<ILedgraObj*>(this);
    if (IsInterfaceMatch(iid, version, IID_IAsyncDataContainer, VER_IAsyncDataContainer))
        return static_cast<IAsyncDataContainer*>(this);
    if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
        return static_cast<IUnknownEx*>(static_cast<ILedgraObj*>(this));
    return nullptr;
}

// The settings are copied; the lobby is kept as a bare pointer without a reference. The last byte
// of client is forced to zero because LogonHttp later reads the field as a C string.
bool CLedgraObj::Init(tagLedgraInit init, ILobby* lobby)
{
    std::lock_guard lock(m_lock);
    m_init = init;
    m_init.client[sizeof m_init.client - 1] = 0;
    m_lobby = lobby;
    return true;
}

// With no dispatcher set, Notify calls the sinks directly on whichever thread raised the event, a
// worker thread included.
void CLedgraObj::SetDispatcher(platform::IUiDispatcher* dispatcher)
{
    std::lock_guard lock(m_lock);
    m_dispatcher = dispatcher;
}

// Takes a reference that RemoveSink or the destructor gives back. A null sink gets 0. The same
// sink added twice gets two cookies and hears each event twice.
DWORD CLedgraObj::AddSink(IUnknownEx* sink)
{
    if (!sink)
        return 0;
    std::lock_guard lock(m_lock);
    sink->AddRef();
    const DWORD cookie = m_nextCookie++;
    m_sinks[cookie] = sink;
    return cookie;
}

bool CLedgraObj::RemoveSink(DWORD cookie)
{
    IUnknownEx* sink = nullptr;
    {
        std::lock_guard lock(m_lock);
        const auto it = m_sinks.find(cookie);
        if (it == m_sinks.end())
            return false;
        // The sink is released only after the lock is free, since the last Release may run the
        // sink's destructor, which may call back into this object. An event being delivered at
        // that moment holds its own reference and can still reach the sink.
        sink = it->second;
        m_sinks.erase(it);
    }
    sink->Release();
    return true;
}

// Works on a copy of the list, with a reference on each entry, and calls the sinks without the
// lock. A sink may therefore add or remove sinks, or ask for the state, from inside its event, and
// one removed meanwhile stays valid until its turn is over.
void CLedgraObj::NotifyNow(int event, int code)
{
    std::vector<IUnknownEx*> sinks;
    {
        std::lock_guard lock(m_lock);
        for (auto& [cookie, sink] : m_sinks)
        {
            sink->AddRef();
            sinks.push_back(sink);
        }
    }
    for (IUnknownEx* unknown : sinks)
    {
        if (auto* sink = static_cast<ILedgraSink*>(unknown->QueryInterface(&IID_ILedgraSink, VER_ILedgraSink)))
        {
            // An exception is held here so that the sinks after this one still hear the event and
            // the thread that delivers it goes on.
            try
            {
                sink->OnAccountEvent(event, code);
            }
            catch (...)
            {
                LAND_LOG(platform::LogLevel::Error, "ledgra", "an account sink threw on event %d", event);
            }
        }
        // Gives back the reference taken for the copy, also for a sink that does not offer
        // ILedgraSink and was passed over.
        unknown->Release();
    }
}

void CLedgraObj::Notify(int event, int code)
{
    platform::IUiDispatcher* dispatcher = nullptr;
    {
        std::lock_guard lock(m_lock);
        dispatcher = m_dispatcher;
    }
    if (!dispatcher)
    {
        NotifyNow(event, code);
        return;
    }
    // Posted even from the dispatcher thread, so that a call never sees its own event inside it.
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    (void)dispatcher->Post(
        [this, alive, event, code]
        {
            // The event may run long after it was posted. The weak pointer does not keep the flag
            // alive, and "this" is used only after the flag has been found and still reads true.
            const auto flag = alive.lock();
            if (flag && flag->load())
                NotifyNow(event, code);
        });
}

// Runs work on a thread of its own and keeps the thread in m_threads, so that the destructor can
// wait for it. Finished threads are collected only by the next call or by the destructor. The work
// must not throw, as nothing catches it at the top of the thread.
void CLedgraObj::RunAside(std::function<void()> work)
{
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(m_lock);
        // Threads that are done are joined here (outside the lock), so the list stays short.
        for (auto it = m_threads.begin(); it != m_threads.end();)
        {
            if (it->done->load())
            {
                finished.push_back(std::move(it->thread));
                it = m_threads.erase(it);
            }
            else
                ++it;
        }
        // Shared by the thread and its list entry, and set as the thread's last step, so joining a
        // thread marked done hardly waits.
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_threads.push_back({std::thread(
                                 [work = std::move(work), done]
                                 {
                                     work();
                                     done->store(true);
                                 }),
                             done});
    }
    for (auto& t : finished)
        t.join();
}

// The failure path for workers. The generation is compared under the same lock that writes the
// error and the state, so a stale request cannot overwrite those of a newer log-in. If generation
// 5 was cancelled, m_generation is 6 and nothing is stored or reported. The value is the user id
// for code 10, the minutes for code 2 and otherwise 0.
void CLedgraObj::FailFor(std::uint64_t generation, int code, const std::string& utf8Text, int value)
{
    {
        std::lock_guard lock(m_lock);
        if (generation != m_generation)
            return; // cancelled or started again meanwhile: this failure is no one's
        m_error = tagLedgraError{};
        m_error.code = code;
        m_error.value = value;
        CopyField(m_error.text, Gbk(utf8Text));
        m_state = kLedgraStateIdle;
    }
    Notify(kLedgraEventLogon, kLedgraLogonFailed);
}

// The failure path for calls made on the object itself, with no generation to compare. Code 8 is
// reported as a cancel, other codes as a failure. It takes m_lock, so callers release theirs
// first.
void CLedgraObj::Fail(int code, const std::string& utf8Text, int value)
{
    {
        std::lock_guard lock(m_lock);
        m_error = tagLedgraError{};
        m_error.code = code;
        m_error.value = value;
        CopyField(m_error.text, Gbk(utf8Text));
        m_state = kLedgraStateIdle;
    }
    Notify(kLedgraEventLogon, code == 8 ? kLedgraLogonCancelled : kLedgraLogonFailed);
}

// Makes the probe that a request asks while it runs. It holds its own share of the alive flag and
// reads that first, because m_lock and m_generation may be used only while the object exists. It
// takes m_lock, so it is called with the lock free.
std::function<bool()> CLedgraObj::GivenUp(std::uint64_t generation)
{
    return [this, alive = m_alive, generation]
    {
        if (!alive->load())
            return true;
        std::lock_guard lock(m_lock);
        return generation != m_generation;
    };
}

// Asked of the user's config for each request and not kept in the object.
std::string CLedgraObj::KeyPin()
{
    return lobby::CClientConfig::ForCurrentUser().GetString("account", "pinSha256", "");
}

std::chrono::seconds CLedgraObj::CheckInterval()
{
    const int seconds =
        lobby::CClientConfig::ForCurrentUser().GetInt("account", "checkSeconds", kDefaultCheckSeconds);
    // The lower bound keeps a value of 0 or less from turning the watch into a loop without pause;
    // the upper one keeps the check from going silent. 0 becomes 1 second and 86400 becomes 3600.
    return std::chrono::seconds(std::clamp(seconds, 1, 3600));
}

// Called after each successful log-in, but a thread already there is kept, so one watch serves all
// log-ins of the object. The test of m_stopWatch keeps a worker that finishes late from starting a
// thread the destructor would no longer join.
void CLedgraObj::StartWatch()
{
    std::lock_guard lock(m_lock);
    if (!m_watch.joinable() && !m_stopWatch)
        m_watch = std::thread([this] { Watch(); });
}

// The lock is held only to look at m_stopWatch and to wait. It is given up around CheckLogin,
// which takes it itself and then waits for the network. The wait comes first, so the first check
// is made one interval after the start.
void CLedgraObj::Watch()
{
    std::unique_lock lock(m_lock);
    while (!m_stopWatch)
    {
        lock.unlock();
        const std::chrono::seconds interval = CheckInterval(); // reads the cfg file: not under the lock
        lock.lock();
        // The condition is tested before sleeping and at each wake-up, so a stop set while the
        // lock was free is seen at once and a chance wake-up does not cut the interval short.
        if (m_watchWake.wait_for(lock, interval, [this] { return m_stopWatch; }))
            break;
        lock.unlock();
        CheckLogin();
        lock.lock();
    }
}

// Copies what the request needs under the lock, posts without it, then locks again and compares
// the generation before changing anything. When no one is logged in it returns without a request,
// so the watch can go on running after a log-out.
void CLedgraObj::CheckLogin()
{
    std::string base, account, ticket, proxyUrl;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_state != kLedgraStateLoggedIn)
            return;
        base = m_base;
        account = Utf8(m_record.account);
        ticket = std::string(m_record.logonText, strnlen(m_record.logonText, sizeof m_record.logonText));
        proxyUrl = ProxyUrl(m_proxy);
        generation = m_generation;
    }
    platform::HttpOptions options;
    options.connectTimeout = kShortConnectTimeout;
    options.totalTimeout = kShortTotalTimeout;
    // Redirects are not followed, so the account and ticket go only to the address the log-in was
    // made at.
    options.maxRedirects = 0;
    options.maxBodyBytes = 64 * 1024;
    options.failOnErrorStatus = false;
    options.pinSha256 = KeyPin();
    options.proxyMode = proxyUrl.empty() ? platform::ProxyMode::None : platform::ProxyMode::Explicit;
    options.proxy = proxyUrl;
    const auto response =
        platform::HttpPost(base + "/account/check", Form({{"account", account}, {"ticket", ticket}}),
                           "application/x-www-form-urlencoded", options, GivenUp(generation));
    ProtocolAnswer answer;
    // Only the service's word that the log-in has ended ends it: a network failure or a server
    // error leaves the player logged in.
    if (!response.Ok() || !ParseAnswer(response.body, "check", answer) ||
        (answer.result != kEndedResult && answer.result != kLoggedInElsewhereResult))
        return;
    {
        std::lock_guard lock(m_lock);
        if (generation != m_generation || m_state != kLedgraStateLoggedIn)
            return; // logged out or in again meanwhile
        // Makes a signature request still under way stale, so that its answer is not written into
        // a later record.
        ++m_generation;
        m_state = kLedgraStateIdle;
        m_record = tagAccountUserInfo{};
        m_error = tagLedgraError{};
        m_error.code = answer.result;
        // ParseAnswer has already converted this text to code page 936, so it is copied without
        // the conversion Fail makes.
        CopyField(m_error.text, answer.text);
    }
    LAND_LOG(platform::LogLevel::Info, "ledgra", "the service ended the log-in (answer %d)", answer.result);
    Notify(kLedgraEventLogon, kLedgraLogonEnded);
}

// This way in is refused for each call: the last error gets code 4 and the sinks hear a failed
// log-in.
bool CLedgraObj::LogonTcp(const char*, const char*, const char*, int, int, int)
{
    Fail(4, "不支持此登录方式，请使用网页登录。");
    return false;
}

// True means that the outcome comes as an event, and this holds for a bad address too. False, with
// no event, is returned for a null argument or while another log-in is under way. Texts come in
// code page 936 and are sent as UTF-8.
bool CLedgraObj::LogonHttp(const char* account, const char* password, const char* url, int /*kind*/, int mode)
{
    if (!account || !password || !url)
        return false;
    std::uint64_t generation = 0;
    tagLedgraInit init{};
    tagProxyRecord proxy{};
    std::shared_future<void> before;
    auto finished = std::make_shared<std::promise<void>>();
    struct
    {
        std::string base, account, ticket;
    } previous;
    {
        std::lock_guard lock(m_lock);
        if (m_state == kLedgraStateBusy)
            return false;
        generation = ++m_generation;
        // A new log-in ends the one before it at the service too: its ticket (and the page key
        // made from it) must not outlive the record forgotten here.
        if (m_state == kLedgraStateLoggedIn)
        {
            // Saved before the lines below overwrite m_base and clear m_record; afterwards the old
            // ticket could no longer be logged out.
            previous.base = m_base;
            previous.account = Utf8(m_record.account);
            previous.ticket = std::string(m_record.logonText, strnlen(m_record.logonText, sizeof m_record.logonText));
        }
        m_state = kLedgraStateBusy;
        // Each log-in takes the future of the one before and leaves its own in the same locked
        // step. This forms a chain in which requests go out one after another, even when log-ins
        // are cancelled and restarted quickly.
        before = m_lastLogon;
        m_lastLogon = finished->get_future().share();
        m_record = tagAccountUserInfo{};
        m_account = account;
        m_password = password;
        init = m_init;
        proxy = m_proxy;
        m_base = url;
        // The request paths begin with a slash, so those at the end of the address are dropped to
        // avoid a double one.
        while (!m_base.empty() && m_base.back() == '/')
            m_base.pop_back();
    }
    const std::string base = m_base; // only this thread writes it
    // Nothing is sent to an address that is not https.
    if (base.size() <= 8 || strncasecmp(base.c_str(), "https://", 8) != 0)
    {
        finished->set_value(); // nothing sent: the next log-on waits only for the one before
        Fail(7, "登录地址无效，请重新安装游戏大厅。");
        return true;
    }
    // Built here and not on the worker, because account and password are the caller's pointers and
    // may be gone once this call returns. The worker gets copies.
    const std::string body = Form({{"account", Utf8(account)},
                                   {"password", Utf8(password)},
                                   {"platid", std::to_string(init.platId)},
                                   {"tnid", std::to_string(init.tnid)},
                                   {"version", std::to_string(init.version)},
                                   {"client", Utf8(init.client)},
                                   {"mode", std::to_string(mode)}});
    platform::HttpOptions options;
    options.connectTimeout = kConnectTimeout;
    options.totalTimeout = kTotalTimeout;
    options.maxRedirects = 0;
    options.maxBodyBytes = 64 * 1024;
    // An error status thus still comes back as a response, which lets the worker tell a server
    // error from a refusal.
    options.failOnErrorStatus = false;
    options.pinSha256 = KeyPin();
    const std::string proxyUrl = ProxyUrl(proxy);
    options.proxyMode = proxyUrl.empty() ? platform::ProxyMode::None : platform::ProxyMode::Explicit;
    options.proxy = proxyUrl;
    RunAside(
        [this, generation, base, body, options, previous, givenUp = GivenUp(generation), before, finished,
         alive = [flag = m_alive] { return flag->load(); }]
        {
            // Set however this request ends: the next log-on goes out only then.
            struct Finish
            {
                // Tied to the scope so that each return below, and an exception too, sets the
                // promise. Were it left unset, the next log-in would wait for it.
                std::shared_ptr<std::promise<void>> promise;
                ~Finish() { promise->set_value(); }
            } finish{finished};
            // The log-on before this one (given up by now, or this one would not run) ends first,
            // within its own bound: a given-up request stops within about a second.
            if (before.valid())
                before.wait();
            if (!previous.ticket.empty())
            {
                // The log-out of the log-in before runs to its end (its ticket must die), within
                // the log-out's bound.
                platform::HttpOptions logoutOptions = options;
                logoutOptions.connectTimeout = kShortConnectTimeout;
                logoutOptions.totalTimeout = kShortTotalTimeout;
                const auto ended = platform::HttpPost(previous.base + "/account/logout",
                                                      Form({{"account", previous.account}, {"ticket", previous.ticket}}),
                                                      "application/x-www-form-urlencoded", logoutOptions);
                if (!ended.Ok())
                    LAND_LOG(platform::LogLevel::Warning, "ledgra", "log-out request failed: %s",
                             platform::HttpErrorName(ended.error));
            }
            if (givenUp())
                return; // cancelled, logged out or the object going: nothing is sent
            const platform::HttpResponse response = platform::HttpPost(
                base + "/account/logon", body, "application/x-www-form-urlencoded", options, givenUp);
            // A ticket that a dropped answer brought all the same is logged out (within the
            // log-out's bound), so that no log-in the lobby never took stays live at the service;
            // not when the object is going, whose end stays quick.
            const auto logOutDropped = [&](const ProtocolAnswer& dropped)
            {
                // Only an answer with result 0 and a ticket opened a log-in at the service; for
                // others there is nothing to log out.
                if (!alive() || dropped.result != 0 || dropped.record.logonText[0] == 0)
                    return;
                platform::HttpOptions logoutOptions = options;
                logoutOptions.connectTimeout = kShortConnectTimeout;
                logoutOptions.totalTimeout = kShortTotalTimeout;
                const std::string ticket(dropped.record.logonText,
                                         strnlen(dropped.record.logonText, sizeof dropped.record.logonText));
                const auto ended = platform::HttpPost(
                    base + "/account/logout", Form({{"account", Utf8(dropped.record.account)}, {"ticket", ticket}}),
                    "application/x-www-form-urlencoded", logoutOptions);
                if (!ended.Ok())
                    LAND_LOG(platform::LogLevel::Warning, "ledgra", "log-out of a dropped log-on failed: %s",
                             platform::HttpErrorName(ended.error));
            };
            ProtocolAnswer answer;
            // Asked again after the request, because a cancel can come while the answer is already
            // arriving.
            if (givenUp())
            {
                // Cancelled: the answer is dropped.
                if (response.Ok() && ParseAnswer(response.body, "logon", answer))
                    logOutDropped(answer);
                return;
            }
            if (!response.Ok())
            {
                LAND_LOG(platform::LogLevel::Warning, "ledgra", "log-on request failed: %s (%s)",
                         platform::HttpErrorName(response.error), response.message.c_str());
                FailFor(generation, 7, "连接登录服务器失败，请检查网络设置后重试。");
                return;
            }
            if (!ParseAnswer(response.body, "logon", answer))
            {
                // The service was reached but its answer cannot be read, so the status decides:
                // 503 gives code 5, while 404, or 200 with some other page, gives code 4.
                const int code = response.head.status >= 500 ? 5 : 4;
                FailFor(generation, code, code == 5 ? "登录服务器出错，请稍后再试。" : "登录请求被拒绝。");
                return;
            }
            if (answer.result == kReturnToLobbyResult)
            {
                // The web log-in sends the user back to the lobby: a failure whose last error has
                // code 10 and the user id for the lobby's return page.
                if (answer.record.userId <= 0)
                {
                    FailFor(generation, 5, "登录服务器出错，请稍后再试。");
                    return;
                }
                // FailFor expects UTF-8 and converts back to code page 936 when it stores the
                // text, so the answer's text is converted here first.
                std::string text = platform::GbkToUtf8(answer.text).value_or(std::string());
                FailFor(generation, kReturnToLobbyResult, text.empty() ? "请返回游戏大厅。" : text, answer.record.userId);
                return;
            }
            if (answer.result != 0 || answer.record.userId == 0 || answer.record.logonText[0] == 0)
            {
                // Result 0 without a user id or a ticket is no usable log-in and is reported as
                // code 5. Other results keep their own number.
                const int code = answer.result != 0 ? answer.result : 5;
                std::string text = platform::GbkToUtf8(answer.text).value_or(std::string());
                if (text.empty())
                    text = "登录失败，请稍后再试。";
                int minutes = 0;
                if (code == 2)
                {
                    // The lock's minutes, as the text gives them.
                    const auto digit = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
                    // Reads the first run of digits: a text with "15" in it gives 15, one without
                    // digits gives 0. The search cannot hit the middle of a Chinese character, as
                    // the bytes of such a character in UTF-8 are all 0x80 or above.
                    minutes = digit == text.end() ? 0 : std::atoi(&*digit);
                }
                FailFor(generation, code, text, minutes);
                return;
            }
            {
                // The last comparison and the storing share one lock, so a cancel comes either
                // before, and the answer is dropped, or after, and finds a finished log-in. The
                // lock is a unique_lock because it must be released before logOutDropped goes to
                // the network.
                std::unique_lock lock(m_lock);
                if (generation != m_generation)
                {
                    lock.unlock();
                    logOutDropped(answer); // cancelled as the answer came
                    return;
                }
                m_record = answer.record;
                m_error = tagLedgraError{};
                m_state = kLedgraStateLoggedIn;
            }
            // Both calls take m_lock and so stand outside the block. By now the record and state
            // are in place, so a sink that asks for them in its event finds them.
            StartWatch();
            Notify(kLedgraEventLogon, kLedgraLogonOk);
        });
    return true;
}

void CLedgraObj::Cancel()
{
    {
        std::lock_guard lock(m_lock);
        if (m_state != kLedgraStateBusy)
            return;
        // From here on the worker's result is stale, so the cancel reported below is the only
        // outcome the sinks hear of this log-in. Outside a log-in under way, Cancel does nothing.
        ++m_generation;
    }
    Fail(8, kCancelledText);
}

// Gives back the account and password as they were passed to the last LogonHttp, not the account
// name the service answered with. Both must fit with their terminators, so a password of 8 bytes
// needs a passwordSize of at least 9; otherwise neither buffer is written. The flag is left
// untouched.
bool CLedgraObj::GetAccount(char* account, int accountSize, char* password, int passwordSize, int* /*flag*/)
{
    std::lock_guard lock(m_lock);
    if (!account || !password || accountSize <= 0 || passwordSize <= 0 || m_account.empty() || m_password.empty() ||
        m_account.size() >= static_cast<std::size_t>(accountSize) ||
        m_password.size() >= static_cast<std::size_t>(passwordSize))
        return false;
    std::memcpy(account, m_account.c_str(), m_account.size() + 1);
    std::memcpy(password, m_password.c_str(), m_password.size() + 1);
    return true;
}

int CLedgraObj::GetState()
{
    std::lock_guard lock(m_lock);
    return m_state;
}

// The caller must set info->size before the call. A different size means another layout of the
// structure, and copying the record would then not fit it.
bool CLedgraObj::GetUserInfo(tagAccountUserInfo* info)
{
    std::lock_guard lock(m_lock);
    if (!info || info->size != static_cast<std::int32_t>(sizeof *info) || m_state != kLedgraStateLoggedIn)
        return false;
    *info = m_record;
    return true;
}

// Reading does not clear the error. A successful log-in does, so after one the code is 0.
bool CLedgraObj::GetLastError(tagLedgraError* out)
{
    if (!out)
        return false;
    std::lock_guard lock(m_lock);
    *out = m_error;
    return true;
}

bool CLedgraObj::GetMessageBox(tagLedgraMessageBox*)
{
    return false;
}

// Counts from the next request on, as one under way works with the proxy it copied at its start.
bool CLedgraObj::SetProxy(tagProxyRecord proxy)
{
    std::lock_guard lock(m_lock);
    m_proxy = proxy;
    return true;
}

bool CLedgraObj::IsTryBrowserProxy()
{
    return false;
}

bool CLedgraObj::IsGuest()
{
    // Member order 0 is a guest's; with no account logged in there is no guest either.
    std::lock_guard lock(m_lock);
    return m_state == kLedgraStateLoggedIn && m_record.memberOrder == 0;
}

// The object is idle at once, whatever the service answers, and the call returns true in each
// case. Ending a finished log-in raises no event; only one under way is reported, as cancelled.
bool CLedgraObj::Logout()
{
    std::string base, account, ticket, proxyUrl;
    {
        std::unique_lock lock(m_lock);
        // Raised in each state, so that a log-in, a signature or a check under way drops its
        // answer.
        ++m_generation;
        const int state = m_state;
        m_state = kLedgraStateIdle;
        if (state == kLedgraStateBusy)
        {
            // A log-in under way ends as a cancel ends it: its answer is dropped and the sinks
            // hear the cancel, as they hear of every log-in taken.
            lock.unlock();
            Fail(8, kCancelledText);
            return true;
        }
        if (state != kLedgraStateLoggedIn)
            return true;
        // Copied before the record is cleared, since the request needs the account and ticket
        // afterwards.
        base = m_base;
        account = Utf8(m_record.account);
        ticket = std::string(m_record.logonText, strnlen(m_record.logonText, sizeof m_record.logonText));
        proxyUrl = ProxyUrl(m_proxy);
        m_record = tagAccountUserInfo{};
    }
    platform::HttpOptions options;
    options.connectTimeout = kShortConnectTimeout;
    options.totalTimeout = kShortTotalTimeout;
    options.maxRedirects = 0;
    options.failOnErrorStatus = false;
    options.pinSha256 = KeyPin();
    options.proxyMode = proxyUrl.empty() ? platform::ProxyMode::None : platform::ProxyMode::Explicit;
    options.proxy = proxyUrl;
    const std::string body = Form({{"account", account}, {"ticket", ticket}});
    // The work has no GivenUp probe and does not use the object, so neither a new log-in nor the
    // object's end cuts it short. Its outcome is only logged.
    RunAside(
        [base, body, options]
        {
            const auto response =
                platform::HttpPost(base + "/account/logout", body, "application/x-www-form-urlencoded", options);
            if (!response.Ok())
                LAND_LOG(platform::LogLevel::Warning, "ledgra", "log-out request failed: %s",
                         platform::HttpErrorName(response.error));
        });
    return true;
}

// True means that the request was started, not that the signature was stored. Success shows as a
// record event, a failure only in the log. Kinds other than 1 are refused, as is a call with no
// one logged in.
bool CLedgraObj::SetSignature(int kind, const char* text, int size)
{
    if (kind != 1 || !text || size <= 0)
        return false;
    std::string base, account, ticket, proxyUrl;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_state != kLedgraStateLoggedIn)
            return false;
        base = m_base;
        account = Utf8(m_record.account);
        ticket = std::string(m_record.logonText, strnlen(m_record.logonText, sizeof m_record.logonText));
        proxyUrl = ProxyUrl(m_proxy);
        generation = m_generation;
    }
    // The size is that of the caller's buffer, terminator included, so reading stops there and at
    // most size - 1 bytes are kept. With size 8, a text of 7 bytes passes whole, while 8 bytes
    // without a terminator lose the last character.
    const std::string signature(platform::GbkCut(std::string_view(text, strnlen(text, static_cast<std::size_t>(size))),
                                                 static_cast<std::size_t>(size) - 1));
    platform::HttpOptions options;
    options.connectTimeout = kConnectTimeout;
    options.totalTimeout = kTotalTimeout;
    options.maxRedirects = 0;
    options.failOnErrorStatus = false;
    options.pinSha256 = KeyPin();
    options.proxyMode = proxyUrl.empty() ? platform::ProxyMode::None : platform::ProxyMode::Explicit;
    options.proxy = proxyUrl;
    const std::string body = Form({{"account", account}, {"ticket", ticket}, {"signature", Utf8(signature.c_str())}});
    RunAside(
        [this, base, body, options, generation, givenUp = GivenUp(generation)]
        {
            const auto response = platform::HttpPost(base + "/account/signature", body,
                                                     "application/x-www-form-urlencoded", options, givenUp);
            if (givenUp())
                return; // logged out, in again, or the object going: the answer no longer counts
            ProtocolAnswer answer;
            if (!response.Ok() || !ParseAnswer(response.body, "signature", answer) || answer.result != 0)
            {
                LAND_LOG(platform::LogLevel::Warning, "ledgra", "the signature was not stored");
                return;
            }
            {
                std::lock_guard lock(m_lock);
                // Compared again under the lock, since a log-out may come between the probe above
                // and this point, and the signature would then land in a cleared or different
                // record.
                if (generation != m_generation || m_state != kLedgraStateLoggedIn)
                    return;
                // Stores the text the service answered with, which may differ from the one sent.
                CopyField(m_record.signature, answer.text);
            }
            Notify(kLedgraEventRecord, 5);
        });
    return true;
}

} // namespace ledgra
