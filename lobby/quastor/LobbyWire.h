// The lobby server's wire forms: commands, the fixed records and the variable-length forms, read
// through one bounds-checked reader and written for the servers of the tests and the local server.
#pragma once

#include "lobby/quastor/Quastor.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quastor
{

// Main commands (ExtCmd 0 and SubCmd 0 unless said).
enum LobbyCmd : WORD
{
    LOBBY_MAIN_GET_CONFIG_VERSION = 201, // client: header only
    LOBBY_MAIN_GET_NODE_VERSION = 202,   // client: header only
    LOBBY_MAIN_GET_CONFIG_LIST = 203,    // client: header only
    LOBBY_MAIN_GET_NODE_LIST = 204,      // client: header only
    LOBBY_MAIN_GET_ONLINE = 207,         // client: header only
    LOBBY_MAIN_CONFIG_VERSION = 208,     // server: 32-byte version
    LOBBY_MAIN_CONFIG_LIST = 209,        // server: n x tagGameConfig
    LOBBY_MAIN_CONFIG_LIST_END = 210,    // server: n x tagGameConfig, last packet
    LOBBY_MAIN_NODE_VERSION = 211,       // server: 32-byte version
    LOBBY_MAIN_NODE_LIST = 212,          // server: n x tagNodeInfo
    LOBBY_MAIN_NODE_LIST_END = 213,      // server: n x tagNodeInfo, last packet
    LOBBY_MAIN_COMPACT = 214,            // server: the variable-length forms (SubCmd 602..605)
    LOBBY_MAIN_ONLINE_LIST = 216,        // server: n x tagNodeOnline
    LOBBY_MAIN_ONLINE_LIST_END = 217,    // server: n x tagNodeOnline, last packet
    LOBBY_MAIN_GET_NODE_ROOMS = 220,     // client: header only, ExtCmd = node id
    LOBBY_MAIN_NODE_ROOMS = 221,         // server: n x tagRoomInfo
    LOBBY_MAIN_NODE_ROOMS_END = 222,     // server: n x tagRoomInfo, ExtCmd = node id, last packet
    LOBBY_MAIN_CLIENT_NOTE = 501,        // client: SubCmd 504, two 32-byte texts
};

enum LobbySub : WORD
{
    LOBBY_SUB_NODES_LOADED = 504,
    LOBBY_SUB_CONFIG_LIST = 602,
    LOBBY_SUB_NODE_LIST = 603,
    LOBBY_SUB_CHILD_NODES = 604,
    LOBBY_SUB_NODE_ONLINE = 605,
};

inline constexpr std::size_t kVersionSize = 32;
inline constexpr std::size_t kNoteFieldSize = 32;
// Bounds of what the module takes from a server or a file; beyond them records are refused.
inline constexpr std::size_t kMaxConfigs = 1024;
inline constexpr std::size_t kMaxNodes = 65536;
inline constexpr std::size_t kMaxRoomsPerNode = 10000;
inline constexpr int kMaxDepth = 32;
// The extension item of a 603 record that names a match node's sign-up server.
inline constexpr DWORD kSignUpItemType = (1001u << 16) | 1u;
inline constexpr std::size_t kLongItemSize = 24;  // items whose type's high word is 1001
inline constexpr std::size_t kShortItemSize = 18; // every other item

// A list version: 32 bytes compared byte for byte.
using ListVersion = std::array<char, kVersionSize>;
[[nodiscard]] ListVersion MakeVersion(std::string_view text);
[[nodiscard]] std::string VersionText(const ListVersion& version);

// A match node's sign-up server.
struct SignUpServer
{
    DWORD address = 0; // IPv4, first octet in the lowest byte
    WORD port = 0;
};

// Ends a text field inside the field: when it holds no NUL, it is cut on a character boundary
// to size - 1 bytes and the rest is zeroed. A field that is already terminated is kept as it is.
void TerminateField(char* field, std::size_t size);
// Copies `text` into a zero-padded field, cut on a character boundary to size - 1 bytes.
void PutField(char* field, std::size_t size, std::string_view text);

// ---- fixed records (209/210, 212/213, 216/217, 221/222) ----

// Each reads exactly one record; false (and the reader's failure latched) when it does not fit.
bool ReadGameConfig(platform::ByteReader& r, tagGameConfig& out);
bool ReadNodeInfo(platform::ByteReader& r, tagRoomInfo& out); // 103 bytes; the room part zeroed
bool ReadRoomInfo(platform::ByteReader& r, tagRoomInfo& out); // 147 bytes
bool ReadNodeOnline(platform::ByteReader& r, tagNodeOnline& out);

void WriteGameConfig(platform::ByteWriter& w, const tagGameConfig& in);
void WriteNodeInfo(platform::ByteWriter& w, const tagNodeInfo& in);
void WriteRoomInfo(platform::ByteWriter& w, const tagRoomInfo& in);
void WriteNodeOnline(platform::ByteWriter& w, const tagNodeOnline& in);

// Whole records of a body (a remainder is ignored), at most `limit` of them.
[[nodiscard]] std::vector<tagGameConfig> ReadGameConfigs(std::span<const std::uint8_t> body, std::size_t limit);
[[nodiscard]] std::vector<tagRoomInfo> ReadNodeInfos(std::span<const std::uint8_t> body, std::size_t limit);
[[nodiscard]] std::vector<tagRoomInfo> ReadRoomInfos(std::span<const std::uint8_t> body, std::size_t limit);
[[nodiscard]] std::vector<tagNodeOnline> ReadNodeOnlines(std::span<const std::uint8_t> body, std::size_t limit);

// ---- variable-length forms (SubCmd 602..605) ----
// Body: WORD remaining (records of the list still to come, this packet's included), WORD count,
// the records, then 32 bytes of text. The packet is the list's last when remaining == count.

struct CompactHead
{
    WORD remaining = 0;
    WORD count = 0;
    [[nodiscard]] bool IsLast() const { return remaining == count; }
};

// A node of a 603 (or 604) packet with what its extension items said.
struct CompactNode
{
    tagRoomInfo record{};                // as a node record; the room part zeroed
    std::optional<SignUpServer> signUp;  // from a sign-up item
    bool first = false;                  // flag bit 14
    std::size_t otherItems = 0;          // extension items not interpreted
};

// What a variable-length packet held. `complete` is false when a record ran past the body (or a
// 603 record was shorter than its label, or an item did not fit): parsing ended there and the
// records before it are kept. A packet whose head is missing or counts more records in the
// packet than remain in the list has no records and is not complete.
template <class T> struct CompactPacket
{
    bool headOk = false;
    CompactHead head;
    std::vector<T> records;
    bool complete = false;
};

[[nodiscard]] CompactPacket<tagGameConfig> ReadCompactConfigs(std::span<const std::uint8_t> body);
[[nodiscard]] CompactPacket<CompactNode> ReadCompactNodes(std::span<const std::uint8_t> body);
[[nodiscard]] CompactPacket<tagNodeOnline> ReadCompactOnlines(std::span<const std::uint8_t> body);

// Writers of one record each (texts cut to what the form carries: 255 bytes for 602 and 605,
// 50 bytes for 603 labels).
void WriteCompactConfig(platform::ByteWriter& w, const tagGameConfig& in);
void WriteCompactNode(platform::ByteWriter& w, const tagNodeInfo& in, const std::optional<SignUpServer>& signUp);
void WriteCompactOnline(platform::ByteWriter& w, const tagNodeOnline& in);
// The record a 603 form gives for `in`: the fields it carries, the others 0.
[[nodiscard]] tagRoomInfo CompactNodeView(const tagNodeInfo& in);
// Size in bytes of one record's 603 form.
[[nodiscard]] std::size_t CompactNodeSize(const tagNodeInfo& in, bool withSignUp);

// The 64-byte body of 501/504.
[[nodiscard]] std::vector<std::uint8_t> MakeNoteBody(std::string_view first, std::string_view second);

} // namespace quastor
