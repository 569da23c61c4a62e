/*
 * Turns the lobby lists into cache file bytes and back, and computes the MD5 text that serves as a
 * list's version. The encoders store the version they are handed without checking it. The
 * configuration and node decoders hash the stored records again and refuse a file whose digest
 * differs. The sign-up decoder instead compares its version with the one its caller passes, and
 * room caches carry no version. Nothing here opens a file or keeps state between calls.
 */
#include "lobby/quastor/ListCache.h"

#include "lobby/quastor/ListTree.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace quastor
{

namespace
{

class Md5
{
public:
    // m_ok turns true only when the context exists and its setup succeeded; Update and Hex test
    // it, so a failed allocation never reaches OpenSSL as a null context.
    Md5() : m_ctx(EVP_MD_CTX_new()) { m_ok = m_ctx && EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr) == 1; }
    ~Md5() { EVP_MD_CTX_free(m_ctx); }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(const void* data, std::size_t size)
    {
        m_ok = m_ok && EVP_DigestUpdate(m_ctx, data, size) == 1;
    }
    // Finishes the digest, so it must be the last call on the object. An earlier failure gives an
    // empty text, which SameVersion rejects by its length.
    [[nodiscard]] std::string Hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!m_ok || EVP_DigestFinal_ex(m_ctx, digest, &length) != 1)
            return {};
        std::string text;
        char pair[3];
        for (unsigned int i = 0; i < length; ++i)
        {
            std::snprintf(pair, sizeof pair, "%02x", digest[i]);
            text += pair;
        }
        return text;
    }

private:
    EVP_MD_CTX* m_ctx;
    bool m_ok = false;
};

DWORD NodeIdOf(std::span<const std::uint8_t> record)
{
    DWORD id = 0;
    platform::ByteReader(record).ReadU32LE(id);
    return id;
}

// The digest of 103-byte chunks sorted by NodeID (stable).
std::string SortedDigest(std::vector<std::span<const std::uint8_t>> chunks)
{
    // Sorts the spans and leaves the records where they are. Ids 7, 3, 7 are hashed as 3, first 7,
    // second 7, so the order in which distinct nodes arrive does not change the digest.
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const auto& a, const auto& b) { return NodeIdOf(a) < NodeIdOf(b); });
    Md5 md5;
    for (const auto& chunk : chunks)
        md5.Update(chunk.data(), chunk.size());
    return md5.Hex();
}

bool SameVersion(const ListVersion& version, const std::string& digest)
{
    return digest.size() == kVersionSize && std::memcmp(version.data(), digest.data(), kVersionSize) == 0;
}

} // namespace

std::string Md5Hex(std::span<const std::uint8_t> bytes)
{
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    return md5.Hex();
}

// An empty list hashes zero bytes and still gives a 32-character digest, the same one
// DecodeConfigCache computes for a file without records.
std::string ConfigListDigest(std::span<const tagGameConfig> configs)
{
    std::vector<std::uint8_t> bytes;
    platform::ByteWriter w(bytes);
    for (const tagGameConfig& c : configs)
        WriteGameConfig(w, c);
    return Md5Hex(bytes);
}

std::string NodeListDigest(std::span<const tagRoomInfo> nodes)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(nodes.size() * sizeof(tagNodeInfo));
    platform::ByteWriter w(bytes);
    for (const tagRoomInfo& n : nodes)
        WriteNodeInfo(w, n.Node);
    // The spans point into bytes, so they are taken after the last write; growth of the vector
    // would leave them dangling.
    std::vector<std::span<const std::uint8_t>> chunks;
    chunks.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        chunks.emplace_back(bytes.data() + i * sizeof(tagNodeInfo), sizeof(tagNodeInfo));
    return SortedDigest(std::move(chunks));
}

std::vector<std::uint8_t> EncodeConfigCache(const ListVersion& version, std::span<const tagGameConfig> configs)
{
    std::vector<std::uint8_t> bytes;
    // 37 is the head: 4 bytes of count, 32 of version and 1 reserved.
    bytes.reserve(37 + configs.size() * sizeof(tagGameConfig));
    platform::ByteWriter w(bytes);
    w.WriteU32LE(static_cast<DWORD>(configs.size()));
    w.WriteBytes(version.data(), version.size());
    w.WriteU8(0);
    for (const tagGameConfig& c : configs)
        WriteGameConfig(w, c);
    return bytes;
}

std::optional<ConfigCache> DecodeConfigCache(std::span<const std::uint8_t> bytes, std::string& why)
{
    platform::ByteReader r(bytes);
    ConfigCache cache;
    DWORD count = 0;
    r.ReadU32LE(count); // written for readers of the file; the records tell how many there are
    if (!r.ReadBytes(cache.version.data(), kVersionSize) || !r.Skip(1))
    {
        why = "shorter than its head";
        return std::nullopt;
    }
    // After a head of 37 bytes, 150 more give 150 / 72 = 2 records; the last 6 bytes are left out
    // of the digest as well.
    const std::size_t n = std::min(r.Remaining() / sizeof(tagGameConfig), kMaxConfigs);
    const auto records = r.Rest().first(n * sizeof(tagGameConfig));
    cache.configs = ReadGameConfigs(records, n);
    for (const tagGameConfig& c : cache.configs)
    {
        if (static_cast<std::int32_t>(c.GameID) < 0)
        {
            why = "a record with a negative game id";
            return std::nullopt;
        }
    }
    if (!SameVersion(cache.version, Md5Hex(records)))
    {
        why = "its digest does not match its version";
        return std::nullopt;
    }
    return cache;
}

std::vector<std::uint8_t> EncodeNodeCache(const ListVersion& version, const tagNodeEntry* root)
{
    std::vector<std::uint8_t> bytes(version.begin(), version.end());
    platform::ByteWriter w(bytes);
    // Without a root the file is the bare version. Entries without pInfo are passed over, and
    // rooms are left to the room caches.
    if (root)
        WalkTree(root,
                 [&w](const tagNodeEntry& entry)
                 {
                     if (entry.pInfo && entry.pInfo->NodeType != kNodeTypeRoom)
                         WriteNodeInfo(w, *entry.pInfo);
                 });
    return bytes;
}

std::optional<NodeCache> DecodeNodeCache(std::span<const std::uint8_t> bytes, std::string& why)
{
    platform::ByteReader r(bytes);
    NodeCache cache;
    if (!r.ReadBytes(cache.version.data(), kVersionSize))
    {
        why = "shorter than its version";
        return std::nullopt;
    }
    const std::size_t n = std::min(r.Remaining() / sizeof(tagNodeInfo), kMaxNodes);
    const auto records = r.Rest().first(n * sizeof(tagNodeInfo));
    std::vector<std::span<const std::uint8_t>> chunks;
    chunks.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        chunks.push_back(records.subspan(i * sizeof(tagNodeInfo), sizeof(tagNodeInfo)));
    // Sorting touches the chunks alone. The records are then read in file order, which keeps
    // parents before their children.
    if (!SameVersion(cache.version, SortedDigest(std::move(chunks))))
    {
        why = "its digest does not match its version";
        return std::nullopt;
    }
    cache.records = ReadNodeInfos(records, n);
    return cache;
}

std::vector<std::uint8_t> EncodeSignUpCache(const ListVersion& version, const ListVersion& announced,
                                            const std::map<DWORD, SignUpServer>& servers)
{
    std::vector<std::uint8_t> bytes(version.begin(), version.end());
    bytes.insert(bytes.end(), announced.begin(), announced.end());
    platform::ByteWriter w(bytes);
    for (const auto& [id, server] : servers)
    {
        w.WriteU32LE(id);
        w.WriteU32LE(server.address);
        w.WriteU16LE(server.port);
        w.WriteU16LE(0);
    }
    return bytes;
}

std::optional<SignUpCache> DecodeSignUpCache(std::span<const std::uint8_t> bytes, const ListVersion& version)
{
    platform::ByteReader r(bytes);
    ListVersion own{};
    SignUpCache cache;
    // The companion must belong to the node cache in use: another version ends the read before
    // announced is filled.
    if (!r.ReadBytes(own.data(), kVersionSize) || own != version ||
        !r.ReadBytes(cache.announced.data(), kVersionSize))
        return std::nullopt;
    // A server takes 4 + 4 + 2 + 2 = 12 bytes, and a shorter rest is ignored. A repeated id
    // replaces the earlier server and does not count twice towards kMaxNodes.
    while (r.Remaining() >= 12 && cache.servers.size() < kMaxNodes)
    {
        DWORD id = 0;
        SignUpServer server;
        WORD zero = 0;
        r.ReadU32LE(id);
        r.ReadU32LE(server.address);
        r.ReadU16LE(server.port);
        r.ReadU16LE(zero);
        cache.servers[id] = server;
    }
    return cache;
}

std::vector<std::uint8_t> EncodeRoomCache(const tagNodeList& children)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(children.size() * sizeof(tagRoomInfo));
    platform::ByteWriter w(bytes);
    for (const auto& child : children)
    {
        if (const tagRoomInfo* room = AsRoomInfo(child->pInfo))
        {
            WriteRoomInfo(w, *room);
        }
        else
        {
            // 103 record bytes plus 44 zeros keep this child at 147 bytes, so DecodeRoomCache can
            // still cut the file into equal records.
            WriteNodeInfo(w, *child->pInfo);
            w.WriteZeros(sizeof(tagRoomInfo) - sizeof(tagNodeInfo));
        }
    }
    return bytes;
}

std::vector<tagRoomInfo> DecodeRoomCache(std::span<const std::uint8_t> bytes)
{
    return ReadRoomInfos(bytes, kMaxRoomsPerNode);
}

} // namespace quastor
