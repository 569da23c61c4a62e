// Pairs per URL id, the signature and the join through the URL table.
#include "lobby/core/WebAddress.h"

#include "lobby/core/LobbyText.h"
#include "outside/sealvorn/Sealvorn.h"
#include "platform/ByteReader.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <cstring>

namespace lobby
{

namespace
{

// The pairs an id adds before the common ones.
enum PairSet : unsigned
{
    kId = 1u << 0,         // "id" = the request's sub id
    kUserId = 1u << 1,
    kCode = 1u << 2,
    kMemberOrder = 1u << 3,
    kGameId = 1u << 4,     // "gameid" = the third word
    kMatchType = 1u << 5,
    kAccountPair = 1u << 6, // "a" and "p"
    kLogoned = 1u << 7,
    kWebId = 1u << 8,      // "webid" = the third word (after memberorder)
    kWebGameId = 1u << 9,  // "webgameid" = the third word (first)
};

unsigned PairsOf(int urlid)
{
    switch (urlid)
    {
    case 4: case 7: case 8: case 10: case 11: case 24:
        return kId | kUserId | kCode | kMemberOrder;
    case 16: case 19: case 33:
        return kUserId | kCode | kMemberOrder;
    case 13: case 23:
        return kGameId | kUserId | kMatchType;
    case 21:
        return kUserId | kCode | kMemberOrder | kAccountPair | kLogoned;
    case 28:
        return kUserId | kCode | kMemberOrder | kWebId | kAccountPair | kLogoned;
    case 29: case 30: case 31: case 301: case 302:
        return kUserId | kCode;
    case 32:
        return kWebGameId | kUserId | kCode | kMemberOrder;
    case 303:
        return kUserId;
    default:
        return 0;
    }
}

// Adds one pair with its value form-encoded.
void Add(LannoretParams& pairs, const char* name, std::string_view value)
{
    std::string encoded;
    encoded.reserve(value.size() * 3);
    AppendFormEncoded(encoded, value);
    pairs.emplace_back(name, std::move(encoded));
}

void Add(LannoretParams& pairs, const char* name, std::int64_t value)
{
    pairs.emplace_back(name, std::to_string(value));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<WebIdentity> IdentityFromAccountRecord(std::span<const std::uint8_t> record)
{
    if (record.size() != kAccountRecordSize)
        return std::nullopt;
    WebIdentity id;
    auto readInt = [&](std::size_t offset, std::int32_t& out) {
        platform::ByteReader r(record.subspan(offset, 4));
        r.ReadI32LE(out);
    };
    auto readText = [&](std::size_t offset, std::size_t size, std::string& out) {
        platform::ByteReader r(record.subspan(offset, size));
        r.ReadFixedString(out, size);
    };
    readInt(4, id.userId);
    readText(80, 36, id.apiKey);
    readInt(116, id.mobileUid);
    readInt(164, id.memberOrder);
    readText(204, 72, id.account);
    readText(276, 36, id.logonText);
    readText(388, kAccountRecordSize - 388, id.token);
    return id;
}

std::string SignatureCode(std::int32_t userId, std::string_view checkText)
{
    std::string text = std::to_string(userId);
    text += checkText;
    return sealvorn::Digest(text);
}

LannoretParams CWebAddress::RequestPairs(const tagUrlRequest& request, const WebIdentity* identity,
                                         const WebSettings& settings, bool secure)
{
    // User values: empty texts when not logged in.
    std::string userId, code, memberOrder, mobileUid, account;
    if (identity)
    {
        userId = std::to_string(identity->userId);
        code = SignatureCode(identity->userId, settings.checkText);
        memberOrder = std::to_string(identity->memberOrder);
        mobileUid = std::to_string(identity->mobileUid);
        account = GbkToUtf8(identity->account);
    }
    const bool secrets = identity && secure;
    const std::string logonText = secrets ? GbkToUtf8(identity->logonText) : std::string();
    const std::string token = secrets ? GbkToUtf8(identity->token) : std::string();
    const std::string_view apiKey = secrets ? std::string_view(identity->apiKey) : std::string_view();

    LannoretParams pairs;
    pairs.reserve(20);
    const unsigned set = PairsOf(request.urlid);
    if (set & kWebGameId)
        Add(pairs, "webgameid", request.gameid);
    if (set & kId)
        Add(pairs, "id", request.subid);
    if (set & kGameId)
        Add(pairs, "gameid", request.gameid);
    if (set & kUserId)
        Add(pairs, "userid", userId);
    if (set & kMatchType)
        Add(pairs, "matchtype", request.matchtype);
    if (set & kCode)
        Add(pairs, "code", code);
    if (set & kMemberOrder)
        Add(pairs, "memberorder", memberOrder);
    if (set & kWebId)
        Add(pairs, "webid", request.gameid);
    if (set & kAccountPair)
    {
        Add(pairs, "a", account);
        Add(pairs, "p", logonText);
    }
    if (set & kLogoned)
        Add(pairs, "logoned", settings.logoned ? "1" : "0");

    Add(pairs, "urlid", request.urlid);
    Add(pairs, "subid", request.subid);
    Add(pairs, "tnid", settings.tnid);
    Add(pairs, "platid", settings.platId);
    Add(pairs, "mobileUID", mobileUid);
    Add(pairs, "api_key", apiKey);
    Add(pairs, "token", token);
    Add(pairs, "client", settings.client);
    Add(pairs, "username", account);
    return pairs;
}

bool CWebAddress::PickEntry(int firstId, int fallbackId, int& id, Scheme& scheme) const
{
    std::string base;
    if (m_table.GetBaseUrl(firstId, base))
        id = firstId;
    else if (fallbackId >= 0 && m_table.GetBaseUrl(fallbackId, base))
        id = fallbackId;
    else
        return false;
    scheme = StartsWithNoCase(base, "https://") ? Scheme::Https
             : StartsWithNoCase(base, "http://") ? Scheme::Http
                                                  : Scheme::None;
    if (scheme == Scheme::None)
        LAND_LOG(platform::LogLevel::Warning, "lobby", "URL entry %d is not a web address; no address built", id);
    return true;
}

std::string CWebAddress::Join(int entryId, const LannoretParams& pairs) const
{
    int id = 0;
    Scheme scheme = Scheme::None;
    std::string out;
    if (!PickEntry(entryId, -1, id, scheme) || scheme == Scheme::None || !m_table.BuildUrl(id, pairs, out))
        return {};
    return out;
}

std::string CWebAddress::Build(const tagUrlRequest& request, const WebIdentity* identity,
                               const WebSettings& settings) const
{
    int id = 0;
    Scheme scheme = Scheme::None;
    if (!PickEntry(0, request.urlid, id, scheme) || scheme == Scheme::None)
        return {};
    std::string out;
    if (!m_table.BuildUrl(id, RequestPairs(request, identity, settings, scheme == Scheme::Https), out))
        return {};
    return out;
}

std::string CWebAddress::ReturnToLobby(std::int32_t userId, const WebSettings& settings) const
{
    LannoretParams pairs;
    Add(pairs, "userid", std::to_string(userId));
    Add(pairs, "code", SignatureCode(userId, settings.checkText));
    Add(pairs, "returntolobby", "1");
    Add(pairs, "memberorder", "1");
    Add(pairs, "urlid", 18);
    return Join(0, pairs);
}

std::string CWebAddress::GameDownload(std::int32_t gameId, std::string_view packVersion,
                                      std::string_view exeVersion) const
{
    LannoretParams pairs;
    Add(pairs, "id", gameId);
    Add(pairs, "packver", packVersion);
    Add(pairs, "exever", exeVersion);
    Add(pairs, "urlid", 2);
    return Join(0, pairs);
}

std::string CWebAddress::LobbyVersionCheck(std::string_view version, std::string_view packVersion,
                                           const WebSettings& settings, bool oldUrl) const
{
    LannoretParams pairs;
    Add(pairs, "urlid", 3);
    Add(pairs, "version", version);
    Add(pairs, "packver", packVersion);
    Add(pairs, "platid", settings.platId);
    Add(pairs, "client", settings.client);
    return Join(oldUrl ? 3 : 0, pairs);
}

std::string CWebAddress::LobbyUpgrade(std::string_view exeVersion, std::string_view packVersion, bool oldUrl) const
{
    LannoretParams pairs;
    Add(pairs, "urlid", 1);
    Add(pairs, "id", "50000");
    Add(pairs, "exever", exeVersion);
    Add(pairs, "packver", packVersion);
    return Join(oldUrl ? 1 : 0, pairs);
}

bool OpenExternalUrl(const std::string& url)
{
    if (!platform::IsWebLink(url))
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "not opening a link that is not http or https");
        return false;
    }
    return platform::OpenLink(url);
}

} // namespace lobby
