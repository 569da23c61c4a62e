// CTableInfo: the room's tables: counts, locked and playing flags, who sits where, and the
// seat rules of the player's table settings.
#pragma once

#include "room/core/UserManager.h"

#include "platform/WinTypes.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace room
{

class CRoomCore;

struct ChairState
{
    DWORD userId = 0; // 0 empty
    BYTE status = 0;
};

struct TableState
{
    bool locked = false;
    bool playing = false;
    WORD table = 0;
    std::vector<ChairState> chairs;
};

class CTableInfo
{
public:
    explicit CTableInfo(CRoomCore& owner);
    CTableInfo(const CTableInfo&) = delete;
    CTableInfo& operator=(const CTableInfo&) = delete;

    // False and nothing kept for null.
    [[nodiscard]] bool SetUserManager(IClientUserManager* manager);

    // Message handlers (body, size); false refuses the packet.
    // False, with a log line and the tables left as they were, for counts above the limits.
    [[nodiscard]] bool OnConfigFinish();
    [[nodiscard]] bool OnUserCome(const void* body, std::size_t size);
    [[nodiscard]] bool OnUserStatus(const void* body, std::size_t size);
    [[nodiscard]] bool OnRequestFailed(const void* body, std::size_t size);
    [[nodiscard]] bool OnTableStatusList(const void* body, std::size_t size);
    [[nodiscard]] bool OnTableLock(const void* body, std::size_t size);
    [[nodiscard]] bool OnTableStatus(const void* body, std::size_t size);
    // Frees the tables; every table operation finds nothing afterwards.
    void Clear();

    [[nodiscard]] WORD GetTableCount() const { return m_tableCount; }
    [[nodiscard]] WORD GetChairCount() const { return m_chairCount; }
    [[nodiscard]] const TableState* GetTable(WORD table) const;
    [[nodiscard]] bool IsTablePlaying(WORD table) const;
    [[nodiscard]] bool IsTableLocked(WORD table) const;
    [[nodiscard]] bool SetTablePlaying(WORD table, bool playing);
    [[nodiscard]] bool SetTableLocked(WORD table, bool locked);
    [[nodiscard]] IUserItem* GetSeatUser(WORD table, WORD chair) const;
    [[nodiscard]] bool GetChairState(WORD table, WORD chair, ChairState* out) const;
    [[nodiscard]] bool FindUserSeat(DWORD userId, WORD* table, WORD* chair, ChairState* out) const;
    [[nodiscard]] WORD FindFreeChair(WORD table) const;
    bool SetSeat(WORD table, WORD chair, DWORD userId, BYTE status);
    // Whether the own user may sit down on (or look on at) a seat; false with the refusal text
    // (code page 936; empty when nothing is to be shown).
    [[nodiscard]] bool CheckSeat(WORD table, WORD chair, bool lookOn, std::string& message) const;
    // Approximate bytes held for seats (benchmark figure).
    [[nodiscard]] std::size_t SeatMapSize() const { return m_seatMap.size(); }

private:
    [[nodiscard]] bool InRange(WORD table, WORD chair) const { return table < m_tableCount && chair < m_chairCount; }

    CRoomCore& m_owner;
    IClientUserManager* m_userManager = nullptr; // borrowed
    std::vector<TableState> m_tables;
    std::unordered_map<DWORD, DWORD> m_seatMap; // user id -> table << 16 | chair
    WORD m_tableCount = 0;
    WORD m_chairCount = 0;
};

} // namespace room
