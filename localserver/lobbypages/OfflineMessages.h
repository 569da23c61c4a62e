// COfflineMessageStore: messages left for players while they were offline, in the server's
// SQLite file; each stays until its player's lobby says it showed it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace localserver
{

class COfflineMessageStore
{
public:
    // Longest message text kept (UTF-8 bytes); longer ones are refused.
    static constexpr std::size_t kMaxText = 1024;

    COfflineMessageStore() = default;
    ~COfflineMessageStore();
    COfflineMessageStore(const COfflineMessageStore&) = delete;
    COfflineMessageStore& operator=(const COfflineMessageStore&) = delete;

    // Opens (creating) the file and its table. False with `error`.
    [[nodiscard]] bool Open(const std::string& path, std::string& error);
    void Close();

    // Adds a message (UTF-8) for the user. False for an empty, over-long or invalid text, or a
    // failed write.
    [[nodiscard]] bool Add(std::uint32_t userId, const std::string& text);
    // One message as kept: its number (rising in the order messages are added) and its text.
    struct Message
    {
        std::int64_t id = 0;
        std::string text;
    };
    // The user's messages in the order they were added; they stay in the store. `fits` is
    // offered each in turn and the reading stops at the first it refuses. Empty on failure.
    [[nodiscard]] std::vector<Message> Waiting(std::uint32_t userId,
                                               const std::function<bool(const Message&)>& fits = {});
    // Removes the user's messages numbered up to `lastId` (those his lobby showed). False on a
    // failed write.
    [[nodiscard]] bool Remove(std::uint32_t userId, std::int64_t lastId);

private:
    std::mutex m_lock;        // one request at a time on the connection
    sqlite3* m_db = nullptr;  // the open file
};

} // namespace localserver
