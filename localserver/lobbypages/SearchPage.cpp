/*
 * Builds a flat list of searchable entries once, then answers each request by scanning that list
 * and filling an HTML template. SearchEntriesOf makes the list from the lobby data, and
 * AttachSearchPage moves it into the handler, so later changes to the lists do not reach the page.
 * For each request AnswerSearch gets a bounded UTF-8 query from QueryText, compares it in lower
 * case with every entry and escapes the text it puts into the page.
 */
#include "localserver/lobbypages/SearchPage.h"

#include "lobby/quastor/Quastor.h"
#include "localserver/lobbylist/LobbyLists.h"
#include "localserver/lobbypages/LobbyPages.h"
#include "localserver/web/WebServer.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace localserver
{

namespace
{

constexpr std::size_t kMaxQuery = 120;

// Works byte by byte, so in the default "C" locale only A-Z change and the bytes of Chinese
// characters stay as they are.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The query as UTF-8, at most kMaxQuery bytes of what was sent and never cut inside a
// character: a browser sends UTF-8, the lobby code page 936.
std::string QueryText(const WebRequest& request)
{
    const std::string* q = request.Param("q");
    if (!q)
        return {};
    // The whole parameter is tested before any cut, because a cut inside a character would make
    // valid UTF-8 look invalid and send it to the code page 936 branch.
    if (platform::Utf8ToUtf16(*q))
    {
        // With one ASCII letter and 41 three-byte characters (124 bytes), bytes 120 and 119 are
        // continuation bytes, so the text shrinks from 120 to 118 bytes, where a character starts.
        std::string raw = q->substr(0, kMaxQuery);
        // Back to the start of the character the cut went through.
        if (raw.size() < q->size())
            while (!raw.empty() && (static_cast<unsigned char>((*q)[raw.size()]) & 0xC0) == 0x80)
                raw.pop_back();
        return raw;
    }
    // The limit counts the bytes sent, so the UTF-8 result can be longer than kMaxQuery. A failed
    // conversion gives an empty query, which lists everything.
    return platform::GbkToUtf8(platform::GbkCut(*q, kMaxQuery), platform::Conversion::Lossy).value_or("");
}

// strnlen stops at the array's size, so a label that fills its array without a terminating zero is
// not read past its end.
std::string Field(const char* text, std::size_t size)
{
    return platform::GbkToUtf8(std::string_view(text, strnlen(text, size)), platform::Conversion::Lossy).value_or("");
}

} // namespace

std::vector<SearchEntry> SearchEntriesOf(const LobbyLists& lists, const std::vector<WebGameEntry>& webGames)
{
    std::vector<SearchEntry> out;
    for (const tagGameConfig& game : lists.configs)
        out.push_back({"游戏", Field(game.GameName, sizeof game.GameName), "在游戏列表中选择房间即可开始",
                       "/web?urlid=13&gameid=" + std::to_string(game.GameID)});
    const auto place = [](const tagNodeInfo& node) {
        return node.NodeType == kNodeTypeRoom ? "房间" : node.NodeType == kNodeTypeMatch ? "比赛" : "游戏区";
    };
    for (const tagRoomInfo& node : lists.nodes)
        out.push_back({place(node.Node), Field(node.Node.Label, sizeof node.Node.Label), "大厅游戏列表中的分区", ""});
    for (const auto& [parent, rooms] : lists.rooms)
        for (const tagRoomInfo& room : rooms)
            out.push_back({place(room.Node), Field(room.Node.Label, sizeof room.Node.Label),
                           "在游戏列表中双击进入房间", ""});
    for (const WebGameEntry& game : webGames)
        out.push_back({"网页游戏", game.name, "在左侧“网页游戏”列表中双击即可开始", ""});
    out.push_back({"页面", "道具商城", "购买道具、金豆和会员服务", "/web?urlid=56"});
    out.push_back({"页面", "我的物品", "背包里的道具和新到物品", "/web?urlid=49"});
    out.push_back({"页面", "我的邮箱", "系统邮件和好友来信", "/web?urlid=58"});
    return out;
}

WebResponse AnswerSearch(const CPageFolder& folder, const std::vector<SearchEntry>& entries, const WebRequest& request)
{
    const std::string query = QueryText(request);
    const std::string needle = Lower(query);
    std::string results;
    int count = 0;
    for (const SearchEntry& e : entries)
    {
        // An empty needle skips the test and keeps every entry; otherwise a match in title, note
        // or kind is enough.
        if (!needle.empty() && Lower(e.title).find(needle) == std::string::npos &&
            Lower(e.note).find(needle) == std::string::npos && Lower(e.kind).find(needle) == std::string::npos)
            continue;
        ++count;
        const std::string title = e.link.empty() ? "<b>" + HtmlEscape(e.title) + "</b>"
                                                 : "<a href=\"" + HtmlEscape(e.link) + "\">" + HtmlEscape(e.title) + "</a>";
        results += "<div class=\"item\"><em>" + HtmlEscape(e.kind) + "</em>" + title + "<span>" + HtmlEscape(e.note) +
                   "</span></div>\n";
    }
    std::map<std::string, std::string> values;
    values["query"] = HtmlEscape(query);
    values["summary"] = query.empty() ? "平台上的全部 " + std::to_string(count) + " 项内容："
                                      : "找到 " + std::to_string(count) + " 项与“" + HtmlEscape(query) + "”相关的内容：";
    values["results"] = count > 0 ? results : "<p class=\"none\" id=\"none\">没有找到相关的游戏或页面，换个关键词试试。</p>";
    std::string page;
    if (!folder.Read("search.html", page))
        return WebResponse::Html(FallbackNotFoundPage(), 404);
    return WebResponse::Html(FillTemplate(page, values));
}

bool AttachSearchPage(CWebServer& web, std::vector<SearchEntry> entries)
{
    // The handler keeps only a pointer, so the server's page folder must outlive the registered
    // handler.
    const CPageFolder* folder = &web.PageFolder();
    return web.RegisterPath("/search", [folder, entries = std::move(entries)](const WebRequest& request) {
        return AnswerSearch(*folder, entries, request);
    });
}

} // namespace localserver
