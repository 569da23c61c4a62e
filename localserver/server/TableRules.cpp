// The local room server's table rules, props records and operator records.
#include "localserver/server/TableRules.h"

#include "platform/ByteReader.h"
#include "platform/Text.h"

#include <cstring>

namespace localserver
{

namespace
{

// Judges whether a player may sit at a table under its owner's rule blocks, and converts prop and
// operator records between raw bytes and structs. RuleRefusal combines the owner's bytes with
// facts about both players and words its refusal through the code page helper. The decoders share
// no state: each reads little-endian fields, compares the body's size with what its layout needs,
// and returns nothing rather than a partly filled result.
std::string Gbk(std::string_view utf8)
{
    return platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or(std::string());
}

std::uint32_t U32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Percent of all games, 0 without games.
std::int64_t Percent(DWORD part, const SitterFacts& f)
{
    const std::uint64_t games = std::uint64_t{f.wins} + f.losses + f.draws;
    // Division rounds down, so 2 wins in 3 games count as 66 percent; 64-bit arithmetic keeps the
    // sum and the product from wrapping.
    return games == 0 ? 0 : static_cast<std::int64_t>(std::uint64_t{part} * 100 / games);
}

} // namespace

bool TableRuleBlocks::Locked() const
{
    // Byte 20 starts the password, so a zero there means an empty one and leaves the table open.
    return rules[0] != 0 && rules[20] != 0;
}

std::string TableRuleBlocks::Password() const
{
    const char* p = reinterpret_cast<const char*>(rules.data() + 20);
    // The length is capped at 36, the rest of the block, because a full field carries no
    // terminator.
    return std::string(p, strnlen(p, 36));
}

// The rules are tried in order and the first one broken supplies the text. Each applies only when
// its own switch is set, and meeting a limit exactly passes.
std::optional<std::string> RuleRefusal(const TableRuleBlocks& ownerRules, const SitterFacts& owner,
                                       const SitterFacts& sitter)
{
    const auto& r = ownerRules.rules;
    const auto& x = ownerRules.rulesEx;
    if (r[1] != 0 && Percent(sitter.wins, sitter) < (r[6] | (r[7] << 8)))
        return Gbk("您的胜率低于本桌玩家的要求，不能坐下。");
    if (r[2] != 0 && Percent(sitter.flights, sitter) > (r[8] | (r[9] << 8)))
        return Gbk("您的逃跑率高于本桌玩家的要求，不能坐下。");
    // The limit is read as signed: four FF bytes mean -1, which lets a negative minimum work.
    if (r[3] != 0 && sitter.score < static_cast<std::int32_t>(U32(r.data() + 16)))
        return Gbk("您的积分低于本桌玩家的要求，不能坐下。");
    if (r[4] != 0)
    {
        const std::int64_t gap = sitter.score > owner.score ? sitter.score - owner.score : owner.score - sitter.score;
        if (gap > static_cast<std::int32_t>(U32(r.data() + 12)))
            return Gbk("您与本桌玩家的积分相差太大，不能坐下。");
    }
    if (r[5] != 0 && sitter.address != 0 && sitter.address == owner.address)
        return Gbk("本桌玩家不与相同IP地址的玩家游戏。");
    if ((x[0] & 1) != 0 && sitter.beans < static_cast<std::int32_t>(U32(x.data() + 8)))
        return Gbk("您的金豆少于本桌玩家的要求，不能坐下。");
    if ((x[0] & 2) != 0 && sitter.memberLevel == 0)
        return Gbk("本桌玩家不与游客游戏，请先注册。");
    return std::nullopt;
}

std::optional<PropTextRequest> DecodePropText(const void* body, std::size_t size, bool withValue)
{
    if (!body || size != (withValue ? 524u : 520u))
        return std::nullopt;
    platform::ByteReader r(body, size);
    PropTextRequest p;
    DWORD userId = 0;
    r.ReadU32LE(userId);
    r.ReadU32LE(p.propId);
    if (withValue)
        r.ReadU32LE(p.value);
    r.ReadFixedString(p.text, 512);
    if (!r.Ok())
        return std::nullopt;
    return p;
}

std::vector<std::uint8_t> EncodePropEffect(DWORD userId, DWORD kind, DWORD number, std::string_view text)
{
    std::vector<std::uint8_t> out(824, 0);
    // At most 767 bytes are copied, so byte 799 stays zero and ends even the longest text.
    std::memcpy(out.data() + 32, text.data(), std::min<std::size_t>(text.size(), 767));
    auto put = [&](std::size_t at, DWORD v)
    {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(800, userId);
    put(804, kind);
    put(808, number);
    return out;
}

std::optional<std::vector<ManualSeatEntry>> DecodeManualSeats(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD zero = 0, n = 0;
    r.ReadU16LE(zero);
    r.ReadU16LE(n);
    // The count is bounded before it sizes the vector; 2 entries need exactly 16 bytes. A count of
    // zero yields an empty list, not a refusal.
    if (!r.Ok() || n > 170 || size != 4 + 6u * n)
        return std::nullopt;
    std::vector<ManualSeatEntry> out(n);
    for (auto& e : out)
    {
        r.ReadU8(e.table);
        r.ReadU8(e.chair);
        r.ReadU32LE(e.userId);
    }
    if (!r.Ok())
        return std::nullopt;
    return out;
}

std::optional<std::vector<std::pair<DWORD, BYTE>>> DecodeTeamGroups(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD n = 0;
    r.ReadU16LE(n);
    if (!r.Ok() || n > 204 || size != 2 + 5u * n)
        return std::nullopt;
    std::vector<std::pair<DWORD, BYTE>> out;
    for (WORD i = 0; i < n; ++i)
    {
        BYTE group = 0;
        DWORD user = 0;
        r.ReadU8(group);
        r.ReadU32LE(user);
        if (group == 0 || group > 26)
            return std::nullopt;
        // The record has the group first, the result the user.
        out.emplace_back(user, group);
    }
    if (!r.Ok())
        return std::nullopt;
    return out;
}

std::optional<std::vector<std::vector<BYTE>>> DecodeTeamPairings(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD n = 0;
    r.ReadU16LE(n);
    if (!r.Ok() || size != 2 + 11u * n)
        return std::nullopt;
    std::vector<std::vector<BYTE>> out;
    for (WORD i = 0; i < n; ++i)
    {
        BYTE entry[11] = {};
        for (BYTE& b : entry)
            r.ReadU8(b);
        // Checked before the copy below, since the count sets how far it reads into the 11 bytes.
        // An entry starting 2, 5, 9 gives groups 5 and 9.
        if (entry[0] == 0 || entry[0] > 10)
            return std::nullopt;
        std::vector<BYTE> groups(entry + 1, entry + 1 + entry[0]);
        for (BYTE g : groups)
            if (g == 0 || g > 26)
                return std::nullopt;
        out.push_back(std::move(groups));
    }
    if (!r.Ok())
        return std::nullopt;
    return out;
}

} // namespace localserver
