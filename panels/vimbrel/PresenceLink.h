// CGameClientModule: a web game's presence link. Connects to the game's presence server, sends
// the machine's identity digest, echoes the server's pings and lets its control's watchdog close
// a link that fell silent.
#pragma once

#include "net/packet/PacketHeader.h"
#include "net/wirrand/WirrandApi.h"
#include "panels/vimbrel/Vimbrel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform
{
class IClock;
class IUiDispatcher;
} // namespace platform

namespace vimbrel
{

inline constexpr WORD kIdentityMain = 32;
inline constexpr WORD kIdentitySub = 1;
inline constexpr WORD kPingMain = 0;
inline constexpr WORD kPingSub = 1;
inline constexpr std::size_t kIdentityBody = 48;
// The largest ping body echoed; larger pings are dropped.
inline constexpr std::size_t kMaxEchoBody = 256;
// A link silent this long is closed at the next watchdog check.
inline constexpr std::uint64_t kSilenceMs = 30000;

// The 48-byte identity body: web-game id, platform id, user id, the identity text's digest
// (32 hexadecimal characters and a zero), three zero bytes.
[[nodiscard]] std::vector<std::uint8_t> IdentityBody(std::int32_t webGameId, std::int32_t tnid, std::int32_t userId,
                                                     const std::string& identityText);

// What the link does with a packet from the server: true with `echo` filled for a ping whose
// body fits; false for anything else (ignored).
[[nodiscard]] bool EchoOf(const PacketHeader& header, const std::uint8_t* body, std::size_t length,
                          std::vector<std::uint8_t>& echo);

class CGameClientModule final : private TXR::TcpClientServiceInterface
{
public:
    // `ui` and `clock` are borrowed. `sysRoot`: where the identity is read from.
    CGameClientModule(platform::IUiDispatcher& ui, platform::IClock& clock, std::string sysRoot = "/sys");
    ~CGameClientModule();
    CGameClientModule(const CGameClientModule&) = delete;
    CGameClientModule& operator=(const CGameClientModule&) = delete;

    // A blocking name look-up: the IPv4 address (network order) of a host name, or nothing.
    using Resolver = std::function<std::optional<DWORD>(const std::string& host)>;
    // The look-up used for server names (the system's by default).
    void SetResolver(Resolver resolver) { m_resolver = std::move(resolver); }

    // Makes the socket; false when the socket library gives none.
    bool Start(const tagVimbrelInit& init);
    // Connects on a short-lived worker thread when not connected.
    void Connect();
    // The watchdog's check: a link silent for more than 30 s is closed (without notice). True
    // when the caller should reconnect (10 s later).
    bool Watchdog();

    [[nodiscard]] bool IsConnected() const;
    [[nodiscard]] std::uint64_t LastPacketMs() const { return m_lastPacket.load(); }
    [[nodiscard]] std::uint64_t Echoes() const { return m_echoes.load(); }

private:
    void OnConnect(int code) override;
    void OnClose(int) override {}
    int OnRecv(const PacketHeader* header, const void* body, int bodyLen) override;

    platform::IUiDispatcher& m_ui;
    platform::IClock& m_clock;
    std::string m_sysRoot;
    tagVimbrelInit m_init;
    TXR::TcpClientInterface* m_socket = nullptr;
    struct ConnectJob;                              // a connect job's stop mark and end, shared with it
    Resolver m_resolver;
    std::thread m_connect;                          // the last connect job
    std::shared_ptr<ConnectJob> m_job;              // its shared part
    std::atomic<std::uint64_t> m_lastPacket{0};     // ms of the last packet or connection
    std::atomic<std::uint64_t> m_echoes{0};
    std::shared_ptr<std::atomic<bool>> m_alive;     // false once tear-down began; read by posted jobs
};

} // namespace vimbrel
