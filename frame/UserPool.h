// The pool of user records: records are reused, never freed while the pool lives.
#pragma once

#include "room/userdata/UserData.h"

#include <memory>
#include <vector>

namespace TXR
{

// A record given back stays readable (and keeps its address) until it is taken again, so a
// game that still holds the pointer of a departed user reads stale data, never freed memory.
class UserPool
{
public:
    // A record from the free list, or a new one; its contents are left as they were.
    [[nodiscard]] tagUserData* Take();
    // Moves an active record to the free list; false for a record that is not active.
    bool GiveBack(tagUserData* record);
    // The first active record with that user id, or null.
    [[nodiscard]] tagUserData* FindActive(DWORD userId) const;
    [[nodiscard]] const std::vector<tagUserData*>& Active() const { return m_active; }
    [[nodiscard]] std::size_t StorageCount() const { return m_storage.size(); }

private:
    std::vector<std::unique_ptr<tagUserData>> m_storage; // every record ever made
    std::vector<tagUserData*> m_active;                  // records in use, in taking order
    std::vector<tagUserData*> m_free;                    // records given back
};

} // namespace TXR
