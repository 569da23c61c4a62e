// The report dialog's players, boxes and record.
#include "frame/match/IndictBook.h"

#include "frame/NameTables.h"
#include "platform/ByteWriter.h"

#include <cstring>

namespace TXR
{

void IndictBook::TakePlayers(WORD chairCount, WORD ownChair, const UserAt& userAt)
{
    m_slots = {};
    m_checked = {};
    m_chairCount = chairCount < kIndictSlots ? chairCount : kIndictSlots;
    // An own chair outside the covered ones falls back to chair 0, so the index into m_slots stays
    // valid.
    m_ownChair = m_chairCount > 0 && ownChair < m_chairCount ? ownChair : 0;
    for (int chair = 0; chair < m_chairCount; ++chair)
    {
        const tagUserData* user = userAt ? userAt(static_cast<WORD>(chair)) : nullptr;
        if (!user)
            continue;
        Slot& slot = m_slots[static_cast<std::size_t>(chair)];
        slot.present = true;
        slot.userId = user->userId;
        // strnlen bounds the read when the nickname fills its whole field without a NUL.
        slot.nickname.assign(user->nickname, strnlen(user->nickname, sizeof user->nickname));
    }
    m_reason = 0;
}

// Box 0 would be the own chair and is refused, so nobody can report themselves. With 3 chairs and
// own chair 2, box 1 is chair 0 and box 2 is chair 1.
int IndictBook::ChairOfBox(int box) const
{
    if (box < 1 || box >= m_chairCount)
        return -1;
    return (m_ownChair + box) % m_chairCount;
}

// Labels 1 and 2 are fixed seat names, whoever sits there; from 3 on the label is the nickname, or
// empty when the box has no chair.
std::string IndictBook::LabelText(int box) const
{
    if (box == 1)
        return Gbk("右家");
    if (box == 2)
        return Gbk("左家");
    const int chair = ChairOfBox(box);
    return chair < 0 ? std::string() : m_slots[static_cast<std::size_t>(chair)].nickname;
}

bool IndictBook::IsBoxEnabled(int box) const
{
    const int chair = ChairOfBox(box);
    return chair >= 0 && m_slots[static_cast<std::size_t>(chair)].present;
}

void IndictBook::SetChecked(int box, bool checked)
{
    if (box < 1 || box >= kIndictSlots)
        return;
    // Ticking a box whose chair is empty stores false, so BuildReport never lists a player without
    // a user id.
    m_checked[static_cast<std::size_t>(box)] = checked && IsBoxEnabled(box);
}

bool IndictBook::IsChecked(int box) const
{
    return box >= 1 && box < kIndictSlots && m_checked[static_cast<std::size_t>(box)];
}

bool IndictBook::CanSubmit() const
{
    for (int box = 1; box < m_chairCount; ++box)
        if (IsChecked(box))
            return true;
    return false;
}

std::optional<std::vector<std::uint8_t>> IndictBook::BuildReport(WORD table, std::uint64_t frameValue) const
{
    std::vector<int> boxes;
    for (int box = 1; box < m_chairCount; ++box)
        if (IsChecked(box))
            boxes.push_back(box);
    if (boxes.empty() || static_cast<int>(boxes.size()) >= m_chairCount)
        return std::nullopt;
    const Slot& own = m_slots[static_cast<std::size_t>(m_ownChair)];
    std::vector<std::uint8_t> record;
    platform::ByteWriter out(record);
    // With no reason selected, -1 + 1 writes 0, so the first reason goes out as 1.
    out.WriteU8(static_cast<std::uint8_t>(m_reason + 1));
    out.WriteU8(0);
    out.WriteU16LE(table);
    // All bits set stands for an own chair that was empty when the players were taken.
    out.WriteU32LE(own.present ? own.userId : 0xFFFFFFFFu);
    out.WriteU64LE(frameValue);
    out.WriteU32LE(static_cast<DWORD>(boxes.size()));
    // Each player adds 6 bytes to the 20 of the head: two ticked boxes make a record of 32 bytes.
    for (int box : boxes)
    {
        const int chair = ChairOfBox(box);
        out.WriteU16LE(static_cast<WORD>(chair));
        out.WriteU32LE(m_slots[static_cast<std::size_t>(chair)].userId);
    }
    return record;
}

} // namespace TXR
