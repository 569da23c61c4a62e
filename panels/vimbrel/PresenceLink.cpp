// The presence link.
#include "panels/vimbrel/PresenceLink.h"

#include "outside/sealvorn/Sealvorn.h"
#include "panels/vimbrel/MachineIdentity.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/UiDispatcher.h"

#include <cstring>

namespace vimbrel
{

CGameClientModule::CGameClientModule(platform::IUiDispatcher& ui, platform::IClock& clock, std::string sysRoot)
    : m_ui(ui), m_clock(clock), m_sysRoot(std::move(sysRoot)), m_alive(std::make_shared<std::atomic<bool>>(true))
{
}

CGameClientModule::~CGameClientModule()
{
    m_alive->store(false);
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
    if (m_connect.joinable())
        m_connect.join(); // the last attempt is over (connects are bounded)
    std::string host(m_init.serverHost, strnlen(m_init.serverHost, sizeof m_init.serverHost));
    const int port = m_init.serverPort;
    m_connect = std::thread(
        [this, host, port]
        {
            try
            {
                if (m_socket && !m_socket->IsConnected())
                    m_socket->Connect(host.c_str(), port);
            }
            catch (...)
            {
                // A failed attempt is retried by the watchdog.
            }
        });
}

bool CGameClientModule::Watchdog()
{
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
    m_lastPacket.store(m_clock.NowMs());
    const auto identity = MachineIdentity(m_sysRoot);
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
            if (!alive->load() || !m_socket)
                return;
            PacketHeader out;
            out.Flag = 1;
            out.MainCmd = kPingMain;
            out.SubCmd = kPingSub;
            if (m_socket->Send(out, echo.data(), static_cast<int>(echo.size())) >= 0)
                ++m_echoes;
        });
    return 0;
}

} // namespace vimbrel
