#include "room/ctrl/GameChannel.h"

#include "room/core/RoomCore.h"
#include "room/core/RoomMessages.h"

#include "platform/ByteWriter.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace room
{

namespace
{

constexpr const char* kLog = "room-channel";
constexpr std::size_t kWalkLimit = 1001; // users looked at per walk of the table push
constexpr std::chrono::milliseconds kWatchInterval{1000};
constexpr std::chrono::milliseconds kKillGrace{200};

bool IsTokenChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == ':' || c == '-';
}

WORD ReadWord(std::span<const std::uint8_t> data, std::size_t at)
{
    return static_cast<WORD>(data[at] | data[at + 1] << 8);
}

DWORD ReadDword(std::span<const std::uint8_t> data, std::size_t at)
{
    return static_cast<DWORD>(data[at]) | static_cast<DWORD>(data[at + 1]) << 8 |
           static_cast<DWORD>(data[at + 2]) << 16 | static_cast<DWORD>(data[at + 3]) << 24;
}

// Writes `text` into a zero-filled field of `size` bytes, at most size - 1 of them.
void WriteField(platform::ByteWriter& w, std::string_view text, std::size_t size)
{
    const std::size_t n = std::min(text.size(), size - 1);
    w.WriteBytes(text.data(), n);
    w.WriteZeros(size - n);
}

} // namespace

std::string MakeExtToken(std::string_view host, WORD port, std::uint64_t seconds, unsigned random)
{
    std::string token;
    for (char c : host)
        if (IsTokenChar(c))
            token += c;
    token += std::to_string(port) + std::to_string(seconds) + std::to_string(random % 100);
    if (token.size() > pellucet::kMaxTokenLength)
        token.resize(pellucet::kMaxTokenLength);
    return token;
}

bool IsPlainProgramName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::vector<std::string> GameArguments(std::string_view extToken, WORD serverType, bool hideUserInfo)
{
    return {"/RoomToken:" + std::string(kRoomToken), "/ExtToken:" + std::string(extToken),
            "/ServerType:" + std::to_string(serverType), std::string("/HideUserInfo:") + (hideUserInfo ? "1" : "0")};
}

std::vector<std::uint8_t> EncodeRoomSeat(const RoomSeatFields& seat)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU32LE(seat.userId);
    w.WriteU16LE(seat.table);
    w.WriteU16LE(seat.chair);
    w.WriteU16LE(seat.gameId);
    w.WriteU16LE(seat.roomId);
    w.WriteU16LE(seat.serverType);
    w.WriteU16LE(seat.chairCount);
    w.WriteU8(seat.gameValue);
    w.WriteZeros(7);
    WriteField(w, seat.gameName, 32);
    WriteField(w, seat.roomName, 32);
    w.WriteU32LE(seat.flags);
    return out;
}

std::vector<std::uint8_t> EncodeUserEnter(const tagUserData& u)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    WriteUserHead(w, u); // the head keeps the server record's order

    // Descriptors in the game's order; one that does not fit the room left is left out.
    std::vector<std::uint8_t> item;
    auto append = [&](UserDescriptorType type, const char* field, std::size_t size) {
        item.clear();
        std::size_t n = 0;
        while (n < size && field[n] != '\0')
            ++n;
        if (!AppendUserDescriptorText(item, type, std::string_view(field, std::min(n, size - 1))))
            return;
        if (out.size() - kUserHeadSize + item.size() <= kUserDescriptorRoom)
            out.insert(out.end(), item.begin(), item.end());
    };
    append(UserDescriptorType::SecondName, u.secondName, sizeof u.secondName);
    append(UserDescriptorType::Nickname, u.nickname, sizeof u.nickname);
    item.clear();
    if (AppendUserDescriptor(item, UserDescriptorType::ChatVisibility, &u.chatVisibility, 1))
        out.insert(out.end(), item.begin(), item.end());
    append(UserDescriptorType::Text120, u.text120, sizeof u.text120);
    append(UserDescriptorType::Text88, u.text88, sizeof u.text88);
    append(UserDescriptorType::Title, u.title, sizeof u.title);
    append(UserDescriptorType::Province, u.province, sizeof u.province);
    append(UserDescriptorType::City, u.city, sizeof u.city);
    return out;
}

namespace
{

// Every channel of this process (UI thread): the games the rooms of this process started.
std::vector<CIPCChannel*>& Channels()
{
    static std::vector<CIPCChannel*> channels;
    return channels;
}

} // namespace

CIPCChannel::CIPCChannel(CRoomCore& core, GameChannelOptions options) : m_core(core), m_options(std::move(options))
{
    Channels().push_back(this);
}

CIPCChannel::~CIPCChannel()
{
    std::erase(Channels(), this);
    CloseGame(true);
    m_endpoint.reset();
}

bool CIPCChannel::IsAnotherGameRunning() const
{
    for (CIPCChannel* other : Channels())
        if (other != this && other->m_process && other->m_process->IsRunning())
            return true;
    return false;
}

bool CIPCChannel::InitChannel(std::uint64_t nowSeconds, unsigned random)
{
    const tagRoomStartInfo& info = m_core.StartInfo();
    m_extToken = MakeExtToken(FieldText(info.roomServer1.host), info.roomServer1.port, nowSeconds, random);
    std::string error;
    m_endpoint = pellucet::RoomEndpoint::Create(m_core.Ui(), *this, kRoomToken, m_extToken, &error);
    if (!m_endpoint)
    {
        LAND_LOG(platform::LogLevel::Error, kLog, "room %u: the game channel could not be made: %s", info.roomId,
                 error.c_str());
        return false;
    }
    return true;
}

pid_t CIPCChannel::GamePid() const
{
    return m_process ? m_process->Pid() : 0;
}

std::string CIPCChannel::GameProgramPath() const
{
    const std::string exe(FieldText(m_core.StartInfo().exeName));
    if (!IsPlainProgramName(exe))
        return {};
    namespace fs = std::filesystem;
    const fs::path folder = m_options.libraryFolder;
    // A game may live in a folder of its own beside the room library, named like the program.
    const fs::path own = folder / fs::path(exe).stem() / exe;
    std::error_code ec;
    if (fs::is_regular_file(own, ec))
        return own.string();
    return (folder / exe).string();
}

GameStart CIPCChannel::Start()
{
    CRoomData& data = m_core.Data();
    if (data.IsAutoSeat())
        m_core.Post([this] { m_core.Host().OnSeatNotice(2); });
    if (!m_endpoint)
        return GameStart::NotStarted;

    if (m_process && m_process->IsRunning())
    {
        if (m_endpoint->AnnouncedGamePid() != 0)
        {
            // The game raises its own window when the start comes again. A game that has not
            // connected yet gets the state when it does.
            PushState();
            (void)m_endpoint->Send(IPC_MAIN_COMMAND, IPC_SUB_FRAME_START);
            return GameStart::Resent;
        }
        LAND_LOG(platform::LogLevel::Warning, kLog, "game %d never announced itself: ending it", m_process->Pid());
        (void)m_process->Terminate(kKillGrace);
    }
    ResetGame();

    const std::string program = GameProgramPath();
    if (program.empty())
    {
        LAND_LOG(platform::LogLevel::Error, kLog, "room %u: the game program's name is not a plain file name",
                 m_core.StartInfo().roomId);
        return GameStart::NotStarted;
    }
    platform::SpawnOptions o;
    o.program = program;
    o.args = GameArguments(m_extToken, data.GetServerConfigFields().serverType, data.IsAnonymous());
    o.workingFolder = m_options.libraryFolder;
    o.extraEnv = m_options.extraEnv;
    std::string error;
    m_process = platform::Process::Start(o, &error);
    if (!m_process)
    {
        LAND_LOG(platform::LogLevel::Error, kLog, "the game %s could not start: %s", program.c_str(), error.c_str());
        return GameStart::NotStarted;
    }
    ++m_gamesStarted;
    m_endpoint->ExpectChild(m_process->Pid());
    m_watch = m_core.Ui().SetTimer(kWatchInterval, [this] { OnWatchTimer(); });
    m_watching = true;
    return GameStart::Started;
}

void CIPCChannel::StopWatch()
{
    if (m_watching)
        m_core.Ui().KillTimer(m_watch);
    m_watching = false;
}

void CIPCChannel::ResetGame()
{
    StopWatch();
    if (m_endpoint)
        m_endpoint->ExpectChild(0); // drops the peer and clears the record's game pid
    m_process.reset();
    m_held.clear();
}

void CIPCChannel::CloseGame(bool sendShutdown)
{
    if (m_process)
    {
        if (sendShutdown && IsConnected())
            (void)m_endpoint->Send(IPC_MAIN_COMMAND, IPC_SUB_FRAME_SHUTDOWN);
        if (!m_process->Wait(m_options.shutdownWait))
        {
            LAND_LOG(platform::LogLevel::Warning, kLog, "game %d did not end: killing it", m_process->Pid());
            (void)m_process->Terminate(kKillGrace);
        }
    }
    ResetGame();
}

void CIPCChannel::OnWatchTimer()
{
    if (!m_process || m_process->IsRunning())
        return;
    LAND_LOG(platform::LogLevel::Info, kLog, "game %d has ended", m_process->Pid());
    OnGameEndedByItself();
}

void CIPCChannel::OnGameEndedByItself()
{
    // A seated player whose game went away without a word: while playing, or when no other game
    // of this process runs, the seat is given up as a forced quit; else he only stands up.
    IUserItem* me = m_core.Users().GetMeUserItem();
    if (me && me->GetUserData()->table != kNoTable)
    {
        if (me->GetUserData()->status == USER_PLAYING || !IsAnotherGameRunning())
            (void)m_core.Protocol().SendForceQuit();
        else
            (void)m_core.Protocol().SendStandUp();
    }
    CloseGame(false);
    ReportGameClosed();
}

void CIPCChannel::ReportGameClosed()
{
    // The lobby closes what it showed for the game (its help page). Not sent while the room
    // itself goes: the lobby is then closing the room, and maybe itself.
    m_core.ReportGameClosed();
}

void CIPCChannel::LeaveSeat()
{
    IUserItem* me = m_core.Users().GetMeUserItem();
    if (!me || me->GetUserData()->table == kNoTable)
        return;
    if (me->GetUserData()->status == USER_PLAYING)
        (void)m_core.Protocol().SendForceQuit();
    else
        (void)m_core.Protocol().SendStandUp();
}

void CIPCChannel::RelayServerPacket(WORD main, WORD sub, const void* data, WORD size)
{
    if (!m_endpoint || size > kMaxRelayPayload || (size && !data))
        return;
    std::vector<std::uint8_t> record;
    record.reserve(4u + size);
    platform::ByteWriter w(record);
    w.WriteU16LE(main);
    w.WriteU16LE(sub);
    w.WriteBytes(data, size);
    if (IsConnected())
        (void)m_endpoint->Send(IPC_MAIN_SOCKET, IPC_SUB_SOCKET_READ, record.data(), static_cast<WORD>(record.size()));
    else
        m_held.push_back(std::move(record));
}

bool CIPCChannel::SendData(WORD main, WORD sub, const void* data, WORD size)
{
    if (!IsConnected() || size > pellucet::kMaxDataSize)
        return false;
    return size ? m_endpoint->Send(main, sub, data, size) : m_endpoint->Send(main, sub);
}

void CIPCChannel::SendUserEnter(const tagUserData& user)
{
    const std::vector<std::uint8_t> record = EncodeUserEnter(user);
    (void)SendData(IPC_MAIN_TABLEUSER, IPC_SUB_USER_ENTER, record.data(), static_cast<WORD>(record.size()));
}

void CIPCChannel::SendUserState(DWORD userId, BYTE status)
{
    std::uint8_t record[8] = {};
    platform::ByteWriter w(record, sizeof record);
    w.WriteU32LE(userId);
    w.WriteU16LE(0);
    w.WriteU8(status);
    (void)SendData(IPC_MAIN_TABLEUSER, IPC_SUB_USER_STATE, record, sizeof record);
}

void CIPCChannel::SendUserStats(DWORD userId, const std::uint8_t* stats40)
{
    if (!stats40)
        return;
    std::uint8_t record[kUserStatsSize] = {};
    platform::ByteWriter w(record, sizeof record);
    w.WriteU32LE(userId);
    w.WriteU32LE(0);
    w.WriteBytes(stats40, 40);
    (void)SendData(IPC_MAIN_TABLEUSER, IPC_SUB_USER_STATS, record, sizeof record);
}

void CIPCChannel::OnChannelMessage(const IPCPacketHead& head, std::span<const std::uint8_t> data)
{
    OnGameMessage(head.MainCmd, head.SubCmd, data);
}

void CIPCChannel::OnGameMessage(WORD main, WORD sub, std::span<const std::uint8_t> data)
{
    switch (main)
    {
    case IPC_MAIN_CHANNEL:
        if (sub == IPC_SUB_CHANNEL_CONNECT)
            OnConnect();
        else if (sub == IPC_SUB_CHANNEL_CLOSE)
            OnGameClosed();
        return;
    case IPC_MAIN_SOCKET:
        if (sub == IPC_SUB_SOCKET_SEND)
            OnSocketSend(data);
        return;
    case IPC_MAIN_COMMAND:
        OnCommand(sub, data);
        return;
    default:
        return;
    }
}

void CIPCChannel::OnChannelEnd(pellucet::ChannelEnd reason)
{
    // A game that went away without a word, or broke the framing, ended by itself; a connection
    // the room dropped itself needs nothing more.
    if (reason != pellucet::ChannelEnd::Replaced)
        OnGameEndedByItself();
}

void CIPCChannel::OnGameClosed()
{
    LeaveSeat();
    CloseGame(false);
    ReportGameClosed();
}

void CIPCChannel::OnConnect()
{
    PushState();
    const std::uint8_t zero = 0;
    (void)SendData(IPC_MAIN_COMMAND, IPC_SUB_FRAME_START, &zero, 1);

    // Packets the server sent before the game was there reach it only when the player has his
    // seat; those of a game that never took its seat are dropped.
    IUserItem* me = m_core.Users().GetMeUserItem();
    if (me && me->GetUserData()->table != kNoTable && me->GetUserData()->chair != kNoTable)
    {
        for (const std::vector<std::uint8_t>& record : m_held)
            if (!SendData(IPC_MAIN_SOCKET, IPC_SUB_SOCKET_READ, record.data(), static_cast<WORD>(record.size())))
                break;
    }
    m_held.clear();
}

void CIPCChannel::OnSocketSend(std::span<const std::uint8_t> data)
{
    if (data.size() < 4)
        return;
    const WORD main = ReadWord(data, 0);
    const WORD sub = ReadWord(data, 2);
    // The game speaks only the game protocol to the server; nothing else leaves in the
    // player's name.
    if (!IsRelayedGameMain(main))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "game %d sent server command %u/%u: dropped", GamePid(), main, sub);
        return;
    }
    if (m_core.Settings().debugLog)
    {
        char line[160];
        std::snprintf(line, sizeof line, "%s %d %s%d\n\r",
                      Gbk("发送 OnIPCSocket::IPC_SUB_SOCKET_SEND 主命令字").c_str(), main, Gbk("子命令字").c_str(), sub);
        (void)WriteRoomLog(line, (std::filesystem::path(m_core.TracePath()).parent_path() / "sendlog").string());
    }
    const std::size_t size = data.size() - 4;
    if (size > kMaxRoomBody)
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "game packet %u/%u of %zu bytes: dropped", main, sub, size);
        return;
    }
    (void)m_core.Protocol().SendData(main, sub, size ? data.data() + 4 : nullptr, static_cast<WORD>(size));
}

void CIPCChannel::OnCommand(WORD sub, std::span<const std::uint8_t> data)
{
    IUserItem* me = m_core.Users().GetMeUserItem();
    switch (sub)
    {
    case IPC_SUB_SIT_REQUEST:
    {
        if (data.size() < 4)
            return;
        const WORD table = ReadWord(data, 0), chair = ReadWord(data, 2);
        if (table == kNoTable || chair == kNoTable)
            return;
        // Posted out of the channel's callback: the request may ask (a locked table's password,
        // the look-on ticket) and a question must not wait inside it. The refusal is shown
        // without waiting.
        m_core.Post([this, table, chair] {
            std::string text;
            if (!m_core.Users().RequestSitDown(table, chair, text) && !text.empty())
                m_core.AskLater(Gbk("信息提示"), text, [](int) {});
        });
        return;
    }
    case IPC_SUB_OPEN_PAGE:
        if (data.size() >= 4)
            OpenPage(static_cast<int>(ReadDword(data, 0)));
        return;
    case IPC_SUB_USE_PROP:
        if (data.size() >= 8 && me)
            (void)m_core.Protocol().SendUseProp(me->GetUserId(), ReadDword(data, 4));
        return;
    case IPC_SUB_MATCH_QUIT:
        (void)m_core.Protocol().SendMatchGameClosed();
        return;
    case IPC_SUB_LEAVE_REASON:
        // The game goes by itself right after this: the room, which stays, tells the player why.
        // The notice does not wait, and comes in front of the lobby the desktop brings back when
        // the game's window goes.
        if (data.size() >= 4 && ReadDword(data, 0) == kLeaveNotStarted)
            m_core.ShowNoticeInFront(Gbk("信息提示"),
                                     Gbk("您处于托管状态，上一局结束后没有在规定时间内开始游戏，已离开座位。"));
        return;
    case IPC_SUB_MATCH_NEXT:
        // The game asks for the next match: the sign-up side closes the room quietly and signs
        // up again. Posted: the close ends this channel.
        if (m_core.StartInfo().isMatchRoom)
            m_core.Post([this] {
                if (IMatchSignUp* signUp = m_core.SignUp())
                    (void)signUp->OnGameQuitMatch();
                else
                    (void)m_core.Host().CloseRoomWithoutWaiting(true);
            });
        return;
    default:
        return;
    }
}

void CIPCChannel::OpenPage(int code)
{
    ILobby* lobby = m_core.Lobby();
    if (!lobby)
        return;
    // Code 23 is the game's help: the match page in match rooms (with the game id as its sub
    // id), the game's page of a match kind (game id, match type 1) in rooms whose server says
    // so, the game's help with its game id otherwise. Other codes name the page themselves.
    const auto gameId = static_cast<std::int32_t>(m_core.StartInfo().gameId);
    tagUrlRequest request{code, 0, 0, 0};
    if (code == 23 && m_core.StartInfo().isMatchRoom)
        request = {401, gameId, 0, 0};
    else if (code == 23 && m_core.Data().IsMatchKindRoom())
        request = {13, 0, gameId, 1};
    else if (code == 23)
        request = {23, 0, gameId, 0};
    (void)lobby->OpenUrl(&request, nullptr, true);
}

void CIPCChannel::PushState()
{
    SendRoomState();
    SendTableUsers();
    SendMagicList();
    SendTaskState();
    m_core.Users().SendMarquee();
}

void CIPCChannel::SendRoomState()
{
    IUserItem* me = m_core.Users().GetMeUserItem();
    if (!me)
        return;
    const tagRoomStartInfo& info = m_core.StartInfo();
    CRoomData& data = m_core.Data();
    const ServerConfig config = data.GetServerConfigFields();
    RoomSeatFields seat;
    seat.userId = me->GetUserId();
    seat.table = me->GetUserData()->table;
    seat.chair = me->GetUserData()->chair;
    seat.gameId = static_cast<WORD>(info.gameId);
    seat.roomId = static_cast<WORD>(info.roomId);
    seat.serverType = config.serverType;
    seat.chairCount = config.chairCount;
    seat.gameValue = config.gameValue;
    seat.gameName = FieldText(info.gameName);
    seat.roomName = FieldText(info.roomName);
    seat.flags = (data.IsAutoSeat() && !data.IsFullView() ? kSeatFlagAutoSeat : 0) |
                 (m_options.checkSpeed ? kSeatFlagCheckSpeed : 0) |
                 (data.IsSettingsLocked() ? kSeatFlagSettingsLocked : 0);
    const std::vector<std::uint8_t> record = EncodeRoomSeat(seat);
    (void)SendData(IPC_MAIN_ROOM, IPC_SUB_ROOM_SEAT, record.data(), static_cast<WORD>(record.size()));

    if (info.isMatchRoom)
    {
        std::uint8_t mode[kRoomModeSize] = {};
        mode[0] = static_cast<std::uint8_t>(config.roomKind);
        mode[1] = static_cast<std::uint8_t>(config.roomKind >> 8);
        (void)SendData(IPC_MAIN_ROOM, IPC_SUB_ROOM_MODE, mode, sizeof mode);
        // A game that starts late learns the match's progress too.
        if (IMatchSignUp* signUp = m_core.SignUp())
        {
            const std::vector<std::uint8_t> progress = signUp->LastProgress();
            if (!progress.empty())
                (void)SendData(3, USER_SUB_MATCH_INFO, progress.data(), static_cast<WORD>(progress.size()));
        }
    }
    std::uint8_t path[kAvatarPathSize] = {};
    const char* web = data.GetWebText();
    std::memcpy(path, web, ::strnlen(web, kAvatarPathSize - 1));
    (void)SendData(IPC_MAIN_ROOM, IPC_SUB_ROOM_AVATAR_PATH, path, sizeof path);
}

void CIPCChannel::SendTableUsers()
{
    IUserItem* me = m_core.Users().GetMeUserItem();
    if (!me)
        return;
    SendUserEnter(*me->GetUserData());
    const WORD table = me->GetUserData()->table;
    if (table == kNoTable)
        return;
    const CClientUserManager& users = m_core.Users().GetUserManager();
    // Players first, then those looking on, so that the game seats everybody before it shows
    // who watches whom.
    for (const bool watching : {false, true})
    {
        std::size_t looked = 0;
        for (WORD i = 0; looked < kWalkLimit; ++i)
        {
            IUserItem* user = users.GetUserAt(i);
            if (!user)
                break;
            if (user == me)
                continue;
            ++looked;
            const tagUserData* d = user->GetUserData();
            if (d->table == table && (d->status == USER_WATCHING) == watching)
                SendUserEnter(*d);
        }
    }
}

// The room keeps only as many magic records as one channel packet carries.
static_assert(kMaxMagicRecords * kMagicRecordSize <= pellucet::kMaxDataSize);

void CIPCChannel::SendMagicList()
{
    const std::vector<MagicRecord>& magic = m_core.Users().GetMagicList();
    if (magic.empty())
        return;
    const std::vector<std::uint8_t> out = EncodeMagicRecords(magic);
    (void)SendData(IPC_MAIN_TABLEUSER, IPC_SUB_MAGIC_LIST, out.data(), static_cast<WORD>(out.size()));
}

void CIPCChannel::SendTaskState()
{
    IUserItem* me = m_core.Users().GetMeUserItem();
    m_core.Protocol().GetTaskStore().SendTaskState(
        [this](WORD sub, const std::uint8_t* data, WORD size) { (void)SendData(IPC_MAIN_TASK, sub, data, size); },
        me ? me->GetUserId() : 0);
}

bool SpeedTestSwitchedOn(const std::string& userCfg, const std::string& libraryCfg)
{
    constexpr int kUnset = -1;
    const int user = userCfg.empty() ? kUnset : platform::ProfileGetInt(userCfg, "Ex", "CheckSpeed", kUnset);
    if (user != kUnset)
        return user != 0;
    return platform::ProfileGetInt(libraryCfg, "Ex", "CheckSpeed", 0) != 0;
}

} // namespace room
