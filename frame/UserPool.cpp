// The user record pool.
#include "frame/UserPool.h"

#include <algorithm>

namespace TXR
{

// Reuses the record given back last. The caller must overwrite the old contents. New records are
// held by unique_ptr, so growing m_storage does not move them.
tagUserData* UserPool::Take()
{
    tagUserData* record = nullptr;
    if (!m_free.empty())
    {
        record = m_free.back();
        m_free.pop_back();
    }
    else
    {
        m_storage.push_back(std::make_unique<tagUserData>());
        record = m_storage.back().get();
    }
    m_active.push_back(record);
    return record;
}

// The search also stops a second return of the same record, which would put it in the free list
// twice.
bool UserPool::GiveBack(tagUserData* record)
{
    const auto it = std::find(m_active.begin(), m_active.end(), record);
    if (it == m_active.end())
        return false;
    m_active.erase(it);
    m_free.push_back(record);
    return true;
}

tagUserData* UserPool::FindActive(DWORD userId) const
{
    for (tagUserData* r : m_active)
        if (r->userId == userId)
            return r;
    return nullptr;
}

} // namespace TXR
