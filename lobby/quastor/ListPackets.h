// The packets a lobby server sends for whole lists: for the local server's list service and
// for the servers of the tests.
#pragma once

#include "lobby/quastor/LobbyWire.h"

#include <map>
#include <span>
#include <string>
#include <vector>

namespace quastor
{

struct ListPacket
{
    WORD main = 0;
    WORD sub = 0;
    DWORD ext = 0;
    std::vector<std::uint8_t> body; // never empty: a header-only server packet is refused
};

// Largest body a server packet of these lists carries.
inline constexpr std::size_t kListPacketBody = 2000;

[[nodiscard]] ListPacket VersionPacket(WORD main, std::string_view version);
// 209.../210, or 602 packets (MainCmd 214) with `compact`.
[[nodiscard]] std::vector<ListPacket> ConfigListPackets(std::span<const tagGameConfig> configs, bool compact);
// 212.../213, or 603 packets (MainCmd 214) with `compact`; a node with a sign-up server always
// needs the variable-length form, so `compact` is forced when `signUps` is not empty.
[[nodiscard]] std::vector<ListPacket> NodeListPackets(std::span<const tagRoomInfo> nodes,
                                                      const std::map<DWORD, SignUpServer>& signUps, bool compact);
// 216.../217, or 605 packets (MainCmd 214) with `compact`.
[[nodiscard]] std::vector<ListPacket> OnlinePackets(std::span<const tagNodeOnline> online, bool compact);
// 221.../222 with ExtCmd = node id.
[[nodiscard]] std::vector<ListPacket> RoomPackets(DWORD nodeId, std::span<const tagRoomInfo> rooms);

// The version a client's node cache will carry for `nodes` sent in that form: the digest of the
// records as the form carries them.
[[nodiscard]] std::string CarriedConfigDigest(std::span<const tagGameConfig> configs, bool compact);
[[nodiscard]] std::string CarriedNodeDigest(std::span<const tagRoomInfo> nodes, bool compact);

} // namespace quastor
