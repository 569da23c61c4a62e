/*
 * Runs a messenger session: calls from the messenger go out as packets through SendPacket, and
 * packets from the server come in through OnRecv, which updates the stored lists and then tells
 * m_sink. Init must succeed first, then come Connect and Logon. An accepted log-on sets m_loading,
 * the list packets fill the maps, and the list end sets m_loggedOn and names the user's folder.
 * The lists are guarded by m_lock, and the sink is called with that lock released, so it can query
 * the data from inside a callback. The keep-alive thread sleeps on a lock of its own.
 */
#include "outside/nuvolet/NuvoletLogicCore.h"

#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvolet
{
namespace
{

constexpr const char* kModule = "nuvolet";

// At most N - 1 bytes are copied and the rest is zeroed, so the field ends in a zero and keeps
// nothing of a longer earlier text. In a 32-byte field, 40 bytes of text are cut to 31.
template <std::size_t N>
void CopyText(char (&out)[N], const std::string& text)
{
    const std::size_t n = std::min(text.size(), N - 1);
    std::memset(out, 0, N);
    std::memcpy(out, text.data(), n);
}

// Null becomes an empty string, and strnlen keeps an unterminated buffer from being read past max.
std::string CText(const char* text, std::size_t max)
{
    return text ? std::string(text, strnlen(text, max)) : std::string();
}

} // namespace

// Data folder /data and user 1001 give /data/im/1001. This only builds the name; the list-end case
// in OnRecv creates the folder.
std::string UserFolderOf(const std::string& dataFolder, DWORD userId)
{
    const std::string base = dataFolder.empty() ? platform::FoldersOf(platform::Edition::Corvessa).data : dataFolder;
    return platform::JoinPath(platform::JoinPath(base, "im"), std::to_string(userId));
}

// The interval has a floor of 100 ms, because zero or less would make the wait in KeepAliveLoop
// return at once and the thread spin: 20 becomes 100, 30000 stays.
CNuvoletLogic::CNuvoletLogic(std::string dataFolder, int keepAliveMs)
    : m_dataFolder(std::move(dataFolder)), m_keepAliveMs(std::max(keepAliveMs, 100))
{
}

// The keep-alive thread uses m_client, so it is woken and joined before the socket is closed and
// destroyed.
CNuvoletLogic::~CNuvoletLogic()
{
    {
        std::lock_guard<std::mutex> hold(m_wakeLock);
        // Set under m_wakeLock, so the loop cannot miss the wake-up between testing the flag and
        // going to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_keepAlive.joinable())
        m_keepAlive.join();
    if (m_client)
    {
        m_client->Close(false);
        m_factory->DestroySocket(m_client);
    }
}

// A set m_client means an earlier call succeeded, and a second one is refused. A failing step
// leaves m_client null, so Init can be tried again.
bool CNuvoletLogic::Init(INuvoletClientService* sink)
{
    if (!sink || m_client)
        return false;
    m_factory = WirrandFactory();
    if (!m_factory)
        return false;
    m_client = static_cast<TXR::TcpClientInterface*>(m_factory->CreateSocket(1));
    if (!m_client)
        return false;
    TXR::TcpClientParam param;
    param.sink = this;
    param.mode = 0;
    if (m_client->Init(&param) != 0)
    {
        m_factory->DestroySocket(m_client);
        m_client = nullptr;
        return false;
    }
    m_sink = sink;
    // Started last, because the loop reads m_client without a lock and needs it ready.
    m_keepAlive = std::thread([this] { KeepAliveLoop(); });
    return true;
}

// The flags are cleared first, so that nothing from an earlier connection counts as logged on. The
// lock is released before the client is called, because OnClose takes it too.
void CNuvoletLogic::Connect(const char* address, WORD port)
{
    if (!m_client)
        return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_loggedOn = false;
        m_loading = false;
    }
    if (m_client->Connect(address ? address : "", port) != 0)
        m_sink->OnNetState(kNuvoletStateFailed);
}

void CNuvoletLogic::OnConnect(int code)
{
    m_sink->OnNetState(code == 2 ? kNuvoletStateConnected : code == 1 ? kNuvoletStateConnecting
                                                                      : kNuvoletStateFailed);
}

// Friend records survive a dropped connection and are only marked offline; the next accepted
// log-on replaces them.
void CNuvoletLogic::OnClose(int)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_loggedOn = false;
        m_loading = false;
        for (auto& [id, record] : m_friends)
            record->online = 0;
    }
    m_sink->OnNetState(kNuvoletStateClosed);
}

void CNuvoletLogic::Logon(tagNuvoletLogon logon)
{
    LogonRequest request;
    request.userId = logon.userId;
    request.token.assign(logon.token, strnlen(logon.token, sizeof logon.token));
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Set before the packet goes out: the self packet is accepted only for this id, and the
        // user's folder is named after it.
        m_self.userId = logon.userId;
    }
    (void)SendPacket(kSubLogon, Encode(request));
    // The token is not kept.
    volatile char* wipe = request.token.data();
    for (std::size_t i = 0; i < request.token.size(); ++i)
        wipe[i] = 0;
}

// True only if the client took the whole body, so an empty body succeeds on a result of 0. Before
// Init it returns false. Callers do not hold m_lock here.
bool CNuvoletLogic::SendPacket(WORD sub, const Bytes& body)
{
    if (!m_client)
        return false;
    PacketHeader h;
    h.MainCmd = kNuvoletMain;
    h.SubCmd = sub;
    return m_client->Send(h, body.empty() ? nullptr : body.data(), static_cast<int>(body.size())) ==
           static_cast<int>(body.size());
}

void CNuvoletLogic::AddFriend(DWORD userId)
{
    (void)SendPacket(kSubFriendRequest, EncodeUserId(userId));
}

void CNuvoletLogic::ReplyFriendRequest(DWORD userId, int accept)
{
    (void)SendPacket(kSubFriendReply, Encode(FriendReply{userId, accept != 0}));
}

// The stored remark changes at once, without waiting for the server. For an unknown id nothing is
// stored, but the packet still goes out.
void CNuvoletLogic::SetRemark(DWORD userId, const char* remark)
{
    const std::string text = CText(remark, kNameField - 1);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (auto it = m_friends.find(userId); it != m_friends.end())
            CopyText(it->second->remark, text);
    }
    (void)SendPacket(kSubRemark, Encode(Remark{userId, text}));
}

void CNuvoletLogic::DeleteFriend(DWORD userId)
{
    (void)SendPacket(kSubFriendDelete, EncodeUserId(userId));
}

void CNuvoletLogic::AddGameMate(DWORD userId, const char* nickname, const char* text, int male)
{
    GameMateInfo info;
    info.userId = userId;
    // Both texts are cut one byte short of their wire field, so the field keeps a closing zero.
    info.nickname = CText(nickname, kNameField - 1);
    info.text = CText(text, kTextField - 1);
    info.male = male != 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A known id keeps its record and is overwritten in place, so a pointer from GameMate
        // shows the new values.
        auto& record = m_gameMates[userId];
        if (!record)
            record = std::make_unique<tagNuvoletGameMate>();
        record->userId = userId;
        CopyText(record->nickname, info.nickname);
        CopyText(record->text, info.text);
        record->male = info.male ? 1 : 0;
    }
    (void)SendPacket(kSubGameMateAdd, Encode(info));
}

void CNuvoletLogic::RemoveGameMate(DWORD userId)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (auto it = m_gameMates.find(userId); it != m_gameMates.end())
        {
            m_retiredMates.push_back(std::move(it->second));
            m_gameMates.erase(it);
        }
    }
    (void)SendPacket(kSubGameMateRemove, EncodeUserId(userId));
}

// The caller's record is decoded and encoded again rather than passed on, so the sender is the
// logged-on user and the kind is 3, whatever the caller wrote. Before the log-on is complete the
// message is dropped silently.
void CNuvoletLogic::Send(const void* record, int length)
{
    if (!record || length <= 0)
        return;
    auto chat = DecodeChat(Span(static_cast<const std::uint8_t*>(record), static_cast<std::size_t>(length)));
    if (!chat)
    {
        LAND_LOG(platform::LogLevel::Warning, kModule, "a chat record of %d bytes was refused", length);
        return;
    }
    std::string self;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_loggedOn)
            return;
        chat->sender = m_self.userId;
        self = m_self.nickname;
    }
    chat->kind = 3;
    // Only a message the client took whole enters the history, filed under its receiver.
    if (SendPacket(kSubChat, Encode(*chat)))
        AppendHistory(chat->receiver, self, chat->text);
}

const tagNuvoletSelf* CNuvoletLogic::Self()
{
    return &m_self;
}

// A null out only asks for the count. One of the kNuvoletMaxGroups places is kept for the game
// mates' group, so the total never passes that limit. Three server groups give 3 before the log-on
// is complete and 4 after.
int CNuvoletLogic::Groups(tagNuvoletGroup* out)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The server's groups, then the game mates' group the logic keeps itself.
    const int count = static_cast<int>(std::min<std::size_t>(m_groups.size(), kNuvoletMaxGroups - 1));
    if (!out)
        return m_loggedOn ? count + 1 : count;
    std::copy_n(m_groups.begin(), count, out);
    if (!m_loggedOn)
        return count;
    tagNuvoletGroup mates{};
    mates.id = kNuvoletGameMateGroup;
    // Eight bytes make four two-byte characters; the closing zero comes from the cleared record.
    std::memcpy(mates.name, "\xD3\xCE\xCF\xB7\xCD\xE6\xB0\xE9", 8); // 游戏玩伴
    out[count] = mates;
    return count + 1;
}

// Ids come in ascending order, as the map is sorted. At most kNuvoletMaxIds are written, so a
// buffer of that size is enough; null only counts.
int CNuvoletLogic::FriendIds(DWORD* out)
{
    std::lock_guard<std::mutex> hold(m_lock);
    int count = 0;
    for (auto it = m_friends.begin(); it != m_friends.end() && count < kNuvoletMaxIds; ++it)
        if (out)
            out[count++] = it->first;
        else
            ++count;
    return count;
}

// The pointer leads to the live record, not a copy: later packets change it in place, and it lives
// as long as this object, even after the friend is removed.
const tagNuvoletFriend* CNuvoletLogic::Friend(DWORD userId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_friends.find(userId);
    return it == m_friends.end() ? nullptr : it->second.get();
}

const tagNuvoletGameMate* CNuvoletLogic::GameMate(DWORD userId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_gameMates.find(userId);
    return it == m_gameMates.end() ? nullptr : it->second.get();
}

int CNuvoletLogic::GameMateIds(DWORD* out)
{
    std::lock_guard<std::mutex> hold(m_lock);
    int count = 0;
    for (auto it = m_gameMates.begin(); it != m_gameMates.end() && count < kNuvoletMaxIds; ++it)
        if (out)
            out[count++] = it->first;
        else
            ++count;
    return count;
}

// Null until a log-on has completed. The path is built on first use and kept in a map whose
// entries do not move, so the pointer outlives the lock.
const char* CNuvoletLogic::HistoryFile(DWORD userId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_userFolder.empty())
        return nullptr;
    auto& path = m_historyFiles[userId];
    if (path.empty())
        path = platform::JoinPath(m_userFolder, std::to_string(userId) + ".txt");
    return path.c_str();
}

const char* CNuvoletLogic::UserFolder()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_userFolder.empty() ? nullptr : m_userFolder.c_str();
}

// The caller must hold m_lock. A known friend keeps its record, so pointers given out earlier see
// the new values.
void CNuvoletLogic::StoreFriend(const FriendInfo& info)
{
    auto& record = m_friends[info.userId];
    if (!record)
        record = std::make_unique<tagNuvoletFriend>();
    record->userId = info.userId;
    record->online = info.online ? 1 : 0;
    CopyText(record->remark, info.remark);
    record->group = info.group;
    CopyText(record->nickname, info.nickname);
    CopyText(record->signature, info.signature);
    record->male = info.male ? 1 : 0;
}

// Adds one UTF-8 line to the peer's file. The caller must not hold m_lock, since HistoryFile takes
// it and a std::mutex cannot be locked twice by one thread. Without a user folder, or if the file
// does not open, the line is dropped.
void CNuvoletLogic::AppendHistory(DWORD peer, const std::string& speaker, const std::string& gbkText)
{
    const char* path = HistoryFile(peer);
    if (!path)
        return;
    const std::string file = path;
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line = stamp;
    line += ' ';
    line += platform::GbkToUtf8(speaker, platform::Conversion::Lossy).value_or(std::string());
    line += ": ";
    line += platform::GbkToUtf8(gbkText, platform::Conversion::Lossy).value_or(std::string());
    // Line breaks become spaces, so one message stays one line. Testing single bytes is enough,
    // since no multi-byte UTF-8 character contains these values.
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    line += '\n';
    // O_APPEND puts each write at the end of the file, O_NOFOLLOW refuses a symbolic link in its
    // place, and 0600 limits a new file to its owner.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const char* p = line.data();
    std::size_t left = line.size();
    // write may take only part of the line, so the rest is tried again; an error ends the loop and
    // leaves the part already written.
    while (left > 0)
    {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Returns 0 for a handled packet and -1 for a foreign main command, an undecodable body or a
// packet that does not fit the current state. Bodies are decoded before stored state changes, so a
// malformed packet leaves the lists as they were.
int CNuvoletLogic::OnRecv(const PacketHeader* header, const void* body, int bodyLen)
{
    if (!header || header->MainCmd != kNuvoletMain || bodyLen < 0)
        return -1;
    // A null body counts as empty, whatever length came with it.
    const Span data(static_cast<const std::uint8_t*>(body), body ? static_cast<std::size_t>(bodyLen) : 0);
    switch (header->SubCmd)
    {
    case kSubLogonResult:
    {
        const auto result = DecodeLogonResult(data);
        if (!result)
            return -1;
        if (result->result != 0)
        {
            m_sink->OnLogonResult(1, 0, 0, 0, 0);
            return 0;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        // From here until the list end the list cases accept packets. Old friends are retired
        // rather than freed.
        m_loading = true;
        m_groups.clear();
        for (auto& [id, record] : m_friends)
            m_retiredFriends.push_back(std::move(record));
        m_friends.clear();
        return 0;
    }
    case kSubSelf:
    {
        const auto self = DecodeSelf(data);
        if (!self)
            return -1;
        std::lock_guard<std::mutex> hold(m_lock);
        // Refused for an id other than the one Logon asked for.
        if (!m_loading || self->userId != m_self.userId)
            return -1;
        CopyText(m_self.nickname, self->nickname);
        return 0;
    }
    case kSubGroups:
    {
        const auto groups = DecodeGroups(data);
        if (!groups)
            return -1;
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_loading)
            return -1;
        // Groups are appended, so several packets add up; entries beyond the limit are ignored and
        // the packet still counts as handled.
        for (const auto& g : *groups)
        {
            if (m_groups.size() >= static_cast<std::size_t>(kNuvoletMaxGroups))
                break;
            tagNuvoletGroup record{};
            record.id = g.id;
            CopyText(record.name, g.name);
            m_groups.push_back(record);
        }
        return 0;
    }
    case kSubFriend:
    {
        const auto info = DecodeFriend(data);
        if (!info)
            return -1;
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_loading)
            return -1;
        // A full list still takes updates for a known id; only new ids are skipped.
        if (m_friends.size() < static_cast<std::size_t>(kNuvoletMaxIds) || m_friends.count(info->userId))
            StoreFriend(*info);
        return 0;
    }
    case kSubGameMate:
    {
        const auto info = DecodeGameMate(data);
        if (!info)
            return -1;
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_loading)
            return -1;
        if (m_gameMates.size() < static_cast<std::size_t>(kNuvoletMaxIds) || m_gameMates.count(info->userId))
        {
            auto& record = m_gameMates[info->userId];
            if (!record)
                record = std::make_unique<tagNuvoletGameMate>();
            record->userId = info->userId;
            CopyText(record->nickname, info->nickname);
            CopyText(record->text, info->text);
            record->male = info->male ? 1 : 0;
        }
        return 0;
    }
    case kSubListEnd:
    {
        if (!data.empty())
            return -1;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_loading)
                return -1;
            // The flags and the folder name change under one lock, so a thread that sees the
            // log-on also finds the folder name.
            m_loading = false;
            m_loggedOn = true;
            m_userFolder = UserFolderOf(m_dataFolder, m_self.userId);
        }
        // Done before the sink hears of the log-on. chmod also narrows a folder that already
        // existed with wider rights. A failure is only logged, and the log-on still succeeds.
        if (!platform::CreateFolders(m_userFolder, 0700) || ::chmod(m_userFolder.c_str(), 0700) != 0)
            LAND_LOG(platform::LogLevel::Warning, kModule, "the messenger folder cannot be made");
        m_sink->OnLogonResult(0, 0, 0, 0, 0);
        return 0;
    }
    case kSubPresence:
    {
        const auto presence = DecodePresence(data);
        if (!presence)
            return -1;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (auto it = m_friends.find(presence->userId); it != m_friends.end())
                it->second->online = presence->online ? 1 : 0;
        }
        // Reported even when the id is not in the friend list.
        m_sink->OnFriendStatus(presence->userId, presence->online ? 1 : 0);
        return 0;
    }
    case kSubRequestForward:
    {
        const auto from = DecodeUserName(data);
        if (!from)
            return -1;
        m_sink->OnAddFriendRequest(from->userId, from->name.c_str());
        return 0;
    }
    case kSubFriendResult:
    {
        const auto result = DecodeFriendResult(data);
        if (!result)
            return -1;
        m_sink->OnAddFriendResult(result->userId, result->name.c_str(), result->code);
        return 0;
    }
    case kSubFriendAdded:
    {
        const auto info = DecodeFriend(data);
        if (!info)
            return -1;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // A new friend beyond the limit is dropped and the sink is not told.
            if (m_friends.size() >= static_cast<std::size_t>(kNuvoletMaxIds) && !m_friends.count(info->userId))
                return 0;
            StoreFriend(*info);
        }
        m_sink->OnFriendAdded(info->userId);
        return 0;
    }
    case kSubFriendDeleted:
    {
        const auto id = DecodeUserId(data);
        if (!id)
            return -1;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (auto it = m_friends.find(*id); it != m_friends.end())
            {
                m_retiredFriends.push_back(std::move(it->second));
                m_friends.erase(it);
            }
        }
        m_sink->OnFriendDeleted(*id);
        return 0;
    }
    case kSubChat:
    {
        const auto chat = DecodeChat(data);
        if (!chat)
            return -1;
        std::string speaker;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (auto it = m_friends.find(chat->sender); it != m_friends.end())
                speaker = it->second->nickname;
            else
                speaker = std::to_string(chat->sender);
        }
        // The peer picks the history file. With sender 1001 and receiver 2002, kind 0 goes to
        // 2002.txt under the speaker "*"; other kinds go to 1001.txt under the friend's nickname,
        // or "1001" if the sender is no friend.
        const DWORD peer = chat->kind == 0 ? chat->receiver : chat->sender;
        AppendHistory(peer, chat->kind == 0 ? std::string("*") : speaker, chat->text);
        // Encoded afresh, so the sink gets exactly three padding bytes, although the decoder
        // accepts none to three.
        const Bytes record = Encode(*chat);
        m_sink->OnMessage(record.data(), static_cast<int>(record.size()));
        return 0;
    }
    case kSubNotice:
    {
        const auto text = DecodeNotice(data);
        if (!text)
            return -1;
        m_sink->OnSystemNotice(text->c_str(), 0);
        return 0;
    }
    case kSubOfflineEnd:
    {
        // The offline chat lines before this were handed to the messenger and written to the
        // history as they came (on this thread, in order): the service may drop them now.
        const auto count = DecodeOfflineCount(data);
        if (!count)
            return -1;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_loggedOn)
                return -1;
        }
        (void)SendPacket(kSubOfflineTaken, EncodeOfflineCount(*count));
        return 0;
    }
    case kSubKeepAlive:
        return data.empty() ? 0 : -1;
    default:
        return -1;
    }
}

void CNuvoletLogic::KeepAliveLoop()
{
    std::unique_lock<std::mutex> hold(m_wakeLock);
    while (!m_stopping)
    {
        // The wait gives up m_wakeLock while it sleeps. The predicate ends it early on m_stopping
        // and sends a spurious wake-up back to sleep.
        m_wake.wait_for(hold, std::chrono::milliseconds(m_keepAliveMs), [this] { return m_stopping; });
        if (m_stopping)
            break;
        // Released during the send, so the destructor can set m_stopping meanwhile; taken again
        // before the flag is read.
        hold.unlock();
        if (m_client && m_client->IsConnected())
            (void)SendPacket(kSubKeepAlive, {});
        hold.lock();
    }
}

} // namespace nuvolet
