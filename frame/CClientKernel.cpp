// The client kernel: channel dispatch, room facts, commands, tasks and timers.
#include "frame/CClientKernel.h"

#include "frame/FrameText.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <cstring>
#include <string_view>

namespace TXR
{

using platform::LogLevel;

// Turns the room's channel messages into calls on the game, the forms and the host, and sends the
// replies back through m_send. OnChannelMessage picks a handler by main code: relayed server
// packets go on to OnServerPacket, the seat record fills the own user, table and chair, and
// commands start or end the frame. Game and frame timers share one map from timer id to chair,
// which OnEngineTimer uses to route each call.
bool ParseChannelTokens(const char* commandLine, ChannelTokens& out)
{
    // A command line that begins with a quote is refused and out stays as it was.
    if (!commandLine || commandLine[0] == '"')
        return false;
    ChannelTokens tokens;
    bool haveRoom = false;
    bool haveExt = false;
    std::string_view rest(commandLine);
    while (!rest.empty())
    {
        const std::size_t space = rest.find(' ');
        // When no space is left, find gives npos and substr takes the whole remainder as the last
        // word.
        const std::string_view word = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        constexpr std::string_view kRoom = "/RoomToken:";
        constexpr std::string_view kExt = "/ExtToken:";
        // The first token of each kind wins. "/RoomToken:a /ExtToken:b /RoomToken:c" gives a and
        // b.
        if (!haveRoom && word.starts_with(kRoom))
        {
            tokens.roomToken = word.substr(kRoom.size());
            haveRoom = true;
        }
        else if (!haveExt && word.starts_with(kExt))
        {
            tokens.extToken = word.substr(kExt.size());
            haveExt = true;
        }
    }
    // Reached even when no token was found, so true means the line was read and the caller must
    // check for empty tokens.
    out = std::move(tokens);
    return true;
}

// Both are kept by reference and must outlive the kernel.
CClientKernel::CClientKernel(IFrameHost& host, IFrameForms& forms) : m_host(host), m_forms(forms) {}

void CClientKernel::LoadTables(const std::string& folder)
{
    m_ranks.Load(platform::JoinPath(folder, "GameRank.ini"));
    m_props.Load(platform::JoinPath(folder, "GameProp.ini"));
}

void CClientKernel::OnChannelMessage(WORD main, WORD sub, const void* data, WORD size)
{
    // Held through the whole dispatch, so a message is handled completely before the next one or
    // OnChannelLost.
    std::lock_guard guard(m_lock);
    // Lets the handlers treat an empty message as null data, whatever pointer came with it.
    if (size == 0)
        data = nullptr;
    switch (main)
    {
    case IPC_MAIN_SOCKET:
        if (sub == IPC_SUB_SOCKET_READ)
            OnSocketRead(sub, data, size);
        break;
    case IPC_MAIN_ROOM:
        OnRoomMessage(sub, data, size);
        break;
    case IPC_MAIN_TABLEUSER:
        OnTableUser(sub, data, size);
        break;
    case IPC_MAIN_COMMAND:
        OnCommand(sub, data, size);
        break;
    case IPC_MAIN_TASK:
        OnTask(sub, data, size);
        break;
    default:
        LAND_LOG(LogLevel::Trace, "frame", "channel message %u/%u (%u bytes) ignored", main, sub, size);
        break;
    }
}

void CClientKernel::OnChannelLost()
{
    std::lock_guard guard(m_lock);
    LAND_LOG(LogLevel::Warning, "frame", "the room closed the channel; the game ends");
    if (m_channel)
        m_channel->Close();
    Close();
    m_host.SetExitFlag();
}

void CClientKernel::OnSocketRead(WORD, const void* data, WORD size)
{
    // Checked before the head is subtracted below, since a shorter size would wrap round in a
    // WORD. It also comes before the game check, so a headless packet ends the frame even with no
    // game present.
    if (size < kServerHeadSize)
    {
        // A relayed packet without its head: the room is confused, so the game ends.
        LAND_LOG(LogLevel::Warning, "frame", "server packet of %u bytes has no head; the game ends", size);
        Close();
        m_host.SetExitFlag();
        return;
    }
    if (!m_game)
        return;
    platform::ByteReader in(data, size);
    WORD main = 0;
    WORD sub = 0;
    in.ReadU16LE(main);
    in.ReadU16LE(sub);
    const WORD payloadSize = static_cast<WORD>(size - kServerHeadSize);
    // A packet that is all head is passed on with null and size 0.
    OnServerPacket(main, sub, payloadSize ? static_cast<const std::uint8_t*>(data) + kServerHeadSize : nullptr,
                   payloadSize);
}

void CClientKernel::OnRoomMessage(WORD sub, const void* data, WORD size)
{
    switch (sub)
    {
    case IPC_SUB_ROOM_SEAT:
    {
        RoomSeat seat;
        // Read into a local record first, so a refused one leaves the current seat facts
        // untouched.
        if (!ReadRoomSeat(data, size, seat))
        {
            LAND_LOG(LogLevel::Warning, "frame", "seat record of %u bytes refused (short or chair count out of 1..100)",
                     size);
            return;
        }
        m_ownUserId = seat.userId;
        m_ownTable = seat.table;
        m_ownChair = seat.chair;
        std::memcpy(m_roomWords, seat.words, sizeof m_roomWords);
        m_forms.SetSpeedTestEnabled((seat.flags & kSeatFlagSpeedTest) != 0);
        m_gameName = seat.gameName;
        m_roomName = seat.roomName;
        m_forms.UserListSetGenre(GetGameGenre());
        m_flag4 = (seat.flags & kSeatFlag4) != 0;
        m_seatReceived = true;
        // Must follow the assignments above, as the title is built from the names and the table.
        MakeTitleText();
        break;
    }
    case IPC_SUB_ROOM_EXTRA:
        if (size < 216)
            LAND_LOG(LogLevel::Trace, "frame", "room record 2/3 of %u bytes dropped", size);
        break;
    case IPC_SUB_ROOM_AVATAR_PATH:
    {
        if (size < 1024)
        {
            LAND_LOG(LogLevel::Warning, "frame", "avatar path record of %u bytes dropped", size);
            return;
        }
        // At most 1023 characters are taken from a record of at least 1024 bytes.
        const std::string url = ReadBoundedText(data, size, 1023);
        if (!url.empty())
            m_forms.AvatarUrl(url.c_str());
        break;
    }
    case IPC_SUB_ROOM_MODE:
    {
        if (size < 258)
        {
            LAND_LOG(LogLevel::Warning, "frame", "room mode record of %u bytes dropped", size);
            return;
        }
        platform::ByteReader in(data, size);
        WORD mode = 0;
        in.ReadU16LE(mode);
        // Keeps the top four bits of the word: 0x3001 gives 3.
        m_serverMode = static_cast<WORD>(mode >> 12);
        break;
    }
    default:
        break;
    }
}

// Tables count from 0 inside and from 1 in the title, so table 0 reads 第 1 桌. Without a table, or
// in a queue room, the number is left out.
void CClientKernel::MakeTitleText()
{
    std::string text;
    if (m_ownTable == kNoChair)
        text = FormatGbk("%s ［ %s ］", m_gameName.c_str(), m_roomName.c_str());
    else if (GetGameGenre() & kGenreQueue)
        text = FormatGbk("%s ［%s］", m_gameName.c_str(), m_roomName.c_str());
    else
        text = FormatGbk("%s ［%s - 第 %d 桌］", m_gameName.c_str(), m_roomName.c_str(), m_ownTable + 1);
    m_titleText = std::string(platform::GbkCut(text, 255));
    m_forms.SetTitleText(m_titleText.c_str());
}

void CClientKernel::OnCommand(WORD sub, const void*, WORD)
{
    switch (sub)
    {
    case IPC_SUB_FRAME_START:
    {
        m_ownLookon = m_host.ReadOption("GameOption", "AllowLookon", 0) != 0;
        // The queue is joined only if its form exists and is not yet showing and the user has no
        // seat data yet, so a repeated start does not send a second request while the form is up.
        if ((GetGameGenre() & kGenreQueue) && m_forms.HasQueueForm() && !m_forms.IsQueueVisible() && !m_ownUser)
        {
            m_forms.ShowQueue(true);
            SendServer(MAIN_FRAME, SUB_FRAME_QUEUE);
        }
        const BYTE allow = m_ownLookon ? 1 : 0;
        SendServer(MAIN_FRAME, SUB_FRAME_OPTION, &allow, 1);
        break;
    }
    case IPC_SUB_FRAME_SHUTDOWN:
        if (m_channel)
            m_channel->Close();
        Close();
        m_host.SetExitFlag();
        break;
    default:
        break;
    }
}

// Passes on the task records whose size fits their kind. List and progress records go through at
// any size, so their reader has to check the length itself.
void CClientKernel::OnTask(WORD sub, const void* data, WORD size)
{
    if (m_lookingOn || !m_forms.HasTaskForms())
        return;
    bool pass = false;
    switch (sub)
    {
    case IPC_SUB_TASK_LIST:
    case IPC_SUB_TASK_PROGRESS:
        pass = true;
        break;
    case IPC_SUB_TASK_REMOVE:
        pass = size == 9;
        break;
    // 38 bytes is 10 + 2 * 14, two rewards, and passes; 30 leaves 20, which 14 does not divide,
    // and is dropped.
    case IPC_SUB_TASK_REWARD:
        // 10 bytes of head and 14 per reward; a shorter record must not wrap the count.
        pass = size >= 10 && (size - 10) % 14 == 0;
        break;
    case IPC_SUB_TASK_UPDATE:
        pass = size == 12;
        break;
    default:
        break;
    }
    if (pass)
        m_forms.TaskPacket(sub, data, size);
    else
        LAND_LOG(LogLevel::Trace, "frame", "task message %u of %u bytes dropped", sub, size);
}

// Tells the room that the match is left before closing the channel. Some callers have closed the
// channel already, so closing it has to bear repetition.
bool CClientKernel::Close()
{
    if (IsMatchRoom() && m_forms.HasMatchHolder())
    {
        SendChannel(IPC_MAIN_COMMAND, IPC_SUB_MATCH_QUIT);
        m_forms.EndMatch();
    }
    if (m_channel)
        m_channel->Close();
    return true;
}

bool CClientKernel::SendServer(WORD main, WORD sub, const void* data, WORD size)
{
    if (!m_send)
        return false;
    // An empty message takes the overload without data, so the pointer is ignored when size is 0.
    return size ? m_send->SendServerPacket(main, sub, data, size) : m_send->SendServerPacket(main, sub);
}

bool CClientKernel::SendChannel(WORD main, WORD sub, const void* data, WORD size)
{
    if (!m_send)
        return false;
    return size ? m_send->SendChannelData(main, sub, data, size) : m_send->SendChannelData(main, sub);
}

// ---- Timers ----

bool CClientKernel::StartGameTimer(WORD chair, UINT id, UINT elapseMs, bool countdown)
{
    // Ids are cut to 16 bits here, in StopGameTimer and in OnEngineTimer, so all three use the
    // same key; 65537 would become 1.
    const WORD timerId = static_cast<WORD>(id);
    // A restart stops the old timer before the arguments are checked, so a refused start still
    // leaves that timer stopped.
    if (timerId != 0)
        StopGameTimer(id);
    if ((chair >= GetChairCount() && chair != kAnyChair) || elapseMs == 0)
        return false;
    // Recorded so that OnEngineTimer can tell which chair the timer belongs to.
    m_timers[timerId] = chair;
    m_host.StartEngineTimer(timerId, elapseMs, countdown);
    return true;
}

// Only a timer in the map is stopped in the engine; for any other id this returns false and does
// nothing.
bool CClientKernel::StopGameTimer(UINT id)
{
    const WORD timerId = static_cast<WORD>(id);
    const auto it = m_timers.find(timerId);
    if (it == m_timers.end())
        return false;
    m_host.StopEngineTimer(timerId);
    m_timers.erase(it);
    return true;
}

// Ids from 100 up belong to the game, which sees them less 100: 103 arrives as 3. Lower ids are
// the frame's own and go to OnFrameTimer. An id without an entry is reported with chair 0.
void CClientKernel::OnEngineTimer(int id, int remainingMs, bool countdown)
{
    const WORD timerId = static_cast<WORD>(id);
    const auto it = m_timers.find(timerId);
    const WORD chair = it == m_timers.end() ? 0 : it->second;
    if (timerId >= 100)
    {
        // A countdown has more calls to come and needs its chair again, so its entry stays until
        // it is stopped or restarted.
        if (it != m_timers.end() && !countdown)
            m_timers.erase(it); // a one-shot timer has fired
        if (m_game)
            m_game->OnGameTimer(chair, timerId - 100u, remainingMs, countdown);
        return;
    }
    // Must come before OnFrameTimer, which may start the same id again; erasing afterwards would
    // drop the new entry.
    if (it != m_timers.end())
        m_timers.erase(it);
    OnFrameTimer(chair, timerId, remainingMs, countdown);
}

bool CClientKernel::OnFrameTimer(WORD chair, UINT id, int, bool)
{
    switch (id)
    {
    case 1: // speed-test watch
        // An invalid or empty chair gives null, so a user who has left causes no message.
        if (const tagUserData* user = GetUserByChair(chair))
            SpeedTestAnswer(FormatGbk("%s网络缓慢，响应时间已超过%d秒", user->nickname, 10).c_str());
        break;
    // Ticks by starting a new one-shot second each time, and ends once the match holder is gone or
    // its state is 2.
    case 2: // match clock
        if (m_forms.HasMatchHolder() && m_forms.MatchState() != 2)
        {
            m_forms.MatchClockTick();
            StartGameTimer(kAnyChair, 2, 1000, false);
        }
        else
            StopGameTimer(2);
        break;
    case 3: // ranking refresh: the ranking list refreshes on the match messages instead
        StopGameTimer(3);
        break;
    case 4: // tab form close countdown
        // The form decides by its result whether another second follows.
        if (m_forms.TabCountdownTick())
            StartGameTimer(kAnyChair, 4, 1000, false);
        else
            StopGameTimer(4);
        break;
    default:
        break;
    }
    return false;
}

// ---- Lookups ----

tagUserData* CClientKernel::GetUserByChair(WORD chair) const
{
    // The first bound protects the array, the second the seats in use at this table.
    if (chair >= kMaxChairs || chair >= GetChairCount())
        return nullptr;
    return m_seats[chair];
}

// Seated users are searched before the lookers. The entries in m_lookers are read without a null
// check, so none may be null.
tagUserData* CClientKernel::SearchUser(DWORD userId) const
{
    for (WORD c = 0; c < GetChairCount() && c < kMaxChairs; ++c)
        if (m_seats[c] && m_seats[c]->userId == userId)
            return m_seats[c];
    for (tagUserData* u : m_lookers)
        if (u->userId == userId)
            return u;
    return nullptr;
}

// Rotates the chairs so that the own chair lands on a fixed view seat: 1 with two or three chairs,
// 0 with four, 2 with five, 3 with six or seven and 4 with eight. Returns 0xFFFF while the own
// user or the chair count is unknown.
WORD CClientKernel::ChairToViewSeat(WORD chair) const
{
    const WORD n = GetChairCount();
    if (!m_ownUser || n == 0)
        return 0xFFFF;
    // Adding n keeps the difference from going below zero for a valid chair. With n = 4, own chair
    // 2 and chair 3, c is 5, and (5 + 4) % 4 gives view seat 1.
    const WORD c = static_cast<WORD>(n + chair - m_ownChair);
    WORD k = 0;
    switch (n)
    {
    case 2:
    case 3:
        k = 1;
        break;
    case 4:
    case 8:
        k = 4;
        break;
    case 5:
        k = 2;
        break;
    case 6:
    case 7:
        k = 3;
        break;
    default:
        break;
    }
    return static_cast<WORD>((c + k) % n);
}

// The own line is tested by sending the current tick count; for another user the server gets both
// ids, the own one first.
void CClientKernel::StartSpeedTest(DWORD userId)
{
    const tagUserData* user = SearchUser(userId);
    if (!user)
        return;
    if (user == m_ownUser)
    {
        std::uint8_t tick[4];
        platform::ByteWriter(tick, sizeof tick).WriteU32LE(m_host.TickCount());
        SendServer(MAIN_FRAME, SUB_FRAME_PING, tick, sizeof tick);
    }
    else
    {
        std::uint8_t ids[8];
        platform::ByteWriter w(ids, sizeof ids);
        w.WriteU32LE(m_ownUserId);
        w.WriteU32LE(userId);
        SendServer(MAIN_FRAME, SUB_FRAME_PING_USER, ids, sizeof ids);
    }
    // Timer 1 is the slow-network watch in OnFrameTimer, whose text names the same 10 seconds.
    // There is one such timer, so a new test replaces the watch of the one before.
    StartGameTimer(user->chair, 1, 10000, false);
}

void CClientKernel::ChatLine(const char* text)
{
    if (m_forms.HasChat())
        m_forms.ChatSystemLine(text);
}

// The text goes to the chat if there is one. The warning box is used only when the chat is not in
// view, and it does not overwrite a warning already showing.
void CClientKernel::SpeedTestAnswer(const char* text)
{
    ChatLine(text);
    if (m_forms.HasChat() && m_forms.IsChatVisible())
        return;
    if (!m_forms.IsWarningVisible())
        ShowWarningText(text, 1, 0, true);
}

void CClientKernel::ShowWarningText(const char* text, int style, int subtype, bool show)
{
    if (!m_forms.HasWarning())
        return;
    // The text is replaced even when show is false, so a box that is already open changes too.
    m_forms.SetWarning(text, style, subtype);
    if (show)
        m_forms.ShowWarning();
}

} // namespace TXR
