// The messenger service's records in SQLite: users seen, groups, friends with remarks, game
// mates, pending friend requests and offline chat. Bound parameters only. Not thread-safe: the
// service serialises every call.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace localserver
{

inline constexpr std::int32_t kMessengerDefaultGroup = 1;

struct MessengerUser
{
    DWORD userId = 0;
    std::string nickname; // code page 936
    bool male = true;
};
struct MessengerFriendRow
{
    DWORD friendId = 0;
    std::int32_t group = kMessengerDefaultGroup;
    std::string remark;
    std::optional<MessengerUser> user; // the friend's user record, when one is kept (Friends only)
};
struct MessengerGroupRow
{
    std::int32_t id = 0;
    std::string name;
};
struct MessengerMateRow
{
    DWORD mateId = 0;
    std::string nickname, text;
    bool male = false;
};
struct MessengerOfflineChat
{
    DWORD from = 0;
    DWORD colour = 0;
    std::string text;
    std::int64_t seq = 0; // its number in the store, rising in the order chat came (0 before it is kept)
};

class CMessengerStore
{
public:
    CMessengerStore() = default;
    ~CMessengerStore();
    CMessengerStore(const CMessengerStore&) = delete;
    CMessengerStore& operator=(const CMessengerStore&) = delete;

    [[nodiscard]] bool Open(const std::string& path, std::string& error);

    // Records the user (name and gender as the log-on gave them) and makes the default group
    // "我的好友" for a user without groups.
    bool TouchUser(const MessengerUser& user);
    [[nodiscard]] std::optional<MessengerUser> FindUser(DWORD userId);
    [[nodiscard]] std::vector<MessengerGroupRow> Groups(DWORD userId, std::size_t limit);
    [[nodiscard]] std::vector<MessengerFriendRow> Friends(DWORD userId, std::size_t limit);
    [[nodiscard]] bool AreFriends(DWORD a, DWORD b);
    // Both directions, in the default group, in one transaction.
    bool AddFriendship(DWORD a, DWORD b);
    bool RemoveFriendship(DWORD a, DWORD b);
    bool SetRemark(DWORD userId, DWORD friendId, const std::string& remark);
    [[nodiscard]] std::vector<MessengerMateRow> GameMates(DWORD userId, std::size_t limit);
    bool AddGameMate(DWORD userId, const MessengerMateRow& mate);
    bool RemoveGameMate(DWORD userId, DWORD mateId);
    bool AddRequest(DWORD from, DWORD to);
    // True when the request existed; it is gone afterwards.
    bool TakeRequest(DWORD from, DWORD to);
    [[nodiscard]] std::vector<DWORD> RequestsTo(DWORD to);
    bool AddOffline(DWORD to, const MessengerOfflineChat& chat);
    // The user's offline chat in the order it came, at most `limit` lines; they stay kept until
    // RemoveOffline.
    [[nodiscard]] std::vector<MessengerOfflineChat> WaitingOffline(DWORD to, std::size_t limit);
    // Removes the user's offline chat numbered up to `lastSeq` (what his client confirmed).
    bool RemoveOffline(DWORD to, std::int64_t lastSeq);

private:
    bool Exec(const char* sql);
    sqlite3* m_db = nullptr;
};

} // namespace localserver
