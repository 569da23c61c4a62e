// The lobby's pages: templates from the page folder filled with escaped values, and the three
// XML documents.
#include "localserver/lobbypages/LobbyPages.h"

#include "localserver/lobbypages/OfflineMessages.h"
#include "localserver/server/MagicFaceOffers.h"
#include "localserver/server/RoomProps.h"
#include "localserver/web/ServerSecret.h"
#include "outside/sealvorn/Sealvorn.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>

namespace localserver
{

namespace
{

// The shop sells the room's props this server honours (RoomProps.h), under the room's ids.
using Item = RoomPropOffer;

const Item* FindItem(int id)
{
    return id > 0 ? FindRoomPropOffer(static_cast<std::uint32_t>(id)) : nullptr;
}

// What the shop sold before it sold the room's props: shown in the back pack by name only, as
// nothing uses them.
constexpr std::pair<int, const char*> kRetiredItems[] = {
    {1, "记牌器"}, {2, "双倍积分卡"}, {3, "超级加倍卡"}, {4, "防逃跑卡"},
    {5, "小喇叭"}, {6, "改名卡"},     {7, "会员月卡"},   {8, "表情礼包"},
};

// The names of the props this server does not sell, for the line that says so.
std::string UnsoldPropName(int id)
{
    static const std::pair<int, const char*> kNames[] = {
        {9, "神秘礼盒"}, {301, "复活券"}, {302, "补血券"}, {303, "旁观券"}};
    for (const auto& [propId, name] : kNames)
        if (propId == id)
            return name;
    return std::string();
}

// A decimal parameter in 0..999999999, else `def`.
int NumberParam(const WebRequest& request, std::string_view name, int def)
{
    const std::string* text = request.Param(name);
    if (!text || text->empty() || text->size() > 9)
        return def;
    int value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    return ec == std::errc() && end == text->data() + text->size() && value >= 0 ? value : def;
}

WebResponse Xml(std::string body, int status = 200)
{
    WebResponse r;
    r.status = status;
    r.contentType = "text/xml; charset=utf-8";
    r.body = std::move(body);
    return r;
}

// Percent-encodes every byte but letters, digits and "-_.~": the text is then safe in a link, an
// attribute and a script's string alike.
std::string LinkEscape(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text)
    {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || c == '-' || c == '_' ||
            c == '.' || c == '~')
            out += c;
        else
        {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::string Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::string HtmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (const char c : text)
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Control characters other than tab and line ends never reach a page.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out += c;
        }
    }
    return out;
}

std::string FillTemplate(std::string_view page, const std::map<std::string, std::string>& values)
{
    std::string out;
    out.reserve(page.size() + 256);
    std::size_t at = 0;
    while (true)
    {
        const std::size_t open = page.find("{{", at);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = page.find("}}", open + 2);
        if (close == std::string_view::npos)
            break;
        out.append(page.substr(at, open - at));
        const auto it = values.find(std::string(page.substr(open + 2, close - open - 2)));
        if (it != values.end())
            out += it->second;
        at = close + 2;
    }
    out.append(page.substr(at));
    return out;
}

bool LoadPageCheckText(const std::string& configured, const std::string& dataFolder, std::string& checkText,
                       std::string& error)
{
    checkText = configured;
    return !checkText.empty() ||
           LoadOrMakeSecret(platform::JoinPath(dataFolder, "pages-checktext"), 24, checkText, error);
}

namespace
{

// A user id in decimal as the lobby writes it: no sign, no leading zero, not 0.
bool ParseUserId(std::string_view id, std::uint32_t& value)
{
    if (id.empty() || id.size() > 10)
        return false;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
    return ec == std::errc() && end == id.data() + id.size() && value != 0 && std::to_string(value) == id;
}

// The check of a user id in decimal and its code (see CheckPlayerCode).
bool CheckCode(std::string_view id, std::string_view code, const std::string& checkText, std::uint32_t* userId)
{
    // Without a check text no code is right: a code anyone can make opens nothing.
    std::uint32_t value = 0;
    if (checkText.empty() || code.size() != 32 || !ParseUserId(id, value))
        return false;
    const std::string expected = sealvorn::Digest(std::string(id) + checkText);
    // Compared whole, without an early exit on the first difference.
    unsigned diff = 0;
    for (std::size_t i = 0; i < 32; ++i)
        diff |= static_cast<unsigned char>(expected[i]) ^ static_cast<unsigned char>(code[i] | 0x20);
    if (diff != 0)
        return false;
    if (userId)
        *userId = value;
    return true;
}

} // namespace

bool CheckPlayerCode(const WebRequest& request, const std::string& checkText, std::uint32_t* userId)
{
    const std::string* id = request.Param("userid");
    const std::string* code = request.Param("code");
    return id && code && CheckCode(*id, *code, checkText, userId);
}

bool LoadLevelTable(const std::string& path, std::vector<LevelEntry>& levels, std::string& error)
{
    levels.clear();
    std::string text;
    if (!platform::ReadFileCapped(path, text, 1 << 20))
    {
        error = "cannot read the level table " + path;
        return false;
    }
    std::string_view rest = text;
    while (!rest.empty())
    {
        const std::size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos || comma == 0)
            continue;
        LevelEntry level;
        const std::string_view number = line.substr(0, comma);
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), level.threshold);
        if (ec != std::errc() || end != number.data() + number.size())
            continue;
        std::string_view name = line.substr(comma + 1);
        name = name.substr(0, name.find_first_of(" \t"));
        const auto utf8 = platform::GbkToUtf8(platform::GbkCut(name, 31));
        if (!utf8)
            continue;
        level.name = *utf8;
        levels.push_back(std::move(level));
    }
    return true;
}

bool ReadLobbyPagesSettings(const std::string& iniPath, LobbyPagesSettings& out, std::string& error)
{
    const auto ini = platform::LoadIniFile(iniPath);
    if (!ini)
    {
        error = "cannot read " + iniPath;
        return false;
    }
    out.bulletinVersion = ini->GetString("bulletin", "ver", "1");
    out.bulletinDelayMs = std::clamp(ini->GetInt("bulletin", "delay", 30), 5, 1000);
    out.bulletins.clear();
    for (int i = 1; i <= kMaxIniBulletins; ++i)
    {
        const std::string n = std::to_string(i);
        BulletinLine line;
        line.text = ini->GetString("bulletin", "text" + n, "");
        if (line.text.empty())
            continue;
        line.detail = ini->GetString("bulletin", "detail" + n, line.text);
        line.iconId = ini->GetInt("bulletin", "icon" + n, -1);
        out.bulletins.push_back(std::move(line));
    }
    out.webGames.clear();
    for (int i = 1; i <= kMaxIniWebGames; ++i)
    {
        const std::string key = "game" + std::to_string(i);
        const std::string value = ini->GetString("webgames", key, "");
        if (value.empty())
            continue;
        const std::size_t comma = value.find(',');
        WebGameEntry game;
        const std::string id = Trim(std::string_view(value).substr(0, comma));
        const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), game.id);
        game.name = comma == std::string::npos ? "" : Trim(std::string_view(value).substr(comma + 1));
        if (ec != std::errc() || end != id.data() + id.size() || game.id <= 0 || game.name.empty())
        {
            error = "[webgames] " + key + " must be \"id,name\" with a positive id";
            return false;
        }
        out.webGames.push_back(std::move(game));
    }
    return true;
}

const std::vector<int>& LobbyPageIds()
{
    static const std::vector<int> kIds = {4, 7, 11, 13, 18, 21, 28, 30, 32, 33, 35, 39, 47, 48, 49, 56, 58, 61, 301};
    return kIds;
}

CLobbyPages::CLobbyPages(const CPageFolder& folder, LobbyPagesSettings settings, COfflineMessageStore* offline,
                         OnlineCounter online)
    : m_folder(folder), m_settings(std::move(settings)), m_offline(offline), m_online(std::move(online))
{
}

bool CLobbyPages::Attach(CWebPageRegistry& pages)
{
    bool ok = true;
    for (const int id : LobbyPageIds())
    {
        WebPageHandler handler;
        if (id == 39)
            handler = [this](const WebRequest&) { return Bulletins(); };
        else if (id == 47)
            handler = [this](const WebRequest& r) { return OfflineMessages(r); };
        else if (id == 61)
            handler = [this](const WebRequest&) { return WebGameList(); };
        else
            handler = [this](const WebRequest& r) { return Page(r); };
        if (!pages.Register(id, std::move(handler)))
        {
            LAND_LOG(platform::LogLevel::Error, "lobbypages", "URL id %d is taken already", id);
            ok = false;
        }
    }
    return ok;
}

std::string CLobbyPages::Nickname(std::uint32_t userId) const
{
    if (m_records.profile)
        if (const auto profile = m_records.profile(userId); profile && !profile->nickname.empty())
            return profile->nickname;
    const auto it = m_settings.nicknames.find(userId);
    return it != m_settings.nicknames.end() && !it->second.empty() ? it->second : "玩家" + std::to_string(userId);
}

WebResponse CLobbyPages::Render(const char* file, std::map<std::string, std::string> values, int status) const
{
    std::string page;
    if (!m_folder.Read(file, page))
        return WebResponse::Html(FallbackNotFoundPage(), 404);
    return WebResponse::Html(FillTemplate(page, values), status);
}

WebResponse CLobbyPages::Denied() const
{
    return Render("denied.html", {}, 403);
}

namespace
{

// A new item is one that came within this time (the back pack's "新到物品").
constexpr std::int64_t kNewItemSec = 3 * 24 * 3600;

std::string RetiredItemName(int itemId)
{
    for (const auto& [id, name] : kRetiredItems)
        if (id == itemId)
            return name;
    return "物品 " + std::to_string(itemId);
}

// "还剩 N 小时 M 分钟" (at least a minute) until `untilSec`.
std::string TimeLeft(std::int64_t untilSec, std::int64_t nowSec)
{
    const std::int64_t minutes = std::max<std::int64_t>((untilSec - nowSec + 59) / 60, 1);
    std::string text = "还剩 ";
    if (minutes >= 24 * 60)
        text += std::to_string(minutes / (24 * 60)) + " 天 ";
    if (minutes >= 60)
        text += std::to_string(minutes / 60 % 24) + " 小时 ";
    return text + std::to_string(minutes % 60) + " 分钟";
}

// The date and minute of `sec` (seconds since 1970) on this machine's clock, "2026-12-17 14:05".
std::string LocalDateTime(std::int64_t sec)
{
    const std::time_t t = static_cast<std::time_t>(sec);
    std::tm local{};
    if (!::localtime_r(&t, &local))
        return std::to_string(sec);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// One prop of a shop's list with its buy button (`href` already escaped for an attribute).
std::string OfferRow(const Item& item, const std::string& href, const std::string& buttonId)
{
    return "<div class=\"item\"><b>" + std::string(item.name) + "</b><span>" + item.note + "</span><em>" +
           std::to_string(item.price) + " 金豆</em><a class=\"btn buy\" id=\"" + buttonId + "\" href=\"" + href +
           "\">购买</a></div>";
}

// The rows of the level table: each level with the scores that give it (the first level whose
// threshold is above the score, else the last one), levels no score reaches left out.
std::string LevelRows(const std::vector<LevelEntry>& levels)
{
    std::string rows;
    std::optional<std::int64_t> from; // the lowest score not taken by an earlier level
    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        const LevelEntry& level = levels[i];
        const bool last = i + 1 == levels.size();
        std::string range;
        if (last)
            range = from ? std::to_string(*from) + " 及以上" : "全部";
        else if (!from)
            range = "低于 " + std::to_string(level.threshold);
        else if (level.threshold > *from)
            range = std::to_string(*from) + " – " + std::to_string(level.threshold - 1);
        else
            continue; // no score reaches it
        rows += "<tr><td>" + HtmlEscape(level.name) + "</td><td>" + range + "</td></tr>";
        if (!from || level.threshold > *from)
            from = level.threshold;
    }
    return rows.empty() ? "<tr><td colspan=\"2\">等级表暂缺</td></tr>" : rows;
}

} // namespace

std::optional<std::string> CLobbyPages::KeyOf(std::uint32_t userId) const
{
    if (!m_records.pageKey)
        return m_settings.checkText;
    return m_records.pageKey(userId);
}

bool CLobbyPages::CheckPlayer(const WebRequest& request, std::uint32_t* userId) const
{
    const std::string* id = request.Param("userid");
    const std::string* code = request.Param("code");
    std::uint32_t value = 0;
    if (!id || !code || !ParseUserId(*id, value))
        return false;
    const std::optional<std::string> key = KeyOf(value);
    return key && CheckCode(*id, *code, *key, userId);
}

std::string CLobbyPages::PlayerCode(std::uint32_t userId) const
{
    const std::optional<std::string> key = KeyOf(userId);
    if (!key || key->empty())
        return {};
    return sealvorn::Digest(std::to_string(userId) + *key);
}

std::int64_t CLobbyPages::NowSec() const
{
    if (m_records.nowSec)
        return m_records.nowSec();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<std::uint32_t> CLobbyPages::PlayerOf(const WebRequest& request) const
{
    std::uint32_t userId = 0;
    if (CheckPlayer(request, &userId))
        return userId;
    const auto cookie = request.Cookie(kPlayerCookie);
    if (!cookie)
        return std::nullopt;
    const std::size_t dot = cookie->find('.');
    std::optional<std::string> key;
    if (dot == std::string_view::npos || !ParseUserId(cookie->substr(0, dot), userId) || !(key = KeyOf(userId)) ||
        !CheckCode(cookie->substr(0, dot), cookie->substr(dot + 1), *key, &userId))
        return std::nullopt;
    return userId;
}

std::string CLobbyPages::PurchaseLine(const WebRequest& request, std::optional<std::uint32_t> player) const
{
    const int bought = NumberParam(request, "bought", 0);
    const int refused = NumberParam(request, "refused", 0);
    if (const MagicFaceOffer* face = FindMagicFaceOffer(static_cast<std::uint32_t>(bought != 0 ? bought : refused)))
        return FacePurchaseLine(request, player, *face, bought != 0);
    const Item* item = FindItem(bought != 0 ? bought : refused);
    if (!item)
        return {};
    const std::string name = item->name;
    const std::string beans = player && m_records.beans ? std::to_string(m_records.beans(*player)) : std::string();
    if (bought != 0)
        return "<p class=\"done\" id=\"done\">购买成功！" + name + "已放入背包。" +
               (beans.empty() ? "" : "您还有 " + beans + " 金豆。") +
               (item->kind == PropKind::Broadcast ? "在房间的聊天栏使用。" : "在房间的“常用道具”中使用。") + "</p>";
    const std::string* why = request.Param("why");
    if (why && *why == "beans")
        return "<p class=\"refused\" id=\"refused\">金豆不足：" + name + "需要 " + std::to_string(item->price) +
               " 金豆" + (beans.empty() ? "" : "，您现有 " + beans + " 金豆") + "。</p>";
    if (why && *why == "logon")
        return "<p class=\"refused\" id=\"refused\">请先登录大厅，再购买道具。</p>";
    return "<p class=\"refused\" id=\"refused\">购买没有完成，您的金豆没有变化，请稍后再试。</p>";
}

std::string CLobbyPages::FacePurchaseLine(const WebRequest& request, std::optional<std::uint32_t> player,
                                          const MagicFaceOffer& face, bool bought) const
{
    const std::string name = std::string("魔法表情“") + face.name + "”";
    const std::string beans = player && m_records.beans ? std::to_string(m_records.beans(*player)) : std::string();
    if (bought)
    {
        // The face's new end: a purchase adds a day to what was left.
        const std::int64_t until = player && m_records.magicFaceUntil ? m_records.magicFaceUntil(*player, static_cast<int>(face.id)) : 0;
        const std::int64_t now = NowSec();
        const std::string lasts = until > now ? "现在可以使用到 " + LocalDateTime(until) + "（" + TimeLeft(until, now) + "，再次购买可累加）。"
                                              : "可以使用一天（再次购买可累加）。";
        return "<p class=\"done\" id=\"done\">购买成功！" + name + lasts +
               (beans.empty() ? "" : "您还有 " + beans + " 金豆。") + "在游戏中点击 ✨ 使用。</p>";
    }
    const std::string* why = request.Param("why");
    if (why && *why == "beans")
        return "<p class=\"refused\" id=\"refused\">金豆不足：" + name + "需要 " + std::to_string(face.price) +
               " 金豆" + (beans.empty() ? "" : "，您现有 " + beans + " 金豆") + "。</p>";
    return "<p class=\"refused\" id=\"refused\">购买没有完成，您的金豆没有变化，请稍后再试。</p>";
}

namespace
{

// One magic face of the game shop with its buy button (`href` already escaped).
std::string FaceRow(const MagicFaceOffer& face, const std::string& href)
{
    return "<div class=\"item\"><b>" + std::string(face.name) + "</b><span>魔法表情，可用一天</span><em>" +
           std::to_string(face.price) + " 金豆</em><a class=\"btn buy\" id=\"face" + std::to_string(face.id) +
           "\" href=\"" + href + "\">购买</a></div>";
}

// The pairs of a purchase's result page.
std::string PurchaseResultPairs(const PurchaseAnswer& answer, int itemId)
{
    switch (answer.result)
    {
    case PurchaseAnswer::Bought: return "&bought=" + std::to_string(itemId);
    case PurchaseAnswer::TooFewBeans: return "&refused=" + std::to_string(itemId) + "&why=beans";
    default: return "&refused=" + std::to_string(itemId) + "&why=failed";
    }
}

} // namespace

WebResponse CLobbyPages::PropShop(const WebRequest& request, std::map<std::string, std::string> v) const
{
    const std::optional<std::uint32_t> player = PlayerOf(request);
    // Reached from the game shop's page by a plain link (the lobby's own view acts on no private
    // link for the shops): its way back is a plain link too, and so are its purchases.
    const bool plain = request.Param("from") && *request.Param("from") == "11";
    const std::string base = plain ? "/web?urlid=56&from=11" : "/web?urlid=56";
    // A purchase, then its result page (so that loading the page again buys nothing).
    if (const Item* item = FindItem(NumberParam(request, "buy", 0)))
    {
        if (!player)
            return WebResponse::Redirect(base + "&refused=" + std::to_string(item->id) + "&why=logon");
        PurchaseAnswer answer;
        if (m_records.buy)
            answer = m_records.buy(*player, static_cast<int>(item->id), item->price, NowSec());
        return WebResponse::Redirect(base + PurchaseResultPairs(answer, static_cast<int>(item->id)));
    }
    std::string items;
    for (const Item& item : kRoomPropOffers)
        items += OfferRow(item, HtmlEscape(base + "&buy=" + std::to_string(item.id)), "buy" + std::to_string(item.id));
    v["items"] = items;
    v["bought"] = PurchaseLine(request, player);
    v["wallet"] = player && m_records.beans
                      ? "您现有 <b id=\"beans\">" + std::to_string(m_records.beans(*player)) + "</b> 金豆。"
                      : "登录大厅后可以购买道具。";
    v["games"] = plain && player ? HtmlEscape("/web?urlid=11&userid=" + std::to_string(*player) +
                                              "&code=" + PlayerCode(*player))
                                 : "webgame://lobby/?urlid=11&amp;activation=ok";
    return Render("propshop.html", v);
}

WebResponse CLobbyPages::GameShop(const WebRequest& request, std::map<std::string, std::string> v,
                                  std::uint32_t player) const
{
    const std::string pairs = "&userid=" + v["userid"] + "&code=" + PlayerCode(player);
    // A purchase, then its result page (loading it again buys nothing).
    if (const Item* item = FindItem(NumberParam(request, "buy", 0)))
    {
        PurchaseAnswer answer;
        if (m_records.buy)
            answer = m_records.buy(player, static_cast<int>(item->id), item->price, NowSec());
        return WebResponse::Redirect("/web?urlid=11" + pairs + PurchaseResultPairs(answer, static_cast<int>(item->id)));
    }
    // A magic face is bought the same way, under the emotion id the game's picker shows.
    if (const MagicFaceOffer* face = FindMagicFaceOffer(static_cast<std::uint32_t>(NumberParam(request, "buy", 0))))
    {
        PurchaseAnswer answer;
        if (m_records.buy)
            answer = m_records.buy(player, static_cast<int>(face->id), face->price, NowSec());
        return WebResponse::Redirect("/web?urlid=11" + pairs + PurchaseResultPairs(answer, static_cast<int>(face->id)));
    }
    const auto buyHref = [&](std::uint32_t id) { return HtmlEscape("/web?urlid=11&buy=" + std::to_string(id) + pairs); };
    // The prop the room just offered to buy comes first, on its own.
    std::string wanted;
    const std::optional<int> wantedId = m_records.wantedProp ? m_records.wantedProp(player) : std::nullopt;
    if (wantedId)
    {
        if (const Item* item = FindItem(*wantedId))
            wanted = "<div class=\"card wanted\" id=\"wanted\"><h2>您要购买的道具</h2>" +
                     OfferRow(*item, buyHref(item->id), "wanted" + std::to_string(item->id)) + "</div>";
        else if (const std::string name = UnsoldPropName(*wantedId); !name.empty())
            wanted = "<div class=\"card wanted\" id=\"wanted\"><p>“" + name + "”在本服务器不出售，也不能使用。</p></div>";
    }
    std::string props;
    for (const Item& item : kRoomPropOffers)
        props += OfferRow(item, buyHref(item.id), "buy" + std::to_string(item.id));
    std::string faces;
    for (const MagicFaceOffer& face : kMagicFaceOffers)
        faces += FaceRow(face, buyHref(face.id));
    v["wanted"] = wanted;
    v["props"] = props;
    v["faces"] = faces;
    v["bought"] = PurchaseLine(request, player);
    v["wallet"] = m_records.beans
                      ? "您现有 <b id=\"beans\">" + std::to_string(m_records.beans(player)) + "</b> 金豆。"
                      : "";
    return Render("gameshop.html", v);
}

WebResponse CLobbyPages::FastPurchase(const WebRequest& request, std::map<std::string, std::string> v,
                                      std::uint32_t player) const
{
    const Item* item = FindItem(NumberParam(request, "id", 0));
    if (!item)
        return GameShop(request, std::move(v), player);
    if (NumberParam(request, "buy", 0) == 1)
    {
        PurchaseAnswer answer;
        if (m_records.buy)
            answer = m_records.buy(player, static_cast<int>(item->id), item->price, NowSec());
        // The address keeps the player's pairs; the code was checked.
        return WebResponse::Redirect("/web?urlid=11&id=" + std::to_string(item->id) + "&userid=" + v["userid"] +
                                     "&code=" + PlayerCode(player) +
                                     PurchaseResultPairs(answer, static_cast<int>(item->id)));
    }
    v["itemid"] = std::to_string(item->id);
    v["itemname"] = item->name;
    v["price"] = std::to_string(item->price);
    v["note"] = item->note;
    v["bought"] = PurchaseLine(request, player);
    v["wallet"] = m_records.beans ? "您现有 " + std::to_string(m_records.beans(player)) + " 金豆。" : "";
    return Render("purchase.html", v);
}

WebResponse CLobbyPages::BackPack(const WebRequest& request, std::map<std::string, std::string> v) const
{
    const bool fresh = request.Param("tab") && *request.Param("tab") == "new";
    v["tabname"] = fresh ? "新到物品" : "全部物品";
    const std::optional<std::uint32_t> player = PlayerOf(request);
    if (!player)
    {
        v["items"] = "<p id=\"empty\">登录大厅后可以查看您的物品。</p>";
        return Render("backpack.html", v);
    }
    const std::int64_t now = NowSec();
    std::string items;
    for (const HeldItem& held : m_records.items ? m_records.items(*player) : std::vector<HeldItem>{})
    {
        const Item* item = FindItem(held.itemId);
        if (!item || held.count <= 0 || (fresh && now - held.addedSec > kNewItemSec))
            continue;
        items += "<div class=\"item\" id=\"item" + std::to_string(held.itemId) + "\"><b>" + item->name + "</b><span>" +
                 item->note + "</span><em>× " + std::to_string(held.count) + "</em></div>";
    }
    // The effects of timed props used, and what the shop sold before (nothing uses those).
    if (!fresh)
    {
        std::string lasting;
        for (const LastingEffect& e : m_records.effects ? m_records.effects(*player) : std::vector<LastingEffect>{})
        {
            const bool noLoss = e.effect == static_cast<int>(PropEffect::NoLoss);
            if (e.untilSec <= now || (!noLoss && e.effect != static_cast<int>(PropEffect::DoubleScore)))
                continue;
            lasting += "<div class=\"item\" id=\"effect" + std::to_string(e.effect) + "\"><b>" +
                       (noLoss ? "不负分" : "双倍积分") + "</b><span>" +
                       (noLoss ? "输掉的对局不扣积分" : "赢得的积分翻倍") + "</span><em>" +
                       TimeLeft(e.untilSec, now) + "</em></div>";
        }
        if (!lasting.empty())
            items += "<h2>正在生效</h2>" + lasting;
        // The magic faces bought: usable in the game (✨) until their time runs out.
        std::string faces;
        for (const auto& [faceId, untilSec] :
             m_records.magicFaces ? m_records.magicFaces(*player) : std::vector<std::pair<int, std::int64_t>>{})
            if (const MagicFaceOffer* face = FindMagicFaceOffer(static_cast<std::uint32_t>(faceId));
                face && untilSec > now)
                faces += "<div class=\"item\" id=\"face" + std::to_string(faceId) + "\"><b>" + face->name +
                         "</b><span>魔法表情，在游戏中点击 ✨ 使用</span><em>" + TimeLeft(untilSec, now) + "</em></div>";
        if (!faces.empty())
            items += "<h2>魔法表情</h2>" + faces;
        std::string retired;
        for (const HeldItem& held :
             m_records.retiredItems ? m_records.retiredItems(*player) : std::vector<HeldItem>{})
            if (held.count > 0)
                retired += "<div class=\"item retired\" id=\"retired" + std::to_string(held.itemId) + "\"><b>" +
                           HtmlEscape(RetiredItemName(held.itemId)) +
                           "</b><span>已停售，在本服务器上没有效果</span><em>× " + std::to_string(held.count) +
                           "</em></div>";
        if (!retired.empty())
            items += "<h2>已停售的物品</h2>" + retired;
    }
    v["items"] = items.empty() ? std::string(fresh ? "<p id=\"empty\">最近没有新到的物品。</p>"
                                                   : "<p id=\"empty\">背包里还没有物品，去道具商城看看吧。</p>")
                               : items;
    return Render("backpack.html", v);
}

namespace
{

// "2026-12-16 14:03" in the server's local time.
std::string MailDate(std::int64_t sec)
{
    const std::time_t t = static_cast<std::time_t>(sec);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

} // namespace

WebResponse CLobbyPages::MailBox(const WebRequest& request, std::map<std::string, std::string> v) const
{
    const std::optional<std::uint32_t> player = PlayerOf(request);
    if (!player)
    {
        v["mails"] = "<p id=\"empty\">登录大厅后可以查看您的邮件。</p>";
        return Render("mail.html", v);
    }
    // The mails the store recorded as it paid or took beans: one per reward, prize and purchase.
    std::vector<MailEntry> mails = m_records.mail ? m_records.mail(*player) : std::vector<MailEntry>{};
    std::stable_sort(mails.begin(), mails.end(), [](const MailEntry& a, const MailEntry& b) { return a.sec > b.sec; });
    std::string rows;
    int index = 0;
    for (const MailEntry& mail : mails)
        rows += "<details class=\"mail\" id=\"mail" + std::to_string(++index) + "\"><summary><b>" +
                HtmlEscape(mail.sender) + "</b><span>" + HtmlEscape(mail.subject) + "</span><em>" + MailDate(mail.sec) +
                "</em></summary><p>" + HtmlEscape(mail.body) + "</p></details>";
    v["mails"] = rows.empty() ? "<p id=\"empty\">邮箱是空的：还没有发给您的邮件。</p>"
                              : rows + "<p class=\"hint\">点一封邮件可以打开它。</p>";
    return Render("mail.html", v);
}

WebResponse CLobbyPages::Home(const WebRequest& request, std::map<std::string, std::string> v,
                              std::uint32_t player) const
{
    std::string lines;
    for (std::size_t i = 0; i < m_settings.bulletins.size() && i < 5; ++i)
        lines += "<li><a href=\"/web?urlid=48&amp;msgid=" + std::to_string(i + 1) + "\">" +
                 HtmlEscape(m_settings.bulletins[i].text) + "</a></li>";
    v["bulletins"] = lines.empty() ? "<li>暂无公告</li>" : lines;
    std::string games;
    for (const WebGameEntry& g : m_settings.webGames)
        games += "<li>" + HtmlEscape(g.name) + "</li>";
    v["webgames"] = games.empty() ? "<li>暂无网页游戏</li>" : games;
    v["typed"] = v["nickname"];
    const auto showGender = [&v](bool boy)
    {
        v["boy"] = boy ? " checked" : "";
        v["girl"] = boy ? "" : " checked";
    };
    const std::optional<PlayerProfile> profile = m_records.profile ? m_records.profile(player) : std::nullopt;
    showGender(!profile || profile->boy);
    // A new account's first visit is greeted as one: "welcome back" is for the accounts that were here before.
    v["greeting"] = profile && profile->firstLogon ? "欢迎" : "欢迎回来";
    // The nickname form: the account keeps the name (the room, the profile and the next log-on
    // read it there); only a stored one reaches the lobby's panel.
    if (const std::string* typed = request.method == "POST" ? request.Param("nickname") : nullptr)
    {
        const std::string* gender = request.Param("gender");
        const bool boy = !gender || *gender != "female";
        RenameAnswer answer;
        answer.text = "这个帐号的昵称不能在这里修改。";
        if (m_records.rename)
            answer = m_records.rename(player, *typed, boy);
        // Loaded again without the form, so that reloading the page sends nothing twice.
        if (answer.stored)
            return WebResponse::Redirect("/web?urlid=21&userid=" + std::to_string(player) + "&code=" +
                                         PlayerCode(player) + "&renamed=1");
        v["renamed"] = "<p class=\"refused\" id=\"rename-refused\">昵称没有保存：" + HtmlEscape(answer.text) + "</p>";
        v["typed"] = HtmlEscape(*typed);
        showGender(boy);
        return Render("home.html", v);
    }
    if (const std::string* renamed = request.Param("renamed"); renamed && *renamed == "1")
    {
        const bool boy = !profile || profile->boy;
        // The lobby's panel takes the stored name through its private link, once the page is
        // whole (a link followed while the page still loads would end its loading).
        v["renamed"] = "<p class=\"done\" id=\"renamed\">昵称已保存。</p><script>addEventListener('load', "
                       "function () { location.href = 'webgame://lobby/?urlid=57&szNickname=" +
                       LinkEscape(Nickname(player)) + "&Gender=" + (boy ? "male" : "female") +
                       "&activation=ok'; });</script>";
    }
    return Render("home.html", v);
}

WebResponse CLobbyPages::Page(const WebRequest& request) const
{
    const int urlId = request.urlId;
    // Pages that show the player check who asks.
    bool player = urlId == 21 || urlId == 33 || urlId == 7 || urlId == 4 || urlId == 11 || urlId == 28 ||
                        urlId == 32 || urlId == 301 || urlId == 30;
    std::uint32_t userId = 0;
    std::map<std::string, std::string> v;
    // The return page after a web log-in comes before the lobby has logged in again: without a
    // right code it greets the id of its address and shows nothing of the account.
    if (urlId == 18 && !CheckPlayer(request, &userId))
    {
        std::uint32_t named = 0;
        const std::string* id = request.Param("userid");
        v["userid"] = id && ParseUserId(*id, named) ? *id : std::string();
        return Render("returned.html", std::move(v));
    }
    if (urlId == 18)
        player = true;
    if (player)
    {
        if (!CheckPlayer(request, &userId))
            return Denied();
        v["userid"] = std::to_string(userId);
        v["code"] = HtmlEscape(*request.Param("code"));
        v["auth"] = "userid=" + v["userid"] + "&amp;code=" + v["code"];
        v["nickname"] = HtmlEscape(Nickname(userId));
    }
    // The back pack, the props shop and the mail may come with the player's pairs too (the lobby's
    // page windows send them); they then set the cookie for their own plain links.
    if (!player && (urlId == 49 || urlId == 56 || urlId == 58) &&
        CheckPlayer(request, &userId))
        player = true;
    WebResponse answer = Answer(request, std::move(v), userId);
    // The pages the lobby opens without the player's pairs know him by this cookie; only the
    // pages of this origin read it, and no other site's links carry it.
    if (player)
        answer.headers.emplace_back("Set-Cookie", std::string(kPlayerCookie) + "=" + std::to_string(userId) + "." +
                                                      PlayerCode(userId) + "; Path=/; Secure; HttpOnly; SameSite=Strict");
    return answer;
}

WebResponse CLobbyPages::Answer(const WebRequest& request, std::map<std::string, std::string> v,
                                std::uint32_t userId) const
{
    // The shops' pages ask for the bean count alone while they stay open (a game played or a
    // prop used changes it): the count, or nothing for a player not known; it never buys.
    if ((request.urlId == 11 || request.urlId == 56) && request.Param("wallet"))
    {
        const std::optional<std::uint32_t> player = request.urlId == 11 ? std::optional(userId) : PlayerOf(request);
        WebResponse count = WebResponse::Html(player && m_records.beans ? std::to_string(m_records.beans(*player)) : "");
        count.contentType = "text/plain; charset=utf-8";
        return count;
    }
    switch (request.urlId)
    {
    case 21:
        return Home(request, std::move(v), userId);
    case 33:
        return Render("hidden.html", v);
    case 18: // the lobby takes the user back after a web log-in
        return Render("returned.html", v);
    case 7:
        return Render("usercenter.html", v);
    case 4:
    {
        std::optional<PlayerProfile> profile;
        if (m_records.profile)
            profile = m_records.profile(userId);
        v["signature"] = profile && !profile->signature.empty() ? HtmlEscape(profile->signature) : "未填写";
        return Render("profile.html", v);
    }
    case 35:
        v["levels"] = LevelRows(m_settings.levels);
        return Render("profilemore.html", v);
    case 11:
        return FastPurchase(request, std::move(v), userId);
    case 56:
        return PropShop(request, std::move(v));
    case 49:
        return BackPack(request, std::move(v));
    case 301:
        return Render("guild.html", v);
    case 58:
        return MailBox(request, std::move(v));
    case 30: // the player's record: the ranking button of a match table, a guest's record
    {
        const std::optional<GameRecord> record = m_records.record ? m_records.record(userId) : std::nullopt;
        if (!record)
        {
            v["record"] = "<p id=\"empty\">您还没有在本服务器上玩过游戏。</p>";
            return Render("record.html", v);
        }
        const std::int64_t games = record->wins + record->losses + record->flees;
        v["record"] = "<table id=\"totals\"><tr><th>金豆</th><th>积分</th><th>胜</th><th>负</th><th>逃跑</th><th>胜率</th></tr><tr><td>" +
                      std::to_string(record->beans) + "</td><td>" + std::to_string(record->score) + "</td><td>" +
                      std::to_string(record->wins) + "</td><td>" + std::to_string(record->losses) + "</td><td>" +
                      std::to_string(record->flees) + "</td><td>" +
                      (games > 0 ? std::to_string(record->wins * 100 / games) + "%" : std::string("—")) +
                      "</td></tr></table>";
        return Render("record.html", v);
    }
    case 13:
    {
        const int gameId = NumberParam(request, "gameid", 0);
        v["gameid"] = std::to_string(gameId);
        v["gamename"] = gameId == 1 ? "欢乐斗地主" : "游戏 " + std::to_string(gameId);
        // The match type is the node's page number: 0 for the game's areas, rooms and match
        // nodes, which take no match line; the game's ranking button in a room of a match kind
        // asks with 1. A number the page does not know shows no line either.
        const int matchType = NumberParam(request, "matchtype", 0);
        v["matchline"] = matchType == 1 ? "<p>比赛类型：比赛房间</p>" : "";
        return Render("gamenode.html", v);
    }
    case 28:
        v["webid"] = std::to_string(NumberParam(request, "webid", 0));
        return Render("webnode.html", v);
    case 48:
    {
        const int msgId = NumberParam(request, "msgid", 0);
        if (msgId < 1 || static_cast<std::size_t>(msgId) > m_settings.bulletins.size())
            return Render("bulletin.html", {{"title", "公告已过期"}, {"detail", "这条公告已经下线。"}}, 404);
        const BulletinLine& line = m_settings.bulletins[static_cast<std::size_t>(msgId) - 1];
        return Render("bulletin.html", {{"title", HtmlEscape(line.text)}, {"detail", HtmlEscape(line.detail)}});
    }
    case 32:
    {
        const int gameId = NumberParam(request, "webgameid", 0);
        v["webgameid"] = std::to_string(gameId);
        std::string name = "翻牌配对";
        for (const WebGameEntry& g : m_settings.webGames)
            if (g.id == gameId)
                name = g.name;
        v["gamename"] = HtmlEscape(name);
        return Render("webgame.html", v);
    }
    default:
        return WebResponse::Html(FallbackNotFoundPage(), 404);
    }
}

WebResponse CLobbyPages::Bulletins() const
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<bulletin><lobby ver=\"" +
                      HtmlEscape(m_settings.bulletinVersion) + "\" delay=\"" +
                      std::to_string(m_settings.bulletinDelayMs) + "\">";
    int index = 0;
    for (const BulletinLine& line : m_settings.bulletins)
        xml += "<msg font=\"2\" color=\"16777215\" event=\"1\" iconid=\"" + std::to_string(line.iconId) + "\" text=\"" +
               HtmlEscape(line.text) + "\" urlid=\"" + std::to_string(++index) + "\"/>";
    xml += "</lobby></bulletin>\n";
    return Xml(std::move(xml));
}

WebResponse CLobbyPages::OfflineMessages(const WebRequest& request) const
{
    std::uint32_t userId = 0;
    if (!CheckPlayer(request, &userId))
        return Xml("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<offline/>\n", 403);
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<offline><lobby>";
    static constexpr std::string_view kEnd = "</lobby></offline>\n";
    // "seen=N": the lobby showed the player's messages up to number N; they leave the store. A
    // message goes only so: a fetch the lobby drops (its player left meanwhile) takes nothing,
    // and the messages come again at that player's next log-in.
    if (const int seen = NumberParam(request, "seen", 0); seen > 0)
    {
        if (!m_offline || !m_offline->Remove(userId, seen))
            return Xml(xml + std::string(kEnd), 500);
        return Xml(xml + std::string(kEnd));
    }
    // The lobby reads at most kMaxOfflineAnswer bytes: only messages that fit whole go out; the
    // rest wait for a fetch after those are seen.
    if (m_offline)
        (void)m_offline->Waiting(userId, [&xml](const COfflineMessageStore::Message& message) {
            const std::string element =
                "<msg id=\"" + std::to_string(message.id) + "\" text=\"" + HtmlEscape(message.text) + "\"/>";
            if (xml.size() + element.size() + kEnd.size() > kMaxOfflineAnswer)
                return false;
            xml += element;
            return true;
        });
    xml += kEnd;
    return Xml(std::move(xml));
}

WebResponse CLobbyPages::WebGameList() const
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<webgames>";
    for (const WebGameEntry& g : m_settings.webGames)
        xml += "<game id=\"" + std::to_string(g.id) + "\" name=\"" + HtmlEscape(g.name) + "\" online=\"" +
               std::to_string(m_online ? m_online(g.id) : 0) + "\"/>";
    xml += "</webgames>\n";
    return Xml(std::move(xml));
}

} // namespace localserver
