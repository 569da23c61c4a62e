// The real server program on a database made before the count of log-ons: the home page greets
// the accounts it already held as returning players, and an account made after the upgrade as new.
#include "localserver/account/testing/AccountServerProcess.h"

#include "outside/sealvorn/Sealvorn.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace
{

using accounttest::Between;

class UpgradeRoad : public ::testing::Test
{
protected:
    void Start()
    {
        std::string error;
        m_server = accounttest::AccountServerProcess::Start(
            platform::JoinPath(platform::ProgramFolder(), "localserver"), m_folder.Path(), 1000, error);
        ASSERT_TRUE(m_server) << error;
    }
    struct LogIn
    {
        std::string id, key; // the user id and the page key the log-on answered
    };
    LogIn LogOn(const std::string& name, const std::string& password) const
    {
        const auto logon = platform::HttpPost(
            m_server->AccountOrigin() + "/account/logon",
            "account=" + name + "&password=" + password + "&platid=3&tnid=0&version=1&client=c&mode=0",
            "application/x-www-form-urlencoded", accounttest::Pinned(m_server->Pin()));
        EXPECT_TRUE(logon.Ok()) << logon.message;
        EXPECT_NE(Between(logon.body, "apikey"), "") << logon.body;
        return {Between(logon.body, "userid"), Between(logon.body, "apikey")};
    }
    // The greeting of the home page (URL id 21) opened with the log-in's page key, as the lobby
    // opens it, or what went wrong.
    std::string Greeting(const LogIn& login) const
    {
        const auto page = platform::HttpGet(m_server->WebOrigin() + "/web?urlid=21&userid=" + login.id +
                                                "&code=" + sealvorn::Digest(login.id + login.key),
                                            accounttest::Pinned(m_server->Pin()));
        const std::size_t from = page.body.find("<header>");
        const std::size_t to = page.body.find("<span", from);
        if (!page.Ok() || from == std::string::npos || to == std::string::npos)
            return "no home page: " + std::to_string(page.head.status) + " " + page.body.substr(0, 200);
        return page.body.substr(from + 8, to - from - 8);
    }

    testkit::TempFolder m_folder{"account-upgrade"};
    std::unique_ptr<accounttest::AccountServerProcess> m_server;
};

TEST_F(UpgradeRoad, AccountsFromBeforeTheCountOfLogOnsAreGreetedAsReturning)
{
    Start();
    const auto alice = m_server->AddAccount("alice"); // logged on before the upgrade, and still
    const auto bob = m_server->AddAccount("bob");     // never logged on before it
    ASSERT_TRUE(alice && bob);
    const LogIn before = LogOn("alice", *alice);
    ASSERT_EQ(Greeting(before), "欢迎，") << "a new account's first log-on";
    m_server->Stop();

    // The database as the version before the count kept it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_server->DatabasePath().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE accounts DROP COLUMN logons", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    Start();
    EXPECT_EQ(Greeting(before), "欢迎回来，") << "the log-in from before the upgrade";
    EXPECT_EQ(Greeting(LogOn("alice", *alice)), "欢迎回来，");
    EXPECT_EQ(Greeting(LogOn("bob", *bob)), "欢迎回来，");
    // An account made after the upgrade is new at its first log-on only.
    const auto carol = m_server->AddAccount("carol");
    ASSERT_TRUE(carol);
    EXPECT_EQ(Greeting(LogOn("carol", *carol)), "欢迎，");
    EXPECT_EQ(Greeting(LogOn("carol", *carol)), "欢迎回来，");
}

} // namespace
