/*
 * Races two TCP connects, one per net line, and reports the line whose socket connects first.
 * Start prepares both sockets and resets the shared state before it launches one worker per line;
 * each worker then blocks on its own sink until the library's callbacks deliver an outcome. The
 * winner is settled under m_lock, so a second success finds m_line already set and changes
 * nothing. Stop has to run before another Start can succeed, because m_running is cleared only
 * there.
 */
#include "lobby/views/ConnectTest.h"

#include "platform/Log.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <map>

namespace lobbyviews
{

namespace
{

constexpr const char* kLog = "lobby";
constexpr int kRecvBuffer = 40960;

std::mutex g_libraryLock;
int g_libraryRequests = 0;

// The socket library, loaded once per path for the life of the process: the game tree's service
// module and others use the same library, so it is never unloaded.
TXR::IWirrandFactory* SocketLibrary(const std::string& path)
{
    static std::map<std::string, TXR::IWirrandFactory*> loaded;
    // Held across dlopen and the factory call, so two callers with the same path cannot both load
    // it.
    std::lock_guard hold(g_libraryLock);
    ++g_libraryRequests;
    if (const auto it = loaded.find(path); it != loaded.end())
        return it->second;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        LAND_LOG(platform::LogLevel::Info, kLog, "net-line test: cannot load %s: %s", path.c_str(), ::dlerror());
        return nullptr;
    }
    auto factory = reinterpret_cast<WirrandFactoryFn>(::dlsym(library, "WirrandFactory"));
    TXR::IWirrandFactory* made = factory ? factory() : nullptr;
    if (!made)
    {
        LAND_LOG(platform::LogLevel::Info, kLog, "net-line test: %s gives no socket factory", path.c_str());
        return nullptr;
    }
    // Only a factory that was really made is remembered; a path that failed is tried again at the
    // next request.
    loaded[path] = made;
    return made;
}

std::string Field(const char* text, std::size_t size)
{
    // A field filled to its last byte has no terminator; strnlen stops at size, so the read stays
    // inside the array.
    return std::string(text, strnlen(text, size));
}

} // namespace

void CConnectTest::LineSink::Reset()
{
    std::lock_guard hold(m_lock);
    m_outcome = -1;
}

bool CConnectTest::LineSink::WaitConnected(std::chrono::milliseconds bound, const std::atomic<bool>& stopping)
{
    std::unique_lock hold(m_lock);
    (void)m_changed.wait_for(hold, bound, [&] { return m_outcome != -1 || stopping.load(); });
    // A timeout leaves -1 and a refusal gives 0, so both return false; a success that arrives
    // while stopping is dropped too.
    return m_outcome == 2 && !stopping.load();
}

void CConnectTest::LineSink::Wake()
{
    // Stop sets its flag without this lock. Taking it here means a worker has either seen the flag
    // or is already waiting, so the notification cannot fall between its test and its sleep.
    std::lock_guard hold(m_lock);
    m_changed.notify_all();
}

void CConnectTest::LineSink::OnConnect(int code)
{
    std::lock_guard hold(m_lock);
    // The first outcome sticks. Other codes still notify, but the waiter finds -1 and sleeps on.
    if (m_outcome == -1 && (code == 0 || code == 2))
        m_outcome = code;
    m_changed.notify_all();
}

void CConnectTest::LineSink::OnClose(int)
{
    std::lock_guard hold(m_lock);
    if (m_outcome == -1)
        m_outcome = 0;
    m_changed.notify_all();
}

int CConnectTest::LibraryRequests()
{
    std::lock_guard hold(g_libraryLock);
    return g_libraryRequests;
}

CConnectTest::~CConnectTest()
{
    Stop();
}

bool CConnectTest::Start(int netLine, const std::string& library, const tagProxyRecord& proxy,
                         const lobby::ServerEntries& servers, LineChosen chosen)
{
    if (netLine != 2 || m_running)
        return false;
    m_factory = SocketLibrary(library);
    if (!m_factory)
        return false;
    for (int line = 0; line < 2; ++line)
    {
        auto*& socket = m_sockets[line];
        socket = static_cast<TXR::TcpClientInterface*>(m_factory->CreateSocket(1));
        TXR::TcpClientParam param{&m_sinks[line], kRecvBuffer};
        if (!socket || socket->Init(&param) != 0)
        {
            // m_running is still false here, so Stop skips its waiting loop and just gives back
            // the sockets made so far.
            Stop();
            return false;
        }
        if (proxy.mode == 2 && proxy.type != 0)
            socket->SetProxy(Field(proxy.host, sizeof proxy.host).c_str(), proxy.port,
                             Field(proxy.user, sizeof proxy.user).c_str(),
                             Field(proxy.password, sizeof proxy.password).c_str(), proxy.type);
    }
    m_chosen = std::move(chosen);
    // All of this is set before the first thread exists: a worker may read m_chosen or raise
    // m_finished at once.
    m_line = 2;
    m_stopping = false;
    m_finished = 0;
    m_running = true;
    for (int line = 0; line < 2; ++line)
    {
        // Without a server the host stays empty and the port 0; Work then skips the connect and
        // merely counts itself finished.
        Target target;
        if (servers.netLine[line])
            target = {servers.netLine[line]->ip, servers.netLine[line]->port};
        try
        {
            m_workers[line] = std::thread([this, line, target] { Work(line, target); });
        }
        catch (...)
        {
            // A thread that could not start counts as ended, otherwise Finished would never reach
            // 2.
            ++m_finished;
        }
    }
    return true;
}

void CConnectTest::Work(int line, Target target)
{
    TXR::TcpClientInterface* socket = m_sockets[line];
    LineSink& sink = m_sinks[line];
    // Cleared before Connect, since the callback may come before the wait begins; the stored
    // outcome then ends that wait at once.
    sink.Reset();
    // Connect returns once the TCP connection is up (bounded by the library); the outcome, after
    // a proxy's handshake, comes to the sink.
    if (!m_stopping && !target.host.empty() && target.port > 0 &&
        socket->Connect(target.host.c_str(), target.port) == 0 &&
        sink.WaitConnected(std::chrono::milliseconds(kConnectBoundMs), m_stopping))
    {
        // The first line to connect wins; the decision and its report are one step.
        std::lock_guard hold(m_lock);
        // The callback runs on this worker with m_lock held, so it must not call Stop, which joins
        // this very thread.
        if (m_line == 2)
        {
            m_line = line;
            LAND_LOG(platform::LogLevel::Info, kLog, "net-line test: line %d answered first", line);
            if (m_chosen)
                m_chosen(line);
        }
    }
    if (socket->IsConnected() || socket->GetState() != 0)
        (void)socket->Close(false);
    // Comes last: after it the worker no longer touches its socket.
    ++m_finished;
}

void CConnectTest::Stop()
{
    m_stopping = true;
    // A connect under way is woken by Close; one that began just after is woken by the next
    // round, so the wait is bounded by a few rounds, not by the connect's own bound.
    for (int round = 0; m_running && !Finished() && round < kConnectBoundMs / 20; ++round)
    {
        for (auto* socket : m_sockets)
            if (socket)
                (void)socket->Close(false);
        for (auto& sink : m_sinks)
            sink.Wake();
        if (!Finished())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Joined before the sockets are destroyed, because Work uses them until its end.
    for (auto& worker : m_workers)
        if (worker.joinable())
            worker.join();
    for (auto*& socket : m_sockets)
    {
        if (socket)
        {
            if (socket->IsConnected())
                (void)socket->Close(false);
            m_factory->DestroySocket(socket);
        }
        socket = nullptr;
    }
    m_running = false;
}

} // namespace lobbyviews
