// The install log: rows kept per installation, the page's checks, and two reports of the real
// install report client over HTTPS that leave one installation counted twice.
#include "localserver/installlog/InstallLog.h"
#include "localserver/web/WebServer.h"

#include "platform/Http.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace localserver
{
namespace
{

// Tests the install log at three levels: the rows alone, the page function with hand-made
// requests, and the whole path over HTTPS with a real server. The first two use an in-memory
// database and fixed times, the others a temporary folder. The constants belong together: the key
// holds for tnid 1234 with this hwsn and salt, so changing one of them means computing the key
// again.
constexpr char kSalt[] = "Qv7pL2xK9mW4nR8tY3z";
constexpr char kHwsn[] = "b4377f7babf2991b7d6983c4d3e19cd4";
constexpr char kKey1234[] = "54ef0a6d0d7d3545129367df7646b4ab"; // MD5 of "1234" + kHwsn + kSalt

// Fills the parameters directly, without a URL, so a case can hold any text in any of the three
// values.
WebRequest Report(std::string tnid, std::string hwsn, std::string key)
{
    WebRequest r;
    r.method = "GET";
    r.params = {{"tnid", std::move(tnid)}, {"hwsn", std::move(hwsn)}, {"key", std::move(key)}};
    return r;
}

TEST(InstallLog, KeepsOneRowPerInstallationWithItsCount)
{
    CInstallLog log;
    std::string error;
    ASSERT_TRUE(log.Open(":memory:", error)) << error;
    ASSERT_TRUE(log.Record(1234, kHwsn, 1000));
    ASSERT_TRUE(log.Record(1234, kHwsn, 1500));
    // The second report moved lastSeen and the count but left firstSeen at the first report's
    // time.
    const auto row = log.Find(1234, kHwsn);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->firstSeen, 1000);
    EXPECT_EQ(row->lastSeen, 1500);
    EXPECT_EQ(row->count, 2);
    EXPECT_EQ(log.CountInstallations(), 1);
    ASSERT_TRUE(log.Record(1235, kHwsn, 1600));
    EXPECT_EQ(log.CountInstallations(), 2) << "another tnid is another installation";
    EXPECT_FALSE(log.Find(1, kHwsn));
}

// The bad cases differ from the good one in the value they name, so the status shows which check
// answered. A value of the wrong form gives 400 before any key is computed; a well-formed report
// whose key does not fit gives 403. The key made for 1234 fails with 1235 because the tnid is part
// of the hashed text.
TEST(InstallLog, PageChecksEveryValueAndTheKey)
{
    CInstallLog log;
    std::string error;
    ASSERT_TRUE(log.Open(":memory:", error)) << error;
    const struct
    {
        const char* name;
        WebRequest request;
        std::string salt;
        int status;
    } cases[] = {
        {"good", Report("1234", kHwsn, kKey1234), kSalt, 200},
        {"wrong key", Report("1234", kHwsn, std::string(32, '0')), kSalt, 403},
        {"key of another tnid", Report("1235", kHwsn, kKey1234), kSalt, 403},
        {"no salt on the server", Report("1234", kHwsn, kKey1234), "", 403},
        {"tnid not a number", Report("12a", kHwsn, kKey1234), kSalt, 400},
        {"tnid too large", Report("99999999999", kHwsn, kKey1234), kSalt, 400},
        {"hwsn of capitals", Report("1234", "B4377F7BABF2991B7D6983C4D3E19CD4", kKey1234), kSalt, 400},
        {"hwsn too short", Report("1234", std::string(kHwsn).substr(1), kKey1234), kSalt, 400},
        {"hwsn with quotes", Report("1234", "b4377f7babf2991b7d6983c4d3e1'--", kKey1234), kSalt, 400},
        {"nothing", Report("", "", ""), kSalt, 400},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerInstallReport(log, c.salt, c.request, 42).status, c.status);
    }
    // All cases share one log, so a refused report that was stored under another pair would raise
    // this number.
    EXPECT_EQ(log.CountInstallations(), 1) << "only the good report was kept";
}

TEST(InstallLog, TwoReportsOverHttpsKeepOneInstallation)
{
    const testkit::TempFolder root("installlog");
    WebSettings settings;
    settings.enabled = true;
    settings.pagesFolder = root / "pages";
    CWebServer web(settings);
    std::string error;
    ASSERT_TRUE(root.Write("localserver.ini", std::string("[report]\nsalt=") + kSalt + "\n"));
    std::unique_ptr<CInstallLog> installs;
    ASSERT_TRUE(AttachInstallLog(web, root / "localserver.ini", root.Path(), installs, error)) << error;
    // The path already belongs to the log, and a second handler for it must be turned down.
    EXPECT_FALSE(web.RegisterPath("/installlog.asp", [](const WebRequest&) { return WebResponse(); }));
    ASSERT_TRUE(web.Start(root / "identity", error)) << error;

    platform::HttpOptions http;
    // The client accepts the server by the pin of its certificate, which exists once Start has set
    // up the identity.
    http.pinSha256 = web.Identity().pinSha256;
    // Lets the 403 below come back as a status to compare instead of as a failed request.
    http.failOnErrorStatus = false;
    http.proxyMode = platform::ProxyMode::None;
    const std::string page = web.Origin() + "/installlog.asp?tnid=1234&hwsn=" + std::string(kHwsn) + "&key=";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(platform::HttpGet(page + kKey1234, http).head.status, 200);
    // The refused report must leave the count at the two good ones.
    EXPECT_EQ(platform::HttpGet(page + std::string(32, 'f'), http).head.status, 403);
    EXPECT_EQ(installs->CountInstallations(), 1);
    const auto row = installs->Find(1234, kHwsn);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->count, 2);
    // Stops the requests while the log still exists, as `installs` is destroyed before `web`.
    web.Stop();
}

// Attaches twice to the same folder, as two starts of a server would. The first pass makes the
// salt file and the second must read it back unchanged, or clients holding the earlier salt would
// be refused.
TEST(InstallLog, WithoutASaltSettingOneIsMadeOnceAndKeptPrivately)
{
    const testkit::TempFolder root("installlog-salt");
    // A salt that is present but empty counts as no setting, which sends LoadReportSalt to the
    // file.
    ASSERT_TRUE(root.Write("localserver.ini", "[report]\nsalt=\n"));
    std::string error;
    std::string first;
    for (int start = 0; start < 2; ++start)
    {
        CWebServer web(WebSettings{});
        std::unique_ptr<CInstallLog> installs;
        ASSERT_TRUE(AttachInstallLog(web, root / "localserver.ini", root.Path(), installs, error)) << error;
        const std::string salt = root.Read("installlog-salt");
        EXPECT_EQ(salt.size(), 19u);
        if (start == 0)
            first = salt;
        EXPECT_EQ(salt, first) << "kept across starts";
    }
    struct stat st{};
    ASSERT_EQ(::stat((root / "installlog-salt").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
} // namespace localserver
