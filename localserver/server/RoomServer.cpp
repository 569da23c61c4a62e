// The room server's logic: sessions, users, tables, chat, operator commands and the game relay.
#include "localserver/server/RoomServer.h"

#include "games/land/protocol/LandProtocol.h"
#include "localserver/server/GameBeans.h"
#include "localserver/server/MagicFaceOffers.h"
#include "localserver/server/RoomMagic.h"
#include "localserver/server/ServerRecords.h"
#include "localserver/server/TotalsStore.h"
#include "net/packet/PacketHeader.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"
#include "room/userdata/UserData.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>

namespace localserver
{

using namespace room;

namespace
{

constexpr DWORD kRobotIdBase = 0xF0000000; // computer players' user ids: base + table * 3 + chair
constexpr WORD kNoChair = 0xFFFF;
constexpr std::uint64_t kRefusedLogonCloseMs = 2000;
constexpr std::uint64_t kSweepEveryMs = 100;    // heartbeat and dead-link sweep
constexpr WORD kNoticeFlags = 0x0001 | 0x0002;  // chat line and notice
constexpr WORD kChatLineFlags = 0x0001;         // a line in the room's chat only
constexpr WORD kEndRoomFlags = 0x0002 | 0x1000; // notice, then the room ends
// What a link of an account the operator disabled is told (UTF-8, sent in code page 936).
constexpr const char* kDisabledAccountText = "您的帐号已被停用，请联系客服。";

// Texts reach the wire in code page 936; the sources hold them in UTF-8.
std::string Gbk(std::string_view utf8)
{
    return platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or(std::string());
}

void CopyText(char* field, std::size_t fieldSize, std::string_view text)
{
    std::memset(field, 0, fieldSize);
    std::memcpy(field, text.data(), std::min(text.size(), fieldSize - 1));
}

bool IsRobotId(DWORD userId)
{
    return userId >= kRobotIdBase;
}

constexpr DWORD kPropTrumpet = 1;          // ROOM_MAIN_SYSTEM 104 kind of a trumpet line
constexpr DWORD kPropFireworks = 4;        // and of a fireworks show
constexpr DWORD kPropLookOnTicket = 303;
// The props the room knows by name (its prop menu, the chat bar's trumpet and fireworks).
constexpr DWORD kRoomProps[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 301, 302, 303};
// Answers to a prop's use (USER_SUB_PROP_RESULT): the player holds none (the room offers the
// shop), refused, used (its effect is stored), open the prop's page.
constexpr DWORD kPropNoneHeld = 0;
constexpr DWORD kPropRefused = 1;
constexpr DWORD kPropUsed = 2;
constexpr DWORD kPropOpenPage = 3;
constexpr DWORD kFireworksEffects = 4;     // the effects installed with the fireworks program: 1..4
constexpr std::size_t kTrumpetBytes = 121; // texts must be shorter
constexpr std::size_t kFireworksBytes = 31;
constexpr BYTE kDiamondLevel = 11;
// Frame requests and records of match rooms (main 101).
constexpr WORD kFrameMatchAsk = 911;
constexpr WORD kFrameRankAsk = 1102;
constexpr WORD kFrameMatchState = 1105;
constexpr WORD kFrameMatchEnd = 1106;
// The speed test's answer counts while the asking game still waits for it.
constexpr DWORD kSpeedTestMs = 10000;
// How long the invited has to answer an invitation: his room counts it down from the moment the
// question reaches his screen, and then closes it and says so (an answer of its own). The
// invitation keeps computer players off its table's free chairs until an answer comes, at most
// that time plus an allowance for a question that reached the screen late (a slow machine or
// link) and for the way back, so that a yes given while the question still shows time left finds
// its chair. A room that never answers loses the chairs after that.
constexpr WORD kInviteAnswerSeconds = 20;
constexpr std::uint64_t kInviteLateAllowanceMs = 10000;
constexpr std::uint64_t kInviteHoldMs = kInviteAnswerSeconds * 1000 + kInviteLateAllowanceMs;
// An invitation asked again while the invited's question is open replaces that question with
// one that has the time left of the first: the chairs wait no longer for it. With less time than
// this left the open question stands and the inviter is asked to wait for its answer.
constexpr std::uint64_t kInviteAgainMinMs = 3000;
// The choice of the room's answer to an invitation that seated nobody.
constexpr BYTE kInviteAnswerNo = 0;
constexpr BYTE kInviteAnswerTimedOut = 1;

// A line of code page 936 with nothing but spaces, tabs, line ends and full-width spaces.
bool IsBlankLine(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == 0xA1 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA1)
            ++i; // "　"
        else if (b != ' ' && b != '\t' && b != '\r' && b != '\n')
            return false;
    }
    return true;
}

// 127.x.x.x in network order.
bool IsThisMachine(DWORD networkOrderAddress)
{
    return (networkOrderAddress & 0xFF) == 127;
}

} // namespace

struct CRoomServer::Session
{
    DWORD link = 0;
    DWORD userId = 0;      // 0 until the log-on is accepted
    bool roomData = false; // the room data went out (after the first room-ready packet)
    std::uint64_t openedMs = 0;
    std::uint64_t lastReceiveMs = 0;
    std::uint64_t lastSendMs = 0;
    std::uint64_t closeAtMs = 0; // non-zero: close the link at this time
    bool loginEnded = false;     // its account's log-in ended: it is closing and takes nothing more
    DWORD address = 0;           // the peer's IPv4 address in network order; 0 unknown or this machine
    // The link's request bucket in thousandths of a packet, and when it was last filled up.
    std::uint64_t requestMilli = 0;
    std::uint64_t requestFilledMs = 0;
};

struct CRoomServer::User
{
    tagUserData data{}; // the record the room sees (seat, status, totals)
    DWORD link = 0;     // 0: no link (a computer player, or a player gone during a game)
    bool isOperator = false;
    std::uint64_t lastChatMs = 0;
    bool chatted = false;
    TableRuleBlocks rules; // the table rules his room sent last
    DWORD address = 0;     // of his link, as the session's
    std::string ticketSha256; // of the account service's ticket his link logged on with; empty for others
    std::uint64_t lastInviteMs = 0; // his last invitation passed on (0 none yet)
    std::optional<std::uint64_t> lastMagicMs; // his last magic face taken up
};

struct CRoomServer::Table final : IRefereeSink
{
    Table(CRoomServer& server, WORD index, std::uint32_t seed)
        : server(server), index(index), referee(*this, server.m_clock, server.m_config.game, seed)
    {
    }

    void SendToChair(WORD chair, WORD main, WORD sub, const std::vector<std::uint8_t>& body) override
    {
        if (chair >= 3 || chairs[chair] == 0)
            return;
        User* user = server.FindUser(chairs[chair]);
        if (user && user->link != 0 && user->data.table == index && user->data.chair == chair)
            server.SendTo(user->link, main, sub, body);
    }
    void OnGameResult(LandGameResult& result) override { server.StoreGameResult(*this, result); }
    void OnGameEnd(const LandGameResult& result) override { server.OnGameEnd(*this, result); }

    CRoomServer& server;
    WORD index;
    CLandReferee referee;
    DWORD chairs[3] = {};  // user at each chair (0 empty); kept for a gone player until the game ends
    DWORD players[3] = {}; // who plays each chair in the running game (their totals move)
    // The player gave his chair up during the running game: the game counts as his flight, not
    // as a win or a loss (its beans and score still move).
    bool fled[3] = {};
    // What the running game's result moved for each chair, timed props included (set when it
    // is stored, shown when the game ends).
    PlayerTotals deltas[3];
    bool playing = false;
    std::uint64_t firstReadyMs = 0; // when the first player got ready with empty chairs left
    DWORD ruleOwner = 0;            // the first person seated: his rules are the table's
    bool locked = false;            // his rules carry a password
    std::string password;
    // A match room's table: the match's table it plays (0 none), who sits on each chair and
    // until when the people are waited for.
    std::uint64_t matchKey = 0;
    DWORD matchUsers[3] = {};
    std::string matchNames[3];
    std::uint64_t matchDeadlineMs = 0;
    // Invitations to this table waiting for their answer. While one holds, computer players do
    // not take the free chairs.
    struct HeldInvite
    {
        DWORD invited = 0;
        WORD invitedTable = 0; // where the invited sat when asked (USER_NO_TABLE: nowhere)
        DWORD inviter = 0;
        std::uint64_t askedMs = 0; // NowMs when first asked: the question's time counts from then
        std::uint64_t untilMs = 0; // NowMs
    };
    std::vector<HeldInvite> heldInvites;
    // The game's end on show: how long (from the seating), until when (0 while none is on
    // show) and the chairs' scores that go to the match afterwards.
    std::uint64_t matchEndShowMs = 0;
    std::uint64_t matchEndUntilMs = 0;
    std::int64_t matchScores[3] = {};
};

CRoomServer::CRoomServer(const ServerConfig& config, IServerLinks& links, CTotalsStore& store,
                         const platform::IClock& clock, std::uint32_t seed)
    : m_config(config), m_links(links), m_store(store), m_tasks(store), m_clock(clock), m_seed(seed)
{
    m_tables.reserve(m_config.tables);
    for (WORD t = 0; t < m_config.tables; ++t)
        m_tables.push_back(std::make_unique<Table>(*this, t, seed * 7919u + t));
}

CRoomServer::~CRoomServer() = default;

// ---- look-ups ------------------------------------------------------------------------------------

CRoomServer::Session* CRoomServer::FindSession(DWORD link)
{
    auto it = m_sessions.find(link);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

CRoomServer::User* CRoomServer::FindUser(DWORD userId)
{
    auto it = m_users.find(userId);
    return it == m_users.end() ? nullptr : it->second.get();
}

std::size_t CRoomServer::GetUserCount() const
{
    return m_users.size();
}

std::size_t CRoomServer::GetPeopleCount() const
{
    return static_cast<std::size_t>(
        std::count_if(m_users.begin(), m_users.end(), [](const auto& user) { return !IsRobotId(user.first); }));
}

bool CRoomServer::HasPerson(DWORD userId) const
{
    return !IsRobotId(userId) && m_users.count(userId) != 0;
}

DWORD CRoomServer::GetChairUser(WORD table, WORD chair) const
{
    return table < m_tables.size() && chair < 3 ? m_tables[table]->chairs[chair] : 0;
}

bool CRoomServer::IsTablePlaying(WORD table) const
{
    return table < m_tables.size() && m_tables[table]->playing;
}

const CLandReferee* CRoomServer::GetReferee(WORD table) const
{
    return table < m_tables.size() ? &m_tables[table]->referee : nullptr;
}

bool CRoomServer::IsTableLocked(WORD table) const
{
    return table < m_tables.size() && m_tables[table]->locked;
}

// ---- the shop of the web side ----------------------------------------------------------------------

BuyAnswer CRoomServer::BuyItem(DWORD userId, int propId, std::int64_t price, std::int64_t nowSec)
{
    if (!IsRobotId(userId) && propId > 0 && FindMagicFaceOffer(static_cast<std::uint32_t>(propId)))
        return BuyMagicFace(userId, propId, price, nowSec);
    if (IsRobotId(userId) || propId <= 0 || !FindRoomPropOffer(static_cast<std::uint32_t>(propId)))
        return {};
    PlayerTotals initial;
    initial.beans = m_config.startBeans;
    const BuyAnswer answer = m_store.Buy(userId, propId, price, nowSec, initial);
    if (answer.result == BuyResult::Bought)
    {
        const auto wanted = m_wantedProps.find(userId);
        if (wanted != m_wantedProps.end() && wanted->second.first == static_cast<DWORD>(propId))
            m_wantedProps.erase(wanted);
        OnTotalsChanged(userId);
    }
    return answer;
}

void CRoomServer::OnTotalsChanged(DWORD userId)
{
    User* user = FindUser(userId);
    // A match room shows the match's own numbers, which the totals do not move.
    if (!user || IsRobotId(userId) || m_match)
        return;
    const std::optional<PlayerTotals> totals = m_store.Load(userId);
    if (!totals)
        return;
    tagUserData& d = user->data;
    if (d.beans == totals->beans && d.score == totals->score && d.wins == totals->wins &&
        d.losses == totals->losses && d.flights == totals->flees)
        return;
    d.beans = totals->beans;
    d.score = totals->score;
    d.wins = totals->wins;
    d.losses = totals->losses;
    d.flights = totals->flees;
    SendToRoom(ROOM_MAIN_USER, USER_SUB_USER_SCORE, EncodeUserScore(d));
}

std::vector<StoredItem> CRoomServer::ItemsOf(DWORD userId)
{
    return m_store.Props(userId);
}

std::vector<StoredItem> CRoomServer::RetiredItemsOf(DWORD userId)
{
    return m_store.RetiredItems(userId);
}

std::vector<StoredEffect> CRoomServer::EffectsOf(DWORD userId)
{
    return m_store.Effects(userId, WallSec());
}

std::optional<DWORD> CRoomServer::WantedProp(DWORD userId)
{
    const auto it = m_wantedProps.find(userId);
    if (it == m_wantedProps.end())
        return std::nullopt;
    const std::int64_t age = WallSec() - it->second.second;
    if (age < 0 || age > kWantedPropSec)
        return std::nullopt;
    return it->second.first;
}

std::int64_t CRoomServer::WallSec() const
{
    if (m_wallClock)
        return m_wallClock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t CRoomServer::BeansOf(DWORD userId)
{
    // The stored beans are the truth: the sign-up service moves them through its own connection.
    if (const std::optional<PlayerTotals> totals = m_store.Load(userId))
        return totals->beans;
    if (const User* user = FindUser(userId); user && !m_match)
        return user->data.beans; // the file cannot be read
    return m_config.startBeans;
}

// ---- sending ----------------------------------------------------------------------------------------

void CRoomServer::SendTo(DWORD link, WORD main, WORD sub, const std::vector<std::uint8_t>& body)
{
    if (Session* s = FindSession(link))
        s->lastSendMs = NowMs();
    (void)m_links.Send(link, main, sub, body.data(), body.size());
}

void CRoomServer::SendToUser(DWORD userId, WORD main, WORD sub, const std::vector<std::uint8_t>& body)
{
    User* user = FindUser(userId);
    if (user && user->link != 0)
        SendTo(user->link, main, sub, body);
}

void CRoomServer::SendToRoom(WORD main, WORD sub, const std::vector<std::uint8_t>& body)
{
    std::vector<DWORD> links;
    links.reserve(m_sessions.size());
    const std::uint64_t now = NowMs();
    for (auto& [link, session] : m_sessions)
        if (session->roomData)
        {
            links.push_back(link);
            session->lastSendMs = now;
        }
    m_links.SendToEach(links, main, sub, body.data(), body.size());
}

void CRoomServer::Refuse(DWORD link, const std::string& text)
{
    ++m_stats.refusedRequests;
    SendTo(link, ROOM_MAIN_USER, USER_SUB_REQUEST_FAILED, EncodeText(text));
}

void CRoomServer::BroadcastStatus(const User& user)
{
    SendToRoom(ROOM_MAIN_USER, USER_SUB_USER_STATUS,
               EncodeUserStatus(user.data.userId, user.data.table, user.data.chair, user.data.status));
}

void CRoomServer::BroadcastTable(const Table& table)
{
    SendToRoom(ROOM_MAIN_TABLE, TABLE_SUB_STATUS, EncodeTableStatus(table.index, table.locked, table.playing));
}

void CRoomServer::CloseLater(DWORD link, std::uint64_t afterMs)
{
    if (Session* s = FindSession(link))
        s->closeAtMs = NowMs() + std::max<std::uint64_t>(afterMs, 1);
}

// ---- links --------------------------------------------------------------------------------------------

void CRoomServer::OnLinkOpened(DWORD link, DWORD address)
{
    auto session = std::make_unique<Session>();
    session->link = link;
    session->address = IsThisMachine(address) ? 0 : address;
    session->openedMs = NowMs();
    session->lastReceiveMs = NowMs();
    session->lastSendMs = NowMs();
    session->requestMilli = m_config.requestBurst * 1000;
    session->requestFilledMs = NowMs();
    m_sessions[link] = std::move(session);
}

void CRoomServer::OnLinkClosed(DWORD link)
{
    auto it = m_sessions.find(link);
    if (it == m_sessions.end())
        return;
    const DWORD userId = it->second->userId;
    m_sessions.erase(it);
    User* user = FindUser(userId);
    if (!user || user->link != link)
        return; // the user has logged on again on another link
    user->link = 0;
    if (user->data.table < m_tables.size() && m_tables[user->data.table]->playing)
        LeaveRunningGame(*user, false);
    else
        RemoveUser(userId);
}

bool CRoomServer::OnPacket(DWORD link, const PacketHeader& header, const void* data, std::size_t size)
{
    Session* session = FindSession(link);
    if (!session)
        return false;
    session->lastReceiveMs = NowMs();
    if (!TakeRequest(*session))
    {
        // Every packet takes the room's lock, which all the other players wait for: a link past
        // the bound is a hostile or broken client, ended like one that sends a bad size. Dropping
        // only its excess would still cost the lock per packet and leave a client whose requests
        // go unanswered.
        ++m_stats.refusedPackets;
        ++m_stats.floodingLinks;
        LAND_LOG(platform::LogLevel::Warning, "localserver",
                 "link %u (user %u): more than %llu packets a second (bursts of %llu): closed as a flooding client",
                 link, session->userId, static_cast<unsigned long long>(m_config.requestsPerSecond),
                 static_cast<unsigned long long>(m_config.requestBurst));
        return false;
    }
    const auto* body = static_cast<const std::uint8_t*>(data);
    // Rooms with a large id put an extra block (its length in byte 1 of ExtCmd) in front of the body.
    if ((header.ExtCmd & 0xFF) == 1)
    {
        const std::size_t extra = (header.ExtCmd >> 8) & 0xFF;
        if (extra > size)
        {
            ++m_stats.refusedPackets;
            return false;
        }
        body = extra == size ? nullptr : body + extra;
        size -= extra;
    }
    if (size == 0)
        body = nullptr;

    bool accepted = true;
    if (session->loginEnded)
        accepted = true; // the link of an ended log-in is closing: what it still sends does nothing
    else if (header.MainCmd == ROOM_MAIN_KEEPALIVE)
        accepted = true; // the room's heartbeat and the echo of ours only mark the link alive
    else if (header.MainCmd == ROOM_MAIN_LOGON)
        accepted = OnLogon(*session, header.SubCmd, body, size);
    else if (session->userId == 0)
        accepted = false; // nothing but a log-on before the log-on
    else
    {
        User* user = FindUser(session->userId);
        if (!user || user->link != link)
            accepted = false;
        else
        {
            switch (header.MainCmd)
            {
            case ROOM_MAIN_USER:
                accepted = OnUser(*session, *user, header.SubCmd, body, size);
                break;
            case ROOM_MAIN_MANAGE:
                accepted = OnManage(*session, *user, header.SubCmd, body, size);
                break;
            case ROOM_MAIN_GAME:
                accepted = OnGame(*user, header.SubCmd, body, size);
                break;
            case ROOM_MAIN_FRAME:
                accepted = OnFrame(*user, header.SubCmd, body, size);
                break;
            default:
                break; // other mains (match, sign-up) are not served here
            }
        }
    }
    if (!accepted)
    {
        ++m_stats.refusedPackets;
        LAND_LOG(platform::LogLevel::Info, "localserver", "link %u: packet %u/%u of %zu bytes refused", link,
                 unsigned{header.MainCmd}, unsigned{header.SubCmd}, size);
    }
    return accepted;
}

bool CRoomServer::TakeRequest(Session& session)
{
    if (m_config.requestsPerSecond == 0)
        return true;
    const std::uint64_t full = m_config.requestBurst * 1000;
    const std::uint64_t now = NowMs();
    if (now > session.requestFilledMs)
    {
        const std::uint64_t elapsed = now - session.requestFilledMs;
        // A long quiet spell fills the bucket whatever the rate (and never overflows the product).
        const std::uint64_t gained = elapsed >= full ? full : elapsed * m_config.requestsPerSecond;
        session.requestMilli = std::min(full, session.requestMilli + gained);
        session.requestFilledMs = now;
    }
    if (session.requestMilli < 1000)
        return false;
    session.requestMilli -= 1000;
    return true;
}

// ---- log-on -------------------------------------------------------------------------------------------

bool CRoomServer::OnLogon(Session& session, WORD sub, const std::uint8_t* body, std::size_t size)
{
    if (sub != LOGON_SUB_REQUEST && sub != LOGON_SUB_REQUEST_EX)
        return false; // the server's own subs never come from a room
    if (session.userId != 0)
        return false;
    const auto request = DecodeLogonRequest(sub, body, size);
    if (!request)
        return false;

    const DWORD userId = request->userId;
    const auto account = m_config.accounts.find(userId);
    bool allowed = userId != 0 && !IsRobotId(userId);
    AccountTicketAnswer serviceAccount;
    if (allowed && account != m_config.accounts.end())
        allowed = account->second.ticketSha256.empty() ||
                  Sha256Hex(request->logonText) == account->second.ticketSha256;
    else if (allowed && m_accountCheck && (serviceAccount = m_accountCheck(userId, request->logonText)).isAccount)
        allowed = serviceAccount.valid;
    else if (allowed && IsServiceUserId(m_config, userId))
        allowed = false; // the service's id while the service does not answer: never an open id
    else if (allowed)
        allowed = m_config.openAccounts;
    if (!allowed)
    {
        // A ticket of an account the operator disabled is told so: its password is not at fault.
        SendTo(session.link, ROOM_MAIN_LOGON, LOGON_SUB_FAILURE,
               EncodeLogonFailure(1, Gbk(serviceAccount.disabled ? kDisabledAccountText
                                                                 : "帐号或密码错误，请重新登录。")));
        CloseLater(session.link, kRefusedLogonCloseMs);
        return true;
    }
    // A match room lets in the players of its running matches only.
    if (m_match)
        if (const auto refusal = m_match->Admit(userId))
        {
            SendTo(session.link, ROOM_MAIN_LOGON, LOGON_SUB_FAILURE, EncodeLogonFailure(1, *refusal));
            CloseLater(session.link, kRefusedLogonCloseMs);
            return true;
        }

    User* user = FindUser(userId);
    if (user && user->link != 0)
    {
        // The same account on a new link: the old link ends, the new one takes the seat over.
        SendTo(user->link, ROOM_MAIN_SYSTEM, 100,
               EncodeSystemMessage(kEndRoomFlags, Gbk("您的帐号在别处登录了房间。")));
        if (Session* old = FindSession(user->link))
            old->userId = 0;
        m_links.Close(user->link);
        user->link = 0;
    }
    if (!user)
    {
        auto created = std::make_unique<User>();
        tagUserData& d = created->data;
        d.userId = userId;
        d.table = USER_NO_TABLE;
        d.chair = USER_NO_TABLE;
        d.status = USER_FREE;
        d.memberLevel = 1;
        d.gender = 1;
        std::string nickname = Gbk("玩家") + std::to_string(userId);
        if (serviceAccount.isAccount)
        {
            nickname = serviceAccount.nickname;
            d.gender = serviceAccount.gender;
        }
        if (account != m_config.accounts.end())
        {
            nickname = account->second.nickname;
            d.gender = account->second.gender;
            created->isOperator = account->second.isOperator;
            d.operatorFlag = created->isOperator ? 1 : 0;
            d.memberLevel = account->second.memberLevel;
        }
        CopyText(d.nickname, sizeof d.nickname, nickname);
        PlayerTotals initial;
        initial.beans = m_config.startBeans;
        (void)m_store.Ensure(userId, initial);
        const PlayerTotals totals = m_store.Load(userId).value_or(initial);
        d.beans = totals.beans;
        d.score = totals.score;
        d.wins = totals.wins;
        d.losses = totals.losses;
        d.flights = totals.flees;
        if (m_match)
        {
            d.score = m_match->MatchScore(userId).value_or(0); // a match room shows the match's score
            SetMatchLevel(d);
        }
        user = created.get();
        m_users[userId] = std::move(created);
    }
    else if (user->data.status == USER_OFFLINE && user->data.table < m_tables.size())
    {
        // Back during the game he left by a dropped link: the seat is his again.
        Table& table = *m_tables[user->data.table];
        if (table.playing && table.players[user->data.chair] == userId)
        {
            table.referee.SetSeatControl(user->data.chair, SeatControl::Player);
            user->data.status = USER_PLAYING;
            BroadcastStatus(*user);
        }
    }
    user->link = session.link;
    user->address = session.address;
    // The account service's log-in is watched while the link lasts: its end ends the link.
    user->ticketSha256 = serviceAccount.isAccount && serviceAccount.valid ? Sha256Hex(request->logonText) : std::string();
    if (!user->ticketSha256.empty())
        ++m_loginsGeneration;
    session.userId = userId;
    SendTo(session.link, ROOM_MAIN_LOGON, LOGON_SUB_SUCCESS, {});
    return true;
}

void CRoomServer::SendRoomData(Session& session, User& user)
{
    const DWORD link = session.link;
    SendTo(link, ROOM_MAIN_CONFIG, CONFIG_SUB_SERVER,
           EncodeServerConfig(m_config.tables, 3, m_config.roomKind, m_config.serverType, 0));
    SendTo(link, ROOM_MAIN_CONFIG, CONFIG_SUB_OPTIONS, EncodeRoomOptions(m_config.options));
    SendTo(link, ROOM_MAIN_CONFIG, CONFIG_SUB_COLUMNS, EncodeColumns(m_config.columns));
    SendTo(link, ROOM_MAIN_CONFIG, CONFIG_SUB_FINISH, {});
    for (const auto& [id, other] : m_users)
        if (other->link != 0 || IsRobotId(id) || other->data.status == USER_OFFLINE)
            SendTo(link, ROOM_MAIN_USER, USER_SUB_USER_COME, EncodeUserCome(other->data));
    std::vector<std::pair<bool, bool>> tables;
    for (const auto& t : m_tables)
        tables.emplace_back(t->locked, t->playing);
    SendTo(link, ROOM_MAIN_TABLE, TABLE_SUB_STATUS_LIST, EncodeTableStatusList(tables));
    SendTo(link, ROOM_MAIN_LOGON, LOGON_SUB_FINISH, {});
    session.roomData = true;
    SendMagicList(user.data.userId);
    // The player's game tasks, for his room and the game it starts.
    if (!m_match && m_config.gameTasks)
        for (const TaskRecord& record : m_tasks.OnEnter(user.data.userId))
            SendTo(link, ROOM_MAIN_TASK, record.sub, record.body);
    // Everybody else learns of the newcomer.
    const auto come = EncodeUserCome(user.data);
    for (auto& [otherLink, other] : m_sessions)
        if (other->roomData && otherLink != link)
            SendTo(otherLink, ROOM_MAIN_USER, USER_SUB_USER_COME, come);
}

// ---- user requests ------------------------------------------------------------------------------------

bool CRoomServer::OnUser(Session& session, User& user, WORD sub, const std::uint8_t* body, std::size_t size)
{
    switch (sub)
    {
    case USER_SUB_ROOM_READY:
        if (size != 0)
            return false;
        if (!session.roomData)
            SendRoomData(session, user);
        return true;
    case USER_SUB_SIT_DOWN:
    {
        const auto request = DecodeSeatRequest(body, size);
        if (!request)
            return false;
        if (m_match)
            Refuse(session.link, Gbk("比赛房间由系统安排座位，请稍候。"));
        else
            SitDown(session, user, request->table, request->chair, request->password);
        return true;
    }
    case USER_SUB_LOOK_ON:
    {
        const auto request = DecodeSeatRequest(body, size);
        if (!request)
            return false;
        if (request->table < m_tables.size() && m_tables[request->table]->locked &&
            request->password != m_tables[request->table]->password)
        {
            Refuse(session.link, Gbk("本桌已被锁定，密码错误。"));
            return true;
        }
        // The player clicked a chair: a taken one is said to be taken.
        const bool taken = request->table < m_tables.size() && request->chair < 3 &&
                           m_tables[request->table]->chairs[request->chair] != 0;
        Refuse(session.link, taken ? Gbk("该位置已经有人了，本房间不能旁观。") : Gbk("本房间不能旁观。"));
        return true;
    }
    case USER_SUB_STAND_UP:
        if (size != 0)
            return false;
        if (user.data.table < m_tables.size() && m_tables[user.data.table]->playing)
            Refuse(session.link, Gbk("游戏正在进行，不能离开座位。"));
        else
            StandUp(user);
        return true;
    case USER_SUB_FORCE_QUIT:
        if (size != 0)
            return false;
        ForceQuit(user);
        return true;
    case USER_SUB_LEAVE:
        if (size != 0)
            return false;
        // The room closes its link next; a running game goes on with a computer player.
        return true;
    case USER_SUB_MATCH_GAME_CLOSED:
        // The player closed his game in the match (its question says the computer plays on for
        // him): his chair is played for him, and the match goes on with him in it.
        if (m_match)
            MatchGameClosed(user);
        return true;
    case USER_SUB_CHAT:
    case USER_SUB_PRIVATE_CHAT:
        return OnChat(user, sub, body, size);
    case USER_SUB_RULES:
    case USER_SUB_RULES_EX:
    {
        if (size != (sub == USER_SUB_RULES ? 56u : 72u))
            return false;
        std::memcpy(sub == USER_SUB_RULES ? user.rules.rules.data() : user.rules.rulesEx.data(), body, size);
        if (user.data.table < m_tables.size() && m_tables[user.data.table]->ruleOwner == user.data.userId)
            UpdateTableOwner(*m_tables[user.data.table]);
        return true;
    }
    case USER_SUB_USE_PROP_TEXT:
    case USER_SUB_USE_PROP_TEXT_TO:
        return OnProp(user, sub, body, size);
    case USER_SUB_MANUAL_SEATS:
    case USER_SUB_MANUAL_GROUPS:
    case USER_SUB_MANUAL_DUEL:
        return OnOperatorRecord(session, user, sub, body, size);
    case USER_SUB_USE_PROP:
        return OnUseProp(user, body, size);
    case USER_SUB_INVITE_REQUEST:
        return OnInviteRequest(user, body, size);
    case USER_SUB_DIALOG_ANSWER:
        return OnInviteDeclined(user, body, size);
    default:
        return true; // requests this room does not serve are ignored
    }
}

void CRoomServer::SitDown(Session& session, User& user, WORD tableIndex, WORD chair, const std::string& password)
{
    if (user.data.status >= USER_READY && user.data.table < m_tables.size() &&
        m_tables[user.data.table]->playing)
    {
        Refuse(session.link, Gbk("您正在游戏中，不能换座位。"));
        return;
    }
    if (tableIndex == USER_NO_TABLE && chair == kNoChair)
    {
        // Any free seat: the first table with room that is not playing, people first. Tables
        // whose lock or rules refuse him, or that hold a player he is kept apart from, are
        // skipped; a player of a paired group goes to the players of his pairing.
        const int pairing = PairingOf(user.data.userId);
        WORD bestTable = USER_NO_TABLE;
        WORD bestChair = kNoChair;
        int bestRank = -1;
        for (const auto& t : m_tables)
        {
            if (t->playing)
                continue;
            int seated = 0;
            bool samePairing = false;
            bool otherPairing = false;
            WORD freeChair = kNoChair;
            for (WORD c = 0; c < 3; ++c)
            {
                if (t->chairs[c] != 0 && t->chairs[c] != user.data.userId)
                {
                    ++seated;
                    const int theirs = PairingOf(t->chairs[c]);
                    samePairing = samePairing || (pairing >= 0 && theirs == pairing);
                    otherPairing = otherPairing || (pairing >= 0 && theirs >= 0 && theirs != pairing);
                }
                else if (freeChair == kNoChair)
                    freeChair = c;
            }
            if (freeChair == kNoChair || seated >= 3 || otherPairing ||
                SeatRefusal(user, *t, password, true).has_value())
                continue;
            const int rank = seated + (samePairing ? 10 : 0);
            if (rank > bestRank)
            {
                bestTable = t->index;
                bestChair = freeChair;
                bestRank = rank;
                if (seated == 2 && (pairing < 0 || samePairing))
                    break;
            }
        }
        tableIndex = bestTable;
        chair = bestChair;
        if (tableIndex == USER_NO_TABLE)
        {
            Refuse(session.link, Gbk("暂时没有空座位，请稍后再试。"));
            return;
        }
    }
    else if (tableIndex < m_tables.size() && chair == kNoChair)
    {
        // Any free chair of that table (an invitation's answer asks so).
        const Table& wanted = *m_tables[tableIndex];
        for (WORD c = 0; c < 3 && chair == kNoChair; ++c)
            if (wanted.chairs[c] == 0 || wanted.chairs[c] == user.data.userId)
                chair = c;
        if (chair == kNoChair)
        {
            Refuse(session.link, Gbk("此游戏桌已经没有空位置了！"));
            return;
        }
    }
    if (tableIndex >= m_tables.size() || chair >= 3)
    {
        Refuse(session.link, Gbk("没有这个座位。"));
        return;
    }
    Table& table = *m_tables[tableIndex];
    if (table.chairs[chair] == user.data.userId)
        return; // already there
    if (table.chairs[chair] != 0 || table.playing)
    {
        Refuse(session.link, Gbk("这个位置已经有人了，请选择其他位置。"));
        return;
    }
    // A change of chair at his own table needs no password.
    if (auto refusal = SeatRefusal(user, table, password, user.data.table != tableIndex))
    {
        Refuse(session.link, *refusal);
        return;
    }
    // Asked last, of the requests that seat him: a game stakes the account's beans. One that
    // seats nobody (his own chair again, a refused one) costs the account service nothing.
    if (!LoginStillLive(user))
        return;
    PlaceUser(user, table, chair);
}

std::optional<std::string> CRoomServer::SeatRefusal(const User& user, const Table& table,
                                                    const std::string& password, bool checkLock)
{
    for (DWORD id : table.chairs)
        if (id != 0 && id != user.data.userId && KeptApart(id, user.data.userId))
            return Gbk("管理员已设置您不能与该桌的玩家同桌游戏。");
    if (table.ruleOwner == 0 || table.ruleOwner == user.data.userId)
        return std::nullopt;
    const auto owner = m_users.find(table.ruleOwner);
    if (owner == m_users.end())
        return std::nullopt;
    if (checkLock && table.locked && password != table.password)
        return Gbk("本桌已被锁定，密码错误。");
    return RuleRefusal(owner->second->rules, FactsOf(*owner->second), FactsOf(user));
}

void CRoomServer::PlaceUser(User& user, Table& table, WORD chair)
{
    if (user.data.table != USER_NO_TABLE)
        StandUp(user);
    table.chairs[chair] = user.data.userId;
    user.data.table = table.index;
    user.data.chair = chair;
    user.data.status = USER_SEATED;
    BroadcastStatus(user);
    if (table.ruleOwner == 0 && !IsRobotId(user.data.userId))
        UpdateTableOwner(table);
    // Invitations he can no longer answer end now, and their inviters hear so.
    if (!IsRobotId(user.data.userId))
        for (auto& t : m_tables)
            if (!t->heldInvites.empty())
                EndInvites(*t);
}

void CRoomServer::UpdateTableOwner(Table& table)
{
    // The owner keeps the table until he stands up; then the next person seated takes it over.
    bool ownerSeated = false;
    for (DWORD id : table.chairs)
        ownerSeated = ownerSeated || (id != 0 && id == table.ruleOwner);
    if (!ownerSeated)
    {
        table.ruleOwner = 0;
        for (DWORD id : table.chairs)
            if (id != 0 && !IsRobotId(id) && FindUser(id))
            {
                table.ruleOwner = id;
                break;
            }
    }
    const User* owner = table.ruleOwner != 0 ? FindUser(table.ruleOwner) : nullptr;
    const bool locked = owner && owner->rules.Locked();
    table.password = locked ? owner->rules.Password() : std::string();
    if (locked != table.locked)
    {
        table.locked = locked;
        // TABLE_SUB_LOCK: WORD table; BYTE locked; BYTE 0.
        const std::vector<std::uint8_t> body{static_cast<std::uint8_t>(table.index),
                                             static_cast<std::uint8_t>(table.index >> 8),
                                             static_cast<std::uint8_t>(locked ? 1 : 0), 0};
        SendToRoom(ROOM_MAIN_TABLE, TABLE_SUB_LOCK, body);
    }
}

SitterFacts CRoomServer::FactsOf(const User& user) const
{
    SitterFacts f;
    f.wins = user.data.wins;
    f.losses = user.data.losses;
    f.draws = user.data.draws;
    f.flights = user.data.flights;
    f.score = user.data.score;
    f.beans = user.data.beans;
    f.memberLevel = user.data.memberLevel;
    f.address = user.address;
    return f;
}

int CRoomServer::PairingOf(DWORD userId) const
{
    const auto g = m_groups.find(userId);
    if (g == m_groups.end())
        return -1;
    for (std::size_t i = 0; i < m_pairings.size(); ++i)
        for (BYTE number : m_pairings[i])
            if (number == g->second)
                return static_cast<int>(i);
    return -1;
}

bool CRoomServer::KeptApart(DWORD a, DWORD b) const
{
    return m_apart.count({std::min(a, b), std::max(a, b)}) != 0;
}

void CRoomServer::StandUp(User& user)
{
    const WORD tableIndex = user.data.table;
    if (tableIndex < m_tables.size() && user.data.chair < 3)
    {
        Table& table = *m_tables[tableIndex];
        if (table.chairs[user.data.chair] == user.data.userId)
            table.chairs[user.data.chair] = 0;
        if (table.ruleOwner == user.data.userId)
            UpdateTableOwner(table);
        // Computer players leave a table without people.
        bool people = false;
        for (DWORD id : table.chairs)
            people = people || (id != 0 && !IsRobotId(id));
        if (!people && !table.playing)
        {
            for (WORD c = 0; c < 3; ++c)
                if (IsRobotId(table.chairs[c]))
                {
                    const DWORD robot = table.chairs[c];
                    table.chairs[c] = 0;
                    RemoveUser(robot);
                }
            table.firstReadyMs = 0;
        }
    }
    user.data.table = USER_NO_TABLE;
    user.data.chair = USER_NO_TABLE;
    user.data.status = USER_FREE;
    if (user.link != 0 || IsRobotId(user.data.userId))
        BroadcastStatus(user);
}

void CRoomServer::ForceQuit(User& user)
{
    if (m_match && user.data.table < m_tables.size() && m_tables[user.data.table]->playing)
    {
        // A match room's room sends this on every close, the quiet ones of its re-entries
        // too: the chair waits for him as after a lost link.
        LeaveRunningGame(user, false);
        return;
    }
    if (m_match)
        return; // between a match's hands the match keeps his chair
    if (user.data.table < m_tables.size() && !m_tables[user.data.table]->playing)
    {
        // Before the hand (his game went away while he sat or was ready) there is nothing to
        // give up: he stands up, and the chair is free for anybody.
        StandUp(user);
        return;
    }
    if (user.data.table < m_tables.size())
    {
        // He gives the game up: he is off the chair at once, and the computer player that
        // finishes it sits there, as the room sees it, until the game ends and frees it.
        Table& table = *m_tables[user.data.table];
        const WORD chair = user.data.chair;
        LeaveRunningGame(user, true);
        user.data.table = USER_NO_TABLE;
        user.data.chair = USER_NO_TABLE;
        user.data.status = USER_FREE;
        BroadcastStatus(user);
        if (chair < 3 && table.chairs[chair] == user.data.userId)
        {
            table.chairs[chair] = 0;
            const DWORD id = kRobotIdBase + table.index * 3u + chair;
            SeatRobot(table, chair, id, Gbk("电脑玩家") + std::to_string(id - kRobotIdBase + 1), true);
            if (table.ruleOwner == user.data.userId)
                UpdateTableOwner(table);
        }
    }
}

void CRoomServer::LeaveRunningGame(User& user, bool flee)
{
    Table& table = *m_tables[user.data.table];
    table.referee.SetSeatControl(user.data.chair, SeatControl::Robot);
    if (flee)
    {
        table.fled[user.data.chair] = true;
        PlayerTotals delta;
        delta.flees = 1;
        (void)m_store.Add(user.data.userId, delta);
        ++user.data.flights;
    }
    else
    {
        user.data.status = USER_OFFLINE;
        BroadcastStatus(user);
    }
}

void CRoomServer::RemoveUser(DWORD userId)
{
    User* user = FindUser(userId);
    if (!user)
        return;
    if (user->data.table < m_tables.size() && user->data.chair < 3)
    {
        Table& table = *m_tables[user->data.table];
        if (table.chairs[user->data.chair] == userId && !table.playing)
            StandUp(*user);
    }
    SendToRoom(ROOM_MAIN_USER, USER_SUB_USER_STATUS,
               EncodeUserStatus(userId, USER_NO_TABLE, USER_NO_TABLE, 0));
    m_users.erase(userId);
}

bool CRoomServer::LoginStillLive(User& user)
{
    if (user.ticketSha256.empty() || !m_loginState)
        return true;
    switch (m_loginState(user.data.userId, user.ticketSha256))
    {
    case RoomLoginState::Live:
        return true;
    case RoomLoginState::Ended:
        EndLogin(user, false);
        return false;
    case RoomLoginState::EndedElsewhere:
        EndLogin(user, true);
        return false;
    case RoomLoginState::EndedDisabled:
        EndLogin(user, false, true);
        return false;
    case RoomLoginState::Unknown:
        break;
    }
    SendSystemLine(user, "服务器忙，请稍后再试。");
    return false;
}

void CRoomServer::EndLogin(User& user, bool elsewhere, bool disabled)
{
    const DWORD link = user.link;
    Session* session = link != 0 ? FindSession(link) : nullptr;
    if (!session || session->loginEnded)
        return;
    ++m_stats.refusedRequests;
    session->loginEnded = true;
    // The account's room goes as its lobby closes it when the log-in ends: a running game is
    // given up as a forced quit, not kept for a link that may come back.
    ForceQuit(user);
    // The room hands the words to its lobby, which ends its log-in with them.
    const auto flags = static_cast<WORD>(kEndRoomFlags | room::kSystemLoginEnded |
                                         (elsewhere ? room::kSystemLoginElsewhere : 0));
    SendTo(link, ROOM_MAIN_SYSTEM, 100,
           EncodeSystemMessage(flags, Gbk(elsewhere   ? "您的帐号已在别处登录，请重新登录。"
                                          : disabled ? kDisabledAccountText
                                                     : "您的登录已失效，请重新登录。")));
    m_links.Close(link);
    LAND_LOG(platform::LogLevel::Info, "localserver", "link %u of user %u closed: its log-in ended", link,
             static_cast<unsigned>(user.data.userId));
}

std::vector<RoomLogin> CRoomServer::HeldLogins() const
{
    std::vector<RoomLogin> held;
    for (const auto& [id, user] : m_users)
        if (user->link != 0 && !user->ticketSha256.empty())
            held.push_back({id, user->ticketSha256});
    return held;
}

void CRoomServer::EndLogins(const std::vector<EndedRoomLogin>& ended)
{
    for (const EndedRoomLogin& login : ended)
        if (User* user = FindUser(login.userId); user && user->link != 0 && user->ticketSha256 == login.ticketSha256)
            EndLogin(*user, login.elsewhere, login.disabled);
}

bool CRoomServer::ChatAllowed(User& user)
{
    const std::uint64_t now = NowMs();
    if (user.chatted && now - user.lastChatMs < m_config.chatIntervalMs)
    {
        ++m_stats.refusedRequests;
        SendTo(user.link, ROOM_MAIN_USER, USER_SUB_SYSTEM_LINE,
               EncodeSystemLine(Gbk("您发言太快了，请稍后再说。")));
        return false;
    }
    user.chatted = true;
    user.lastChatMs = now;
    return true;
}

bool CRoomServer::MagicAllowed(DWORD userId)
{
    // Paced as chat lines are (each throw plays on every seat of the table), on a clock of its
    // own so that a line does not hold back a face. The wait starts with a throw that played
    // (MagicPlayed), not with one refused.
    const User* user = FindUser(userId);
    if (!user)
        return false;
    if (user->lastMagicMs && NowMs() - *user->lastMagicMs < m_config.chatIntervalMs)
    {
        RefuseMagic(userId, "魔法表情没有使用：您使用得太快了，请稍后再试。");
        return false;
    }
    return true;
}

void CRoomServer::MagicPlayed(DWORD userId)
{
    if (User* user = FindUser(userId))
        user->lastMagicMs = NowMs();
}

bool CRoomServer::OnChat(User& user, WORD sub, const std::uint8_t* body, std::size_t size)
{
    const auto chat = DecodeChat(body, size);
    if (!chat || chat->text.empty())
        return chat.has_value();
    if (!ChatAllowed(user))
        return true;
    // The sender is always the link's own user, whatever the record says.
    if (sub == USER_SUB_CHAT)
    {
        // A room line keeps its addressee ("[X] 对 [Y] 说") while that user is in the room; any
        // other target makes it a line to everyone.
        const DWORD target = chat->target != 0 && FindUser(chat->target) ? chat->target : 0;
        SendToRoom(ROOM_MAIN_USER, USER_SUB_CHAT,
                   EncodeChat(user.data.userId, target, chat->text, chat->colour));
        return true;
    }
    const auto line = EncodeChat(user.data.userId, chat->target, chat->text, chat->colour);
    User* target = FindUser(chat->target);
    if (!target || (target->link == 0 && !IsRobotId(chat->target)))
    {
        Refuse(user.link, Gbk("对方不在房间中。"));
        return true;
    }
    const char* refusal = nullptr;
    if (user.data.memberLevel == 0)
        refusal = "游客不能私聊，请先注册并登录帐号";
    else if (target->data.memberLevel == 0 && user.data.memberLevel < kDiamondLevel && !user.isOperator)
        refusal = "您好，钻石会员才能与游客私聊！";
    if (refusal)
    {
        ++m_stats.refusedRequests;
        SendTo(user.link, ROOM_MAIN_USER, USER_SUB_SYSTEM_LINE, EncodeSystemLine(Gbk(refusal)));
        return true;
    }
    // A computer player takes the line and leaves it unanswered; the sender sees it in his window.
    if (target->link != 0)
        SendTo(target->link, ROOM_MAIN_USER, USER_SUB_PRIVATE_CHAT, line);
    SendTo(user.link, ROOM_MAIN_USER, USER_SUB_PRIVATE_CHAT, line);
    return true;
}

// ---- props ----------------------------------------------------------------------------------------------

// The trumpet's or the fireworks' page sent (sub 402 or 403): the line or show goes to every room
// of the server and takes one of the player's trumpets or fireworks. Without one nothing goes out
// and the room hears that he has none (it offers the shop).
bool CRoomServer::OnProp(User& user, WORD sub, const std::uint8_t* body, std::size_t size)
{
    const bool fireworks = sub == USER_SUB_USE_PROP_TEXT_TO;
    const auto request = DecodePropText(body, size, fireworks);
    if (!request)
        return false;
    const char* refusal = nullptr;
    if (user.data.memberLevel == 0)
        refusal = "您好，游客不能使用道具！";
    else if (IsBlankLine(request->text))
        refusal = "您输入的内容为空，请重新输入！"; // an empty line takes no prop
    else if (request->text.size() >= (fireworks ? kFireworksBytes : kTrumpetBytes))
        refusal = "您输入的内容过长，请重新输入！";
    else if (fireworks && (request->value == 0 || request->value > kFireworksEffects))
        refusal = "没有这种烟花。";
    if (refusal)
    {
        SendSystemLine(user, refusal);
        return true;
    }
    // A line refused for coming too fast takes nothing; one that finds no prop does not count
    // as a line said.
    const bool chatted = user.chatted;
    const std::uint64_t lastChatMs = user.lastChatMs;
    if (!ChatAllowed(user))
        return true;
    if (!LoginStillLive(user)) // the prop is the account's, bought with its beans
    {
        user.chatted = chatted;
        user.lastChatMs = lastChatMs;
        return true;
    }
    const DWORD prop = fireworks ? kPropFireworks : kPropTrumpet;
    const PropUseAnswer used =
        m_store.UseProp(user.data.userId, static_cast<int>(prop), PropKind::Broadcast, 0, WallSec());
    if (used.result != PropUseResult::Used)
    {
        user.chatted = chatted;
        user.lastChatMs = lastChatMs;
        if (used.result == PropUseResult::NoneHeld)
            SendNoneHeld(user, prop);
        else
            SendSystemLine(user, "道具使用失败，请稍后再试。");
        return true;
    }
    // Every room of the server shows it: a trumpet line, or the fireworks program over the desktop.
    SendToRoom(ROOM_MAIN_SYSTEM, 104,
               EncodePropEffect(user.data.userId, prop, fireworks ? request->value : 0, request->text));
    return true;
}

void CRoomServer::SendPropResult(const User& user, DWORD prop, DWORD result)
{
    std::vector<std::uint8_t> answer;
    platform::ByteWriter out(answer);
    out.WriteU32LE(user.data.userId);
    out.WriteU32LE(prop);
    out.WriteU32LE(result);
    SendTo(user.link, ROOM_MAIN_USER, USER_SUB_PROP_RESULT, answer);
}

void CRoomServer::SendNoneHeld(const User& user, DWORD prop)
{
    ++m_stats.refusedRequests;
    // Entries of players long gone are dropped now and then; one per player at most.
    if (m_wantedProps.size() >= 4096)
    {
        const std::int64_t now = WallSec();
        std::erase_if(m_wantedProps, [now](const auto& wanted) { return now - wanted.second.second > kWantedPropSec; });
    }
    m_wantedProps[user.data.userId] = {prop, WallSec()};
    SendPropResult(user, prop, kPropNoneHeld);
}

void CRoomServer::SendSystemLine(const User& user, const char* utf8)
{
    ++m_stats.refusedRequests;
    SendTo(user.link, ROOM_MAIN_USER, USER_SUB_SYSTEM_LINE, EncodeSystemLine(Gbk(utf8)));
}

// A prop used from the room (room main 2 sub 400, {DWORD user; DWORD prop}); every use gets an
// answer the room shows (sub 401, see SendPropResult). The props this server sells
// (RoomProps.h) are the player's own, bought in the shop:
// - the trumpet and fireworks: while he holds one, the room opens the prop's page, whose
//   submission comes back as sub 402 or 403 and takes one then (OnProp);
// - the others: one is taken and its effect stored in one step of the store, and the room hears
//   that it was used; a prop that would change nothing (no negative score, no flees) is kept and
//   the player told why.
// Without one the room hears that he has none (and offers the shop). Props this server does not
// sell are held by nobody; a look-on ticket is refused, since no table here can be looked on.
bool CRoomServer::OnUseProp(User& user, const std::uint8_t* body, std::size_t size)
{
    platform::ByteReader in(body, size);
    DWORD sender = 0, prop = 0;
    in.ReadU32LE(sender); // the room's own idea of the user; the link's user is the one answered
    in.ReadU32LE(prop);
    if (size != 8 || !in.Ok())
        return false;
    if (user.data.memberLevel == 0)
    {
        SendSystemLine(user, "您好，游客不能使用道具！");
        return true;
    }
    if (std::find(std::begin(kRoomProps), std::end(kRoomProps), prop) == std::end(kRoomProps))
    {
        SendSystemLine(user, "没有这种道具。");
        return true;
    }
    if (prop == kPropLookOnTicket)
    {
        ++m_stats.refusedRequests;
        SendPropResult(user, prop, kPropRefused);
        return true;
    }
    const RoomPropOffer* offer = FindRoomPropOffer(prop);
    if (!offer)
    {
        SendNoneHeld(user, prop);
        return true;
    }
    if (!LoginStillLive(user)) // the prop is the account's, bought with its beans
        return true;
    const DWORD userId = user.data.userId;
    if (offer->kind == PropKind::Broadcast)
    {
        if (m_store.Held(userId, static_cast<int>(prop)) > 0)
            SendPropResult(user, prop, kPropOpenPage);
        else
            SendNoneHeld(user, prop);
        return true;
    }
    const PropUseAnswer used = m_store.UseProp(userId, static_cast<int>(prop), offer->kind, offer->seconds, WallSec());
    switch (used.result)
    {
    case PropUseResult::Used:
        // A cleared score or flee count shows at once, in this room and the others' lists.
        if (offer->kind == PropKind::ClearNegativeScore || offer->kind == PropKind::ClearFlees)
            OnTotalsChanged(userId);
        SendPropResult(user, prop, kPropUsed);
        break;
    case PropUseResult::NoneHeld:
        SendNoneHeld(user, prop);
        break;
    case PropUseResult::NotNeeded:
        SendSystemLine(user, offer->kind == PropKind::ClearNegativeScore ? "您的积分不是负分，不需要使用负分清零。"
                                                                         : "您没有逃跑记录，不需要使用逃跑率清零。");
        break;
    case PropUseResult::Failed:
        SendSystemLine(user, "道具使用失败，请稍后再试。");
        break;
    }
    return true;
}

// The operator's seating, groups and pairings (room main 2, subs 900, 902, 904).
bool CRoomServer::OnOperatorRecord(Session& session, User& user, WORD sub, const std::uint8_t* body,
                                   std::size_t size)
{
    std::optional<std::vector<ManualSeatEntry>> seats;
    std::optional<std::vector<std::pair<DWORD, BYTE>>> groups;
    std::optional<std::vector<std::vector<BYTE>>> pairings;
    if (sub == USER_SUB_MANUAL_SEATS)
        seats = DecodeManualSeats(body, size);
    else if (sub == USER_SUB_MANUAL_GROUPS)
        groups = DecodeTeamGroups(body, size);
    else
        pairings = DecodeTeamPairings(body, size);
    if (!seats && !groups && !pairings)
        return false;
    if (!user.isOperator)
    {
        ++m_stats.refusedRequests;
        SendTo(session.link, ROOM_MAIN_USER, USER_SUB_SYSTEM_LINE, EncodeSystemLine(Gbk("您没有管理权限。")));
        return true;
    }
    if (groups)
    {
        m_groups.clear();
        for (const auto& [id, number] : *groups)
            m_groups[id] = number;
    }
    if (pairings)
        m_pairings = std::move(*pairings);
    if (seats)
    {
        // Each listed player goes where he was put when that chair is free and he is not playing.
        for (const ManualSeatEntry& e : *seats)
        {
            User* player = FindUser(e.userId);
            if (!player || player->link == 0 || e.table >= m_tables.size() || e.chair >= 3)
                continue;
            Table& table = *m_tables[e.table];
            if (table.playing || table.chairs[e.chair] != 0 ||
                (player->data.table < m_tables.size() && m_tables[player->data.table]->playing))
                continue;
            PlaceUser(*player, table, e.chair);
        }
    }
    return true;
}

// ---- operator commands ----------------------------------------------------------------------------------

bool CRoomServer::OnManage(Session& session, User& user, WORD sub, const std::uint8_t* body, std::size_t size)
{
    std::size_t expected = 0;
    switch (sub)
    {
    case MANAGE_SUB_SYSTEM_MESSAGE:
        if (!DecodeManageMessage(body, size))
            return false;
        expected = size;
        break;
    case MANAGE_SUB_USER:
    case MANAGE_SUB_KICK_USER:
        expected = 4;
        break;
    case MANAGE_SUB_SET_WORD:
        expected = 2;
        break;
    case MANAGE_SUB_TWO_USERS:
        expected = 8;
        break;
    default:
        return true;
    }
    if (size != expected)
        return false;
    if (!user.isOperator)
    {
        ++m_stats.refusedRequests;
        SendTo(session.link, ROOM_MAIN_USER, USER_SUB_SYSTEM_LINE, EncodeSystemLine(Gbk("您没有管理权限。")));
        return true;
    }
    if (sub == MANAGE_SUB_SYSTEM_MESSAGE)
    {
        const auto message = DecodeManageMessage(body, size);
        SendToRoom(ROOM_MAIN_SYSTEM, 100, EncodeSystemMessage(kNoticeFlags, message->text));
    }
    else if (sub == MANAGE_SUB_TWO_USERS)
    {
        DWORD a = 0, b = 0;
        std::memcpy(&a, body, 4);
        std::memcpy(&b, body + 4, 4);
        if (a != 0 && b != 0 && a != b)
            m_apart.insert({std::min(a, b), std::max(a, b)});
    }
    else if (sub == MANAGE_SUB_KICK_USER)
    {
        DWORD target = 0;
        std::memcpy(&target, body, 4);
        User* victim = FindUser(target);
        if (victim && victim->link != 0 && victim != &user)
        {
            SendTo(victim->link, ROOM_MAIN_SYSTEM, 100,
                   EncodeSystemMessage(kEndRoomFlags, Gbk("您已被管理员请出房间。")));
            CloseLater(victim->link, 1);
        }
    }
    return true;
}

// ---- game relay ------------------------------------------------------------------------------------------

bool CRoomServer::OnGame(User& user, WORD sub, const std::uint8_t* body, std::size_t size)
{
    if (size > room::kMaxRoomBody)
        return false;
    if (user.data.table >= m_tables.size() || user.data.chair >= 3)
        return land::CheckClientPacket(sub, body, size) != land::GamePacketCheck::Refused;
    Table& table = *m_tables[user.data.table];
    if (!table.playing || table.chairs[user.data.chair] != user.data.userId)
        return land::CheckClientPacket(sub, body, size) != land::GamePacketCheck::Refused;
    const RefereeVerdict verdict = table.referee.OnClientRecord(user.data.chair, sub, body, size);
    if (verdict == RefereeVerdict::Malformed)
        return false;
    if (verdict == RefereeVerdict::Illegal)
    {
        ++m_stats.illegalMoves;
        // The client took the cards off its hand already: give it the hand the referee holds.
        if (sub == land::LAND_C_OUT_CARDS && table.referee.IsPlaying())
        {
            land::tagLandReplaceHand hand{};
            hand.count = table.referee.GetHandCount(user.data.chair);
            std::memcpy(hand.cards, table.referee.GetHand(user.data.chair), hand.count);
            std::vector<std::uint8_t> out;
            (void)land::EncodeReplaceHand(hand, out);
            SendTo(user.link, land::MAIN_GAME, land::LAND_S_REPLACE_HAND, out);
        }
    }
    return true;
}

bool CRoomServer::OnFrame(User& user, WORD sub, const std::uint8_t* body, std::size_t size)
{
    constexpr WORD kFrameOption = 1;
    constexpr WORD kFrameChat = 200;
    const bool seated = user.data.table < m_tables.size() && user.data.chair < 3 &&
                        m_tables[user.data.table]->chairs[user.data.chair] == user.data.userId;
    switch (sub)
    {
    case kFrameOption:
        if (size != 1)
            return false;
        if (seated)
        {
            m_tables[user.data.table]->referee.SendSceneTo(user.data.chair);
            SendGameNumber(*m_tables[user.data.table], user.data.userId);
        }
        return true;
    case kFrameReport:
        return OnFrameReport(user, body, size);
    case kFramePing:
    case kFramePingUser:
    case kFramePingAnswer:
        return OnSpeedTest(user, sub, body, size);
    case land::SUB_FRAME_READY:
        if (seated && !m_tables[user.data.table]->playing && user.data.status == USER_SEATED &&
            LoginStillLive(user)) // the game it starts stakes the account's beans
        {
            user.data.status = USER_READY;
            BroadcastStatus(user);
            TryStart(*m_tables[user.data.table]);
        }
        return true;
    case kFrameRankAsk:
    case kFrameMatchAsk:
        if (m_match)
            for (MatchRoomPacket& p : m_match->FrameAnswer(user.data.userId, sub))
                SendToUser(p.userId, p.main, p.sub, p.body);
        return size <= room::kMaxRoomBody;
    case kFrameMagicUse:
        return OnMagicUse(user.data.userId, seated ? m_tables[user.data.table]->chairs : nullptr, body, size);
    case kFrameChat:
    {
        const auto chat = DecodeChat(body, size);
        if (!chat)
            return false;
        if (!seated || chat->text.empty() || !ChatAllowed(user))
            return true;
        const auto line = EncodeChat(user.data.userId, chat->target, chat->text, chat->colour);
        for (DWORD id : m_tables[user.data.table]->chairs)
            if (id != 0)
                SendToUser(id, land::MAIN_FRAME, kFrameChat, line);
        return true;
    }
    default:
        return size <= room::kMaxRoomBody;
    }
}

// ---- requests between players ----------------------------------------------------------------------

bool CRoomServer::OnInviteRequest(User& user, const std::uint8_t* body, std::size_t size)
{
    const auto request = DecodeInviteRequest(body, size);
    if (!request)
        return false;
    // The inviter sits at the table he names (the room checks that before it asks; a request
    // that raced with his own stand-up is dropped), and the invited is another person in the
    // room, not at that table. Match rooms seat by the match.
    User* invited = FindUser(request->userId);
    if (m_match || request->table >= m_tables.size() || user.data.table != request->table || !invited ||
        invited == &user || invited->link == 0 || invited->data.table == request->table)
        return true;
    Table& table = *m_tables[request->table];
    if (table.playing)
    {
        SendSystemLine(user, "游戏已经开始，请在本局结束后再邀请。");
        return true;
    }
    if (std::count(std::begin(table.chairs), std::end(table.chairs), 0u) == 0)
    {
        SendSystemLine(user, "本桌已经没有空位置了，不能再邀请玩家。");
        return true;
    }
    // One invitation per line interval, so that nobody is flooded with questions.
    const std::uint64_t now = NowMs();
    if (user.lastInviteMs != 0 && now - user.lastInviteMs < std::max<std::uint64_t>(m_config.chatIntervalMs, 1000))
    {
        SendSystemLine(user, "邀请太频繁，请稍后再邀请。");
        return true;
    }
    // One invitation of an inviter to a person is open at a time. Asked again while it is, it
    // keeps its place and its time: the person's room replaces the open question with the new
    // one, which shows the time left, and the free chairs wait no longer than for the first.
    EndInvites(table);
    const auto open =
        std::find_if(table.heldInvites.begin(), table.heldInvites.end(),
                     [&](const Table::HeldInvite& h)
                     { return h.inviter == user.data.userId && h.invited == invited->data.userId; });
    if (open != table.heldInvites.end())
    {
        const std::uint64_t endMs = open->askedMs + kInviteAnswerSeconds * 1000ull;
        if (now + kInviteAgainMinMs > endMs)
        {
            SendSystemLine(user, "邀请太频繁，请稍后再邀请。");
            return true;
        }
        user.lastInviteMs = now;
        open->invitedTable = invited->data.table;
        const auto secondsLeft = static_cast<WORD>((endMs - now + 999) / 1000);
        SendTo(invited->link, ROOM_MAIN_USER, USER_SUB_INVITE,
               EncodeInvite(request->table, secondsLeft, user.data.userId));
        return true;
    }
    user.lastInviteMs = now;
    // Until the answer comes the free chairs wait for him.
    table.heldInvites.push_back(
        {invited->data.userId, invited->data.table, user.data.userId, now, now + kInviteHoldMs});
    SendTo(invited->link, ROOM_MAIN_USER, USER_SUB_INVITE,
           EncodeInvite(request->table, kInviteAnswerSeconds, user.data.userId));
    return true;
}

bool CRoomServer::OnInviteDeclined(User& user, const std::uint8_t* body, std::size_t size)
{
    // {BYTE choice; 3 bytes; DWORD value}: the room answers an invitation that seated nobody
    // with the inviter's id as the value, choice 0 for a no and 1 when the question's time ran
    // out on the invited's screen. This server asks no other question.
    if (size != 8)
        return false;
    const BYTE choice = body[0];
    DWORD inviterId = 0;
    std::memcpy(&inviterId, body + 4, 4);
    // The answer does not say which of his open invitations from that inviter it ends: the one
    // that ends first goes. Whichever question he answered, those still open then never outlast
    // the holds that stay.
    Table* oldestTable = nullptr;
    std::size_t oldest = 0;
    for (auto& table : m_tables)
    {
        EndInvites(*table);
        for (std::size_t i = 0; i < table->heldInvites.size(); ++i)
        {
            const Table::HeldInvite& h = table->heldInvites[i];
            if (h.invited == user.data.userId && h.inviter == inviterId &&
                (!oldestTable || h.untilMs < oldestTable->heldInvites[oldest].untilMs))
            {
                oldestTable = table.get();
                oldest = i;
            }
        }
    }
    if (!oldestTable)
        return true;
    const Table::HeldInvite ended = oldestTable->heldInvites[oldest];
    oldestTable->heldInvites.erase(oldestTable->heldInvites.begin() + static_cast<std::ptrdiff_t>(oldest));
    // A table with no chair left answers for itself: the invited came too late, and said no to
    // nothing.
    if (std::count(std::begin(oldestTable->chairs), std::end(oldestTable->chairs), 0u) > 0)
    {
        if (choice == kInviteAnswerTimedOut)
            TellInviter(ended.inviter, ended.invited, NoAnswerText());
        else
            TellInviter(ended.inviter, ended.invited, "拒绝了您的邀请。");
    }
    // Its people may all be ready, waiting only for this answer: the table starts now rather
    // than at the next sweep.
    if (oldestTable->firstReadyMs != 0)
        TryStart(*oldestTable);
    return true;
}

std::string CRoomServer::NoAnswerText()
{
    return "在 " + std::to_string(kInviteAnswerSeconds) + " 秒内没有回答您的邀请。";
}

void CRoomServer::EndInvites(Table& table, bool started)
{
    // An invitation ends with the invited sitting down at this table (taken) or at another one
    // than where he sat when asked (the inviter hears it: his question can no longer be
    // answered, and his room closes it), with the invited leaving the room, with the inviter
    // leaving the table, with the table left without a free chair or its game starting, and with
    // its time (the inviter hears that no answer came). The invited's room closes the question of
    // an invitation to a table that can no longer take him from the seats it is told of; the
    // inviter, still in the room, hears why in a line of the room's chat. Standing up ends
    // nothing: the question can still be answered.
    const std::uint64_t now = NowMs();
    const bool full = std::count(std::begin(table.chairs), std::end(table.chairs), 0u) == 0;
    struct Word
    {
        DWORD inviter;
        WORD flags;
        std::string text; // code page 936
    };
    std::vector<Word> words;
    std::erase_if(table.heldInvites,
                  [&](const Table::HeldInvite& h)
                  {
                      const User* invited = FindUser(h.invited);
                      const User* inviter = FindUser(h.inviter);
                      if (!invited || invited->link == 0 || !inviter)
                          return true;
                      const std::string name = Nickname(*invited);
                      if (inviter->data.table != table.index)
                      {
                          words.push_back(
                              {h.inviter, kChatLineFlags,
                               Gbk("您已经离开第 [ " + std::to_string(table.index + 1) + " ] 游戏桌，对 [ ") +
                                   name + Gbk(" ] 的邀请已取消。")});
                          return true;
                      }
                      const WORD seat = invited->data.table;
                      if (seat == table.index)
                          return true;
                      if (started || full)
                      {
                          words.push_back(
                              {h.inviter, kChatLineFlags,
                               "[ " + name +
                                   Gbk(started ? " ] 不能再加入本桌：游戏已经开始，邀请已取消。"
                                               : " ] 不能再加入本桌：已经没有空位置了，邀请已取消。")});
                          return true;
                      }
                      if (seat != h.invitedTable && seat != USER_NO_TABLE)
                      {
                          words.push_back({h.inviter, kNoticeFlags,
                                           "[ " + name + Gbk(" ] 已经在别的游戏桌坐下，邀请已取消。")});
                          return true;
                      }
                      if (now < h.untilMs)
                          return false;
                      words.push_back({h.inviter, kNoticeFlags, "[ " + name + " ] " + Gbk(NoAnswerText())});
                      return true;
                  });
    for (const Word& w : words)
        if (const User* inviter = FindUser(w.inviter); inviter && inviter->link != 0)
            SendTo(inviter->link, ROOM_MAIN_SYSTEM, 100, EncodeSystemMessage(w.flags, w.text));
}

void CRoomServer::TellInviter(DWORD inviterId, DWORD invitedId, std::string_view utf8Rest)
{
    const User* inviter = FindUser(inviterId);
    const User* invited = FindUser(invitedId);
    if (!inviter || inviter->link == 0 || !invited)
        return;
    const std::string text = "[ " + Nickname(*invited) + " ] " + Gbk(utf8Rest);
    SendTo(inviter->link, ROOM_MAIN_SYSTEM, 100, EncodeSystemMessage(kNoticeFlags, text));
}

std::string CRoomServer::Nickname(const User& user)
{
    return std::string(user.data.nickname, strnlen(user.data.nickname, sizeof user.data.nickname));
}

bool CRoomServer::HoldsChairsForInvite(Table& table)
{
    EndInvites(table);
    return !table.heldInvites.empty();
}

bool CRoomServer::OnFrameReport(User& user, const std::uint8_t* body, std::size_t size)
{
    if (size > room::kMaxRoomBody)
        return false;
    const auto report = DecodeFrameReport(body, size);
    const CReportBook::Verdict verdict =
        report ? m_reports.Check(*report, user.data.userId) : CReportBook::Verdict::Refused;
    if (verdict == CReportBook::Verdict::Again)
    {
        SendTo(user.link, land::MAIN_FRAME, kFrameReportResult, EncodeReportResult(false, Gbk("您已经举报过这局游戏了。")));
        return true;
    }
    bool kept = false;
    if (verdict == CReportBook::Verdict::Taken)
    {
        StoredReport stored;
        stored.whenSec = WallSec();
        stored.reporterId = user.data.userId;
        stored.game = report->game;
        stored.table = report->table;
        stored.reason = report->reason;
        for (const FrameReport::Reported& r : report->reported)
            stored.reported.push_back(r.userId);
        kept = m_store.AddReport(stored);
        if (kept)
        {
            m_reports.Remember(*report);
            LAND_LOG(platform::LogLevel::Info, "localserver", "user %u reported %zu player(s) of game %llu at table %u (reason %u)",
                     user.data.userId, stored.reported.size(), static_cast<unsigned long long>(stored.game),
                     unsigned{stored.table}, unsigned{stored.reason});
        }
    }
    SendTo(user.link, land::MAIN_FRAME, kFrameReportResult, EncodeReportResult(kept));
    return true;
}

bool CRoomServer::OnSpeedTest(User& user, WORD sub, const std::uint8_t* body, std::size_t size)
{
    const bool seated = user.data.table < m_tables.size() && user.data.chair < 3;
    if (sub == kFramePing)
    {
        // The player's own link: his tick comes straight back.
        if (size == 4)
            SendTo(user.link, land::MAIN_FRAME, kFramePingReply, Bytes(body, body + size));
        return true;
    }
    if (sub == kFramePingUser)
    {
        platform::ByteReader in(body, size);
        DWORD own = 0, tested = 0;
        in.ReadU32LE(own);
        in.ReadU32LE(tested);
        User* target = in.Ok() && size == 8 && seated && own == user.data.userId ? FindUser(tested) : nullptr;
        if (!target || target->data.table != user.data.table)
            return true;
        if (IsRobotId(tested))
        {
            // Computer players play inside the server: no time on a line.
            SendTo(user.link, land::MAIN_FRAME, kFramePingUserReply, EncodePingUserReply(tested, 0));
            return true;
        }
        if (target->link != 0)
            SendTo(target->link, land::MAIN_FRAME, kFramePingAsk,
                   EncodePingAsk({user.data.userId, tested, static_cast<DWORD>(NowMs())}));
        return true;
    }
    // The tested player's game echoes the question: the asker learns the time it took.
    const auto answer = DecodePingAsk(body, size);
    if (!answer || answer->testedId != user.data.userId)
        return true;
    const DWORD elapsed = static_cast<DWORD>(NowMs()) - answer->tick;
    User* asker = FindUser(answer->askerId);
    if (asker && asker->link != 0 && seated && asker->data.table == user.data.table && elapsed <= kSpeedTestMs)
        SendTo(asker->link, land::MAIN_FRAME, kFramePingUserReply, EncodePingUserReply(user.data.userId, elapsed));
    return true;
}

void CRoomServer::SendGameNumber(const Table& table, DWORD onlyUser)
{
    const auto number = m_reports.GameOf(table.index);
    if (!number)
        return;
    const Bytes body = EncodeGameNumber(*number);
    for (DWORD id : table.chairs)
        if (id != 0 && !IsRobotId(id) && (onlyUser == 0 || id == onlyUser))
            SendToUser(id, land::MAIN_FRAME, kFrameGameNumber, body);
}

// ---- tables ----------------------------------------------------------------------------------------------

void CRoomServer::SetMatchLevel(tagUserData& d)
{
    // The level and its text travel in the user's record (title kind and title text), which
    // reaches the seats of the game as it comes.
    const auto level = m_match->MatchLevel(d.userId);
    if (!level)
        return;
    d.titleKind = level->first;
    CopyText(d.title, sizeof d.title, platform::GbkCut(level->second, sizeof d.title - 1));
}

void CRoomServer::SeatRobot(Table& table, WORD chair, DWORD id, const std::string& nickname, bool substitute)
{
    auto robot = std::make_unique<User>();
    tagUserData& d = robot->data;
    d.userId = id;
    d.table = USER_NO_TABLE;
    d.chair = USER_NO_TABLE;
    d.status = USER_FREE;
    d.gender = static_cast<BYTE>(chair % 2);
    d.memberLevel = 1;
    if (m_match)
    {
        d.score = m_match->MatchScore(id).value_or(0);
        SetMatchLevel(d);
    }
    else
    {
        // He starts as a new person does and keeps what his games gave him while the server runs.
        PlayerTotals initial;
        initial.beans = m_config.startBeans;
        const PlayerTotals& totals = m_robotTotals.try_emplace(id, initial).first->second;
        d.beans = totals.beans;
        d.score = totals.score;
        d.wins = totals.wins;
        d.losses = totals.losses;
    }
    CopyText(d.nickname, sizeof d.nickname, nickname);
    // A computer player comes, sits down and gets ready, as a person does: the rooms of the
    // players at the table hand a user to their game when he takes a seat at it.
    const auto come = EncodeUserCome(d);
    table.chairs[chair] = id;
    User& seated = *robot;
    m_users[id] = std::move(robot);
    SendToRoom(ROOM_MAIN_USER, USER_SUB_USER_COME, come);
    seated.data.table = table.index;
    seated.data.chair = chair;
    if (substitute)
    {
        // He takes over a chair of the running game.
        seated.data.status = USER_PLAYING;
        BroadcastStatus(seated);
        return;
    }
    seated.data.status = USER_SEATED;
    BroadcastStatus(seated);
    seated.data.status = USER_READY;
    BroadcastStatus(seated);
}

void CRoomServer::TryStart(Table& table)
{
    if (table.playing || table.matchKey != 0)
        return;
    int people = 0;
    for (DWORD id : table.chairs)
    {
        if (id == 0 || IsRobotId(id))
            continue;
        User* u = FindUser(id);
        if (!u || u->data.status != USER_READY)
            return; // somebody seated is not ready yet
        ++people;
    }
    if (people == 0)
        return;
    const bool empty = std::count(std::begin(table.chairs), std::end(table.chairs), 0u) > 0;
    if (empty)
    {
        if (table.firstReadyMs == 0)
            table.firstReadyMs = NowMs();
        if (NowMs() - table.firstReadyMs < m_config.robotWaitMs || HoldsChairsForInvite(table))
            return;
        for (WORD c = 0; c < 3; ++c)
            if (table.chairs[c] == 0)
            {
                // Numbered by their seat in the room, so that no two tables show the same name.
                const DWORD id = kRobotIdBase + table.index * 3u + c;
                SeatRobot(table, c, id, Gbk("电脑玩家") + std::to_string(id - kRobotIdBase + 1));
            }
    }
    EndInvites(table, true);
    StartGame(table);
}

void CRoomServer::StartGame(Table& table)
{
    table.playing = true;
    table.firstReadyMs = 0;
    for (WORD c = 0; c < 3; ++c)
    {
        const DWORD id = table.chairs[c];
        table.players[c] = id;
        table.fled[c] = false;
        table.referee.SetSeatControl(c, IsRobotId(id) ? SeatControl::Robot : SeatControl::Player);
        // Computer players too: the room shows everybody at the table playing.
        if (User* u = FindUser(id))
        {
            u->data.status = USER_PLAYING;
            BroadcastStatus(*u);
        }
    }
    BroadcastTable(table);
    (void)m_reports.StartGame(table.index, table.players, WallSec());
    SendGameNumber(table, 0);
    (void)table.referee.StartGame();
}

namespace
{

// A game counts once in a player's games (wins + losses + draws + flights): a player who left
// it has his flight counted already, so its result moves only his beans and score.
PlayerTotals GameDelta(const LandGameResult& result, WORD chair, bool fled)
{
    PlayerTotals delta;
    delta.beans = result.beans[chair];
    delta.score = result.score[chair];
    delta.wins = !fled && result.score[chair] > 0 ? 1 : 0;
    delta.losses = !fled && result.score[chair] < 0 ? 1 : 0;
    return delta;
}

} // namespace

void CRoomServer::StoreGameResult(Table& table, LandGameResult& result)
{
    if (table.matchKey != 0)
    {
        // Match games move match scores; the match's fees and rewards move the beans. The
        // result shows what moved: no beans.
        for (WORD c = 0; c < 3; ++c)
            result.beans[c] = 0;
        return;
    }
    const std::int64_t now = WallSec();
    // The beans each player holds at the game's end: a person's as stored, whether or not he is
    // still in the room (none when they cannot be read), a computer player's as the room keeps them.
    const auto held = [this](DWORD id) -> std::int64_t
    {
        if (id == 0)
            return 0;
        if (IsRobotId(id))
        {
            const User* robot = FindUser(id);
            const auto kept = m_robotTotals.find(id);
            return robot ? robot->data.beans : kept != m_robotTotals.end() ? kept->second.beans : 0;
        }
        const std::optional<PlayerTotals> totals = m_store.Load(id);
        return totals ? totals->beans : 0;
    };
    // Run inside the store's transaction, so that a loser pays from the beans he holds as written.
    const auto settle = [&]
    {
        std::array<int, 3> won{};
        std::array<std::int64_t, 3> holding{};
        for (WORD c = 0; c < 3; ++c)
        {
            won[c] = result.beans[c];
            holding[c] = result.beans[c] < 0 ? held(table.players[c]) : 0;
        }
        // A loser pays at most the beans he holds and the winners share what was paid: beans never go
        // below 0 nor come from nowhere, and the game's own result shows what each paid and got.
        const std::array<int, 3> moved = SettleGameBeans(won, holding);
        std::vector<std::pair<DWORD, PlayerTotals>> seats;
        for (WORD c = 0; c < 3; ++c)
        {
            const DWORD id = table.players[c];
            PlayerTotals& delta = table.deltas[c];
            delta = GameDelta(result, c, table.fled[c]);
            delta.beans = moved[c];
            result.beans[c] = moved[c];
            if (id == 0 || IsRobotId(id))
                continue;
            // Timed props change the score of a game played to its end, never its beans; a game
            // left is the flee's and keeps its loss.
            if (!table.fled[c] && delta.score != 0)
                for (const StoredEffect& effect : m_store.Effects(id, now))
                {
                    if (effect.effect == PropEffect::NoLoss && delta.score < 0)
                        delta.score = 0;
                    else if (effect.effect == PropEffect::DoubleScore && delta.score > 0)
                        delta.score *= 2;
                }
            // The game's own result shows the score that is counted.
            result.score[c] = delta.score;
            seats.emplace_back(id, delta);
        }
        return seats;
    };
    bool settled = false;
    if (!m_store.AddGame([&] { settled = true; return settle(); }))
    {
        LAND_LOG(platform::LogLevel::Error, "localserver", "table %u: the game's totals were not stored",
                 static_cast<unsigned>(table.index) + 1);
        if (!settled)
            (void)settle(); // the room and the game still show the game's result
    }
}

void CRoomServer::OnGameEnd(Table& table, const LandGameResult& result)
{
    ++m_stats.gamesPlayed;
    table.playing = false;
    if (table.matchKey != 0)
    {
        EndMatchTable(table, result);
        return;
    }
    for (WORD c = 0; c < 3; ++c)
    {
        const DWORD id = table.players[c];
        if (id == 0)
            continue;
        const PlayerTotals& delta = table.deltas[c];
        if (User* u = FindUser(id))
        {
            u->data.beans += delta.beans;
            u->data.score += delta.score;
            u->data.wins += delta.wins;
            u->data.losses += delta.losses;
            if (IsRobotId(id))
            {
                PlayerTotals& kept = m_robotTotals[id];
                kept.beans = u->data.beans;
                kept.score = u->data.score;
                kept.wins = u->data.wins;
                kept.losses = u->data.losses;
            }
            SendToRoom(ROOM_MAIN_USER, USER_SUB_USER_SCORE, EncodeUserScore(u->data));
        }
    }
    // Each person who played the game to its end moves on in his game tasks; a task done pays
    // its reward into his stored beans.
    for (WORD c = 0; c < 3; ++c)
    {
        User* u = table.fled[c] || IsRobotId(table.players[c]) || !m_config.gameTasks ? nullptr : FindUser(table.players[c]);
        if (!u)
            continue;
        PlayerTotals initial;
        initial.beans = m_config.startBeans;
        const TaskGameOutcome tasks = m_tasks.OnGamePlayed(u->data.userId, table.deltas[c].wins > 0, initial, WallSec());
        for (const TaskRecord& record : tasks.records)
            SendToUser(u->data.userId, ROOM_MAIN_TASK, record.sub, record.body);
        if (tasks.paid)
        {
            u->data.beans = tasks.beans;
            SendToRoom(ROOM_MAIN_USER, USER_SUB_USER_SCORE, EncodeUserScore(u->data));
        }
    }
    BroadcastTable(table);
    for (WORD c = 0; c < 3; ++c)
    {
        const DWORD id = table.chairs[c];
        if (IsRobotId(id) && table.players[c] != id)
        {
            // The computer player who finished a chair given up leaves it free.
            table.chairs[c] = 0;
            if (User* r = FindUser(id))
            {
                r->data.table = USER_NO_TABLE;
                r->data.chair = USER_NO_TABLE;
            }
            RemoveUser(id);
            continue;
        }
        User* u = FindUser(id);
        if (!u || IsRobotId(id))
            continue;
        if (u->data.table != table.index || u->data.chair != c)
        {
            table.chairs[c] = 0; // he gave up the chair during the game
            continue;
        }
        if (u->link == 0)
        {
            table.chairs[c] = 0;
            u->data.table = USER_NO_TABLE;
            u->data.chair = USER_NO_TABLE;
            RemoveUser(id);
            continue;
        }
        u->data.status = USER_SEATED;
        BroadcastStatus(*u);
    }
    // Computer players stay ready at a table with people and leave a table without them.
    bool people = false;
    for (DWORD id : table.chairs)
        people = people || (id != 0 && !IsRobotId(id));
    if (people)
    {
        for (DWORD id : table.chairs)
            if (User* r = IsRobotId(id) ? FindUser(id) : nullptr)
            {
                r->data.status = USER_READY;
                BroadcastStatus(*r);
            }
    }
    else
        for (WORD c = 0; c < 3; ++c)
            if (IsRobotId(table.chairs[c]))
            {
                const DWORD robot = table.chairs[c];
                table.chairs[c] = 0;
                if (User* r = FindUser(robot))
                {
                    r->data.table = USER_NO_TABLE;
                    r->data.chair = USER_NO_TABLE;
                }
                RemoveUser(robot);
            }
}

// ---- time -------------------------------------------------------------------------------------------------

void CRoomServer::Tick()
{
    while (TickSlice(std::numeric_limits<std::size_t>::max()))
    {
    }
}

bool CRoomServer::TickSlice(std::size_t maxSteps)
{
    // A table takes at most 64 steps in one pass; a slice that ends on a table resumes it.
    std::size_t steps = 0;
    for (; m_tickCursor < m_tables.size(); ++m_tickCursor, m_tickTableSteps = 0)
    {
        Table& table = *m_tables[m_tickCursor];
        if (table.playing)
        {
            while (m_tickTableSteps < 64 && table.playing)
            {
                if (steps >= maxSteps)
                    return true;
                if (!table.referee.Tick())
                    break;
                ++steps;
                ++m_tickTableSteps;
            }
        }
        else if (table.firstReadyMs != 0)
        {
            if (steps >= maxSteps)
                return true;
            TryStart(table);
            ++steps;
        }
    }
    m_tickCursor = 0;
    // Invitations that ran out are told to their inviters whether or not the table waits to start.
    for (auto& table : m_tables)
        if (!table->heldInvites.empty())
            EndInvites(*table);
    RunMatchRoom();
    SweepLinks();
    return false;
}

void CRoomServer::SweepLinks()
{
    const std::uint64_t now = NowMs();
    // Heartbeats, dead links and delayed closes need no finer steps than this.
    if (now < m_nextSweepMs)
        return;
    m_nextSweepMs = now + kSweepEveryMs;
    std::vector<DWORD> closes;
    std::uint64_t notLoggedOn = 0;
    for (auto& [link, session] : m_sessions)
    {
        if (session->closeAtMs != 0 && now >= session->closeAtMs)
            closes.push_back(link);
        else if (session->userId == 0 && now - session->openedMs >= m_config.logonLimitMs)
        {
            // Holding a slot without logging on (keepalives alone do not keep a link).
            closes.push_back(link);
            ++notLoggedOn;
        }
        else if (now - session->lastReceiveMs >= m_config.deadLinkMs)
            closes.push_back(link);
        else if (session->userId != 0 && now - session->lastSendMs >= m_config.heartbeatMs)
        {
            std::vector<std::uint8_t> beat(4);
            const DWORD tick = static_cast<DWORD>(now);
            std::memcpy(beat.data(), &tick, 4);
            SendTo(link, ROOM_MAIN_KEEPALIVE, KEEPALIVE_SUB_HEARTBEAT, beat);
        }
    }
    for (DWORD link : closes)
    {
        if (Session* s = FindSession(link))
        {
            s->closeAtMs = 0;
            s->openedMs = now; // asked once; the close reaches OnLinkClosed later
        }
        m_links.Close(link);
    }
    if (notLoggedOn != 0)
    {
        m_stats.linksNotLoggedOn += notLoggedOn;
        LAND_LOG(platform::LogLevel::Info, "localserver", "%llu links closed for not logging on within %llu ms (%llu in all)",
                 static_cast<unsigned long long>(notLoggedOn), static_cast<unsigned long long>(m_config.logonLimitMs),
                 static_cast<unsigned long long>(m_stats.linksNotLoggedOn));
    }
}

std::uint64_t CRoomServer::NextDeadlineMs() const
{
    std::uint64_t next = NowMs() + 100;
    for (const auto& table : m_tables)
        if (table->playing)
            next = std::min(next, table->referee.NextDeadlineMs());
    return next;
}

// ---- match rooms -------------------------------------------------------------------------------------------

void CRoomServer::RunMatchRoom()
{
    if (!m_match)
        return;
    for (MatchSeating& seating : m_match->NewTables())
        m_matchQueue.push_back(std::move(seating));
    // New match tables take the free tables of the room in order.
    for (auto it = m_matchQueue.begin(); it != m_matchQueue.end();)
    {
        Table* free = nullptr;
        for (auto& t : m_tables)
            if (t->matchKey == 0 && !t->playing && t->chairs[0] == 0 && t->chairs[1] == 0 && t->chairs[2] == 0)
            {
                free = t.get();
                break;
            }
        if (!free)
            break;
        free->matchKey = it->key;
        for (int c = 0; c < 3; ++c)
        {
            free->matchUsers[c] = it->users[c];
            free->matchNames[c] = it->names[c];
        }
        free->matchDeadlineMs = NowMs() + it->waitMs;
        free->matchEndShowMs = it->endShowMs;
        free->matchEndUntilMs = 0;
        it = m_matchQueue.erase(it);
    }
    for (auto& holder : m_tables)
    {
        Table& table = *holder;
        if (table.matchKey == 0 || table.playing)
            continue;
        if (table.matchEndUntilMs != 0)
        {
            // The last game's end is on show until then.
            if (NowMs() >= table.matchEndUntilMs)
                CloseMatchTable(table);
            continue;
        }
        const bool waitOver = NowMs() >= table.matchDeadlineMs;
        int seated = 0;
        for (WORD c = 0; c < 3; ++c)
        {
            DWORD id = table.matchUsers[c];
            if (table.chairs[c] == id && id != 0)
            {
                ++seated;
                continue;
            }
            if (table.chairs[c] != 0)
                continue; // somebody else's chair still (he stands up when his game ends)
            User* person = IsRobotId(id) ? nullptr : FindUser(id);
            Session* session = person && person->link != 0 ? FindSession(person->link) : nullptr;
            const bool here = session && session->roomData &&
                              !(person->data.table < m_tables.size() && m_tables[person->data.table]->playing);
            if (!IsRobotId(id) && !here && waitOver)
            {
                // He did not come in time: a computer player plays his place in the match.
                if (const auto substitute = m_match->Replace(id))
                {
                    id = table.matchUsers[c] = substitute->first;
                    table.matchNames[c] = substitute->second;
                }
            }
            if (IsRobotId(id))
            {
                if (!FindUser(id))
                {
                    SeatRobot(table, c, id, table.matchNames[c]);
                    ++seated;
                }
                continue;
            }
            if (here)
            {
                PlaceUser(*person, table, c);
                table.referee.SendSceneTo(c);
                ++seated;
            }
        }
        if (seated < 3)
            continue;
        // Everybody is there: the frames learn the match's stage, then the deal follows.
        for (DWORD id : table.chairs)
            if (!IsRobotId(id))
                for (MatchRoomPacket& p : m_match->FrameAnswer(id, kFrameMatchState))
                    SendToUser(p.userId, p.main, p.sub, p.body);
        StartGame(table);
    }
    DeliverMatchPackets();
}

void CRoomServer::DeliverMatchPackets()
{
    if (!m_match)
        return;
    for (MatchRoomPacket& p : m_match->TakePackets())
    {
        SendToUser(p.userId, p.main, p.sub, p.body);
        // A player put out or ranked leaves his (finished) table.
        if (p.main == ROOM_MAIN_USER && (p.sub == USER_SUB_MATCH_ELIMINATE || p.sub == USER_SUB_MATCH_LEAVE))
            if (User* user = FindUser(p.userId);
                user && user->data.table < m_tables.size() && !m_tables[user->data.table]->playing)
                StandUp(*user);
    }
}

void CRoomServer::MatchGameClosed(User& user)
{
    LAND_LOG(platform::LogLevel::Info, "localserver", "match room: user %u closed his game; his chair is played for him",
             user.data.userId);
    // He stays in the match as anyone: his rank, notices and prize come to him, and his next
    // table seats him (his room starts the game again). Only the running game's chair needs a
    // player now.
    if (user.data.table >= m_tables.size() || user.data.chair >= 3)
        return;
    Table& table = *m_tables[user.data.table];
    if (table.playing && table.matchKey != 0 && table.players[user.data.chair] == user.data.userId)
        table.referee.SetSeatControl(user.data.chair, SeatControl::Robot);
}

void CRoomServer::EndMatchTable(Table& table, const LandGameResult& result)
{
    for (WORD c = 0; c < 3; ++c)
        table.matchScores[c] = result.score[c];
    BroadcastTable(table);
    // The players keep their chairs while the game shows its end (the result with the face-up
    // hands): nothing of the match's next step may replace it before the time is over.
    bool people = false;
    for (const DWORD id : table.chairs)
        if (const User* u = id != 0 && !IsRobotId(id) ? FindUser(id) : nullptr)
            people = people || (u->link != 0 && u->data.table == table.index);
    if (people && table.matchEndShowMs > 0)
    {
        table.matchEndUntilMs = NowMs() + table.matchEndShowMs;
        return;
    }
    CloseMatchTable(table);
}

void CRoomServer::CloseMatchTable(Table& table)
{
    const std::uint64_t key = table.matchKey;
    DWORD users[3] = {};
    std::int64_t scores[3] = {};
    for (WORD c = 0; c < 3; ++c)
    {
        users[c] = table.matchUsers[c];
        scores[c] = table.matchScores[c];
        table.matchScores[c] = 0;
    }
    table.matchKey = 0;
    table.matchEndUntilMs = 0;
    // Everybody stands up: the match seats the next round anew.
    for (WORD c = 0; c < 3; ++c)
    {
        const DWORD id = table.chairs[c];
        table.chairs[c] = 0;
        table.matchUsers[c] = 0;
        table.matchNames[c].clear();
        User* u = FindUser(id);
        if (!u || u->data.table != table.index)
            continue;
        if (IsRobotId(id) || u->link == 0)
        {
            u->data.table = USER_NO_TABLE;
            u->data.chair = USER_NO_TABLE;
            RemoveUser(id);
            continue;
        }
        // The frame shows the table's end before the match says what follows.
        for (MatchRoomPacket& p : m_match->FrameAnswer(id, kFrameMatchEnd))
            SendToUser(p.userId, p.main, p.sub, p.body);
        table.chairs[c] = id; // StandUp clears it and tells the room
        StandUp(*u);
    }
    table.ruleOwner = 0;
    m_match->OnTableResult(key, users, scores);
    // The players still here show their new match scores.
    for (const DWORD id : users)
        if (User* u = id != 0 ? FindUser(id) : nullptr)
            if (const auto score = m_match->MatchScore(id); score && *score != u->data.score)
            {
                u->data.score = *score;
                SendToRoom(ROOM_MAIN_USER, USER_SUB_USER_SCORE, EncodeUserScore(u->data));
            }
    DeliverMatchPackets();
}

} // namespace localserver
