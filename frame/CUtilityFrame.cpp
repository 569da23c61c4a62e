// Frame object 3: the frame's state for the game and the forms.
#include "frame/CUtilityFrame.h"

#include "frame/CClientKernel.h"
#include "frame/FrameText.h"
#include "platform/ByteWriter.h"
#include "platform/Log.h"

namespace TXR
{

// Gives the game and the forms the client kernel's state and sends their requests through it. Game
// timer ids are first moved clear of the kernel's own by EngineTimerOf. Sound and music settings
// go through ReadOption and WriteOption, which select the host's option file before each access.
// ConfirmExit and ConfirmLeave either put a question in the warning box or end in CloseAndExit,
// which closes the kernel and sets the exit flag.
int CUtilityFrame::EngineTimerOf(UINT gameId)
{
    // Game ids move up by 100, past the kernel's timers 1 to 99: 0 becomes 100, and 65435 becomes
    // 65535, the highest 16-bit id.
    if (gameId <= 0xFFFFu - 100u)
        return static_cast<int>(gameId + 100u);
    // The frame's own forms reach the kernel's timers 2 to 4 through these three ids.
    if (gameId >= 65438u && gameId <= 65440u)
        return static_cast<int>(gameId + 100u - 65536u);
    // The range above turns 65438 into 2 and 65440 into 4. What is left is 65436 and 65437, which
    // would wrap to 0 and 1, and ids above 65440.
    return -1;
}

tagUserData* CUtilityFrame::GetUserByChair(WORD chair)
{
    return m_kernel.GetUserByChair(chair);
}

tagUserData* CUtilityFrame::GetOwnUser()
{
    return m_kernel.GetOwnUser();
}

tagUserData* CUtilityFrame::SearchUserByID(DWORD userId)
{
    return m_kernel.SearchUser(userId);
}

WORD CUtilityFrame::GetMatchBaseScore()
{
    return m_kernel.Forms().MatchBaseScore();
}

bool CUtilityFrame::StartGameTimer(WORD chair, UINT id, UINT elapseMs, bool countdown)
{
    const int timer = EngineTimerOf(id);
    if (timer < 0)
    {
        LAND_LOG(platform::LogLevel::Warning, "frame", "game timer id %u would wrap onto the frame's timers; refused",
                 id);
        return false;
    }
    return m_kernel.StartGameTimer(chair, static_cast<UINT>(timer), elapseMs, countdown);
}

bool CUtilityFrame::StopGameTimer(UINT id)
{
    const int timer = EngineTimerOf(id);
    // The test must come first: -1 cast to UINT has the low 16 bits 65535, which is the engine id
    // of game timer 65435.
    return timer >= 0 && m_kernel.StopGameTimer(static_cast<UINT>(timer));
}

WORD CUtilityFrame::ChairToViewSeat(WORD chair)
{
    return m_kernel.ChairToViewSeat(chair);
}

WORD CUtilityFrame::GetGameGenre()
{
    return m_kernel.GetGameGenre();
}

const WORD* CUtilityFrame::GetRoomWords()
{
    return m_kernel.GetRoomWords();
}

bool CUtilityFrame::IsWatcher()
{
    return m_kernel.IsLookingOn();
}

bool CUtilityFrame::IsWatchPermitted()
{
    return m_kernel.IsWatchPermitted();
}

bool CUtilityFrame::GetWatchOption()
{
    const bool allow = m_kernel.Host().ReadOption("GameOption", "AllowLookon", 0) != 0;
    // Copied into the kernel so that its own flag matches the stored option. A missing key reads
    // as 0, not allowed.
    m_kernel.SetOwnLookonOption(allow);
    return allow;
}

bool CUtilityFrame::SetWatchOption(DWORD userId, bool allow)
{
    // User id 0 also changes the player's own option, in the kernel and in the option file;
    // another id only sends the request below.
    if (userId == 0)
    {
        m_kernel.SetOwnLookonOption(allow);
        WriteOption("GameOption", "AllowLookon", allow ? 1 : 0);
    }
    // A looker-on tells the room nothing, though with id 0 his own option has been saved by now.
    if (!m_kernel.IsLookingOn())
    {
        // Four bytes of user id and one of permission; the last three stay zero from the
        // initialiser.
        std::uint8_t record[8] = {};
        platform::ByteWriter w(record, sizeof record);
        w.WriteU32LE(userId);
        w.WriteU8(allow ? 1 : 0);
        m_kernel.SendServer(MAIN_FRAME, SUB_FRAME_LOOKON, record, sizeof record);
    }
    return true;
}

WORD CUtilityFrame::GetPendingPropID()
{
    return m_kernel.GetPendingPropID();
}

void CUtilityFrame::SetPendingPropID(WORD id)
{
    m_kernel.SetPendingPropID(id);
}

std::int64_t CUtilityFrame::GetFrameValue64()
{
    return m_kernel.GetFrameValue64();
}

WORD CUtilityFrame::GetMeTableID()
{
    return m_kernel.GetOwnTable();
}

WORD CUtilityFrame::GetMeChairID()
{
    return m_kernel.GetOwnChair();
}

WORD CUtilityFrame::GetReservedID()
{
    return m_kernel.GetReservedID();
}

void CUtilityFrame::RequestSitDown(WORD chair)
{
    const tagUserData* own = m_kernel.GetOwnUser();
    if (!own || !m_kernel.GetSendFrame())
        return;
    std::uint8_t record[4];
    platform::ByteWriter w(record, sizeof record);
    // The table comes from the player's own record, so the request can only name a chair at his
    // present table.
    w.WriteU16LE(own->table);
    w.WriteU16LE(chair);
    m_kernel.SendChannel(IPC_MAIN_COMMAND, IPC_SUB_SIT_REQUEST, record, sizeof record);
}

WORD CUtilityFrame::GetServerMode()
{
    return m_kernel.GetServerMode();
}

BYTE CUtilityFrame::GetGameState()
{
    return m_kernel.GetGameState();
}

void CUtilityFrame::SetGameState(BYTE status)
{
    m_kernel.SetGameState(status);
}

bool CUtilityFrame::GetRoomFlag4()
{
    return m_kernel.GetRoomFlag4();
}

int CUtilityFrame::GetFlagLevel()
{
    return m_kernel.GetFlagLevel();
}

const char* CUtilityFrame::GetFlagTitle()
{
    // The room's records end with the seat record's flags: no record names the room's flag.
    return "";
}

void CUtilityFrame::SetCloseConfirmText(const char* text)
{
    if (text && m_kernel.Forms().HasTitleBar())
        m_kernel.Forms().SetCloseText(text);
}

bool CUtilityFrame::IsPlayingConnected()
{
    const tagUserData* own = m_kernel.GetOwnUser();
    IChannelPort* channel = m_kernel.GetChannel();
    // The kernel may have no own user or no channel, so both are tested before they are used.
    return own && channel && channel->IsConnected() && own->status == USER_PLAYING;
}

// Returns false on every path: either the warning box now asks the player, or the exit has already
// been started here. A caller must not take false to mean that the game stays open.
bool CUtilityFrame::ConfirmExit()
{
    const tagUserData* own = m_kernel.GetOwnUser();
    IChannelPort* channel = m_kernel.GetChannel();
    IFrameForms& forms = m_kernel.Forms();
    // Without an own user or a live connection no question is asked and the exit goes through at
    // once.
    if (own && channel && channel->IsConnected() && (own->status == USER_PLAYING || m_kernel.IsMatchRoom()))
    {
        if (!m_kernel.IsMatchRoom())
        {
            forms.SetWarning(Gbk("你正在游戏中,强行退出将被扣更多积分,确实要强退吗?"), 0, 0);
            forms.ShowWarning();
            return false;
        }
        // In a match room the question comes only while the match state is 0 or 1, whatever the
        // player's status; from 2 on, or without a match holder, the code falls through to the
        // exit.
        if (forms.HasMatchHolder() && forms.MatchState() < 2)
        {
            forms.SetWarning(Gbk("你正在比赛中,确实要退出比赛吗?"), 0, 0);
            forms.ShowWarning();
            return false;
        }
    }
    CloseAndExit();
    return false;
}

bool CUtilityFrame::LeaveForNotStarting()
{
    // Only a leave that happens at once is explained; one that still asks the player is his own.
    const tagUserData* own = m_kernel.GetOwnUser();
    if (own && own->status != USER_PLAYING && !m_kernel.IsMatchRoom())
    {
        std::uint8_t record[4];
        platform::ByteWriter(record, sizeof record).WriteU32LE(kLeaveNotStarted);
        // Must go out before ConfirmExit, which in this case closes the channel at once.
        m_kernel.SendChannel(IPC_MAIN_COMMAND, IPC_SUB_LEAVE_REASON, record, sizeof record);
    }
    return ConfirmExit();
}

bool CUtilityFrame::ConfirmLeave(const char* text)
{
    // Unlike ConfirmExit, this has no rule for match rooms: only a connected player in a running
    // game is asked, with the caller's text.
    if (IsPlayingConnected())
    {
        m_kernel.Forms().SetWarning(text ? text : "", 0, 0);
        m_kernel.Forms().ShowWarning();
        return false;
    }
    CloseAndExit();
    return false;
}

void CUtilityFrame::CloseApp()
{
    CloseAndExit();
}

bool CUtilityFrame::CloseKernel()
{
    return m_kernel.Close();
}

void CUtilityFrame::CloseAndExit()
{
    // Close comes first because it may still send the match quit over the channel; the flag then
    // lets the loop end.
    m_kernel.Close();
    m_kernel.Host().SetExitFlag();
}

void CUtilityFrame::HideWarning()
{
    m_kernel.Forms().HideWarning();
}

void CUtilityFrame::WriteOption(const char* section, const char* key, int value)
{
    m_kernel.Host().SelectOptionFile();
    m_kernel.Host().WriteOption(section, key, value);
}

int CUtilityFrame::ReadOption(const char* section, const char* key, int def)
{
    m_kernel.Host().SelectOptionFile();
    return m_kernel.Host().ReadOption(section, key, def);
}

void CUtilityFrame::SetEnableSound(bool on)
{
    // Only stores the setting; sound already playing is not touched here.
    WriteOption("Sound", "EnableSound", on ? 1 : 0);
}

void CUtilityFrame::SetSoundVolume(int volume)
{
    WriteOption("Sound", "SoundVolume", volume);
}

void CUtilityFrame::SetEnableMusic(bool on)
{
    WriteOption("Music", "EnableMusic", on ? 1 : 0);
}

void CUtilityFrame::SetMusicVolume(int volume)
{
    WriteOption("Music", "MusicVolume", volume);
}

bool CUtilityFrame::GetEnableSound()
{
    // The last argument is the value for a missing key: sound and music start switched on, both
    // volumes at 50.
    return ReadOption("Sound", "EnableSound", 1) != 0;
}

bool CUtilityFrame::GetEnableMusic()
{
    return ReadOption("Music", "EnableMusic", 1) != 0;
}

int CUtilityFrame::GetSoundVolume()
{
    return ReadOption("Sound", "SoundVolume", 50);
}

int CUtilityFrame::GetMusicVolume()
{
    return ReadOption("Music", "MusicVolume", 50);
}

void CUtilityFrame::FlashGameWindow()
{
    // A window the player is already using is not flashed.
    if (!m_kernel.Host().IsWindowActive())
        m_kernel.Host().FlashWindow();
}

void CUtilityFrame::OpenPage(int kind)
{
    int code = 0;
    // Kinds 1, 2 and 3 go out as codes 23, 24 and 11; another kind sends nothing.
    switch (kind)
    {
    case 1:
        code = 23;
        break;
    case 2:
        code = 24;
        break;
    case 3:
        code = 11;
        break;
    default:
        return;
    }
    std::uint8_t record[4];
    platform::ByteWriter(record, sizeof record).WriteI32LE(code);
    m_kernel.SendChannel(IPC_MAIN_COMMAND, IPC_SUB_OPEN_PAGE, record, sizeof record);
}

void CUtilityFrame::HideQueueForm()
{
    IFrameForms& forms = m_kernel.Forms();
    // The form's existence is tested before its visibility, and ShowQueue runs only on a real
    // change, so repeated calls have no effect.
    if (forms.HasQueueForm() && forms.IsQueueVisible())
        forms.ShowQueue(false);
}

void CUtilityFrame::ShowQueueForm()
{
    IFrameForms& forms = m_kernel.Forms();
    if (forms.HasQueueForm() && !forms.IsQueueVisible())
        forms.ShowQueue(true);
}

bool CUtilityFrame::IsQueueFormVisible()
{
    return m_kernel.Forms().HasQueueForm() && m_kernel.Forms().IsQueueVisible();
}

} // namespace TXR
