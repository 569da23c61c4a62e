/*
 * Sends requests to a logon server over one Wirrand client socket and hands the replies to the
 * host's sink. SendBody turns a request into a packet; a reply goes from OnRecv on a network
 * thread through the MessageRelay to Dispatch on the host's thread, where MainCmd picks the sink
 * method. Connect and close reports bypass the relay: they run on the reporting thread and use
 * atomic flags shared with the host's calls to decide what is told and whether one proxy retry
 * follows. Init must precede Connect, and Uninit stops the threads before the socket is destroyed.
 */
#include "net/ketrin/LogonModule.h"
#include "platform/Log.h"

#include "net/relay/MessageRelay.h"
#include "net/wirrand/WirrandApi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace TXR
{

// ---- browser proxy -----------------------------------------------------------------------------

int ParseProxyList(std::string list, std::string scheme, std::string& host, int& port)
{
    // Both results are reset first, so an empty list leaves an empty host and port 0 beside the
    // -1.
    host.clear();
    port = 0;
    if (list.empty())
        return -1;
    // List and scheme are both upper-cased so the search below ignores case. The cast matters:
    // toupper is undefined for negative char values.
    for (char& c : list)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : scheme)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string entry = list;
    // The "=" keeps HTTP from matching HTTPS. In "HTTPS=PROXY:8443 HTTP=PROXY:8080" the search for
    // "HTTP=" hits at 17, the value starts at 22 and runs to the end, giving "PROXY:8080". A plain
    // "PROXY:3128" has no match and is used whole.
    const std::size_t at = list.find(scheme + "=");
    if (at != std::string::npos)
    {
        const std::size_t from = at + scheme.size() + 1;
        const std::size_t end = list.find(' ', from);
        entry = list.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    // Reads leading digits and stops at the first other character; no digits give 0. The limit is
    // tested inside the loop, so a long digit string cannot overflow: 99999 passes as 9999, then
    // exceeds 65535 at the fifth digit and yields 0.
    const auto readPort = [](const std::string& text)
    {
        long value = 0;
        for (char c : text)
        {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                break;
            value = value * 10 + (c - '0');
            if (value > 65535)
                return 0;
        }
        return static_cast<int>(value);
    };
    const std::size_t colon = entry.find(':');
    // Without a colon the entry is taken as a port alone: "3128" gives an empty host and port
    // 3128, still with result 3.
    if (colon == std::string::npos)
    {
        port = readPort(entry);
        return 3;
    }
    host = entry.substr(0, colon);
    port = readPort(entry.substr(colon + 1));
    return 3;
}

int QueryProxyFromIE(const char* scheme, std::string& host, int& port)
{
    const char* value = std::getenv("http_proxy");
    if (!value || !*value)
        value = std::getenv("HTTP_PROXY");
    if (!value || !*value)
        return 1; // direct access
    std::string text = value;
    if (const auto s = text.find("://"); s != std::string::npos)
        text = text.substr(s + 3);
    if (const auto slash = text.find('/'); slash != std::string::npos)
        text.resize(slash);
    // The last @ is the separator, so an @ within the credentials does not end up in the host.
    if (const auto at = text.rfind('@'); at != std::string::npos)
        text = text.substr(at + 1); // credentials are not used for the retry
    return ParseProxyList(text, scheme ? scheme : "HTTP", host, port);
}

namespace
{

// ---- the socket library, loaded once per process beside the executable ----

std::mutex g_libraryLock;
// Set by the first successful load and never cleared; read and written under g_libraryLock.
IWirrandFactory* g_factory = nullptr;

// Returns the shared factory, loading the library on first use. A failure is not remembered, so a
// later Init tries again.
IWirrandFactory* LoadWirrand()
{
    std::lock_guard<std::mutex> hold(g_libraryLock);
    if (g_factory)
        return g_factory;
    char exe[PATH_MAX] = {};
    // readlink adds no terminator; the length it returns is what bounds the string below.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return nullptr;
    std::string path(exe, static_cast<std::size_t>(n));
    // Keeps the directory with its slash, so dlopen gets a full path and does not go through the
    // library search path.
    path = path.substr(0, path.rfind('/') + 1) + "libWirrand.so";
    // Kept loaded for the life of the process, like the other modules that use it.
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
    {
        LAND_LOG(platform::LogLevel::Error, "ketrin", "cannot load %s: %s", path.c_str(), ::dlerror());
        return nullptr;
    }
    auto fn = reinterpret_cast<WirrandFactoryFn>(::dlsym(lib, "WirrandFactory"));
    if (!fn)
    {
        LAND_LOG(platform::LogLevel::Warning, "ketrin", "%s has no WirrandFactory", path.c_str());
        return nullptr;
    }
    g_factory = fn();
    return g_factory;
}

// Guards the hook itself, not the time it runs.
std::mutex g_hookLock;
std::function<void(ConnectStep)> g_connectStepHook;

// Calls a copy of the hook with the lock released. A hook may block until another thread reaches
// its own step, and that thread has to get through here too; holding the lock during the call
// would deadlock them.
void RunConnectStepHook(ConnectStep step)
{
    std::function<void(ConnectStep)> hook;
    {
        std::lock_guard<std::mutex> hold(g_hookLock);
        hook = g_connectStepHook;
    }
    if (hook)
        hook(step);
}

// Copies at most N bytes, so a short body leaves zeros behind it and a long one is cut. A 3-byte
// body in a 76-byte record leaves 73 zeros; a 600-byte body in a 504-byte record loses its last 96
// bytes.
template <std::size_t N> LogonRecord<N> Take(const std::uint8_t* body, std::size_t len)
{
    LogonRecord<N> r;
    std::memset(r.bytes, 0, N);
    if (body)
        std::memcpy(r.bytes, body, std::min(N, len));
    return r;
}

} // namespace

void SetConnectStepHook(std::function<void(ConnectStep)> hook)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_connectStepHook = std::move(hook);
}

// One host-side module with one socket, which reports back through the second base class. Host
// calls and socket callbacks run on different threads, so the flags they share are atomic, and
// m_lock covers the steps that must appear as one.
class CClientLogonModule : public ILogonModule, public TcpClientServiceInterface
{
public:
    CClientLogonModule() = default;
    CClientLogonModule(const CClientLogonModule&) = delete;
    CClientLogonModule& operator=(const CClientLogonModule&) = delete;
    virtual ~CClientLogonModule() { Uninit(); }

    // Hands out the pointer without adding a reference. The cast picks the ILogonModule base
    // explicitly, since a void pointer no longer knows which of the two bases it points to.
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, IID_ILogonModule, VER_ILogonModule) ||
            IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
            return static_cast<ILogonModule*>(this);
        return nullptr;
    }

    // ---- ILogonModule

    bool Init(ILogonModuleSink* sink, platform::IUiDispatcher* ui) override
    {
        // Refused before Uninit runs, so a call without a dispatcher leaves an earlier setup
        // working.
        if (!ui)
            return false;
        Uninit();
        m_sink = sink;
        // The relay exists before the socket does, so OnRecv has somewhere to hand the first
        // packet. If a later step fails, the parts already made stay until Uninit or the next Init
        // removes them.
        m_relay =
            std::make_unique<net::MessageRelay>(*ui, [this](const PacketHeader& h, const std::uint8_t* body,
                                                            std::size_t len) { Dispatch(h, body, len); });
        std::memset(m_text, 0, sizeof(m_text));
        m_factory = LoadWirrand();
        if (!m_factory)
            return false;
        m_client = static_cast<TcpClientInterface*>(m_factory->CreateSocket(1));
        if (!m_client)
            return false;
        TcpClientParam param{this, 40960};
        // Uninit above left this set; until it is cleared, StartWorker starts nothing.
        m_stopping = false;
        return m_client->Init(&param) == 0;
    }

    // Returns true if there was something to tear down, judged by the relay. A second call finds
    // neither relay nor socket and returns false.
    bool Uninit() override
    {
        const bool had = m_relay != nullptr;
        m_stopping = true;
        // The relay first: a network thread waiting on the host's thread is released, so the
        // joins below cannot wait on this (host) thread.
        if (m_relay)
            m_relay->Close();
        if (m_client)
        {
            // Set before Close, so the close report that Close may cause is not passed to the
            // host.
            m_hostClosed = true;
            m_client->Close(false);
        }
        // Workers use m_client, so they must be finished before it is destroyed.
        JoinWorkers();
        if (m_client)
        {
            m_factory->DestroySocket(m_client);
            m_client = nullptr;
        }
        // Last, because OnRecv reads m_relay for as long as the socket can deliver packets.
        m_relay.reset();
        return had;
    }

    // A nonzero type also rules out the browser proxy retry in OnConnect; type 0 allows it again.
    void SetProxy(const char* host, int port, const char* user, const char* password, int type) override
    {
        if (m_client)
            m_client->SetProxy(host, port, user, password, type);
        m_proxyGiven = type != 0;
    }

    // Only stores the target; the socket sees it when an attempt starts. A null host becomes empty
    // and a longer one is cut at 259 characters.
    bool SetServer(const char* host, int port, int) override
    {
        m_host.assign(host ? host : "", host ? strnlen(host, 259) : 0);
        m_port = static_cast<std::uint16_t>(port);
        return true;
    }

    bool Connect() override
    {
        if (!m_client)
            return false;
        m_fallback = false;
        m_hostClosed = false;
        // The count tells whether an outcome arrived while the socket's Connect ran. If it was 4
        // before and is 5 afterwards, the outcome has been handled and must not be marked pending;
        // if it is still 4, the mark is set for OnConnect to take.
        const unsigned before = m_outcomes.load();
        if (m_client->Connect(m_host.c_str(), m_port) != 0)
            return false;
        // The network thread may report the outcome from here on. It counts it and takes the
        // pending mark under this lock, so either its outcome is counted already (nothing is
        // pending) or it finds the mark set below.
        std::lock_guard<std::mutex> hold(m_lock);
        const bool toCome = m_outcomes.load() == before;
        RunConnectStepHook(ConnectStep::Decided);
        if (toCome)
            m_pending = true;
        return true;
    }

    bool ConnectAsync() override
    {
        if (!m_client)
            return false;
        // Marked before the worker starts, since the worker may report its outcome at once.
        // OnConnect needs the mark to allow the retry.
        m_pending = true;
        m_fallback = false;
        m_hostClosed = false;
        StartWorker();
        return true;
    }

    // In the SendCmd methods the number is the MainCmd. 20, 21, 102 and 103 go out with ExtCmd 2,
    // the others with 0.
    bool SendCmd20(LogonRecord<120> r) override { return SendBody(20, 2, r.bytes, sizeof(r)); }
    bool SendCmd21(LogonRecord<120> r) override { return SendBody(21, 2, r.bytes, sizeof(r)); }
    bool SendCmd41(LogonRecord<1064> r) override { return SendBody(41, 0, r.bytes, sizeof(r)); }

    // The mode fixes both length and command: mode 0 takes exactly 292 bytes as MainCmd 22, mode 1
    // exactly 624 as MainCmd 45. A null body, another length or another mode returns false and
    // sends nothing.
    bool SendRecord(const void* body, int length, int mode) override
    {
        if (!body || (mode == 0 && length != 292) || (mode == 1 && length != 624) || (mode != 0 && mode != 1))
            return false;
        return SendBody(mode == 0 ? 22 : 45, 0, body, length);
    }

    // Mode 0 ignores the text and sends a single zero byte as MainCmd 27; mode 1 sends a full
    // record as MainCmd 44.
    bool SendText(int mode, const char* text) override
    {
        if (mode == 0)
        {
            const BYTE zero = 0;
            return SendBody(27, 0, &zero, 1);
        }
        if (mode != 1)
            return false;
        // The record starts out zeroed, so a null text sends zeros. At most 19 characters fill
        // offsets 36 to 54, which leaves offset 55 zero as a terminator.
        LogonRequest624 request;
        if (text)
            std::memcpy(request.head + 36, text, strnlen(text, 19));
        std::uint8_t bytes[624];
        std::memcpy(bytes, &request, sizeof(bytes)); // the record holds only bytes and LE-free zeros
        return SendBody(44, 0, bytes, sizeof(bytes));
    }

    bool SendCmd101(LogonRecord<36> r) override { return SendBody(101, 0, r.bytes, sizeof(r)); }
    void Close() override
    {
        if (!m_client)
            return;
        // Stays set until the next Connect or ConnectAsync, so close reports that arrive late are
        // dropped too.
        m_hostClosed = true;
        m_client->Close(false);
    }
    bool IsConnected() override { return m_client && m_client->IsConnected(); }
    bool SendCmd23(LogonRecord<116> r) override { return SendBody(23, 0, r.bytes, sizeof(r)); }
    bool SendCmd24(LogonRecord<44> r) override { return SendBody(24, 0, r.bytes, sizeof(r)); }
    bool SendCmd25(LogonRecord<76> r) override { return SendBody(25, 0, r.bytes, sizeof(r)); }
    bool SendCmd26(LogonRecord<72> r) override { return SendBody(26, 0, r.bytes, sizeof(r)); }
    bool SendCmd50(LogonRecord<80> r) override { return SendBody(50, 0, r.bytes, sizeof(r)); }
    char* GetTextBuffer() override { return m_text; }
    bool SendCmd102(LogonRecord<84> r) override { return SendBody(102, 2, r.bytes, sizeof(r)); }
    bool SendCmd103(LogonRecord<120> r) override { return SendBody(103, 2, r.bytes, sizeof(r)); }
    bool SendProbe() override
    {
        std::uint8_t probe[36];
        std::memset(probe, 0x65, sizeof(probe));
        return SendBody(104, 0, probe, sizeof(probe));
    }
    bool GetFlag() override { return m_fallback; }
    void SetBrowserProxyFallback(bool enabled) override { m_browserFallback = enabled; }

    // ---- TcpClientServiceInterface (client threads)

    void OnConnect(int code) override
    {
        RunConnectStepHook(ConnectStep::OutcomeComes);
        bool pending = false;
        {
            // Trying first changes nothing in the locking; it only lets the hook learn that the
            // outcome has to wait.
            std::unique_lock<std::mutex> hold(m_lock, std::try_to_lock);
            if (!hold.owns_lock())
            {
                RunConnectStepHook(ConnectStep::OutcomeWaits);
                hold.lock();
            }
            // Counting the outcome and taking the mark happen under one lock, so Connect sees
            // either both or neither.
            ++m_outcomes;
            pending = m_pending.exchange(false);
        }
        if (code == 2)
        {
            // Arms OnClose for this link before the host hears of it, so a close that follows
            // directly is still reported.
            m_linkReported = false;
            ReportConnect(true);
            return;
        }
        m_linkReported = true; // no link came up: the socket's close reports are not the host's
        if (m_proxyGiven)
        {
            ReportConnect(false);
            return;
        }
        // A pending direct attempt may be retried once; the retry's own failure ends below.
        if (pending && !m_fallback)
        {
            std::string host;
            int port = 0;
            // With the fallback off, -1 takes the same path as finding no proxy: the failure is
            // reported straight away.
            const int found = m_browserFallback ? QueryProxyFromIE("HTTP", host, port) : -1;
            if (found == 3 && !m_stopping)
            {
                // The proxy and both flags are in place before the worker starts, because its
                // outcome may come back into this method immediately.
                m_client->SetProxy(host.c_str(), port, "", "", 1);
                m_fallback = true;
                m_pending = true; // the retry's outcome is still to come
                StartWorker();
                return;
            }
            ReportConnect(false);
            return;
        }
        // The fallback attempt (or a failure reported during Connect) failed.
        try
        {
            m_client->Close(false);
        }
        catch (...)
        {
        }
        // Cleared before the report, so a host that calls GetFlag from its callback gets false.
        // The empty proxy makes the next attempt direct again.
        m_fallback = false;
        m_client->SetProxy("", 0, "", "", 0);
        ReportConnect(false);
    }

    // The exchange comes last in the condition below, so a close passed over because of a pending
    // connect or the host's own close does not use up the link's single report.
    void OnClose(int) override
    {
        // One report per link, none for the host's own close or while a connect is pending.
        if (m_pending || m_hostClosed || m_linkReported.exchange(true))
            return;
        if (!m_sink)
            return;
        try
        {
            m_sink->OnClose();
        }
        catch (...)
        {
        }
    }

    // Runs on a network thread and only passes the packet on; Dispatch does the work on the host's
    // thread. A negative length counts as an empty body.
    int OnRecv(const PacketHeader* header, const void* body, int bodyLen) override
    {
        if (m_relay && header)
            (void)m_relay->HandOver(*header, body, bodyLen > 0 ? static_cast<std::size_t>(bodyLen) : 0);
        return 0;
    }

private:
    // Sets the two command fields and leaves the rest of the header to its defaults and the
    // socket. The socket's result is not passed on, so true is no proof of delivery; a lost link
    // shows through IsConnected or OnClose.
    bool SendBody(WORD main, DWORD ext, const void* body, int length)
    {
        if (!m_client)
            return true;
        PacketHeader h;
        h.MainCmd = main;
        h.ExtCmd = ext;
        (void)m_client->Send(h, body, length);
        return true;
    }

    // Exceptions from the sink stop here. This may run on a worker, where an escaping exception
    // would end the process.
    void ReportConnect(bool connected)
    {
        if (!m_sink)
            return;
        try
        {
            m_sink->OnConnect(connected);
        }
        catch (...)
        {
        }
    }

    void StartWorker()
    {
        // The stop flag is tested under the lock that JoinWorkers takes. A worker is therefore
        // either in the list before the final swap, or is not started because Uninit has already
        // set the flag.
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_stopping)
            return;
        m_workers.emplace_back(
            [this]
            {
                if (m_client)
                    (void)m_client->Connect(m_host.c_str(), m_port);
            });
    }

    void JoinWorkers()
    {
        for (;;)
        {
            // The threads are moved out so that the lock is free while joining; a worker inside
            // OnConnect needs it to finish. The loop ends when a swap comes back empty.
            std::vector<std::thread> workers;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                workers.swap(m_workers);
            }
            if (workers.empty())
                return;
            for (std::thread& t : workers)
            {
                // A thread cannot join itself, so a worker whose callback led to Uninit is
                // detached.
                if (t.get_id() == std::this_thread::get_id())
                    t.detach();
                else
                    t.join();
            }
        }
    }

    // Host thread: one reply, by MainCmd.
    void Dispatch(const PacketHeader& h, const std::uint8_t* body, std::size_t len)
    {
        if (!m_sink)
            return;
        try
        {
            DispatchTo(*m_sink, h, body, len);
        }
        catch (...)
        {
            LAND_LOG(platform::LogLevel::Error, "ketrin", "the sink threw on reply %u; ignored", h.MainCmd);
        }
    }

    // Chooses the sink method and the record size by MainCmd. Static, so it uses no module member
    // after a callback, even one that called Uninit.
    static void DispatchTo(ILogonModuleSink& s, const PacketHeader& h, const std::uint8_t* body,
                           std::size_t len)
    {
        switch (h.MainCmd)
        {
        case 1:
        {
            const auto r = Take<504>(body, len);
            s.OnCmd1(r, h.ExtCmd == 1);
            // ExtCmd 1 makes two calls for one reply, first OnCmd1 with true, then OnCmd1Ext1 with
            // the same record.
            if (h.ExtCmd == 1)
                s.OnCmd1Ext1(r);
            break;
        }
        case 2:
        {
            const auto r = Take<516>(body, len);
            s.OnCmd2(&r, h.ExtCmd);
            break;
        }
        case 4:
            s.OnCmd4(Take<260>(body, len));
            break;
        // 29 and 48 are treated alike, as are 30 and 49 below; here ExtCmd 3 selects the longer,
        // 512-byte record.
        case 29:
        case 48:
            if (h.ExtCmd == 3)
                s.OnCmd29Ext3(Take<512>(body, len));
            else
                s.OnCmd29(Take<504>(body, len));
            break;
        case 30:
        case 49:
        {
            const auto r = Take<516>(body, len);
            s.OnCmd30(&r);
            break;
        }
        case 32:
            s.OnCmd32();
            break;
        case 33:
            s.OnCmd33();
            break;
        case 34:
            s.OnCmd34();
            break;
        case 35:
            s.OnCmd35(0);
            break;
        case 36:
            s.OnCmd36(Take<76>(body, len));
            break;
        case 37:
            s.OnCmd37(Take<76>(body, len));
            break;
        case 38:
            s.OnCmd38(Take<76>(body, len));
            break;
        case 39:
            s.OnCmd39(Take<76>(body, len));
            break;
        case 42:
        {
            const auto r = Take<1048>(body, len);
            s.OnCmd42(&r);
            break;
        }
        case 46:
            s.OnCmd46();
            break;
        case 47:
        {
            const auto r = Take<516>(body, len);
            s.OnCmd47(&r);
            break;
        }
        case 101:
            s.OnCmd101();
            break;
        case 102:
            s.OnCmd102();
            break;
        case 104:
            s.OnCmd104(Take<36>(body, len));
            break;
        default:
            break; // not part of the protocol: ignored
        }
    }

    // Made by m_factory and to be destroyed through it, never with delete.
    TcpClientInterface* m_client = nullptr;
    IWirrandFactory* m_factory = nullptr;
    ILogonModuleSink* m_sink = nullptr;
    std::string m_host;
    std::uint16_t m_port = 0;
    std::unique_ptr<net::MessageRelay> m_relay;
    // Lent to the host by GetTextBuffer and cleared by Init; the module itself reads nothing from
    // it.
    char m_text[1000] = {};
    std::atomic<bool> m_proxyGiven{false};
    // True while an attempt's outcome is still expected; OnConnect takes it, and OnClose stays
    // silent meanwhile.
    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_fallback{false};
    std::atomic<bool> m_browserFallback{false};
    std::atomic<bool> m_hostClosed{false};
    // True when a close needs no report: this link's close was already told, or no link came up.
    std::atomic<bool> m_linkReported{false};
    std::atomic<bool> m_stopping{false};
    // Compared only for equality, so wrapping around does no harm.
    std::atomic<unsigned> m_outcomes{0};
    // Guards m_workers and ties the outcome count to m_pending.
    std::mutex m_lock;
    std::vector<std::thread> m_workers;
};

} // namespace TXR

extern "C" __attribute__((visibility("default"))) TXR::ILogonModule* CreateKetrin()
{
    auto* module = new (std::nothrow) CRefImpl<TXR::CClientLogonModule>();
    if (!module)
        return nullptr;
    // The count starts at zero; this is the one reference the caller receives and must release.
    module->AddRef();
    return module;
}
