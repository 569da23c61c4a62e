// Pairs per URL id, the signature and the join through the URL table.
#include "lobby/core/WebAddress.h"

#include "lobby/core/LobbyText.h"
#include "outside/sealvorn/Sealvorn.h"
#include "platform/ByteReader.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <charconv>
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
    // The player's own pages the lobby opens in its page windows (back pack, props shop, mail):
    // their views may not share the cookies of the home view, so the address names the player.
    case 49: case 56: case 58:
        return kUserId | kCode;
    case 32:
        return kWebGameId | kUserId | kCode | kMemberOrder;
    case 303:
        return kUserId;
    default:
        return 0;
    }
}

// Writes pairs into a list, reusing the strings it already holds, so that a builder that keeps
// its list allocates nothing once it has warmed up. Every value is form-encoded.
class PairWriter
{
public:
    explicit PairWriter(LannoretParams& pairs) : m_pairs(pairs) {}
    ~PairWriter() { m_pairs.resize(m_count); }
    PairWriter(const PairWriter&) = delete;
    PairWriter& operator=(const PairWriter&) = delete;

    void Text(const char* name, std::string_view value)
    {
        std::string& out = Next(name);
        out.clear();
        AppendFormEncoded(out, value);
    }
    void Number(const char* name, std::int64_t value)
    {
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        (void)ec; // 24 characters hold any 64-bit number
        Text(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

private:
    std::string& Next(const char* name)
    {
        if (m_count == m_pairs.size())
            m_pairs.emplace_back();
        auto& pair = m_pairs[m_count++];
        pair.first.assign(name);
        return pair.second;
    }

    LannoretParams& m_pairs; // the list written (borrowed)
    std::size_t m_count = 0; // pairs written so far
};

// `gbk` as UTF-8: the text itself when it is ASCII, else converted into `storage`.
std::string_view AsUtf8(const std::string& gbk, std::string& storage)
{
    for (const char c : gbk)
    {
        if (static_cast<unsigned char>(c) >= 0x80)
        {
            storage = GbkToUtf8(gbk);
            return storage;
        }
    }
    return gbk;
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

std::string_view CodeText(const WebIdentity& identity, const WebSettings& settings)
{
    return identity.apiKey.empty() ? std::string_view(settings.checkText) : std::string_view(identity.apiKey);
}

LannoretParams CWebAddress::RequestPairs(const tagUrlRequest& request, const WebIdentity* identity,
                                         const WebSettings& settings, bool secure)
{
    LannoretParams pairs;
    WriteRequestPairs(pairs, request, identity, settings, secure);
    return pairs;
}

void CWebAddress::WriteRequestPairs(LannoretParams& pairs, const tagUrlRequest& request,
                                    const WebIdentity* identity, const WebSettings& settings, bool secure,
                                    AccountMemo* memo)
{
    const unsigned set = PairsOf(request.urlid);
    const bool user = identity != nullptr;
    (void)secure; // no value differs between https and plain http
    // User values are empty texts when not logged in.
    char code[33] = {};
    if (user && (set & kCode))
    {
        // The user id in decimal, then the code's text; on the stack unless the text is long.
        const std::string_view codeText = CodeText(*identity, settings);
        char text[128];
        const auto [end, ec] = std::to_chars(text, text + 12, identity->userId);
        (void)ec;
        const std::size_t idLength = static_cast<std::size_t>(end - text);
        if (idLength + codeText.size() <= sizeof text)
        {
            std::memcpy(end, codeText.data(), codeText.size());
            SealvornDigestBytes(text, idLength + codeText.size(), code);
        }
        else
        {
            const std::string whole = std::string(text, idLength) + std::string(codeText);
            SealvornDigestBytes(whole.data(), whole.size(), code);
        }
    }
    std::string accountStorage;
    std::string_view account;
    if (user && memo)
    {
        if (memo->gbk != identity->account)
        {
            memo->gbk = identity->account;
            memo->utf8 = std::string(AsUtf8(identity->account, accountStorage));
        }
        account = memo->utf8;
    }
    else if (user)
    {
        account = AsUtf8(identity->account, accountStorage);
    }
    // The page key, the log-on text (the room's ticket) and the token stay in the lobby: an
    // address goes to the desktop's browser on its command line and to pages of other origins,
    // and each of them would let its holder act as the player on its own (make his `code`, enter
    // his rooms). The pages know him by `userid` and `code`; their pairs keep their places, empty.
    constexpr std::string_view logonText, token, apiKey;

    PairWriter w(pairs);
    auto userNumber = [&](const char* name, std::int32_t value) {
        if (user)
            w.Number(name, value);
        else
            w.Text(name, {});
    };
    if (set & kWebGameId)
        w.Number("webgameid", request.gameid);
    if (set & kId)
        w.Number("id", request.subid);
    if (set & kGameId)
        w.Number("gameid", request.gameid);
    if (set & kUserId)
        userNumber("userid", user ? identity->userId : 0);
    if (set & kMatchType)
        w.Number("matchtype", request.matchtype);
    if (set & kCode)
        w.Text("code", code);
    if (set & kMemberOrder)
        userNumber("memberorder", user ? identity->memberOrder : 0);
    if (set & kWebId)
        w.Number("webid", request.gameid);
    if (set & kAccountPair)
    {
        w.Text("a", account);
        w.Text("p", logonText);
    }
    if (set & kLogoned)
        w.Text("logoned", settings.logoned ? "1" : "0");

    w.Number("urlid", request.urlid);
    w.Number("subid", request.subid);
    w.Number("tnid", settings.tnid);
    w.Number("platid", settings.platId);
    userNumber("mobileUID", user ? identity->mobileUid : 0);
    w.Text("api_key", apiKey);
    w.Text("token", token);
    w.Text("client", settings.client);
    w.Text("username", account);
}

CWebAddress::Scheme CWebAddress::SchemeOf(std::string_view address)
{
    return platform::StartsWithNoCase(address, "https://") ? Scheme::Https
           : platform::StartsWithNoCase(address, "http://") ? Scheme::Http
                                                   : Scheme::None;
}

std::string CWebAddress::Join(int entryId, const LannoretParams& pairs) const
{
    std::string out;
    if (!m_table.BuildUrl(entryId, pairs, out))
        return {};
    if (SchemeOf(out) == Scheme::None)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "URL entry %d is not a web address; no address built",
                 entryId);
        return {};
    }
    return out;
}

std::string CWebAddress::Build(const tagUrlRequest& request, const WebIdentity* identity,
                               const WebSettings& settings) const
{
    std::string out;
    int id = 0;
    WriteRequestPairs(m_pairs, request, identity, settings, true, &m_account);
    if (!m_table.BuildUrl(id, m_pairs, out))
    {
        id = request.urlid;
        if (!m_table.BuildUrl(id, m_pairs, out))
            return {};
    }
    if (SchemeOf(out) == Scheme::None)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "URL entry %d is not a web address; no address built", id);
        return {};
    }
    return out;
}

std::string CWebAddress::ReturnToLobby(std::int32_t userId, const WebSettings& settings) const
{
    LannoretParams pairs;
    {
        PairWriter w(pairs);
        w.Number("userid", userId);
        w.Text("code", SignatureCode(userId, settings.checkText));
        w.Text("returntolobby", "1");
        w.Text("memberorder", "1");
        w.Number("urlid", 18);
    }
    return Join(0, pairs);
}

std::string CWebAddress::GameDownload(std::int32_t gameId, std::string_view packVersion,
                                      std::string_view exeVersion) const
{
    LannoretParams pairs;
    {
        PairWriter w(pairs);
        w.Number("id", gameId);
        w.Text("packver", packVersion);
        w.Text("exever", exeVersion);
        w.Number("urlid", 2);
    }
    return Join(0, pairs);
}

std::string CWebAddress::LobbyVersionCheck(std::string_view version, std::string_view packVersion,
                                           const WebSettings& settings, bool oldUrl) const
{
    LannoretParams pairs;
    {
        PairWriter w(pairs);
        w.Number("urlid", 3);
        w.Text("version", version);
        w.Text("packver", packVersion);
        w.Number("platid", settings.platId);
        w.Text("client", settings.client);
    }
    return Join(oldUrl ? 3 : 0, pairs);
}

std::string CWebAddress::LobbyUpgrade(std::string_view exeVersion, std::string_view packVersion, bool oldUrl) const
{
    LannoretParams pairs;
    {
        PairWriter w(pairs);
        w.Number("urlid", 1);
        w.Text("id", "50000");
        w.Text("exever", exeVersion);
        w.Text("packver", packVersion);
    }
    return Join(oldUrl ? 1 : 0, pairs);
}

std::string AddressForLog(std::string_view address)
{
    const std::size_t cut = address.find_first_of("?#");
    std::string out(address.substr(0, cut));
    if (cut != std::string_view::npos)
        out += "?...";
    return out;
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
