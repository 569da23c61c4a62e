// The account service on a fake wall clock: hashes, names, log-on, lock-out by account and by
// address, tickets, and the HTTPS routes' answers (without a socket).
#include "localserver/account/AccountForm.h"
#include "localserver/account/AccountHttp.h"
#include "localserver/account/AccountService.h"
#include "platform/Paths.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <thread>
#include <vector>

namespace localserver
{
namespace
{

std::string Hex(const std::string& bytes)
{
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes)
        out += {kHex[b >> 4], kHex[b & 15]};
    return out;
}

// What a server keeps of a ticket: its SHA-256 in lower-case hex.
std::string Digest(const std::string& ticket)
{
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(ticket.data()), ticket.size(), d);
    return Hex(std::string(reinterpret_cast<const char*>(d), sizeof d));
}

class AccountServiceTest : public ::testing::Test
{
protected:
    AccountServiceTest()
    {
        m_settings.iterations = 1000; // the cost only changes the time, not the rules
        m_database = m_folder / "totals.sqlite";
        Reopen();
    }
    void Reopen()
    {
        m_service = std::make_unique<CAccountService>(m_settings, [this] { return m_now; });
        std::string error;
        ASSERT_TRUE(m_service->Open(m_database, error)) << error;
    }
    DWORD Add(const std::string& name, const std::string& password)
    {
        DWORD id = 0;
        std::string error;
        EXPECT_TRUE(m_service->AddAccount(name, "", password, &id, nullptr, error)) << error;
        return id;
    }
    void AdvanceMinutes(int minutes) { m_now += std::int64_t{minutes} * 60000; }

    testkit::TempFolder m_folder{"account"};
    AccountSettings m_settings;
    std::string m_database;
    std::int64_t m_now = 1'700'000'000'000;
    std::unique_ptr<CAccountService> m_service;
};

TEST(AccountHash, IsPbkdf2HmacSha256)
{
    // The published PBKDF2-HMAC-SHA256 vector ("password", "salt", 1 round, 32 bytes).
    EXPECT_EQ(Hex(CAccountService::HashPassword("password", "salt", 1)),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_NE(CAccountService::HashPassword("password", "salt", 2), CAccountService::HashPassword("password", "salt", 1));
}

TEST(AccountNames, AreCheckedInCodePage936)
{
    const struct
    {
        const char* name;
        bool valid;
    } cases[] = {
        {"alice", true},          {"张三丰", true},       {"me@example.com", true}, {"a_b.c-d", true},
        {"ab", false},            {"", false},            {"has blank", false},     {"semi;colon", false},
        {"a&b=c", false},         {"abc\x01", false},     {"\xff\xfe\x41", false},  // not UTF-8
        {"123456789012345678901234", false},              // 24 bytes
        {"一二三四五六七八九十一二", false},               // 24 bytes in code page 936
        {"一二三四五六七八九十一", true},                  // 22
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAccountService::IsValidAccountName(c.name), c.valid) << c.name;
}

TEST_F(AccountServiceTest, StoresOnlySaltedHashesAndRefusesTakenNames)
{
    const DWORD id = Add("alice", "correct horse");
    EXPECT_EQ(id, 100001u);
    EXPECT_EQ(Add("bob", "bobs password"), 100002u);

    std::string error, userText;
    EXPECT_FALSE(m_service->AddAccount("ALICE", "", "another one", nullptr, nullptr, error, &userText));
    EXPECT_NE(error.find("taken"), std::string::npos);
    EXPECT_EQ(userText, "该帐号已被注册");
    EXPECT_FALSE(m_service->AddAccount("x y", "", "password", nullptr, nullptr, error));
    EXPECT_FALSE(m_service->AddAccount("carol", "", "short", nullptr, nullptr, error));

    // A made password: 16 letters and digits.
    std::string made;
    ASSERT_TRUE(m_service->AddAccount("dave", "", "", nullptr, &made, error)) << error;
    EXPECT_EQ(made.size(), 16u);
    EXPECT_EQ(m_service->Logon("dave", made, "127.0.0.1").result, kAccountOk);

    // The file holds no password, and two accounts with one password have different hashes.
    Add("erin", "same password");
    Add("frank", "same password");
    struct stat st{};
    ASSERT_EQ(::stat(m_database.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream file(m_database, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("correct horse"), std::string::npos);
    EXPECT_EQ(bytes.find("same password"), std::string::npos);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_database.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT hash, length(salt) FROM accounts WHERE name IN ('erin', 'frank')", -1, &s,
                                 nullptr),
              SQLITE_OK);
    std::vector<std::string> hashes;
    while (sqlite3_step(s) == SQLITE_ROW)
    {
        hashes.emplace_back(static_cast<const char*>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
        EXPECT_EQ(sqlite3_column_int(s, 1), 16);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_NE(hashes[0], hashes[1]);
}

TEST_F(AccountServiceTest, WrongPasswordAndUnknownAccountGetOneAnswer)
{
    Add("alice", "correct horse");
    const LogonAnswer wrong = m_service->Logon("alice", "wrong horse", "10.0.0.1");
    const LogonAnswer unknown = m_service->Logon("nobody", "wrong horse", "10.0.0.2");
    EXPECT_EQ(wrong.result, kAccountWrongPassword);
    EXPECT_EQ(unknown.result, kAccountWrongPassword);
    EXPECT_EQ(wrong.text, unknown.text);
    EXPECT_TRUE(wrong.ticket.empty());
    // Names compare ignoring case; the answer carries the name as registered.
    const LogonAnswer ok = m_service->Logon("ALICE", "correct horse", "10.0.0.1");
    ASSERT_EQ(ok.result, kAccountOk);
    EXPECT_EQ(ok.account, "alice");
    EXPECT_TRUE(ok.text.empty());
}

TEST_F(AccountServiceTest, TicketsAreLiveTwelveHoursReplacedAndRevoked)
{
    const DWORD id = Add("alice", "correct horse");
    const LogonAnswer first = m_service->Logon("alice", "correct horse", "127.0.0.1");
    ASSERT_EQ(first.result, kAccountOk);
    ASSERT_EQ(first.ticket.size(), 32u);
    EXPECT_EQ(first.userId, id);

    TicketAnswer check = m_service->CheckTicket(id, first.ticket);
    EXPECT_TRUE(check.isAccount);
    EXPECT_TRUE(check.valid);
    EXPECT_EQ(check.nickname, "alice");
    EXPECT_FALSE(m_service->CheckTicket(id, "").valid);
    EXPECT_FALSE(m_service->CheckTicket(id, std::string(32, 'A')).valid);
    EXPECT_FALSE(m_service->CheckTicket(99, first.ticket).isAccount);
    // The lobby's own question about its log-in; any other ticket gets one answer.
    const auto loginCheck = [this](const std::string& account, const std::string& ticket)
    { return m_service->CheckLogin(account, ticket, "127.0.0.9").result; };
    EXPECT_EQ(loginCheck("alice", first.ticket), kAccountOk);
    EXPECT_EQ(loginCheck("alice", ""), kAccountRefused);
    EXPECT_EQ(loginCheck("alice", std::string(32, 'A')), kAccountRefused) << "a stranger learnt that alice is logged on";
    EXPECT_EQ(loginCheck("nobody", first.ticket), kAccountRefused);

    // A new log-on replaces the ticket.
    const LogonAnswer second = m_service->Logon("alice", "correct horse", "127.0.0.1");
    ASSERT_EQ(second.result, kAccountOk);
    EXPECT_NE(second.ticket, first.ticket);
    EXPECT_FALSE(m_service->CheckTicket(id, first.ticket).valid);
    EXPECT_TRUE(m_service->CheckTicket(id, second.ticket).valid);
    EXPECT_EQ(loginCheck("alice", first.ticket), kAccountLoggedInElsewhere);
    EXPECT_EQ(loginCheck("alice", second.ticket), kAccountOk);
    EXPECT_EQ(loginCheck("alice", std::string(32, 'A')), kAccountRefused);

    // It lives ticketHours.
    AdvanceMinutes(12 * 60 - 1);
    EXPECT_TRUE(m_service->CheckTicket(id, second.ticket).valid);
    AdvanceMinutes(1);
    EXPECT_FALSE(m_service->CheckTicket(id, second.ticket).valid);
    EXPECT_EQ(loginCheck("alice", second.ticket), kAccountRefused);
    EXPECT_EQ(loginCheck("alice", first.ticket), kAccountRefused) << "no live log-in holds the account";

    // Logout needs the live ticket and revokes it.
    const LogonAnswer third = m_service->Logon("alice", "correct horse", "127.0.0.1");
    EXPECT_EQ(m_service->Logout("alice", first.ticket), kAccountRefused);
    EXPECT_TRUE(m_service->CheckTicket(id, third.ticket).valid);
    EXPECT_EQ(m_service->Logout("alice", third.ticket), kAccountOk);
    EXPECT_FALSE(m_service->CheckTicket(id, third.ticket).valid);
    EXPECT_EQ(loginCheck("alice", third.ticket), kAccountRefused);

    // A reset password revokes the ticket and the old password.
    const LogonAnswer fourth = m_service->Logon("alice", "correct horse", "127.0.0.1");
    std::string newPassword, error;
    ASSERT_TRUE(m_service->ResetPassword("alice", newPassword, error)) << error;
    EXPECT_FALSE(m_service->CheckTicket(id, fourth.ticket).valid);
    EXPECT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountWrongPassword);
    EXPECT_EQ(m_service->Logon("alice", newPassword, "127.0.0.1").result, kAccountOk);
    EXPECT_FALSE(m_service->ResetPassword("nobody", newPassword, error));
}

TEST_F(AccountServiceTest, FiveFailuresLockTheAccountForFifteenMinutesAcrossRestarts)
{
    Add("alice", "correct horse");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_service->Logon("alice", "wrong", "10.0.0." + std::to_string(i)).result, kAccountWrongPassword);
    const LogonAnswer fifth = m_service->Logon("alice", "wrong", "10.0.0.9");
    EXPECT_EQ(fifth.result, kAccountLocked);
    EXPECT_NE(fifth.text.find("15分钟"), std::string::npos) << fifth.text;

    Reopen(); // the lock is in the database
    AdvanceMinutes(10);
    const LogonAnswer locked = m_service->Logon("alice", "correct horse", "127.0.0.1");
    EXPECT_EQ(locked.result, kAccountLocked);
    EXPECT_NE(locked.text.find("5分钟"), std::string::npos) << locked.text;
    AdvanceMinutes(5);
    EXPECT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountOk);
}

TEST_F(AccountServiceTest, SuccessAndTimeResetTheFailureCount)
{
    Add("alice", "correct horse");
    const auto fail = [this](int times)
    {
        for (int i = 0; i < times; ++i)
            EXPECT_EQ(m_service->Logon("alice", "wrong", "10.0.0.1").result, kAccountWrongPassword);
    };
    fail(4);
    EXPECT_EQ(m_service->Logon("alice", "correct horse", "10.0.0.1").result, kAccountOk);
    fail(4);
    AdvanceMinutes(15); // the window of the first failure has passed
    fail(4);
    EXPECT_EQ(m_service->Logon("alice", "wrong", "10.0.0.1").result, kAccountLocked);
}

TEST_F(AccountServiceTest, OtherNamesFailuresNeverKeepARightPasswordOut)
{
    // Every local player logs on from 127.0.0.1: a guesser there must not lock them out.
    Add("alice", "correct horse");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(m_service->Logon("user" + std::to_string(i), "guess", "127.0.0.1").result, kAccountWrongPassword);
    EXPECT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountOk);
    // Names that are no account get no more hashes from the address until the window ends.
    const LogonAnswer slowed = m_service->Logon("user99", "guess", "127.0.0.1");
    EXPECT_EQ(slowed.result, kAccountLocked);
    EXPECT_NE(slowed.text.find("15分钟"), std::string::npos) << slowed.text;
    EXPECT_EQ(m_service->Logon("user99", "guess", "10.1.1.1").result, kAccountWrongPassword);
    // The account keeps its own lock, whatever the address has done.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_service->Logon("alice", "wrong", "127.0.0.1").result, kAccountWrongPassword);
    EXPECT_EQ(m_service->Logon("alice", "wrong", "127.0.0.1").result, kAccountLocked);
    AdvanceMinutes(15);
    EXPECT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountOk);
    EXPECT_EQ(m_service->Logon("user99", "guess", "127.0.0.1").result, kAccountWrongPassword);
}

TEST_F(AccountServiceTest, ASuccessDoesNotWipeTheAddressCount)
{
    // One good log-on every 19 guesses: the guesses still stop at the address's limit.
    Add("alice", "correct horse");
    int checked = 0;
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 19; ++i)
            checked += m_service->Logon("user" + std::to_string(i), "guess", "127.0.0.1").result ==
                       kAccountWrongPassword;
        EXPECT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountOk);
    }
    EXPECT_EQ(checked, 20);
}

TEST_F(AccountServiceTest, ParallelBurstsAreHeldToTheLimits)
{
    m_settings.iterations = 5000; // hashes long enough for the attempts to overlap
    Reopen();
    Add("alice", "correct horse");
    const auto burst = [this](int threads, int each, const std::function<LogonAnswer(int)>& attempt)
    {
        std::atomic<int> wrong{0};
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t)
            running.emplace_back(
                [&, t]
                {
                    for (int i = 0; i < each; ++i)
                        wrong += attempt(t * each + i).result == kAccountWrongPassword;
                });
        for (auto& thread : running)
            thread.join();
        return wrong.load();
    };
    // One account: the fifth failure locks it, so at most four wrong answers come back.
    EXPECT_LE(burst(16, 2, [this](int) { return m_service->Logon("alice", "wrong", "10.0.0.1"); }), 4);
    // Names that are no account: exactly the address's 20 hashes.
    EXPECT_EQ(burst(16, 12,
                    [this](int n) { return m_service->Logon("nobody" + std::to_string(n), "guess", "10.0.0.2"); }),
              20);
    AdvanceMinutes(15);
    EXPECT_EQ(m_service->Logon("alice", "correct horse", "10.0.0.1").result, kAccountOk);
}

TEST_F(AccountServiceTest, RegistrationIdsAreNeverAGuests)
{
    // The id the next registration gets is the service's already: no guest may log on with it.
    const TicketAnswer before = m_service->CheckTicket(100001, "guest");
    EXPECT_TRUE(before.isAccount);
    EXPECT_FALSE(before.valid);
    EXPECT_TRUE(m_service->CheckTicket(4000000000u, "guest").isAccount);
    EXPECT_FALSE(m_service->CheckTicket(20001, "guest").isAccount); // below the accounts' ids: a guest's
    EXPECT_EQ(Add("alice", "correct horse"), 100001u);
    EXPECT_TRUE(m_service->CheckTicket(100001, "guest").isAccount);
}

TEST_F(AccountServiceTest, DisabledAccountsAndSignatures)
{
    Add("alice", "correct horse");
    ASSERT_TRUE(m_service->SetDisabled("alice", true));
    EXPECT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountDisabled);
    EXPECT_EQ(m_service->Logon("alice", "wrong", "127.0.0.1").result, kAccountWrongPassword);
    ASSERT_TRUE(m_service->SetDisabled("alice", false));
    const LogonAnswer ok = m_service->Logon("alice", "correct horse", "127.0.0.1");
    ASSERT_EQ(ok.result, kAccountOk);

    std::string stored;
    EXPECT_EQ(m_service->SetSignature("alice", "not the ticket", "hi", stored), kAccountRefused);
    // Cut to 31 bytes in code page 936 without splitting a character.
    EXPECT_EQ(m_service->SetSignature("alice", ok.ticket, "一二三四五六七八九十一二三四五六七", stored), kAccountOk);
    EXPECT_EQ(stored, "一二三四五六七八九十一二三四五");
    EXPECT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").signature, stored);
    // The pages read the same record by user id.
    const auto profile = m_service->ProfileOf(ok.userId);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->signature, stored);
    EXPECT_EQ(profile->nickname, ok.nickname);
    EXPECT_FALSE(m_service->ProfileOf(ok.userId + 1));
}

// A nickname is checked and stored for a logged-on account only; the log-on, the room's ticket
// check and the pages then read the new name and gender.
TEST_F(AccountServiceTest, ANicknameIsCheckedAndKeptForTheLoggedOnAccount)
{
    const DWORD id = Add("alice", "correct horse");
    EXPECT_EQ(m_service->SetNickname(id, "新名字", 0).result, kAccountRefused) << "not logged on";
    const LogonAnswer ok = m_service->Logon("alice", "correct horse", "127.0.0.1");
    ASSERT_EQ(ok.result, kAccountOk);

    const struct
    {
        const char* what;
        std::string name;
        const char* told; // a part of the text for the player
    } refused[] = {
        {"one byte", "x", "2到31个字节"},
        {"blanks only", "    ", "2到31个字节"},
        {"32 bytes", "一二三四五六七八九十一二三四五六", "2到31个字节"},
        {"a control character", "ab\tcd", "不能使用的字符"},
        {"outside code page 936", "ab\xF0\x9F\x98\x80", "不能使用的字符"},
        {"broken UTF-8", "ab\xE4\xB8", "不能使用的字符"},
    };
    for (const auto& c : refused)
    {
        const auto answer = m_service->SetNickname(id, c.name, 1);
        EXPECT_EQ(answer.result, kAccountRefused) << c.what;
        EXPECT_NE(answer.userText.find(c.told), std::string::npos) << c.what << ": " << answer.userText;
    }
    EXPECT_EQ(m_service->SetNickname(id + 1, "别人", 1).result, kAccountRefused) << "no such account";
    EXPECT_EQ(m_service->ProfileOf(id)->nickname, ok.nickname);

    // 31 bytes pass; the blanks around a name are dropped.
    EXPECT_EQ(m_service->SetNickname(id, "一二三四五六七八九十一二三四五x", 1).result, kAccountOk);
    const auto answer = m_service->SetNickname(id, "  小红 ", 0);
    ASSERT_EQ(answer.result, kAccountOk) << answer.userText;
    EXPECT_EQ(m_service->ProfileOf(id)->nickname, "小红");
    EXPECT_EQ(m_service->ProfileOf(id)->gender, 0);
    const TicketAnswer room = m_service->CheckTicket(id, ok.ticket);
    EXPECT_TRUE(room.valid);
    EXPECT_EQ(room.nickname, "小红");
    EXPECT_EQ(room.gender, 0);
    Reopen(); // stored
    const LogonAnswer again = m_service->Logon("alice", "correct horse", "127.0.0.1");
    EXPECT_EQ(again.nickname, "小红");
    EXPECT_EQ(again.gender, 0);

    // Logged out, or the ticket run out: no change.
    EXPECT_EQ(m_service->Logout("alice", again.ticket), kAccountOk);
    EXPECT_EQ(m_service->SetNickname(id, "小明", 1).result, kAccountRefused);
    ASSERT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountOk);
    AdvanceMinutes(m_settings.ticketHours * 60 + 1);
    EXPECT_EQ(m_service->SetNickname(id, "小明", 1).result, kAccountRefused);
    EXPECT_EQ(m_service->ProfileOf(id)->nickname, "小红");
}

// An account marked to come back to the lobby answers so once, for the right password only,
// with its id and no ticket; then it logs on as before.
TEST_F(AccountServiceTest, TheReturnToLobbyMarkAnswersOnceForTheRightPassword)
{
    const DWORD id = Add("alice", "correct horse");
    EXPECT_FALSE(m_service->SetReturnToLobby("nobody", true));
    ASSERT_TRUE(m_service->SetReturnToLobby("ALICE", true)); // names compare ignoring case
    EXPECT_EQ(m_service->Logon("alice", "wrong", "127.0.0.1").result, kAccountWrongPassword);
    Reopen(); // the mark is stored
    const LogonAnswer back = m_service->Logon("alice", "correct horse", "127.0.0.1");
    EXPECT_EQ(back.result, kAccountReturnToLobby);
    EXPECT_EQ(back.userId, id);
    EXPECT_EQ(back.account, "alice");
    EXPECT_FALSE(back.text.empty());
    EXPECT_TRUE(back.ticket.empty());
    EXPECT_FALSE(m_service->HasLiveTicket(id));
    const LogonAnswer next = m_service->Logon("alice", "correct horse", "127.0.0.1");
    EXPECT_EQ(next.result, kAccountOk);
    EXPECT_TRUE(m_service->CheckTicket(id, next.ticket).valid);
    // A disabled account stays disabled, marked or not.
    ASSERT_TRUE(m_service->SetReturnToLobby("alice", true));
    ASSERT_TRUE(m_service->SetDisabled("alice", true));
    EXPECT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountDisabled);
}

// A database made before the mark existed gets its column and keeps its accounts.
TEST_F(AccountServiceTest, AnOlderDatabaseGetsTheMarkColumn)
{
    const DWORD id = Add("alice", "correct horse");
    m_service.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_database.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE accounts DROP COLUMN return_to_lobby", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    Reopen();
    EXPECT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountOk);
    ASSERT_TRUE(m_service->SetReturnToLobby("alice", true));
    EXPECT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").userId, id);
    Reopen(); // the column is made once
    EXPECT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountOk);
}

// The pages tell an account's first log-on from the later ones: only a log-on that succeeds
// counts, and a database made before the count gets its column with its accounts counted as
// having logged on before.
TEST_F(AccountServiceTest, TheProfileCountsTheLogOnsThatSucceeded)
{
    const DWORD id = Add("alice", "correct horse");
    const DWORD bob = Add("bob", "bobs horse");
    EXPECT_EQ(m_service->ProfileOf(id)->logons, 0);
    EXPECT_EQ(m_service->Logon("alice", "wrong horse", "127.0.0.1").result, kAccountWrongPassword);
    EXPECT_EQ(m_service->ProfileOf(id)->logons, 0);
    ASSERT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountOk);
    EXPECT_EQ(m_service->ProfileOf(id)->logons, 1);
    ASSERT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountOk);
    EXPECT_EQ(m_service->ProfileOf(id)->logons, 2);

    m_service.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_database.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE accounts DROP COLUMN logons", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    Reopen();
    // Accounts from before the count had log-ons before it: one, and the one they hold now.
    EXPECT_EQ(m_service->ProfileOf(id)->logons, 2);
    EXPECT_EQ(m_service->ProfileOf(bob)->logons, 1);
    ASSERT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountOk);
    EXPECT_EQ(m_service->ProfileOf(id)->logons, 3);
    Reopen(); // counted once
    EXPECT_EQ(m_service->ProfileOf(id)->logons, 3);
    EXPECT_EQ(m_service->ProfileOf(Add("carol", "carols horse"))->logons, 0);
}

// While a log-on's hash runs outside the lock, the account may change: the operator resets its
// password, or another log-on of it completes (in the program: another HTTPS worker, or another
// process on the same database). The log-on then goes by the account as it is: a reset password
// is not undone and no ticket comes of the old one; another log-on's ticket is the one replaced,
// and its lobby is told so.
TEST_F(AccountServiceTest, ALogOnGoesByWhatChangedWhileItsHashRan)
{
    const DWORD id = Add("alice", "correct horse");
    std::function<void()> duringHash; // run at the log-on's second reading of the clock
    int clockReads = 0;
    m_service = std::make_unique<CAccountService>(m_settings,
                                                  [&]
                                                  {
                                                      if (++clockReads == 2 && duringHash)
                                                          duringHash();
                                                      return m_now;
                                                  });
    std::string error;
    ASSERT_TRUE(m_service->Open(m_database, error)) << error;
    CAccountService other(m_settings, [this] { return m_now; }); // the same database, another link
    ASSERT_TRUE(other.Open(m_database, error)) << error;

    // The operator's reset.
    const LogonAnswer live = m_service->Logon("alice", "correct horse", "127.0.0.1");
    ASSERT_EQ(live.result, kAccountOk);
    std::string newPassword;
    duringHash = [&] { ASSERT_TRUE(other.ResetPassword("alice", newPassword, error)) << error; };
    clockReads = 0;
    const LogonAnswer raced = m_service->Logon("alice", "correct horse", "127.0.0.1");
    EXPECT_EQ(raced.result, kAccountWrongPassword) << "the password from before the reset logged on";
    EXPECT_TRUE(raced.ticket.empty());
    EXPECT_FALSE(m_service->HasLiveTicket(id));
    duringHash = nullptr;
    EXPECT_EQ(m_service->Logon("alice", newPassword, "127.0.0.1").result, kAccountOk)
        << "the reset was undone";
    EXPECT_EQ(m_service->CheckLogin("alice", live.ticket, "127.0.0.1").result, kAccountRefused);

    // Another log-on of the account.
    LogonAnswer elsewhere;
    duringHash = [&] { elsewhere = other.Logon("alice", newPassword, "127.0.0.1"); };
    clockReads = 0;
    const LogonAnswer last = m_service->Logon("alice", newPassword, "127.0.0.1");
    ASSERT_EQ(elsewhere.result, kAccountOk);
    ASSERT_EQ(last.result, kAccountOk);
    EXPECT_EQ(m_service->CheckLogin("alice", last.ticket, "127.0.0.1").result, kAccountOk);
    EXPECT_EQ(m_service->CheckLogin("alice", elsewhere.ticket, "127.0.0.1").result,
              kAccountLoggedInElsewhere);
}

// The database held by another link (here an exclusive lock, as a long write of another process
// holds it): the service cannot read the account's row, which says nothing about the ticket.
// A live ticket's check is a server error, not its end, and nothing is counted against the
// address; the room's questions say they cannot tell rather than that the log-in ended.
TEST_F(AccountServiceTest, ATicketWhoseRowCannotBeReadIsNotEndedNorCountedAgainstItsAddress)
{
    m_settings.addressFailures = 1; // one failure counted would refuse the address
    Reopen();
    const DWORD id = Add("alice", "correct horse");
    const LogonAnswer live = m_service->Logon("alice", "correct horse", "127.0.0.1");
    ASSERT_EQ(live.result, kAccountOk);
    // A request's check a moment before found the log-in live; what it read is not trusted while
    // the store is held, since the holder may be ending the log-in.
    ASSERT_EQ(m_service->StateOfLogin(id, Digest(live.ticket)), HeldLoginState::Live);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_database.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const CAccountService::CheckAnswer held = m_service->CheckLogin("alice", live.ticket, "127.0.0.7");
    TicketStamp stamp;
    const auto ended = m_service->EndedLogins({{id, Digest(live.ticket)}}, stamp);
    const HeldLoginState state = m_service->StateOfLogin(id, Digest(live.ticket));
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    EXPECT_EQ(held.result, kAccountServerError) << held.text;
    EXPECT_EQ(held.text, "登录服务器出错，请稍后再试。");
    EXPECT_FALSE(ended) << "the room would have ended a log-in it could not check";
    EXPECT_EQ(stamp.storeVersion, -1) << "a failed sweep counts as one that saw the store";
    EXPECT_EQ(state, HeldLoginState::Unknown) << "a bean-moving request would have ended the log-in";
    // Nothing was counted: the first made-up ticket from the address is refused as one, not as
    // the address's second failure.
    EXPECT_EQ(m_service->CheckLogin("alice", std::string(32, 'Z'), "127.0.0.7").result, kAccountRefused);
    EXPECT_EQ(m_service->CheckLogin("alice", std::string(32, 'Y'), "127.0.0.7").result, kAccountLocked);
    EXPECT_EQ(m_service->CheckLogin("alice", live.ticket, "127.0.0.7").result, kAccountOk);
}

// A reset (here from another link on the same file, as the operator's command is) that comes
// while a log-on reads the account and counts its failure: it either waits for the count or is
// refused, and a reset that reported success is never undone by the count. A reset that comes
// while the hash of a wrong password runs gives the account a new password: the attempt at the
// old one does not lock it.
TEST_F(AccountServiceTest, AResetBesideAFailedLogOnIsNeverUndone)
{
    const DWORD id = Add("alice", "correct horse");
    std::function<void()> atRead; // run at the log-on's first reading of the clock
    int clockReads = 0;
    m_service = std::make_unique<CAccountService>(m_settings,
                                                  [&]
                                                  {
                                                      ++clockReads;
                                                      if (atRead)
                                                          std::exchange(atRead, nullptr)();
                                                      return m_now;
                                                  });
    std::string error;
    ASSERT_TRUE(m_service->Open(m_database, error)) << error;
    CAccountService other(m_settings, [this] { return m_now; });
    ASSERT_TRUE(other.Open(m_database, error)) << error;
    const auto failures = [&]
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(m_database.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT failures FROM accounts WHERE id = ?1", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, id);
        const int count = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        sqlite3_close(db);
        return count;
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(m_service->Logon("alice", "wrong", "127.0.0.1").result, kAccountWrongPassword);
    ASSERT_EQ(failures(), 3);

    std::string newPassword;
    bool landed = false;
    atRead = [&] { landed = other.ResetPassword("alice", newPassword, error); };
    EXPECT_EQ(m_service->Logon("alice", "wrong", "127.0.0.1").result, kAccountWrongPassword);
    const int after = failures();
    EXPECT_TRUE(!landed || after == 0) << "the reset's count of 0 became " << after;
    EXPECT_EQ(landed ? 0 : 4, after);

    // Four failures now (or none after the reset); one more would lock. The reset comes while
    // the last wrong attempt's hash runs (the log-on's second reading of the clock).
    ASSERT_TRUE(other.ResetPassword("alice", newPassword, error)) << error;
    for (int i = 0; i < m_settings.lockFailures - 1; ++i)
        ASSERT_EQ(m_service->Logon("alice", "wrong", "127.0.0.1").result, kAccountWrongPassword);
    clockReads = 0;
    std::string lastPassword;
    std::function<void()> duringHash = [&] { ASSERT_TRUE(other.ResetPassword("alice", lastPassword, error)) << error; };
    m_service = std::make_unique<CAccountService>(m_settings,
                                                  [&]
                                                  {
                                                      if (++clockReads == 2 && duringHash)
                                                          std::exchange(duringHash, nullptr)();
                                                      return m_now;
                                                  });
    ASSERT_TRUE(m_service->Open(m_database, error)) << error;
    (void)m_service->Logon("alice", "wrong", "127.0.0.1");
    EXPECT_EQ(m_service->Logon("alice", lastPassword, "127.0.0.1").result, kAccountOk)
        << "the attempt at the password from before the reset locked the account after it";
}

// A lobby checks its log-in every few seconds: each check of a ticket past half its life gives it
// a whole life again, so a lobby that keeps checking keeps its log-in for as long as it runs. A
// lobby that stopped checking (it ended without logging out) has its log-in run out a ticket's
// life after its last check, and a room's sweep finds that end without any write to the store.
TEST_F(AccountServiceTest, ALobbyThatKeepsCheckingKeepsItsTicketAndOneThatStoppedRunsOut)
{
    const DWORD id = Add("alice", "correct horse");
    const LogonAnswer live = m_service->Logon("alice", "correct horse", "127.0.0.1");
    ASSERT_EQ(live.result, kAccountOk);
    for (int hour = 0; hour < 36; ++hour) // three ticket lives
    {
        AdvanceMinutes(60);
        ASSERT_EQ(m_service->CheckLogin("alice", live.ticket, "127.0.0.1").result, kAccountOk) << "hour " << hour;
    }
    EXPECT_TRUE(m_service->CheckTicket(id, live.ticket).valid);
    // The room's sweep saw the ticket live, and that nothing changes before its end.
    TicketStamp live36;
    ASSERT_TRUE(m_service->EndedLogins({{id, Digest(live.ticket)}}, live36));
    EXPECT_FALSE(m_service->TicketsMayHaveEnded(live36));

    // The lobby stops checking: the ticket lives at least half a life more (the last renewal came
    // at most half a life ago) and at most a whole one.
    AdvanceMinutes(6 * 60 - 1);
    EXPECT_TRUE(m_service->CheckTicket(id, live.ticket).valid) << "the checks did not keep the ticket";
    EXPECT_FALSE(m_service->TicketsMayHaveEnded(live36));
    AdvanceMinutes(6 * 60 + 1);
    EXPECT_TRUE(m_service->TicketsMayHaveEnded(live36)) << "the sweep would not look at the ticket's end";
    EXPECT_FALSE(m_service->CheckTicket(id, live.ticket).valid);
    TicketStamp stamp;
    auto ended = m_service->EndedLogins({{id, Digest(live.ticket)}}, stamp);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->size(), 1u) << "the room's sweep missed the ticket that ran out";
    EXPECT_EQ(m_service->CheckLogin("alice", live.ticket, "127.0.0.1").result, kAccountRefused);
    AdvanceMinutes(60);
    EXPECT_FALSE(m_service->CheckTicket(id, live.ticket).valid) << "a check revived a ticket that ran out";
}

// A room's sweep of the log-ins it holds: one question finds every way a log-in ends, whether
// this service or another process (the operator's command) ended it, and tells a log-on
// elsewhere apart. Between changes the sweep needs no question at all.
TEST_F(AccountServiceTest, TheRoomsSweepFindsEveryEndedLogInAndAsksOnlyAfterAChange)
{
    std::string error;
    CAccountService other(m_settings, [this] { return m_now; }); // the operator's process
    ASSERT_TRUE(other.Open(m_database, error)) << error;
    std::map<std::string, std::string> tickets;
    std::map<std::string, DWORD> ids;
    std::vector<HeldLogin> held;
    for (const char* name : {"alice", "bob", "carol", "dave", "erin"})
    {
        ids[name] = Add(name, "correct horse");
        const LogonAnswer logon = m_service->Logon(name, "correct horse", "127.0.0.1");
        ASSERT_EQ(logon.result, kAccountOk);
        tickets[name] = logon.ticket;
        held.push_back({ids[name], Digest(logon.ticket)});
    }
    TicketStamp stamp;
    auto ended = m_service->EndedLogins(held, stamp);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->empty());
    EXPECT_FALSE(m_service->TicketsMayHaveEnded(stamp));
    EXPECT_FALSE(m_service->TicketsMayHaveEnded(stamp)) << "asking changed the stamp";

    struct Case
    {
        const char* name;
        const char* how;
        std::function<void()> end;
        HeldLoginState state;
    };
    std::string password;
    const Case cases[] = {
        {"alice", "logged out", [&] { ASSERT_EQ(m_service->Logout("alice", tickets["alice"]), kAccountOk); },
         HeldLoginState::Ended},
        {"bob", "reset by another process",
         [&] { ASSERT_TRUE(other.ResetPassword("bob", password, error)) << error; }, HeldLoginState::Ended},
        {"carol", "disabled by another process", [&] { ASSERT_TRUE(other.SetDisabled("carol", true)); },
         HeldLoginState::EndedDisabled},
        {"dave", "logged on elsewhere",
         [&] { ASSERT_EQ(other.Logon("dave", "correct horse", "127.0.0.1").result, kAccountOk); },
         HeldLoginState::EndedElsewhere},
    };
    std::set<DWORD> endedSoFar;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        const DWORD id = ids[c.name];
        EXPECT_EQ(m_service->StateOfLogin(id, Digest(tickets[c.name])), HeldLoginState::Live);
        c.end();
        EXPECT_TRUE(m_service->TicketsMayHaveEnded(stamp)) << "the sweep would not ask";
        EXPECT_EQ(m_service->StateOfLogin(id, Digest(tickets[c.name])), c.state);
        ended = m_service->EndedLogins(held, stamp);
        ASSERT_TRUE(ended);
        endedSoFar.insert(id);
        std::set<DWORD> found;
        for (const EndedLogin& e : *ended)
        {
            found.insert(e.userId);
            if (e.userId == id)
            {
                EXPECT_EQ(e.elsewhere, c.state == HeldLoginState::EndedElsewhere);
                EXPECT_EQ(e.disabled, c.state == HeldLoginState::EndedDisabled);
            }
        }
        EXPECT_EQ(found, endedSoFar);
        EXPECT_FALSE(m_service->TicketsMayHaveEnded(stamp));
    }
    // erin, untouched, still lives; her own check (which renews nothing yet) ends nothing.
    EXPECT_EQ(m_service->StateOfLogin(ids["erin"], Digest(tickets["erin"])), HeldLoginState::Live);
    EXPECT_EQ(m_service->StateOfLogin(ids["erin"], Digest(tickets["alice"])), HeldLoginState::Ended);
    EXPECT_EQ(m_service->StateOfLogin(99, Digest(tickets["erin"])), HeldLoginState::Ended);
}

// The checks a room or the messenger makes before each request of a logged-on player: repeated
// with no change between them they read the account once; any write to the store, this
// service's own or another connection's, makes the next check read it again, and a ticket that
// runs out is ended on time without any write.
TEST_F(AccountServiceTest, TheTicketChecksReadAnAccountAgainOnlyAfterTheStoreChanged)
{
    std::string error;
    CAccountService other(m_settings, [this] { return m_now; }); // the operator's process
    ASSERT_TRUE(other.Open(m_database, error)) << error;
    const DWORD id = Add("alice", "correct horse");
    Add("bob", "correct horse");
    const LogonAnswer live = m_service->Logon("alice", "correct horse", "127.0.0.1");
    ASSERT_EQ(live.result, kAccountOk);
    const auto checksPass = [&]
    {
        return m_service->CheckTicket(id, live.ticket).valid &&
               m_service->StateOfLogin(id, Digest(live.ticket)) == HeldLoginState::Live;
    };
    ASSERT_TRUE(checksPass());
    const std::uint64_t reads = m_service->TicketRowReads();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(checksPass());
    EXPECT_EQ(m_service->TicketRowReads(), reads) << "the checks read the store though it had not changed";

    struct Change
    {
        const char* what;
        std::function<void()> write;
    };
    const Change changes[] = {
        {"this service's write", [&] { ASSERT_EQ(m_service->Logon("bob", "correct horse", "127.0.0.1").result, kAccountOk); }},
        {"another connection's write", [&] { ASSERT_TRUE(other.SetReturnToLobby("bob", true)); }},
    };
    std::uint64_t expected = reads;
    for (const Change& c : changes)
    {
        SCOPED_TRACE(c.what);
        c.write();
        EXPECT_TRUE(checksPass()) << "a write that ends nothing ended the log-in";
        EXPECT_TRUE(checksPass());
        EXPECT_EQ(m_service->TicketRowReads(), ++expected) << "not read exactly once after the write";
    }

    AdvanceMinutes(m_settings.ticketHours * 60 + 1);
    EXPECT_FALSE(m_service->CheckTicket(id, live.ticket).valid) << "a ticket that ran out passed the check";
    EXPECT_EQ(m_service->StateOfLogin(id, Digest(live.ticket)), HeldLoginState::Ended);
}

TEST(AccountForm, ParsesStrictly)
{
    const auto form = CAccountForm::Parse("account=%E5%BC%A0%E4%B8%89&password=a+b%26c&mode=-1");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->Get("account"), "张三");
    EXPECT_EQ(form->Get("password"), "a b&c");
    EXPECT_EQ(form->GetInt("mode"), -1);
    EXPECT_FALSE(form->GetInt("account"));
    EXPECT_TRUE(CAccountForm::Parse(""));
    for (const char* bad : {"a", "=1", "a=1&a=2", "a=%4", "a=%ZZ", "a=%00", "a=%0A", "a=%C0%AF", "a=%FF", "a=1&&b=2"})
        EXPECT_FALSE(CAccountForm::Parse(bad)) << bad;
    std::string many;
    for (int i = 0; i < 17; ++i)
        many += (i ? "&k" : "k") + std::to_string(i) + "=v";
    EXPECT_FALSE(CAccountForm::Parse(many));
    EXPECT_FALSE(CAccountForm::Parse("a=" + std::string(kMaxFormBytes, 'x')));
}

class AccountHttpTest : public AccountServiceTest
{
protected:
    AccountHttpTest() : m_http(*m_service, m_pages.Path())
    {
        m_pages.Write("registered.html", "<a href=\"{{LINK}}\">{{NAME}}</a>");
        m_pages.Write("register.html", "form");
    }
    AccountReply Post(const std::string& path, const std::string& body)
    {
        return m_http.Handle("POST", path, "", body, "127.0.0.1");
    }
    testkit::TempFolder m_pages{"accountpages"};
    CAccountHttp m_http;
};

TEST_F(AccountHttpTest, LogonAnswersXmlWithTheRecordFields)
{
    const DWORD id = Add("alice", "correct horse");
    const std::string form = "account=alice&password=correct+horse&platid=3&tnid=0&version=16843009&client=c&mode=0";
    const AccountReply ok = Post("/account/logon", form);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.contentType, "text/xml; charset=utf-8");
    EXPECT_NE(ok.body.find("<result>0</result>"), std::string::npos) << ok.body;
    EXPECT_NE(ok.body.find("<userid>" + std::to_string(id) + "</userid>"), std::string::npos);
    const auto at = ok.body.find("<ticket>");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(m_service->CheckTicket(id, ok.body.substr(at + 8, 32)).valid);
    EXPECT_EQ(ok.body.find("correct"), std::string::npos);

    const AccountReply wrong = Post("/account/logon", "account=alice&password=x&platid=3&tnid=0&version=1&client=c&mode=0");
    EXPECT_NE(wrong.body.find("<result>1</result>"), std::string::npos);
    EXPECT_EQ(wrong.body.find("<ticket>"), std::string::npos);

    // The return to the lobby: result 10 with the id, no record and no ticket.
    ASSERT_TRUE(m_service->SetReturnToLobby("alice", true));
    const AccountReply back = Post("/account/logon", form);
    EXPECT_EQ(back.status, 200);
    EXPECT_NE(back.body.find("<result>10</result>"), std::string::npos) << back.body;
    EXPECT_NE(back.body.find("<userid>" + std::to_string(id) + "</userid>"), std::string::npos);
    EXPECT_EQ(back.body.find("<ticket>"), std::string::npos);
    EXPECT_EQ(back.body.find("<nickname>"), std::string::npos);
}

TEST_F(AccountHttpTest, RefusesBadRequestsWithCodeFour)
{
    Add("alice", "correct horse");
    const std::string good = "account=alice&password=correct+horse&platid=3&tnid=0&version=1&client=c";
    const struct
    {
        const char* method;
        const char* path;
        std::string body;
        int status;
    } cases[] = {
        {"POST", "/account/logon", good, 400},                       // no mode
        {"POST", "/account/logon", good + "&mode=2", 400},           // a log-in kind not served
        {"POST", "/account/logon", good + "&mode=x", 400},
        {"POST", "/account/logon", "account=alice&password=correct+horse", 400},
        {"POST", "/account/logon", good + "&mode=0&mode=0", 400},    // repeated field
        {"POST", "/account/logon", "account=%ZZ", 400},
        {"GET", "/account/logon", good + "&mode=0", 405},
        {"PUT", "/account/logout", "", 405},
        {"POST", "/account/unknown", "", 404},
        {"POST", "/elsewhere", "", 404},
        {"POST", "/web", "", 405},
    };
    for (const auto& c : cases)
    {
        const AccountReply reply = m_http.Handle(c.method, c.path, "", c.body, "127.0.0.1");
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << " " << c.body;
        EXPECT_NE(reply.body.find("<result>4</result>"), std::string::npos) << c.path;
    }
    // The same form with its mode is accepted, so the refusals above are the fields' doing.
    EXPECT_NE(Post("/account/logon", good + "&mode=1").body.find("<result>0</result>"), std::string::npos);
}

TEST_F(AccountHttpTest, RegistrationCreatesTheAccountAndReportsIt)
{
    const AccountReply ok = Post("/account/register", "name=%E5%BC%A0%E4%B8%89%40x.cn&nickname=&password=abcdef&password2="
                                                      "abcdef&agree=1");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "<a href=\"webgame://lobby/?activation=ok&user=%E5%BC%A0%E4%B8%89%40x.cn&\">张三@x.cn</a>");
    EXPECT_EQ(m_service->Logon("张三@x.cn", "abcdef", "127.0.0.1").result, kAccountOk);

    const struct
    {
        const char* body;
        const char* message;
    } refusals[] = {
        {"name=%E5%BC%A0%E4%B8%89%40x.cn&password=abcdef&password2=abcdef&agree=1", "该帐号已被注册"},
        {"name=bob&password=abcdef&password2=abcdeg&agree=1", "两次输入的密码不一致"},
        {"name=bob&password=abcdef&password2=abcdef", "同意用户协议"},
        {"name=b%20b&password=abcdef&password2=abcdef&agree=1", "帐号须为"},
        {"name=bob&password=abc&password2=abc&agree=1", "密码须为"},
        {"name=bob&nickname=nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn&password=abcdef&password2=abcdef&agree=1", // 32 bytes
         "昵称须为2到31个字节"},
        {"name=bob&nickname=%F0%9F%98%80&password=abcdef&password2=abcdef&agree=1", "昵称含有不能使用的字符"}, // emoji
        {"name=%ZZ", "请求无效"},
    };
    for (const auto& r : refusals)
    {
        const AccountReply reply = Post("/account/register", r.body);
        EXPECT_EQ(reply.status, 400) << r.body;
        EXPECT_NE(reply.body.find(r.message), std::string::npos) << r.body << "\n" << reply.body;
    }
}

// One rule for a nickname on every road that sets one: registration and the rename refuse the same
// names with the same words, and keep the same name for the same typing.
TEST_F(AccountHttpTest, RegistrationAndRenameKeepOneNicknameRule)
{
    const DWORD renamed = Add("alice", "correct horse");
    ASSERT_EQ(m_service->Logon("alice", "correct horse", "127.0.0.1").result, kAccountOk);
    const std::string wide = "\xE3\x80\x80"; // a full-width space, A1A1 in code page 936
    const struct
    {
        const char* what;
        std::string typed;
        const char* kept; // null: refused with `told`
        const char* told;
    } cases[] = {
        {"one byte", "x", nullptr, "昵称须为2到31个字节（1个汉字占2个字节）。"},
        {"ASCII blanks only", "   ", nullptr, "昵称须为2到31个字节（1个汉字占2个字节）。"},
        {"full-width blanks only", wide + wide + wide, nullptr, "昵称须为2到31个字节（1个汉字占2个字节）。"},
        {"one byte within full-width blanks", wide + "x" + wide, nullptr, "昵称须为2到31个字节（1个汉字占2个字节）。"},
        {"32 bytes", std::string(32, 'n'), nullptr, "昵称须为2到31个字节（1个汉字占2个字节）。"},
        {"outside code page 936", "ab\xF0\x9F\x98\x80", nullptr, "昵称含有不能使用的字符，请换用其他字符。"},
        {"two bytes", "Bo", "Bo", nullptr},
        {"31 bytes", std::string(31, 'n'), nullptr, nullptr},
        {"blanks of both kinds around", " " + wide + "小红" + wide + " ", "小红", nullptr},
        {"a full-width blank inside", "小" + wide + "红", nullptr, nullptr},
    };
    int made = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string kept = c.kept ? c.kept : c.typed;
        const std::string account = "user" + std::to_string(++made);
        // Each from its own address, within the registrations one address may make.
        const AccountReply reply = m_http.Handle("POST", "/account/register", "",
                                                 "name=" + account + "&nickname=" + FormEscape(c.typed) +
                                                     "&password=abcdef&password2=abcdef&agree=1",
                                                 "127.0.0." + std::to_string(made));
        const auto rename = m_service->SetNickname(renamed, c.typed, 1);
        if (c.told)
        {
            EXPECT_EQ(reply.status, 400);
            EXPECT_NE(reply.body.find(c.told), std::string::npos) << reply.body;
            EXPECT_EQ(rename.result, kAccountRefused);
            EXPECT_EQ(rename.userText, c.told);
            continue;
        }
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(m_service->Logon(account, "abcdef", "127.0.0.1").nickname, kept);
        EXPECT_EQ(rename.result, kAccountOk) << rename.userText;
        EXPECT_EQ(m_service->ProfileOf(renamed)->nickname, kept);
    }
}

// The value attribute of the element with this id in `page` (as written, entities kept).
std::string ValueOf(const std::string& page, const std::string& id)
{
    const std::size_t element = page.find("id=\"" + id + "\"");
    const std::size_t end = page.find('>', element);
    const std::size_t value = page.find("value=\"", element);
    if (element == std::string::npos || value == std::string::npos || value > end)
        return "(no value)";
    return page.substr(value + 7, page.find('"', value + 7) - value - 7);
}

// A refusal's "返回修改" leads to the real registration form of the same URL id with the name
// and nickname as typed, and never carries the passwords.
TEST_F(AccountHttpTest, ARefusalLeadsBackToTheFormAsTyped)
{
    const CAccountHttp http(*m_service, platform::JoinPath(platform::ProgramFolder(), "accountpages"));
    const struct
    {
        const char* body;
        const char* message;
        const char* urlId;
        const char* name;     // as the form's value attribute holds it
        const char* nickname; // likewise
    } cases[] = {
        {"urlid=37&name=bob%40x.cn&nickname=%F0%9F%98%80&password=secret1&password2=secret1&agree=1",
         "昵称含有不能使用的字符", "37", "bob@x.cn", "😀"},
        {"urlid=14&name=%E5%B0%8F%E6%98%8E&nickname=%22%3C%26&password=secret1&password2=secret2&agree=1",
         "两次输入的密码不一致", "14", "小明", "&quot;&lt;&amp;"},
        {"name=b%20b&password=secret1&password2=secret1&agree=1", "帐号须为", "36", "b b", ""},
        {"urlid=99&name=bob&nickname=Bo&password=secret1&password2=secret1", "同意用户协议", "36", "bob", "Bo"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        const AccountReply refused = http.Handle("POST", "/account/register", "", c.body, "127.0.0.1");
        EXPECT_EQ(refused.status, 400);
        EXPECT_NE(refused.body.find(c.message), std::string::npos) << refused.body;
        const std::size_t at = refused.body.find("\">返回修改</a>");
        const std::size_t href = refused.body.rfind("href=\"", at);
        ASSERT_TRUE(at != std::string::npos && href != std::string::npos) << refused.body;
        std::string link = refused.body.substr(href + 6, at - href - 6);
        for (std::size_t amp; (amp = link.find("&amp;")) != std::string::npos;)
            link.replace(amp, 5, "&");
        ASSERT_EQ(link.rfind("/web?", 0), 0u) << link;
        EXPECT_EQ(link.find("secret"), std::string::npos) << link;

        const AccountReply form = http.Handle("GET", "/web", link.substr(5), "", "127.0.0.1");
        ASSERT_EQ(form.status, 200) << link;
        EXPECT_NE(form.body.find("action=\"/account/register\""), std::string::npos);
        EXPECT_EQ(ValueOf(form.body, "name"), c.name);
        EXPECT_EQ(ValueOf(form.body, "nickname"), c.nickname);
        EXPECT_EQ(ValueOf(form.body, "password"), "(no value)");
        EXPECT_EQ(ValueOf(form.body, "password2"), "(no value)");
        EXPECT_NE(form.body.find("name=\"urlid\" value=\"" + std::string(c.urlId) + "\""), std::string::npos)
            << "the form posts its URL id, so the way back keeps its title";
        EXPECT_EQ(form.body.find("{{"), std::string::npos) << "every mark is filled";
    }
    // Opened from the log-in window, the form is empty.
    const AccountReply fresh = http.Handle("GET", "/web", "urlid=36&subid=0&tnid=0", "", "127.0.0.1");
    EXPECT_EQ(ValueOf(fresh.body, "name"), "");
    EXPECT_EQ(ValueOf(fresh.body, "nickname"), "");
}

TEST_F(AccountHttpTest, OneAddressRegistersAtMostTenAccountsAnHour)
{
    const auto reg = [this](int n, const char* address)
    {
        return m_http.Handle("POST", "/account/register", "",
                             "name=user" + std::to_string(n) + "&password=abcdef&password2=abcdef&agree=1", address);
    };
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(reg(n, "127.0.0.1").status, 200) << n;
    const AccountReply refused = reg(10, "127.0.0.1");
    EXPECT_EQ(refused.status, 429);
    EXPECT_NE(refused.body.find("注册过于频繁"), std::string::npos);
    EXPECT_EQ(m_service->Logon("user10", "abcdef", "10.0.0.1").result, kAccountWrongPassword); // not made
    EXPECT_EQ(reg(11, "10.0.0.1").status, 200);
    AdvanceMinutes(60);
    EXPECT_EQ(reg(12, "127.0.0.1").status, 200);
}

TEST_F(AccountHttpTest, PagesByUrlId)
{
    EXPECT_EQ(m_http.Handle("GET", "/web", "urlid=36&subid=0&tnid=0", "", "127.0.0.1").body, "form");
    EXPECT_EQ(m_http.Handle("GET", "/web", "subid=0&urlid=37", "", "127.0.0.1").body, "form");
    for (const char* query : {"urlid=99", "urlid=", "urlid=36x", "", "urlid=44"}) // no logo in this folder
        EXPECT_EQ(m_http.Handle("GET", "/web", query, "", "127.0.0.1").status, 404) << query;
}

// The reasons to register (URL id 59), as served from the installed pages: it says where the
// records are kept (the game server, this computer unless it was told to serve a network), and
// promises nothing this server does not keep, such as records that follow to another computer.
TEST_F(AccountHttpTest, TheReasonsPageSaysWhereTheRecordsAreKept)
{
    const CAccountHttp http(*m_service, platform::JoinPath(platform::ProgramFolder(), "accountpages"));
    const AccountReply page = http.Handle("GET", "/web", "urlid=59", "", "127.0.0.1");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("为什么要注册帐号"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("保存在游戏服务器上"), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("换一台电脑"), std::string::npos) << page.body;
}

} // namespace
} // namespace localserver
