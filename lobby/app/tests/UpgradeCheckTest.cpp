// The upgrade check against the local server's signed version answer and packages (the same
// HTTPS side and handlers the localserver program runs), directly and through a real tinyproxy.
#include "lobby/app/UpgradeCheck.h"
#include "lobby/app/UpgradeFetch.h"
#include "lobby/core/LobbyText.h"
#include "lobby/core/ServerEntries.h"

#include "localserver/upgrade/UpgradeService.h"
#include "localserver/web/WebServer.h"
#include "testkit/LoopbackHttpServer.h"
#include "testkit/RealProxy.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <thread>

namespace orvantis
{
namespace
{

class FakeUpgradeEnv final : public IUpgradeEnv
{
public:
    bool IsProgramRunning(const std::string& name) override { return running && name == runningName; }
    bool StartTool(const std::string& job, bool& toolMissing) override
    {
        jobs.push_back(job);
        toolMissing = !toolThere;
        return toolThere;
    }
    void ToolMissingBox(std::function<void(int)> answered) override
    {
        ++boxes;
        answered(boxAnswer);
    }
    void EndProcess() override { ended = true; }
    // Answered at once unless held (then AnswerHeld answers it).
    void Ask(const std::string& caption, const std::string& text, std::function<void(int)> answered) override
    {
        asked.push_back(caption + "|" + text);
        if (hold)
            held.push_back(std::move(answered));
        else
            answered(answer);
    }
    bool TakeLock(const std::string& name) override { return locks.insert(name).second; }
    void ReleaseLock(const std::string& name) override { locks.erase(name); }
    void BackgroundDownload(const std::string& url, const std::string& target) override
    {
        backgroundKept = DownloadSignedPackage(url, target, publicKey, options);
        ++background;
        targets.push_back(target);
    }
    bool QueueDownload(const std::string&, const std::string& target) override
    {
        targets.push_back(target);
        return ++queued, true;
    }
    void SetExitFlag() override { exitFlag = true; }

    bool running = false;
    std::string runningName;
    bool toolThere = true;
    int boxAnswer = 1;
    int boxes = 0;
    bool ended = false;
    int answer = 7;
    bool hold = false;                            // questions stay open
    std::vector<std::function<void(int)>> held;   // their answers
    std::vector<std::string> jobs, asked, targets;
    std::set<std::string> locks;
    int background = 0, queued = 0;
    bool backgroundKept = false;
    bool exitFlag = false;
    std::string publicKey;
    FetchOptions options;
};

class UpgradeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Write("pages/notfound.html", "<html><title>x</title></html>"));
        ASSERT_TRUE(m_folder.Write("package.zip", "PK package bytes"));
        WriteIni("none");
        localserver::WebSettings settings;
        settings.enabled = true;
        settings.pagesFolder = m_folder / "pages";
        m_web = std::make_unique<localserver::CWebServer>(settings);
        std::string error;
        ASSERT_TRUE(localserver::AttachUpgrade(
            *m_web, m_folder / "server.ini", m_folder.Path(),
            [] { return localserver::UpgradeServerList{4321, "https://127.0.0.1:4400"}; }, m_service, error))
            << error;
        ASSERT_TRUE(m_web->Start(m_folder.Path(), error)) << error;
        m_env.publicKey = m_service->PublicKeyPem();
        m_env.options.pinSha256 = m_web->Identity().pinSha256;
        ::mkdir((m_folder / "common").c_str(), 0700);
        ::mkdir((m_folder / "common/Download").c_str(), 0700);
    }

    void WriteIni(const std::string& result)
    {
        ASSERT_TRUE(m_folder.Write("server.ini", "[upgrade]\nversion=1.0.404.2\nresult=" + result +
                                                     "\ndesc=有新版本\npackage=" + (m_folder / "package.zip") +
                                                     "\ngamePackages=" + (m_folder / "games") + "\n"));
    }

    UpgradeSettings Settings() const
    {
        UpgradeSettings s;
        s.startName = "Orvantis";
        s.className = "Lobby";
        s.publicKey = m_service->PublicKeyPem();
        s.commonFolder = m_folder / "common";
        s.programPath = "/opt/my lobby/Orvantis";
        return s;
    }

    std::string Url(int id) const { return m_web->Origin() + "/web?urlid=" + std::to_string(id) + "&id=50000"; }

    testkit::TempFolder m_folder{"upgrade"};
    std::unique_ptr<localserver::CWebServer> m_web;
    std::unique_ptr<localserver::CUpgradeService> m_service;
    FakeUpgradeEnv m_env;
};

TEST_F(UpgradeTest, KindsFromTheSignedAnswer)
{
    struct Case
    {
        const char* result;
        int answer;
        bool ok;
        bool exitFlag;
        int asked;
        int queued;
        int background;
    } cases[] = {
        {"none", 7, true, false, 0, 0, 0},
        {"FORCE", 7, false, true, 1, 0, 0},  // capitals count; declined force ends the lobby
        {"force", 6, false, false, 1, 1, 0}, // accepted: the download window takes over
        {"Optional", 7, true, false, 1, 0, 0},
        {"under", 7, true, false, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        WriteIni(c.result);
        FakeUpgradeEnv env;
        env.answer = c.answer;
        env.publicKey = m_env.publicKey;
        env.options = m_env.options;
        CUpgradeCheck check(env, Settings());
        const FetchedAnswer answer = FetchVersionAnswer(Url(3), m_env.options);
        ASSERT_EQ(answer.status, 200) << c.result;
        EXPECT_TRUE(answer.utf8);
        std::optional<bool> ok;
        EXPECT_TRUE(check.OnAnswer(answer.status, answer.body, answer.utf8, Url(1), [&](bool d) { ok = d; }));
        EXPECT_EQ(ok, std::optional<bool>(c.ok)) << c.result;
        EXPECT_EQ(env.exitFlag, c.exitFlag) << c.result;
        EXPECT_EQ(int(env.asked.size()), c.asked) << c.result;
        EXPECT_EQ(env.queued, c.queued) << c.result;
        EXPECT_EQ(env.background, c.background) << c.result;
        if (c.asked)
        {
            EXPECT_EQ(env.asked[0], "Lobby|" + lobby::Utf8ToGbk("有新版本"));
        }
        // Either download is saved where the next start looks for a pending installer.
        for (const std::string& target : env.targets)
            EXPECT_EQ(target, check.InstallerPath()) << c.result;
        // An accepted upgrade keeps the question away until the download window is done.
        EXPECT_EQ(env.locks.size(), c.queued ? 1u : 0u) << c.result;
        check.UpgradeDownloadEnded();
        EXPECT_TRUE(env.locks.empty()) << c.result;
        EXPECT_EQ(check.Answer().version, "1.0.404.2"); // a "404" inside the version is no error
        // The server list comes with the answer and reads as serverentry.xml.
        lobby::ServerEntries entries;
        ASSERT_TRUE(lobby::ParseServerEntries(check.ServerListText(), entries)) << c.result;
        ASSERT_EQ(entries.newLobby.size(), 1u);
        EXPECT_EQ(entries.newLobby[0].port, 4321);
        EXPECT_EQ(entries.webLogon, std::vector<std::string>{"https://127.0.0.1:4400"});
    }
}

TEST_F(UpgradeTest, UnsignedOrForgedAnswersAreRefusedAndKeepTheServerList)
{
    CUpgradeCheck check(m_env, Settings());
    const FetchedAnswer good = FetchVersionAnswer(Url(3), m_env.options);
    ASSERT_EQ(good.status, 200);
    std::string forged = good.body;
    forged.replace(forged.find("4321"), 4, "6666");
    const std::string unsigned_ = good.body.substr(0, good.body.find("<!-- ed25519:"));
    const std::string html = "<html><body>error</body></html>\n";
    const std::string signedHtml = html + "<!-- ed25519:" + Base64Encode(m_service->Sign(html)) + " -->";
    localserver::CUpgradeService other;
    std::string error;
    testkit::TempFolder otherKeys("upgrade-other");
    ASSERT_TRUE(other.Open(m_folder / "server.ini", otherKeys.Path(), error));
    const std::string body = unsigned_;
    const std::string otherSigned = body + "<!-- ed25519:" + Base64Encode(other.Sign(body)) + " -->";
    const FetchedAnswer missing = FetchVersionAnswer(m_web->Origin() + "/web?urlid=999", m_env.options);
    EXPECT_EQ(missing.status, 404);

    for (const auto& [status, text] : std::vector<std::pair<long, std::string>>{
             {200, forged}, {200, unsigned_}, {200, signedHtml}, {200, otherSigned},
             {200, good.body + "trailing"}, {404, missing.body}, {500, good.body}, {0, ""}})
    {
        EXPECT_FALSE(check.OnAnswer(status, text, true, Url(1), {})) << text.substr(0, 40);
        EXPECT_TRUE(check.ServerListText().empty());
        EXPECT_FALSE(check.Accepted());
    }
    EXPECT_TRUE(check.OnAnswer(good.status, good.body, true, Url(1), {}));
    // An answer after the accepted one changes nothing.
    EXPECT_FALSE(check.OnAnswer(good.status, good.body, true, Url(1), {}));
}

// The same answer coming a second way (through the desktop's proxy) is not decided again: a
// declined force upgrade is asked once.
TEST_F(UpgradeTest, AnswerComingTwiceIsDecidedOnce)
{
    WriteIni("force");
    CUpgradeCheck check(m_env, Settings());
    const FetchedAnswer answer = FetchVersionAnswer(Url(3), m_env.options);
    ASSERT_EQ(answer.status, 200);
    int decisions = 0;
    const auto decided = [&](bool ok) {
        EXPECT_FALSE(ok);
        ++decisions;
    };
    EXPECT_TRUE(check.OnAnswer(answer.status, answer.body, answer.utf8, Url(1), decided));
    EXPECT_TRUE(check.Accepted());
    EXPECT_TRUE(m_env.exitFlag);
    EXPECT_FALSE(check.OnAnswer(answer.status, answer.body, answer.utf8, Url(1), decided));
    check.Decide(Url(1), decided); // decided once only
    EXPECT_EQ(m_env.asked.size(), 1u);
    EXPECT_EQ(decisions, 1);
}

// The question does not hold the answer's call: the decision waits for its answer, and the lock
// that keeps a second lobby's question away is held while it is open.
TEST_F(UpgradeTest, OpenQuestionHoldsTheLockUntilItsAnswerDecides)
{
    for (const char* kind : {"force", "optional"})
    {
        WriteIni(kind);
        for (const int reply : {6, 7})
        {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(reply));
            FakeUpgradeEnv env;
            env.hold = true;
            CUpgradeCheck check(env, Settings());
            const FetchedAnswer answer = FetchVersionAnswer(Url(3), m_env.options);
            ASSERT_EQ(answer.status, 200);
            std::vector<bool> decisions;
            EXPECT_TRUE(check.OnAnswer(answer.status, answer.body, answer.utf8, Url(1),
                                       [&](bool ok) { decisions.push_back(ok); }));
            ASSERT_EQ(env.held.size(), 1u);
            EXPECT_TRUE(decisions.empty()) << "decided before the question was answered";
            EXPECT_EQ(env.locks.size(), 1u);
            env.held[0](reply);
            EXPECT_EQ(decisions, std::vector<bool>{reply == 7 && std::string(kind) == "optional"});
            EXPECT_EQ(env.queued, reply == 6 ? 1 : 0);
            EXPECT_EQ(env.exitFlag, reply == 7 && std::string(kind) == "force");
            EXPECT_EQ(env.locks.size(), reply == 6 ? 1u : 0u); // kept while the download window works
        }
    }
}

TEST_F(UpgradeTest, SecondRequestThroughARealProxy)
{
    if (!testkit::RealProxy::IsInstalled(testkit::RealProxy::Kind::Http))
        GTEST_SKIP() << "tinyproxy is not installed";
    testkit::RealProxy proxy;
    ASSERT_TRUE(proxy.Start(testkit::RealProxy::Kind::Http)) << proxy.Error();
    FetchOptions options = m_env.options;
    options.proxy = proxy.Url();
    const FetchedAnswer answer = FetchVersionAnswer(Url(3), options);
    ASSERT_EQ(answer.status, 200);
    CUpgradeCheck check(m_env, Settings());
    EXPECT_TRUE(check.OnAnswer(answer.status, answer.body, answer.utf8, Url(1), {}));
    // The package comes the same way, with its signature.
    EXPECT_TRUE(DownloadSignedPackage(Url(1), m_folder / "common/Download/pkg", m_env.publicKey, options));
}

TEST_F(UpgradeTest, PackagesAndPendingInstallers)
{
    const std::string installer = m_folder / "common/Download/UpgradeCorvessaGame.exe";
    // A good package is kept; one the server does not have leaves nothing behind.
    EXPECT_TRUE(DownloadSignedPackage(Url(1), installer, m_env.publicKey, m_env.options));
    struct stat st{};
    ASSERT_EQ(::stat(installer.c_str(), &st), 0);
    EXPECT_FALSE(DownloadSignedPackage(m_web->Origin() + "/web?urlid=2&id=7", m_folder / "common/Download/g",
                                       m_env.publicKey, m_env.options));
    EXPECT_NE(::stat((m_folder / "common/Download/g").c_str(), &st), 0);
    // A game's package by the lobby's address, whose last pair is the URL id: its signature is
    // asked for as "...&urlid=2.sig".
    ASSERT_TRUE(m_folder.Write("games/7.zip", "PK game bytes"));
    EXPECT_TRUE(DownloadSignedPackage(m_web->Origin() + "/web?id=7&packver=&exever=1.0.0.1&urlid=2",
                                      m_folder / "common/Download/land.exe", m_env.publicKey, m_env.options));

    {
        CUpgradeCheck check(m_env, Settings());
        // Running already: -10, the tool is not started.
        m_env.running = true;
        m_env.runningName = "UpgradeCorvessaGame.exe";
        EXPECT_EQ(check.Start(), kUpgradeInstallerRunning);
        EXPECT_TRUE(m_env.jobs.empty());
        // Verified again, then handed to the tool; blanks written as '?'; the lobby ends.
        m_env.running = false;
        EXPECT_EQ(check.Start(), 0);
        ASSERT_EQ(m_env.jobs.size(), 1u);
        EXPECT_EQ(m_env.jobs[0], installer + "?/opt/my?lobby/Orvantis");
        EXPECT_TRUE(m_env.ended);
        // The tool is missing: -9 after the box.
        m_env.toolThere = false;
        EXPECT_EQ(check.Start(), kUpgradeToolMissing);
        EXPECT_EQ(m_env.boxes, 1);
    }
    // A package changed after its download is deleted and nothing starts.
    std::ofstream(installer, std::ios::app) << "tampered";
    m_env.jobs.clear();
    CUpgradeCheck check(m_env, Settings());
    EXPECT_EQ(check.Start(), 0);
    EXPECT_TRUE(m_env.jobs.empty());
    EXPECT_NE(::stat(installer.c_str(), &st), 0);

    // Without startname or ClassName there is no check.
    UpgradeSettings bare = Settings();
    bare.className.clear();
    EXPECT_EQ(CUpgradeCheck(m_env, bare).Start(), kUpgradeNotConfigured);
}

// The lobby's exit cuts a background download: it returns within about a second of the flag,
// keeping nothing.
TEST(UpgradeBackground, CancelEndsASlowDownloadAndKeepsNothing)
{
    using namespace std::chrono_literals;
    testkit::LoopbackHttpServer slow;
    ASSERT_TRUE(slow.Start());
    testkit::HttpRoute route = testkit::HttpRoute::Pattern(8u << 20);
    route.pieceSize = 1024;
    route.pieceDelay = 50ms; // minutes for the whole body
    slow.SetRoute("/pkg", route);
    testkit::TempFolder folder("upgrade-cancel");
    const std::string target = folder / "UpgradeCorvessaGame.exe";
    std::atomic<bool> cancel{false};
    auto download = std::async(std::launch::async, [&] {
        return DownloadSignedPackage(slow.Url("/pkg"), target, "", FetchOptions{}, &cancel);
    });
    ASSERT_TRUE(slow.WaitForRequests(1, 10s));
    std::this_thread::sleep_for(200ms);
    cancel = true;
    ASSERT_EQ(download.wait_for(5s), std::future_status::ready) << "the download did not end";
    EXPECT_FALSE(download.get());
    struct stat st{};
    for (const std::string& left : {target, target + ".part", target + ".sig"})
        EXPECT_NE(::stat(left.c_str(), &st), 0) << left;
}

// The lobby's exit cuts a version request whose server does not answer.
TEST(UpgradeVersionRequest, CancelEndsAStalledRequest)
{
    using namespace std::chrono_literals;
    testkit::LoopbackHttpServer stalled;
    ASSERT_TRUE(stalled.Start());
    testkit::HttpRoute route = testkit::HttpRoute::Status(200, "late");
    route.headDelay = 10min; // until the server stops
    stalled.SetRoute("/version", route);
    std::atomic<bool> cancel{false};
    auto request = std::async(std::launch::async, [&] { return FetchVersionAnswer(stalled.Url("/version"), {}, &cancel); });
    ASSERT_TRUE(stalled.WaitForRequests(1, 10s));
    cancel = true;
    // Well inside the request's own 30 s without a byte.
    ASSERT_EQ(request.wait_for(10s), std::future_status::ready) << "the request did not end";
    EXPECT_EQ(request.get().status, 0);
}

TEST(UpgradeProxy, StoredProxyKeepsItsUserAndPassword)
{
    struct Case
    {
        int type;
        const char* host;
        int port;
        const char* user;
        const char* password;
        const char* address;
    } cases[] = {
        {1, "proxy.lan", 3128, "", "", "http://proxy.lan:3128"},
        {1, "proxy.lan", 3128, "me", "", "http://me@proxy.lan:3128"},
        {2, "10.0.0.1", 1080, "me", "p@ss:w rd", "socks5h://me:p%40ss%3Aw%20rd@10.0.0.1:1080"},
        {1, "proxy.lan", 0, "me", "pw", ""},
        {1, "", 3128, "me", "pw", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProxyAddress(c.type, c.host, c.port, c.user, c.password), c.address) << c.address;
}

TEST(UpgradeServerList, SavingFailsRemovesTheFile)
{
    testkit::TempFolder folder("serverlist");
    EXPECT_TRUE(SaveServerList(folder / "serverentry.xml", "<server/>"));
    // A folder where the file should be cannot be replaced.
    ASSERT_TRUE(folder.Write("blocked/x", "1"));
    EXPECT_FALSE(SaveServerList(folder / "blocked", "<server/>"));
    EXPECT_FALSE(SaveServerList(folder / "missing/serverentry.xml", "<server/>"));
}

} // namespace
} // namespace orvantis
