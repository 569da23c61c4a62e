// COfflineMessageStore: messages left for players while they were offline, in the server's
// SQLite file; each is handed out once.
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
    // The user's messages in the order they were added, removed from the store in the same
    // transaction (each is delivered once). `fits` is offered each text in turn and the taking
    // stops at the first it refuses: that one and those after it stay for the next time. Empty on
    // failure (nothing is removed then).
    [[nodiscard]] std::vector<std::string> Take(std::uint32_t userId,
                                                const std::function<bool(const std::string&)>& fits = {});

private:
    std::mutex m_lock;        // one request at a time on the connection
    sqlite3* m_db = nullptr;  // the open file
};

} // namespace localserver
