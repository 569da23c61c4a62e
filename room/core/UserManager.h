// The room's user table: user items over tagUserData, the manager that keeps them, and the
// writer and reader of user descriptor runs.
#pragma once

#include "room/userdata/UserData.h"

#include "common/UnknownEx.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace room
{

// {WORD table, WORD chair, BYTE status} of a status change.
struct tagUserStatus
{
    WORD table = 0xFFFF;
    WORD chair = 0xFFFF;
    BYTE status = 0;
};

// One user of the room. Pointers stay valid while the user is in its manager's table.
class IUserItem
{
public:
    [[nodiscard]] virtual bool IsActive() const = 0;
    [[nodiscard]] virtual DWORD GetUserId() const = 0;
    // The 32-byte nickname field, always terminated.
    [[nodiscard]] virtual const char* GetNickname() const = 0;
    // Wins + losses + draws + flights.
    [[nodiscard]] virtual DWORD GetGameCount() const = 0;
    [[nodiscard]] virtual tagUserData* GetUserData() = 0;
    [[nodiscard]] virtual const tagUserData* GetUserData() const = 0;
    [[nodiscard]] virtual const char* GetSecondName() const = 0;
    // Replaces the 36-byte score block (offsets 160..195); null does nothing.
    virtual void SetScore(const std::uint8_t* block) = 0;
    virtual void SetStatus(const tagUserStatus* status) = 0;
    // Copies at most 31 characters.
    virtual void SetSecondName(const char* text) = 0;
    // Kind to the title kind, the 256 bytes to the title text (terminated inside the field).
    virtual void SetTitle(BYTE kind, const char* text256) = 0;

protected:
    ~IUserItem() = default;
};

// The user table of one room.
class IClientUserManager
{
public:
    virtual bool SetSink(IUnknownEx* sink) = 0;
    // Adds a new item with a copy of the record (no look-up of an existing id); null when the
    // record is null.
    virtual IUserItem* AddUser(const tagUserData* record) = 0;
    virtual bool RemoveUser(IUserItem* item) = 0;
    virtual bool SetUserScore(IUserItem* item, const std::uint8_t* block) = 0;
    virtual bool SetUserStatus(IUserItem* item, const tagUserStatus* status) = 0;
    [[nodiscard]] virtual int GetUserCount() const = 0;
    // Arrival order; null past the end.
    [[nodiscard]] virtual IUserItem* GetUserAt(WORD index) const = 0;
    // Null for id 0 and for users not in the table; the earliest arrival when ids repeat.
    [[nodiscard]] virtual IUserItem* FindUserById(DWORD userId) const = 0;
    [[nodiscard]] virtual IUserItem* FindUserByKey(DWORD key) const = 0;
    // Exact (case-sensitive) match on the 32-byte nickname.
    [[nodiscard]] virtual IUserItem* FindUserByNickname(const char* nickname) const = 0;

protected:
    ~IClientUserManager() = default;
};

class CUserItem final : public IUserItem
{
public:
    CUserItem() { Reset(); }

    bool IsActive() const override { return m_active; }
    DWORD GetUserId() const override { return m_data.userId; }
    const char* GetNickname() const override { return m_data.nickname; }
    DWORD GetGameCount() const override;
    tagUserData* GetUserData() override { return &m_data; }
    const tagUserData* GetUserData() const override { return &m_data; }
    const char* GetSecondName() const override { return m_data.secondName; }
    void SetScore(const std::uint8_t* block) override;
    void SetStatus(const tagUserStatus* status) override;
    void SetSecondName(const char* text) override;
    void SetTitle(BYTE kind, const char* text256) override;

    // Inactive, record zeroed, no table and chair.
    void Reset();

private:
    friend class CClientUserManager;
    tagUserData m_data;           // the record
    char m_secondName[32] = {};   // copy written beside the record's own field
    bool m_active = false;        // in a user table
};

// The room's user table. Items belong to their manager: freed items wait in the manager's own
// free list and are deleted with it.
class CClientUserManager final : public IClientUserManager
{
public:
    CClientUserManager() = default;
    CClientUserManager(const CClientUserManager&) = delete;
    CClientUserManager& operator=(const CClientUserManager&) = delete;
    ~CClientUserManager() = default;

    bool SetSink(IUnknownEx* sink) override;
    IUserItem* AddUser(const tagUserData* record) override;
    bool RemoveUser(IUserItem* item) override;
    bool SetUserScore(IUserItem* item, const std::uint8_t* block) override;
    bool SetUserStatus(IUserItem* item, const tagUserStatus* status) override;
    int GetUserCount() const override { return static_cast<int>(m_active.size()); }
    IUserItem* GetUserAt(WORD index) const override;
    // Inline: the look-up is the room's hottest path (every user and seat message).
    IUserItem* FindUserById(DWORD userId) const override
    {
        if (userId == 0 || m_ids.empty())
            return nullptr;
        const std::size_t i = SlotOf(userId);
        return m_ids[i] == userId ? m_slots[i].item : nullptr;
    }
    IUserItem* FindUserByKey(DWORD key) const override;
    IUserItem* FindUserByNickname(const char* nickname) const override;

    // Drops every user; the items are freed.
    void RemoveAll();
    // Items waiting for reuse (for tests and the benchmark's memory figure).
    [[nodiscard]] std::size_t FreeCount() const { return m_free.size(); }

private:
    std::vector<std::unique_ptr<CUserItem>> m_owned; // every item this manager made
    std::vector<CUserItem*> m_active;                // active items in arrival order
    std::vector<CUserItem*> m_free;                  // reset items for reuse
    // Open-addressed index of the active ids: the earliest item per id and how many items
    // share it (ids may repeat). Linear probing over a dense array of ids (id 0 marks a free
    // slot), so a probe touches only a few cache lines; the items sit in a parallel array.
    struct IdSlot
    {
        std::uint32_t count = 0;
        CUserItem* item = nullptr;
    };
    // The slot holding `id`, or the free slot where it would go.
    [[nodiscard]] std::size_t SlotOf(DWORD id) const
    {
        const std::size_t mask = m_ids.size() - 1;
        std::size_t i = HomeOf(id);
        while (m_ids[i] != 0 && m_ids[i] != id)
            i = (i + 1) & mask;
        return i;
    }
    // Fibonacci hashing: the top bits of the product pick the home slot.
    [[nodiscard]] std::size_t HomeOf(DWORD id) const
    {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> m_indexShift);
    }
    void IndexAdd(CUserItem* item);
    void IndexRemove(CUserItem* item);
    void IndexGrow();
    std::vector<DWORD> m_ids;     // size is a power of two, at most three quarters full
    std::vector<IdSlot> m_slots;  // parallel to m_ids
    std::size_t m_indexUsed = 0;
    int m_indexShift = 64;        // 64 - log2(index size)
    IUnknownEx* m_sink = nullptr;                    // kept, not called
};

// Writes descriptor items {WORD size, WORD type, data} into a caller's buffer.
class CSendPacketHelper
{
public:
    CSendPacketHelper(void* buffer, WORD capacity) : m_buffer(static_cast<std::uint8_t*>(buffer)), m_capacity(capacity) {}
    // False (nothing written) when the item does not fit.
    [[nodiscard]] bool AddPacket(const void* data, WORD size, WORD type);
    [[nodiscard]] WORD GetDataSize() const { return m_used; }

private:
    std::uint8_t* m_buffer; // borrowed
    WORD m_capacity;
    WORD m_used = 0;
};

// Reads descriptor items from a caller's buffer.
class CRecvPacketHelper
{
public:
    struct Head
    {
        WORD size = 0;
        WORD type = 0;
    };
    CRecvPacketHelper(const void* buffer, WORD size) : m_buffer(static_cast<const std::uint8_t*>(buffer)), m_size(size) {}
    // The next item's data (null when empty); at the end, or for an item that runs past the
    // buffer, null with out = {0, 0}.
    const void* GetData(Head& out);

private:
    const std::uint8_t* m_buffer; // borrowed
    WORD m_size;
    WORD m_pos = 0;
};

} // namespace room

extern "C"
{
    // Library exports kept for callers that link them: no manager is made through them (each
    // room embeds its own), so CreateUserManager gives null and ReleaseUserManager frees nothing.
    __attribute__((visibility("default"))) room::IClientUserManager* CreateUserManager();
    __attribute__((visibility("default"))) void ReleaseUserManager(room::IClientUserManager* manager);
}
