/*
 * Runs one stay in a game room: it joins the room's data, protocol, users and tables, and turns
 * link states, timers and system messages into calls on the host and the lobby. InitRoom has to
 * succeed before EnterRoom, which connects and starts the watch, heartbeat and ready timers. The
 * watch notices a silent or broken link and closes the room. Callbacks given to the dispatcher and
 * the host check m_alive first, so one that comes after the destructor does nothing.
 */
#include "room/core/RoomCore.h"

#include "room/core/RoomMessages.h"

#include "net/postrane/CClientSocket.h"
#include "platform/ByteReader.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace room
{

std::string DesktopProxyFromEnvironment()
{
    const char* value = std::getenv("http_proxy");
    // The lower-case variable wins; if it is set but empty, the upper-case one is used.
    if (!value || !*value)
        value = std::getenv("HTTP_PROXY");
    if (!value)
        return std::string();
    std::string_view v(value);
    if (const std::size_t scheme = v.find("://"); scheme != std::string_view::npos)
        v.remove_prefix(scheme + 3);
    v = v.substr(0, v.find('/'));
    if (const std::size_t at = v.rfind('@'); at != std::string_view::npos)
        v.remove_prefix(at + 1);
    // A blank would read as an entry separator.
    if (v.find(' ') != std::string_view::npos)
        return std::string();
    return std::string(v);
}

RoomSettings LoadRoomSettings(const std::string& cfgPath)
{
    RoomSettings s;
    s.desktopProxyList = DesktopProxyFromEnvironment();
    s.heartbeatTimeout = platform::ProfileGetInt(cfgPath, "netcheck", "hbtimeout", 15);
    s.receiveTimeout = platform::ProfileGetInt(cfgPath, "netcheck", "time", 45);
    // Only the value 1 switches this on; any other number counts as off, as for the debug setting
    // below.
    s.tryBrowserProxy = platform::ProfileGetInt(cfgPath, "netcheck", "firstie", 0) == 1;
    s.debugLog = platform::ProfileGetInt(cfgPath, "system", "debug", 0) == 1;
    std::string exe = platform::ProfileGetString(cfgPath, "flash", "exeName", "Flash.exe");
    // The cut comes before the name check, so what is checked is exactly what is stored. If the
    // check fails, fireworksExe keeps the value RoomSettings starts with.
    if (exe.size() > 260)
        exe.resize(260);
    // The helper is started from the room library's folder: only a plain file name is taken.
    if (platform::IsPlainFileName(exe))
        s.fireworksExe = exe;
    return s;
}

// Appends one stamped line, making the folder first if the path names one. The file is opened and
// closed on each call, so nothing is held between lines. A short write counts as failure.
bool WriteRoomLog(const std::string& text, const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && !platform::CreateFolders(path.substr(0, slash), 0700))
        return false;
    // O_APPEND puts each write at the current end of the file, and the line goes out in a single
    // write, so several writers do not overwrite each other. The modes keep folder and file to the
    // user.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%y-%m-%d %H:%M:%S", &local);
    const std::string line = std::string(stamp) + "\t" + text + "\n";
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

CRoomCore::CRoomCore(platform::IUiDispatcher& ui, const platform::IClock& clock, IRoomHost& host, RoomSettings settings)
    : m_ui(ui), m_clock(clock), m_host(host), m_settings(std::move(settings)), m_alive(std::make_shared<bool>(true))
{
    // The default factory. AddRef gives the receiver a reference of its own, which it has to
    // release.
    m_socketFactory = [](platform::IUiDispatcher& dispatcher, const platform::IClock& c) -> IClientSocket* {
        auto* socket = new CRefImpl<CClientSocket>(dispatcher, c);
        socket->AddRef();
        return socket;
    };
    // Each part gets this object while the parts after it are still null, so a part's constructor
    // must not reach for a later one.
    m_data = std::make_unique<CRoomData>(*this);
    m_protocol = std::make_unique<CRoomProtocol>(*this);
    m_users = std::make_unique<CUserInfo>(*this);
    m_tables = std::make_unique<CTableInfo>(*this);
}

// The flag is cleared first and explicitly: the shared pointer itself lives until the members are
// destroyed, after this body, so a weak reference alone would still look alive to a callback set
// off by the teardown.
CRoomCore::~CRoomCore()
{
    *m_alive = false;
    for (const auto& [id, timer] : m_timers)
        m_ui.KillTimer(timer);
    m_timers.clear();
    // The protocol goes while the data, users and tables still exist; it was given the address of
    // start info that m_data holds.
    m_protocol.reset();
}

// The order matters: Lobby() reads the start info, so m_data must have taken it before the data
// folder can be found, and the protocol is given the start info in m_data rather than the
// caller's. The first step that fails ends the set-up with false.
bool CRoomCore::InitRoom(const tagRoomStartInfo& info)
{
    if (!m_data->Init(info, std::string()))
        return false;
    // RoomConfig.xml lives in the lobby's local data folder.
    ILobby* lobby = Lobby();
    const std::string dataFolder = lobby ? LobbyLocalDataPath(*lobby) : m_settings.localDataFolder;
    m_data->LoadRules(dataFolder);
    if (!m_protocol->Init(&m_data->GetRoomStartInfo()))
    {
        LAND_LOG(platform::LogLevel::Error, "room", "room %u: the room socket could not be made", info.roomId);
        return false;
    }
    m_users->Init(m_settings.libraryFolder);
    return m_tables->SetUserManager(&m_users->GetUserManager());
}

bool CRoomCore::EnterRoom(BYTE flag)
{
    // Read again in OnEnterResult, where it decides whether a seat is asked for at once.
    m_enterFlag = flag;
    // A forced quit gave up the game of the room's last entry; a match room enters again for
    // each of its tables, and a close there asks its question again.
    m_forceQuitSent = false;
    m_users->BeginStay();
    const bool started = m_protocol->Connect();
    if (!started)
    {
        // The watch tells the player on its next round and closes the room.
        LAND_LOG(platform::LogLevel::Warning, "room", "room %u: the connection could not start", StartInfo().roomId);
        m_protocol->MarkConnectFailed();
    }
    // The timers are set even when the connection did not start, because the watch is what ends
    // such a stay. SetTimer replaces a running timer, so entering again does not double them.
    SetTimer(kTimerWatch, std::chrono::milliseconds(2000));
    SetTimer(kTimerHeartbeat, std::chrono::milliseconds(5000));
    SetTimer(kTimerRoomReady, std::chrono::milliseconds(6000));
    return started;
}

void CRoomCore::OnLinkEnded()
{
    // The watch runs at once instead of at its next round.
    if (IsTimerSet(kTimerWatch))
        Post([this] {
            // Asked a second time because the watch may have been stopped between the post and
            // this run, for example by a refused entry.
            if (IsTimerSet(kTimerWatch))
                OnConnectionWatch();
        });
}

void CRoomCore::StopLinkTimers()
{
    KillTimer(kTimerWatch);
    KillTimer(kTimerHeartbeat);
}

// Keeps at most one timer for each id; m_timers maps the id to the dispatcher's own handle.
void CRoomCore::SetTimer(unsigned id, std::chrono::milliseconds interval)
{
    // Otherwise the new handle would overwrite the old one in the map, and the old timer could no
    // longer be stopped.
    KillTimer(id);
    std::weak_ptr<bool> alive = m_alive;
    const auto timer = m_ui.SetTimer(interval, [this, id, alive] {
        if (alive.expired() || !*alive.lock())
            return;
        switch (id)
        {
        case kTimerWatch: OnConnectionWatch(); break;
        case kTimerHeartbeat: OnHeartbeatTimer(); break;
        case kTimerRoomReady: OnRoomReadyTimer(); break;
        default: break;
        }
    });
    m_timers[id] = timer;
}

// An id that is not set is ignored, so callers may stop a timer without knowing whether it runs.
void CRoomCore::KillTimer(unsigned id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    m_ui.KillTimer(it->second);
    m_timers.erase(it);
}

// Runs the task later through the dispatcher, and drops it if this object has gone by then. Tasks
// may therefore capture this without a check of their own.
void CRoomCore::Post(std::function<void()> task)
{
    std::weak_ptr<bool> alive = m_alive;
    (void)m_ui.Post([alive, task = std::move(task)] {
        if (auto a = alive.lock(); a && *a)
            task();
    });
}

// The last part is a file named log in a folder named log; WriteRoomLog makes the folder when the
// first line is written.
std::string CRoomCore::TracePath() const
{
    return platform::JoinPath(m_settings.traceFolder.empty() ? platform::JoinPath(platform::UserStateFolder(), "Tabrinth")
                                                             : m_settings.traceFolder,
                              "log/log");
}

void CRoomCore::Trace(const std::string& text)
{
    if (m_settings.debugLog)
        (void)WriteRoomLog(text, TracePath());
}

int CRoomCore::ShowNotice(const std::string& title, const std::string& text, bool modal, DWORD a, DWORD b, DWORD c, DWORD d,
                          int e)
{
    return m_host.ShowNotice(title, text, modal, a, b, c, d, e);
}

// Passes a question to the host and returns without waiting; the answer arrives through the
// guarded callback.
void CRoomCore::AskLater(const std::string& title, const std::string& text, std::function<void(int)> answered, DWORD c,
                         DWORD d, int e, std::function<bool()> stillOpen)
{
    // Without stillOpen the host gets an empty function, not one that says yes.
    std::function<bool()> open;
    if (stillOpen)
    {
        std::weak_ptr<bool> alive = m_alive;
        open = [alive, stillOpen = std::move(stillOpen)]
        {
            // The object's life is tested before stillOpen, which may use the object.
            const auto a = alive.lock();
            return a && *a && stillOpen();
        };
    }
    m_host.AskLater(title, text, c, d, e, WhileAlive(std::move(answered)), std::move(open));
}

void CRoomCore::AskWithTimeLeft(const std::string& title, const std::string& text, int seconds,
                                std::function<void(int)> answered, std::function<bool()> stillOpen)
{
    std::weak_ptr<bool> alive = m_alive;
    // Unlike in AskLater, the host gets a callable in every case: without a stillOpen, the
    // question stays open for as long as this object lives.
    auto open = [alive, stillOpen = std::move(stillOpen)]
    {
        const auto a = alive.lock();
        return a && *a && (!stillOpen || stillOpen());
    };
    m_host.AskWithTimeLeft(title, text, seconds, WhileAlive(std::move(answered)), std::move(open));
}

// Wraps an answer handler so that it runs only while this object lives. An empty handler is
// accepted and the answer is then dropped.
std::function<void(int)> CRoomCore::WhileAlive(std::function<void(int)> answered) const
{
    std::weak_ptr<bool> alive = m_alive;
    return [alive, answered = std::move(answered)](int answer) {
        if (auto a = alive.lock(); a && *a && answered)
            answered(answer);
    };
}

void CRoomCore::RunMessageDialog(const std::vector<std::uint8_t>& record, std::function<void(int)> answered)
{
    std::weak_ptr<bool> alive = m_alive;
    m_host.RunMessageDialog(record, [alive, answered = std::move(answered)](int result) {
        if (auto a = alive.lock(); a && *a && answered)
            answered(result);
    });
}

// Looks up both names by user id. An id that is not found leaves its name field as tagChatLine
// starts it, and the line is still shown; only an empty text is dropped.
void CRoomCore::ShowChatMessage(DWORD fromUserId, const std::string& text, DWORD colour, DWORD toUserId)
{
    if (text.empty())
        return;
    const CClientUserManager& users = m_users->GetUserManager();
    tagChatLine line;
    line.kind = 1;
    if (IUserItem* from = users.FindUserById(fromUserId))
        CopyField(line.from, from->GetNickname());
    if (IUserItem* to = users.FindUserById(toUserId))
        CopyField(line.to, to->GetNickname());
    CopyField(line.text, text);
    line.colour = colour;
    m_host.AddChatLine(line);
}

// False when there is no lobby or it does not offer this interface; the caller then has to show
// the words itself.
bool CRoomCore::TellLobbyLoginEnded(const std::string& text, bool elsewhere)
{
    IUnknownEx* host = m_data->GetRoomStartInfo().lobby;
    auto* end = host ? static_cast<ILobbyLoginEnd*>(host->QueryInterface(&IID_ILobbyLoginEnd, VER_ILobbyLoginEnd))
                     : nullptr;
    if (!end)
        return false;
    end->OnServerEndedLogin(text.c_str(), elsewhere);
    return true;
}

// Asks the host for the interface on each call and gives null without a lobby or without the
// interface, so callers test the result.
ILobby* CRoomCore::Lobby()
{
    IUnknownEx* host = m_data->GetRoomStartInfo().lobby;
    return host ? static_cast<ILobby*>(host->QueryInterface(&IID_ILobby, VER_ILobby)) : nullptr;
}

// The number under which the lobby knows this room: match rooms go by lobbyRoomKey, others by
// roomId. The watch compares it with the lobby's active room.
DWORD CRoomCore::RoomKey() const
{
    return StartInfo().isMatchRoom ? StartInfo().lobbyRoomKey : StartInfo().roomId;
}

void CRoomCore::SendRoomEvent(DWORD code, DWORD roomId, BYTE flag)
{
    if (IGameRoomSink* sink = StartInfo().sink)
    {
        // The event lives on the stack, so the sink may use the pointer only during the call.
        tagRoomEvent event;
        event.code = code;
        event.roomId = roomId;
        event.flag = flag;
        sink->OnRoomEvent(&event);
    }
}

void CRoomCore::ReportClosed(BYTE reEnter)
{
    SendRoomEvent(kRoomEventClosed, RoomKey(), reEnter);
}

// State 1 means the entry succeeded and 2 that it was refused; any other value is ignored.
void CRoomCore::OnEnterResult(int state, const std::string& text)
{
    const tagRoomStartInfo& start = StartInfo();
    if (state == 2)
    {
        // Stopped first, or the watch could find the link ended and close the room while the
        // player still reads the notice.
        KillTimer(kTimerWatch);
        m_host.HideLoading();
        // The room closes once the notice is read; it does not wait inside the packet's handler.
        const bool match = start.isMatchRoom != 0;
        // A text of one byte or none counts as no words, and the room closes at once.
        if (text.size() > 1)
            AskLater(Gbk("信息提示"), text, [this, match](int) { m_host.CloseRoomWithoutWaiting(match); }, 0, 20, 1);
        else
            m_host.CloseRoomWithoutWaiting(match);
        return;
    }
    if (state != 1)
        return;
    m_entered = true;
    if (ILobby* lobby = Lobby())
        lobby->ResetRoomRetry(start.roomId);
    if (start.isMatchRoom)
    {
        // A match room enters again for further tables, so a game that already runs is left alone.
        if (m_channel && !m_channel->IsGameRunning())
            m_channel->StartGame();
        if (m_signUp)
        {
            m_signUp->SetWaiting(true);
            m_signUp->UpdatePanel(0);
        }
    }
    m_host.HideLoading();
    m_host.ShowRoomWindows();
    SendRoomEvent(kRoomEventLoggedOn, StartInfo().roomId);
    // Asks for a seat at once, naming no table, but only if EnterRoom was given a flag and the
    // room is neither locked nor of a match kind. A refusal without words stays silent.
    if (m_enterFlag && !m_data->IsSettingsLocked() && !start.isMatchRoom && !m_data->IsMatchKindRoom())
    {
        std::string message;
        if (!m_users->RequestSitDown(kNoTable, kNoTable, message) && !message.empty())
            ShowNotice(Gbk("信息提示"), message, false, 0, 0, 3, 0, 0);
    }
}

// Handles one system record according to its sub code; unknown codes are ignored. The record is
// the caller's, so whatever is used after this call is copied.
void CRoomCore::OnSystemMessage(WORD sub, const std::uint8_t* record, std::size_t size)
{
    switch (sub)
    {
    case 100:
    {
        platform::ByteReader r(record, size);
        WORD flags = 0, length = 0;
        r.ReadU16LE(flags);
        r.ReadU16LE(length);
        if (!r.Ok())
            return;
        const char* t = reinterpret_cast<const char*>(record + 4);
        // The two fields read above prove that size is at least 4, so size - 4 cannot wrap. The
        // text ends at its first NUL or at the end of the record; the length field does not limit
        // it.
        const std::string text(t, strnlen(t, size - 4));
        // The low flags are independent: 0x0001 adds a chat line, 0x0002 shows a notice, and
        // 0x0003 does both.
        if (flags & 0x0001)
        {
            tagChatLine line;
            line.kind = 1;
            CopyField(line.text, text);
            line.colour = 0x0054FF;
            m_host.AddChatLine(line);
        }
        // A notice that comes with the end of the room (the player is sent out) tells why the
        // room goes: it stands over the lobby, not the room. Posted as any: it comes before the
        // lobby hears of the close.
        const bool closing = (flags & (0x1000 | 0x4000)) != 0;
        // The end of the account's log-in is the lobby's to tell: it shows the words once, from
        // whichever server told it first, and ends its log-in with every room of it.
        if (closing && (flags & kSystemLoginEnded) && TellLobbyLoginEnded(text, (flags & kSystemLoginElsewhere) != 0))
            flags &= static_cast<WORD>(~0x0002);
        // The bit is already cleared if the lobby took over telling the words, so the player does
        // not read them twice.
        if (flags & 0x0002)
            Post([this, text, closing] {
                if (closing)
                    m_host.ShowClosingNotice(Gbk("信息提示"), text, std::string(), std::string(), 3);
                else
                    ShowNotice(Gbk("信息提示"), text, false, 0, 0, 3, 0, 0);
            });
        if (closing)
        {
            // The running game is closed before the link and the room it belongs to.
            if (IsGameRunning())
                m_channel->CloseGame(true);
            if (StartInfo().isMatchRoom && m_signUp)
                m_signUp->SetQuitFlag(true);
            m_protocol->Close();
            m_host.CloseRoomWithoutWaiting(StartInfo().isMatchRoom != 0);
        }
        return;
    }
    case 103:
        m_host.RunMessageDialog(Bytes(record, record + size), nullptr);
        return;
    case 104:
    {
        // Effect record: text[?] at 32; DWORD user id at 800; kind at 804; effect number at 808;
        // no-chat-line flag at 816.
        platform::ByteReader r(record, size);
        DWORD userId = 0, kind = 0, number = 0, noLine = 0;
        std::string text;
        // The steps match the offsets: 32 + 768 = 800, three numbers lead to 812, and the skip of
        // 4 to 816. A record shorter than 820 bytes is dropped whole.
        r.Skip(32);
        r.ReadFixedString(text, 768);
        r.ReadU32LE(userId);
        r.ReadU32LE(kind);
        r.ReadU32LE(number);
        r.Skip(4);
        r.ReadU32LE(noLine);
        if (!r.Ok())
            return;
        IUserItem* user = m_users->GetUserManager().FindUserById(userId);
        // An unknown sender stops the effect as well as the chat line. Kind 1 gives only the line,
        // kind 4 also starts the helper.
        if (!user || (kind != 1 && kind != 4))
            return;
        if (kind == 4)
        {
            // The other player's text goes to the helper as one argument; it never becomes part
            // of a command line.
            std::string effect = text.substr(0, 260);
            // Number 7 gives the arguments "7.swf", "10" and the text. The program is a plain name
            // inside the library folder, as LoadRoomSettings made sure for a configured one.
            m_host.LaunchProgram(platform::JoinPath(m_settings.libraryFolder, m_settings.fireworksExe),
                                 {std::to_string(number) + ".swf", "10", effect});
        }
        if (noLine == 0)
        {
            tagChatLine line;
            line.kind = 4;
            CopyField(line.from, user->GetNickname());
            CopyField(line.text, text);
            line.colour = 0x0000FF;
            m_host.AddChatLine(line);
        }
        return;
    }
    case 105:
    case 106:
        // The two codes differ only in the first argument: 105 gives 0 and 106 gives 1.
        m_host.ShowLinkMessage(sub == 105 ? 0 : 1, Bytes(record, record + size));
        return;
    default:
        return;
    }
}

// Puts the user, the room and the error code into a query string for the host to send. The fixed
// parts take 26 characters and each number at most 11 for 32-bit values, so 96 bytes hold it.
void CRoomCore::ReportNetError(int code, int kind)
{
    char query[96];
    std::snprintf(query, sizeof query, "userid=%ld&roomid=%ld&errorcode=%d", static_cast<long>(StartInfo().userId),
                  static_cast<long>(StartInfo().roomId), code);
    m_host.ReportHttp(kind, query);
}

// Decides whether the link is lost: quiet for longer than receiveTimeout, ended, or failed. With
// the default of 45, 45 seconds of silence still pass and 46 do not. What follows depends on
// whether the room is the lobby's active one, is a match room, and was logged in.
void CRoomCore::OnConnectionWatch()
{
    const DWORD elapsed = NowSeconds() - m_protocol->GetLastActivityTime();
    const int state = m_protocol->GetState();
    const DWORD limit = static_cast<DWORD>(m_settings.receiveTimeout);
    if (elapsed <= limit && state != kLinkEnded && state != kLinkFailed)
        return;
    if (m_settings.debugLog)
    {
        char line[128];
        std::snprintf(line, sizeof line, Gbk("时间时隔已经超出%d秒范围----现值为%d").c_str(), m_settings.receiveTimeout,
                      static_cast<int>(elapsed));
        Trace(line);
    }
    const DWORD key = RoomKey();
    // From here the loss is dealt with once; a further round would ask the player again while the
    // first question is open.
    StopLinkTimers();
    ILobby* lobby = Lobby();
    // Without a lobby, or with another room active there, the player is told nothing and the room
    // is not closed here.
    if (!lobby || static_cast<DWORD>(lobby->GetActiveRoom()) != key)
        return;
    // Only silence is reported; a link that ended within the limit is not.
    if (elapsed > limit)
        ReportNetError(9, 0);
    m_host.CloseInfoBoxes();
    // After a forced quit in this game the loss is expected, so the room closes without a
    // question.
    if (m_forceQuitSent && StartInfo().gameId == 100)
    {
        m_protocol->Close();
        m_host.CloseRoomWithoutWaiting(false);
        return;
    }
    if (!StartInfo().isMatchRoom)
    {
        // Without a log-in there is nothing to resume, so the player gets a notice and the room
        // closes below. After a log-in the player is asked, and the answer does the closing.
        if (!m_protocol->IsLoggedIn())
        {
            // The room closes right after it: the notice stands over the lobby.
            m_host.ShowClosingNotice(Gbk("信息提示"), Gbk("对不起，读取游戏房间信息失败，请稍候重试，或者到其他游戏房间游戏！"),
                                     std::string(), std::string(), 3);
            lobby->ResetRoomRetry(key);
        }
        else
        {
            // Asked without waiting (this is a timer's callback); the answer closes the room.
            AskLater(Gbk("信息提示"), Gbk("与服务器的链接断开，您必须重新进入房间，选择“确定”自动重新登录。"),
                     [this, key](int answer)
                     {
                         const bool again = answer == kAnswerYes;
                         // The lobby is asked for again because the answer can come much later. If
                         // another room is active by then, this one is not closed here, and a yes
                         // only asks the lobby to enter the old room.
                         ILobby* now = Lobby();
                         if (now && static_cast<DWORD>(now->GetActiveRoom()) != key)
                         {
                             if (again)
                                 now->EnterRoom(key);
                             return;
                         }
                         // The old link and room are closed before the lobby enters the same room
                         // again.
                         m_protocol->Close();
                         m_host.CloseRoomWithoutWaiting(false);
                         if (again && now)
                             now->EnterRoom(key);
                     });
            return;
        }
    }
    // Reached by match rooms and by rooms that never logged in.
    m_protocol->Close();
    m_host.CloseRoomWithoutWaiting(StartInfo().isMatchRoom != 0);
}

// Sends a heartbeat once nothing has arrived for longer than heartbeatTimeout, then waits 10
// seconds; otherwise it looks again in 5. With the default of 15, last data at second 100 and a
// check at 116 give 16 > 15, so one is sent.
void CRoomCore::OnHeartbeatTimer()
{
    KillTimer(kTimerHeartbeat);
    const DWORD last = m_protocol->GetLastReceiveTime();
    // Zero means that nothing has been received yet; taken as a time it would look like an endless
    // silence.
    if (last != 0 && NowSeconds() - last > static_cast<DWORD>(m_settings.heartbeatTimeout))
    {
        if (m_settings.debugLog)
        {
            char line[128];
            std::snprintf(line, sizeof line, Gbk("超过%d秒没有收到心跳,主动发送心跳包\n").c_str(), m_settings.heartbeatTimeout);
            Trace(line);
        }
        (void)m_protocol->SendData(ROOM_MAIN_KEEPALIVE, KEEPALIVE_SUB_HEARTBEAT);
        SetTimer(kTimerHeartbeat, std::chrono::milliseconds(10000));
    }
    else
        SetTimer(kTimerHeartbeat, std::chrono::milliseconds(5000));
}

// The result of the send is ignored: a broken link is the watch's to notice.
void CRoomCore::OnRoomReadyTimer()
{
    (void)m_protocol->SendData(ROOM_MAIN_USER, USER_SUB_ROOM_READY);
}

// Cuts the link at once, then offers to install the game. The resource error event goes out only
// after the answer, and for a no just as for a yes.
void CRoomCore::OnGameResourceError(int code)
{
    m_protocol->Close();
    char text[200];
    std::snprintf(text, sizeof text, Gbk("游戏资源加载失败，请尝试重新安装游戏!是否现在安装？(%d)%d").c_str(), code, 0);
    AskLater(Gbk("信息提示"), text,
             [this](int answer)
             {
                 if (answer == kAnswerYes)
                     if (ILobby* lobby = Lobby())
                         DownloadRoomGame(*lobby, StartInfo());
                 SendRoomEvent(kRoomEventResourceError, StartInfo().roomId);
             });
}

} // namespace room
