// CRoomCore: the window-free half of a room: it owns the link to the room server, the room data,
// the user side and the table model, runs the room's timers and handles its events. The room
// window (or a test) implements IRoomHost and drives it on one dispatcher thread.
#pragma once

#include "room/core/RoomData.h"
#include "room/core/RoomProtocol.h"
#include "room/core/RoomSeams.h"
#include "room/core/RoomTypes.h"
#include "room/core/TableInfo.h"
#include "room/core/UserInfo.h"

#include "platform/Clock.h"
#include "platform/UiDispatcher.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

class IClientSocket;

namespace room
{

// The room's settings: the cfg file beside the room library and the folders it uses.
struct RoomSettings
{
    int heartbeatTimeout = 15;             // [netcheck] hbtimeout, seconds
    int receiveTimeout = 45;               // [netcheck] time, seconds
    bool tryBrowserProxy = false;          // [netcheck] firstie
    bool debugLog = false;                 // [system] debug = 1: protocol trace
    std::string fireworksExe = "Flash.exe"; // [flash] exeName, a plain file name
    std::string libraryFolder;             // where helper programs live
    std::string traceFolder;               // "log/log" goes below it (the user's state folder)
    std::string localDataFolder;           // RoomConfig.xml's folder when no lobby gives one
    std::string desktopProxyList;          // the desktop's proxy list ("host:port" or entries)
};

// The desktop's HTTP proxy as "host:port", from http_proxy (or HTTP_PROXY): the scheme, any
// credentials and any path are left out. Empty when none is set.
[[nodiscard]] std::string DesktopProxyFromEnvironment();

// Reads the cfg file (ini). Missing keys keep their defaults; the desktop proxy comes from the
// environment.
[[nodiscard]] RoomSettings LoadRoomSettings(const std::string& cfgPath);

// Appends "<%y-%m-%d %H:%M:%S>\t<text>\n" to `path` (creating folders and the file); false when
// it cannot be written.
bool WriteRoomLog(const std::string& text, const std::string& path);

// Room timer ids.
inline constexpr unsigned kTimerWatch = 101;
inline constexpr unsigned kTimerHeartbeat = 102;
inline constexpr unsigned kTimerRoomReady = 103;

class CRoomCore
{
public:
    // Makes the room socket; returns an object holding one reference, or null.
    using SocketFactory = std::function<IClientSocket*(platform::IUiDispatcher&, const platform::IClock&)>;

    // `ui`, `clock` and `host` are borrowed and must outlive the core. Everything runs on the
    // dispatcher thread of `ui`.
    CRoomCore(platform::IUiDispatcher& ui, const platform::IClock& clock, IRoomHost& host, RoomSettings settings);
    ~CRoomCore();
    CRoomCore(const CRoomCore&) = delete;
    CRoomCore& operator=(const CRoomCore&) = delete;

    // Borrowed seams, set before InitRoom; each may be null.
    void SetGameChannel(IRoomGameChannel* channel) { m_channel = channel; }
    void SetMatchSignUp(IMatchSignUp* signUp) { m_signUp = signUp; }
    void SetSocketFactory(SocketFactory factory) { m_socketFactory = std::move(factory); }

    // Copies the start record and initialises the room data, the link and the user and table
    // sides. False when one of them refuses.
    [[nodiscard]] bool InitRoom(const tagRoomStartInfo& info);
    // Connects to the room server, keeps the flag and arms timers 101, 102 and 103. False when
    // the connection cannot start; the timers are armed all the same and the watch closes the
    // room with its notice.
    [[nodiscard]] bool EnterRoom(BYTE flag);
    // The link ended (closed by the server or failed): the connection watch runs at once.
    void OnLinkEnded();
    // Stops the watch and heartbeat timers (closing the room).
    void StopLinkTimers();

    // Log-on result: 1 logged on, 2 refused with `text`.
    void OnEnterResult(int state, const std::string& text);
    // System messages for the window side (subs 100, 103, 104, 105, 106), record checked.
    void OnSystemMessage(WORD sub, const std::uint8_t* record, std::size_t size);
    // The game's table resources failed to load (code 1 tables, 2 windows).
    void OnGameResourceError(int code);
    void ReportNetError(int code, int kind);

    // Timer handlers (also called by tests through the dispatcher).
    void OnConnectionWatch();
    void OnHeartbeatTimer();
    void OnRoomReadyTimer();

    // Timers by room id; a second SetTimer of the same id replaces it.
    void SetTimer(unsigned id, std::chrono::milliseconds interval);
    void KillTimer(unsigned id);
    [[nodiscard]] bool IsTimerSet(unsigned id) const { return m_timers.count(id) != 0; }
    // Runs `task` later on the dispatcher thread unless the core is gone.
    void Post(std::function<void()> task);

    // Trace line in "log/log" when the debug flag is set.
    void Trace(const std::string& text);
    [[nodiscard]] std::string TracePath() const;

    // A notice through the host (modal: its answer).
    // The host's AskLater; `answered` is dropped when the core is gone by then. With
    // `stillOpen`, the question goes once that says no, or with the core.
    void AskLater(const std::string& title, const std::string& text, std::function<void(int)> answered, DWORD c = 0,
                  DWORD d = 0, int e = 0, std::function<bool()> stillOpen = {});
    // The host's AskWithTimeLeft; `answered` is dropped when the core is gone by then, and the
    // question goes with the core (`stillOpen` says no then).
    void AskWithTimeLeft(const std::string& title, const std::string& text, int seconds,
                         std::function<void(int)> answered, std::function<bool()> stillOpen);
    // The host's RunMessageDialog; `answered` is dropped when the core is gone by then.
    void RunMessageDialog(const std::vector<std::uint8_t>& record, std::function<void(int)> answered);
    int ShowNotice(const std::string& title, const std::string& text, bool modal, DWORD a = 0, DWORD b = 0, DWORD c = 0,
                   DWORD d = 0, int e = 0);
    // The host's ShowNoticeInFront.
    void ShowNoticeInFront(const std::string& title, const std::string& text) { m_host.ShowNoticeInFront(title, text); }
    // Adds a kind-1 line for `text` from/to users of the table (the room control's chat entry).
    void ShowChatMessage(DWORD fromUserId, const std::string& text, DWORD colour, DWORD toUserId);

    [[nodiscard]] bool IsGameRunning() const { return m_channel && m_channel->IsGameRunning(); }
    [[nodiscard]] DWORD NowSeconds() const { return static_cast<DWORD>(m_clock.NowMs() / 1000); }

    [[nodiscard]] CRoomProtocol& Protocol() { return *m_protocol; }
    [[nodiscard]] CRoomData& Data() { return *m_data; }
    [[nodiscard]] CUserInfo& Users() { return *m_users; }
    [[nodiscard]] CTableInfo& Tables() { return *m_tables; }
    [[nodiscard]] IRoomHost& Host() { return m_host; }
    [[nodiscard]] IRoomGameChannel* Channel() { return m_channel; }
    [[nodiscard]] IMatchSignUp* SignUp() { return m_signUp; }
    // The lobby's ILobby, asked of the start record's host object at each call; null without.
    [[nodiscard]] ILobby* Lobby();
    // Hands the server's words on the end of the account's log-in to the lobby (ILobbyLoginEnd);
    // false when the lobby does not take them.
    bool TellLobbyLoginEnded(const std::string& text, bool elsewhere);
    [[nodiscard]] const tagRoomStartInfo& StartInfo() const { return m_data->GetRoomStartInfo(); }
    [[nodiscard]] const RoomSettings& Settings() const { return m_settings; }
    [[nodiscard]] platform::IUiDispatcher& Ui() { return m_ui; }
    [[nodiscard]] const platform::IClock& Clock() const { return m_clock; }
    [[nodiscard]] const SocketFactory& GetSocketFactory() const { return m_socketFactory; }

    [[nodiscard]] bool IsEntered() const { return m_entered; }
    [[nodiscard]] BYTE GetEnterFlag() const { return m_enterFlag; }
    [[nodiscard]] bool IsForceQuitSent() const { return m_forceQuitSent; }
    void MarkForceQuit() { m_forceQuitSent = true; }
    // The key under which the lobby knows this room (the lobby's key in match rooms).
    [[nodiscard]] DWORD RoomKey() const;
    // Tells the lobby's sink that the room was closed: {16, 1, RoomKey(), reEnter}.
    void ReportClosed(BYTE reEnter);
    // Tells the lobby's sink that the room's game went away: {16, 4, RoomKey(), 0}.
    void ReportGameClosed() { SendRoomEvent(kRoomEventGameClosed, RoomKey()); }

private:
    void SendRoomEvent(DWORD code, DWORD roomId, BYTE flag = 0);
    // `answered`, run only while the core lives.
    [[nodiscard]] std::function<void(int)> WhileAlive(std::function<void(int)> answered) const;

    platform::IUiDispatcher& m_ui;
    const platform::IClock& m_clock;
    IRoomHost& m_host;
    RoomSettings m_settings;
    IRoomGameChannel* m_channel = nullptr;
    IMatchSignUp* m_signUp = nullptr;
    SocketFactory m_socketFactory;
    std::unique_ptr<CRoomData> m_data;
    std::unique_ptr<CRoomProtocol> m_protocol;
    std::unique_ptr<CUserInfo> m_users;
    std::unique_ptr<CTableInfo> m_tables;
    std::map<unsigned, platform::IUiDispatcher::TimerId> m_timers; // room timer id -> dispatcher id
    std::shared_ptr<bool> m_alive;                                 // posted tasks check it
    bool m_entered = false;
    BYTE m_enterFlag = 0;
    bool m_forceQuitSent = false;
};

} // namespace room
