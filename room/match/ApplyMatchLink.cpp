#include "room/match/ApplyMatchLink.h"

#include "outside/ledgra/ILedgra.h"
#include "platform/ByteReader.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "room/core/SocketSinkRelay.h"
#include "room/core/RoomMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace room::match
{
namespace
{

constexpr const char* kLog = "room.match";

// Formats a code page 936 pattern with one text; the text is an argument, never the pattern.
std::string Format1(const std::string& pattern, const std::string& value)
{
    const auto at = pattern.find("%s");
    if (at == std::string::npos)
        return pattern;
    return pattern.substr(0, at) + value + pattern.substr(at + 2);
}

// A text of a diploma record: up to its first NUL, cut to `max` bytes on a character boundary.
std::string DiplomaText(std::span<const std::uint8_t> bytes, std::size_t max)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    text = text.substr(0, text.find('\0'));
    return std::string(platform::GbkCut(text, max));
}

// What the room shows of an elimination record (DWORD score, DWORD rank, BYTE kind, then for kind 1
// the diploma: WORD kind, 2, DWORD date, 4, BYTE L, L bytes, BYTE P, P times BYTE M and M bytes)
// when no game is running to show it: the rank of a player put out, or the diploma's text and
// prizes. Nothing for a record too short to carry the rank, or of another kind.
std::optional<std::string> EliminateText(const void* data, WORD size)
{
    platform::ByteReader in(data, size);
    DWORD score = 0;
    DWORD rank = 0;
    BYTE kind = 0;
    if (!data || !in.ReadU32LE(score) || !in.ReadU32LE(rank) || !in.ReadU8(kind))
        return std::nullopt;
    const std::string rankText = std::to_string(rank);
    if (kind == 0)
        return Format1(Gbk("您已被淘汰，名次 %s"), rankText);
    if (kind != 1)
        return std::nullopt;
    WORD diplomaKind = 0;
    DWORD date = 0;
    BYTE length = 0;
    std::span<const std::uint8_t> content;
    if (!in.ReadU16LE(diplomaKind) || !in.Skip(2) || !in.ReadU32LE(date) || !in.Skip(4) || !in.ReadU8(length) ||
        !in.ReadSpan(content, length) || DiplomaText(content, 250).empty())
        return Format1(Gbk("比赛结束，您获得第%s名！"), rankText);
    std::string text = DiplomaText(content, 250);
    BYTE prizes = 0;
    if (!in.ReadU8(prizes))
        return text;
    for (BYTE k = 0; k < prizes && k < 3; ++k)
    {
        BYTE m = 0;
        std::span<const std::uint8_t> prize;
        if (!in.ReadU8(m) || !in.ReadSpan(prize, m))
            break;
        if (const std::string line = DiplomaText(prize, 26); !line.empty())
            text += "\n" + line;
    }
    return text;
}

} // namespace

class CApplyMatchLink::Sink : public CSocketSinkRelay<CApplyMatchLink>
{
public:
    using CSocketSinkRelay::CSocketSinkRelay;
};

CApplyMatchLink::CApplyMatchLink(platform::IUiDispatcher& ui, const platform::IClock& clock, IApplyMatchHost& host,
                                 ApplyMatchSettings settings)
    : m_ui(ui), m_clock(clock), m_host(host), m_settings(std::move(settings)), m_lastActive(Now())
{
}

CApplyMatchLink::~CApplyMatchLink()
{
    EndWithdrawWait();
    for (const auto& [id, timer] : m_timers)
        m_ui.KillTimer(timer);
    m_timers.clear();
    if (m_sinkObject)
        m_sinkObject->Detach();
    if (m_socket)
    {
        (void)m_socket->SetSink(nullptr);
        (void)m_socket->Close(false);
    }
}

void CApplyMatchLink::SetTimer(unsigned id, std::chrono::milliseconds interval)
{
    KillTimer(id);
    m_timers[id] = m_ui.SetTimer(interval, [this, id] { OnTimer(id); });
}

void CApplyMatchLink::KillTimer(unsigned id)
{
    if (auto it = m_timers.find(id); it != m_timers.end())
    {
        m_ui.KillTimer(it->second);
        m_timers.erase(it);
    }
}

ILobby* CApplyMatchLink::Lobby() const
{
    IUnknownEx* lobby = m_start ? m_start->lobby : nullptr;
    return lobby ? static_cast<ILobby*>(lobby->QueryInterface(&IID_ILobby, VER_ILobby)) : nullptr;
}

bool CApplyMatchLink::Init(tagRoomStartInfo* start)
{
    m_start = start;
    if (!m_start)
        return false;
    if (m_start->lobby)
    {
        if (auto* ledgra = static_cast<ILedgraObj*>(m_start->lobby->QueryInterface(&IID_ILedgraObj, VER_ILedgraObj)))
            m_settings.tryBrowserProxy = ledgra->IsTryBrowserProxy();
    }
    if (!m_socket)
    {
        if (!m_factory)
            return false;
        m_socket = CRefPtr<IClientSocket>::Adopt(m_factory(m_ui, m_clock));
        if (!m_socket)
            return false;
        auto* sink = new CRefImpl<Sink>(this);
        m_sinkObject = sink;
        m_sink = CRefPtr<IUnknownEx>::Share(static_cast<IClientSocketSink*>(sink));
        if (!m_socket->SetSink(m_sink.Get()))
            return false;
    }
    if (!IsTimerSet(kTimerArm))
        SetTimer(kTimerArm, std::chrono::milliseconds(1000));
    return true;
}

bool CApplyMatchLink::Connect()
{
    if (!m_socket || !m_start)
        return false;
    m_state = APPLY_CONNECTING;
    m_lastActive = Now();
    if (!m_socket->SetSink(m_sink.Get()))
        return false;
    if (m_start->proxy.kind != 0)
        return ConnectThroughProxy();
    if (m_settings.tryBrowserProxy && ParseProxyList(m_settings.desktopProxyList, "HTTP").result == 3)
        return ConnectThroughProxy();
    m_socket->ClearProxy();
    const std::string host(FieldText(m_start->signUpServer.host));
    if (!m_socket->Connect(host.c_str(), m_start->signUpServer.port))
    {
        // Nothing was started: the close reason stands for the socket's text.
        if (!m_reconnecting)
        {
            m_host.HideLoading();
            // Connect also runs inside the watchdog's timer: the room closes once the box is read.
            AskThenAct(Gbk("信息提示"), Gbk("连接报名服务器失败"), 0, 0, 0, [this](int) { m_host.CloseRoom(false); });
        }
    }
    return true;
}

bool CApplyMatchLink::ConnectThroughProxy()
{
    tagSocketProxy proxy;
    const BYTE before = m_proxyStep;
    const auto fromStart = [&] {
        const tagRoomProxyBlock& block = m_start->proxy;
        proxy.type = block.type;
        proxy.host = std::string(FieldText(block.host));
        proxy.port = block.port;
        proxy.user = std::string(FieldText(block.user));
        proxy.password = std::string(FieldText(block.password));
        m_proxyStep = 3;
    };
    if (m_proxyStep == 1)
    {
        if (m_start->proxy.kind == 2)
            fromStart();
        else
        {
            const ProxyChoice choice = ParseProxyList(m_settings.desktopProxyList, "HTTP");
            if (choice.result == 3 && !choice.host.empty())
            {
                proxy.type = 1;
                proxy.host = choice.host;
                proxy.port = choice.port;
                m_proxyStep = 2;
            }
        }
    }
    else if (m_proxyStep == 2)
    {
        if (m_start->proxy.kind == 2)
            fromStart();
    }
    else
    {
        m_state = APPLY_CLOSED;
        return false;
    }
    m_socket->SetProxy(&proxy);
    if (m_proxyStep == before)
        return false;
    m_state = APPLY_CONNECTING;
    const std::string host(FieldText(m_start->signUpServer.host));
    (void)m_socket->Connect(host.c_str(), m_start->signUpServer.port);
    return true;
}

void CApplyMatchLink::Disconnect()
{
    EndWithdrawWait(); // nothing more will answer here
    if (m_state == APPLY_CLOSED || !m_socket)
        return;
    // The log-off goes to the kernel before the close; no pause of the UI thread is needed.
    (void)SendLogoff();
    m_proxyStep = 1;
    m_state = APPLY_IDLE;
    (void)m_socket->SetSink(nullptr);
    (void)m_socket->Close(false);
}

void CApplyMatchLink::OnSocketConnect(int code, const char* text)
{
    if (!m_start)
        return;
    if (code == 0)
    {
        m_reconnecting = false;
        SetTimer(kTimerKeepAlive, std::chrono::milliseconds(5000));
        SetTimer(kTimerWatchdog, std::chrono::milliseconds(10000));
        const auto logon = match::EncodeLogon(*m_start);
        (void)SendPacket(kMainApply, APPLY_SUB_LOGON, logon.data(), static_cast<WORD>(logon.size()));
        return;
    }
    m_host.StopRoomTimers();
    for (unsigned id : {kTimerStatusPoll, kTimerKeepAlive, kTimerWatchdog, kTimerReenter})
        KillTimer(id);
    m_state = APPLY_FAILED;
    EndWithdrawWait();
    m_host.HideLoading();
    // A failed reconnection in the match room closes it quietly (the lobby keeps the tab for the
    // match's re-entry). Before a match the room has nothing but this link: the player is told,
    // and the room closes as after a first failed connection, so that the tab goes.
    if (m_reconnecting && InMatch())
    {
        m_host.MarkCloseBySignUp();
        m_host.CloseRoom(true);
        return;
    }
    m_reconnecting = false;
    const std::string shown = text && text[0] != 0 ? std::string(text) : Gbk("连接报名服务器失败");
    // The socket's callback: the failure is shown without waiting and the room closes once it is read.
    AskThenAct(std::string(), shown, 0, 0, 1,
               [this](int)
               {
                   m_host.MarkCloseBySignUp();
                   m_host.CloseRoom(false);
               });
}

void CApplyMatchLink::Ask(const std::string& title, const std::string& text, DWORD c, DWORD d, int e,
                          std::function<void(int)> then)
{
    std::weak_ptr<bool> alive = m_alive;
    m_host.AskLater(title, text, c, d, e,
                    [alive, then = std::move(then)](int answer)
                    {
                        if (alive.lock() && then)
                            then(answer);
                    });
}

void CApplyMatchLink::AskThenAct(const std::string& title, const std::string& text, DWORD c, DWORD d, int e,
                                 std::function<void(int)> then)
{
    // The open box's answer closes the room or reconnects: a second one would act twice.
    if (m_asking)
        return;
    m_asking = true;
    Ask(title, text, c, d, e,
        [this, then = std::move(then)](int answer)
        {
            m_asking = false;
            if (then)
                then(answer);
        });
}

void CApplyMatchLink::OnSocketClose()
{
    if (m_start && m_start->signUpServer.port != 0 && m_start->signUpServer.host[0] != 0)
    {
        m_state = APPLY_IDLE;
        m_proxyStep = 1;
        if (m_socket)
            (void)m_socket->Close(false);
    }
    m_state = APPLY_CLOSED;
    EndWithdrawWait();
    // The start record's waiting flag may still stand from a match that has ended for the
    // player: only the match room itself keeps the sign-up shown.
    if (!m_inMatchRoom)
        ShowLinkLost();
}

void CApplyMatchLink::ShowLinkLost()
{
    // Before a match the sign-up server alone knows the sign-up: without the link the room
    // shows none, and no button that would send nothing. The watchdog asks to reconnect; once
    // logged on again the own status brings back what the server still holds. Until then a
    // close still asks to withdraw what the server may hold.
    m_heldAtLoss = m_heldAtLoss || m_applied;
    m_applied = false;
    m_applied_count = 0;
    m_statusHead = ApplyStatusHead{};
    ShowCounts();
    m_panel.applyVisible = m_panel.quitVisible = false;
    for (DWORD& counter : m_panel.counters)
        counter = 0;
    m_panel.feeRows.clear();
    m_host.ShowSignedUpNotice(false);
    m_host.ShowQuitNotice(false);
    m_host.SetTableBarText(Gbk("与服务器的连接断开"));
    UpdatePanel(1);
}

bool CApplyMatchLink::SendPacket(WORD main, WORD sub, const void* data, WORD size)
{
    if (!m_socket)
        return false;
    if (data && size >= 1)
        return m_socket->SendDataEx(main, sub, data, size, 0, nullptr);
    return m_socket->SendDataEx(main, sub, 0, nullptr);
}

bool CApplyMatchLink::SendLogoff()
{
    if (m_state != APPLY_LOGGED_ON || !m_start)
        return false;
    const auto body = EncodeUserId(m_start->userId);
    return SendPacket(kMainApply, APPLY_SUB_LOGOFF, body.data(), static_cast<WORD>(body.size()));
}

bool CApplyMatchLink::AskStatus()
{
    return SendPacket(kMainApply, APPLY_SUB_STATUS_ASK, nullptr, 0);
}

bool CApplyMatchLink::AskOwnStatus()
{
    if (!m_matchInfo || !m_start)
        return false;
    const auto body = EncodeUserId(m_start->userId);
    return SendPacket(kMainApply, APPLY_SUB_OWN_STATUS_ASK, body.data(), static_cast<WORD>(body.size()));
}

void CApplyMatchLink::OnTimer(unsigned id)
{
    switch (id)
    {
    case kTimerStatusPoll:
        // The sign-up counts, and the own status with the matches running and ended: the
        // counters move while the room stays open.
        (void)AskStatus();
        (void)AskOwnStatus();
        break;
    case kTimerKeepAlive:
        KillTimer(kTimerKeepAlive);
        if (m_lastRecv != 0 && Now() - m_lastRecv > 15)
        {
            (void)SendPacket(kMainApply, APPLY_SUB_KEEPALIVE, nullptr, 0);
            SetTimer(kTimerKeepAlive, std::chrono::milliseconds(10000));
        }
        else
            SetTimer(kTimerKeepAlive, std::chrono::milliseconds(5000));
        break;
    case kTimerWatchdog:
        Watchdog();
        break;
    case kTimerClock:
        if (m_elapsed >= 0xFFFFFFFEu)
            m_elapsed = 0;
        ++m_elapsed;
        ShowClock(m_elapsed);
        Changed();
        break;
    case kTimerReenter:
        Reenter();
        break;
    case kTimerArm:
        m_armed = true;
        break;
    case kTimerWithdraw:
        EndWithdrawWait(); // no answer in time: the room leaves all the same
        break;
    default:
        break;
    }
}

void CApplyMatchLink::Watchdog()
{
    if (!(Now() - m_lastActive > 60 || m_state == APPLY_CLOSED || m_state == APPLY_FAILED))
        return;
    if (m_asking)
        return; // the open box's answer decides
    for (unsigned id : {kTimerKeepAlive, kTimerStatusPoll, kTimerWatchdog, kTimerReenter})
        KillTimer(id);
    m_host.HideLoading();
    if (m_start && m_start->signUpWaiting)
    {
        Disconnect();
        Reconnect();
        return;
    }
    // A timer's callback: the boxes do not wait; their answers disconnect, then reconnect or close.
    if (!m_matchInfo)
    {
        AskThenAct(Gbk("信息提示"), Gbk("对不起，连接报名房间失败，请稍候重试，或者到其他报名房间游戏！"), 0, 0, 0,
                   [this](int)
                   {
                       Disconnect();
                       m_host.CloseRoom(false);
                   });
        return;
    }
    AskThenAct(Gbk("信息提示"), Gbk("与服务器的连接断开，您必须重新进入房间，选择“确定”自动重新登录。"), 0, 0, 0,
               [this](int answer)
               {
                   Disconnect();
                   if (answer == kAnswerYes)
                       Reconnect();
                   else
                       m_host.CloseRoom(false);
               });
}

void CApplyMatchLink::Reconnect()
{
    (void)Connect();
    m_reconnecting = true;
    SetTimer(kTimerStatusPoll, std::chrono::milliseconds(3000));
    SetTimer(kTimerKeepAlive, std::chrono::milliseconds(5000));
    SetTimer(kTimerWatchdog, std::chrono::milliseconds(10000));
}

bool CApplyMatchLink::OnSocketRead(DWORD command, const void* data, WORD size)
{
    const WORD main = LOWORD(command);
    const WORD sub = HIWORD(command);
    m_lastActive = m_lastRecv = Now();
    if (main == kMainSystem)
        return m_host.OnSystemMessage(command, data, size);
    if (main != kMainApply)
        return true;
    switch (sub)
    {
    case APPLY_SUB_LOGON_RESULT:
        return OnLogonResult(data, size);
    case APPLY_SUB_MATCH_INFO:
        return OnMatchDescription(data, size);
    case APPLY_SUB_TEXT:
        return DecodeApplyText(data, size).has_value();
    case APPLY_SUB_APPLY_RESULT:
        return OnApplyResult(data, size);
    case APPLY_SUB_QUIT_RESULT:
        return OnQuitResult(data, size);
    case APPLY_SUB_GO_MATCH:
        return OnGoMatch(data, size);
    case APPLY_SUB_WAIT_TIMEOUT:
        m_host.ShowNotice(Gbk("信息提示"), Gbk("报名等待超时"), false, 0, 0, 0, 30, 0);
        m_inMatchRoom = false;
        return true;
    case APPLY_SUB_COUNTS:
    {
        const auto applied = DecodeCounts(data, size);
        if (!applied)
            return false;
        m_applied_count = *applied;
        ShowCounts();
        Changed();
        return true;
    }
    case APPLY_SUB_OWN_STATUS:
        return OnOwnStatus(data, size);
    case APPLY_SUB_NOTICE:
        return OnNotice(data, size);
    case APPLY_SUB_KEEPALIVE:
        return SendPacket(kMainApply, APPLY_SUB_KEEPALIVE, data, size);
    default:
        return true;
    }
}

bool CApplyMatchLink::OnLogonResult(const void* data, WORD size)
{
    const auto result = DecodeApplyResult(data, size);
    if (!result)
        return false;
    if (result->code == 0)
    {
        m_host.SetTableBarText(m_title);
        SetTimer(kTimerStatusPoll, std::chrono::milliseconds(3000));
        m_state = APPLY_LOGGED_ON;
        m_inMatchRoom = false;
        m_panel.applyVisible = m_panel.quitVisible = false;
        UpdatePanel(1);
        (void)AskOwnStatus();
        m_host.OnSignUpLoggedOn();
        return true;
    }
    if (m_socket)
        (void)m_socket->Close(true);
    const std::string message = result->text.empty() ? Gbk("    登录错误    ") : result->text;
    KillTimer(kTimerWatchdog);
    m_host.OnEnterResult(2, message);
    m_host.HideLoading();
    m_host.CloseRoom(false);
    return true;
}

bool CApplyMatchLink::OnMatchDescription(const void* data, WORD size)
{
    ApplyMatchInfo info;
    const MatchInfoRead read = DecodeMatchInfo(data, size, info);
    m_conditions = info.conditions;
    m_fees = info.fees;
    m_urlId = info.urlId;
    m_urlSubId = info.urlSubId;
    m_capacity = info.capacity;
    m_minutes = info.minutes;
    if (read == MatchInfoRead::BadCondition)
        return true;
    if (read == MatchInfoRead::Refused)
        return false;
    m_title = info.title;
    m_host.SetTableBarText(m_title);
    m_reward = info.reward;
    m_panel.reward = m_reward;
    char duration[64];
    std::snprintf(duration, sizeof duration, Gbk("比赛时长：约%d分钟").c_str(), static_cast<int>(m_minutes));
    m_panel.duration = duration;
    m_host.SetMatchPhase(2);
    m_host.HideLoading();
    if (m_start && m_start->sink)
    {
        tagRoomEvent event;
        event.code = kRoomEventLoggedOn;
        m_start->sink->OnRoomEvent(&event);
    }
    m_host.PostShowSignUp();
    m_matchInfo = true;
    m_panel.conditions = m_conditions;
    m_panel.fees = m_fees;
    m_panel.infoShown = true;
    ShowCounts();
    Changed();
    (void)AskStatus();
    if (ILobby* lobby = Lobby())
    {
        m_ruleUrl = LobbyUrl(*lobby, m_urlId, m_urlSubId);
        m_host.ShowRule(m_ruleUrl);
    }
    return true;
}

bool CApplyMatchLink::OnApplyResult(const void* data, WORD size)
{
    const auto result = DecodeApplyResult(data, size);
    if (!result)
        return false;
    if (result->code == 0)
    {
        m_applied = true;
        m_panel.applyVisible = false;
        m_panel.quitVisible = true;
        m_host.ShowSignedUpNotice(true);
        m_host.ShowQuitNotice(false);
        ++m_applied_count;
        ShowCounts();
        Changed();
        return true;
    }
    m_applied = false;
    // Shown without waiting; the result is taken at once, so records behind it find it taken.
    Ask(Gbk("信息提示"), result->text.empty() ? Gbk("报名失败") : result->text, 0, 30, 1, nullptr);
    if (result->code == 2)
    {
        m_applied = true;
        m_panel.applyVisible = false;
        m_panel.quitVisible = true;
    }
    else if (result->code == 3 || result->code == 4)
        m_panel.applyEnabled = false;
    Changed();
    return true;
}

bool CApplyMatchLink::OnQuitResult(const void* data, WORD size)
{
    const auto result = DecodeApplyResult(data, size);
    if (!result)
        return false;
    // The answer to a withdrawal sent on leaving: the room goes on closing, with no notice and no
    // box over it.
    const bool leaving = IsWithdrawing();
    if (result->code == 0)
    {
        m_applied = false;
        m_heldAtLoss = false;
        m_panel.applyVisible = true;
        m_panel.quitVisible = false;
        m_host.ShowSignedUpNotice(false);
        m_host.ShowQuitNotice(!leaving);
        if (m_applied_count > 0)
            --m_applied_count;
        ShowCounts();
        m_inMatchRoom = false;
        Changed();
        EndWithdrawWait(0);
        return true;
    }
    if (result->code == kQuitMatchStarted && !m_inMatchRoom)
    {
        // The server has started his match and its go-match has not come on this link: he is
        // in the running match, waiting for his table, from now on (a question on leaving is
        // the running match's), and his own status sends the room there.
        m_waitingTable = true;
        (void)AskOwnStatus();
    }
    // A refusal on leaving reaches the close with its code, which decides what follows (a
    // withdrawal refused because the match has started asks the running match's question).
    if (!leaving)
        Ask(Gbk("信息提示"), result->text.empty() ? Gbk("退赛失败") : result->text, 0, 3, 1, nullptr);
    EndWithdrawWait(result->code);
    return true;
}

bool CApplyMatchLink::OnGoMatch(const void* data, WORD size)
{
    const auto room = DecodeMatchRoom(data, size);
    if (!room)
        return false;
    if (!m_applied || m_inMatchRoom)
        return true;
    // The match starts with those who waited, up to its size: they wait no more.
    m_applied_count = m_applied_count > m_capacity ? m_applied_count - m_capacity : 0;
    ShowCounts();
    ++m_statusHead.third;
    m_panel.countersShown = true;
    m_panel.counters[0] = m_statusHead.first;
    m_panel.counters[1] = m_statusHead.third;
    m_panel.counters[2] = m_statusHead.second;
    m_matchRoom = *room;
    GoToMatchRoom(*room, true);
    m_inMatchRoom = true;
    m_quit = false;
    m_waitingTable = false;
    m_panel.quitVisible = false;
    Changed();
    return true;
}

bool CApplyMatchLink::OnOwnStatus(const void* data, WORD size)
{
    const auto status = DecodeOwnStatus(data, size);
    // A short packet, or a status of 3 or more without its room record, is ignored.
    if (!status || (status->head.status >= 3 && !status->room))
        return true;
    m_statusHead = status->head;
    m_ownStatus = status->head.status;
    m_heldAtLoss = false;
    m_applied_count = m_statusHead.first;
    ShowCounts();
    UpdatePanel(1);
    // The server's word on the sign-up stands, whatever this room believed (a link lost and
    // found again, a withdrawal whose answer never came).
    if (m_ownStatus == 1)
    {
        m_applied = false;
        m_panel.applyVisible = true;
        m_panel.quitVisible = false;
    }
    else if (m_ownStatus == 2)
    {
        m_applied = true;
        m_panel.applyVisible = false;
        m_panel.quitVisible = true;
    }
    else if (m_ownStatus >= 3)
        UpdatePanel(0);
    m_conditionState = status->conditions;
    m_feeState = status->fees;
    if (m_ownStatus >= 3)
    {
        m_matchRoom = *status->room;
        if (!m_inMatchRoom)
        {
            m_applied = true;
            GoToMatchRoom(m_matchRoom, false);
            if (m_ownStatus == 5)
                m_waitingTable = true;
            m_inMatchRoom = true;
            m_panel.quitVisible = false;
        }
    }
    m_panel.countersShown = true;
    m_panel.counters[0] = m_statusHead.first;
    m_panel.counters[1] = m_statusHead.third;
    m_panel.counters[2] = m_statusHead.second;
    m_panel.applyEnabled = true;
    m_panel.feeRows.clear();
    for (const ApplyItem& fee : m_fees)
    {
        ApplyFeeRow row;
        row.item = fee;
        row.state = 2;
        for (const ApplyFlag& f : m_feeState)
            if (f.id == fee.id)
            {
                row.state = f.flag;
                break;
            }
        m_panel.feeRows.push_back(std::move(row));
    }
    m_feeState.clear();
    Changed();
    return true;
}

bool CApplyMatchLink::OnNotice(const void* data, WORD size)
{
    const auto text = DecodeApplyNotice(data, size);
    if (!text)
        return false;
    m_host.ShowNotice(Gbk("信息提示"), text->empty() ? Gbk("报名服务器返回的信息提示") : *text, false, 0, 0, 0, 30, 0);
    return true;
}

void CApplyMatchLink::ShowCounts()
{
    // The counts (302) and the own status's first number are the same players, those signed up
    // and waiting: the sign-up group and the information page show the latest of either.
    m_statusHead.first = m_applied_count;
    m_panel.counters[0] = m_applied_count;
    m_panel.applied = m_applied_count;
    m_panel.needed = m_capacity > m_applied_count ? m_capacity - m_applied_count : 0;
}

void CApplyMatchLink::ShowClock(DWORD seconds)
{
    m_panel.hours = seconds / 3600;
    m_panel.minutes = (seconds - m_panel.hours * 3600) / 60;
    m_panel.seconds = seconds % 60;
}

void CApplyMatchLink::UpdatePanel(int waiting)
{
    m_panel.waitingGroup = waiting != 0;
    Changed();
}

void CApplyMatchLink::OnApplyClicked()
{
    if (m_quit)
        m_host.CloseRoom(true);
    if (!m_armed)
        return;
    if (m_fees.empty() || !m_matchInfo)
    {
        (void)DoApply();
        return;
    }
    // A sign-up takes the fee at once: the player is asked first, naming the fee, as the game's
    // next-match request asks.
    if (!CheckEligibility())
        return;
    Ask(Gbk("报名信息提示"), Format1(Gbk("报名将收取“%s”。是否报名？"), m_fees.front().name), 0, 0, 0,
        [this](int answer)
        {
            // A yes signs up unless the player signed up or went to a match meanwhile, or
            // another request went out within the arm tick.
            if (answer == kAnswerYes && !m_applied && !m_inMatchRoom && m_armed)
                (void)DoApply();
        });
}

void CApplyMatchLink::OnQuitClicked()
{
    if (!m_armed || !m_matchInfo || !m_start)
        return;
    const auto body = EncodeUserId(m_start->userId);
    (void)SendPacket(kMainApply, APPLY_SUB_QUIT, body.data(), static_cast<WORD>(body.size()));
    m_armed = false;
}

bool CApplyMatchLink::DoApply()
{
    if (!CheckEligibility())
        return false;
    if (m_matchInfo && m_start)
    {
        // A sign-up starts a new match: the last match's progress record is not handed to the
        // next game, which would show that match's clock and counts until the first record of
        // the new one arrives.
        m_progressBody.clear();
        m_progress = MatchProgress{};
        const auto body = EncodeApply(m_start->userId, m_fees.empty() ? 0 : m_fees.front().id);
        (void)SendPacket(kMainApply, APPLY_SUB_APPLY, body.data(), static_cast<WORD>(body.size()));
        m_armed = false;
    }
    return true;
}

bool CApplyMatchLink::CheckEligibility()
{
    for (const ApplyFlag& c : m_conditionState)
    {
        if (c.flag != 0)
            continue;
        std::string text = Gbk("亲爱的玩家，您不符合参赛条件！请到商场获取相关物品再报名！");
        for (const ApplyItem& item : m_panel.conditions)
            if (item.id == c.id)
            {
                text = Format1(Gbk("亲爱的玩家，您不符合“%s”的参赛条件！请到商场获取相关物品再报名！"), item.name);
                break;
            }
        // Also reached from the game's next-match request (a channel callback): never waits.
        Ask(Gbk("报名信息提示"), text, 0, 30, 1, nullptr);
        return false;
    }
    for (const ApplyFeeRow& row : m_panel.feeRows)
        if (row.state == 0)
        {
            Ask(Gbk("报名信息提示"),
                Format1(Gbk("亲爱的玩家，您不够支付“%s”的报名费用！请到商场获取相关物品再报名！"), row.item.name), 0,
                30, 1, nullptr);
            return false;
        }
    return true;
}

void CApplyMatchLink::GoToMatchRoom(const ApplyMatchRoom& room, bool fromGoMatch)
{
    if (!m_start)
        return;
    const std::string host = DottedAddress(room.address);
    for (tagServerAddress* server : {&m_start->roomServer1, &m_start->roomServer2})
    {
        std::memset(server->host, 0, sizeof server->host);
        std::memcpy(server->host, host.data(), std::min(host.size(), sizeof server->host - 1));
        server->port = room.port;
    }
    m_start->roomId = room.roomId;
    if (fromGoMatch)
        m_host.SetMatchPhase(2);
    m_host.CloseRoom(true);
    m_host.EnterRoom(m_enterFlag);
    m_inMatchRoom = true;
    m_panel.quitVisible = false;
}

void CApplyMatchLink::SetWaiting(bool waiting)
{
    if (!m_start || !m_start->isMatchRoom)
        return;
    m_start->signUpWaiting = waiting ? 1 : 0;
    if (!waiting && m_inMatchRoom)
        SetTimer(kTimerReenter, std::chrono::milliseconds(2000));
}

void CApplyMatchLink::SetQuitFlag(bool quit)
{
    m_quit = quit;
    if (!quit)
        return;
    if (m_clockRunning)
        KillTimer(kTimerClock);
    m_clockRunning = false;
    m_inMatchRoom = m_applied = m_waitingTable = m_quit = false;
    m_panel.applyVisible = true;
    UpdatePanel(1);
    (void)AskOwnStatus();
}

void CApplyMatchLink::OnMatchRoomRefused()
{
    if (!m_start || !m_start->isMatchRoom || !m_inMatchRoom)
        return;
    // Not a lost link: entering again would be refused again. The sign-up page shows what the
    // server holds for the player (its own status is asked again).
    KillTimer(kTimerReenter);
    m_reenterTries = 0;
    m_inMatchRoom = m_waitingTable = m_applied = false;
    SetQuitFlag(true);
    Changed();
}

bool CApplyMatchLink::WithdrawApply()
{
    if (m_applied && !m_quit && !m_inMatchRoom && !m_waitingTable)
        OnQuitClicked();
    return true;
}

bool CApplyMatchLink::WithdrawBeforeClose(WithdrawKind kind, std::function<void(int code)> answered)
{
    if (!answered || m_state != APPLY_LOGGED_ON || !m_matchInfo || !m_start || !m_applied)
        return false;
    if (m_withdrawAnswered)
    {
        // One withdrawal is on its way: its answer lets both go on.
        m_withdrawAnswered = [first = std::move(m_withdrawAnswered), second = std::move(answered)](int code)
        {
            first(code);
            second(code);
        };
        return true;
    }
    // The player answered the question: the request goes out whatever the arm tick says. The
    // plain withdrawal gives a waiting sign-up's fee back and is refused once the match has
    // started (the question that promised the fee back crossed the start); the quit of the
    // running match puts the player out once his hand is played for him.
    const auto body = kind == WithdrawKind::RunningMatch ? EncodeRunningMatchQuit(m_start->userId)
                                                         : EncodeUserId(m_start->userId);
    if (!SendPacket(kMainApply, APPLY_SUB_QUIT, body.data(), static_cast<WORD>(body.size())))
        return false;
    m_armed = false;
    m_withdrawAnswered = std::move(answered);
    SetTimer(kTimerWithdraw, kWithdrawWait);
    return true;
}

bool CApplyMatchLink::IsLinkReturning() const
{
    // Connecting (the watchdog's quiet reconnection in the match), or closed with the watchdog
    // still set, which reconnects (or asks to) on its next tick. A link that failed to connect
    // has its timers stopped: nothing brings it back.
    if (m_state == APPLY_CONNECTING)
        return true;
    return (m_state == APPLY_CLOSED || m_state == APPLY_IDLE) && IsTimerSet(kTimerWatchdog);
}

void CApplyMatchLink::EndWithdrawWait(int code)
{
    KillTimer(kTimerWithdraw);
    if (!m_withdrawAnswered)
        return;
    // Not guarded by this link's life: what waits guards its own, and must hear the end even
    // when the link goes first.
    (void)m_ui.Post([answered = std::exchange(m_withdrawAnswered, {}), code] { answered(code); });
}

void CApplyMatchLink::Reenter()
{
    if (!m_matchInfo)
        return;
    KillTimer(kTimerReenter);
    if (m_quit)
    {
        m_reenterTries = 0;
        m_host.CloseRoom(true);
        return;
    }
    if (m_reenterTries < 2)
    {
        m_host.CloseRoom(true);
        m_host.EnterRoom(m_enterFlag);
        ++m_reenterTries;
        return;
    }
    // A timer's callback: the question does not wait. While it is open a later loss asks nothing
    // more (the tries stay spent); its answer closes the room and enters it again on a yes.
    AskThenAct(Gbk("报名信息提示"), Gbk("与服务器的链接断开，您必须重新进入房间，选择“确定”自动重新登录。"), 0, 30, 0,
               [this](int answer)
               {
                   m_host.MarkCloseBySignUp();
                   m_host.CloseRoom(false);
                   m_reenterTries = 0;
                   ILobby* lobby = Lobby();
                   if (lobby && answer == kAnswerYes && m_start)
                       lobby->EnterRoom(static_cast<int>(m_start->lobbyRoomKey));
               });
}

void CApplyMatchLink::Relay(WORD sub, const void* data, WORD size)
{
    if (m_host.IsGameRunning())
        (void)m_host.SendToGame(kIpcMainMatchRelay, sub, data, size);
}

bool CApplyMatchLink::OnMatchNotice(WORD sub, const void* data, WORD size)
{
    switch (sub)
    {
    case USER_SUB_MATCH_INFO:
        return OnMatchInfo(data, size);
    case USER_SUB_MATCH_LEAVE:
        return OnMatchLeave(data, size);
    case USER_SUB_MATCH_ELIMINATE:
        return OnMatchEliminate(data, size);
    case USER_SUB_MATCH_RANK:
        return OnMatchRank(data, size);
    default:
        return true;
    }
}

bool CApplyMatchLink::OnMatchInfo(const void* data, WORD size)
{
    if (!m_start || !m_start->isMatchRoom)
        return true;
    const auto progress = DecodeMatchProgress(data, size);
    if (!progress)
        return false;
    m_progress = *progress;
    // Only the record's first 16 bytes are kept: the game gets them again whenever the room
    // tells it the room's facts, whatever the server appended behind them.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_progressBody.assign(bytes, bytes + kMatchProgressSize);
    m_elapsed = progress->seconds;
    Relay(USER_SUB_MATCH_INFO, data, size);
    m_panel.participants = progress->participants;
    m_panel.remaining = progress->remaining;
    ShowClock(progress->seconds);
    if (!m_quit && progress->seconds > 0)
    {
        SetTimer(kTimerClock, std::chrono::milliseconds(1000));
        m_clockRunning = true;
    }
    Changed();
    return true;
}

bool CApplyMatchLink::OnMatchLeave(const void* data, WORD size)
{
    if (!m_start || !m_start->isMatchRoom)
        return true;
    Relay(USER_SUB_MATCH_LEAVE, data, size);
    m_inMatchRoom = false;
    SetWaiting(false);
    m_quit = true;
    m_waitingTable = m_applied = false;
    SetQuitFlag(true);
    m_host.CloseRoom(false);
    (void)AskOwnStatus();
    return true;
}

bool CApplyMatchLink::OnMatchEliminate(const void* data, WORD size)
{
    if (!m_start || !m_start->isMatchRoom)
        return true;
    m_quit = true;
    m_inMatchRoom = m_waitingTable = m_applied = false;
    // A short notice is kept zero-filled and relayed as it came.
    std::memset(m_eliminate, 0, sizeof m_eliminate);
    if (data)
        std::memcpy(m_eliminate, data, std::min<std::size_t>(size, kEliminateKept));
    SetQuitFlag(true);
    if (m_clockRunning)
    {
        KillTimer(kTimerClock);
        m_clockRunning = false;
    }
    // A player who closed his game while the computer plays on for him learns his rank or sees
    // his diploma here; the box does not wait (this is the socket's callback) and stays when the
    // room closes after the match.
    if (m_host.IsGameRunning())
        Relay(USER_SUB_MATCH_ELIMINATE, data, size);
    else if (const auto text = EliminateText(data, size))
        (void)m_host.ShowNotice(Gbk("比赛信息"), *text, false, 0, 0, 0, 0, 0);
    (void)AskOwnStatus();
    return true;
}

bool CApplyMatchLink::OnMatchRank(const void* data, WORD size)
{
    if (!m_start || !m_start->isMatchRoom)
        return true;
    m_quit = true;
    m_inMatchRoom = m_waitingTable = m_applied = false;
    Relay(USER_SUB_MATCH_RANK, data, size);
    (void)AskOwnStatus();
    return true;
}

std::vector<std::uint8_t> CApplyMatchLink::LastProgress() const
{
    return m_progressBody;
}

bool CApplyMatchLink::OnGameQuitMatch()
{
    m_host.CloseRoom(true);
    m_applied = m_inMatchRoom = false;
    SetWaiting(false);
    if (m_fees.empty() || !m_matchInfo)
    {
        (void)DoApply();
        return true;
    }
    // A sign-up takes the fee at once: the player who asked for the next match from the game is
    // asked first, naming the fee. A player who may not sign up hears why instead. The question
    // comes from the game channel's callback, so it does not wait; a yes signs up later unless
    // the player signed up meanwhile (the sign-up button) or the link has gone.
    if (!CheckEligibility())
        return true;
    Ask(Gbk("报名信息提示"), Format1(Gbk("继续比赛需要重新报名，报名将收取“%s”。是否报名？"), m_fees.front().name),
        0, 0, 0,
        [this](int answer)
        {
            if (answer == kAnswerYes && !m_applied && !m_inMatchRoom)
                (void)DoApply();
        });
    return true;
}

} // namespace room::match
