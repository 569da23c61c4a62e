/*
 * Builds the HTML pages that tell a player how matches run, or that none do, and registers them
 * under the URL ids a game opens. A page is put together once, when it is attached, and its
 * handlers answer from their own copy. The prose restates rules that CMatchEngine and
 * CSignUpService carry out, so a change to seating, elimination or refunds belongs in both.
 */
#include "localserver/signup/MatchRulePage.h"

#include "platform/Log.h"

namespace localserver
{
namespace
{

// Working byte by byte leaves UTF-8 whole, since the bytes of its multi-byte characters are all
// above 0x7F and fall to the default. A&B becomes A&amp;B.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Items(const std::vector<SignUpItem>& items, const char* none)
{
    if (items.empty())
        return none;
    std::string out;
    for (const SignUpItem& item : items)
        out += "<li>" + Escape(item.name) + "</li>";
    return "<ul>" + out + "</ul>";
}

} // namespace

std::string MatchRulePage(const SignUpSettings& s)
{
    // Follows the cut in CMatchEngine::EndRound: half stay, rounded down to full tables, until
    // three play the final. 12 players go 12, 6, 3, which is three rounds; players who quit can
    // make a match shorter.
    const DWORD rounds = [&] {
        DWORD n = 1;
        for (DWORD left = s.players; left > 3; left = std::max<DWORD>(3, (left / 2) / 3 * 3))
            ++n;
        return n;
    }();
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>比赛规则</title>"
                       "<style>body{font:13px sans-serif;color:#333;margin:12px;background:#fffdf5}"
                       "h1{font-size:18px;color:#b5420e}h2{font-size:14px;color:#8a5a00;margin:12px 0 4px}"
                       "li{margin:2px 0}</style></head><body>";
    page += "<h1>" + Escape(s.title) + " 比赛规则</h1>";
    page += "<h2>赛制</h2><p>每场比赛" + std::to_string(s.players) + "人参赛，每桌3人，每轮每桌打一局斗地主。"
            "每轮结束后按比赛积分排名，积分较低的一半选手被淘汰；剩下3人时进行决赛，决赛后按积分排出名次。"
            "本场比赛共约" + std::to_string(rounds) + "轮，时长约" + std::to_string(s.minutes) + "分钟。</p>";
    page += "<h2>报名</h2><p>报名人数满" + std::to_string(s.players) + "人即开赛；等待" +
            std::to_string(s.robotWaitSeconds) + "秒仍未满员时由电脑选手补足。比赛开始前可以随时退赛，报名费全额退还。</p>";
    page += "<h2>报名条件</h2>" + Items(s.conditions, "<p>无</p>");
    page += "<h2>报名费用</h2>" + Items(s.fees, "<p>免费</p>");
    page += "<h2>奖励</h2><p>" + Escape(s.reward) + "</p><ul><li>第1名：" + std::to_string(s.reward1) +
            "豆</li><li>第2名：" + std::to_string(s.reward2) + "豆</li><li>第3名：" + std::to_string(s.reward3) +
            "豆</li></ul>";
    page += "<h2>注意</h2><p>比赛中断线后会自动重新进入比赛房间；离开比赛房间的选手由电脑托管打完本局。</p>";
    page += "<p><a id=\"game-help\" href=\"/web?urlid=23\">斗地主的玩法和桌上的按钮</a></p>";
    page += "</body></html>";
    return page;
}

namespace
{

bool RegisterPage(CWebPageRegistry& pages, int urlId, const std::string& page)
{
    // Captured by value, because requests come after the caller's string is gone.
    if (pages.Register(urlId, [page](const WebRequest&) { return WebResponse::Html(page); }))
        return true;
    LAND_LOG(platform::LogLevel::Error, "signup", "URL id %d is taken already", urlId);
    return false;
}

} // namespace

bool AttachMatchRulePage(CWebPageRegistry& pages, const SignUpSettings& settings)
{
    const std::string page = MatchRulePage(settings);
    bool ok = RegisterPage(pages, static_cast<int>(settings.ruleUrlId), page);
    // A rule id that is itself 401 or 24 is passed over, since registering it twice would fail.
    // The call stands before `&& ok` so that one taken id does not keep the next from being tried.
    for (const int id : {kMatchHelpUrlId, kFrameMatchUrlId})
        if (id != static_cast<int>(settings.ruleUrlId))
            ok = RegisterPage(pages, id, page) && ok;
    return ok;
}

// Takes two of the ids AttachMatchRulePage wants, so one registry cannot take both in full.
bool AttachNoMatchPage(CWebPageRegistry& pages)
{
    const std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>比赛</title>"
        "<style>body{font:13px sans-serif;color:#333;margin:12px;background:#fffdf5}</style></head><body>"
        "<h1 style=\"font-size:18px;color:#b5420e\">比赛</h1><p id=\"no-match\">本服务器现在不举办比赛。</p>"
        "<p><a id=\"game-help\" href=\"/web?urlid=23\">斗地主的玩法和桌上的按钮</a></p></body></html>";
    bool ok = true;
    for (const int id : {kMatchHelpUrlId, kFrameMatchUrlId})
        ok = RegisterPage(pages, id, page) && ok;
    return ok;
}

} // namespace localserver
