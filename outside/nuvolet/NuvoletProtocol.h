// The messenger link's packets: every body under PacketHeader main command kNuvoletMain, one
// sub command per packet kind. Shared by the logic and the local server's messenger service.
// Decoders check every length and count and refuse anything that does not fit exactly.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nuvolet
{

inline constexpr WORD kNuvoletMain = 60;

enum Sub : WORD
{
    kSubLogon = 1,          // C->S LogonRequest
    kSubLogonResult = 2,    // S->C LogonResult
    kSubSelf = 3,           // S->C SelfInfo
    kSubGroups = 4,         // S->C GroupList
    kSubFriend = 5,         // S->C FriendInfo (one per friend, at log-on)
    kSubGameMate = 6,       // S->C GameMateInfo (one per game mate, at log-on)
    kSubListEnd = 7,        // S->C empty: the log-on lists are complete
    kSubPresence = 8,       // S->C Presence
    kSubFriendRequest = 9,  // C->S UserId: ask a user to become a friend
    kSubRequestForward = 10, // S->C UserName: a user asks to become a friend
    kSubFriendReply = 11,   // C->S FriendReply
    kSubFriendResult = 12,  // S->C FriendResult: the answer to the own request
    kSubFriendAdded = 13,   // S->C FriendInfo
    kSubFriendDelete = 14,  // C->S UserId
    kSubFriendDeleted = 15, // S->C UserId
    kSubRemark = 16,        // C->S Remark
    kSubGameMateAdd = 17,   // C->S GameMateInfo
    kSubGameMateRemove = 18, // C->S UserId
    kSubChat = 19,          // both: the chat record
    kSubNotice = 20,        // S->C Notice
    kSubKeepAlive = 21,     // both: empty
    kSubOfflineEnd = 22,    // S->C OfflineCount: the offline chat lines just sent
    kSubOfflineTaken = 23,  // C->S OfflineCount: the client has those lines; the service may drop them
};

// Field sizes on the wire (texts are code page 936, zero-padded; a full field has no zero).
inline constexpr std::size_t kNameField = 32;
inline constexpr std::size_t kSignatureField = 64;
inline constexpr std::size_t kTextField = 64;
inline constexpr std::size_t kTokenField = 32;
inline constexpr std::size_t kNoticeMax = 1023;
inline constexpr std::size_t kMaxGroupsOnWire = 50; // 4 + 50 * 36 fits one packet body

// Result codes of FriendResult.
inline constexpr std::int32_t kFriendAccepted = 0;
inline constexpr std::int32_t kFriendNotPossible = 1; // no such user, already a friend, oneself
inline constexpr std::int32_t kFriendRefused = 2;

struct LogonRequest
{
    DWORD userId = 0;
    std::string token; // at most 32 bytes
};
struct LogonResult
{
    std::int32_t result = 0; // 0 accepted, 1 refused
};
struct SelfInfo
{
    DWORD userId = 0;
    std::string nickname;
};
struct GroupInfo
{
    std::int32_t id = 0;
    std::string name;
};
struct FriendInfo
{
    DWORD userId = 0;
    std::int32_t group = 0;
    bool online = false;
    bool male = false;
    std::string nickname, remark, signature;
};
struct GameMateInfo
{
    DWORD userId = 0;
    bool male = false;
    std::string nickname, text;
};
struct Presence
{
    DWORD userId = 0;
    bool online = false;
};
struct UserName
{
    DWORD userId = 0;
    std::string name;
};
struct FriendReply
{
    DWORD userId = 0;
    bool accept = false;
};
struct FriendResult
{
    DWORD userId = 0;
    std::string name;
    std::int32_t code = 0;
};
struct Remark
{
    DWORD userId = 0;
    std::string remark;
};
// The chat record's fields.
struct ChatRecord
{
    DWORD kind = 3;
    DWORD sender = 0;
    DWORD receiver = 0;
    DWORD colour = 0;
    std::string text; // at most 499 bytes
};

using Bytes = std::vector<std::uint8_t>;
using Span = std::span<const std::uint8_t>;

// Encoders cut texts to their fields (the chat text to 499 bytes, the notice to 1023).
[[nodiscard]] Bytes Encode(const LogonRequest& v);
[[nodiscard]] Bytes Encode(const LogonResult& v);
[[nodiscard]] Bytes Encode(const SelfInfo& v);
[[nodiscard]] Bytes EncodeGroups(const std::vector<GroupInfo>& groups); // at most kMaxGroupsOnWire
[[nodiscard]] Bytes Encode(const FriendInfo& v);
[[nodiscard]] Bytes Encode(const GameMateInfo& v);
[[nodiscard]] Bytes Encode(const Presence& v);
[[nodiscard]] Bytes Encode(const UserName& v);
[[nodiscard]] Bytes Encode(const FriendReply& v);
[[nodiscard]] Bytes Encode(const FriendResult& v);
[[nodiscard]] Bytes Encode(const Remark& v);
[[nodiscard]] Bytes Encode(const ChatRecord& v);
[[nodiscard]] Bytes EncodeUserId(DWORD userId);
[[nodiscard]] Bytes EncodeNotice(const std::string& text);

[[nodiscard]] std::optional<LogonRequest> DecodeLogonRequest(Span body);
[[nodiscard]] std::optional<LogonResult> DecodeLogonResult(Span body);
[[nodiscard]] std::optional<SelfInfo> DecodeSelf(Span body);
[[nodiscard]] std::optional<std::vector<GroupInfo>> DecodeGroups(Span body);
[[nodiscard]] std::optional<FriendInfo> DecodeFriend(Span body);
[[nodiscard]] std::optional<GameMateInfo> DecodeGameMate(Span body);
[[nodiscard]] std::optional<Presence> DecodePresence(Span body);
[[nodiscard]] std::optional<UserName> DecodeUserName(Span body);
[[nodiscard]] std::optional<FriendReply> DecodeFriendReply(Span body);
[[nodiscard]] std::optional<FriendResult> DecodeFriendResult(Span body);
[[nodiscard]] std::optional<Remark> DecodeRemark(Span body);
// A chat record: the 36-byte head, then `length` text bytes and a zero, then at most three
// bytes of padding. Text of more than 499 bytes, a missing zero or a zero inside the text is
// refused.
[[nodiscard]] std::optional<ChatRecord> DecodeChat(Span body);
[[nodiscard]] std::optional<DWORD> DecodeUserId(Span body);

// The body of kSubOfflineEnd and kSubOfflineTaken: DWORD count of offline chat lines.
[[nodiscard]] inline Bytes EncodeOfflineCount(DWORD count) { return EncodeUserId(count); }
[[nodiscard]] inline std::optional<DWORD> DecodeOfflineCount(Span body) { return DecodeUserId(body); }
// A zero-terminated text of at most 1023 bytes filling the body exactly.
[[nodiscard]] std::optional<std::string> DecodeNotice(Span body);

} // namespace nuvolet
