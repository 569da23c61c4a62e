#include "lobby/app/LogonFlow.h"

#include "lobby/core/LobbyText.h"
#include "platform/Log.h"

#include <cstring>
#include <utility>

namespace orvantis
{

namespace
{

// The account service's event 0 code when the service itself ended the log-in.
constexpr int kServiceEndedLogon = 9;
// The account service's error code when the log-in ended because the account logged in elsewhere.
constexpr int kLoggedInElsewhere = 11;
// The panel's result type for that end (IIndividualInfoCtrl::OnLogonResult), and for a failure.
constexpr int kPanelElsewhere = 11;
constexpr int kPanelFailed = 6;
// The panel's result type when the player gave the log-in up and the log-in window waits for him.
constexpr int kPanelWaiting = 1;
// The account service's event 0 code of a log-on that succeeded.
constexpr int kAnswerOk = 4;

} // namespace

std::string Gbk(std::string_view utf8)
{
    return lobby::Utf8ToGbk(utf8);
}

std::int32_t AccountRecord::Int(std::size_t offset) const
{
    std::int32_t value = 0;
    if (offset + sizeof value <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::string AccountRecord::Text(std::size_t offset, std::size_t max) const
{
    if (offset >= bytes.size())
        return {};
    const std::size_t limit = std::min(max, bytes.size() - offset);
    const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string(start, strnlen(start, limit));
}

void CLogonFlow::SetState(int state)
{
    m_host.SetLogonState(state);
}

void CLogonFlow::ShowState()
{
    if (m_env.LogonWindowOpen())
        m_env.ShowLogonState(m_host.LogonState(), m_upgradeResult);
}

bool CLogonFlow::Start()
{
    if (m_host.LogonState() % 2 == 1)
        SetState(m_host.LogonState() - 1);
    m_upgradeResult = m_env.StartUpgradeCheck();
    if (m_upgradeResult != 0)
        SetState(kLogonNoCheck);
    if (!m_started)
    {
        m_started = true;
        if (!m_env.HasLogonWindow() || m_env.RunLogonWindow() != 1)
            return false;
    }
    ShowState();
    return true;
}

bool CLogonFlow::Logon(const std::string& account, const std::string& password, bool defer, int mode)
{
    // A new log-in: its own failure to connect may read the configuration again.
    ForgetRetry();
    return LogonStep(account, password, defer, mode);
}

bool CLogonFlow::LogonStep(const std::string& account, const std::string& password, bool defer, int mode)
{
    if (defer)
    {
        m_deferAccount = account;
        m_deferPassword = password;
        m_deferMode = mode;
        return Start();
    }
    m_deferMode = 0;
    // A proxy test still under way belongs to an earlier log-in: its answer is dropped.
    const int test = ++m_proxyTests;
    if (account.empty())
    {
        AutoLogonStep();
        return true;
    }
    if (m_webLogon)
    {
        if (m_servers.webLogon.empty())
        {
            m_env.CloseLogonWindow(false);
            return Start();
        }
        const std::string& address = m_servers.webLogon[m_host.RandomIndex(m_servers.webLogon.size())];
        const tagProxyRecord proxy = m_env.StoredProxy();
        SetState(kLogonSent);
        ShowState();
        if (proxy.mode == 2)
        {
            m_env.SetServiceProxy(proxy);
            // The test does not wait: this may run inside the version answer or another
            // callback. The flow lives as long as the environment that drops late answers.
            m_env.TestProxy([this, test, account, password, address, mode](bool passed) {
                if (test != m_proxyTests || m_host.LogonState() != kLogonSent)
                    return; // given up or started again meanwhile
                if (!passed)
                {
                    m_env.Notice(Gbk("温馨提示"), Gbk("非常抱歉，连接代理服务器失败，请检查您的代理设置是否正确！"));
                    m_env.CloseLogonWindow(false);
                    SetState(kLogonFailed);
                    ShowState();
                    return;
                }
                m_upgradeResult = 0;
                m_sentAccount = account;
                m_sentPassword = password;
                m_sentMode = mode;
                (void)Send([&] { return m_env.LogonHttp(account, password, address, mode); });
            });
            return true;
        }
        m_upgradeResult = 0;
        m_sentAccount = account;
        m_sentPassword = password;
        m_sentMode = mode;
        return Send([&] { return m_env.LogonHttp(account, password, address, mode); });
    }
    const tagServerEntry* server = m_host.RandomLogonServer();
    if (!server)
    {
        m_env.Notice(Gbk("温馨提示"), Gbk("配置信息不完整，请重新安装游戏大厅！"));
        return false;
    }
    const tagProxyRecord proxy = m_env.StoredProxy();
    SetState(kLogonSent);
    ShowState();
    m_env.SetServiceProxy(proxy);
    return Send([&] { return m_env.LogonTcp(account, password, *server, 2); });
}

void CLogonFlow::AutoLogonStep()
{
    m_env.ReloadHistory();
    std::string account, password;
    int mode = -1;
    m_env.LastUser(account, password, mode);
    // An empty stored account counts as none: logging on with it would start this step again.
    if ((mode == 0 || mode == 1) && !account.empty())
    {
        SetState(kLogonAuto);
        ShowState();
        (void)Logon(account, password, m_upgradeResult != 0, 1);
    }
    else
    {
        if (m_env.HasLogonWindow())
            m_env.PostShowLogon();
        SetState(kLogonDone);
        ShowState();
    }
    m_deferMode = 0;
}

bool CLogonFlow::GuestLogon()
{
    if (m_platId == 3)
    {
        m_env.LeaveLobby(true);
        return true;
    }
    if (m_host.IsBusy())
        return false;
    m_env.AccountLeft();
    m_env.ClearLastUser();
    const tagServerEntry* server = m_host.RandomLogonServer();
    if (!server)
    {
        m_env.Notice(Gbk("温馨提示"), Gbk("配置信息不完整，请重新安装游戏大厅！"));
        return false;
    }
    std::string account, password;
    (void)m_env.StoredAccount(account, password);
    m_env.InfoLogonResult(2, nullptr);
    m_env.SetServiceProxy(m_env.StoredProxy());
    return Send([&] { return m_env.LogonTcp(account, password, *server, 0); });
}

bool CLogonFlow::Send(const std::function<bool()>& send)
{
    // Marked before the call: a service that reports within the call answers this log-on. The
    // answer still to come of the log-on before belongs to no one now.
    const bool earlier = std::exchange(m_answerAwaited, true);
    if (earlier)
        ++m_staleAnswers;
    if (send())
        return true;
    // The service took nothing (it was busy, or there is none): no answer comes.
    if (earlier)
        --m_staleAnswers;
    m_answerAwaited = earlier;
    return false;
}

bool CLogonFlow::DropStaleAnswer(int code)
{
    // Every log-in event but "not logged in" and the service's own end answers a log-on.
    if (code == 0 || code == kServiceEndedLogon)
        return false;
    if (m_staleAnswers == 0)
    {
        m_answerAwaited = false;
        return false;
    }
    --m_staleAnswers;
    // A given-up log-on that succeeded all the same must not stay live at the service. While the
    // service runs a newer one, that one ends it first; otherwise it is logged out here.
    if (code == kAnswerOk && !m_answerAwaited)
        m_env.Logout();
    return true;
}

void CLogonFlow::OnUpgradeAnswer(bool ok)
{
    if (m_host.LogonState() % 2 == 1)
        return;
    if (!ok)
    {
        m_upgradeResult = 0;
        ShowState();
        FailureReport(8, m_upgradeFailures);
    }
    if (!m_env.LogonWindowOpen())
        return;
    SetState(kLogonStarting);
    ShowState();
    if (!m_env.LoadServerEntries(m_servers))
    {
        m_upgradeResult = 11;
        FailureReport(8, m_upgradeFailures);
        return;
    }
    if (!m_servers.newLobby.empty())
    {
        m_host.SetLobbyServers(m_servers.newLobby);
        ConnectTree();
    }
    m_env.StartNetLineTest(m_servers);
    (void)Logon(m_deferAccount, m_deferPassword, false, m_deferMode);
}

void CLogonFlow::ConnectTree()
{
    const tagServerEntry* server = m_host.NextLobbyServer();
    if (!server)
        return;
    tagProxyRecord proxy = m_env.StoredProxy();
    if (proxy.mode != 2)
        proxy = tagProxyRecord{};
    m_env.TreeConnect(*server, proxy);
}

void CLogonFlow::OnLogonDone()
{
    ConnectTree();
    m_env.TreeRefresh(true);
}

void CLogonFlow::FailureReport(int code, int& counter)
{
    if (m_host.LogonState() % 2 == 1)
        return;
    SetState(kLogonFailed);
    ShowState();
    std::string account, password;
    if (!m_env.StoredAccount(account, password))
        return;
    ++counter;
    const AccountError error = m_env.LastError();
    if (code != 8 && error.code != 8 && !error.text.empty())
        m_env.Notice(Gbk("游戏大厅"), error.text);
    m_env.InfoLogonResult(code, nullptr);
    if (!m_env.IsGuest())
        m_env.CloseLogonWindow(false);
    else if (m_env.LogonWindowOpen())
        m_env.PostShowLogon();
}

int CLogonFlow::EndLogonWait()
{
    const int before = m_host.LogonState();
    const int state = m_host.EndLogonWait();
    if (state == before)
        return state; // nothing was waited for
    ++m_proxyTests; // a proxy test under way belongs to the log-in given up
    ForgetRetry();
    // The service answers the log-on given up once more: with its cancel, or with the answer it
    // had already sent. Counted first, as the cancel may be reported within the call.
    if (std::exchange(m_answerAwaited, false))
        ++m_staleAnswers;
    m_env.CancelAccountLogon();
    m_env.InfoLogonResult(kPanelWaiting, nullptr);
    return state;
}

void CLogonFlow::OnAccountEvent(int event, int code)
{
    switch (event)
    {
    case 0:
        if (DropStaleAnswer(code))
            break;
        if (code == 0)
            m_env.Notice(std::string(), Gbk("还没有登录"));
        else if (code == 4)
        {
            if (m_env.IsGuest())
                m_env.ShowGuestTips();
            Success();
        }
        else if (code == 6 && m_env.LastError().code == 10)
        {
            m_env.ReturnToLobby(m_env.LastError().value);
            // The web log-in took the user back to the lobby: the next start logs in with the
            // account the service holds.
            std::string account, password;
            if (m_env.StoredAccount(account, password))
                m_env.SetLastUser(account, password, 1);
            if (m_env.LogonWindowOpen())
                m_env.CloseLogonWindow(true);
        }
        else if (code == kServiceEndedLogon)
        {
            // The service ended the log-in (the account logged in elsewhere, or its log-in
            // expired): nothing of it keeps playing (its rooms and web games end, as they do
            // when the user changes, but without asking), the player is told why, and the
            // panel says so and offers to log in again.
            const AccountError error = m_env.LastError();
            LogonEnded(error.text, error.code == kLoggedInElsewhere);
        }
        else if (code == 6 && RetryWithNewAddresses())
            break;
        else
        {
            ForgetRetry();
            FailureReport(code, m_serviceFailures);
        }
        break;
    case 1:
        if (code == 5 || code == 8 || code == 12)
            if (const auto record = m_env.Record())
                m_env.InfoSignature(record->Signature());
        break;
    case 2:
        m_env.ServiceMessageBox();
        break;
    default:
        break;
    }
}

void CLogonFlow::LogonEnded(const std::string& text, bool elsewhere)
{
    m_env.EndAccountTabs();
    m_env.Notice(Gbk("游戏大厅"), text.empty() ? Gbk("您的登录已失效，请重新登录。") : text);
    m_env.InfoLogonResult(elsewhere ? kPanelElsewhere : kPanelFailed, nullptr);
}

bool CLogonFlow::RetryWithNewAddresses()
{
    // Only a service that could not be reached (code 7) of a web log-in still waited for, once.
    if (!m_webLogon || m_addressRetry != AddressRetry::None || m_sentAccount.empty() ||
        m_host.LogonState() != kLogonSent || m_env.LastError().code != 7)
        return false;
    if (!m_env.ReloadClientConfig() || !m_env.RefreshServerList())
        return false;
    LAND_LOG(platform::LogLevel::Info, "lobby",
             "the account service could not be reached: the client configuration was read again");
    m_addressRetry = AddressRetry::Reading;
    return true;
}

void CLogonFlow::OnServerListRefreshed(bool ok)
{
    if (m_addressRetry != AddressRetry::Reading)
        return;
    m_addressRetry = AddressRetry::Done;
    if (m_host.LogonState() != kLogonSent)
    {
        ForgetRetry(); // given up or started again meanwhile
        return;
    }
    lobby::ServerEntries servers;
    if (!ok || !m_env.LoadServerEntries(servers) || servers.webLogon.empty())
    {
        // Nothing new to try: the failure the service reported stands.
        ForgetRetry();
        FailureReport(6, m_serviceFailures);
        return;
    }
    m_servers = std::move(servers);
    if (!m_servers.newLobby.empty())
    {
        m_host.SetLobbyServers(m_servers.newLobby);
        ConnectTree();
    }
    const std::string account = m_sentAccount, password = m_sentPassword;
    (void)LogonStep(account, password, false, m_sentMode);
}

void CLogonFlow::ForgetRetry()
{
    m_addressRetry = AddressRetry::None;
    std::fill(m_sentPassword.begin(), m_sentPassword.end(), '\0');
    m_sentPassword.clear();
    m_sentAccount.clear();
    m_sentMode = 0;
}

void CLogonFlow::Success()
{
    ForgetRetry();
    if (m_host.LogonState() % 2 == 1)
    {
        // The user stopped waiting (the answer came before the cancel reached the service): the
        // answer is dropped, the window and the panel stay as the cancel left them, and the
        // service must not stay logged on.
        m_env.Logout();
        return;
    }
    m_loggedOn = true;
    SetState(kLogonDone);
    ShowState();
    m_env.TreeRefresh(false);
    m_env.WriteLogonTime();
    const std::optional<AccountRecord> record = m_env.Record();
    m_env.InfoLogonResult(4, record ? &*record : nullptr);
    if (record)
        m_env.TreeLoadRecentRooms(record->SecondUserId());
    m_env.AfterLogonPages();
    if (record && record->MemberOrder() != 0)
        m_env.MemberLoggedOn();
    const bool guest = m_env.IsGuest();
    if (!guest)
    {
        m_env.ClearLastUser();
        std::string account, password;
        if (m_env.StoredAccount(account, password))
        {
            const bool remember = m_env.RememberPassword();
            if (remember && m_env.AutoLogon())
                m_env.SetLastUser(account, password, 1);
            if (!remember && record)
                account = record->Account().empty() ? account : record->Account();
            m_env.AddHistory(account, remember ? password : std::string());
            m_env.SaveHistory();
        }
    }
    m_env.CloseLogonWindow(true);
    // The settings as the common folder has them now (a page or another lobby may have changed them).
    m_env.ReadCommonConfig();
    if (!record || record->MemberOrder() == 0)
        m_env.ClearLastUser();
    m_env.SaveHistory();
    m_env.AfterLogonClosed();
}

} // namespace orvantis
