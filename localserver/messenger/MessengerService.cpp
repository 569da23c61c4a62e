/*
 * Turns packets into store changes and answers. m_sessions holds the state of each link and
 * m_online maps a logged-on user to his current link; log-on, log-on end and link close keep the
 * two in step. OnPacket is the gate: before log-on it lets through only keep-alives and the log-on
 * itself, and afterwards it rechecks the token before acting for the user. A false result makes
 * the host drop the link, while refusals the client should merely hear about are answered and
 * return true. A close is only asked for here; the session is erased when OnLinkClosed arrives.
 */
#include "localserver/messenger/MessengerService.h"

#include "platform/IniFile.h"
#include "platform/Log.h"

#include <algorithm>

namespace localserver
{
namespace
{

using namespace nuvolet;

constexpr const char* kModule = "messenger";
// Bounds the friends and game mates read at a time, and so also how many friends one presence
// change is sent to.
constexpr std::size_t kListLimit = 1000;
constexpr std::size_t kGroupLimit = kMaxGroupsOnWire;
// Offline chat lines sent at once; the next ones follow the client's confirmation of these.
constexpr std::size_t kOfflineBatch = 200;
// "对方还不是您的好友，消息未能发送。"
constexpr const char* kNotFriendText =
    "\xB6\xD4\xB7\xBD\xBB\xB9\xB2\xBB\xCA\xC7\xC4\xFA\xB5\xC4\xBA\xC3\xD3\xD1\xA3\xAC\xCF\xFB\xCF\xA2\xCE\xB4\xC4\xDC"
    "\xB7\xA2\xCB\xCD\xA1\xA3";
// "您发送消息太快了，请稍候再发。"
// "您的登录已失效，请重新登录。"
constexpr const char* kLogonEndedText =
    "\xC4\xFA\xB5\xC4\xB5\xC7\xC2\xBC\xD2\xD1\xCA\xA7\xD0\xA7\xA3\xAC\xC7\xEB\xD6\xD8\xD0\xC2\xB5\xC7\xC2\xBC"
    "\xA1\xA3";

// Overwrites the characters before clearing, since clear() by itself only has to set the length to
// zero.
void Wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}
constexpr const char* kTooFastText =
    "\xC4\xFA\xB7\xA2\xCB\xCD\xCF\xFB\xCF\xA2\xCC\xAB\xBF\xEC\xC1\xCB\xA3\xAC\xC7\xEB\xC9\xD4\xBA\xF2\xD4\xD9\xB7\xA2"
    "\xA1\xA3";

} // namespace

bool ReadMessengerSettings(const std::string& iniPath, MessengerSettings& out, std::string& error)
{
    const auto ini = platform::LoadIniFile(iniPath);
    if (!ini)
    {
        error = "cannot read " + iniPath;
        return false;
    }
    // The section's presence is the switch, even when it has no keys. `enabled` may already be
    // true when a later check returns false, so callers must go by the return value.
    out.enabled = false;
    for (const std::string& section : ini->SectionNames())
        if (section == "messenger")
            out.enabled = true;
    if (!out.enabled)
        return true;
    // Read as int so that the range checks come before the narrowing: 65536 would turn into port 0
    // as a 16-bit value, and a negative interval into a huge unsigned one.
    const int port = ini->GetInt("messenger", "port", 0);
    const int interval = ini->GetInt("messenger", "chatIntervalMs", 1000);
    const int connections = ini->GetInt("messenger", "maxConnections", 2048);
    if (port < 0 || port > 65535)
    {
        error = "[messenger] port must be 0..65535";
        return false;
    }
    if (interval < 0 || interval > 600000 || connections < 1 || connections > 65536)
    {
        error = "[messenger] chatIntervalMs must be 0..600000 and maxConnections 1..65536";
        return false;
    }
    // Reached only with all three values in range; a failed check leaves these fields of `out`
    // untouched.
    out.port = static_cast<std::uint16_t>(port);
    out.chatIntervalMs = static_cast<std::uint64_t>(interval);
    out.maxConnections = static_cast<std::size_t>(connections);
    return true;
}

CMessengerService::CMessengerService(const MessengerSettings& settings, IMessengerLinks& links, CMessengerStore& store,
                                     const platform::IClock& clock, MessengerLogonCheck check)
    : m_settings(settings), m_links(links), m_store(store), m_clock(clock), m_check(std::move(check))
{
}

void CMessengerService::OnLinkOpened(DWORD link)
{
    // Starting from a fresh session means that nothing left under a reused link number carries
    // over. openedMs starts the log-on limit.
    Session session;
    session.openedMs = m_clock.NowMs();
    m_sessions[link] = session;
}

void CMessengerService::Tick()
{
    const std::uint64_t now = m_clock.NowMs();
    std::uint64_t closed = 0;
    // A userId of 0 also covers links whose log-on was refused or has ended. With a limit of 10000
    // and a link opened at 5000, a tick at 14999 leaves it and one at 15000 asks for the close; if
    // it is still there, it is asked again from 25000 on.
    for (auto& [link, session] : m_sessions)
        if (session.userId == 0 && now - session.openedMs >= m_settings.logonLimitMs)
        {
            session.openedMs = now; // asked once; the close reaches OnLinkClosed later
            m_links.Close(link);
            ++closed;
        }
    if (closed == 0)
        return;
    m_stats.linksNotLoggedOn += closed;
    LAND_LOG(platform::LogLevel::Info, kModule, "%llu links closed for not logging on within %llu ms (%llu in all)",
             static_cast<unsigned long long>(closed), static_cast<unsigned long long>(m_settings.logonLimitMs),
             static_cast<unsigned long long>(m_stats.linksNotLoggedOn));
}

void CMessengerService::OnLinkClosed(DWORD link)
{
    const auto it = m_sessions.find(link);
    if (it == m_sessions.end())
        return;
    // Copied out because the erase below destroys the session.
    const DWORD userId = it->second.userId;
    Wipe(it->second.token);
    m_sessions.erase(it);
    if (userId != 0)
    {
        const auto online = m_online.find(userId);
        // Only the link that currently stands for the user takes him offline; a link he has
        // already left must not remove the entry of its successor.
        if (online != m_online.end() && online->second == link)
        {
            m_online.erase(online);
            SendPresence(userId, false);
        }
    }
}

// False both for a user who is offline and for a failed send. OnChat relies on this to store the
// line in either case.
bool CMessengerService::SendTo(DWORD userId, WORD sub, const Bytes& body)
{
    const auto it = m_online.find(userId);
    return it != m_online.end() && m_links.Send(it->second, sub, body);
}

std::string CMessengerService::NameOf(DWORD userId)
{
    if (const auto user = m_store.FindUser(userId))
        return user->nickname;
    return std::to_string(userId);
}

FriendInfo CMessengerService::FriendInfoOf(DWORD, const MessengerFriendRow& row)
{
    FriendInfo info;
    info.userId = row.friendId;
    info.group = row.group;
    info.remark = row.remark;
    info.online = IsOnline(row.friendId);
    // Rows that come without user data, such as those OnPacket builds for a new friendship, are
    // looked up in the store. For a user unknown there, the name becomes the id in digits and the
    // gender male.
    const auto user = row.user ? row.user : m_store.FindUser(row.friendId);
    info.nickname = user ? user->nickname : std::to_string(row.friendId);
    info.male = user ? user->male : true;
    return info;
}

void CMessengerService::SendPresence(DWORD userId, bool online)
{
    SendPresence(userId, online, m_store.Friends(userId, kListLimit));
}

// Takes a list already read, so that OnLogon can reuse the one from SendLists instead of reading
// the store twice. The body is the same for each friend and is encoded once.
void CMessengerService::SendPresence(DWORD userId, bool online, const std::vector<MessengerFriendRow>& friends)
{
    const Bytes body = Encode(Presence{userId, online});
    for (const auto& row : friends)
        (void)SendTo(row.friendId, kSubPresence, body);
}

// Sent as a chat line that seems to come from the peer, with kind 0 where OnChat sets 3 on real
// lines.
void CMessengerService::SendSystemChat(DWORD link, DWORD peer, DWORD self, const char* gbkText)
{
    ChatRecord chat;
    chat.kind = 0;
    chat.sender = peer;
    chat.receiver = self;
    chat.text = gbkText;
    (void)m_links.Send(link, kSubChat, Encode(chat));
}

bool CMessengerService::OnPacket(DWORD link, WORD main, WORD sub, Span body)
{
    // An unknown link or a foreign main number is refused before the lambda, so it is neither
    // counted nor logged.
    const auto it = m_sessions.find(link);
    if (it == m_sessions.end() || main != kNuvoletMain)
        return false;
    // The reference stays valid while other map entries come and go. This entry is erased only in
    // OnLinkClosed, so IMessengerLinks::Close must not call that from inside this function.
    Session& session = it->second;
    // The lambda gathers the many returns below into one result, so refusals are counted and
    // logged in a single place.
    const bool ok = [&]
    {
        // Allowed before log-on, but it does not move openedMs, so keep-alives cannot stretch the
        // log-on limit.
        if (sub == kSubKeepAlive)
            return body.empty();
        if (sub == kSubLogon)
            return OnLogon(link, session, body);
        if (session.userId == 0)
            return false;
        // What acts for the user is refused from the moment his log-in ended; a confirmation of
        // offline lines only lets the store drop what the client has.
        if (sub != kSubOfflineTaken && LogonEnded(session))
        {
            // EndLogon sends the notice and asks for the close itself, so the packet counts as
            // handled and not as refused.
            EndLogon(link, session);
            return true;
        }
        const DWORD self = session.userId;
        switch (sub)
        {
        case kSubChat:
            return OnChat(link, session, body);
        case kSubOfflineTaken:
            return OnOfflineTaken(link, session, body);
        case kSubFriendRequest:
        {
            const auto target = DecodeUserId(body);
            if (!target)
                return false;
            // Oneself, id 0, an existing friend, or an id that is neither in the store nor online
            // gets a "not possible" result and the link stays open. Any other request goes into
            // the store even if the target is online, because his reply is matched against it.
            if (*target == self || *target == 0 || m_store.AreFriends(self, *target) ||
                (!m_store.FindUser(*target) && !IsOnline(*target)))
            {
                (void)m_links.Send(link, kSubFriendResult,
                                   Encode(FriendResult{*target, NameOf(*target), kFriendNotPossible}));
                return true;
            }
            (void)m_store.AddRequest(self, *target);
            (void)SendTo(*target, kSubRequestForward, Encode(UserName{self, NameOf(self)}));
            return true;
        }
        case kSubFriendReply:
        {
            const auto reply = DecodeFriendReply(body);
            if (!reply)
                return false;
            // The asker comes first in TakeRequest, so this looks for a request from the other
            // user to this one. An acceptance without such a request makes no friendship.
            if (!m_store.TakeRequest(reply->userId, self))
                return true; // nothing asked: ignored
            if (!reply->accept)
            {
                (void)SendTo(reply->userId, kSubFriendResult, Encode(FriendResult{self, NameOf(self), kFriendRefused}));
                return true;
            }
            (void)m_store.TakeRequest(self, reply->userId); // a crossed request is answered too
            // Both sides hear of the friendship only after the store has taken it. Each gets the
            // other's entry, in the default group and without a remark, and the asker gets the
            // result before it.
            if (!m_store.AddFriendship(reply->userId, self))
                return true;
            (void)m_links.Send(link, kSubFriendAdded,
                               Encode(FriendInfoOf(self, MessengerFriendRow{reply->userId, kMessengerDefaultGroup, {}, {}})));
            (void)SendTo(reply->userId, kSubFriendResult, Encode(FriendResult{self, NameOf(self), kFriendAccepted}));
            (void)SendTo(reply->userId, kSubFriendAdded,
                         Encode(FriendInfoOf(reply->userId, MessengerFriendRow{self, kMessengerDefaultGroup, {}, {}})));
            return true;
        }
        case kSubFriendDelete:
        {
            const auto target = DecodeUserId(body);
            if (!target)
                return false;
            // Deleting someone who is not a friend is ignored without an answer. Otherwise each
            // side is told the id of the other.
            if (!m_store.AreFriends(self, *target))
                return true;
            (void)m_store.RemoveFriendship(self, *target);
            (void)m_links.Send(link, kSubFriendDeleted, EncodeUserId(*target));
            (void)SendTo(*target, kSubFriendDeleted, EncodeUserId(self));
            return true;
        }
        case kSubRemark:
        {
            const auto remark = DecodeRemark(body);
            if (!remark)
                return false;
            (void)m_store.SetRemark(self, remark->userId, remark->remark);
            return true;
        }
        case kSubGameMateAdd:
        {
            const auto mate = DecodeGameMate(body);
            if (!mate)
                return false;
            // A mate with id 0 or the user's own id is dropped silently; only a body that cannot
            // be decoded costs the link.
            if (mate->userId != 0 && mate->userId != self)
                (void)m_store.AddGameMate(self, MessengerMateRow{mate->userId, mate->nickname, mate->text, mate->male});
            return true;
        }
        case kSubGameMateRemove:
        {
            const auto mate = DecodeUserId(body);
            if (!mate)
                return false;
            (void)m_store.RemoveGameMate(self, *mate);
            return true;
        }
        default:
            return false;
        }
    }();
    if (!ok)
    {
        ++m_stats.refusedPackets;
        LAND_LOG(platform::LogLevel::Info, kModule, "link %u refused: packet %u/%u of %zu bytes", link, main, sub,
                 body.size());
    }
    return ok;
}

bool CMessengerService::OnLogon(DWORD link, Session& session, Span body)
{
    // A link gets one attempt: another log-on after a success or a refusal returns false and
    // closes it.
    if (session.userId != 0 || session.refused)
        return false;
    auto request = DecodeLogonRequest(body);
    if (!request)
        return false;
    std::optional<MessengerUser> user;
    // Id 0 is refused without asking the check, and without a check nobody gets in.
    if (request->userId != 0 && m_check)
        user = m_check(request->userId, request->token);
    if (!user)
    {
        Wipe(request->token);
        // The link stays open so that the client can read the result. As userId is still 0, Tick
        // closes it at the limit, and any packet but an empty keep-alive closes it sooner.
        session.refused = true;
        (void)m_links.Send(link, kSubLogonResult, Encode(LogonResult{1}));
        return true;
    }
    // The id asked for wins over whatever the check filled in. The user is saved before the lists
    // go out because SendLists and NameOf take nicknames from the store.
    user->userId = request->userId;
    (void)m_store.TouchUser(*user);
    const DWORD userId = request->userId;
    if (const auto old = m_online.find(userId); old != m_online.end())
    {
        // The same user on a new link: the old link ends, without an offline notice.
        const DWORD oldLink = old->second;
        // With userId 0 the old link can no longer act for the user, and its OnLinkClosed sends no
        // offline notice. If user 7 moves from link 3 to link 5, the end of link 3 goes unnoticed
        // by his friends.
        if (auto s = m_sessions.find(oldLink); s != m_sessions.end())
            s->second.userId = 0;
        m_online.erase(old);
        m_links.Close(oldLink);
    }
    session.userId = userId;
    session.token = std::move(request->token);
    // A new number for each log-on lets OnLogonsEnded tell this one from an earlier one on the
    // same link number.
    session.serial = ++m_nextSerial;
    (void)m_links.Send(link, kSubLogonResult, Encode(LogonResult{0}));
    m_online[userId] = link;
    // The client gets its own lists first, then waiting chat; friends are told last, from the list
    // just read.
    const auto friends = SendLists(link, userId);
    SendOffline(link, session);
    SendPresence(userId, true, friends);
    return true;
}

// Runs the full log-on check again, so an account removed or a ticket no longer valid since then
// ends the log-on. Having no check counts as ended.
bool CMessengerService::LogonEnded(const Session& session) const
{
    return !m_check || !m_check(session.userId, session.token);
}

void CMessengerService::EndLogon(DWORD link, Session& session)
{
    // Kept in a local because the session's id is zeroed before m_online and the friends are dealt
    // with.
    const DWORD userId = session.userId;
    LAND_LOG(platform::LogLevel::Info, kModule, "link %u of user %u closed: its log-in has ended", link,
             static_cast<unsigned>(userId));
    (void)m_links.Send(link, kSubNotice, EncodeNotice(kLogonEndedText));
    // No new log-on on this link: it closes.
    session.userId = 0;
    // Makes OnLogon turn down another attempt while the link waits to be closed.
    session.refused = true;
    Wipe(session.token);
    if (const auto online = m_online.find(userId); online != m_online.end() && online->second == link)
    {
        m_online.erase(online);
        SendPresence(userId, false);
    }
    // Comes after the notice has been sent. The session has no user by now, so the OnLinkClosed
    // that follows does not announce him offline a second time.
    m_links.Close(link);
}

std::optional<std::vector<CMessengerService::LogonToCheck>> CMessengerService::LogonsDue()
{
    const std::uint64_t now = m_clock.NowMs();
    // The first call is due at once, as m_nextLogonRoundMs starts at 0. A round at 10000 sets the
    // next to 12500: 12499 returns nothing, 12500 a new list. A due round with nobody logged on
    // gives an empty list, not nullopt.
    if (now < m_nextLogonRoundMs)
        return std::nullopt;
    m_nextLogonRoundMs = now + kLogonCheckMs;
    std::vector<LogonToCheck> due;
    for (const auto& [link, session] : m_sessions)
        if (session.userId != 0)
            due.push_back(LogonToCheck{link, session.serial, session.userId, session.token});
    return due;
}

void CMessengerService::OnLogonsEnded(const std::vector<LogonToCheck>& ended)
{
    // Checks ran without the lock, so the link may have closed, or its number may serve a new
    // log-on, since the copy was made. If the copy has serial 9 and the session now 10, the result
    // is stale and skipped.
    for (const LogonToCheck& e : ended)
        if (const auto it = m_sessions.find(e.link);
            it != m_sessions.end() && it->second.userId == e.userId && it->second.serial == e.serial)
            EndLogon(e.link, it->second);
}

void CMessengerService::SendOffline(DWORD link, Session& session)
{
    // Cleared even when nothing waits, so that a late confirmation cannot refer to an earlier
    // batch.
    session.offlineSent.clear();
    const auto waiting = m_store.WaitingOffline(session.userId, kOfflineBatch);
    if (waiting.empty())
        return;
    for (const auto& chat : waiting)
    {
        ChatRecord record;
        record.sender = chat.from;
        record.receiver = session.userId;
        record.colour = chat.colour;
        record.text = chat.text;
        (void)m_links.Send(link, kSubChat, Encode(record));
        // Kept in the order sent, so that a confirmed count can be turned back into a store
        // number.
        session.offlineSent.push_back(chat.seq);
    }
    (void)m_links.Send(link, kSubOfflineEnd, EncodeOfflineCount(static_cast<DWORD>(waiting.size())));
}

// Body: DWORD count, at most the number of lines the last kSubOfflineEnd announced; those first
// lines are dropped from the store. The next lines waiting, if any, follow.
bool CMessengerService::OnOfflineTaken(DWORD link, Session& session, Span body)
{
    const auto count = DecodeOfflineCount(body);
    // Confirming more lines than were sent on this link is refused and closes it.
    if (!count || *count > session.offlineSent.size())
        return false;
    // Zero must stop here: count - 1 would wrap around as an index, and sending again would repeat
    // the same batch.
    if (*count == 0)
        return true;
    // With 200 lines sent and a count of 150, the number at index 149 marks the last line to drop.
    // The next batch then starts with the 50 unconfirmed ones. When all are confirmed, 450 waiting
    // lines go out as 200, 200 and 50.
    if (!m_store.RemoveOffline(session.userId, session.offlineSent[*count - 1]))
    {
        LAND_LOG(platform::LogLevel::Warning, kModule, "offline chat of user %u confirmed but not removed",
                 static_cast<unsigned>(session.userId));
        // After a failed removal the next batch would read the same lines again, so sending stops
        // here for this link.
        session.offlineSent.clear();
        return true;
    }
    m_stats.offlineConfirmed += *count;
    SendOffline(link, session);
    return true;
}

// The order on the wire is self, groups, friends, game mates, list end; open friend requests
// follow after the end mark. Returns the friends so the caller can announce the user without
// another read.
std::vector<MessengerFriendRow> CMessengerService::SendLists(DWORD link, DWORD userId)
{
    const auto self = m_store.FindUser(userId);
    (void)m_links.Send(link, kSubSelf, Encode(SelfInfo{userId, self ? self->nickname : std::to_string(userId)}));
    std::vector<GroupInfo> groups;
    for (const auto& g : m_store.Groups(userId, kGroupLimit))
        groups.push_back({g.id, g.name});
    (void)m_links.Send(link, kSubGroups, EncodeGroups(groups));
    auto friends = m_store.Friends(userId, kListLimit);
    for (const auto& row : friends)
        (void)m_links.Send(link, kSubFriend, Encode(FriendInfoOf(userId, row)));
    for (const auto& mate : m_store.GameMates(userId, kListLimit))
        (void)m_links.Send(link, kSubGameMate, Encode(GameMateInfo{mate.mateId, mate.male, mate.nickname, mate.text}));
    (void)m_links.Send(link, kSubListEnd, {});
    for (const DWORD from : m_store.RequestsTo(userId))
        (void)m_links.Send(link, kSubRequestForward, Encode(UserName{from, NameOf(from)}));
    return friends;
}

bool CMessengerService::OnChat(DWORD link, Session& session, Span body)
{
    auto chat = DecodeChat(body);
    if (!chat)
        return false;
    const DWORD self = session.userId;
    chat->sender = self; // whatever the record says
    chat->kind = 3;
    const std::uint64_t now = m_clock.NowMs();
    // Tested before the pace, so a line to a non-friend does not use up the user's interval.
    if (!m_store.AreFriends(self, chat->receiver))
    {
        ++m_stats.refusedChats;
        SendSystemChat(link, chat->receiver, self, kNotFriendText);
        return true;
    }
    // `chatted` lets the first line through at any clock value. With an interval of 1000 and the
    // last line at 5000, 5999 is refused and 6000 passes; a refused line does not move lastChatMs,
    // so trying too early does not lengthen the wait.
    if (session.chatted && now - session.lastChatMs < m_settings.chatIntervalMs)
    {
        ++m_stats.refusedChats;
        SendSystemChat(link, chat->receiver, self, kTooFastText);
        return true;
    }
    session.chatted = true;
    session.lastChatMs = now;
    // If the receiver is offline or the send fails, the line goes to the store instead, and
    // SendOffline delivers it later with its sender, colour and text.
    if (SendTo(chat->receiver, kSubChat, Encode(*chat)))
        return true;
    ++m_stats.offlineStored;
    (void)m_store.AddOffline(chat->receiver, MessengerOfflineChat{self, chat->colour, chat->text});
    return true;
}

} // namespace localserver
