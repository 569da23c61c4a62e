// The log-in check of the real server program ("/account/check"), asked by clients that hold no
// ticket of the account: they learn nothing of the account's state, a lobby whose own ticket a
// later log-on replaced is told so, and guesses from one address end as the log-on's failures do.
#include "localserver/account/testing/AccountServerProcess.h"

#include "platform/Http.h"
#include "platform/Paths.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace
{

using namespace std::chrono_literals;

// Failures of one address before it is refused: the [account] default the test server keeps.
constexpr int kAddressFailures = 20;

struct Answer
{
    int result = -1;
    std::string text;
    std::string body;
};

std::string Between(const std::string& body, const std::string& tag)
{
    const std::size_t from = body.find("<" + tag + ">");
    const std::size_t to = body.find("</" + tag + ">");
    return from == std::string::npos || to == std::string::npos || to < from
               ? std::string()
               : body.substr(from + tag.size() + 2, to - from - tag.size() - 2);
}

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
        std::string guess(32, 'a');
        guess.replace(0, std::to_string(i).size(), std::to_string(i));
        const Answer answer = Check("alice", guess);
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

} // namespace
