// The lobby's part for the one room the launcher opens: it makes the room control, receives the
// room's events and gives the few lobby answers the room asks for (the active room, a retry
// reset, entering again after a lost link). No Qt in here; the window is only passed on.
#pragma once

#include "lobby/api/ILobby.h"
#include "room/core/RoomTypes.h"

#include <functional>
#include <string>

class QWidget;

namespace room
{
class IGameRoomCtrl;
}

namespace launcher
{

class LauncherRoom final : public room::IGameRoomSink, public ILobby
{
public:
    // Makes one room control holding one reference (null when none can be made).
    using Factory = std::function<room::IGameRoomCtrl*()>;
    // Runs a task later on the UI thread, after the current call has returned.
    using Post = std::function<void(std::function<void()>)>;
    // Ends the launcher with a status.
    using Exit = std::function<void(int)>;

    // `info` is the filled start record without sink and lobby; `window` (borrowed) holds the
    // room dialog of `width` x `height`.
    LauncherRoom(Factory factory, Post post, Exit exit, const room::tagRoomStartInfo& info, QWidget* window, int width,
                 int height);
    ~LauncherRoom();
    LauncherRoom(const LauncherRoom&) = delete;
    LauncherRoom& operator=(const LauncherRoom&) = delete;

    // Makes the room, creates its dialog, hands it the start record and enters. False when the
    // room refused (nothing is left open).
    [[nodiscard]] bool Open();
    // The room now open; null before Open and after Shut.
    [[nodiscard]] room::IGameRoomCtrl* Room() const { return m_room; }
    // Closes the open room quietly and lets it go.
    void Shut();
    // Told after Open made a new room (the window lays out its dialog).
    void SetOnOpened(std::function<void()> onOpened) { m_onOpened = std::move(onOpened); }

    // IUnknownEx of both interfaces; the object lives as long as the launcher.
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override;

    // IGameRoomSink: logged on; closed (leave, or enter again when the room asked for it);
    // game resources missing.
    void OnRoomEvent(const room::tagRoomEvent* event) override;

    // ILobby: the launcher shows one room, which is always the active one; the room asks to be
    // entered again after a lost link. The other slots have nothing behind them here.
    [[nodiscard]] int GetActiveRoom() override { return static_cast<int>(m_info.roomId); }
    void EnterRoom(int roomId) override;
    void ResetRoomRetry(int) override {}
    bool CheckRoomRetry(int) override { return true; }
    void SetActiveRoom(int) override {}
    int GetUrl(const tagUrlRequest*, std::string* out) override { return out ? (out->clear(), 1) : 1; }
    int OpenUrl(const tagUrlRequest*, const char*, bool) override { return 0; }
    void ShowLeftPane(bool) override {}
    int DownloadGame(int, const char*, const char*, int, int, bool) override { return 0; }
    [[nodiscard]] const char* GetLocalDataPath() override { return nullptr; }
    [[nodiscard]] const char* GetCommonDataPath() override { return nullptr; }
    [[nodiscard]] const char* GetRoamingDataPath() override { return nullptr; }
    bool AddBulletin(const char*) override { return false; }
    void ShowFastPurchase(int) override {}
    int ShowUserInfoDialog(bool) override { return 0; }
    void Reserved(int) override {}
    [[nodiscard]] const tagServerEntry* GetRandomLogonServer() override { return nullptr; }
    [[nodiscard]] const tagServerEntry* GetNextLobbyServer() override { return nullptr; }
    [[nodiscard]] const tagServerEntry* GetRandomServerEntry() override { return nullptr; }
    [[nodiscard]] bool IsBusy() override { return false; }
    int ExitLobby(bool) override { return 1; }
    bool Logon(const char*, const char*, bool, int) override { return false; }
    bool GuestLogon() override { return false; }
    int ShowLobbyWindow(int) override { return 1; }
    int SelectLobbyPage() override { return 1; }
    bool NotifyPresence(int) override { return true; }
    bool NotifyRoomPresence(const tagRoomPresence*) override { return true; }
    [[nodiscard]] bool IsFullScreen() override { return false; }
    int RefreshOnlineCount() override { return 1; }
    [[nodiscard]] int GetPlatId() override { return 0; }
    [[nodiscard]] int GetClientId() override { return 0; }
    [[nodiscard]] const char* GetBrandTitle() override { return ""; }
    [[nodiscard]] int GetLogonState() override { return 0; }
    int EndLogonWait() override { return 0; }
    void ToggleBackPack() override {}
    void ToggleMailBox() override {}
    void UpdateRoomEntry(tagRoomEntry, bool) override {}
    void ToggleGameShop(bool) override {}
    void ToggleUserCenter() override {}

private:
    // After a close: a new room when entering again was asked for, else the launcher ends.
    void AfterClose();

    Factory m_factory;
    Post m_post;
    Exit m_exit;
    room::tagRoomStartInfo m_info;     // the template; each room gets its own copy
    room::tagRoomStartInfo m_roomInfo; // the open room's copy (the room writes into it)
    QWidget* m_window;                 // borrowed
    int m_width;
    int m_height;
    room::IGameRoomCtrl* m_room = nullptr; // one reference, or null
    bool m_entered = false;                // the open room has logged on
    bool m_enterAgain = false;             // the room asked to be entered again
    std::function<void()> m_onOpened;
};

} // namespace launcher
