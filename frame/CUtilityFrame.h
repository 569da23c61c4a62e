// Frame object 3: the frame's state for the game and the forms.
#pragma once

#include "frame/GameFrame.h"

namespace TXR
{

class CClientKernel;

// Holds no state of its own: every operation reads or changes the kernel, its host or its
// forms. Borrows the kernel, which outlives it. Main thread only.
class CUtilityFrame final : public IUtilityFrame
{
public:
    explicit CUtilityFrame(CClientKernel& kernel) : m_kernel(kernel) {}
    ~CUtilityFrame() = default;
    CUtilityFrame(const CUtilityFrame&) = delete;
    CUtilityFrame& operator=(const CUtilityFrame&) = delete;

    // The engine timer id of a game timer id, or -1 for an id that must not become a timer
    // (one that would wrap past 65535 onto the frame's ids, except 65438 to 65440).
    [[nodiscard]] static int EngineTimerOf(UINT gameId);

    unsigned GetType() override { return FRAME_OBJ_UTILITY; }
    int Reserved1() override { return 0; }
    tagUserData* GetUserByChair(WORD chair) override;
    tagUserData* GetOwnUser() override;
    tagUserData* SearchUserByID(DWORD userId) override;
    bool StartGameTimer(WORD chair, UINT id, UINT elapseMs, bool countdown) override;
    bool StopGameTimer(UINT id) override;
    void Reserved7() override {}
    WORD ChairToViewSeat(WORD chair) override;
    WORD GetGameGenre() override;
    const WORD* GetRoomWords() override;
    bool IsWatcher() override;
    bool IsWatchPermitted() override;
    bool GetWatchOption() override;
    bool SetWatchOption(DWORD userId, bool allow) override;
    WORD GetPendingPropID() override;
    void SetPendingPropID(WORD id) override;
    std::int64_t GetFrameValue64() override;
    WORD GetMeTableID() override;
    WORD GetMeChairID() override;
    WORD GetReservedID() override;
    void RequestSitDown(WORD chair) override;
    WORD GetServerMode() override;
    BYTE GetGameState() override;
    void SetGameState(BYTE status) override;
    bool GetRoomFlag4() override;
    WORD GetMatchBaseScore() override;
    void SetCloseConfirmText(const char* text) override;
    bool ConfirmExit() override;
    bool ConfirmLeave(const char* text) override;
    bool LeaveForNotStarting() override;
    void CloseApp() override;
    bool CloseKernel() override;
    void Reserved32(int) override {}
    void Reserved33(int, int, int) override {}
    void HideWarning() override;
    void SetEnableSound(bool on) override;
    void SetSoundVolume(int volume) override;
    void SetEnableMusic(bool on) override;
    void SetMusicVolume(int volume) override;
    bool GetEnableSound() override;
    bool GetEnableMusic() override;
    int GetSoundVolume() override;
    int GetMusicVolume() override;
    void FlashGameWindow() override;
    void OpenPage(int kind) override;
    int Reserved45(int) override { return 0; }
    void HideQueueForm() override;
    void ShowQueueForm() override;
    bool IsQueueFormVisible() override;
    int GetFlagLevel() override;
    const char* GetFlagTitle() override;

private:
    // The own user is playing at a connected table.
    [[nodiscard]] bool IsPlayingConnected();
    void CloseAndExit();
    void WriteOption(const char* section, const char* key, int value);
    int ReadOption(const char* section, const char* key, int def);

    CClientKernel& m_kernel; // the frame's state
};

} // namespace TXR
