/*
 * Turns user, pointer and server events into seat state and calls on the sink. Attach, Refresh and
 * Detach bind borrowed user records to seats, and UpdateIcons then works out which icon parts the
 * new binding needs. A chosen face leaves as a packet from UpdateTargeting, while an announced one
 * enters m_queue through ShowMagicFace. The front entry plays the sender's part and then the
 * target's; OnMagicDone moves it on, called after AvatarStopped has cleared a seat or by Detach
 * when a playing user goes.
 */
#include "frame/seats/SeatBoard.h"

#include "frame/FrameText.h"
#include "platform/ByteWriter.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace TXR
{

std::array<std::uint8_t, 16> EncodeMagicUse(DWORD ownId, DWORD targetId, DWORD faceId)
{
    std::array<std::uint8_t, 16> out{};
    platform::ByteWriter w(out.data(), out.size());
    w.WriteU32LE(ownId);
    w.WriteU32LE(targetId);
    w.WriteU32LE(faceId);
    w.WriteU32LE(0);
    return out;
}

WORD ViewSeatOf(WORD chair, WORD ownChair, WORD seatCount)
{
    if (seatCount == 0 || chair >= seatCount || ownChair >= seatCount)
        return kNoViewSeat;
    // seatCount is added before the subtraction so the dividend cannot go negative: chair 0 seen
    // from chair 2 at a table of three gives (0 + 3 - 2) % 3 = 1.
    return static_cast<WORD>((chair + seatCount - ownChair) % seatCount);
}

int SeatBoard::AddSeat(WORD viewSeat, int x, int y, int width, int height, bool phoneSwitch, bool levelSwitch)
{
    Seat s;
    s.viewSeat = viewSeat;
    s.x = x;
    s.y = y;
    s.width = width;
    s.height = height;
    s.phoneSwitch = phoneSwitch;
    s.levelSwitch = levelSwitch;
    m_seats.push_back(s);
    return Count() - 1;
}

// Indices above the removed seat move down by one, and pointers from At to it or to later seats no
// longer hold. An index out of range is ignored.
void SeatBoard::RemoveSeat(int seat)
{
    if (Valid(seat))
        m_seats.erase(m_seats.begin() + seat);
}

SeatBoard::Seat* SeatBoard::At(int seat)
{
    return Valid(seat) ? &m_seats[static_cast<std::size_t>(seat)] : nullptr;
}

const SeatBoard::Seat* SeatBoard::At(int seat) const
{
    return Valid(seat) ? &m_seats[static_cast<std::size_t>(seat)] : nullptr;
}

std::vector<int> SeatBoard::Attach(tagUserData* user, WORD ownChair)
{
    std::vector<int> taken;
    if (!user || user->status == USER_WATCHING)
        return taken;
    const WORD view = ViewSeatOf(user->chair, ownChair, m_seatCount);
    // A layout seat may itself carry kNoViewSeat, so without this return the loop would give it a
    // user who has no chair at the table.
    if (view == kNoViewSeat)
        return taken;
    for (int i = 0; i < Count(); ++i)
    {
        Seat& s = m_seats[static_cast<std::size_t>(i)];
        if (s.viewSeat == view && !s.user)
        {
            s.user = user;
            s.levelTextless = false;
            taken.push_back(i);
        }
    }
    return taken;
}

std::vector<int> SeatBoard::Refresh(tagUserData* user)
{
    std::vector<int> seats;
    if (!user)
        return seats;
    for (int i = 0; i < Count(); ++i)
    {
        Seat& s = m_seats[static_cast<std::size_t>(i)];
        // The match is by user id, not by address, since the new record may lie elsewhere than the
        // one the seat still points to.
        if (s.user && s.user->userId == user->userId)
        {
            s.user = user;
            seats.push_back(i);
        }
    }
    return seats;
}

std::vector<int> SeatBoard::Detach(const tagUserData* user)
{
    std::vector<int> seats;
    if (!user)
        return seats;
    // Collected over the whole loop so that OnMagicDone runs once, after every matching seat is
    // empty; run earlier, it could start the next part on a seat about to be cleared.
    bool gaveUp = false;
    for (int i = 0; i < Count(); ++i)
    {
        Seat& s = m_seats[static_cast<std::size_t>(i)];
        if (s.user && s.user->userId == user->userId)
        {
            gaveUp = gaveUp || s.playing;
            s.user = nullptr;
            s.hasAvatar = false;
            s.playing = false;
            s.levelTextless = false;
            s.levelTipBuilt = false; // the form dismantles it with the avatar
            seats.push_back(i);
        }
    }
    // The face that played there never reports its end: go on with the queue.
    if (gaveUp)
        OnMagicDone();
    return seats;
}

// The work is marked as done when it is returned, so the caller must carry it out: a second call
// for an unchanged user asks for nothing.
SeatBoard::IconWork SeatBoard::UpdateIcons(int seat)
{
    IconWork work;
    Seat* s = At(seat);
    if (!s || !s->user)
        return work;
    const tagUserData& u = *s->user;
    if (u.mobileFlag == 1 && !s->phoneBuilt)
    {
        work.buildPhone = true;
        s->phoneBuilt = true;
    }
    const bool textless = strnlen(u.title, sizeof u.title) == 0;
    if (u.titleKind != s->shownLevel)
    {
        work.changeLevel = true;
        work.newLevel = u.titleKind;
        work.buildLevelTip = !textless;
    }
    // The tip went with the seat's last user: the next one at the same level (every player of a
    // match round) needs his own, or his badge shows no tip.
    if (!s->levelTipBuilt && u.titleKind > 0 && !textless)
        work.buildLevelTip = true;
    if (work.buildLevelTip)
        s->levelTipBuilt = true;
    // An empty queue-room text hides the level icon of this user only.
    s->levelTextless = textless;
    s->shownLevel = u.titleKind;
    return work;
}

bool SeatBoard::ShowsPhone(int seat) const
{
    const Seat* s = At(seat);
    return s && s->user && s->phoneSwitch && s->phoneBuilt && s->user->mobileFlag == 1;
}

bool SeatBoard::ShowsLevel(int seat) const
{
    const Seat* s = At(seat);
    return s && s->user && s->levelSwitch && !s->levelTextless && s->shownLevel > 0;
}

// The exchange is its own inverse, so the same pairs serve both directions, and the flag test
// keeps a repeated value from undoing it. Pairs are seat indices i and m_seatCount - i: with five
// seats 1 trades with 4 and 2 with 3, with four seats index 2 stays put.
void SeatBoard::SwapSeatLayout(bool swapped)
{
    if (swapped == m_swapped)
        return;
    m_swapped = swapped;
    std::vector<std::pair<int, int>> pairs;
    switch (m_seatCount)
    {
    case 3:
        pairs = {{1, 2}};
        break;
    case 4:
        pairs = {{1, 3}};
        break;
    case 5:
        pairs = {{1, 4}, {2, 3}};
        break;
    default:
        break;
    }
    for (const auto& [a, b] : pairs)
    {
        Seat* sa = At(a);
        Seat* sb = At(b);
        if (!sa || !sb)
            continue;
        std::swap(sa->x, sb->x);
        std::swap(sa->y, sb->y);
    }
}

void SeatBoard::SetTargeting(Targeting state, const char* cursor)
{
    m_targeting = state;
    m_sink.SetCursorFile(cursor);
    char line[32];
    std::snprintf(line, sizeof line, "设置状态%d", static_cast<int>(state));
    m_sink.Log(line);
}

void SeatBoard::ChooseFace(int faceId)
{
    m_chosenFace = faceId;
    SetTargeting(Targeting::Elsewhere, "Skin/disable.cur");
}

void SeatBoard::UpdateTargeting(float px, float py, bool leftPressed, bool rightPressed, const tagUserData* own)
{
    if (m_chosenFace < 0 || m_targeting == Targeting::Off)
        return;
    const Seat* over = nullptr;
    // Right and bottom edges are exclusive: where two seats of width 100 meet at x = 200, only the
    // right one is hit. Empty seats and the own view seat 0 are passed over.
    for (const Seat& s : m_seats)
        if (s.viewSeat != 0 && s.user && px >= s.x && px < s.x + s.width && py >= s.y && py < s.y + s.height)
        {
            over = &s;
            break;
        }
    // A state change uses up the frame: a press in the frame that first finds a seat only turns
    // the cursor, and sending takes a press in a later frame.
    if (m_targeting == Targeting::Elsewhere)
    {
        if (over)
            SetTargeting(Targeting::OverTarget, "Skin/enable.cur");
        else if (leftPressed || rightPressed)
        {
            m_chosenFace = -1;
            SetTargeting(Targeting::Off, nullptr);
        }
        return;
    }
    if (!over)
    {
        SetTargeting(Targeting::Elsewhere, "Skin/disable.cur");
        return;
    }
    if (!leftPressed || !own)
        return;
    const auto record = EncodeMagicUse(own->userId, over->user->userId, static_cast<DWORD>(m_chosenFace));
    m_sink.SendServerPacket(MAIN_FRAME_COMMAND, SUB_MAGIC_USE, record.data(), static_cast<WORD>(record.size()));
    char line[64];
    std::snprintf(line, sizeof line, "%u对%u使用%d", own->userId, over->user->userId, m_chosenFace);
    m_sink.Log(line);
    m_chosenFace = -1;
    SetTargeting(Targeting::Off, nullptr);
}

int SeatBoard::PlayOn(DWORD userId, int faceId)
{
    int started = 0;
    for (int i = 0; i < Count(); ++i)
    {
        Seat& s = m_seats[static_cast<std::size_t>(i)];
        if (s.user && s.hasAvatar && s.user->userId == userId)
        {
            m_sink.PlayMagicFace(i, faceId);
            s.playing = true;
            ++started;
        }
    }
    return started;
}

// Returning after a successful PlayOn leaves the entry at the front with that part's flag still
// false. The flags set here belong to skipped parts; OnMagicDone sets them for finished ones.
void SeatBoard::StartFront()
{
    // A part that no seat can play (the user left or has no avatar) is passed over, so the
    // queue never waits for an end that cannot come.
    while (!m_queue.empty())
    {
        MagicEntry& e = m_queue.front();
        if (!e.sourcePlayed)
        {
            if (PlayOn(e.sender, e.face) > 0)
                return;
            e.sourcePlayed = true;
        }
        if (!e.targetPlayed)
        {
            if (PlayOn(e.target, -e.face) > 0)
                return;
            e.targetPlayed = true;
        }
        m_queue.pop_front();
    }
}

void SeatBoard::ShowMagicFace(int faceId, DWORD senderId, DWORD targetId, const char* propName)
{
    m_queue.push_back(MagicEntry{senderId, targetId, faceId, false, false});
    const tagUserData* sender = nullptr;
    const tagUserData* target = nullptr;
    for (const Seat& s : m_seats)
    {
        if (!s.user)
            continue;
        if (s.user->userId == senderId)
            sender = s.user;
        else if (s.user->userId == targetId)
            target = s.user;
    }
    if (m_queue.size() == 1)
        StartFront();
    if (sender && target && m_hasChat)
    {
        // The zeroed buffers keep a terminator after a nickname of up to 32 bytes that fills its
        // field.
        char sn[33] = {}, tn[33] = {};
        std::memcpy(sn, sender->nickname, sizeof sender->nickname);
        std::memcpy(tn, target->nickname, sizeof target->nickname);
        m_sink.ChatSystemLine(FormatGbk("【%s】对【%s】使用%s道具。", sn, tn, propName ? propName : "").c_str());
    }
}

// Clears the flag as it reports it, so a second call returns false. The queue does not move until
// OnMagicDone is called.
bool SeatBoard::AvatarStopped(int seat)
{
    Seat* s = At(seat);
    if (!s || !s->playing)
        return false;
    s->playing = false;
    return true;
}

void SeatBoard::OnMagicDone()
{
    if (m_queue.empty())
        return;
    MagicEntry& e = m_queue.front();
    // The first part not yet marked is the one that was running. For face 201 the first call marks
    // the sender's part and StartFront plays -201; the second marks the target's part and the
    // entry is dropped.
    if (!e.sourcePlayed)
        e.sourcePlayed = true;
    else if (!e.targetPlayed)
        e.targetPlayed = true;
    if (e.sourcePlayed && e.targetPlayed)
        m_queue.pop_front();
    StartFront();
}

} // namespace TXR
