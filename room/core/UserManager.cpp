#include "room/core/UserManager.h"

#include "platform/ByteReader.h"

#include <algorithm>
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
    std::memcpy(m_data.title, text256, sizeof m_data.title);
    m_data.title[sizeof m_data.title - 1] = '\0';
}

void CUserItem::Reset()
{
    m_active = false;
    std::memset(static_cast<void*>(&m_data), 0, sizeof m_data);
    std::memset(m_secondName, 0, sizeof m_secondName);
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
        m_owned.push_back(std::make_unique<CUserItem>());
        item = m_owned.back().get();
    }
    item->m_active = true;
    std::memcpy(static_cast<void*>(&item->m_data), record, sizeof(tagUserData));
    m_active.push_back(item);
    const DWORD id = item->m_data.userId;
    if (id != 0 && ++m_idCount[id] == 1)
        m_byId[id] = item;
    return item;
}

bool CClientUserManager::RemoveUser(IUserItem* user)
{
    auto it = std::find(m_active.begin(), m_active.end(), static_cast<CUserItem*>(user));
    if (user == nullptr || it == m_active.end())
        return false;
    CUserItem* item = *it;
    m_active.erase(it);
    const DWORD id = item->m_data.userId;
    if (id != 0)
    {
        auto count = m_idCount.find(id);
        if (count != m_idCount.end() && --count->second == 0)
        {
            m_idCount.erase(count);
            m_byId.erase(id);
        }
        else if (m_byId[id] == item)
        {
            // The next arrival with the same id takes the index.
            for (CUserItem* other : m_active)
                if (other->m_data.userId == id)
                {
                    m_byId[id] = other;
                    break;
                }
        }
    }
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

IUserItem* CClientUserManager::FindUserById(DWORD userId) const
{
    if (userId == 0)
        return nullptr;
    auto it = m_byId.find(userId);
    return it == m_byId.end() ? nullptr : it->second;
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
    for (CUserItem* item : m_active)
        if (std::strncmp(item->m_data.nickname, nickname, sizeof item->m_data.nickname) == 0)
            return item;
    return nullptr;
}

void CClientUserManager::RemoveAll()
{
    m_active.clear();
    m_free.clear();
    m_byId.clear();
    m_idCount.clear();
    m_owned.clear();
}

bool CSendPacketHelper::AddPacket(const void* data, WORD size, WORD type)
{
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
    if (r.Remaining() < head.size)
        return nullptr;
    out = head;
    const std::uint8_t* data = m_buffer + m_pos + 4;
    m_pos = static_cast<WORD>(m_pos + 4 + head.size);
    return head.size ? data : nullptr;
}

} // namespace room
