/*
 * Cuts the lobby lists into packets of limited size and computes the digest of a list as its
 * receiver will hold it. Two layouts exist: FixedPackets puts equal-sized records back to back and
 * marks the last packet by its main code, while CompactPackets packs records of varying length
 * behind two counts. Both yield one packet even for an empty list. The digest functions take the
 * same compact choice, because the layout decides what the receiver ends up with.
 */
#include "lobby/quastor/ListPackets.h"

#include "lobby/quastor/ListCache.h"

#include <algorithm>

namespace quastor
{

namespace
{

// Fixed records in packets of at most kListPacketBody bytes; the last under `lastMain`.
template <class T, class Write>
std::vector<ListPacket> FixedPackets(std::span<const T> records, std::size_t size, WORD main, WORD lastMain,
                                     DWORD ext, Write write)
{
    // size must equal what write puts out and must not exceed kListPacketBody, since a perPacket
    // of 0 would keep the loop from advancing. If 3 records fit, 7 travel as 3, 3 and 1.
    const std::size_t perPacket = kListPacketBody / size;
    std::vector<ListPacket> packets;
    std::size_t i = 0;
    do
    {
        ListPacket p;
        platform::ByteWriter w(p.body);
        const std::size_t end = std::min(records.size(), i + perPacket);
        for (; i < end; ++i)
            write(w, records[i]);
        // i has already moved past this packet's records, so the test is true for the final packet
        // and for an empty list.
        p.main = i == records.size() ? lastMain : main;
        p.ext = ext;
        if (p.body.empty())
            p.body.push_back(0); // no record, and still a body
        packets.push_back(std::move(p));
    } while (i < records.size());
    return packets;
}

// Variable-length records (each given as its bytes) in 214 packets under `sub`.
std::vector<ListPacket> CompactPackets(const std::vector<std::vector<std::uint8_t>>& records, WORD sub)
{
    std::vector<ListPacket> packets;
    constexpr std::size_t kHead = 4, kTail = kVersionSize;
    std::size_t i = 0;
    do
    {
        // Head and tail are counted before any record. Each record must fit in what remains of
        // kListPacketBody, or end stays at i and the loop does not advance.
        std::size_t bytes = kHead + kTail;
        std::size_t end = i;
        while (end < records.size() && bytes + records[end].size() <= kListPacketBody)
            bytes += records[end++].size();
        ListPacket p;
        p.main = LOBBY_MAIN_COMPACT;
        p.sub = sub;
        platform::ByteWriter w(p.body);
        // The first number counts the records not yet sent, this packet's included, and the second
        // those in this packet: 10 records split 4 and 6 give 10, 4 and then 6, 6.
        w.WriteU16LE(static_cast<WORD>(std::min<std::size_t>(records.size() - i, 0xFFFF)));
        w.WriteU16LE(static_cast<WORD>(end - i));
        for (; i < end; ++i)
            w.WriteBytes(records[i].data(), records[i].size());
        w.WriteZeros(kTail);
        packets.push_back(std::move(p));
    } while (i < records.size());
    return packets;
}

} // namespace

ListPacket VersionPacket(WORD main, std::string_view version)
{
    ListPacket p;
    p.main = main;
    const ListVersion v = MakeVersion(version);
    p.body.assign(v.begin(), v.end());
    return p;
}

std::vector<ListPacket> ConfigListPackets(std::span<const tagGameConfig> configs, bool compact)
{
    if (!compact)
        return FixedPackets(configs, sizeof(tagGameConfig), LOBBY_MAIN_CONFIG_LIST, LOBBY_MAIN_CONFIG_LIST_END, 0,
                            [](platform::ByteWriter& w, const tagGameConfig& c) { WriteGameConfig(w, c); });
    std::vector<std::vector<std::uint8_t>> records;
    for (const tagGameConfig& c : configs)
    {
        // The writer holds a reference into records and is gone before the next emplace_back can
        // move the vectors.
        platform::ByteWriter w(records.emplace_back());
        WriteCompactConfig(w, c);
    }
    return CompactPackets(records, LOBBY_SUB_CONFIG_LIST);
}

std::vector<ListPacket> NodeListPackets(std::span<const tagRoomInfo> nodes, const std::map<DWORD, SignUpServer>& signUps,
                                        bool compact)
{
    // A fixed node record has no room for a sign-up server, so a single known server switches the
    // whole list to the compact form.
    if (!compact && signUps.empty())
        return FixedPackets(nodes, sizeof(tagNodeInfo), LOBBY_MAIN_NODE_LIST, LOBBY_MAIN_NODE_LIST_END, 0,
                            [](platform::ByteWriter& w, const tagRoomInfo& n) { WriteNodeInfo(w, n.Node); });
    std::vector<std::vector<std::uint8_t>> records;
    for (const tagRoomInfo& n : nodes)
    {
        platform::ByteWriter w(records.emplace_back());
        const auto it = signUps.find(DWORD{n.Node.NodeID});
        WriteCompactNode(w, n.Node, it == signUps.end() ? std::nullopt : std::optional<SignUpServer>(it->second));
    }
    return CompactPackets(records, LOBBY_SUB_NODE_LIST);
}

std::vector<ListPacket> OnlinePackets(std::span<const tagNodeOnline> online, bool compact)
{
    if (!compact)
        return FixedPackets(online, sizeof(tagNodeOnline), LOBBY_MAIN_ONLINE_LIST, LOBBY_MAIN_ONLINE_LIST_END, 0,
                            [](platform::ByteWriter& w, const tagNodeOnline& o) { WriteNodeOnline(w, o); });
    std::vector<std::vector<std::uint8_t>> records;
    for (const tagNodeOnline& o : online)
    {
        platform::ByteWriter w(records.emplace_back());
        WriteCompactOnline(w, o);
    }
    return CompactPackets(records, LOBBY_SUB_NODE_ONLINE);
}

std::vector<ListPacket> RoomPackets(DWORD nodeId, std::span<const tagRoomInfo> rooms)
{
    // ext names the node in every packet, and rooms have no compact form here.
    auto packets = FixedPackets(rooms, sizeof(tagRoomInfo), LOBBY_MAIN_NODE_ROOMS, LOBBY_MAIN_NODE_ROOMS_END, nodeId,
                                [](platform::ByteWriter& w, const tagRoomInfo& r) { WriteRoomInfo(w, r); });
    return packets;
}

std::string CarriedConfigDigest(std::span<const tagGameConfig> configs, bool compact)
{
    if (!compact)
        return ConfigListDigest(configs);
    std::vector<tagGameConfig> carried;
    // The list is encoded and read back, so the digest covers what the receiver will decode and
    // not the fuller records held here.
    for (const ListPacket& p : ConfigListPackets(configs, true))
    {
        auto packet = ReadCompactConfigs(p.body);
        carried.insert(carried.end(), packet.records.begin(), packet.records.end());
    }
    return ConfigListDigest(carried);
}

std::string CarriedNodeDigest(std::span<const tagRoomInfo> nodes, bool compact)
{
    std::vector<tagRoomInfo> carried;
    carried.reserve(nodes.size());
    for (const tagRoomInfo& n : nodes)
    {
        // Rooms stay out of the digest because EncodeNodeCache keeps them out of the cache file,
        // whose records DecodeNodeCache hashes again.
        if (n.Node.NodeType == kNodeTypeRoom)
            continue;
        carried.push_back(compact ? CompactNodeView(n.Node) : n);
    }
    return NodeListDigest(carried);
}

} // namespace quastor
