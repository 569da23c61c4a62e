// The room server's magic faces: the shop sells them for a time, the server sends each player's
// room the list of those he owns (when he enters and after each purchase), checks every face
// thrown from a game and announces it to the whole table, or answers the thrower why not.
#include "localserver/server/RoomMagic.h"

#include "localserver/server/MagicFaceOffers.h"
#include "localserver/server/RoomServer.h"
#include "localserver/server/ServerRecords.h"
#include "games/land/protocol/LandProtocol.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"
#include "room/core/RoomTypes.h"

#include <algorithm>
#include <chrono>

namespace localserver
{

namespace
{

constexpr std::size_t kMagicNameBytes = 32;
constexpr WORD kChatLineFlag = 0x0001; // 101/300: the text goes to the chat as a system line

// Gives an empty string when the conversion yields nothing, so a text that cannot be converted
// still goes out as an empty one.
std::string Gbk(std::string_view utf8)
{
    return platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or(std::string());
}

} // namespace

// The head is 8 bytes and each entry 24 bytes plus its unpadded name, so a reader must step by the
// name length: one face with an 8-byte name makes 8 + 24 + 8 = 40 bytes.
std::vector<std::uint8_t> EncodeMagicList(const std::vector<MagicListEntry>& entries)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU32LE(0);
    w.WriteU16LE(static_cast<WORD>(entries.size()));
    w.WriteU16LE(0);
    for (const MagicListEntry& e : entries)
    {
        // Clipped once and used for both the length field and the bytes, which must agree: a
        // 40-byte name goes out as 32 bytes with length 32.
        const std::size_t length = std::min(e.name.size(), kMagicNameBytes);
        // Split into two halves below: 5000000000 goes out as low 705032704 and high 1.
        const auto until = static_cast<std::uint64_t>(e.untilTickMs);
        w.WriteU32LE(e.faceId);
        w.WriteU32LE(0);
        w.WriteU32LE(static_cast<DWORD>(until & 0xFFFFFFFFu));
        w.WriteU32LE(static_cast<DWORD>(until >> 32));
        w.WriteU16LE(e.count);
        w.WriteU16LE(static_cast<WORD>(length));
        w.WriteU32LE(0);
        w.WriteBytes(e.name.data(), length);
    }
    return out;
}

// Walks the offers, not the player's faces: a stored face that is no longer offered is left out,
// and an `onlyFace` that is not offered gives an empty list.
std::vector<MagicListEntry> MagicListOf(const std::vector<StoredMagicFace>& faces, std::int64_t nowSec,
                                        std::int64_t nowTickMs, DWORD onlyFace)
{
    std::vector<MagicListEntry> entries;
    for (const MagicFaceOffer& offer : kMagicFaceOffers)
    {
        if (onlyFace != 0 && offer.id != onlyFace)
            continue;
        MagicListEntry e;
        e.faceId = offer.id;
        e.name = Gbk(offer.name);
        for (const StoredMagicFace& face : faces)
            if (face.faceId == static_cast<int>(offer.id) && face.untilSec > nowSec)
            {
                // Carries the time left over from wall-clock seconds to ticks: 90 seconds left at
                // tick 5000 gives 95000. If several records match, the last one sets the value.
                e.untilTickMs = nowTickMs + (face.untilSec - nowSec) * 1000;
                e.count = 1;
            }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::optional<MagicUse> DecodeMagicUse(const std::uint8_t* body, std::size_t size)
{
    // Checked before the reader is made, because OnPacket passes a null body for an empty packet.
    // The fourth DWORD is counted in the size but not read.
    if (size != 16)
        return std::nullopt;
    platform::ByteReader r(body, size);
    MagicUse use;
    r.ReadU32LE(use.sender);
    r.ReadU32LE(use.target);
    r.ReadU32LE(use.faceId);
    if (!r.Ok())
        return std::nullopt;
    return use;
}

// Checks nothing itself: OnMagicUse has already matched the sender to the link and the target to
// the table.
std::vector<std::uint8_t> EncodeMagicShow(const MagicUse& use)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU32LE(use.sender);
    w.WriteU32LE(use.target);
    w.WriteU32LE(use.faceId);
    w.WriteU32LE(kMagicShowKind);
    w.WriteU32LE(0);
    return out;
}

// ---- the room server's side ----------------------------------------------------------------------

std::int64_t CRoomServer::TickMs() const
{
    // A clock that was set takes the place of the steady one, which does not jump when the system
    // time is changed.
    if (m_tickClock)
        return m_tickClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<StoredMagicFace> CRoomServer::MagicFacesOf(DWORD userId)
{
    return m_store.MagicFaces(userId);
}

BuyAnswer CRoomServer::BuyMagicFace(DWORD userId, int faceId, std::int64_t price, std::int64_t nowSec)
{
    const MagicFaceOffer* offer = FindMagicFaceOffer(static_cast<std::uint32_t>(faceId));
    if (!offer)
        return {};
    PlayerTotals initial;
    initial.beans = m_config.startBeans;
    const MagicFaceBuyAnswer bought = m_store.BuyMagicFace(userId, faceId, price, offer->seconds, nowSec, initial);
    if (bought.result == BuyResult::Bought)
    {
        // Must follow the purchase, since it reads the stored totals again to show the room the
        // new beans.
        OnTotalsChanged(userId);
        // Only the bought face is sent; its new end is read back from the store.
        SendMagicList(userId, offer->id);
    }
    return BuyAnswer{bought.result, bought.beans};
}

void CRoomServer::SendMagicList(DWORD userId, DWORD onlyFace)
{
    const std::vector<MagicListEntry> entries = MagicListOf(m_store.MagicFaces(userId), WallSec(), TickMs(), onlyFace);
    if (entries.empty())
        return;
    SendToUser(userId, room::ROOM_MAIN_USER, kMagicListSub, EncodeMagicList(entries));
}

// The answer goes to the thrower's game as a frame message, not to the room's own chat records.
void CRoomServer::RefuseMagic(DWORD userId, const char* utf8)
{
    ++m_stats.refusedRequests;
    SendToUser(userId, land::MAIN_FRAME, kFrameMessage, EncodeSystemMessage(kChatLineFlag, Gbk(utf8)));
}

// Returns true on refusals too: the thrower has had his answer, and false would make OnPacket
// count the packet as refused.
bool CRoomServer::OnMagicUse(DWORD userId, const DWORD* tableUsers, const std::uint8_t* body, std::size_t size)
{
    // MagicAllowed has already told a thrower who is too fast, so nothing more is sent here.
    if (!MagicAllowed(userId))
        return true;
    const std::optional<MagicUse> use = DecodeMagicUse(body, size);
    if (!use || use->sender != userId)
    {
        RefuseMagic(userId, "魔法表情没有使用：请求有误。");
        return true;
    }
    const MagicFaceOffer* offer = FindMagicFaceOffer(use->faceId);
    if (!offer)
    {
        RefuseMagic(userId, "魔法表情没有使用：本服务器没有这个表情。");
        return true;
    }
    // OnFrame passes null when the user holds no chair.
    if (!tableUsers)
    {
        RefuseMagic(userId, "魔法表情没有使用：您不在桌上。");
        return true;
    }
    // Empty chairs hold 0, so a target of 0 would otherwise match one. Computer players sit under
    // their own ids and can be targets.
    const bool targetSeated = use->target != userId && use->target != 0 &&
                              std::find(tableUsers, tableUsers + 3, use->target) != tableUsers + 3;
    if (!targetSeated)
    {
        RefuseMagic(userId, "魔法表情没有使用：对方不在您的桌上。");
        return true;
    }
    // Ownership is judged by wall time with the same strict comparison as in MagicListOf: a face
    // whose end equals this second has expired.
    const std::int64_t now = WallSec();
    const std::vector<StoredMagicFace> owned = m_store.MagicFaces(userId);
    const bool usable = std::any_of(owned.begin(), owned.end(), [&](const StoredMagicFace& f) {
        return f.faceId == static_cast<int>(offer->id) && f.untilSec > now;
    });
    if (!usable)
    {
        const std::string text = std::string("魔法表情没有使用：您没有“") + offer->name + "”或者它已过期，请到商城购买。";
        RefuseMagic(userId, text.c_str());
        return true;
    }
    // Starts the wait before the next throw only now, so a refused throw can be repeated at once.
    // The face itself is not used up; it lasts until its end time.
    MagicPlayed(userId);
    const std::vector<std::uint8_t> show = EncodeMagicShow(*use);
    // The thrower gets the announcement too. SendToUser drops it for computer players and for
    // anyone without a link.
    for (int chair = 0; chair < 3; ++chair)
        if (tableUsers[chair] != 0)
            SendToUser(tableUsers[chair], land::MAIN_FRAME, kFrameMagicShow, show);
    return true;
}

} // namespace localserver
