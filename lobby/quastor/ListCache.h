// The list caches: configuration cache, node cache with its sign-up companion, and one room cache
// per node. Both list caches carry a version that must equal the MD5 digest of their records.
#pragma once

#include "lobby/quastor/LobbyWire.h"
#include "lobby/quastor/Quastor.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quastor
{

// File names inside the cache folder.
inline constexpr const char* kConfigCacheName = "ClientList.cfg";
inline constexpr const char* kNodeCacheName = "LobbyList.cfg";
inline constexpr const char* kSignUpCacheName = "LobbyListExt.cfg";
inline constexpr const char* kRoomCacheFolder = "RoomList";

// Largest files read back.
inline constexpr std::size_t kConfigCacheMax = 37 + sizeof(tagGameConfig) * kMaxConfigs;
inline constexpr std::size_t kNodeCacheMax = kVersionSize + sizeof(tagNodeInfo) * kMaxNodes;
inline constexpr std::size_t kSignUpCacheMax = 2 * kVersionSize + 12 * kMaxNodes;
inline constexpr std::size_t kRoomCacheMax = sizeof(tagRoomInfo) * kMaxRoomsPerNode;

// 32 lower-case hex characters of the MD5 digest of `bytes`.
[[nodiscard]] std::string Md5Hex(std::span<const std::uint8_t> bytes);
// The version of a configuration list: the digest of its 72-byte records in list order.
[[nodiscard]] std::string ConfigListDigest(std::span<const tagGameConfig> configs);
// The version of a node list: the digest of its 103-byte records sorted by NodeID (unsigned,
// equal ids in list order).
[[nodiscard]] std::string NodeListDigest(std::span<const tagRoomInfo> nodes);

// Configuration cache: DWORD count; 32-byte version; one reserved byte; 72-byte records.
[[nodiscard]] std::vector<std::uint8_t> EncodeConfigCache(const ListVersion& version,
                                                          std::span<const tagGameConfig> configs);
struct ConfigCache
{
    ListVersion version{};
    std::vector<tagGameConfig> configs;
};
// The cache when it is whole and its digest matches; else nothing, with the reason. A record
// whose GameID is negative as a signed number refuses the whole file; a trailing partial record
// is ignored.
[[nodiscard]] std::optional<ConfigCache> DecodeConfigCache(std::span<const std::uint8_t> bytes, std::string& why);

// Node cache: 32-byte version; the 103-byte records of every entry that is not a room,
// depth-first, parents first, children in list order.
[[nodiscard]] std::vector<std::uint8_t> EncodeNodeCache(const ListVersion& version, const tagNodeEntry* root);
struct NodeCache
{
    ListVersion version{};
    std::vector<tagRoomInfo> records; // in file order
};
[[nodiscard]] std::optional<NodeCache> DecodeNodeCache(std::span<const std::uint8_t> bytes, std::string& why);

// Sign-up companion of the node cache: 32-byte version (the node cache's); 32-byte version the
// server announced for the list, which also covers the sign-up addresses and so may differ from
// the digest of the records; then per match node DWORD NodeID, DWORD IPv4, WORD port, WORD 0.
// Valid only with a node cache of the same version.
[[nodiscard]] std::vector<std::uint8_t> EncodeSignUpCache(const ListVersion& version, const ListVersion& announced,
                                                          const std::map<DWORD, SignUpServer>& servers);
struct SignUpCache
{
    ListVersion announced{};
    std::map<DWORD, SignUpServer> servers;
};
[[nodiscard]] std::optional<SignUpCache> DecodeSignUpCache(std::span<const std::uint8_t> bytes,
                                                           const ListVersion& version);

// Room cache: the 147-byte records of a node's children in list order (a child that is not a
// room is written as its 103 bytes and 44 zero bytes).
[[nodiscard]] std::vector<std::uint8_t> EncodeRoomCache(const tagNodeList& children);
// Every whole record of the file.
[[nodiscard]] std::vector<tagRoomInfo> DecodeRoomCache(std::span<const std::uint8_t> bytes);

} // namespace quastor
