// The lobby's pages: the player check, every page filled from its template, the three XML
// documents and the offline messages, which stay until their player saw them.
#include "localserver/lobbypages/LobbyPages.h"
#include "localserver/lobbypages/OfflineMessages.h"
#include "localserver/server/PlayerMail.h"
#include "localserver/web/HttpsHost.h"

#include "outside/sealvorn/Sealvorn.h"
#include "frame/NameTables.h"
#include "platform/Text.h"
#include "platform/XmlRead.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>
#include <regex>

#include <sys/stat.h>

namespace
{

using localserver::WebRequest;

WebRequest Request(int urlId, std::vector<std::pair<std::string, std::string>> params)
{
    WebRequest r;
    r.method = "GET";
    r.urlId = urlId;
    r.params = std::move(params);
    return r;
}

// The server's own check text, as LoadPageCheckText makes it.
const std::string kCheck = "p8RxkWq2ZtN4mHcJ7vLbYs3D";

std::string CodeOf(std::uint32_t userId, const std::string& check = kCheck)
{
    return sealvorn::Digest(std::to_string(userId) + check);
}

WebRequest PlayerRequest(int urlId, std::uint32_t userId,
                         std::vector<std::pair<std::string, std::string>> more = {})
{
    more.emplace_back("userid", std::to_string(userId));
    more.emplace_back("code", CodeOf(userId));
    return Request(urlId, std::move(more));
}

class LobbyPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_store.Open(m_temp.Path() + "/db.sqlite", error)) << error;
        localserver::LobbyPagesSettings s;
        s.checkText = kCheck;
        s.nicknames[10001] = "张三<b>";
        s.bulletins = {{"欢迎来到\"大厅\"", "详情一", 0}, {"第二条", "详情二", -1}};
        s.webGames = {{7, "翻牌配对"}, {9, "连连看"}};
        m_pages = std::make_unique<localserver::CLobbyPages>(m_folder, s, &m_store,
                                                              [](int id) { return id * 10; });
    }

    static TiXmlElement* Parse(TiXmlDocument& doc, const std::string& body)
    {
        std::string error;
        EXPECT_TRUE(platform::ParseXmlText(doc, body.c_str(), TIXML_ENCODING_UTF8, error)) << error;
        return doc.RootElement();
    }

    testkit::TempFolder m_temp{"lobbypages"};
    localserver::CPageFolder m_folder{LAND_PAGES_DIR};
    localserver::COfflineMessageStore m_store;
    std::unique_ptr<localserver::CLobbyPages> m_pages;
};

TEST_F(LobbyPagesTest, PlayerCheckTakesOnlyTheRightCode)
{
    const std::string good = CodeOf(10001);
    std::string upper = good;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> params;
        bool ok;
    } cases[] = {
        {"right", {{"userid", "10001"}, {"code", good}}, true},
        {"capitals", {{"userid", "10001"}, {"code", upper}}, true},
        {"other user's code", {{"userid", "10002"}, {"code", good}}, false},
        {"leading zero", {{"userid", "010001"}, {"code", good}}, false},
        {"no code", {{"userid", "10001"}}, false},
        {"short code", {{"userid", "10001"}, {"code", good.substr(1)}}, false},
        {"no user", {{"code", good}}, false},
        {"user 0", {{"userid", "0"}, {"code", CodeOf(0)}}, false},
        {"not a number", {{"userid", "1x"}, {"code", good}}, false},
    };
    for (const Case& c : cases)
    {
        std::uint32_t id = 0;
        EXPECT_EQ(localserver::CheckPlayerCode(Request(21, c.params), kCheck, &id), c.ok) << c.what;
        EXPECT_EQ(m_pages->Page(Request(21, c.params)).status, c.ok ? 200 : 403) << c.what;
    }
    // Another check text takes other codes; none takes no code at all, the lobby's built-in one
    // included (anyone could make that one).
    EXPECT_FALSE(localserver::CheckPlayerCode(Request(21, {{"userid", "10001"}, {"code", good}}), "other", nullptr));
    EXPECT_TRUE(localserver::CheckPlayerCode(
        Request(21, {{"userid", "10001"}, {"code", CodeOf(10001, "other")}}), "other", nullptr));
    for (const std::string check : {"", "CorvessaLobbyCheck1"})
        EXPECT_FALSE(localserver::CheckPlayerCode(
            Request(21, {{"userid", "10001"}, {"code", CodeOf(10001, check)}}), "", nullptr));
}

TEST(PageCheckText, IsTheServersOwnPrivateRandomTextUnlessConfigured)
{
    testkit::TempFolder a{"checktext-a"}, b{"checktext-b"};
    std::string first, again, other, configured, error;
    ASSERT_TRUE(localserver::LoadPageCheckText("", a.Path(), first, error)) << error;
    EXPECT_GE(first.size(), 16u);
    EXPECT_NE(first, "CorvessaLobbyCheck1");
    struct stat st{};
    ASSERT_EQ(::stat((a / "pages-checktext").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(localserver::LoadPageCheckText("", a.Path(), again, error)) << error;
    EXPECT_EQ(again, first); // kept across starts, so the lobby's copy stays right
    ASSERT_TRUE(localserver::LoadPageCheckText("", b.Path(), other, error)) << error;
    EXPECT_NE(other, first); // each server its own
    ASSERT_TRUE(localserver::LoadPageCheckText("fromIni", b.Path(), configured, error)) << error;
    EXPECT_EQ(configured, "fromIni");
    EXPECT_FALSE(localserver::LoadPageCheckText("", a / "missing/folder", other, error));
}

TEST_F(LobbyPagesTest, EveryPageIsFilledAndEscaped)
{
    for (const int id : localserver::LobbyPageIds())
    {
        if (id == 39 || id == 47 || id == 61)
            continue;
        const auto r = m_pages->Page(PlayerRequest(id, 10001, {{"msgid", "1"}, {"gameid", "1"}}));
        EXPECT_EQ(r.status, 200) << id;
        EXPECT_NE(r.body.find("<!DOCTYPE html>"), std::string::npos) << id;
        EXPECT_EQ(r.body.find("{{"), std::string::npos) << id;
        EXPECT_EQ(r.body.find("张三<b>"), std::string::npos) << id;
        // No page promises a reward this server never pays.
        for (const char* promise : {"每天登录", "每日登录", "可领取"})
            EXPECT_EQ(r.body.find(promise), std::string::npos) << id << " " << promise;
    }
    const std::string home = m_pages->Page(PlayerRequest(21, 10001)).body;
    EXPECT_NE(home.find("张三&lt;b&gt;"), std::string::npos);
    EXPECT_NE(home.find("webgame://lobby/?urlid=49&amp;tab=new&amp;activation=ok"), std::string::npos);
    EXPECT_NE(home.find("cvgame://lobby/?activation=ok"), std::string::npos);
    EXPECT_NE(home.find("欢迎来到&quot;大厅&quot;"), std::string::npos);
    // Another player without a configured name.
    EXPECT_NE(m_pages->Page(PlayerRequest(7, 20002)).body.find("玩家20002"), std::string::npos);
}

// The web game's help is its own rules on its page: it has no levels, so it never leads to the
// card game's level table.
TEST_F(LobbyPagesTest, TheWebGameExplainsItsOwnRules)
{
    const std::string page = m_pages->Page(PlayerRequest(32, 10001, {{"webgameid", "7"}})).body;
    ASSERT_NE(page.find("<title>翻牌配对</title>"), std::string::npos);
    EXPECT_EQ(page.find("urlid=35"), std::string::npos);
    EXPECT_EQ(page.find("等级说明"), std::string::npos);
    EXPECT_NE(page.find("<p id=\"rules\" hidden>"), std::string::npos);
    EXPECT_NE(page.find("不计等级"), std::string::npos);
}

// The game's page (a node of the game tree): no bare number for the match type. The lobby sends
// the node's page number, 0 for the areas, rooms and match nodes, which get no match line; the
// game's ranking button in a room of a match kind sends 1, named; numbers the page does not know
// and bad ones show no line.
TEST_F(LobbyPagesTest, TheGamePageNamesTheMatchTypeOrLeavesItOut)
{
    const struct
    {
        const char* matchType; // null: not sent
        const char* line;      // null: no match line
    } cases[] = {{nullptr, nullptr}, {"0", nullptr}, {"1", "<p>比赛类型：比赛房间</p>"},
                 {"7", nullptr},     {"-1", nullptr}, {"abc", nullptr}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.matchType ? c.matchType : "(none)");
        std::vector<std::pair<std::string, std::string>> params = {{"gameid", "1"}};
        if (c.matchType)
            params.emplace_back("matchtype", c.matchType);
        const auto page = m_pages->Page(PlayerRequest(13, 10001, params));
        ASSERT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("欢乐斗地主"), std::string::npos);
        EXPECT_EQ(page.body.find("{{"), std::string::npos);
        const std::size_t at = page.body.find("比赛类型");
        if (!c.line)
        {
            EXPECT_EQ(at, std::string::npos) << page.body;
            continue;
        }
        EXPECT_NE(page.body.find(c.line), std::string::npos) << page.body;
        EXPECT_EQ(page.body.find("比赛类型：" + std::string(c.matchType) + "<"), std::string::npos);
    }
}

// The page the lobby opens when a web log-in sends the user back (the lobby's own pairs), on the
// registry the web side dispatches by; only for the player the code is for.
TEST_F(LobbyPagesTest, TheReturnPageIsServedForItsPlayerOnly)
{
    localserver::CWebPageRegistry registry;
    ASSERT_TRUE(m_pages->Attach(registry));
    const auto page = registry.Find(18);
    ASSERT_TRUE(page) << "URL id 18 is not served";
    const auto shown = page(PlayerRequest(18, 10001, {{"returntolobby", "1"}, {"memberorder", "1"}, {"urlid", "18"}}));
    EXPECT_EQ(shown.status, 200);
    EXPECT_NE(shown.body.find("<title>欢迎回到游戏大厅</title>"), std::string::npos);
    EXPECT_NE(shown.body.find("张三&lt;b&gt;"), std::string::npos);
    EXPECT_NE(shown.body.find("玩家编号 10001"), std::string::npos);
    EXPECT_NE(shown.headers.size(), 0u) << "no player cookie";
    // It comes before the lobby has logged in again: without a right code it greets the id of its
    // address and shows nothing of the account, nor sets the cookie.
    for (const auto& code : {CodeOf(10002), std::string()})
    {
        const auto greeted = page(Request(18, {{"userid", "10001"}, {"code", code}, {"returntolobby", "1"}}));
        EXPECT_EQ(greeted.status, 200);
        EXPECT_NE(greeted.body.find("玩家编号 10001"), std::string::npos);
        EXPECT_EQ(greeted.body.find("张三"), std::string::npos);
        EXPECT_EQ(greeted.body.find("code="), std::string::npos);
        EXPECT_TRUE(greeted.headers.empty());
    }
    EXPECT_EQ(page(Request(18, {{"userid", "01x"}, {"returntolobby", "1"}})).body.find("01x"), std::string::npos);
}

TEST_F(LobbyPagesTest, ShopAndBulletinLinePages)
{
    const auto purchase = m_pages->Page(PlayerRequest(11, 10001, {{"id", "1"}}));
    EXPECT_NE(purchase.body.find("小喇叭"), std::string::npos);
    EXPECT_NE(purchase.body.find("webgame://lobby/?close=1&amp;activation=ok"), std::string::npos);
    EXPECT_EQ(purchase.body.find("购买成功"), std::string::npos);
    // No item (or an unknown one): the game page of the shop.
    for (const char* id : {"0", "99", "-1", "abc"})
        EXPECT_NE(m_pages->Page(PlayerRequest(11, 10001, {{"id", id}})).body.find("游戏商城 · 游戏"),
                  std::string::npos)
            << id;
    EXPECT_NE(m_pages->Page(Request(48, {{"msgid", "2"}})).body.find("详情二"), std::string::npos);
    for (const char* id : {"0", "3", "x"})
        EXPECT_EQ(m_pages->Page(Request(48, {{"msgid", id}})).status, 404) << id;
}

TEST_F(LobbyPagesTest, BulletinAndWebGameDocuments)
{
    TiXmlDocument doc;
    const auto bulletins = m_pages->Bulletins();
    EXPECT_EQ(bulletins.contentType, "text/xml; charset=utf-8");
    TiXmlElement* lobby = Parse(doc, bulletins.body)->FirstChildElement("lobby");
    ASSERT_NE(lobby, nullptr);
    EXPECT_STREQ(lobby->Attribute("ver"), "1");
    const TiXmlElement* msg = lobby->FirstChildElement("msg");
    ASSERT_NE(msg, nullptr);
    EXPECT_STREQ(msg->Attribute("text"), "欢迎来到\"大厅\"");
    EXPECT_STREQ(msg->Attribute("urlid"), "1");
    EXPECT_STREQ(msg->Attribute("iconid"), "0");
    EXPECT_STREQ(msg->NextSiblingElement("msg")->Attribute("urlid"), "2");

    TiXmlDocument games;
    const TiXmlElement* game = Parse(games, m_pages->WebGameList().body)->FirstChildElement("game");
    ASSERT_NE(game, nullptr);
    EXPECT_STREQ(game->Attribute("id"), "7");
    EXPECT_STREQ(game->Attribute("name"), "翻牌配对");
    EXPECT_STREQ(game->Attribute("online"), "70");
    EXPECT_STREQ(game->NextSiblingElement("game")->Attribute("online"), "90");
}

// The messages an answer carries: (number, text).
std::vector<std::pair<std::string, std::string>> OfflineAnswer(const std::string& body)
{
    std::vector<std::pair<std::string, std::string>> out;
    TiXmlDocument doc;
    std::string error;
    EXPECT_TRUE(platform::ParseXmlText(doc, body.c_str(), TIXML_ENCODING_UTF8, error)) << error << body;
    const TiXmlElement* lobby = doc.RootElement() ? doc.RootElement()->FirstChildElement("lobby") : nullptr;
    EXPECT_NE(lobby, nullptr) << body;
    for (const TiXmlElement* m = lobby ? lobby->FirstChildElement("msg") : nullptr; m; m = m->NextSiblingElement("msg"))
        out.emplace_back(m->Attribute("id") ? m->Attribute("id") : "", m->Attribute("text") ? m->Attribute("text") : "");
    return out;
}

// A message leaves the store only when its player's lobby says it showed it: an answer the lobby
// drops (its player left meanwhile) loses nothing.
TEST_F(LobbyPagesTest, OfflineMessagesStayUntilTheirPlayerSawThem)
{
    ASSERT_TRUE(m_store.Add(10001, "第一条 <留言> & \"引号\""));
    ASSERT_TRUE(m_store.Add(20002, "别人的"));
    ASSERT_TRUE(m_store.Add(10001, "第二条"));
    EXPECT_FALSE(m_store.Add(10001, ""));
    EXPECT_FALSE(m_store.Add(10001, std::string(localserver::COfflineMessageStore::kMaxText + 1, 'a')));
    EXPECT_FALSE(m_store.Add(10001, "\xff\xfe"));
    const auto fetch = [this](std::uint32_t userId, std::vector<std::pair<std::string, std::string>> more = {})
    { return m_pages->OfflineMessages(PlayerRequest(47, userId, std::move(more))); };

    // A wrong code gets nothing and takes nothing, nor does it say what was seen.
    EXPECT_EQ(m_pages->OfflineMessages(Request(47, {{"userid", "10001"}, {"code", CodeOf(20002)}})).status, 403);
    EXPECT_EQ(m_pages->OfflineMessages(Request(47, {{"userid", "10001"}, {"code", CodeOf(20002)}, {"seen", "99"}}))
                  .status,
              403);

    const auto first = OfflineAnswer(fetch(10001).body);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].second, "第一条 <留言> & \"引号\"");
    EXPECT_EQ(first[1].second, "第二条");
    EXPECT_EQ(OfflineAnswer(fetch(10001).body), first) << "an answer alone takes nothing";

    // The lobby showed the first: only it goes; another player's stay whatever number is named.
    const auto seen = fetch(10001, {{"seen", first[0].first}});
    EXPECT_EQ(seen.status, 200);
    EXPECT_TRUE(OfflineAnswer(seen.body).empty()) << "an answer to what was seen carries no message";
    EXPECT_EQ(OfflineAnswer(fetch(10001).body), std::vector(first.begin() + 1, first.end()));
    for (const char* bad : {"0", "-1", "x", "99999999999"})
        (void)fetch(10001, {{"seen", bad}});
    EXPECT_EQ(OfflineAnswer(fetch(10001).body).size(), 1u) << "a bad number takes nothing";
    (void)fetch(10001, {{"seen", "999999"}});
    EXPECT_TRUE(OfflineAnswer(fetch(10001).body).empty());
    const auto other = OfflineAnswer(fetch(20002).body);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].second, "别人的");

    // More than the lobby reads: each answer carries whole messages within its bound and parses,
    // and what did not fit comes once those are seen; nothing is lost.
    const std::string big(localserver::COfflineMessageStore::kMaxText - 4, 'x');
    const int count = 120; // about 120 KiB
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(m_store.Add(10001, std::to_string(1000 + i) + big));
    int received = 0, answers = 0;
    for (; answers < 10 && received < count; ++answers)
    {
        const std::string body = fetch(10001).body;
        EXPECT_LE(body.size(), localserver::CLobbyPages::kMaxOfflineAnswer);
        const auto part = OfflineAnswer(body);
        ASSERT_FALSE(part.empty());
        for (std::size_t i = 0; i < part.size(); ++i)
            EXPECT_EQ(part[i].second, std::to_string(1000 + received + static_cast<int>(i)) + big);
        received += static_cast<int>(part.size());
        (void)fetch(10001, {{"seen", part.back().first}});
    }
    EXPECT_EQ(received, count);
    EXPECT_GE(answers, 3);
}

TEST_F(LobbyPagesTest, SettingsFromTheIni)
{
    const std::string path = m_temp.Path() + "/server.ini";
    {
        std::ofstream(path) << "[bulletin]\nver=3\ndelay=20\ntext1=第一条\ntext3=第三条\ndetail3=详细\nicon3=2\n"
                               "[webgames]\ngame1=5, 翻牌配对\ngame2=6,连连看\n";
    }
    localserver::LobbyPagesSettings s;
    std::string error;
    ASSERT_TRUE(localserver::ReadLobbyPagesSettings(path, s, error)) << error;
    EXPECT_EQ(s.bulletinVersion, "3");
    EXPECT_EQ(s.bulletinDelayMs, 20);
    ASSERT_EQ(s.bulletins.size(), 2u);
    EXPECT_EQ(s.bulletins[0].detail, "第一条");
    EXPECT_EQ(s.bulletins[1].detail, "详细");
    EXPECT_EQ(s.bulletins[1].iconId, 2);
    ASSERT_EQ(s.webGames.size(), 2u);
    EXPECT_EQ(s.webGames[0].id, 5);
    EXPECT_EQ(s.webGames[0].name, "翻牌配对");

    for (const char* bad : {"game1=0,零", "game1=x,名", "game1=5", "game1=5,"})
    {
        std::ofstream(path) << "[webgames]\n" << bad << "\n";
        EXPECT_FALSE(localserver::ReadLobbyPagesSettings(path, s, error)) << bad;
    }
}

// The player records behind the pages, in memory: beans, items and account profiles.
struct FakeRecords
{
    std::map<std::uint32_t, std::int64_t> beans;
    std::map<std::uint32_t, std::map<int, localserver::HeldItem>> items;
    std::map<std::uint32_t, std::map<int, localserver::HeldItem>> retired; // the old shop's
    std::map<std::uint32_t, std::vector<localserver::LastingEffect>> effects;
    std::map<std::uint32_t, int> wanted;
    std::map<std::uint32_t, localserver::PlayerProfile> profiles;
    std::int64_t now = 1'700'000'000;
    bool failing = false; // the store cannot be written
    std::vector<std::string> renames; // "<user id> <name> boy|girl", as asked
    std::map<std::uint32_t, std::vector<localserver::MailEntry>> mail;
    std::map<std::uint32_t, std::vector<std::pair<int, std::int64_t>>> faces; // {face id, until}
    std::map<std::uint32_t, localserver::GameRecord> games;

    localserver::PlayerRecords Records()
    {
        localserver::PlayerRecords r;
        r.profile = [this](std::uint32_t id) -> std::optional<localserver::PlayerProfile>
        {
            const auto it = profiles.find(id);
            return it == profiles.end() ? std::nullopt : std::optional(it->second);
        };
        r.beans = [this](std::uint32_t id) { return beans.try_emplace(id, 1000).first->second; };
        r.buy = [this](std::uint32_t id, int item, std::int64_t price, std::int64_t nowSec)
        {
            localserver::PurchaseAnswer a;
            std::int64_t& have = beans.try_emplace(id, 1000).first->second;
            a.beans = have;
            if (failing)
                return a;
            if (have < price)
            {
                a.result = localserver::PurchaseAnswer::TooFewBeans;
                return a;
            }
            have -= price;
            localserver::HeldItem& held = items[id][item];
            held.itemId = item;
            ++held.count;
            held.addedSec = nowSec;
            a.result = localserver::PurchaseAnswer::Bought;
            a.beans = have;
            return a;
        };
        r.items = [this](std::uint32_t id)
        {
            std::vector<localserver::HeldItem> out;
            for (const auto& [item, held] : items[id])
                out.push_back(held);
            return out;
        };
        r.retiredItems = [this](std::uint32_t id)
        {
            std::vector<localserver::HeldItem> out;
            for (const auto& [item, held] : retired[id])
                out.push_back(held);
            return out;
        };
        r.effects = [this](std::uint32_t id) { return effects[id]; };
        // Each face bought lasts a day from now (enough for the pages).
        r.magicFaceUntil = [this](std::uint32_t id, int face) -> std::int64_t
        {
            const auto it = items[id].find(face);
            return it == items[id].end() ? 0 : now + it->second.count * 24 * 3600;
        };
        r.wantedProp = [this](std::uint32_t id) -> std::optional<int>
        {
            const auto it = wanted.find(id);
            return it == wanted.end() ? std::nullopt : std::optional(it->second);
        };
        r.nowSec = [this] { return now; };
        r.mail = [this](std::uint32_t id) { return mail[id]; };
        r.magicFaces = [this](std::uint32_t id) { return faces[id]; };
        r.record = [this](std::uint32_t id) -> std::optional<localserver::GameRecord>
        {
            const auto it = games.find(id);
            return it == games.end() ? std::nullopt : std::optional(it->second);
        };
        // The account's rule in short: at least two bytes.
        r.rename = [this](std::uint32_t id, const std::string& name, bool boy)
        {
            renames.push_back(std::to_string(id) + " " + name + (boy ? " boy" : " girl"));
            if (name.size() < 2)
                return localserver::RenameAnswer{false, "昵称须为2到31个字节<b>"};
            profiles[id].nickname = name;
            profiles[id].boy = boy;
            return localserver::RenameAnswer{true, ""};
        };
        return r;
    }
};

class PlayerPagesTest : public LobbyPagesTest
{
protected:
    void SetUp() override
    {
        LobbyPagesTest::SetUp();
        m_pages->SetPlayerRecords(m_records.Records());
    }

    // A request of the player's browser: no pairs, the cookie his checked pages set.
    WebRequest BrowserRequest(int urlId, std::vector<std::pair<std::string, std::string>> params = {}) const
    {
        WebRequest r = Request(urlId, std::move(params));
        r.cookie = m_cookie;
        return r;
    }
    // Takes the cookie a page sets, as the browser does.
    void Keep(const localserver::WebResponse& page)
    {
        for (const auto& [name, value] : page.headers)
            if (name == "Set-Cookie")
                m_cookie = value.substr(0, value.find(';'));
    }
    // Follows a redirect to a page of the same origin, as the browser does.
    localserver::WebResponse Follow(const localserver::WebResponse& moved) const
    {
        EXPECT_FALSE(moved.location.empty()) << moved.body;
        EXPECT_TRUE(moved.location.starts_with("/web?"));
        WebRequest r = BrowserRequest(0, localserver::DecodeQueryPairs(moved.location.substr(5)));
        r.urlId = std::stoi(*r.Param("urlid"));
        return m_pages->Page(r);
    }

    FakeRecords m_records;
    std::string m_cookie;
};

TEST_F(PlayerPagesTest, ThePlayerCookieComesFromACheckedPageOnly)
{
    // A page that carries the player's pairs names him to the others; its cookie is private to
    // this origin's pages.
    const auto home = m_pages->Page(PlayerRequest(21, 10001));
    ASSERT_EQ(home.headers.size(), 1u);
    EXPECT_EQ(home.headers[0].second,
              "lobbyplayer=10001." + CodeOf(10001) + "; Path=/; Secure; HttpOnly; SameSite=Strict");
    EXPECT_TRUE(m_pages->Page(Request(21, {{"userid", "10001"}, {"code", CodeOf(10002)}})).headers.empty());
    EXPECT_TRUE(m_pages->Page(Request(56, {})).headers.empty());

    m_records.items[10001][3] = {3, 2, m_records.now};
    m_records.retired[10001][3] = {3, 1, m_records.now};
    struct Case
    {
        const char* what;
        std::string cookie;
        bool known;
    } cases[] = {
        {"right", "lobbyplayer=10001." + CodeOf(10001), true},
        {"among others", "a=1; lobbyplayer=10001." + CodeOf(10001) + "; b=2", true},
        {"another player's code", "lobbyplayer=10001." + CodeOf(10002), false},
        {"no code", "lobbyplayer=10001", false},
        {"none", "", false},
        {"other name", "player=10001." + CodeOf(10001), false},
    };
    for (const Case& c : cases)
    {
        WebRequest r = Request(49, {});
        r.cookie = c.cookie;
        const std::string body = m_pages->Page(r).body;
        EXPECT_EQ(body.find("逃跑率清零") != std::string::npos, c.known) << c.what;
        EXPECT_EQ(body.find("登录大厅后可以查看您的物品") != std::string::npos, !c.known) << c.what;
    }
}

// With a key for each player (the page key of his log-in), a code or cookie opens his pages only
// when made with his key of the moment: the shared check text opens nothing, a player without a
// key (not logged in) has no page, and a new key (a new log-in) ends the old code and cookie.
TEST_F(PlayerPagesTest, EachPlayerIsKnownByTheKeyOfHisLogInOnly)
{
    std::map<std::uint32_t, std::string> keys{{10001, "first-log-in-key"}};
    localserver::PlayerRecords records = m_records.Records();
    records.pageKey = [&keys](std::uint32_t id) -> std::optional<std::string>
    {
        const auto it = keys.find(id);
        return it == keys.end() ? std::nullopt : std::optional(it->second);
    };
    m_pages->SetPlayerRecords(records);
    const auto pairs = [](std::uint32_t id, const std::string& key) {
        return std::vector<std::pair<std::string, std::string>>{{"userid", std::to_string(id)}, {"code", CodeOf(id, key)}};
    };
    const auto cookie = [](std::uint32_t id, const std::string& key) {
        return "lobbyplayer=" + std::to_string(id) + "." + CodeOf(id, key);
    };
    const auto backPackKnows = [&](const std::string& cookieText) {
        WebRequest r = Request(49, {});
        r.cookie = cookieText;
        return m_pages->Page(r).body.find("登录大厅后可以查看您的物品") == std::string::npos;
    };
    const auto home = m_pages->Page(Request(21, pairs(10001, "first-log-in-key")));
    EXPECT_EQ(home.status, 200);
    ASSERT_EQ(home.headers.size(), 1u);
    EXPECT_EQ(home.headers[0].second.substr(0, home.headers[0].second.find(';')), cookie(10001, "first-log-in-key"));
    EXPECT_TRUE(backPackKnows(cookie(10001, "first-log-in-key")));
    struct Case
    {
        const char* what;
        std::uint32_t id;
        std::string key;
    } refused[] = {
        {"the shared check text", 10001, kCheck},
        {"another player's key", 10002, "first-log-in-key"},
        {"no key: not logged in", 10002, kCheck},
        {"no key, empty text", 10002, ""},
    };
    for (const Case& c : refused)
    {
        for (const int urlId : {21, 30, 7, 4, 11})
            EXPECT_EQ(m_pages->Page(Request(urlId, pairs(c.id, c.key))).status, 403) << c.what << " " << urlId;
        auto buy = pairs(c.id, c.key);
        buy.emplace_back("buy", "6");
        EXPECT_EQ(m_pages->Page(Request(11, buy)).status, 403) << c.what;
        EXPECT_EQ(m_pages->OfflineMessages(Request(47, pairs(c.id, c.key))).status, 403) << c.what;
        EXPECT_FALSE(backPackKnows(cookie(c.id, c.key))) << c.what;
    }
    EXPECT_EQ(m_records.beans.count(10002), 0u) << "a refused code read or spent beans";

    // A new log-in: the old code and cookie open nothing, the new ones do.
    keys[10001] = "second-log-in-key";
    EXPECT_EQ(m_pages->Page(Request(21, pairs(10001, "first-log-in-key"))).status, 403);
    EXPECT_FALSE(backPackKnows(cookie(10001, "first-log-in-key")));
    EXPECT_EQ(m_pages->Page(Request(21, pairs(10001, "second-log-in-key"))).status, 200);
    // Logged out: nothing opens.
    keys.erase(10001);
    EXPECT_EQ(m_pages->Page(Request(21, pairs(10001, "second-log-in-key"))).status, 403);
    EXPECT_FALSE(backPackKnows(cookie(10001, "second-log-in-key")));
}

// The props shop takes the beans and adds the prop, or says why not; the back pack counts what
// was bought, and loading a result page again buys nothing.
TEST_F(PlayerPagesTest, APurchaseTakesTheBeansAndFillsTheBackPackOrSaysWhyNot)
{
    // Not logged on: the shop shows its goods, and a purchase is refused with the reason.
    const auto anonymous = m_pages->Page(Request(56, {}));
    EXPECT_NE(anonymous.body.find("登录大厅后可以购买道具"), std::string::npos);
    const auto refusedLogon = Follow(m_pages->Page(Request(56, {{"buy", "1"}})));
    EXPECT_NE(refusedLogon.body.find("请先登录大厅"), std::string::npos);
    EXPECT_EQ(refusedLogon.body.find("购买成功"), std::string::npos);

    Keep(m_pages->Page(PlayerRequest(33, 10001))); // the lobby's hidden page after the log-in
    EXPECT_NE(m_pages->Page(BrowserRequest(56)).body.find("<b id=\"beans\">1000</b>"), std::string::npos);
    const auto moved = m_pages->Page(BrowserRequest(56, {{"buy", "8"}}));
    EXPECT_EQ(moved.location, "/web?urlid=56&bought=8");
    EXPECT_EQ(m_records.beans[10001], 200);
    EXPECT_EQ(m_records.items[10001][8].count, 1);
    const auto bought = Follow(moved);
    EXPECT_NE(bought.body.find("购买成功！不负分(1天)已放入背包。您还有 200 金豆。在房间的“常用道具”中使用。"),
              std::string::npos);
    EXPECT_EQ(m_records.beans[10001], 200) << "the result page buys nothing";

    // Too few beans: nothing moves, and the page says so.
    const auto tooMuch = m_pages->Page(BrowserRequest(56, {{"buy", "7"}}));
    EXPECT_EQ(tooMuch.location, "/web?urlid=56&refused=7&why=beans");
    const std::string refused = Follow(tooMuch).body;
    EXPECT_NE(refused.find("金豆不足：双倍积分(1天)需要 800 金豆，您现有 200 金豆。"), std::string::npos);
    EXPECT_EQ(refused.find("购买成功"), std::string::npos);
    EXPECT_EQ(m_records.beans[10001], 200);
    EXPECT_EQ(m_records.items[10001].count(7), 0u);
    // Only the room's props this server honours are sold: others buy nothing.
    for (const char* id : {"9", "301", "303", "0", "x"})
    {
        const auto page = m_pages->Page(BrowserRequest(56, {{"buy", id}}));
        EXPECT_TRUE(page.location.empty()) << id;
        EXPECT_EQ(m_records.beans[10001], 200) << id;
    }

    // A store that cannot be written changes nothing and says so.
    m_records.failing = true;
    const std::string failed = Follow(m_pages->Page(BrowserRequest(56, {{"buy", "5"}}))).body;
    EXPECT_NE(failed.find("购买没有完成"), std::string::npos);
    EXPECT_EQ(failed.find("购买成功"), std::string::npos);
    m_records.failing = false;

    // The fast purchase: the same, on the player's own pairs.
    const auto fast = m_pages->Page(PlayerRequest(11, 10001, {{"id", "1"}, {"buy", "1"}}));
    EXPECT_EQ(fast.location, "/web?urlid=11&id=1&userid=10001&code=" + CodeOf(10001) + "&bought=1");
    EXPECT_NE(Follow(fast).body.find("购买成功！小喇叭已放入背包。您还有 0 金豆。在房间的聊天栏使用。"),
              std::string::npos);
    const auto fastRefused = m_pages->Page(PlayerRequest(11, 10001, {{"id", "4"}, {"buy", "1"}}));
    EXPECT_NE(Follow(fastRefused).body.find("金豆不足：烟花需要 300 金豆"), std::string::npos);
    EXPECT_EQ(m_records.beans[10001], 0);

    // The back pack counts what was bought; "新到物品" only what came within three days.
    m_records.beans[10001] += 1000; // a game won
    EXPECT_EQ(m_pages->Page(BrowserRequest(56, {{"buy", "8"}})).location, "/web?urlid=56&bought=8");
    const std::string pack = m_pages->Page(BrowserRequest(49)).body;
    EXPECT_NE(pack.find("<b>不负分(1天)</b><span>一天内输掉的对局不扣积分（金豆照常结算），可累加</span><em>× 2</em>"),
              std::string::npos);
    EXPECT_NE(pack.find("<b>小喇叭</b>"), std::string::npos);
    EXPECT_EQ(pack.find("双倍积分(1天)"), std::string::npos);
    EXPECT_NE(m_pages->Page(BrowserRequest(49, {{"tab", "new"}})).body.find("不负分(1天)"), std::string::npos);
    m_records.now += 4 * 24 * 3600;
    const std::string later = m_pages->Page(BrowserRequest(49, {{"tab", "new"}})).body;
    EXPECT_EQ(later.find("不负分(1天)"), std::string::npos);
    EXPECT_NE(later.find("最近没有新到的物品"), std::string::npos);
    EXPECT_NE(m_pages->Page(BrowserRequest(49)).body.find("不负分(1天)"), std::string::npos);
    // Another player's back pack is his own.
    EXPECT_NE(m_pages->Page(PlayerRequest(49, 20002)).body.find("背包里还没有物品"), std::string::npos);
}

// A shop page left open asks for the bean count alone (a game played meanwhile changed it): the
// player's current count, nothing for one not known, and a purchase pair in its address buys nothing.
TEST_F(PlayerPagesTest, TheShopsGiveTheCurrentBeanCountAlone)
{
    Keep(m_pages->Page(PlayerRequest(33, 10001)));
    for (const char* page : {"props", "game"})
    {
        SCOPED_TRACE(page);
        const bool props = page == std::string("props");
        const auto ask = [&](std::vector<std::pair<std::string, std::string>> params) {
            params.emplace_back("wallet", "1");
            return props ? m_pages->Page(BrowserRequest(56, std::move(params)))
                         : m_pages->Page(PlayerRequest(11, 10001, std::move(params)));
        };
        m_records.beans[10001] = 1000;
        EXPECT_NE((props ? m_pages->Page(BrowserRequest(56)) : m_pages->Page(PlayerRequest(11, 10001)))
                      .body.find("<b id=\"beans\">1000</b>"),
                  std::string::npos);
        m_records.beans[10001] = 1750; // a game won while the page stays open
        const auto count = ask({});
        EXPECT_EQ(count.body, "1750");
        EXPECT_EQ(count.contentType.rfind("text/plain", 0), 0u) << count.contentType;
        const auto notBought = ask({{"buy", "8"}, {"id", "8"}});
        EXPECT_TRUE(notBought.location.empty());
        EXPECT_EQ(notBought.body, "1750");
        EXPECT_EQ(m_records.beans[10001], 1750) << "asking for the count bought something";
        EXPECT_EQ(m_records.items[10001].count(8), 0u);
    }
    // The props page without a known player: no count; the game shop: refused.
    EXPECT_EQ(m_pages->Page(Request(56, {{"wallet", "1"}})).body, "");
    EXPECT_EQ(m_pages->Page(Request(11, {{"wallet", "1"}})).body.find("1750"), std::string::npos);
}

// The game shop (URL id 11, what the room opens after "buy one?") lists the room's props with
// their buy buttons, the one the room just offered first; it buys on the player's own pairs. Its
// "道具商城" button is a plain link to the props page of this server, whose way back and whose
// purchases are plain links too.
TEST_F(PlayerPagesTest, TheGameShopSellsThePropTheRoomOffered)
{
    const std::string pairs = "&userid=10001&code=" + CodeOf(10001);
    std::string shop = m_pages->Page(PlayerRequest(11, 10001)).body;
    EXPECT_NE(shop.find("游戏商城 · 游戏"), std::string::npos);
    EXPECT_NE(shop.find("href=\"/web?urlid=56&amp;from=11\""), std::string::npos);
    EXPECT_EQ(shop.find("webgame://lobby/?urlid=56"), std::string::npos);
    EXPECT_EQ(shop.find("id=\"wanted\""), std::string::npos) << "nothing offered";
    for (const char* name : {"不负分(1天)", "双倍积分(2小时)", "负分清零", "逃跑率清零", "小喇叭", "烟花"})
        EXPECT_NE(shop.find(name), std::string::npos) << name;
    for (const char* name : {"记牌器", "改名卡", "神秘礼盒", "复活券"})
        EXPECT_EQ(shop.find(name), std::string::npos) << name;

    m_records.wanted[10001] = 8;
    shop = m_pages->Page(PlayerRequest(11, 10001)).body;
    const std::size_t wanted = shop.find("id=\"wanted8\"");
    ASSERT_NE(wanted, std::string::npos);
    EXPECT_LT(wanted, shop.find("id=\"buy8\"")) << "the offered prop comes first";
    EXPECT_LT(shop.find("您要购买的道具"), wanted);
    const std::string buyHref = "href=\"/web?urlid=11&amp;buy=8&amp;userid=10001&amp;code=" + CodeOf(10001) + "\"";
    EXPECT_NE(shop.find(buyHref, wanted), std::string::npos);

    const auto moved = m_pages->Page(PlayerRequest(11, 10001, {{"buy", "8"}}));
    EXPECT_EQ(moved.location, "/web?urlid=11" + pairs + "&bought=8");
    EXPECT_EQ(m_records.items[10001][8].count, 1);
    m_records.wanted.erase(10001); // the server forgets a prop once it is bought
    const std::string done = Follow(moved).body;
    EXPECT_NE(done.find("购买成功！不负分(1天)已放入背包。您还有 200 金豆。"), std::string::npos);
    EXPECT_NE(done.find("<b id=\"beans\">200</b>"), std::string::npos);
    EXPECT_EQ(m_records.items[10001][8].count, 1) << "the result page buys nothing";
    const auto refused = m_pages->Page(PlayerRequest(11, 10001, {{"buy", "7"}}));
    EXPECT_EQ(refused.location, "/web?urlid=11" + pairs + "&refused=7&why=beans");
    EXPECT_EQ(m_pages->Page(Request(11, {{"buy", "8"}, {"userid", "10001"}, {"code", CodeOf(10002)}})).status, 403);
    EXPECT_EQ(m_records.items[10001][8].count, 1);

    // A prop this server does not sell is said so.
    m_records.wanted[10001] = 301;
    shop = m_pages->Page(PlayerRequest(11, 10001)).body;
    EXPECT_NE(shop.find("“复活券”在本服务器不出售，也不能使用。"), std::string::npos);

    // The props page reached by the plain link: its way back carries the player's pairs (it
    // knows him by his cookie), and its purchases stay plain.
    Keep(m_pages->Page(PlayerRequest(11, 10001)));
    const std::string props = m_pages->Page(BrowserRequest(56, {{"from", "11"}})).body;
    EXPECT_NE(props.find("id=\"games\" href=\"/web?urlid=11&amp;userid=10001&amp;code=" + CodeOf(10001) + "\""),
              std::string::npos);
    EXPECT_NE(props.find("href=\"/web?urlid=56&amp;from=11&amp;buy=6\""), std::string::npos);
    EXPECT_EQ(m_pages->Page(BrowserRequest(56, {{"from", "11"}, {"buy", "6"}})).location,
              "/web?urlid=56&from=11&bought=6");
    // Opened by the lobby's shop window, the props page keeps the window's own links.
    EXPECT_NE(m_pages->Page(BrowserRequest(56)).body.find("id=\"games\" href=\"webgame://lobby/?urlid=11&amp;activation=ok\""),
              std::string::npos);
}

// The shop promises the audience the chat bar's page of the prop promises (the players of the
// room the line or show is sent in, which is where the room server sends it), not a wider one.
TEST_F(PlayerPagesTest, TheShopAndTheBroadcastPagesNameTheSameAudience)
{
    const std::string audience = "房间里的每一位玩家都能看到";
    const std::string shop = m_pages->Page(PlayerRequest(11, 10001)).body;
    const std::pair<const char*, const char*> props[] = {{"小喇叭", "trumpet.html"}, {"烟花", "fireworks.html"}};
    for (const auto& [name, file] : props)
    {
        SCOPED_TRACE(name);
        std::string page;
        ASSERT_TRUE(m_folder.Read(file, page));
        EXPECT_NE(page.find(audience), std::string::npos) << page;
        const std::size_t row = shop.find(std::string("<b>") + name + "</b>");
        ASSERT_NE(row, std::string::npos);
        const std::string note = shop.substr(row, shop.find("</span>", row) - row);
        EXPECT_NE(note.find(audience), std::string::npos) << note;
        EXPECT_EQ(note.find("所有房间"), std::string::npos) << note;
    }
}

// The game shop (the page the game's magic picker opens) sells the picker's ten faces under
// their emotion ids, at their prices in beans.
TEST_F(PlayerPagesTest, TheGameShopSellsTheMagicFacesUnderThePickersIds)
{
    const std::string pairs = "&userid=10001&code=" + CodeOf(10001);
    const std::string shop = m_pages->Page(PlayerRequest(11, 10001)).body;
    EXPECT_NE(shop.find("魔法表情"), std::string::npos);
    for (int id = 201; id <= 210; ++id)
        EXPECT_NE(shop.find("id=\"face" + std::to_string(id) + "\" href=\"/web?urlid=11&amp;buy=" + std::to_string(id)),
                  std::string::npos)
            << id;
    EXPECT_NE(shop.find("<b>钻石</b><span>魔法表情，可用一天</span><em>500 金豆</em>"), std::string::npos);

    const auto moved = m_pages->Page(PlayerRequest(11, 10001, {{"buy", "201"}}));
    EXPECT_EQ(moved.location, "/web?urlid=11" + pairs + "&bought=201");
    EXPECT_EQ(m_records.items[10001][201].count, 1) << "bought under the emotion id";
    EXPECT_EQ(m_records.beans[10001], 900);
    // The message gives the face's new end: a second purchase moves it by a day.
    const auto localEnd = [](std::int64_t sec)
    {
        const std::time_t t = static_cast<std::time_t>(sec);
        std::tm local{};
        char text[32] = {};
        if (::localtime_r(&t, &local))
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
        return std::string(text);
    };
    EXPECT_NE(Follow(moved).body.find("购买成功！魔法表情“玫瑰”现在可以使用到 " + localEnd(m_records.now + 24 * 3600) +
                                      "（还剩 1 天 0 小时 0 分钟，再次购买可累加）。您还有 900 金豆。"),
              std::string::npos)
        << Follow(moved).body;
    const auto again = m_pages->Page(PlayerRequest(11, 10001, {{"buy", "201"}}));
    EXPECT_NE(Follow(again).body.find("现在可以使用到 " + localEnd(m_records.now + 2 * 24 * 3600) +
                                      "（还剩 2 天 0 小时 0 分钟，再次购买可累加）。您还有 800 金豆。"),
              std::string::npos)
        << Follow(again).body;

    m_records.beans[10001] = 499;
    const auto refused = m_pages->Page(PlayerRequest(11, 10001, {{"buy", "207"}}));
    EXPECT_EQ(refused.location, "/web?urlid=11" + pairs + "&refused=207&why=beans");
    EXPECT_NE(Follow(refused).body.find("金豆不足：魔法表情“钻石”需要 500 金豆，您现有 499 金豆。"),
              std::string::npos);
    EXPECT_EQ(m_records.items[10001].count(207), 0u);
}

// The back pack shows how long the timed props used still last, and what the shop sold before
// as sold no more and doing nothing here.
TEST_F(PlayerPagesTest, TheBackPackShowsLastingEffectsAndRetiredItems)
{
    Keep(m_pages->Page(PlayerRequest(33, 10001)));
    m_records.effects[10001] = {{1, m_records.now + 25 * 3600 + 30}, {2, m_records.now + 90}, {2, m_records.now - 5}};
    m_records.retired[10001][1] = {1, 2, 0};
    const std::string pack = m_pages->Page(BrowserRequest(49)).body;
    EXPECT_NE(pack.find("<b>不负分</b><span>输掉的对局不扣积分</span><em>还剩 1 天 1 小时 1 分钟</em>"),
              std::string::npos);
    EXPECT_NE(pack.find("<b>双倍积分</b><span>赢得的积分翻倍</span><em>还剩 2 分钟</em>"), std::string::npos);
    EXPECT_EQ(pack.find("<b>双倍积分</b>", pack.find("还剩 2 分钟")), std::string::npos) << "an ended effect";
    EXPECT_NE(pack.find("<b>记牌器</b><span>已停售，在本服务器上没有效果</span><em>× 2</em>"), std::string::npos);
    EXPECT_EQ(m_pages->Page(BrowserRequest(49, {{"tab", "new"}})).body.find("记牌器"), std::string::npos);
}

// The lobby's page windows send the player's pairs with the back pack, the props shop and the
// mail: the page shows his items and sets the cookie its own plain links need. A bought magic
// face shows while it lasts; an item used up does not.
TEST_F(PlayerPagesTest, TheBackPackKnowsThePlayerByHisPairsAndShowsHisMagicFaces)
{
    m_records.items[10001][3] = {3, 1, m_records.now};
    m_records.items[10001][5] = {5, 0, m_records.now}; // used up
    m_records.faces[10001] = {{201, m_records.now + 3600}, {202, m_records.now - 1}};
    for (const char* tab : {"all", "new"})
    {
        SCOPED_TRACE(tab);
        const auto pack = m_pages->Page(PlayerRequest(49, 10001, {{"tab", tab}}));
        EXPECT_EQ(pack.body.find("登录大厅后"), std::string::npos);
        EXPECT_NE(pack.body.find("id=\"item3\""), std::string::npos);
        EXPECT_EQ(pack.body.find("id=\"item5\""), std::string::npos) << "used up";
        ASSERT_EQ(pack.headers.size(), 1u);
        EXPECT_TRUE(pack.headers[0].second.starts_with("lobbyplayer=10001." + CodeOf(10001)));
    }
    const std::string all = m_pages->Page(PlayerRequest(49, 10001)).body;
    EXPECT_NE(all.find("id=\"face201\""), std::string::npos) << all;
    EXPECT_NE(all.find("还剩 1 小时 0 分钟"), std::string::npos);
    EXPECT_EQ(all.find("id=\"face202\""), std::string::npos) << "expired";
}

// The mailbox lists what the server did for the player, newest first, each row opening on its
// text; without anything it says it is empty. It never shows made-up mails.
TEST_F(PlayerPagesTest, TheMailboxShowsWhatTheServerDidOrSaysItIsEmpty)
{
    const std::string empty = m_pages->Page(PlayerRequest(58, 10001)).body;
    EXPECT_NE(empty.find("邮箱是空的"), std::string::npos) << empty;
    EXPECT_EQ(empty.find("<details"), std::string::npos);
    EXPECT_NE(m_pages->Page(Request(58, {})).body.find("登录大厅后可以查看您的邮件"), std::string::npos);

    // What the back pack holds is no mail: the store records one as it sells.
    m_records.items[10001][3] = {3, 2, m_records.now - 60};
    EXPECT_NE(m_pages->Page(PlayerRequest(58, 10001)).body.find("邮箱是空的"), std::string::npos);
    m_records.mail[10001] = {{"任务", "任务完成：新手上路", "奖励 <100> 金豆已到账。", m_records.now}};
    const std::string box = m_pages->Page(PlayerRequest(58, 10001)).body;
    EXPECT_NE(box.find("<details class=\"mail\" id=\"mail1\"><summary><b>任务</b>"), std::string::npos) << box;
    EXPECT_EQ(box.find("id=\"mail2\""), std::string::npos) << box;
    EXPECT_NE(box.find("奖励 &lt;100&gt; 金豆已到账。"), std::string::npos);
    EXPECT_EQ(box.find("邮箱是空的"), std::string::npos);
    for (const std::string& page : {empty, box})
        EXPECT_EQ(page.find("每日登录奖励"), std::string::npos);
}

// A task's reward, a match prize and purchases the totals file recorded reach the mailbox as mails
// with their amounts, newest first, each opening on its text.
TEST_F(PlayerPagesTest, TheMailboxShowsTheRewardsPrizesAndPurchasesTheStoreRecorded)
{
    localserver::CTotalsStore store;
    std::string error;
    ASSERT_TRUE(store.Open(":memory:", error)) << error;
    localserver::PlayerTotals start;
    start.beans = 1000;
    const auto gbk = [](const char* utf8) { return platform::Utf8ToGbk(utf8).value_or(std::string()); };
    for (std::int64_t game = 0; game < 2; ++game)
        (void)store.AdvanceTask(10001, 1, 1, 2, 200, start, m_records.now - 600 + game, gbk("新手上路"));
    ASSERT_TRUE(store.PayPrize(10001, 3000, 2, gbk("欢乐淘汰赛"), m_records.now - 60, start));
    // Two of one prop at two times and a firework: three purchases, three mails.
    for (const auto& [prop, ago] : {std::pair{7, 50}, std::pair{7, 40}, std::pair{4, 30}})
        ASSERT_EQ(store.Buy(10001, prop, 100, m_records.now - ago, start).result, localserver::BuyResult::Bought);
    for (localserver::MailText& m : localserver::MailTextsOf(store.Mail(10001, localserver::kMailShown)))
        m_records.mail[10001].push_back({m.sender, m.subject, m.body, m.sec});

    const std::string box = m_pages->Page(PlayerRequest(58, 10001)).body;
    const std::size_t firework = box.find("id=\"mail1\"");
    const std::size_t second = box.find("id=\"mail2\"");
    const std::size_t first = box.find("id=\"mail3\"");
    const std::size_t prize = box.find("id=\"mail4\"");
    const std::size_t task = box.find("id=\"mail5\"");
    ASSERT_NE(task, std::string::npos) << box;
    EXPECT_EQ(box.find("id=\"mail6\""), std::string::npos) << "one mail per payment";
    const auto inMail = [&box](std::size_t from, std::size_t to, const char* text)
    { return box.find(text, from) < to; };
    EXPECT_TRUE(inMail(firework, second, "购买成功：烟花")) << box;
    EXPECT_TRUE(inMail(second, first, "购买成功：双倍积分(1天)"));
    EXPECT_TRUE(inMail(first, prize, "购买成功：双倍积分(1天)"));
    const std::size_t prizeText = box.find("获得第2名，奖励 3000 金豆");
    const std::size_t taskText = box.find("“新手上路”，奖励 200 金豆");
    EXPECT_TRUE(prize < prizeText && prizeText < task) << box;
    EXPECT_LT(task, taskText);
    EXPECT_NE(taskText, std::string::npos);
    EXPECT_EQ(box.find("邮箱是空的"), std::string::npos);
}

// The record page (the match table's ranking button, a guest's record) shows the stored totals.
TEST_F(PlayerPagesTest, TheRecordPageShowsTheStoredTotals)
{
    localserver::CWebPageRegistry registry;
    ASSERT_TRUE(m_pages->Attach(registry));
    const auto page = registry.Find(30);
    ASSERT_TRUE(page) << "the ranking button's URL id is not served";
    EXPECT_NE(page(PlayerRequest(30, 10001)).body.find("您还没有在本服务器上玩过游戏"), std::string::npos);
    m_records.games[10001] = {1200, 35, 3, 1, 0};
    const std::string shown = page(PlayerRequest(30, 10001)).body;
    EXPECT_NE(shown.find("<td>1200</td><td>35</td><td>3</td><td>1</td><td>0</td><td>75%</td>"), std::string::npos)
        << shown;
    EXPECT_EQ(page(Request(30, {{"userid", "10001"}, {"code", CodeOf(10002)}})).status, 403);
}

// The personal page shows the name and signature the account keeps; the guild button's page is
// served for its player.
TEST_F(PlayerPagesTest, TheProfileShowsTheAccountsSignatureAndTheGuildPageIsServed)
{
    m_records.profiles[100001] = {"李四", "今天<手气>好"};
    const std::string profile = m_pages->Page(PlayerRequest(4, 100001)).body;
    EXPECT_NE(profile.find("<td id=\"signature\">今天&lt;手气&gt;好</td>"), std::string::npos);
    EXPECT_NE(profile.find("<td>李四</td>"), std::string::npos);
    m_records.profiles[100002] = {"王五", ""};
    EXPECT_NE(m_pages->Page(PlayerRequest(4, 100002)).body.find("<td id=\"signature\">未填写</td>"),
              std::string::npos);
    // A configured player without an account keeps his configured name.
    const std::string configured = m_pages->Page(PlayerRequest(4, 10001)).body;
    EXPECT_NE(configured.find("张三&lt;b&gt;"), std::string::npos);
    EXPECT_NE(configured.find("未填写"), std::string::npos);

    localserver::CWebPageRegistry registry;
    ASSERT_TRUE(m_pages->Attach(registry));
    const auto guild = registry.Find(301);
    ASSERT_TRUE(guild) << "the guild button's URL id is not served";
    const auto shown = guild(PlayerRequest(301, 100001));
    EXPECT_EQ(shown.status, 200);
    EXPECT_NE(shown.body.find("<title>公会</title>"), std::string::npos);
    EXPECT_NE(shown.body.find("李四"), std::string::npos);
    EXPECT_EQ(guild(Request(301, {{"userid", "100001"}, {"code", CodeOf(100002)}})).status, 403);
}

// The home page greets an account's first log-on as a welcome, and only the later ones as a
// welcome back.
TEST_F(PlayerPagesTest, TheHomePageWelcomesBackOnlyAnAccountThatWasHereBefore)
{
    const struct
    {
        const char* what;
        bool firstLogon;
        const char* header;
    } cases[] = {
        {"first log-on", true, "<header>欢迎，<span id=\"nickname\">"},
        {"a later one", false, "<header>欢迎回来，<span id=\"nickname\">"},
    };
    for (const auto& c : cases)
    {
        m_records.profiles[100001] = {"李四", "", true, c.firstLogon};
        const std::string home = m_pages->Page(PlayerRequest(21, 100001)).body;
        EXPECT_NE(home.find(c.header), std::string::npos) << c.what << "\n" << home.substr(0, 600);
    }
    // A configured player without an account was here before.
    EXPECT_NE(m_pages->Page(PlayerRequest(21, 10001)).body.find("<header>欢迎回来，"), std::string::npos);
}

// The home page's nickname form reaches the account of the checked player only; a stored name
// goes on to the lobby's panel through its private link, a refused one is told on the page.
TEST_F(PlayerPagesTest, TheNicknameFormStoresTheNameOrSaysWhyNot)
{
    m_records.profiles[100001] = {"李四", "", true};
    // The address's pairs come first, the form's after them (as the server decodes them).
    const auto post = [](std::uint32_t userId, std::vector<std::pair<std::string, std::string>> form)
    {
        WebRequest r = PlayerRequest(21, userId);
        r.params.insert(r.params.end(), form.begin(), form.end());
        r.method = "POST";
        return r;
    };
    // Stored: the page is loaded again without the form and hands the name to the panel.
    const auto moved = m_pages->Page(post(100001, {{"nickname", "王 五&"}, {"gender", "female"}}));
    ASSERT_EQ(m_records.renames, std::vector<std::string>{"100001 王 五& girl"});
    const std::string shown = Follow(moved).body;
    EXPECT_NE(shown.find("id=\"renamed\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("'webgame://lobby/?urlid=57&szNickname=%E7%8E%8B%20%E4%BA%94%26&Gender=female&activation=ok'"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("value=\"王 五&amp;\""), std::string::npos);
    EXPECT_NE(shown.find("id=\"female\" checked"), std::string::npos);
    EXPECT_NE(m_pages->Page(PlayerRequest(4, 100001)).body.find("<td>王 五&amp;</td>"), std::string::npos);

    // Refused: the reason shows, the typed name stays in the box, nothing goes to the panel.
    const std::string refused = m_pages->Page(post(100001, {{"nickname", "x"}})).body;
    EXPECT_NE(refused.find("id=\"rename-refused\">昵称没有保存：昵称须为2到31个字节&lt;b&gt;"), std::string::npos)
        << refused;
    EXPECT_NE(refused.find("value=\"x\""), std::string::npos);
    EXPECT_EQ(refused.find("webgame://lobby/?urlid=57"), std::string::npos);

    // Nothing changes for a plain load with the pairs, a wrong code or another player's name in
    // the form; the form names the page's own player.
    m_records.renames.clear();
    WebRequest plain = PlayerRequest(21, 100001, {{"nickname", "赵六"}});
    EXPECT_EQ(m_pages->Page(plain).status, 200);
    WebRequest wrong = post(100001, {{"nickname", "赵六"}});
    wrong.params[1].second = CodeOf(100002);
    EXPECT_EQ(m_pages->Page(wrong).status, 403);
    (void)m_pages->Page(post(100002, {{"nickname", "赵六"}, {"userid", "100001"}}));
    EXPECT_EQ(m_records.renames, std::vector<std::string>{"100002 赵六 boy"});

    // Without an account service the page says so.
    localserver::PlayerRecords none = m_records.Records();
    none.rename = nullptr;
    m_pages->SetPlayerRecords(std::move(none));
    EXPECT_NE(m_pages->Page(post(100001, {{"nickname", "赵六"}})).body.find("这个帐号的昵称不能在这里修改"),
              std::string::npos);
}

// The level page lists the game's own table: every score the game names gets the same name on
// the page.
TEST_F(LobbyPagesTest, TheLevelPageShowsTheGamesOwnLevels)
{
    localserver::LobbyPagesSettings s;
    std::string error;
    ASSERT_TRUE(localserver::LoadLevelTable(LAND_LEVEL_TABLE, s.levels, error)) << error;
    EXPECT_FALSE(localserver::LoadLevelTable(m_temp.Path() + "/missing.ini", s.levels, error));
    ASSERT_TRUE(localserver::LoadLevelTable(LAND_LEVEL_TABLE, s.levels, error)) << error;
    const localserver::CLobbyPages pages(m_folder, s, nullptr, nullptr);
    const std::string page = pages.Page(Request(35, {})).body;

    // The page's rows: name and the scores it covers.
    struct Row
    {
        std::string name;
        std::int64_t low, high;
    };
    std::vector<Row> rows;
    const std::regex row("<tr><td>([^<]+)</td><td>([^<]+)</td></tr>");
    const std::regex below("低于 (-?\\d+)"), between("(-?\\d+) – (-?\\d+)"), above("(-?\\d+) 及以上");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
    {
        const std::string name = (*it)[1], range = (*it)[2];
        std::smatch m;
        if (std::regex_match(range, m, below))
            rows.push_back({name, INT64_MIN, std::stoll(m[1]) - 1});
        else if (std::regex_match(range, m, between))
            rows.push_back({name, std::stoll(m[1]), std::stoll(m[2])});
        else if (std::regex_match(range, m, above))
            rows.push_back({name, std::stoll(m[1]), INT64_MAX});
        else
            ADD_FAILURE() << "a row without a range: " << range;
    }
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "包身工");
    EXPECT_EQ(page.find("<td>短工</td><td>0</td>"), std::string::npos);

    TXR::RankTable game;
    game.Load(LAND_LEVEL_TABLE);
    ASSERT_EQ(game.Entries().size(), rows.size());
    std::vector<std::int64_t> scores = {-1000, -1, 0, 2'000'000'000, 5'000'000'000};
    for (const auto& e : game.Entries())
        for (const std::int64_t d : {-1, 0, 1})
            scores.push_back(e.threshold + d);
    for (const std::int64_t score : scores)
    {
        const std::string name = platform::GbkToUtf8(game.NameOf(score)).value_or("?");
        int covering = 0;
        for (const Row& r : rows)
            if (r.low <= score && score <= r.high)
            {
                ++covering;
                EXPECT_EQ(r.name, name) << score;
            }
        EXPECT_EQ(covering, 1) << score;
    }

    // A table with a level no score reaches leaves it out; no table says so.
    s.levels = {{10, "一"}, {5, "不可达"}, {20, "二"}};
    const std::string odd = localserver::CLobbyPages(m_folder, s, nullptr, nullptr).Page(Request(35, {})).body;
    EXPECT_NE(odd.find("<tr><td>一</td><td>低于 10</td></tr><tr><td>二</td><td>10 及以上</td></tr>"), std::string::npos);
    s.levels.clear();
    EXPECT_NE(localserver::CLobbyPages(m_folder, s, nullptr, nullptr).Page(Request(35, {})).body.find("等级表暂缺"),
              std::string::npos);
}

} // namespace
