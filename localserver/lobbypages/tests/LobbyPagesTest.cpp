// The lobby's pages: the player check, every page filled from its template, the three XML
// documents and the offline messages handed out once.
#include "localserver/lobbypages/LobbyPages.h"
#include "localserver/lobbypages/OfflineMessages.h"

#include "outside/sealvorn/Sealvorn.h"
#include "platform/XmlRead.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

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
    }
    const std::string home = m_pages->Page(PlayerRequest(21, 10001)).body;
    EXPECT_NE(home.find("张三&lt;b&gt;"), std::string::npos);
    EXPECT_NE(home.find("webgame://lobby/?urlid=49&amp;tab=new&amp;activation=ok"), std::string::npos);
    EXPECT_NE(home.find("cvgame://lobby/?activation=ok"), std::string::npos);
    EXPECT_NE(home.find("欢迎来到&quot;大厅&quot;"), std::string::npos);
    // Another player without a configured name.
    EXPECT_NE(m_pages->Page(PlayerRequest(7, 20002)).body.find("玩家20002"), std::string::npos);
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
    EXPECT_EQ(page(Request(18, {{"userid", "10001"}, {"code", CodeOf(10002)}, {"returntolobby", "1"}})).status, 403);
    EXPECT_EQ(page(Request(18, {{"returntolobby", "1"}})).status, 403);
}

TEST_F(LobbyPagesTest, ShopAndBulletinLinePages)
{
    const auto purchase = m_pages->Page(PlayerRequest(11, 10001, {{"id", "5"}}));
    EXPECT_NE(purchase.body.find("小喇叭"), std::string::npos);
    EXPECT_NE(purchase.body.find("webgame://lobby/?close=1&amp;activation=ok"), std::string::npos);
    EXPECT_EQ(purchase.body.find("购买成功"), std::string::npos);
    EXPECT_NE(m_pages->Page(PlayerRequest(11, 10001, {{"id", "5"}, {"buy", "1"}})).body.find("购买成功"),
              std::string::npos);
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

TEST_F(LobbyPagesTest, OfflineMessagesGoOutOnceToTheirPlayer)
{
    ASSERT_TRUE(m_store.Add(10001, "第一条 <留言> & \"引号\""));
    ASSERT_TRUE(m_store.Add(20002, "别人的"));
    ASSERT_TRUE(m_store.Add(10001, "第二条"));
    EXPECT_FALSE(m_store.Add(10001, ""));
    EXPECT_FALSE(m_store.Add(10001, std::string(localserver::COfflineMessageStore::kMaxText + 1, 'a')));
    EXPECT_FALSE(m_store.Add(10001, "\xff\xfe"));

    // A wrong code gets nothing and takes nothing.
    auto refused = m_pages->OfflineMessages(Request(47, {{"userid", "10001"}, {"code", CodeOf(20002)}}));
    EXPECT_EQ(refused.status, 403);

    TiXmlDocument doc;
    const TiXmlElement* lobby = Parse(doc, m_pages->OfflineMessages(PlayerRequest(47, 10001)).body)
                                    ->FirstChildElement("lobby");
    ASSERT_NE(lobby, nullptr);
    std::vector<std::string> texts;
    for (const TiXmlElement* m = lobby->FirstChildElement("msg"); m; m = m->NextSiblingElement("msg"))
        texts.emplace_back(m->Attribute("text"));
    EXPECT_EQ(texts, (std::vector<std::string>{"第一条 <留言> & \"引号\"", "第二条"}));

    TiXmlDocument again;
    EXPECT_EQ(Parse(again, m_pages->OfflineMessages(PlayerRequest(47, 10001)).body)
                  ->FirstChildElement("lobby")
                  ->FirstChildElement("msg"),
              nullptr);
    EXPECT_EQ(m_store.Take(20002), std::vector<std::string>{"别人的"});

    // More than the lobby reads: each answer carries whole messages within its bound and parses,
    // and what did not fit comes with the next one; nothing is lost.
    const std::string big(localserver::COfflineMessageStore::kMaxText - 4, 'x');
    const int count = 120; // about 120 KiB
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(m_store.Add(10001, std::to_string(1000 + i) + big));
    int received = 0, answers = 0;
    for (; answers < 10 && received < count; ++answers)
    {
        const std::string body = m_pages->OfflineMessages(PlayerRequest(47, 10001)).body;
        EXPECT_LE(body.size(), localserver::CLobbyPages::kMaxOfflineAnswer);
        TiXmlDocument part;
        const TiXmlElement* root = Parse(part, body);
        ASSERT_NE(root, nullptr) << "a cut answer";
        int inThis = 0;
        for (const TiXmlElement* m = root->FirstChildElement("lobby")->FirstChildElement("msg"); m;
             m = m->NextSiblingElement("msg"), ++inThis)
            EXPECT_EQ(std::string(m->Attribute("text")), std::to_string(1000 + received + inThis) + big);
        ASSERT_GT(inThis, 0);
        received += inThis;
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

} // namespace
