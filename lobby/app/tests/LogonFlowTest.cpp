#include "lobby/app/LogonFlow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>

namespace orvantis
{
namespace
{

// The lobby around the flow: every call is recorded as a short text; answers come from fields.
class FakeEnv final : public ILogonEnv
{
public:
    int StartUpgradeCheck() override { return Note("upgrade"), upgradeStart; }
    bool HasLogonWindow() override { return hasWindow; }
    bool LogonWindowOpen() override { return windowOpen; }
    int RunLogonWindow() override
    {
        Note("modal");
        if (duringModal)
            duringModal();
        return modalResult;
    }
    void ShowLogonState(int state, int upgradeResult) override { shown = {state, upgradeResult}; }
    void CloseLogonWindow(bool success) override { Note(success ? "close-ok" : "close-wait"); }
    bool RememberPassword() override { return remember; }
    bool AutoLogon() override { return autoLogon; }
    void PostShowLogon() override { Note("show-logon"); }
    bool LoadServerEntries(lobby::ServerEntries& out) override
    {
        if (!serversReadable)
            return false;
        out = servers;
        return true;
    }
    bool LogonHttp(const std::string& a, const std::string& p, const std::string& address, int mode) override
    {
        return Note("http " + a + "/" + p + " " + address + " " + std::to_string(mode)), true;
    }
    bool LogonTcp(const std::string& a, const std::string&, const tagServerEntry& s, int kind) override
    {
        return Note("tcp " + a + " " + s.address + " " + std::to_string(kind)), true;
    }
    void SetServiceProxy(const tagProxyRecord& proxy) override { Note("proxy " + std::string(proxy.host)); }
    bool StoredAccount(std::string& a, std::string& p) override
    {
        a = storedAccount, p = storedPassword;
        return !storedAccount.empty();
    }
    AccountError LastError() override { return lastError; }
    bool IsGuest() override { return guest; }
    std::optional<AccountRecord> Record() override { return record; }
    void Logout() override { Note("logout"); }
    void CancelAccountLogon() override { Note("cancel"); }
    tagProxyRecord StoredProxy() override { return proxy; }
    void ReloadHistory() override { Note("reload"); }
    void LastUser(std::string& a, std::string& p, int& mode) override { a = lastUser, p = lastPassword, mode = lastMode; }
    void SetLastUser(const std::string& a, const std::string& p, int mode) override
    {
        Note("last " + a + "/" + p + " " + std::to_string(mode));
    }
    void ClearLastUser() override { Note("clear-last"); }
    void AddHistory(const std::string& a, const std::string& p) override { Note("history " + a + "/" + p); }
    void SaveHistory() override { Note("save"); }
    void TestProxy(std::function<void(bool)> done) override
    {
        Note("proxy-test");
        proxyTests.push_back(std::move(done));
    }
    // Ends the oldest proxy test under way with `passed`.
    void EndProxyTest(bool passed)
    {
        ASSERT_FALSE(proxyTests.empty());
        auto done = std::move(proxyTests.front());
        proxyTests.erase(proxyTests.begin());
        done(passed);
    }
    void Notice(const std::string&, const std::string& text) override { notices.push_back(text); }
    void ServiceMessageBox() override { Note("service-box"); }
    void TreeRefresh(bool full) override { Note(full ? "tree-refresh-full" : "tree-refresh"); }
    void TreeLoadRecentRooms(int userId) override { Note("recent " + std::to_string(userId)); }
    void TreeConnect(const tagServerEntry& s, const tagProxyRecord&) override { Note("tree " + std::string(s.name)); }
    void InfoLogonResult(int code, const AccountRecord*) override { Note("info " + std::to_string(code)); }
    void InfoSignature(const std::string& text) override { Note("sign " + text); }
    void AfterLogonPages() override { Note("pages"); }
    void ReturnToLobby(int userId) override { Note("return " + std::to_string(userId)); }
    void WriteLogonTime() override { Note("time"); }
    void LeaveLobby(bool ask) override { Note(ask ? "exit-ask" : "exit"); }
    void StartNetLineTest(const lobby::ServerEntries& s) override
    {
        Note("netline " + std::to_string(s.netLine[1] ? s.netLine[1]->port : 0));
    }
    void ShowGuestTips() override { Note("guest tips"); }
    void MemberLoggedOn() override { Note("member"); }
    void AfterLogonClosed() override { Note("after-close"); }
    void ReadCommonConfig() override { Note("common-config"); }
    bool ReloadClientConfig() override { return Note("reload-config"), configReadable; }
    bool RefreshServerList() override { return Note("server-list"), true; }
    void EndAccountTabs() override { Note("end-tabs"); }

    bool Has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    int Count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

    int upgradeStart = 0;
    bool hasWindow = true;
    bool windowOpen = true;
    int modalResult = 1;
    std::function<void()> duringModal;
    std::pair<int, int> shown{-1, -1};
    bool remember = true;
    bool autoLogon = true;
    bool serversReadable = true;
    bool configReadable = true;
    lobby::ServerEntries servers;
    std::string storedAccount = "alice", storedPassword = "pw";
    AccountError lastError;
    bool guest = false;
    std::optional<AccountRecord> record;
    tagProxyRecord proxy{};
    std::string lastUser, lastPassword;
    int lastMode = 2;
    std::vector<std::function<void(bool)>> proxyTests; // tests under way
    std::vector<std::string> notices;
    std::vector<std::string> calls;

private:
    void Note(std::string call) { calls.push_back(std::move(call)); }
};

AccountRecord MakeRecord(int userId, int memberOrder, const char* signature)
{
    AccountRecord r;
    r.bytes.assign(kAccountRecordBytes, 0);
    std::memcpy(&r.bytes[4], &userId, 4);
    std::memcpy(&r.bytes[164], &memberOrder, 4);
    const int second = userId + 1000;
    std::memcpy(&r.bytes[384], &second, 4);
    std::strcpy(reinterpret_cast<char*>(&r.bytes[312]), signature);
    return r;
}

struct LogonFlowTest : ::testing::Test
{
    LogonFlowTest()
    {
        env.servers.webLogon = {"https://127.0.0.1:1/logon"};
        tagServerEntry lobbyServer{};
        std::strcpy(lobbyServer.name, "L1");
        env.servers.newLobby = {lobbyServer};
        env.record = MakeRecord(7, 1, "hi");
    }
    FakeEnv env;
    CLobbyHost host;
    CLogonFlow flow{env, host, 3, true};
};

TEST_F(LogonFlowTest, UpgradeAnswerLogsInThroughTheWebAddressAndSuccessStoresTheHistory)
{
    // The log-in window's modal run is where everything happens.
    env.duringModal = [&] {
        EXPECT_TRUE(flow.Logon("alice", "pw", true, 0)); // deferred until the answer
        EXPECT_FALSE(env.Has("http alice/pw https://127.0.0.1:1/logon 0"));
        env.servers.netLine[1] = lobby::NetLineServer{"127.0.0.1", 7001};
        flow.OnUpgradeAnswer(true);
        EXPECT_EQ(host.LogonState(), kLogonSent);
        EXPECT_TRUE(env.Has("tree L1"));
        // The net-line test gets the list just read, before the log-in goes out.
        const auto netline = std::find(env.calls.begin(), env.calls.end(), "netline 7001");
        EXPECT_LT(netline, std::find(env.calls.begin(), env.calls.end(), "http alice/pw https://127.0.0.1:1/logon 0"));
        flow.OnAccountEvent(0, 4);
    };
    ASSERT_TRUE(flow.Start());
    EXPECT_TRUE(env.Has("http alice/pw https://127.0.0.1:1/logon 0"));
    EXPECT_EQ(host.LogonState(), kLogonDone);
    EXPECT_TRUE(flow.LoggedOn());
    EXPECT_TRUE(env.Has("info 4"));
    EXPECT_TRUE(env.Has("recent 1007"));
    EXPECT_TRUE(env.Has("last alice/pw 1"));
    EXPECT_TRUE(env.Has("history alice/pw"));
    EXPECT_TRUE(env.Has("close-ok"));
    EXPECT_EQ(env.Count("modal"), 1);
    EXPECT_TRUE(env.notices.empty());
    // A member is remembered; the settings are read again from the common folder once the
    // window has closed, and the back pack follows.
    EXPECT_TRUE(env.Has("member"));
    const auto closed = std::find(env.calls.begin(), env.calls.end(), "close-ok");
    const auto reread = std::find(env.calls.begin(), env.calls.end(), "common-config");
    ASSERT_NE(reread, env.calls.end());
    EXPECT_GT(reread, closed);
    EXPECT_GT(std::find(env.calls.begin(), env.calls.end(), "after-close"), reread);
}

TEST_F(LogonFlowTest, SuccessWithoutTheRememberBoxKeepsNoPassword)
{
    env.remember = false;
    host.SetLogonState(kLogonSent);
    flow.OnAccountEvent(0, 4);
    EXPECT_TRUE(env.Has("history alice/"));
    EXPECT_FALSE(env.Has("last alice/pw 1"));    EXPECT_FALSE(env.Has("guest tips"));
    // A guest's success shows the web games' tips first.
    env.guest = true;
    env.record = MakeRecord(8, 0, "");
    host.SetLogonState(kLogonSent);
    flow.OnAccountEvent(0, 4);
    EXPECT_TRUE(env.Has("guest tips"));
    EXPECT_EQ(env.Count("member"), 1); // the member's success only
}

TEST_F(LogonFlowTest, StartResultsAndTheModalRun)
{
    env.upgradeStart = -8;
    env.modalResult = 2;
    EXPECT_FALSE(flow.Start()); // the log-in window closed without success: the lobby ends
    EXPECT_EQ(host.LogonState(), kLogonNoCheck);
    EXPECT_EQ(flow.UpgradeResult(), -8);
    // A later start runs the window no more and turns an odd state even.
    env.upgradeStart = 0;
    host.SetLogonState(kLogonFailed);
    EXPECT_TRUE(flow.Start());
    EXPECT_EQ(host.LogonState(), kLogonStarting);
    EXPECT_EQ(env.Count("modal"), 1);
}

TEST_F(LogonFlowTest, LogonWithoutServers)
{
    // No web log-in address: the window's wait closes and the start step runs again.
    env.servers.webLogon.clear();
    ASSERT_TRUE(flow.Start());
    flow.OnUpgradeAnswer(true);
    EXPECT_TRUE(flow.Logon("alice", "pw", false, 0));
    EXPECT_TRUE(env.Has("close-wait"));
    EXPECT_EQ(env.Count("upgrade"), 2);

    // TCP log-in has no list at all.
    flow.SetWebLogon(false);
    EXPECT_FALSE(flow.Logon("alice", "pw", false, 0));
    ASSERT_EQ(env.notices.size(), 1u);
    EXPECT_EQ(env.notices[0], Gbk("配置信息不完整，请重新安装游戏大厅！"));

    // serverentry.xml that cannot be read: result 11, the quiet failure report.
    env.serversReadable = false;
    host.SetLogonState(kLogonInitial);
    flow.OnUpgradeAnswer(true);
    EXPECT_EQ(flow.UpgradeResult(), 11);
    EXPECT_EQ(host.LogonState(), kLogonFailed);
    EXPECT_EQ(env.notices.size(), 1u);
}

TEST_F(LogonFlowTest, FailureReports)
{
    struct Case
    {
        int code;
        int errorCode;
        bool guest;
        bool notice;
        const char* windowCall;
    } cases[] = {
        {3, 3, false, true, "close-wait"},
        {8, 8, false, false, "close-wait"}, // code 8: no box, but panel and window hear of it
        {3, 3, true, true, "show-logon"},
    };
    for (const Case& c : cases)
    {
        FakeEnv e;
        CLobbyHost h;
        CLogonFlow f(e, h, 3, true);
        e.guest = c.guest;
        e.lastError = {c.errorCode, 0, "bad password"};
        h.SetLogonState(kLogonSent);
        f.OnAccountEvent(0, c.code);
        EXPECT_EQ(h.LogonState(), kLogonFailed) << c.code;
        EXPECT_EQ(!e.notices.empty(), c.notice) << c.code;
        EXPECT_TRUE(e.Has("info " + std::to_string(c.code))) << c.code;
        EXPECT_TRUE(e.Has(c.windowCall)) << c.code;
        // The user already stopped waiting: nothing more.
        f.OnAccountEvent(0, c.code);
        EXPECT_EQ(f.FailureCount(), 1);
    }
    // Event 0 code 0 is the "not logged in" box.
    env.storedAccount.clear();
    flow.OnAccountEvent(0, 0);
    EXPECT_EQ(env.notices, std::vector<std::string>{Gbk("还没有登录")});
}

TEST_F(LogonFlowTest, SuccessAfterTheUserStoppedWaitingLogsTheServiceOut)
{
    host.SetLogonState(kLogonSent);
    EXPECT_EQ(flow.EndLogonWait(), 5);
    EXPECT_TRUE(env.Has("cancel"));
    EXPECT_TRUE(env.Has("info 1")); // the panel: the window waits for the player
    // The answer came before the cancel: it is dropped, nothing shows of it.
    flow.OnAccountEvent(0, 4);
    EXPECT_EQ(host.LogonState(), 5);
    EXPECT_TRUE(env.Has("logout"));
    EXPECT_FALSE(flow.LoggedOn());
    EXPECT_FALSE(env.Has("close-ok"));
}

// The service answers every log-on it took once, in order; an answer that comes after the player
// gave its log-on up and started another belongs to no one: it neither fails nor completes the
// log-on awaited now. A given-up success is logged out unless a newer log-on will end it.
TEST_F(LogonFlowTest, AnswersOfGivenUpLogOnsLeaveTheNextLogOnAlone)
{
    struct Case
    {
        const char* name;
        int staleCode;      // the answer of the log-on given up
        bool newerSent;     // a newer log-on had gone out when it came
        bool loggedOut;     // the stale answer logged the service out
    } cases[] = {
        {"cancel echo, newer log-on out", 8, true, false},
        {"cancel echo, newer log-on waiting for its check", 8, false, false},
        {"failure sent before the cancel", 6, true, false},
        {"success sent before the cancel, newer log-on out", 4, true, false},
        {"success sent before the cancel, nothing newer", 4, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeEnv e;
        e.servers.webLogon = {"https://127.0.0.1:1/logon"};
        e.record = MakeRecord(7, 1, "hi");
        e.lastError = {3, 0, "bad password"};
        CLobbyHost h;
        CLogonFlow f(e, h, 3, true);
        f.OnUpgradeAnswer(true); // the server list read; no log-in deferred
        h.SetLogonState(kLogonStarting);
        ASSERT_TRUE(f.Logon("alice", "pw", false, 0));
        ASSERT_EQ(h.LogonState(), kLogonSent);
        f.EndLogonWait(); // "取消"
        ASSERT_EQ(e.Count("cancel"), 1);
        // "登录" again: deferred until the check's decision comes, then sent.
        h.SetLogonState(kLogonStarting);
        if (c.newerSent)
            ASSERT_TRUE(f.Logon("alice", "pw", false, 0));
        f.OnAccountEvent(0, c.staleCode);
        EXPECT_EQ(h.LogonState(), c.newerSent ? kLogonSent : kLogonStarting);
        EXPECT_EQ(e.Has("logout"), c.loggedOut);
        EXPECT_TRUE(e.notices.empty());
        EXPECT_FALSE(e.Has("close-wait"));
        EXPECT_EQ(f.FailureCount(), 0);
        if (!c.newerSent)
            ASSERT_TRUE(f.Logon("alice", "pw", false, 0));
        // The newer log-on's own answer completes it.
        f.OnAccountEvent(0, 4);
        EXPECT_EQ(h.LogonState(), kLogonDone);
        EXPECT_TRUE(f.LoggedOn());
        EXPECT_EQ(e.Count("logout"), c.loggedOut ? 1 : 0);
    }

    // A log-on the service took while the answer of the one before was still on its way (no
    // cancel between): that answer is not the new one's.
    flow.OnUpgradeAnswer(true);
    host.SetLogonState(kLogonStarting);
    ASSERT_TRUE(flow.Logon("alice", "pw", false, 0));
    ASSERT_TRUE(flow.Logon("alice", "pw", false, 0));
    env.lastError = {3, 0, "bad password"};
    flow.OnAccountEvent(0, 6);
    EXPECT_EQ(host.LogonState(), kLogonSent);
    EXPECT_TRUE(env.notices.empty());
    flow.OnAccountEvent(0, 6);
    EXPECT_EQ(host.LogonState(), kLogonFailed);
    EXPECT_EQ(env.notices.size(), 1u);
}

TEST_F(LogonFlowTest, GuestButtonOfThisEditionExits)
{
    EXPECT_TRUE(flow.GuestLogon());
    EXPECT_EQ(env.calls, std::vector<std::string>{"exit-ask"});
}

TEST_F(LogonFlowTest, AutomaticLogonIsDeferredWhileTheUpgradeCheckHasNotAnswered)
{
    env.lastUser = "bob";
    env.lastPassword = "secret";
    env.lastMode = 1;
    env.upgradeStart = -10; // the check did not start cleanly
    env.duringModal = [&] { flow.Logon("", "", false, 0); };
    ASSERT_TRUE(flow.Start());
    EXPECT_TRUE(env.Has("reload"));
    EXPECT_FALSE(env.Has("http bob/secret https://127.0.0.1:1/logon 1"));
    // The answer brings the deferred log-in (the automatic step has cleared the mode by then).
    host.SetLogonState(kLogonInitial);
    flow.OnUpgradeAnswer(true);
    EXPECT_TRUE(env.Has("http bob/secret https://127.0.0.1:1/logon 0"));

    // No stored user: the log-in window is shown again and the state is 5.
    FakeEnv e;
    CLobbyHost h;
    CLogonFlow f(e, h, 3, true);
    e.lastUser = "";
    e.lastMode = 1; // a mode with an empty account counts as none
    f.Logon("", "", false, 0);
    EXPECT_TRUE(e.Has("show-logon"));
    EXPECT_EQ(h.LogonState(), kLogonDone);
}

// The proxy test does not wait: the log-in goes on when it passes, a failure stops it, and an
// answer that comes after the log-in was given up or started again is dropped.
TEST_F(LogonFlowTest, ProxyTestDecidesTheLogonWhenItEnds)
{
    env.proxy.mode = 2;
    std::strcpy(env.proxy.host, "10.0.0.1");
    flow.OnUpgradeAnswer(true); // loads the servers; no stored user
    const std::string logon = "http alice/pw https://127.0.0.1:1/logon 0";
    const auto start = [&] {
        env.calls.clear();
        env.notices.clear();
        host.SetLogonState(kLogonInitial);
        EXPECT_TRUE(flow.Logon("alice", "pw", false, 0)); // under way
        EXPECT_TRUE(env.Has("proxy 10.0.0.1"));
        EXPECT_EQ(host.LogonState(), kLogonSent);
        EXPECT_FALSE(env.Has(logon)) << "logged in before the test ended";
    };

    start();
    env.EndProxyTest(false);
    EXPECT_EQ(host.LogonState(), kLogonFailed);
    EXPECT_TRUE(env.Has("close-wait"));
    EXPECT_EQ(env.notices, std::vector<std::string>{Gbk("非常抱歉，连接代理服务器失败，请检查您的代理设置是否正确！")});
    EXPECT_FALSE(env.Has(logon));

    start();
    env.EndProxyTest(true);
    EXPECT_EQ(env.Count(logon), 1);
    EXPECT_TRUE(env.notices.empty());

    // Given up while the test ran: neither the log-in nor the failure.
    start();
    (void)host.EndLogonWait();
    const int givenUp = host.LogonState();
    env.EndProxyTest(true);
    EXPECT_FALSE(env.Has(logon));
    EXPECT_EQ(host.LogonState(), givenUp);

    // Started again: only the second test's answer counts.
    start();
    start();
    env.EndProxyTest(true);
    EXPECT_FALSE(env.Has(logon));
    env.EndProxyTest(true);
    EXPECT_EQ(env.Count(logon), 1);
}

TEST_F(LogonFlowTest, ReturnToLobbyAndRecordEvents)
{
    // The web log-in hands the user back: its page, the service's account as the last user
    // (whatever the remember box says), the window closed as a success; no failure report.
    env.lastError = {10, 42, ""};
    env.remember = false;
    env.autoLogon = false;
    flow.OnAccountEvent(0, 6);
    EXPECT_TRUE(env.Has("return 42"));
    EXPECT_TRUE(env.Has("last alice/pw 1"));
    EXPECT_TRUE(env.Has("close-ok"));
    EXPECT_FALSE(env.Has("close-wait"));
    EXPECT_TRUE(env.notices.empty());

    flow.OnAccountEvent(1, 8);
    EXPECT_TRUE(env.Has("sign hi"));
    flow.OnAccountEvent(1, 6);
    EXPECT_EQ(env.Count("sign hi"), 1);
    flow.OnAccountEvent(2, 0);
    EXPECT_TRUE(env.Has("service-box"));
}

// The service ends the log-in: the account's rooms and web games end, the notice tells why, and
// the panel shows the end: a log-in elsewhere (the service's code 11) has a state of its own
// there, any other end shows as failed.
TEST_F(LogonFlowTest, ALogInTheServiceEndedEndsTheTabsAndTellsWhy)
{
    struct Case
    {
        AccountError error;
        std::string notice;
        std::string panel;
    };
    const Case cases[] = {
        {{11, 0, "elsewhere"}, "elsewhere", "info 11"},
        {{4, 0, "expired"}, "expired", "info 6"},
        {{4, 0, ""}, Gbk("您的登录已失效，请重新登录。"), "info 6"},
    };
    for (const Case& c : cases)
    {
        env.calls.clear();
        env.notices.clear();
        env.lastError = c.error;
        flow.OnAccountEvent(0, 9);
        EXPECT_EQ(env.calls, (std::vector<std::string>{"end-tabs", c.panel})) << c.error.code;
        EXPECT_EQ(env.notices, std::vector<std::string>{c.notice}) << c.error.code;
    }
}

// A web log-in whose service cannot be reached (code 7) reads the client configuration and the
// server list again and goes once more to the list's address; any other failure, a second one,
// or a list that does not come is reported as it is, once.
TEST_F(LogonFlowTest, AnUnreachableServiceIsTriedOnceMoreWithTheAddressesReadAgain)
{
    const std::string oldAddress = "http alice/pw https://127.0.0.1:1/logon 0";
    const std::string newAddress = "http alice/pw https://127.0.0.1:2/logon 0";
    const auto fail = [&](int code) {
        env.lastError = AccountError{code, 0, "text " + std::to_string(code)};
        flow.OnAccountEvent(0, 6);
    };
    // The server list read, then the log-in window's "登录".
    const auto logOn = [&] {
        env.servers.webLogon = {"https://127.0.0.1:1/logon"};
        host.SetLogonState(kLogonInitial);
        flow.OnUpgradeAnswer(true);
        host.SetLogonState(kLogonInitial);
        env.calls.clear();
        env.notices.clear();
        ASSERT_TRUE(flow.Logon("alice", "pw", false, 0));
        ASSERT_TRUE(env.Has(oldAddress));
        ASSERT_EQ(host.LogonState(), kLogonSent);
    };

    // Unreachable, then the list names the service's new address: the second try succeeds.
    ASSERT_NO_FATAL_FAILURE(logOn());
    fail(7);
    EXPECT_TRUE(env.Has("reload-config"));
    EXPECT_TRUE(env.Has("server-list"));
    EXPECT_TRUE(env.notices.empty()) << "the failure was told before the second try";
    env.servers.webLogon = {"https://127.0.0.1:2/logon"};
    flow.OnServerListRefreshed(true);
    EXPECT_TRUE(env.Has(newAddress));
    EXPECT_EQ(flow.Servers().webLogon.front(), "https://127.0.0.1:2/logon");
    flow.OnAccountEvent(0, 4);
    EXPECT_EQ(host.LogonState(), kLogonDone);
    EXPECT_TRUE(env.notices.empty());

    // Unreachable twice: one retry, then the service's text once.
    ASSERT_NO_FATAL_FAILURE(logOn());
    fail(7);
    flow.OnServerListRefreshed(true);
    fail(7);
    EXPECT_EQ(env.Count("server-list"), 1);
    EXPECT_EQ(env.notices, std::vector<std::string>{"text 7"});

    // The list does not come: the first failure is told.
    ASSERT_NO_FATAL_FAILURE(logOn());
    fail(7);
    flow.OnServerListRefreshed(false);
    EXPECT_EQ(env.notices, std::vector<std::string>{"text 7"});
    EXPECT_EQ(env.Count("http alice/pw https://127.0.0.1:1/logon 0") + env.Count(newAddress), 1);

    // A wrong password, or a configuration that cannot be read, is told at once.
    struct Case
    {
        const char* name;
        int code;
        bool readable;
    };
    for (const Case c : {Case{"wrong password", 1, true}, Case{"unreadable configuration", 7, false}})
    {
        SCOPED_TRACE(c.name);
        env.configReadable = c.readable;
        ASSERT_NO_FATAL_FAILURE(logOn());
        fail(c.code);
        EXPECT_FALSE(env.Has("server-list"));
        EXPECT_EQ(env.notices, std::vector<std::string>{"text " + std::to_string(c.code)});
    }
}

} // namespace
} // namespace orvantis
