// The wire forms, the tree builder and the cache formats, without a link.
#include "lobby/quastor/ListCache.h"
#include "lobby/quastor/ListPackets.h"
#include "lobby/quastor/ListTree.h"
#include "lobby/quastor/LobbyWire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace quastor
{
namespace
{

// Builds records in memory, passes them through the wire readers and writers, the tree builder and
// the cache codecs, and checks what comes out. Most tests start from the two helpers here, which
// make a whole node record or a raw byte run. The wire tests write bytes by hand where the exact
// layout matters and use the module's own writers for round trips. The tree tests read the
// counters of a BuildReport, and the cache tests encode under a version made from a digest or a
// plain text and then decode again.
tagRoomInfo Node(DWORD id, DWORD parent, DWORD type = 101, const char* label = "n")
{
    // The zero fill matters: tests compare whole records with memcmp, so a field left unset must
    // have a known value.
    tagRoomInfo r{};
    r.Node.NodeID = id;
    r.Node.ParentID = parent;
    r.Node.NodeType = type;
    PutField(r.Node.Label, sizeof r.Node.Label, label);
    return r;
}

// Each value keeps only its low 8 bits, so 0x101 would become 1.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// ---- fixed records ----

TEST(LobbyWire, FixedRecordsIgnoreARemainderAndEndTextsInsideTheirFields)
{
    // 150 bytes: two configuration records and 6 bytes that are no record.
    std::vector<std::uint8_t> body(150, 0);
    // Built on a pointer and a size, the writer fills the existing zeros in place. A record is 4 +
    // 4 + 32 + 32 = 72 bytes, so two take 144 of the 150.
    platform::ByteWriter w(body.data(), body.size());
    w.WriteU32LE(7);
    w.WriteU32LE(0x01020304);
    // A name of 32 bytes without terminator, ending in the lead byte of a two-byte character.
    std::string name(31, 'a');
    name += '\xB6';
    // All 32 bytes of the field are used, so the reader has to make room for the terminator
    // itself.
    w.WriteBytes(name.data(), 32);
    // Only four bytes are written; the zeros already in the body end this text.
    w.WriteBytes("land", 4);
    const auto configs = ReadGameConfigs(body, kMaxConfigs);
    // The second record is all zeros and still counts: the number of records follows from the
    // length, not from the content.
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(+configs[0].GameID, 7u);
    EXPECT_EQ(+configs[0].dwMaxVersion, 0x01020304u);
    EXPECT_EQ(std::string(configs[0].GameName), std::string(31, 'a')); // cut before the half character
    EXPECT_STREQ(configs[0].ProcessName, "land");
}

TEST(LobbyWire, RoomRecordsKeepTheirUninterpretedBytes)
{
    tagRoomInfo room = Node(9, 3, kNodeTypeRoom, "房间");
    room.SecondServerIP = 0x0100007F;
    room.MaxPeople = 300;
    room.Port = 9100;
    room.iServerIP = 0x0200007F;
    // Extra has no meaning to this test; scattered values show whether a writer or reader loses or
    // moves any of it.
    room.Extra[0] = 0x34;
    room.Extra[1] = 0x12;
    room.Extra[31] = 0xEE;
    std::vector<std::uint8_t> bytes;
    // Built on the vector itself, the writer appends, so the size afterwards is exactly what
    // WriteRoomInfo wrote.
    platform::ByteWriter w(bytes);
    WriteRoomInfo(w, room);
    ASSERT_EQ(bytes.size(), sizeof(tagRoomInfo));
    EXPECT_EQ(std::memcmp(bytes.data(), &room, sizeof room), 0); // the packed record is the wire layout
    const auto rooms = ReadRoomInfos(bytes, kMaxRoomsPerNode);
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(std::memcmp(&rooms[0], &room, sizeof room), 0);
}

// ---- variable-length forms ----

TEST(LobbyWire, NodeFormItemsAndTheirBoundaries)
{
    // One record with a sign-up item and an 18-byte item, then a plain record.
    std::vector<std::uint8_t> body;
    platform::ByteWriter w(body);
    // The head is two words: how many records remain, counting this packet's, and how many this
    // packet holds.
    w.WriteU16LE(2);
    w.WriteU16LE(2);
    const std::size_t first = body.size();
    // The size counts the whole record, its own two bytes included: 27 fixed bytes, 2 of label, a
    // 24-byte sign-up item and an 18-byte item make 71.
    w.WriteU16LE(27 + 2 + 24 + 18);
    w.WriteU32LE(5);
    w.WriteU32LE(1);
    w.WriteU16LE(1);
    w.WriteU16LE(8);
    w.WriteU32LE(0xFF);
    w.WriteU32LE(0xEE);
    w.WriteU8(kNodeTypeMatch);
    w.WriteU8(0);
    // The word is 0x8907. Its low bits come back as IconID 7, 0x0800 and 0x0100 as the two flags
    // that read 1 below, and 0x8000 goes with a record that has items after its label.
    w.WriteU16LE(0x8000 | 0x0800 | 0x0100 | 0x07);
    w.WriteU8(2);
    w.WriteBytes("mm", 2);
    // A sign-up item is type 4, address 4, port 2 and 14 more bytes, 24 in all.
    w.WriteU32LE(kSignUpItemType);
    w.WriteU32LE(0x0400007F);
    w.WriteU16LE(7001);
    w.WriteZeros(14);
    w.WriteU32LE(0x00020001); // another kind of item: 18 bytes
    w.WriteZeros(14);
    EXPECT_EQ(body.size() - first, 27u + 2 + 42);
    WriteCompactNode(w, Node(6, 5, 101, "next").Node, std::nullopt);
    // Bytes after the last counted record: the count of 2 ends the reading, and the packet is
    // still complete.
    w.WriteZeros(32);

    const auto packet = ReadCompactNodes(body);
    ASSERT_TRUE(packet.complete);
    ASSERT_EQ(packet.records.size(), 2u);
    const CompactNode& match = packet.records[0];
    EXPECT_EQ(+match.record.Node.NodeID, 5u);
    EXPECT_EQ(+match.record.Node.IconID, 7u);
    EXPECT_EQ(match.record.Node.bShowPeople, 1);
    EXPECT_EQ(match.record.Node.bExpand, 1);
    EXPECT_EQ(match.record.Node.bShowStatus, 0);
    EXPECT_STREQ(match.record.Node.Label, "mm");
    // The sign-up item is lifted out into signUp and the other one is only counted, yet both must
    // be stepped over by their own lengths.
    ASSERT_TRUE(match.signUp.has_value());
    EXPECT_EQ(match.signUp->address, 0x0400007Fu);
    EXPECT_EQ(match.signUp->port, 7001);
    EXPECT_EQ(match.otherItems, 1u);
    EXPECT_EQ(+packet.records[1].record.Node.NodeID, 6u); // the next record starts 42 bytes after the label
    EXPECT_STREQ(packet.records[1].record.Node.Label, "next");
}

TEST(LobbyWire, HostileVariableLengthPacketsEndParsingAndKeepWhatCameBefore)
{
    // A valid record of 28 bytes: 27 fixed ones and the one-byte label "n", without items.
    const auto good = [] {
        std::vector<std::uint8_t> r;
        platform::ByteWriter w(r);
        WriteCompactNode(w, Node(1, 0).Node, std::nullopt);
        return r;
    }();
    // Puts the good record before the varied one, so a fault in the second must leave exactly one
    // record when the head is accepted.
    const auto packet = [&](WORD remaining, WORD count, std::vector<std::uint8_t> second) {
        std::vector<std::uint8_t> body;
        platform::ByteWriter w(body);
        w.WriteU16LE(remaining);
        w.WriteU16LE(count);
        w.WriteBytes(good.data(), good.size());
        w.WriteBytes(second.data(), second.size());
        return body;
    };
    // A record head whose size field is patched.
    const auto sized = [&](WORD size, BYTE labelLength, WORD flags) {
        // Offsets 0 and 1 hold the size, 24 and 25 the flags, 26 the label length; the label
        // starts at 27. The bytes present stay 28 whatever the size claims.
        auto r = good;
        r[0] = static_cast<std::uint8_t>(size);
        r[1] = static_cast<std::uint8_t>(size >> 8);
        r[24] = static_cast<std::uint8_t>(flags);
        r[25] = static_cast<std::uint8_t>(flags >> 8);
        r[26] = labelLength;
        return r;
    };
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> body;
        std::size_t records;
        bool complete;
    };
    // Each row gives the records that must be kept and whether the packet counts as complete. A
    // size of 20 cannot hold 27 fixed bytes and a label, and 500 exceeds the 28 bytes left. A head
    // with 2 records here but 1 remaining contradicts itself, so not even the good record is
    // taken.
    const Case cases[] = {
        {"whole", packet(2, 2, good), 2, true},
        {"size below the label", packet(2, 2, sized(20, 1, 0)), 1, false},
        {"size past the body", packet(2, 2, sized(500, 1, 0)), 1, false},
        {"label past the body", packet(2, 2, Bytes({28, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0, 0, 101, 0, 0, 0, 9})),
         1, false},
        {"item does not fit its record", packet(2, 2, [&] {
             // The size becomes 28 + 10 = 38 and ten bytes are really appended, so the size itself
             // is right. What fails is the item: ten bytes hold neither the 24-byte nor the
             // 18-byte form.
             auto r = sized(static_cast<WORD>(good.size() + 10), good[26], 0x8000);
             r.insert(r.end(), 10, 0);
             return r;
         }()),
         1, false},
        {"more in the packet than remain", packet(1, 2, good), 0, false},
        {"head only half there", Bytes({1, 0, 1}), 0, false},
        {"a record promised but absent", packet(3, 3, {}), 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto parsed = ReadCompactNodes(c.body);
        EXPECT_EQ(parsed.records.size(), c.records);
        EXPECT_EQ(parsed.complete, c.complete);
    }
}

TEST(LobbyWire, ConfigAndOnlineFormsCutTextsOnCharacterBoundaries)
{
    // Zero-filled so that the memcmp below also covers the bytes behind each text.
    tagGameConfig config{};
    config.GameID = 12;
    config.dwMaxVersion = 0x01000002;
    PutField(config.GameName, sizeof config.GameName, "斗地主");
    PutField(config.ProcessName, sizeof config.ProcessName, "land");
    tagNodeOnline online{};
    online.NodeID = 4;
    online.dwOnline = 77;
    PutField(online.Status, sizeof online.Status, "ok");

    const auto configs = ConfigListPackets(std::span(&config, 1), true);
    ASSERT_EQ(configs.size(), 1u);
    const auto readConfigs = ReadCompactConfigs(configs[0].body);
    // Must be an ASSERT: the next line reads records[0], which has to exist.
    ASSERT_TRUE(readConfigs.complete && readConfigs.head.IsLast());
    EXPECT_EQ(std::memcmp(&readConfigs.records[0], &config, sizeof config), 0);

    // A status of 40 two-byte characters is cut to 31 bytes: 15 characters.
    std::vector<std::uint8_t> body = Bytes({1, 0, 1, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 80});
    for (int i = 0; i < 40; ++i)
        body.insert(body.end(), {0xB6, 0xB7});
    // The text claims 80 bytes, far more than Status holds; the record is kept with a shortened
    // text instead of being refused.
    const auto readOnline = ReadCompactOnlines(body);
    ASSERT_EQ(readOnline.records.size(), 1u);
    EXPECT_EQ(+readOnline.records[0].dwOnline, 9u);
    // 15 characters of two bytes make 30; a 31st byte would be a lead byte without its second
    // half.
    EXPECT_EQ(std::strlen(readOnline.records[0].Status), 30u);
}

// ---- tree ----

TEST(ListTree, PlacesChildrenBeforeTheirParentsAndRefusesDuplicates)
{
    // Node 3 comes before its parent 2, parent 0 means the root, and 9 names a parent 8 that is
    // not in the list. The five records split into 3 placed, 1 duplicate and 1 orphan.
    const tagRoomInfo records[] = {Node(3, 2), Node(1, 0), Node(2, 1), Node(2, 1, 101, "dup"), Node(9, 8)};
    BuildReport report;
    const auto root = BuildTree(records, report);
    EXPECT_EQ(report.placed, 3u);
    EXPECT_EQ(report.duplicates, 1u);
    EXPECT_EQ(report.orphans, 1u);
    const tagNodeEntry* two = FindEntry(root.get(), 2);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(two->pInfo->Label, "n"); // the first of the two stays
    ASSERT_EQ(two->children.size(), 1u);
    EXPECT_EQ(+two->children[0]->NodeID, 3);
}

TEST(ListTree, DepthIsBoundedAndCyclesCannotGrowTheTree)
{
    std::vector<tagRoomInfo> chain;
    // Each node hangs below the one before it, so id equals depth: 32 is the last level allowed
    // and 33 is refused.
    for (DWORD id = 1; id <= 33; ++id)
        chain.push_back(Node(id, id - 1));
    BuildReport report;
    auto root = BuildTree(chain, report);
    EXPECT_EQ(report.placed, 32u);
    EXPECT_EQ(report.tooDeep, 1u);
    EXPECT_EQ(FindEntry(root.get(), 33), nullptr);
    EXPECT_NE(FindEntry(root.get(), 32), nullptr);

    // Ids that name each other as parents: each id gives its children to one entry only.
    const tagRoomInfo loop[] = {Node(1, 0), Node(2, 1), Node(1, 2), Node(2, 1), Node(1, 1)};
    // The links run from 1 to 2 and back to 1, and from 1 to itself; following them without a
    // guard would never end.
    root = BuildTree(loop, report);
    // Only an upper limit is checked, one entry per input record; which of the repeated ids stay
    // is left open here.
    EXPECT_LE(CountEntries(root.get()), 5u);
}

TEST(ListTree, ReplacingChildrenSharesEverySubtreeOffThePath)
{
    // The root holds 1, which holds 10 and 20, and 11 lies below 10. Replacing the children of 20
    // touches the path root, 1, 20 and leaves the branch of 10 alone.
    const tagRoomInfo records[] = {Node(1, 0), Node(10, 1), Node(20, 1), Node(11, 10)};
    BuildReport report;
    const auto before = BuildTree(records, report);
    const tagRoomInfo rooms[] = {Node(201, 20, kNodeTypeRoom), Node(202, 20, kNodeTypeRoom), Node(5, 99, kNodeTypeRoom)};
    // The record with parent 99 is not a child of 20: it is left out and counted as foreign, so
    // two rooms remain.
    tagNodeList children = BuildChildren(rooms, 20, report);
    EXPECT_EQ(report.foreign, 1u);
    const auto after = ReplaceChildren(before, 20, std::move(children));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(FindEntry(before.get(), 20)->children.size(), 0u); // the old snapshot is unchanged
    EXPECT_EQ(FindEntry(after.get(), 20)->children.size(), 2u);
    // Compares pointers, not contents: both trees must hold the very same entry. Code that changes
    // an entry in place would therefore change older snapshots too.
    EXPECT_EQ(FindEntry(after.get(), 10), FindEntry(before.get(), 10)); // shared, not copied
    // An id that is not in the tree gives null, not an unchanged tree, so the result has to be
    // tested before it replaces the current one.
    EXPECT_EQ(ReplaceChildren(before, 77, {}), nullptr);
}

// ---- caches ----

TEST(ListCache, NodeCacheDigestIsTakenOverRecordsSortedById)
{
    std::vector<tagRoomInfo> nodes = {Node(1, 0), Node(30, 1), Node(20, 1), Node(25, 20)};
    BuildReport report;
    const auto root = BuildTree(nodes, report);
    // The version carries the digest of the records. NodeListDigest gets them as 1, 30, 20, 25
    // while the decoder gets them in file order, and the two agree because both sort by id first.
    const ListVersion version = MakeVersion(NodeListDigest(nodes));
    auto bytes = EncodeNodeCache(version, root.get());
    std::string why;
    const auto cache = DecodeNodeCache(bytes, why);
    ASSERT_TRUE(cache.has_value()) << why;
    EXPECT_EQ(cache->records.size(), 4u);
    EXPECT_EQ(+cache->records[1].Node.NodeID, 30u); // file order is the tree's, not the digest's

    // The record changes but the stored version does not, so the digest computed on decoding no
    // longer matches.
    bytes[32 + 39] ^= 1; // one label byte
    EXPECT_FALSE(DecodeNodeCache(bytes, why).has_value());
}

TEST(ListCache, ConfigCacheRefusesAWrongDigestAndANegativeGameId)
{
    std::vector<tagGameConfig> configs(2, tagGameConfig{});
    configs[0].GameID = 1;
    configs[1].GameID = 2;
    std::string why;
    auto good = EncodeConfigCache(MakeVersion(ConfigListDigest(configs)), configs);
    good.insert(good.end(), 10, 0); // a trailing partial record is ignored
    const auto cache = DecodeConfigCache(good, why);
    ASSERT_TRUE(cache.has_value()) << why;
    EXPECT_EQ(cache->configs.size(), 2u);

    // The records are the same valid ones; only the version differs from their digest.
    auto wrong = EncodeConfigCache(MakeVersion("0123456789abcdef0123456789abcdef"), configs);
    EXPECT_FALSE(DecodeConfigCache(wrong, why).has_value());

    // As a signed 32-bit number this is -1. The digest is taken again after the change, so it
    // matches and only the id can cause the refusal; the text in why confirms that.
    configs[0].GameID = 0xFFFFFFFF;
    auto negative = EncodeConfigCache(MakeVersion(ConfigListDigest(configs)), configs);
    EXPECT_FALSE(DecodeConfigCache(negative, why).has_value());
    EXPECT_NE(why.find("negative"), std::string::npos);
}

TEST(ListCache, SignUpCacheCountsOnlyWithItsNodeCacheVersion)
{
    const std::map<DWORD, SignUpServer> servers = {{5, {0x0100007F, 7001}}};
    // The first version is the node cache's, which the reader must present again; the second is
    // stored beside it and comes back as announced.
    const auto bytes = EncodeSignUpCache(MakeVersion("v1"), MakeVersion("announced"), servers);
    const auto read = DecodeSignUpCache(bytes, MakeVersion("v1"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->servers.at(5).port, 7001);
    EXPECT_EQ(read->announced, MakeVersion("announced"));
    // The same bytes are refused once another node cache version is asked for, so sign-up servers
    // are not paired with a different node list.
    EXPECT_FALSE(DecodeSignUpCache(bytes, MakeVersion("v2")).has_value());
    // A file of the one-version layout has no announced version: refused, so the list is fetched.
    const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + kVersionSize + 20);
    EXPECT_FALSE(DecodeSignUpCache(head, MakeVersion("v1")).has_value());
}

} // namespace
} // namespace quastor
