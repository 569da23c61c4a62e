// The log-in check of the real server program ("/account/check"), asked by clients that hold no
// ticket of the account: they learn nothing of the account's state, a lobby whose own ticket a
// later log-on replaced is told so, and guesses from one address end as the log-on's failures do,
// while a lobby whose log-in ended (logged out, run out, ended by the operator's command run
// beside the server) hears so whatever its address has done.
#include "localserver/account/testing/AccountServerProcess.h"

#include "platform/Http.h"
#include "platform/Paths.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using accounttest::Between;

using namespace std::chrono_literals;

// Failures of one address before it is refused: the [account] default the test server keeps.
constexpr int kAddressFailures = 20;

struct Answer
{
    int result = -1;
    std::string text;
    std::string body;
};

class LoginCheckRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        m_server = accounttest::AccountServerProcess::Start(
            platform::JoinPath(platform::ProgramFolder(), "localserver"), m_folder.Path(), 1000, error);
        ASSERT_TRUE(m_server) << error;
        for (const char* name : {"alice", "bob", "carol"})
        {
            const auto password = m_server->AddAccount(name);
            ASSERT_TRUE(password) << name;
            m_passwords[name] = *password;
        }
    }

    Answer Post(const std::string& route, const std::string& form) const
    {
        const auto response = platform::HttpPost(m_server->AccountOrigin() + route, form,
                                                  "application/x-www-form-urlencoded",
                                                  accounttest::Pinned(m_server->Pin()));
        EXPECT_TRUE(response.Ok()) << route << ": " << response.message;
        Answer answer;
        const std::string result = Between(response.body, "result");
        answer.result = result.empty() ? -1 : std::stoi(result);
        answer.text = Between(response.body, "text");
        answer.body = response.body;
        return answer;
    }
    // A log-on with the account's password (or `password`); its ticket (empty when refused).
    Answer LogOn(const std::string& name, const std::string& password = {}) const
    {
        const auto found = m_passwords.find(name);
        const std::string pass = !password.empty() ? password : found != m_passwords.end() ? found->second : "x";
        return Post("/account/logon",
                    "account=" + name + "&password=" + pass + "&platid=3&tnid=0&version=1&client=c&mode=0");
    }
    std::string Ticket(const std::string& name) const
    {
        const Answer logon = LogOn(name);
        EXPECT_EQ(logon.result, 0) << logon.body;
        return Between(logon.body, "ticket");
    }
    Answer Check(const std::string& name, const std::string& ticket) const
    {
        return Post("/account/check", "account=" + name + "&ticket=" + ticket);
    }
    // A check with the i-th made-up ticket: well formed, never given out.
    Answer MadeUpCheck(const std::string& name, int i) const
    {
        std::string guess(32, 'a');
        guess.replace(0, std::to_string(i).size(), std::to_string(i));
        return Check(name, guess);
    }
    // Runs `sql` on the running server's database, as another process would.
    void Sql(const std::string& sql) const
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_server->DatabasePath().c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    testkit::TempFolder m_folder{"login-check"};
    std::unique_ptr<accounttest::AccountServerProcess> m_server;
    std::map<std::string, std::string> m_passwords;
};

TEST_F(LoginCheckRoad, AStrangersTicketGetsOneAnswerWhateverTheAccountsStateAndAReplacedOneIsTold)
{
    const std::string aliceFirst = Ticket("alice"); // logged on now
    ASSERT_EQ(aliceFirst.size(), 32u);
    const std::string carols = Ticket("carol"); // logged on, then out
    ASSERT_EQ(Post("/account/logout", "account=carol&ticket=" + carols).result, 0);

    const std::string stranger = "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"; // well formed, nobody's
    struct Case
    {
        const char* state;
        const char* account;
    };
    const Case cases[] = {
        {"logged on now", "alice"},
        {"logged on and out again", "carol"},
        {"never logged on", "bob"},
        {"no such account", "nobody"},
    };
    const Answer reference = Check("nobody", stranger);
    EXPECT_EQ(reference.result, 4) << reference.body;
    EXPECT_EQ(reference.text, "您的登录已失效，请重新登录。");
    for (const Case& c : cases)
        EXPECT_EQ(Check(c.account, stranger).body, reference.body) << "a stranger's check told: " << c.state;

    // The account logs on again elsewhere: the first lobby's ticket is told so, the new one lives,
    // and a stranger still hears what he heard before.
    const std::string aliceSecond = Ticket("alice");
    const Answer replaced = Check("alice", aliceFirst);
    EXPECT_EQ(replaced.result, 11) << replaced.body;
    EXPECT_EQ(replaced.text, "您的帐号已在别处登录，请重新登录。");
    EXPECT_EQ(Check("alice", aliceSecond).result, 0);
    EXPECT_EQ(Check("alice", stranger).body, reference.body);
    // Another account's replaced ticket is a stranger's on this one.
    EXPECT_EQ(Check("bob", aliceFirst).body, reference.body);
    // Once the account's last log-in ended, its replaced ticket hears that the log-in ended.
    ASSERT_EQ(Post("/account/logout", "account=alice&ticket=" + aliceSecond).result, 0);
    EXPECT_EQ(Check("alice", aliceFirst).body, reference.body);
}

TEST_F(LoginCheckRoad, FailedChecksFromOneAddressAreRefusedAsTheLogOnsFailuresAre)
{
    const std::string alice = Ticket("alice");
    ASSERT_EQ(alice.size(), 32u);
    for (int i = 0; i < kAddressFailures; ++i)
    {
        const Answer answer = MadeUpCheck("alice", i);
        ASSERT_EQ(answer.result, 4) << "guess " << i << ": " << answer.body;
    }
    const Answer refused = Check("alice", std::string(32, 'b'));
    EXPECT_EQ(refused.result, 2) << refused.body;
    EXPECT_EQ(refused.text, "此地址登录失败次数过多，请15分钟后再试。");
    // The same count as the log-on's: names that are no account are refused alike now ...
    const Answer logon = LogOn("nobody", "whatever1");
    EXPECT_EQ(logon.result, 2) << logon.body;
    EXPECT_EQ(logon.text, refused.text);
    // ... while the holders of live tickets and right passwords are not.
    EXPECT_EQ(Check("alice", alice).result, 0);
    const std::string bob = Ticket("bob");
    EXPECT_EQ(Check("bob", bob).result, 0);
    const std::string aliceAgain = Ticket("alice");
    EXPECT_EQ(Check("alice", alice).result, 11) << "a replaced lobby was not told while the address is refused";
    EXPECT_EQ(Check("alice", aliceAgain).result, 0);
}

// Every lobby of the machine checks from 127.0.0.1, where anyone may send made-up tickets. A
// ticket the service gave out and that has ended hears 4 with the words every refused ticket
// gets, however many made-up ones came before it, and is no failure of the address: the made-up
// ones are still refused after exactly the address's limit.
TEST_F(LoginCheckRoad, AnEndedTicketHearsThatItEndedWhateverTheAddressHasDone)
{
    for (const char* name : {"dave", "erin"})
    {
        const auto password = m_server->AddAccount(name);
        ASSERT_TRUE(password) << name;
        m_passwords[name] = *password;
    }
    struct Ended
    {
        const char* how;
        std::string account, ticket;
    };
    std::vector<Ended> ended;
    {
        const std::string ticket = Ticket("alice");
        ASSERT_EQ(Post("/account/logout", "account=alice&ticket=" + ticket).result, 0);
        ended.push_back({"logged out", "alice", ticket});
    }
    {
        const std::string ticket = Ticket("bob");
        Sql("UPDATE accounts SET ticket_until = 1 WHERE name = 'bob'"); // its hours have run out
        ended.push_back({"run out", "bob", ticket});
    }
    {
        const std::string first = Ticket("carol");
        const std::string second = Ticket("carol");
        ASSERT_EQ(Check("carol", first).result, 11);
        ASSERT_TRUE(m_server->ResetPassword("carol"));
        ended.push_back({"replaced, then ended by a reset", "carol", first});
        ended.push_back({"ended by a reset", "carol", second});
    }
    {
        const std::string first = Ticket("dave");
        const std::string second = Ticket("dave");
        ASSERT_EQ(Post("/account/logout", "account=dave&ticket=" + second).result, 0);
        ended.push_back({"replaced, and the account's last log-in logged out", "dave", first});
    }
    {
        const std::string ticket = Ticket("erin");
        ASSERT_TRUE(m_server->RunAccountCommand("--disable-account", "erin"));
        ended.push_back({"ended by a disable", "erin", ticket});
    }
    for (const Ended& e : ended)
        ASSERT_EQ(e.ticket.size(), 32u) << e.how;

    const Answer reference = MadeUpCheck("nobody", 0);
    ASSERT_EQ(reference.result, 4) << reference.body;
    for (int i = 1; i <= kAddressFailures + 5; ++i)
    {
        if (i == 1 || i % 5 == 0) // a few rounds before the limit, enough to pass it were they counted
            for (const Ended& e : ended)
            {
                // The holder of a disabled account's own ticket hears why, with the same answer.
                const Answer own = Check(e.account, e.ticket);
                if (e.account == "erin")
                {
                    EXPECT_EQ(own.result, 4) << own.body;
                    EXPECT_NE(own.body.find("您的帐号已被停用，请联系客服。"), std::string::npos) << own.body;
                }
                else
                    EXPECT_EQ(own.body, reference.body) << e.how << ", after " << i << " made-up checks";
            }
        const Answer madeUp = MadeUpCheck("alice", i);
        EXPECT_EQ(madeUp.result, i < kAddressFailures ? 4 : 2)
            << "made-up check " << i << ": " << madeUp.body;
    }
}

// The operator resets a password with the program run as its own process while the server runs
// (the usual reason: a ticket or a password was stolen). Every ticket from before the reset,
// the live one and one it had replaced, hears that its log-in ended, also once the account has
// logged on again with the new password.
TEST_F(LoginCheckRoad, APasswordResetBesideTheRunningServerEndsTheTicketsFromBeforeIt)
{
    const std::string stolen = Ticket("alice");
    const std::string live = Ticket("alice");
    ASSERT_EQ(Check("alice", stolen).result, 11);
    ASSERT_EQ(Check("alice", live).result, 0);

    const auto password = m_server->ResetPassword("alice");
    ASSERT_TRUE(password);
    EXPECT_EQ(LogOn("alice").result, 1) << "the password from before the reset still logs on";
    const Answer again = LogOn("alice", *password);
    ASSERT_EQ(again.result, 0) << again.body;
    const std::string after = Between(again.body, "ticket");
    EXPECT_EQ(Check("alice", after).result, 0);
    for (const std::string& before : {stolen, live})
    {
        const Answer answer = Check("alice", before);
        EXPECT_EQ(answer.result, 4) << answer.body;
        EXPECT_EQ(answer.text, "您的登录已失效，请重新登录。");
    }
    EXPECT_EQ(Check("alice", after).result, 0) << "the checks of the old tickets ended the new log-in";
}

// The operator disables an account with the program while the server runs: its log-in ends, its
// log-ons are refused with the disabled answer; enabled again, it logs on, and its ticket from
// before stays ended. An unknown name is an error of the command.
TEST_F(LoginCheckRoad, TheOperatorDisablesAndEnablesAnAccountBesideTheRunningServer)
{
    const std::string before = Ticket("alice");
    const std::string bobs = Ticket("bob");
    ASSERT_TRUE(m_server->RunAccountCommand("--disable-account", "alice"));
    EXPECT_EQ(Check("alice", before).result, 4);
    const Answer refused = LogOn("alice");
    EXPECT_EQ(refused.result, 3) << refused.body;
    EXPECT_EQ(refused.text, "该帐号已被停用，请联系客服。");
    EXPECT_EQ(Check("bob", bobs).result, 0) << "another account's log-in ended";

    ASSERT_TRUE(m_server->RunAccountCommand("--enable-account", "alice"));
    const std::string after = Ticket("alice");
    EXPECT_EQ(Check("alice", after).result, 0);
    EXPECT_EQ(Check("alice", before).result, 4);
    EXPECT_FALSE(m_server->RunAccountCommand("--disable-account", "nobody"));
    // Enabling an account that is not disabled leaves its log-in alone.
    ASSERT_TRUE(m_server->RunAccountCommand("--enable-account", "bob"));
    EXPECT_EQ(Check("bob", bobs).result, 0);
}

} // namespace
