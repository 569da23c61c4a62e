// The search page: what it finds for a query sent by a browser (UTF-8) or by the lobby (code
// page 936), escaped, and everything for an empty query.
#include "localserver/lobbylist/LobbyLists.h"
#include "localserver/lobbypages/LobbyPages.h"
#include "localserver/lobbypages/SearchPage.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using localserver::WebRequest;

localserver::LobbyLists Lists()
{
    localserver::LobbyLists lists;
    tagGameConfig game{};
    game.GameID = 1;
    const std::string name = platform::Utf8ToGbk("斗地主").value_or("");
    std::memcpy(game.GameName, name.data(), name.size());
    lists.configs.push_back(game);
    tagRoomInfo area{};
    area.Node.NodeID = 10;
    area.Node.NodeType = 101;
    const std::string label = platform::Utf8ToGbk("新手区").value_or("");
    std::memcpy(area.Node.Label, label.data(), label.size());
    lists.nodes.push_back(area);
    return lists;
}

std::string Search(const std::string& q)
{
    WebRequest request;
    request.method = "GET";
    request.params = {{"q", q}, {"src", "local"}};
    const localserver::CPageFolder folder(LAND_PAGES_DIR);
    const auto response = localserver::AnswerSearch(
        folder, localserver::SearchEntriesOf(Lists(), {{7, "翻牌配对"}}), request);
    EXPECT_EQ(response.status, 200);
    return response.body;
}

TEST(SearchPage, FindsGamesAreasWebGamesAndPages)
{
    struct Case
    {
        std::string query;
        std::vector<std::string> found;
        std::vector<std::string> missing;
    };
    const std::vector<Case> cases = {
        {"斗地主", {"找到 1 项", "/web?urlid=13&amp;gameid=1\">斗地主"}, {"新手区", "翻牌配对"}},
        {platform::Utf8ToGbk("斗地主").value_or(""), {"找到 1 项", "value=\"斗地主\""}, {"新手区"}},
        {platform::Utf8ToGbk("新手").value_or(""), {"新手区", "游戏区"}, {"斗地主<"}},
        {"配对", {"翻牌配对", "网页游戏"}, {"新手区"}},
        {"商城", {"/web?urlid=56", "道具商城"}, {}},
        {"", {"全部 6 项", "斗地主", "新手区", "翻牌配对", "我的邮箱"}, {"没有找到"}},
        {"<b>&", {"没有找到", "&lt;b&gt;&amp;"}, {"<b>&"}},
    };
    for (const Case& c : cases)
    {
        const std::string page = Search(c.query);
        for (const auto& text : c.found)
            EXPECT_NE(page.find(text), std::string::npos) << c.query << ": " << text;
        for (const auto& text : c.missing)
            EXPECT_EQ(page.find(text), std::string::npos) << c.query << ": " << text;
    }
}

// A long query is cut to 120 bytes of what was sent, at a character's start: a cut through a
// UTF-8 character must not turn the whole query into code page 936.
TEST(SearchPage, LongQueryIsCutBetweenCharacters)
{
    const auto repeat = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += text;
        return out;
    };
    const std::string gbkPair = platform::Utf8ToGbk("斗地").value_or("");
    const struct
    {
        std::string query;
        std::string shown;
    } cases[] = {
        {"a" + repeat("斗", 40), "a" + repeat("斗", 39)},           // 121 bytes: the 40th goes
        {repeat("斗", 40) + "x", repeat("斗", 40)},                 // cut right after a character
        {"a" + repeat(gbkPair, 30), "a" + repeat("斗地", 29) + "斗"}, // 121 bytes of code page 936
    };
    for (const auto& c : cases)
        EXPECT_NE(Search(c.query).find("value=\"" + c.shown + "\""), std::string::npos) << c.shown;
}

} // namespace
