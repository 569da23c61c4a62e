#include "room/core/UserInfo.h"

#include "room/core/RoomCore.h"
#include "room/core/RoomMessages.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace room
{

namespace
{

// A yes that comes this long after an invitation's time still counts: the box may have been
// shown a moment after the invitation was read here, and the server keeps the chairs until the
// answer comes.
constexpr std::uint64_t kLateAnswerGraceMs = 1000;
// The choice of USER_SUB_DIALOG_ANSWER for an invitation that seated nobody.
constexpr BYTE kInviteAnswerNo = 0;
constexpr BYTE kInviteAnswerTimedOut = 1;

} // namespace

std::string PropName(DWORD propId)
{
    static const std::pair<DWORD, const char*> kNames[] = {
        {1, "小喇叭"},          {2, "负分清零"},      {3, "逃跑率清零"},    {4, "烟花"},
        {5, "双倍积分(2小时)"}, {6, "不负分(2小时)"}, {7, "双倍积分(1天)"}, {8, "不负分(1天)"},
        {9, "神秘礼盒"},        {301, "复活券"},      {302, "补血券"},      {303, "旁观券"},
    };
    for (const auto& [id, name] : kNames)
        if (id == propId)
            return Gbk(name);
    return std::string();
}

CUserInfo::CUserInfo(CRoomCore& owner) : m_owner(owner) {}

void CUserInfo::Init(const std::string& baseFolder)
{
    (void)m_rank.Load(baseFolder, std::string(FieldText(m_owner.StartInfo().exeName)));
}

void CUserInfo::SetUserName(DWORD userId, const std::string& text)
{
    IUserItem* user = m_manager.FindUserById(userId);
    if (!user)
        return;
    if (user->GetUserData()->memberLevel > 0)
    {
        user->SetSecondName(text.c_str());
        m_owner.Host().OnUserListUpdate(5, userId);
    }
    else
        user->SetSecondName("");
}

// USER_SUB_USER_COME: the 104-byte fixed user head (RoomMessages.h) and user descriptors.
bool CUserInfo::OnUserCome(const void* body, std::size_t size)
{
    const tagRoomStartInfo& start = m_owner.StartInfo();
    CRoomData& data = m_owner.Data();
    const auto seat = DecodeUserSeat(body, size);
    if (!seat)
        return false;
    if (seat->userId == 0)
        return true;
    const bool own = seat->userId == start.userId;
    if (own && data.IsAnonymous())
    {
        // The operator flag of the own record (byte 26) lifts the hide-user-info option.
        platform::ByteReader r(body, size);
        BYTE op = 0;
        r.Skip(26);
        r.ReadU8(op);
        data.SetAnonymous(op == 0);
    }
    const bool hidden = data.IsAnonymous() && !own;
    tagUserData record;
    if (!DecodeUserCome(body, size, hidden, Gbk("游戏用户"), record))
        return false;
    IUserItem* item = m_manager.FindUserById(seat->userId);
    if (!item)
        item = m_manager.AddUser(&record);
    if (!item)
        return true;
    m_owner.Host().OnUserListUpdate(1, seat->userId);
    if (!m_me && own)
    {
        m_me = item;
        m_owner.Host().SetChatMode(item->GetUserData()->gender != 0 ? 1 : 0);
        if (item->GetUserData()->operatorFlag != 0)
            data.SetAnonymous(false);
    }
    return true;
}

// USER_SUB_USER_STATUS: DWORD user id; WORD table; WORD chair; BYTE status (0 = left); at
// least 12 bytes, shorter ones are ignored.
bool CUserInfo::OnUserStatus(const void* body, std::size_t size)
{
    const auto rec = DecodeUserStatus(body, size);
    if (!rec)
        return true; // under 12 bytes: ignored
    IUserItem* user = m_manager.FindUserById(rec->userId);
    if (!user)
        return true;
    const tagUserData old = *user->GetUserData();
    const WORD ownTable = m_me ? m_me->GetUserData()->table : kNoTable;
    const bool own = user == m_me;
    IRoomGameChannel* channel = m_owner.Channel();
    const bool running = m_owner.IsGameRunning();
    if (rec->status == 0)
    {
        if (!own && running && ownTable != kNoTable && old.table == ownTable)
            channel->SendUserState(rec->userId, 0);
        if (own && running)
            channel->CloseGame(false);
        m_owner.Host().OnUserListUpdate(2, rec->userId);
        if (own)
            m_me = nullptr;
        m_manager.RemoveUser(user);
        return true;
    }
    const tagUserStatus status{rec->table, rec->chair, rec->status};
    m_manager.SetUserStatus(user, &status);
    const WORD newOwnTable = m_me ? m_me->GetUserData()->table : kNoTable;
    if (running)
    {
        auto seatedOrWatching = [&] {
            if (own && newOwnTable != ownTable)
            {
                // A game started while the player had no table (for his seat request where the
                // server seats, or at a match room's log-on) and not connected yet gets the seat
                // with the state it is sent on connecting: starting it again would end it for
                // nothing. Otherwise the start hands a connected game the state again and starts
                // an unconnected one afresh.
                if (ownTable != kNoTable || channel->IsGameConnected())
                    channel->StartGame();
                return;
            }
            if (rec->table != kNoTable && rec->table == newOwnTable)
            {
                if (old.table != rec->table)
                    channel->SendUserEnter(*user->GetUserData());
                channel->SendUserState(rec->userId, rec->status);
            }
        };
        switch (rec->status)
        {
        case USER_FREE:
            if (old.table != kNoTable && old.table == ownTable)
                channel->SendUserState(rec->userId, rec->status);
            break;
        case USER_SEATED:
        case USER_WATCHING:
            seatedOrWatching();
            break;
        case USER_READY:
            if (m_owner.StartInfo().isMatchRoom && m_owner.SignUp())
                m_owner.SignUp()->SetWaitingTable(true);
            if (m_owner.Data().IsAutoSeat())
                seatedOrWatching();
            else if (rec->table != kNoTable && rec->table == newOwnTable)
                channel->SendUserState(rec->userId, rec->status);
            break;
        default:
            if (rec->table != kNoTable && rec->table == newOwnTable)
                channel->SendUserState(rec->userId, rec->status);
            break;
        }
    }
    else if (own && (old.table != rec->table || old.chair != rec->chair))
    {
        if (rec->table != kNoTable && rec->status > USER_FREE && channel)
            channel->StartGame();
    }
    m_owner.Host().OnUserListUpdate(3, rec->userId);
    return true;
}

// USER_SUB_USER_SCORE: DWORD user id; DWORD; 36-byte score block; DWORD; at least 48 bytes.
bool CUserInfo::OnUserScore(const void* body, std::size_t size)
{
    if (size < 48 || !body)
        return false;
    platform::ByteReader r(body, size);
    DWORD userId = 0;
    r.ReadU32LE(userId);
    IUserItem* user = m_manager.FindUserById(userId);
    if (!user)
        return true;
    if (m_owner.Data().IsAnonymous() && user != m_me)
        return true;
    const auto* b = static_cast<const std::uint8_t*>(body);
    m_manager.SetUserScore(user, b + 8);
    const WORD ownTable = m_me ? m_me->GetUserData()->table : kNoTable;
    if (ownTable != kNoTable && user->GetUserData()->table == ownTable && m_owner.IsGameRunning())
        m_owner.Channel()->SendUserStats(userId, b + 8);
    m_owner.Host().OnUserListUpdate(4, userId);
    return true;
}

// USER_SUB_USER_TITLE: DWORD user id; BYTE kind; BYTE length; length title bytes (only what
// the body holds, at most 255).
bool CUserInfo::OnUserTitle(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    DWORD userId = 0;
    BYTE kind = 0, length = 0;
    r.ReadU32LE(userId);
    r.ReadU8(kind);
    r.ReadU8(length);
    if (!r.Ok())
        return true;
    IUserItem* user = userId ? m_manager.FindUserById(userId) : nullptr;
    if (!user)
        return true;
    char title[256] = {};
    const std::size_t n = std::min<std::size_t>({length, r.Remaining(), sizeof title - 1});
    r.ReadBytes(title, n);
    user->SetTitle(kind, title);
    m_owner.Host().OnUserListUpdate(3, userId);
    return true;
}

// CONFIG_SUB_COLUMNS: WORD count; count x {WORD width; WORD column id; char title[16]};
// exactly 2 + 20 x count bytes. Two fixed columns come first; at most 32 are taken.
bool CUserInfo::OnColumns(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD count = 0;
    if (!r.ReadU16LE(count) || size != 2 + 20 * static_cast<std::size_t>(count))
        return false;
    m_columns.clear();
    m_columns.push_back({30, 11, {}});
    m_columns.push_back({30, 10, {}});
    for (WORD i = 0; i < count && i < 32; ++i)
    {
        tagUserColumn c;
        r.ReadU16LE(c.width);
        r.ReadU16LE(c.columnId);
        r.ReadFixedString(c.title, sizeof c.title, sizeof c.title);
        m_columns.push_back(c);
    }
    m_owner.Host().OnUserListUpdate(0, 0);
    return true;
}

// USER_SUB_MAGIC_LIST: 4 bytes; WORD count; 2 bytes; items {DWORD id; DWORD; DWORD A; DWORD B;
// WORD C; WORD text length (at most 32); 4 bytes; text}. Items read before an error are kept.
// A list may come in several packets: each one adds to it, up to kMaxMagicRecords. The list keeps
// one record a face: an item of a face it holds replaces that record (a purchase sends the
// face's new entry), so new faces still find room after many purchases in one stay.
bool CUserInfo::OnMagicList(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD count = 0;
    r.Skip(4);
    r.ReadU16LE(count);
    r.Skip(2);
    if (!r.Ok())
        return false;
    for (WORD i = 0; i < count; ++i)
    {
        MagicRecord m;
        DWORD unused = 0;
        WORD length = 0;
        r.ReadU32LE(m.id);
        r.ReadU32LE(unused);
        r.ReadU32LE(m.valueA);
        r.ReadU32LE(m.valueB);
        r.ReadU16LE(m.valueC);
        r.ReadU16LE(length);
        r.Skip(4);
        if (!r.Ok() || length > 32)
            return false;
        std::string text;
        if (!r.ReadFixedString(text, length))
            return false;
        CopyField(m.text, text);
        const auto held = std::find_if(m_magic.begin(), m_magic.end(), [&](const MagicRecord& r) { return r.id == m.id; });
        if (held != m_magic.end())
            *held = m;
        else if (m_magic.size() < kMaxMagicRecords)
            m_magic.push_back(m);
    }
    // A running game takes the list at once (a face bought while it runs becomes usable there);
    // a game still to start gets it when it connects.
    if (count > 0 && m_owner.IsGameRunning())
        if (IRoomGameChannel* channel = m_owner.Channel())
        {
            const std::vector<std::uint8_t> out = EncodeMagicRecords(m_magic);
            (void)channel->SendData(IPC_MAIN_TABLEUSER, IPC_SUB_MAGIC_LIST, out.data(), static_cast<WORD>(out.size()));
        }
    return true;
}

std::vector<std::uint8_t> EncodeMagicRecords(const std::vector<MagicRecord>& records)
{
    const std::size_t fit = std::min(records.size(), kMaxMagicRecords);
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    for (std::size_t i = 0; i < fit; ++i)
    {
        const MagicRecord& m = records[i];
        w.WriteU32LE(m.id);
        w.WriteU32LE(0);
        w.WriteU32LE(m.valueA);
        w.WriteU32LE(m.valueB);
        w.WriteU16LE(m.valueC);
        w.WriteBytes(m.text, sizeof m.text);
    }
    return out;
}

// USER_SUB_MARQUEE: WORD index; WORD piece count; DWORD text length; text (1,023 kept). Pieces
// wait in their index's slot until every index of the count has come, in any order; a piece of
// another count starts a new marquee, and so does an index that came already.
bool CUserInfo::OnMarquee(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    MarqueePiece piece;
    DWORD length = 0;
    r.ReadU16LE(piece.index);
    r.ReadU16LE(piece.count);
    r.ReadU32LE(length);
    if (!r.Ok())
        return false;
    if (piece.count == 0 || piece.count > kMaxMarqueePieces || piece.index >= piece.count)
    {
        // A flood of such pieces gets one line per 1,024.
        if (m_droppedMarqueePieces++ % 1024 == 0)
            LAND_LOG(platform::LogLevel::Warning, "room",
                     "marquee piece %u of %u dropped (at most %u pieces; %llu dropped)", unsigned{piece.index},
                     unsigned{piece.count}, unsigned{kMaxMarqueePieces},
                     static_cast<unsigned long long>(m_droppedMarqueePieces));
        return true;
    }
    r.ReadFixedString(piece.text, std::min<std::size_t>({length, r.Remaining(), 1023}));
    if (m_pendingMarquee.size() != piece.count || m_pendingMarquee[piece.index].count != 0)
    {
        m_pendingMarquee.assign(piece.count, MarqueePiece{});
        m_pendingPieces = 0;
    }
    const WORD count = piece.count;
    m_pendingMarquee[piece.index] = std::move(piece);
    if (++m_pendingPieces != count)
        return true;
    std::string joined;
    for (const MarqueePiece& p : m_pendingMarquee)
        joined += p.text;
    if (!m_owner.StartInfo().isMatchRoom)
        if (ILobby* lobby = m_owner.Lobby())
            lobby->AddBulletin(joined.c_str());
    m_keptMarquee = std::move(m_pendingMarquee);
    m_pendingMarquee.clear();
    m_pendingPieces = 0;
    if (m_owner.IsGameRunning())
        SendMarquee();
    return true;
}

void CUserInfo::SendMarquee()
{
    IRoomGameChannel* channel = m_owner.Channel();
    if (!channel)
        return;
    for (const MarqueePiece& p : m_keptMarquee)
    {
        std::vector<std::uint8_t> item;
        platform::ByteWriter w(item);
        w.WriteU16LE(p.index);
        w.WriteU16LE(p.count);
        w.WriteU32LE(static_cast<DWORD>(p.text.size()));
        w.WriteBytes(p.text.data(), p.text.size());
        channel->SendData(IPC_MAIN_TABLEUSER, IPC_SUB_MARQUEE, item.data(), static_cast<WORD>(item.size()));
    }
    m_keptMarquee.clear();
}

// USER_SUB_SYSTEM_LINE(_EX): the text from byte 6 (1,023 kept).
bool CUserInfo::OnSystemLine(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    std::string text;
    if (!r.Skip(6) || !r.ReadFixedString(text, std::min<std::size_t>(r.Remaining(), 1023)))
        return true;
    m_owner.ShowChatMessage(0, text, 0, 0);
    return true;
}

// Award (system sub 107): BYTE kind; BYTE flags; WORD font; DWORD colour; WORD url id; WORD text
// size; text from byte 12 (511 kept).
bool CUserInfo::OnAward(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    BYTE kind = 0, flags = 0;
    WORD font = 0, urlId = 0, textSize = 0;
    DWORD colour = 0;
    r.ReadU8(kind);
    r.ReadU8(flags);
    r.ReadU16LE(font);
    r.ReadU32LE(colour);
    r.ReadU16LE(urlId);
    r.ReadU16LE(textSize);
    if (!r.Ok())
        return false;
    std::string text;
    r.ReadFixedString(text, std::min<std::size_t>({textSize, r.Remaining(), 511}));
    if ((flags & (0x08 | 0x10 | 0x20)) && m_owner.IsGameRunning())
        m_owner.Channel()->SendData(IPC_MAIN_TABLEUSER, IPC_SUB_AWARD, body, static_cast<WORD>(size));
    if (flags & 0x04)
    {
        ILobby* lobby = m_owner.Lobby();
        if (!lobby)
            return false;
        lobby->AddBulletin(BuildBulletin(font, colour, kind == 1 ? 1 : 0, text, urlId).c_str());
    }
    if (flags & 0x02)
        m_owner.ShowChatMessage(0, text, 0, 0);
    if (flags & 0x01)
        m_owner.ShowNotice(Gbk("信息提示"), text, false, 0, 0, 30, 0, 0);
    return true;
}

// USER_SUB_PROP_RESULT: DWORD value; DWORD prop id; DWORD result; exactly 12 bytes.
bool CUserInfo::OnPropResult(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    DWORD first = 0, prop = 0, result = 0;
    r.ReadU32LE(first);
    r.ReadU32LE(prop);
    r.ReadU32LE(result);
    if (size != 12 || !r.Ok())
        return false;
    if (prop == kPropRevive && m_owner.IsGameRunning())
    {
        m_owner.Channel()->SendData(IPC_MAIN_TABLEUSER, IPC_SUB_PROP_RESULT, body, 12);
        return true;
    }
    const std::string caption = Gbk("温馨提示");
    char text[512];
    switch (result)
    {
    case 0:
    {
        std::string ask;
        if (prop == kPropRevive)
            ask = Gbk("对不起，您的复活券道具数量不足,是否去商城购买一些？");
        else if (prop == kPropLookOn)
            ask = Gbk("您的旁观券不够，是否购买？");
        else if (prop == kPropRefill)
            ask = Gbk("您的补血券不够，是否购买？");
        else
        {
            std::snprintf(text, sizeof text, Gbk("亲爱的玩家，您没有可使用的%s，是否确定购买一个进行使用？").c_str(),
                          PropName(prop).c_str());
            ask = text;
        }
        // Asked without waiting: the packet's handler must not run the box's event loop. One
        // question at a time; the same answer again while it is open adds nothing.
        if (m_propQuestionOpen)
            break;
        m_propQuestionOpen = true;
        m_owner.AskLater(caption, ask,
                         [this](int answer)
                         {
                             m_propQuestionOpen = false;
                             // The game shop (URL id 11) in the lobby's own web view: the
                             // desktop's browser does not trust the platform's web server,
                             // and a desktop may have no browser at all.
                             if (answer == kAnswerYes)
                                 if (ILobby* lobby = m_owner.Lobby())
                                     OpenLobbyUrl(*lobby, 11, std::string(), false);
                         });
        break;
    }
    case 1:
        if (prop == kPropRevive)
            m_owner.ShowNotice(caption, Gbk("亲爱的玩家，晋级赛阶段不能使用复活券，请购买补血券使用。"), false);
        else if (prop == kPropRefill)
            m_owner.ShowNotice(caption, Gbk("对不起，您已达到补血券使用上限，不能再使用此道具。"), false);
        else if (prop == kPropLookOn)
            m_owner.ShowNotice(caption, Gbk("游戏不可以旁观"), false);
        break;
    case 2:
        if (prop < kPropRevive)
        {
            std::snprintf(text, sizeof text, Gbk("“%s”道具使用成功！").c_str(), PropName(prop).c_str());
            m_owner.ShowNotice(caption, text, false);
        }
        else if (prop == kPropRevive)
        {
            std::snprintf(text, sizeof text, Gbk("您成功使用了复活券，%s比赛记录已为初始值。").c_str(),
                          std::string(FieldText(m_owner.StartInfo().gameName)).c_str());
            m_owner.ShowNotice(caption, text, false);
        }
        else if (prop == kPropRefill)
            m_owner.ShowNotice(caption, Gbk("补血券使用成功，本次您增加了XXX点积分。"), false);
        break;
    case 3:
        m_owner.Host().OpenPropPage(first, prop);
        break;
    default:
        break;
    }
    return true;
}

// USER_SUB_PROP_CONFIRM: DWORD prop id; BYTE length; text (at least length + 5 bytes).
bool CUserInfo::OnPropConfirm(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    DWORD prop = 0;
    BYTE length = 0;
    r.ReadU32LE(prop);
    r.ReadU8(length);
    if (m_owner.IsGameRunning())
    {
        m_owner.Channel()->SendData(IPC_MAIN_TABLEUSER, IPC_SUB_PROP_CONFIRM, body, static_cast<WORD>(size));
        return true;
    }
    if (!r.Ok() || size < std::size_t(length) + 5)
        return false;
    std::string text;
    r.ReadFixedString(text, std::min<std::size_t>(length, 255));
    if (text.empty())
    {
        if (prop != kPropRevive)
            return true;
        text = Gbk("您此刻的胜率在此阶段比赛中处于较低的级别，是否需要使用复活券？");
    }
    if (m_propConfirmOpen)
        return true; // the open question answers for this one too
    m_propConfirmOpen = true;
    m_owner.AskLater(Gbk("温馨提示"), text,
                     [this, prop](int answer)
                     {
                         m_propConfirmOpen = false;
                         if (answer == kAnswerYes)
                             (void)m_owner.Protocol().SendUseProp(m_owner.StartInfo().userId, prop);
                     },
                     0, 0, 30);
    return true;
}

// USER_SUB_INVITE: WORD table; WORD seconds to answer (0: not said); DWORD inviter id; exactly 8
// bytes. An inviter who asks again while his question is open sends the same record again, with
// the time left of that question: the new question replaces the open one.
bool CUserInfo::OnInvite(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD table = 0, seconds = 0;
    DWORD inviterId = 0;
    r.ReadU16LE(table);
    r.ReadU16LE(seconds);
    r.ReadU32LE(inviterId);
    if (size != 8 || !r.Ok())
        return false;
    CTableInfo& tables = m_owner.Tables();
    IUserItem* inviter = m_manager.FindUserById(inviterId);
    if (tables.IsTablePlaying(table) || !inviter || inviter->GetUserData()->table == kNoTable)
        return true;
    const std::string name = inviter->GetNickname();
    char text[256];
    std::snprintf(text, sizeof text, Gbk("[ %s ] 邀请你加入第 [ %ld ] 游戏桌进行游戏，是否同意？").c_str(), name.c_str(),
                  static_cast<long>(table) + 1);
    // Asked without waiting; the answer takes the table as it is by then. With its time said,
    // the question shows what is left of it and goes when it is over.
    // The question goes as soon as it can no longer be answered: the inviter asked again (the
    // new question replaces it) or left his table, the player sat down elsewhere (another
    // invitation's yes), or the table can take him no more (full, or its game started); the
    // server has ended the invitation then and told the inviter.
    Invitation invitation{table,
                          inviterId,
                          inviter->GetUserData()->table,
                          name,
                          seconds,
                          m_owner.Clock().NowMs(),
                          m_me ? m_me->GetUserData()->table : kNoTable,
                          ++m_invitationSerial,
                          seconds};
    // Asked again while its question is open, the invitation goes on with the time left: it is
    // still the one that had its full time.
    LatestInvitation& latest = m_latestInvitation[inviterId];
    if (latest.open && latest.table == table)
        invitation.fullSeconds = latest.fullSeconds;
    latest = {invitation.serial, table, invitation.fullSeconds, true};
    auto answered = [this, invitation](int answer) { OnInviteAnswer(answer, invitation); };
    if (seconds == 0)
        m_owner.AskLater(Gbk("信息提示"), text, std::move(answered));
    else
        m_owner.AskWithTimeLeft(Gbk("信息提示"), text, seconds, std::move(answered),
                                [this, invitation] { return CanStillAnswer(invitation); });
    return true;
}

CUserInfo::InvitationEnd CUserInfo::EndOf(const Invitation& invitation) const
{
    const auto latest = m_latestInvitation.find(invitation.inviterId);
    if (latest == m_latestInvitation.end() || latest->second.serial != invitation.serial)
        return InvitationEnd::Replaced;
    const IUserItem* inviter = m_manager.FindUserById(invitation.inviterId);
    if (!inviter || inviter->GetUserData()->table != invitation.inviterTable)
        return InvitationEnd::InviterLeft;
    const WORD own = m_me ? m_me->GetUserData()->table : kNoTable;
    if (own != kNoTable && own != invitation.ownTable)
        return InvitationEnd::SatElsewhere;
    const CTableInfo& tables = m_owner.Tables();
    if (tables.IsTablePlaying(invitation.table) || tables.FindFreeChair(invitation.table) == 0xFFFF)
        return InvitationEnd::TableTaken;
    return InvitationEnd::None;
}

void CUserInfo::OnInviteAnswer(int answer, const Invitation& invitation)
{
    const WORD table = invitation.table;
    const DWORD inviterId = invitation.inviterId;
    const std::string& inviterName = invitation.inviterName;
    const WORD seconds = invitation.seconds;
    const std::string caption = Gbk("信息提示");
    char text[256];
    // An invitation that seats nobody is answered to the server (USER_SUB_DIALOG_ANSWER: the
    // inviter's id, choice 0 for a no, 1 when its time ran out here), which then stops keeping
    // the table's free chairs for him and tells the inviter.
    const auto declined = [this, inviterId](BYTE choice)
    { (void)m_owner.Protocol().SendDialogAnswer(choice, inviterId); };
    if (const auto latest = m_latestInvitation.find(inviterId);
        latest != m_latestInvitation.end() && latest->second.serial == invitation.serial)
        latest->second.open = false;
    // An invitation that can no longer be answered was ended by the server, which told the
    // inviter (or, replaced, goes on in the inviter's newer question).
    switch (EndOf(invitation))
    {
    case InvitationEnd::None:
        break;
    case InvitationEnd::InviterLeft:
        if (answer == kAnswerYes)
        {
            std::snprintf(text, sizeof text, Gbk("[ %s ] 已经离开第 [ %ld ] 游戏桌，邀请已经失效。").c_str(),
                          inviterName.c_str(), static_cast<long>(table) + 1);
            m_owner.ShowNotice(caption, text, false, 0, 0, 3, 0, 0);
        }
        return;
    case InvitationEnd::TableTaken:
        // Answered no to the server all the same: one that keeps chairs until the answer comes
        // stops keeping them.
        declined(kInviteAnswerNo);
        if (answer == kAnswerYes)
            m_owner.ShowNotice(caption, Gbk("此游戏桌已经没有空位置了！"), false, 0, 0, 3, 0, 0);
        return;
    case InvitationEnd::Replaced:
    case InvitationEnd::SatElsewhere:
        return;
    }
    // The question counts its time from when it showed here, and the server keeps the chairs
    // until this answer comes (within a bounded allowance for a question that came late). Past
    // that time the question closed itself; a yes a moment after the box went still counts.
    const bool late = seconds != 0 && (answer == kAnswerTimedOut ||
                                       m_owner.Clock().NowMs() - invitation.askedMs > seconds * 1000ull + kLateAnswerGraceMs);
    if (late)
    {
        declined(kInviteAnswerTimedOut);
        std::snprintf(text, sizeof text, Gbk("您没有在 %u 秒内回答 [ %s ] 的邀请，邀请已经过期。").c_str(),
                      unsigned{invitation.fullSeconds}, inviterName.c_str());
        m_owner.ShowNotice(caption, text, false, 0, 0, 3, 0, 0);
        return;
    }
    if (answer != kAnswerYes)
    {
        declined(kInviteAnswerNo);
        return;
    }
    std::string refusal;
    if (!RequestSitDown(table, 0xFFFF, refusal))
    {
        declined(kInviteAnswerNo);
        if (!refusal.empty())
            m_owner.ShowNotice(caption, refusal, false, 0, 0, 3, 0, 0);
    }
}

// USER_SUB_RANK_TOP: WORD count; items {WORD length L; L bytes} (61 bytes of each kept). An item
// that runs past the body empties the list.
bool CUserInfo::OnRankTop(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD count = 0;
    m_rankTop.clear();
    if (!r.ReadU16LE(count))
        return true;
    for (WORD i = 0; i < count; ++i)
    {
        WORD length = 0;
        std::span<const std::uint8_t> item;
        if (!r.ReadU16LE(length) || !r.ReadSpan(item, length))
        {
            m_rankTop.clear();
            return true;
        }
        std::vector<std::uint8_t> kept(61, 0);
        std::memcpy(kept.data(), item.data(), std::min<std::size_t>(item.size(), 61));
        m_rankTop.push_back(std::move(kept));
    }
    if (m_owner.Data().IsMatchKindRoom())
        m_owner.Host().OnRankList(0);
    return true;
}

// USER_SUB_RANK_DETAIL: BYTE flag; WORD count; items {WORD length L; L bytes} (19 + the item's
// byte 20 kept, at most 37). An overrun empties the list and clears the flag.
bool CUserInfo::OnRankDetail(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD count = 0;
    m_rankDetail.clear();
    if (!r.ReadU8(m_rankDetailFlag) || !r.ReadU16LE(count))
        return true;
    for (WORD i = 0; i < count; ++i)
    {
        WORD length = 0;
        std::span<const std::uint8_t> item;
        if (!r.ReadU16LE(length) || !r.ReadSpan(item, length))
        {
            m_rankDetail.clear();
            m_rankDetailFlag = 0;
            return true;
        }
        const std::size_t keep = item.size() > 20 ? std::min<std::size_t>(19 + item[20], 37) : std::min<std::size_t>(item.size(), 37);
        std::vector<std::uint8_t> kept(37, 0);
        std::memcpy(kept.data(), item.data(), std::min(keep, item.size()));
        m_rankDetail.push_back(std::move(kept));
    }
    if (m_owner.Data().IsMatchKindRoom())
        m_owner.Host().OnRankList(1);
    return true;
}

bool CUserInfo::SeatPassword(WORD table, bool lookOn, std::string& password)
{
    password.clear();
    const WORD ownTable = m_me ? m_me->GetUserData()->table : kNoTable;
    CTableInfo& tables = m_owner.Tables();
    if (tables.IsTableLocked(table) && (lookOn || table != ownTable))
        return m_owner.Host().AskTablePassword(password);
    if (!lookOn && m_owner.Data().HasTablePassword())
        password = m_owner.Data().GetTablePassword();
    return true;
}

bool CUserInfo::RequestSitDown(WORD table, WORD chair, std::string& text)
{
    text.clear();
    CRoomData& data = m_owner.Data();
    if (data.IsSettingsLocked())
        return RequestLookOn(table, chair, text);
    const std::uint64_t now = m_owner.Clock().NowMs();
    if (m_lastSitMs && now - *m_lastSitMs < 3000)
    {
        if (!m_owner.IsGameRunning())
            m_owner.Post([&host = m_owner.Host()] { host.OnSeatNotice(1); });
        return false;
    }
    m_lastSitMs = now;
    if (m_me && m_me->GetUserData()->status == USER_PLAYING)
    {
        text = Gbk("你正在游戏中，暂时不能坐下，请先结束游戏！");
        return false;
    }
    if (table != kNoTable && chair != kNoTable && !m_owner.Tables().CheckSeat(table, chair, false, text))
        return false;
    std::string password;
    if (!SeatPassword(table, false, password))
        return false;
    CRoomProtocol& protocol = m_owner.Protocol();
    if (m_me && m_me->GetUserData()->table != kNoTable && m_me->GetUserData()->table != table)
        (void)protocol.SendStandUp();
    if (data.GetOption1())
        table = chair = kNoTable;
    if (!protocol.SendSitDown(table, chair, password))
    {
        text = Gbk("由于网络不稳定导致坐下操作失败，请重新进入游戏房间再执行操作！");
        return false;
    }
    if (data.IsAutoSeat())
        m_owner.Post([&host = m_owner.Host()] { host.OnSeatNotice(1); });
    return true;
}

bool CUserInfo::RequestLookOn(WORD table, WORD chair, std::string& text)
{
    text.clear();
    if (m_me && m_me->GetUserData()->status == USER_PLAYING)
    {
        text = Gbk("你正在游戏中，暂时不能旁观，请先结束游戏！");
        return false;
    }
    if (table != kNoTable && chair != kNoTable && !m_owner.Tables().CheckSeat(table, chair, true, text))
        return false;
    std::string password;
    if (!SeatPassword(table, true, password))
        return false;
    if (m_owner.Data().IsSettingsLocked())
    {
        if (m_me && m_me->GetUserData()->memberLevel == 0)
        {
            m_owner.ShowNotice(Gbk("提示"), Gbk("您好，游客不能使用道具！"), false, 0, 0, 3, 0, 0);
            return false;
        }
        if (!m_me || m_me->GetUserData()->operatorFlag == 0)
            if (m_owner.ShowNotice(Gbk("温馨提示"), Gbk("进入本桌旁观需要消耗一张旁观券，是否继续"), true) != kAnswerYes)
                return false;
    }
    if (!m_owner.Protocol().SendLookOn(table, chair, password))
    {
        text = Gbk("由于网络不稳定导致旁观操作失败，请重新进入游戏房间再执行操作！");
        return false;
    }
    return true;
}

bool CUserInfo::RequestStandUp()
{
    return m_owner.Protocol().SendStandUp();
}

bool CUserInfo::RequestForceQuit()
{
    return m_owner.Protocol().SendForceQuit();
}

bool CUserInfo::Invite(DWORD userId, std::string& text)
{
    text.clear();
    if (!m_manager.FindUserById(userId))
    {
        text = Gbk("该用户已经离开游戏房间,请邀请其他玩家游戏！");
        return false;
    }
    const WORD ownTable = m_me ? m_me->GetUserData()->table : kNoTable;
    if (ownTable == kNoTable)
    {
        text = Gbk("您还没有坐下桌子不能邀请玩家一起游戏！");
        return false;
    }
    return m_owner.Protocol().SendInvite(userId, ownTable);
}

void CUserInfo::Reset()
{
    // The windows hold user items and may repaint after the room closed: they let go first.
    m_owner.Host().OnUserListUpdate(6, 0);
    m_me = nullptr;
    m_manager.RemoveAll();
    m_latestInvitation.clear();
    m_rankTop.clear();
    m_rankDetail.clear();
    m_magic.clear();
}

} // namespace room
