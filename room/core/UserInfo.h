// CUserInfo: the room's user side: it owns the user table, applies the server's user messages,
// and makes the player's own requests (sit down, look on, stand up, invite).
#pragma once

#include "room/core/GameRank.h"
#include "room/core/RoomTypes.h"
#include "room/core/UserManager.h"

#include "platform/WinTypes.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace room
{

class CRoomCore;

// The 56-byte magic record (as kept and as sent to the game).
struct MagicRecord
{
    DWORD id = 0;
    DWORD valueA = 0;
    DWORD valueB = 0;
    WORD valueC = 0;
    char text[38] = {};
};

inline constexpr std::size_t kMagicRecordSize = 56;
// The records as the game reads them (IPC_SUB_MAGIC_LIST), at most as many as one channel
// packet carries.
[[nodiscard]] std::vector<std::uint8_t> EncodeMagicRecords(const std::vector<MagicRecord>& records);

// The game gets the magic list in one channel packet of 4,096 bytes: 73 records of 56 bytes.
// Records past that never reach it, so the list keeps no more.
inline constexpr std::size_t kMaxMagicRecords = 4096 / 56;

// One piece of a marquee text.
struct MarqueePiece
{
    WORD index = 0;
    WORD count = 0;
    std::string text; // at most 1,023 bytes
};
// The most pieces a marquee may have: the bulletin joins the first 50, and 50 pieces of 1,023
// bytes are what the game assembles into one notice. Pieces of longer marquees are dropped.
inline constexpr WORD kMaxMarqueePieces = 50;

// Prop ids the room's texts name.
inline constexpr DWORD kPropRevive = 301;
inline constexpr DWORD kPropRefill = 302;
inline constexpr DWORD kPropLookOn = 303;
// The prop's name (code page 936); empty for an unknown id.
[[nodiscard]] std::string PropName(DWORD propId);

class CUserInfo
{
public:
    explicit CUserInfo(CRoomCore& owner);
    CUserInfo(const CUserInfo&) = delete;
    CUserInfo& operator=(const CUserInfo&) = delete;

    [[nodiscard]] CClientUserManager& GetUserManager() { return m_manager; }
    [[nodiscard]] const CClientUserManager& GetUserManager() const { return m_manager; }
    // Null before the own record arrived.
    [[nodiscard]] IUserItem* GetMeUserItem() const { return m_me; }
    [[nodiscard]] const std::vector<tagUserColumn>& GetColumnList() const { return m_columns; }
    [[nodiscard]] const std::vector<MagicRecord>& GetMagicList() const { return m_magic; }
    [[nodiscard]] const std::vector<MarqueePiece>& GetKeptMarquee() const { return m_keptMarquee; }
    [[nodiscard]] const std::vector<std::vector<std::uint8_t>>& GetRankTop() const { return m_rankTop; }
    [[nodiscard]] const std::vector<std::vector<std::uint8_t>>& GetRankDetail() const { return m_rankDetail; }

    // Message handlers; false refuses a malformed packet.
    void SetUserName(DWORD userId, const std::string& text);
    [[nodiscard]] bool OnUserCome(const void* body, std::size_t size);
    [[nodiscard]] bool OnUserStatus(const void* body, std::size_t size);
    [[nodiscard]] bool OnUserScore(const void* body, std::size_t size);
    [[nodiscard]] bool OnInvite(const void* body, std::size_t size);
    [[nodiscard]] bool OnPropResult(const void* body, std::size_t size);
    [[nodiscard]] bool OnPropConfirm(const void* body, std::size_t size);
    [[nodiscard]] bool OnMagicList(const void* body, std::size_t size);
    [[nodiscard]] bool OnMarquee(const void* body, std::size_t size);
    [[nodiscard]] bool OnSystemLine(const void* body, std::size_t size);
    [[nodiscard]] bool OnUserTitle(const void* body, std::size_t size);
    [[nodiscard]] bool OnRankTop(const void* body, std::size_t size);
    [[nodiscard]] bool OnRankDetail(const void* body, std::size_t size);
    [[nodiscard]] bool OnColumns(const void* body, std::size_t size);
    [[nodiscard]] bool OnAward(const void* body, std::size_t size);

    // Requests; false with the refusal in `text` (code page 936; empty = nothing to show).
    [[nodiscard]] bool RequestSitDown(WORD table, WORD chair, std::string& text);
    [[nodiscard]] bool RequestLookOn(WORD table, WORD chair, std::string& text);
    [[nodiscard]] bool RequestStandUp();
    [[nodiscard]] bool RequestForceQuit();
    [[nodiscard]] bool Invite(DWORD userId, std::string& text);

    // Loads the level names of the room's game from `baseFolder` (the room library's folder).
    void Init(const std::string& baseFolder);
    // The level name for a score; never null.
    [[nodiscard]] const char* GetLevelName(std::int64_t score) const { return m_rank.GetLevelName(score); }

    // Sends the kept marquee pieces to the game and forgets them.
    void SendMarquee();
    // A stay in the room begins (enter or re-enter): the server sends its magic list again
    // after the log-on, so the one of the last stay goes.
    void BeginStay() { m_magic.clear(); }
    // The room was left: users, own item, rank lists and magic list are dropped.
    void Reset();

private:
    // An invitation to a table as it was asked.
    struct Invitation
    {
        WORD table = 0;
        DWORD inviterId = 0;
        WORD inviterTable = 0;   // where the inviter sat then
        std::string inviterName; // code page 936
        WORD seconds = 0;        // to answer (0: not said)
        std::uint64_t askedMs = 0; // the room's clock
        WORD ownTable = 0;         // where the player sat then (kNoTable: nowhere)
        std::uint64_t serial = 0;  // the inviter's latest invitation has the highest
        WORD fullSeconds = 0;      // the time the invitation had when first asked (seconds when new)
    };
    // Why an invitation's question can no longer be answered.
    enum class InvitationEnd
    {
        None,         // it can
        Replaced,     // the inviter asked again: his newer question stands for it
        InviterLeft,  // the inviter left the room or the table he sat at when he asked
        SatElsewhere, // the player sat down at another table than the one he sat at then
        TableTaken,   // the table has no free chair left or its game started
    };
    [[nodiscard]] InvitationEnd EndOf(const Invitation& invitation) const;
    // An invitation can be answered while EndOf says None.
    [[nodiscard]] bool CanStillAnswer(const Invitation& invitation) const
    {
        return EndOf(invitation) == InvitationEnd::None;
    }
    // The invited's answer to an invitation.
    void OnInviteAnswer(int answer, const Invitation& invitation);
    // A password for a seat request: false when the player cancelled.
    [[nodiscard]] bool SeatPassword(WORD table, bool lookOn, std::string& password);

    CRoomCore& m_owner;
    CClientUserManager m_manager;
    IUserItem* m_me = nullptr;
    std::vector<tagUserColumn> m_columns;
    std::vector<MagicRecord> m_magic;
    std::vector<MarqueePiece> m_pendingMarquee; // by index; a piece with count 0 is missing
    WORD m_pendingPieces = 0;                   // pieces of m_pendingMarquee that arrived
    std::vector<MarqueePiece> m_keptMarquee;    // a complete marquee in index order
    std::uint64_t m_droppedMarqueePieces = 0;
    std::vector<std::vector<std::uint8_t>> m_rankTop;
    std::vector<std::vector<std::uint8_t>> m_rankDetail;
    BYTE m_rankDetailFlag = 0;
    CGameRank m_rank;
    std::optional<std::uint64_t> m_lastSitMs; // the last sit-down request that passed the 3-second test
    bool m_propQuestionOpen = false;          // the "buy one?" question of a prop result is open
    bool m_propConfirmOpen = false;           // the server's prop question (USER_SUB_PROP_CONFIRM) is open
    // Each inviter's latest invitation: one question of an inviter is open at a time, and a
    // newer one replaces it.
    struct LatestInvitation
    {
        std::uint64_t serial = 0;
        WORD table = 0;
        WORD fullSeconds = 0;
        bool open = false; // its question is not answered yet
    };
    std::map<DWORD, LatestInvitation> m_latestInvitation;
    std::uint64_t m_invitationSerial = 0;
};

} // namespace room
