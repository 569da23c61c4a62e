// What the game tree reads of the account service: the log-in state and the user's record.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace halvorin
{

// The 544-byte account record and the fields the tree reads of it.
inline constexpr std::size_t kAccountRecordSize = 544;
using AccountRecord = std::array<std::uint8_t, kAccountRecordSize>;

struct TreeUser
{
    std::int32_t userId = 0;         // the tree's user id (the record's second user id)
    std::int64_t currency = 0;
    std::int32_t memberOrder = 0;
    std::uint32_t experience = 0;
};

[[nodiscard]] inline TreeUser TreeUserOf(const AccountRecord& record)
{
    TreeUser user;
    std::memcpy(&user.currency, record.data() + 128, 8);
    std::memcpy(&user.memberOrder, record.data() + 164, 4);
    std::memcpy(&user.experience, record.data() + 200, 4);
    std::memcpy(&user.userId, record.data() + 384, 4);
    return user;
}

// The account service as the tree sees it. UI thread.
class ITreeAccount
{
public:
    virtual ~ITreeAccount() = default;
    // The log-in state; 4 when a user is logged in; 0 without an account service.
    [[nodiscard]] virtual int GetState() = 0;
    // The current user's record (first int 544 set before the call); false when unavailable.
    virtual bool GetUserRecord(AccountRecord& record) = 0;
};

inline constexpr int kAccountLoggedIn = 4;

} // namespace halvorin
