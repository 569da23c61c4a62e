// CNuvoletClientManager: the logic's sink. Every event is posted to the UI thread and handled
// there (boxes included, so the logic's thread never waits on a box); the starter's commands
// are handled there too. Reconnects 10 to 20 s after any state but "connected".
#pragma once

#include "messenger/FriendListModel.h"
#include "messenger/MessengerCore.h"
#include "outside/nuvolet/NuvoletApi.h"
#include "platform/UiDispatcher.h"

#include <random>
#include <functional>
#include <string>
#include <vector>

namespace messenger
{

// What the manager needs of the windows; UI thread only.
class IMessengerUi
{
public:
    // show: shown normally and brought to the front at its position with the size 180 by 405.
    virtual void ShowFriendWindow(bool show) = 0;
    // A box with caption and text (UTF-8): style 1 a notice (result 1), 0 a question
    // (6 yes).
    virtual int Box(const std::string& caption, const std::string& text, int style) = 0;
    // The same box without waiting, for the network and command callbacks, beneath which a
    // modal loop would run the other callbacks: `answer` (may be empty) gets the result later
    // from the UI loop, and not at all once the friend window is gone.
    virtual void BoxLater(const std::string& caption, const std::string& text, int style,
                          std::function<void(int result)> answer) = 0;
    virtual CIMTreeListModel& List() = 0;
    // Hands a chat record to its window.
    virtual void ShowChatRecord(const std::vector<std::uint8_t>& record) = 0;
    virtual void CloseChat(DWORD userId) = 0;
    virtual void Quit(int code) = 0;

protected:
    ~IMessengerUi() = default;
};

class CNuvoletClientManager final : public INuvoletClientService
{
public:
    // All borrowed; `logic` may be set later with SetLogic (before Connect).
    CNuvoletClientManager(IMessengerUi& ui, platform::IUiDispatcher& dispatcher, std::uint32_t seed);

    void SetLogic(INuvoletLogic* logic) { m_logic = logic; }
    void SetStart(const NuvoletStartInfo& info, std::string address, WORD port);
    // Asks the logic to connect (UI thread).
    void Connect();
    // A starter's command (UI thread).
    void HandleCommand(const IMCommand& command);

    // INuvoletClientService, any thread.
    void OnNetState(int state) override;
    void OnLogonResult(int failed, int, int, int, int) override;
    void OnMessage(const void* data, int length) override;
    void OnSystemNotice(const char* text, int) override;
    void OnAddFriendRequest(DWORD userId, const char* name) override;
    void OnFriendStatus(DWORD userId, int status) override;
    void OnAddFriendResult(DWORD userId, const char* name, int code) override;
    void OnFriendAdded(DWORD userId) override;
    void OnFriendDeleted(DWORD userId) override;

    // The reconnect timer (0 none) and its delay, for tests.
    [[nodiscard]] platform::IUiDispatcher::TimerId ReconnectTimer() const { return m_timer; }
    [[nodiscard]] int ReconnectDelayMs() const { return m_delayMs; }

private:
    void AddFriendEntry(DWORD userId);
    void LoadLists();
    void ArmReconnect();

    IMessengerUi& m_ui;
    platform::IUiDispatcher& m_dispatcher;
    INuvoletLogic* m_logic = nullptr;
    NuvoletStartInfo m_start;
    std::string m_address;
    WORD m_port = 0;
    std::mt19937 m_random;
    platform::IUiDispatcher::TimerId m_timer = 0;
    int m_delayMs = 0;
};

// Caption and texts (UTF-8).
extern const char* const kCaptionTip;        // 温馨提示
extern const char* const kTextOnlyInGame;    // 只能在游戏中打开
extern const char* const kTextAlreadyFriend; // 该用户已经是您的好友。

} // namespace messenger
