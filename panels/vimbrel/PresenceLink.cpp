// The presence link.
#include "panels/vimbrel/PresenceLink.h"

#include "net/wirrand/SocketUtil.h"
#include "outside/sealvorn/Sealvorn.h"
#include "panels/vimbrel/MachineIdentity.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/UiDispatcher.h"

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace vimbrel
{

// What a connect job shares with the module: the stop mark, set when the link is torn down,
// and the job's end. A name look-up cannot be stopped: it runs on a thread of its own that the
// job stops waiting for.
struct CGameClientModule::ConnectJob
{
    // Guards every other field here; changed is notified after each of them is set.
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
    bool ended = false;
    // Separate from address, because a look-up that finds nothing is finished too and must end the
    // wait.
    bool resolved = false;
    std::optional<DWORD> address;
};

namespace
{

std::optional<DWORD> SystemResolve(const std::string& host)
{
    DWORD address = 0;
    return net::ResolveIPv4(host.c_str(), address) ? std::optional<DWORD>(address) : std::nullopt;
}

} // namespace

CGameClientModule::CGameClientModule(platform::IUiDispatcher& ui, platform::IClock& clock, std::string sysRoot)
    : m_ui(ui), m_clock(clock), m_sysRoot(std::move(sysRoot)), m_alive(std::make_shared<std::atomic<bool>>(true))
{
}

// Tears down in a fixed order: posted echoes are disarmed, the job is told to stop, the socket is
// closed until the job reports its end, the thread is joined, and only then is the socket
// destroyed. The job uses m_socket through this, so neither may go while it runs.
CGameClientModule::~CGameClientModule()
{
    m_alive->store(false);
    if (m_job)
    {
        {
            std::lock_guard guard(m_job->lock);
            m_job->stopped = true;
        }
        m_job->changed.notify_all();
        // A connect under way waits for its TCP connection: closing wakes it. Repeated until the
        // job has ended, in case it had not begun to wait yet.
        std::unique_lock guard(m_job->lock);
        while (!m_job->ended)
        {
            // The lock is released around Close because the job needs it to record its end.
            guard.unlock();
            if (m_socket)
                m_socket->Close(false);
            guard.lock();
            // Returns as soon as the job ends; otherwise the socket is closed again after 50 ms.
            m_job->changed.wait_for(guard, std::chrono::milliseconds(50), [this] { return m_job->ended; });
        }
    }
    if (m_connect.joinable())
        m_connect.join();
    if (m_socket)
    {
        if (m_socket->IsConnected())
            m_socket->Close(false);
        WirrandFactory()->DestroySocket(m_socket);
        m_socket = nullptr;
    }
}

bool CGameClientModule::Start(const tagVimbrelInit& init)
{
    // Stored even when the socket already exists, so a repeated call changes the host, port and
    // ids used by the next Connect.
    m_init = init;
    if (m_socket)
        return true;
    TXR::IWirrandFactory* factory = WirrandFactory();
    auto* socket = factory ? static_cast<TXR::TcpClientInterface*>(factory->CreateSocket(1)) : nullptr;
    if (!socket)
        return false;
    TXR::TcpClientParam param;
    param.sink = this;
    param.recvBufferSize = 10240;
    // Any result but 0 is a failure. m_socket is set only after Init succeeds, so after a failure
    // it stays null and Connect does nothing.
    if (socket->Init(&param) != 0)
    {
        factory->DestroySocket(socket);
        return false;
    }
    m_socket = socket;
    return true;
}

void CGameClientModule::Connect()
{
    if (!m_socket)
        return;
    // A finished thread stays joinable until joined, and assigning a new std::thread over a
    // joinable one would terminate the process.
    if (m_connect.joinable())
    {
        if (m_job)
        {
            std::lock_guard guard(m_job->lock);
            if (!m_job->ended)
                return; // the last attempt is still under way: the UI thread does not wait for it
        }
        m_connect.join();
    }
    // The field may fill all 20 bytes without a closing zero, so the length is bounded by its
    // size.
    std::string host(m_init.serverHost, strnlen(m_init.serverHost, sizeof m_init.serverHost));
    const int port = m_init.serverPort;
    auto job = std::make_shared<ConnectJob>();
    m_job = job;
    // Copied here on the calling thread, so that the job and its look-up thread never read
    // m_resolver.
    Resolver resolve = m_resolver ? m_resolver : Resolver(SystemResolve);
    m_connect = std::thread(
        [this, host, port, job, resolve]
        {
            // Used on the exits that do not already hold the lock; the destructor and the next
            // Connect both rely on ended being set.
            const auto end = [&job] {
                std::lock_guard guard(job->lock);
                job->ended = true;
                job->changed.notify_all();
            };
            in_addr dotted{};
            std::optional<DWORD> address;
            if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1)
                address = dotted.s_addr;
            else
            {
                try
                {
                    // Captures only copies and the shared job, nothing of the module, so a slow
                    // look-up may finish after the module is gone; the job record lives until its
                    // last holder lets go.
                    std::thread([job, host, resolve] {
                        const std::optional<DWORD> found = resolve(host);
                        std::lock_guard guard(job->lock);
                        job->address = found;
                        job->resolved = true;
                        job->changed.notify_all();
                    }).detach();
                }
                catch (...)
                {
                    // No look-up thread could be started, so the attempt ends here.
                    return end();
                }
                std::unique_lock guard(job->lock);
                // The predicate is tested before waiting, so a result or stop mark set earlier is
                // not missed.
                job->changed.wait(guard, [&job] { return job->resolved || job->stopped; });
                address = job->resolved ? job->address : std::nullopt;
            }
            {
                // Last look at the stop mark before connecting. A tear-down that starts after this
                // point is handled by the destructor's repeated Close.
                std::lock_guard guard(job->lock);
                if (job->stopped || !address)
                {
                    job->ended = true;
                    job->changed.notify_all();
                    return; // torn down, or the name did not resolve: the watchdog retries
                }
            }
            try
            {
                if (m_socket && !m_socket->IsConnected())
                    m_socket->Connect(*address, port);
            }
            catch (...)
            {
                // A failed attempt is retried by the watchdog.
            }
            end();
        });
}

bool CGameClientModule::Watchdog()
{
    // With the last packet at 5000 ms, a check at 35000 returns false and one at 35001 closes the
    // link. The time starts at 0 and a failed connect does not move it, so a link that never came
    // up also counts as silent and is retried.
    if (m_clock.NowMs() - m_lastPacket.load() <= kSilenceMs)
        return false;
    if (m_socket && m_socket->IsConnected())
        m_socket->Close(false);
    return true;
}

bool CGameClientModule::IsConnected() const
{
    return m_socket && m_socket->IsConnected();
}

void CGameClientModule::OnConnect(int code)
{
    if (code != 2)
        return;
    // A new connection counts as activity; otherwise the stale time from before a reconnect would
    // let the next watchdog check close it at once.
    m_lastPacket.store(m_clock.NowMs());
    const auto identity = MachineIdentity(m_sysRoot);
    // Without an identity the link stays open and still echoes pings; only the identity packet is
    // left out.
    if (!identity)
    {
        LAND_LOG(platform::LogLevel::Warning, "vimbrel", "no disk or network adapter to identify the machine");
        return;
    }
    const std::vector<std::uint8_t> body = IdentityBody(m_init.webGameId, m_init.tnid, m_init.userId, *identity);
    PacketHeader header;
    header.Flag = 1;
    header.MainCmd = kIdentityMain;
    header.SubCmd = kIdentitySub;
    m_socket->Send(header, body.data(), static_cast<int>(body.size()));
}

int CGameClientModule::OnRecv(const PacketHeader* header, const void* body, int bodyLen)
{
    // Stamped before any check, so packets that are otherwise ignored also keep the link from
    // counting as silent.
    m_lastPacket.store(m_clock.NowMs());
    if (!header || bodyLen < 0)
        return 0;
    std::vector<std::uint8_t> echo;
    if (!EchoOf(*header, static_cast<const std::uint8_t*>(body), static_cast<std::size_t>(bodyLen), echo))
        return 0;
    // The echo goes out from the UI thread.
    m_ui.Post(
        [this, alive = m_alive, echo = std::move(echo)]
        {
            // The flag must be read first: once it is false, this no longer points to a live
            // module and m_socket may not be touched.
            if (!alive->load() || !m_socket)
                return;
            PacketHeader out;
            out.Flag = 1;
            out.MainCmd = kPingMain;
            out.SubCmd = kPingSub;
            // Only sends that do not report a negative result are counted.
            if (m_socket->Send(out, echo.data(), static_cast<int>(echo.size())) >= 0)
                ++m_echoes;
        });
    return 0;
}

} // namespace vimbrel
