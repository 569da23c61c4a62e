// CLogonFlow: the lobby's log-in steps without windows. It keeps the log-in state, waits for the
// upgrade check, picks a log-in address, drives the account service and answers its events;
// everything it touches (the log-in window, the account service, the history store, the tree,
// the boxes) goes through ILogonEnv.
#pragma once

#include "lobby/app/LobbyHost.h"
#include "lobby/core/ServerEntries.h"
#include "stores/pranvel/IPranvel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvantis
{

// The account service's last failure.
struct AccountError
{
    int code = 0;
    int value = 0;
    std::string text; // plain text, code page 936
};

// The fields of the 544-byte account record the lobby reads.
struct AccountRecord
{
    std::vector<std::uint8_t> bytes; // the whole record
    [[nodiscard]] std::int32_t UserId() const { return Int(4); }
    [[nodiscard]] std::uint8_t Gender() const { return bytes.size() > 160 ? bytes[160] : 0; }
    [[nodiscard]] std::int32_t MemberOrder() const { return Int(164); }
    [[nodiscard]] std::int32_t SecondUserId() const { return Int(384); }
    [[nodiscard]] std::string Text(std::size_t offset, std::size_t max) const;
    [[nodiscard]] std::string LogonText() const { return Text(276, 36); }
    [[nodiscard]] std::string Signature() const { return Text(312, 72); }
    [[nodiscard]] std::string Account() const { return Text(204, 72); }
    [[nodiscard]] std::int32_t Int(std::size_t offset) const;
};
inline constexpr std::size_t kAccountRecordBytes = 544;

// What the log-in flow asks of the lobby around it. Every call on the UI thread.
class ILogonEnv
{
public:
    virtual ~ILogonEnv() = default;
    // The upgrade check: its start result (0 when it runs).
    virtual int StartUpgradeCheck() = 0;
    // The log-in window.
    [[nodiscard]] virtual bool HasLogonWindow() = 0;      // it exists
    [[nodiscard]] virtual bool LogonWindowOpen() = 0;     // it has a window now
    virtual int RunLogonWindow() = 0;                     // modal; 1 when it closed with success
    virtual void ShowLogonState(int state, int upgradeResult) = 0;
    virtual void CloseLogonWindow(bool success) = 0;
    [[nodiscard]] virtual bool RememberPassword() = 0;
    [[nodiscard]] virtual bool AutoLogon() = 0;
    virtual void PostShowLogon() = 0;
    // serverentry.xml of the common folder; false when it cannot be read.
    virtual bool LoadServerEntries(lobby::ServerEntries& out) = 0;
    // The account service.
    virtual bool LogonHttp(const std::string& account, const std::string& password, const std::string& address,
                           int mode) = 0;
    virtual bool LogonTcp(const std::string& account, const std::string& password, const tagServerEntry& server,
                          int kind) = 0;
    virtual void SetServiceProxy(const tagProxyRecord& proxy) = 0;
    virtual bool StoredAccount(std::string& account, std::string& password) = 0;
    [[nodiscard]] virtual AccountError LastError() = 0;
    [[nodiscard]] virtual bool IsGuest() = 0;
    [[nodiscard]] virtual std::optional<AccountRecord> Record() = 0;
    virtual void Logout() = 0;
    // Gives up the log-in under way at the account service: its answer, or its failure, is
    // dropped (the service reports the cancel, which the flow takes as nothing).
    virtual void CancelAccountLogon() {}
    // The account history.
    [[nodiscard]] virtual tagProxyRecord StoredProxy() = 0;
    virtual void ReloadHistory() = 0;
    // The last user, password and mode (mode other than 0 or 1: none stored).
    virtual void LastUser(std::string& account, std::string& password, int& mode) = 0;
    virtual void SetLastUser(const std::string& account, const std::string& password, int mode) = 0;
    virtual void ClearLastUser() = 0;
    virtual void AddHistory(const std::string& account, const std::string& password) = 0;
    virtual void SaveHistory() = 0;
    // The proxy test of the stored proxy (bounded) without waiting: `done` takes true when it
    // passes, later from the event loop and never inside this call; not at all when the lobby
    // has gone or is ending by then.
    virtual void TestProxy(std::function<void(bool passed)> done) = 0;
    // Boxes.
    virtual void Notice(const std::string& caption, const std::string& text) = 0; // does not wait
    // The account service's own message box (its caption, text and link).
    virtual void ServiceMessageBox() = 0;
    // The tree, the info panel, the pages.
    virtual void TreeRefresh(bool full) = 0;
    virtual void TreeLoadRecentRooms(int userId) = 0;
    virtual void TreeConnect(const tagServerEntry& server, const tagProxyRecord& proxy) = 0;
    virtual void InfoLogonResult(int code, const AccountRecord* record) = 0;
    virtual void InfoSignature(const std::string& text) = 0;
    virtual void AfterLogonPages() = 0;          // first page, web-game list, hidden page, config
    virtual void ReturnToLobby(int userId) = 0;  // the return-to-lobby page
    virtual void WriteLogonTime() = 0;
    virtual void LeaveLobby(bool ask) = 0;
    // The server list has been read before the log-in: the net-line test runs towards its
    // test servers while the net line is untested.
    virtual void StartNetLineTest(const lobby::ServerEntries& /*servers*/) {}
    // A guest's log-in succeeded: the tips window advertises the web games when its flag is set.
    virtual void ShowGuestTips() {}
    // A member (non-zero member order) has logged in: the lobby remembers that one has.
    virtual void MemberLoggedOn() {}
    // The log-in window has closed on a success: the pages that follow a log-in (the back pack).
    virtual void AfterLogonClosed() {}
    // After a success: lobbyconfig.xml is read again from the common folder.
    virtual void ReadCommonConfig() {}
    // Every room and web game has closed for a log-in (a change of user, a guest's log-in): the
    // boxes the account before it still has open go.
    virtual void AccountLeft() {}
    // The account service ended the log-in (the account logged in elsewhere): every room and
    // web game of the account ends at once, nothing asked and nothing refused (a running game is
    // ended and given up), and what the account had open goes with it.
    virtual void EndAccountTabs() {}
    // The client configuration (cfg, urlconfig.xml) read again from its files; false when it
    // cannot be read (what was read before stays).
    virtual bool ReloadClientConfig() { return false; }
    // Asks the version service again for its server list only, without waiting: the answer comes
    // to CLogonFlow::OnServerListRefreshed, later from the event loop (not when the lobby has
    // gone or is ending by then). False when no request could start.
    virtual bool RefreshServerList() { return false; }
};

// A UTF-8 text of the lobby in code page 936, as boxes and records take it.
[[nodiscard]] std::string Gbk(std::string_view utf8);

class CLogonFlow
{
public:
    CLogonFlow(ILogonEnv& env, CLobbyHost& host, int platId, bool webLogon)
        : m_env(env), m_host(host), m_platId(platId), m_webLogon(webLogon)
    {
    }

    // The start step: at start-up and for a deferred log-in. False when the first modal run of
    // the log-in window ended without success (the lobby ends).
    bool Start();
    // ILobby::Logon. A log-in through the web service with a proxy tests the proxy first
    // without waiting (true: under way); it goes on when the test passes and the log-in has not
    // been given up (or started again) meanwhile.
    bool Logon(const std::string& account, const std::string& password, bool defer, int mode);
    // ILobby::GuestLogon.
    bool GuestLogon();
    // The upgrade check's answer: `ok` when the log-in may go on.
    void OnUpgradeAnswer(bool ok);
    // ILobby::EndLogonWait: the player stopped waiting ("取消" in the log-in window). The log-in
    // under way is given up, so that nothing of it speaks later, and the panel says the window
    // waits for the player. The new log-in state.
    int EndLogonWait();
    // The account service's event.
    void OnAccountEvent(int event, int code);
    // The log-in has ended at the service (its check, or a server that closed a link of it,
    // said so; the account service has forgotten it): every room and web game of the account
    // ends, the player is told why (`text`, code page 936, or the usual words when empty), and
    // the panel offers to log in again.
    void LogonEnded(const std::string& text, bool elsewhere);
    // WM_LOGON_DONE: the tree connects and refreshes.
    void OnLogonDone();
    // The server list asked for again after a log-in could not reach its service: `ok` when a
    // signed list came and was saved. The log-in is tried once more with the list's addresses.
    void OnServerListRefreshed(bool ok);

    [[nodiscard]] int UpgradeResult() const { return m_upgradeResult; }
    [[nodiscard]] bool LoggedOn() const { return m_loggedOn; }
    [[nodiscard]] const lobby::ServerEntries& Servers() const { return m_servers; }
    [[nodiscard]] int FailureCount() const { return m_upgradeFailures + m_serviceFailures; }
    void SetWebLogon(bool web) { m_webLogon = web; }

private:
    void SetState(int state);
    void ShowState();
    void FailureReport(int code, int& counter);
    void Success();
    void AutoLogonStep();
    void ConnectTree();
    bool LogonStep(const std::string& account, const std::string& password, bool defer, int mode);
    // Hands a log-on to the account service (`send` is true when the service took it): its
    // answer is the one awaited from then on. What `send` returns.
    bool Send(const std::function<bool()>& send);
    // The answer of a log-on given up before the one awaited now: true when `code` is one and is
    // dropped (a success of it ends at the service).
    [[nodiscard]] bool DropStaleAnswer(int code);
    [[nodiscard]] bool RetryWithNewAddresses();
    void ForgetRetry();

    ILogonEnv& m_env;
    CLobbyHost& m_host;
    int m_platId = 3;
    bool m_webLogon = true;        // cfg [logon] IIS
    bool m_started = false;        // the log-in window ran once
    int m_upgradeResult = 0;       // the upgrade check's start result; 11: serverentry.xml unreadable
    std::string m_deferAccount;    // remembered for the upgrade answer
    std::string m_deferPassword;
    int m_deferMode = 0;
    bool m_loggedOn = false;       // set at the first success
    int m_upgradeFailures = 0;     // failures after the upgrade check
    int m_serviceFailures = 0;     // failures the service reported
    int m_proxyTests = 0;          // proxy tests started; an answer counts only for the last
    // The account service answers every log-on it took with one event (a success, a failure or
    // its cancel), in the order it took them, and the answer may still be on its way after the
    // player gave the log-on up and started another: such answers are counted and dropped.
    bool m_answerAwaited = false;  // a log-on the service took has not been answered yet
    int m_staleAnswers = 0;        // answers still to come of log-ons given up or replaced
    // A log-in whose service could not be reached is tried once more after the client
    // configuration and the server list have been read again (a restarted server may listen on
    // other ports): the log-in in flight, and where its second try stands.
    enum class AddressRetry
    {
        None,    // not tried again yet
        Reading, // the configuration was read again; the server list is being asked for
        Done     // tried again: the next failure is reported
    };
    AddressRetry m_addressRetry = AddressRetry::None;
    std::string m_sentAccount;     // the web log-in in flight
    std::string m_sentPassword;
    int m_sentMode = 0;
    lobby::ServerEntries m_servers; // serverentry.xml
};

} // namespace orvantis
