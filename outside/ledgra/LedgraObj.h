// CLedgraObj: Ledgra's account service over the platform HTTP layer.
#pragma once

#include "outside/ledgra/ILedgra.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ledgra
{

// The fields of a protocol answer, texts already in code page 936.
struct ProtocolAnswer
{
    int result = 5;
    std::string text;
    tagAccountUserInfo record{};
};

// Reads the service's XML answer (root `root`). False when it is not one.
[[nodiscard]] bool ParseAnswer(const std::string& xml, const char* root, ProtocolAnswer& out);

// The proxy address of a record for the HTTP layer ("" for none): mode 2 with type 1
// "http://[user:password@]host:port", type 2 "socks5h://...".
[[nodiscard]] std::string ProxyUrl(const tagProxyRecord& proxy);

class CLedgraObj : public ILedgraObj, public IAsyncDataContainer
{
public:
    CLedgraObj();
    virtual ~CLedgraObj();
    CLedgraObj(const CLedgraObj&) = delete;
    CLedgraObj& operator=(const CLedgraObj&) = delete;

    void* QueryInterface(const GUID* iid, DWORD version) override;

    bool Init(tagLedgraInit init, ILobby* lobby) override;
    bool LogonTcp(const char* account, const char* password, const char* address, int port, int kind,
                  int mode) override;
    bool LogonHttp(const char* account, const char* password, const char* url, int kind, int mode) override;
    bool GetAccount(char* account, int accountSize, char* password, int passwordSize, int* flag) override;
    int GetState() override;
    bool GetUserInfo(tagAccountUserInfo* info) override;
    bool GetLastError(tagLedgraError* out) override;
    bool GetMessageBox(tagLedgraMessageBox* out) override;
    bool SetProxy(tagProxyRecord proxy) override;
    bool IsTryBrowserProxy() override;
    bool IsGuest() override;
    bool Logout() override;
    void Cancel() override;
    bool SetSignature(int kind, const char* text, int size) override;
    void SetDispatcher(platform::IUiDispatcher* dispatcher) override;

    DWORD AddSink(IUnknownEx* sink) override;
    bool RemoveSink(DWORD cookie) override;

private:
    // Runs `work` on a thread of its own (joined by the destructor or the next call).
    void RunAside(std::function<void()> work);
    // Hands `event` to every sink on the dispatcher thread (at once without a dispatcher).
    void Notify(int event, int code);
    void NotifyNow(int event, int code);
    void Fail(int code, const std::string& utf8Text, int value = 0);
    // Fail for the request of log-in `generation`: nothing when that log-in is stale by now.
    void FailFor(std::uint64_t generation, int code, const std::string& utf8Text, int value = 0);
    // For a request of log-in `generation`: true once the object is going away or a cancel, a
    // log-out or a new log-in has made that log-in stale. Asked on the request's thread.
    [[nodiscard]] std::function<bool()> GivenUp(std::uint64_t generation);
    // The service's https address without a trailing '/', or "" when not https.
    [[nodiscard]] std::string ServiceBase() const;
    // The key pin of cfg [account] pinSha256.
    [[nodiscard]] static std::string KeyPin();
    // How often a log-in is checked at the service: cfg [account] checkSeconds.
    [[nodiscard]] static std::chrono::seconds CheckInterval();
    // Starts the thread that checks the log-in, once.
    void StartWatch();
    // The checking thread: while the object lives, asks the service about the current log-in
    // every CheckInterval.
    void Watch();
    // One check of the current log-in; ends it here when the service says it has ended.
    void CheckLogin();

    mutable std::mutex m_lock;                 // guards everything below
    platform::IUiDispatcher* m_dispatcher = nullptr;
    tagLedgraInit m_init{};
    ILobby* m_lobby = nullptr;
    tagProxyRecord m_proxy{};
    int m_state = kLedgraStateIdle;
    std::uint64_t m_generation = 0;            // counts log-ins and cancels; stale answers are dropped
    std::string m_base;                        // the service of the current log-in
    std::string m_account, m_password;         // of the current log-in, code page 936
    tagAccountUserInfo m_record{};             // valid in kLedgraStateLoggedIn
    tagLedgraError m_error{};
    std::map<DWORD, IUnknownEx*> m_sinks;      // by cookie, one reference each
    DWORD m_nextCookie = 1;
    struct Request
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done; // set as the thread's last step
    };
    std::vector<Request> m_threads;            // requests under way, and done ones not joined yet
    std::shared_ptr<std::atomic<bool>> m_alive; // false once the object is going away
    std::thread m_watch;                        // the log-in check (Watch), started at the first log-in
    std::condition_variable m_watchWake;        // with m_lock: wakes Watch early when m_stopWatch is set
    bool m_stopWatch = false;
    // Ready once the latest log-on request has finished or been given up (its ticket, if a
    // given-up one got one, logged out): the next log-on is sent only then, so the service never
    // takes two log-ons of this object at once nor a dropped one after the one kept.
    std::shared_future<void> m_lastLogon;
};

} // namespace ledgra
