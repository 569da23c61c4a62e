/*
 * Keeps a room's users as reusable items over tagUserData records, and packs and unpacks runs of
 * small data items. Adding a user copies the record into a spare or new item, appends it to the
 * arrival list and enters its id in a hash index; removal undoes this and parks the item for
 * reuse. The index finds its slot from the id inside the record, so that id must not change while
 * the user is in the table. The two packet helpers work apart from the manager and share a
 * four-byte little-endian head of size and type.
 */
#include "room/core/UserManager.h"

#include "platform/ByteReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace room
{

DWORD CUserItem::GetGameCount() const
{
    return m_data.wins + m_data.losses + m_data.draws + m_data.flights;
}

void CUserItem::SetScore(const std::uint8_t* block)
{
    if (!block)
        return;
    // No length comes with the block, so the caller must supply all of it: two 64-bit and five
    // 32-bit values, 8 + 8 + 5 * 4 = 36 bytes.
    platform::ByteReader r(block, USER_SCORE_BLOCK_SIZE);
    std::int64_t beans = 0, score = 0;
    DWORD wins = 0, losses = 0, draws = 0, flights = 0, ninth = 0;
    r.ReadI64LE(beans);
    r.ReadI64LE(score);
    r.ReadU32LE(wins);
    r.ReadU32LE(losses);
    r.ReadU32LE(draws);
    r.ReadU32LE(flights);
    r.ReadU32LE(ninth);
    m_data.beans = beans;
    m_data.score = score;
    m_data.wins = wins;
    m_data.losses = losses;
    m_data.draws = draws;
    m_data.flights = flights;
    m_data.scoreDword9 = ninth;
}

void CUserItem::SetStatus(const tagUserStatus* status)
{
    if (!status)
        return;
    m_data.table = status->table;
    m_data.chair = status->chair;
    m_data.status = status->status;
}

void CUserItem::SetSecondName(const char* text)
{
    // The cap of 31 leaves the last zeroed byte as terminator; null or empty text just clears both
    // copies.
    const std::size_t n = text ? strnlen(text, sizeof m_secondName - 1) : 0;
    std::memset(m_data.secondName, 0, sizeof m_data.secondName);
    std::memset(m_secondName, 0, sizeof m_secondName);
    if (n)
    {
        std::memcpy(m_data.secondName, text, n);
        std::memcpy(m_secondName, text, n);
    }
}

void CUserItem::SetTitle(BYTE kind, const char* text256)
{
    m_data.titleKind = kind;
    if (!text256)
        return;
    // Copies the whole field whatever the length of the string, so the source must be readable for
    // that many bytes. A null text changes the kind alone.
    std::memcpy(m_data.title, text256, sizeof m_data.title);
    m_data.title[sizeof m_data.title - 1] = '\0';
}

void CUserItem::Reset()
{
    m_active = false;
    std::memset(static_cast<void*>(&m_data), 0, sizeof m_data);
    std::memset(m_secondName, 0, sizeof m_secondName);
    // Must follow the zeroing, since 0 is a table and chair number and 0xFFFF means none.
    m_data.table = 0xFFFF;
    m_data.chair = 0xFFFF;
}

bool CClientUserManager::SetSink(IUnknownEx* sink)
{
    if (!sink)
        return false;
    m_sink = sink;
    return true;
}

IUserItem* CClientUserManager::AddUser(const tagUserData* record)
{
    if (!record)
        return nullptr;
    CUserItem* item = nullptr;
    if (!m_free.empty())
    {
        item = m_free.back();
        m_free.pop_back();
        item->Reset();
    }
    else
    {
        // The vector holds pointers to items, so its growth moves no item and pointers handed out
        // earlier stay valid.
        m_owned.push_back(std::make_unique<CUserItem>());
        item = m_owned.back().get();
    }
    item->m_active = true;
    std::memcpy(static_cast<void*>(&item->m_data), record, sizeof(tagUserData));
    m_active.push_back(item);
    // Needs the record in place, because the id is read from the item.
    IndexAdd(item);
    return item;
}

bool CClientUserManager::RemoveUser(IUserItem* user)
{
    // Compares addresses only, so a pointer that is not in the table is refused without being
    // dereferenced.
    auto it = std::find(m_active.begin(), m_active.end(), static_cast<CUserItem*>(user));
    if (user == nullptr || it == m_active.end())
        return false;
    CUserItem* item = *it;
    // The item leaves the list before the index looks there for another holder of the id, and is
    // reset only afterwards because IndexRemove still reads its id.
    m_active.erase(it);
    IndexRemove(item);
    item->Reset();
    m_free.push_back(item);
    return true;
}

bool CClientUserManager::SetUserScore(IUserItem* item, const std::uint8_t* block)
{
    if (!item || !block)
        return false;
    item->SetScore(block);
    return true;
}

bool CClientUserManager::SetUserStatus(IUserItem* item, const tagUserStatus* status)
{
    if (!item)
        return false;
    item->SetStatus(status);
    return true;
}

IUserItem* CClientUserManager::GetUserAt(WORD index) const
{
    return index < m_active.size() ? m_active[index] : nullptr;
}

IUserItem* CClientUserManager::FindUserByKey(DWORD key) const
{
    for (CUserItem* item : m_active)
        if (item->m_data.serverDword8 == key)
            return item;
    return nullptr;
}

IUserItem* CClientUserManager::FindUserByNickname(const char* nickname) const
{
    if (!nickname)
        return nullptr;
    // The bound stops the comparison at the end of the field even if the copied record has no
    // terminator.
    for (CUserItem* item : m_active)
        if (std::strncmp(item->m_data.nickname, nickname, sizeof item->m_data.nickname) == 0)
            return item;
    return nullptr;
}

void CClientUserManager::RemoveAll()
{
    m_active.clear();
    m_free.clear();
    m_ids.clear();
    m_slots.clear();
    m_indexUsed = 0;
    // With the index empty the shift is 64, which is undefined for a 64-bit value, so HomeOf must
    // not run until IndexGrow has set a real size.
    m_indexShift = 64;
    m_owned.clear();
}

void CClientUserManager::IndexGrow()
{
    std::vector<DWORD> oldIds = std::move(m_ids);
    std::vector<IdSlot> oldSlots = std::move(m_slots);
    const std::size_t size = oldIds.empty() ? 64 : oldIds.size() * 2;
    m_ids.assign(size, 0);
    m_slots.assign(size, IdSlot{});
    // 64 slots give a shift of 58 and 128 give 57. Home slots depend on the shift, so each id is
    // placed anew, taking its count and item along.
    m_indexShift = 64 - std::countr_zero(size);
    for (std::size_t k = 0; k < oldIds.size(); ++k)
        if (oldIds[k] != 0)
        {
            const std::size_t i = SlotOf(oldIds[k]);
            m_ids[i] = oldIds[k];
            m_slots[i] = oldSlots[k];
        }
}

void CClientUserManager::IndexAdd(CUserItem* item)
{
    const DWORD id = item->m_data.userId;
    if (id == 0)
        return;
    // Grows before probing, and an empty index grows here too. With 64 slots the 48th id still
    // fits (192 > 192 is false) and the 49th doubles the size; the free slots that remain are what
    // ends a probe.
    if ((m_indexUsed + 1) * 4 > m_ids.size() * 3)
        IndexGrow();
    const std::size_t i = SlotOf(id);
    if (m_ids[i] == id)
    {
        // A repeated id only raises the count, so the earliest arrival stays the one found.
        ++m_slots[i].count;
        return;
    }
    m_ids[i] = id;
    m_slots[i] = {1, item};
    ++m_indexUsed;
}

void CClientUserManager::IndexRemove(CUserItem* item)
{
    const DWORD id = item->m_data.userId;
    if (id == 0 || m_ids.empty())
        return;
    const std::size_t i = SlotOf(id);
    if (m_ids[i] != id)
        return;
    IdSlot& slot = m_slots[i];
    if (--slot.count > 0)
    {
        if (slot.item == item)
            // The next arrival with the same id takes the index.
            for (CUserItem* other : m_active)
                if (other->m_data.userId == id)
                {
                    slot.item = other;
                    break;
                }
        return;
    }
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    const std::size_t mask = m_ids.size() - 1;
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & mask; m_ids[j] != 0; j = (j + 1) & mask)
    {
        // Example with 64 slots, hole 62 and j 1: an id with home 63 stays, as its probe starts
        // after the hole, while one with home 62 must move or its probe would stop at the hole.
        const std::size_t home = HomeOf(m_ids[j]);
        // Move j into the hole when its home does not lie cyclically in (hole, j].
        const bool between = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!between)
        {
            m_ids[hole] = m_ids[j];
            m_slots[hole] = m_slots[j];
            hole = j;
        }
    }
    m_ids[hole] = 0;
    m_slots[hole] = IdSlot{};
    --m_indexUsed;
}

bool CSendPacketHelper::AddPacket(const void* data, WORD size, WORD type)
{
    // The sum is made in size_t so it cannot wrap: 65530 + 10 + 4 gives 65544, not 8.
    if (static_cast<std::size_t>(m_used) + size + 4 > m_capacity || (size && !data))
        return false;
    std::uint8_t* p = m_buffer + m_used;
    p[0] = static_cast<std::uint8_t>(size);
    p[1] = static_cast<std::uint8_t>(size >> 8);
    p[2] = static_cast<std::uint8_t>(type);
    p[3] = static_cast<std::uint8_t>(type >> 8);
    if (size)
        std::memcpy(p + 4, data, size);
    m_used = static_cast<WORD>(m_used + size + 4);
    return true;
}

const void* CRecvPacketHelper::GetData(Head& out)
{
    out = {};
    if (m_pos >= m_size || m_size - m_pos < 4)
        return nullptr;
    platform::ByteReader r(m_buffer + m_pos, m_size - m_pos);
    Head head;
    r.ReadU16LE(head.size);
    r.ReadU16LE(head.type);
    // A cut-off item leaves the position alone, so further calls give the same result.
    if (r.Remaining() < head.size)
        return nullptr;
    // An empty item also returns null, but out then carries its type and the position moves on by
    // 4.
    out = head;
    const std::uint8_t* data = m_buffer + m_pos + 4;
    m_pos = static_cast<WORD>(m_pos + 4 + head.size);
    return head.size ? data : nullptr;
}

} // namespace room

room::IClientUserManager* CreateUserManager()
{
    return nullptr;
}

void ReleaseUserManager(room::IClientUserManager*)
{
    // Every manager belongs to the room that embeds it; freeing one here would free it twice.
}
