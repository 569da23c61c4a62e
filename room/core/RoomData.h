// CRoomData: the room's description (start record, server configuration, options), the
// player's table rules with RoomConfig.xml, the room chat decoders and the version check.
#pragma once

#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"

#include <cstdint>
#include <string>

namespace room
{

class CRoomCore;

// The player's table rules as RoomConfig.xml holds them for one game.
struct RoomRules
{
    bool winRule = false;
    long long winRate = 0;
    bool escapeRule = false;
    long long escapeRate = 0;
    bool scoreRule = false;
    long long scoreFloor = static_cast<std::int32_t>(0x80000002u);
    bool gapRule = false;
    long long scoreGap = 0x7FFFFFFE;
    bool sameIpRule = false;
    bool inOutTip = false;
    bool beanRule = false;
    long long bean = 0;
    bool guestRule = false;
    std::string tablePassword; // code page 936
    bool hasPassword = false;  // a TablePwd element was read
};

// Reads the rules of `game` (the program name without ".exe") from RoomConfig.xml. The loader
// defaults stand for anything missing; false when the file does not load (nothing is read).
[[nodiscard]] bool LoadRoomConfig(const std::string& path, const std::string& game, RoomRules& rules);
// Writes the rules of `game` into RoomConfig.xml through the room settings' writer
// (SaveRoomSetConfig: the other games' elements kept, an unreadable file kept as "<path>.bak",
// a temporary file and a rename, mode 0600). False when the file cannot be written.
[[nodiscard]] bool SaveRoomConfig(const std::string& path, const std::string& game, const RoomRules& rules);
// "x.exe" -> "x".
[[nodiscard]] std::string GameElementName(std::string_view exeName);

class CRoomData
{
public:
    explicit CRoomData(CRoomCore& owner);
    CRoomData(const CRoomData&) = delete;
    CRoomData& operator=(const CRoomData&) = delete;

    // Copies the record, then loads the table rules from RoomConfig.xml in `localDataFolder`
    // (empty: the constructor's values stay).
    [[nodiscard]] bool Init(const tagRoomStartInfo& info, const std::string& localDataFolder);
    // Loads the table rules of the room's game from RoomConfig.xml in `folder`; nothing changes
    // when the folder is empty or the file does not load.
    void LoadRules(const std::string& folder);
    [[nodiscard]] const tagRoomStartInfo& GetRoomStartInfo() const { return m_startInfo; }
    [[nodiscard]] tagRoomStartInfo& GetRoomStartInfo() { return m_startInfo; }
    [[nodiscard]] const std::uint8_t (&GetServerConfig() const)[16] { return m_serverConfig; }
    [[nodiscard]] ServerConfig GetServerConfigFields() const { return DecodeServerConfig(m_serverConfig); }
    [[nodiscard]] bool GetOption1() const { return m_option1; }
    [[nodiscard]] bool IsAnonymous() const { return m_anonymous; }
    [[nodiscard]] bool GetOption4() const { return m_option4; }
    [[nodiscard]] bool IsAutoSeat() const { return m_autoSeat; }
    [[nodiscard]] bool IsFullView() const { return m_fullView; }
    [[nodiscard]] bool IsSettingsLocked() const { return m_settingsLocked; }
    // Room kind (top 4 bits of the room-kind word) 1..5 or 7.
    [[nodiscard]] bool IsMatchKindRoom() const;
    [[nodiscard]] bool IsInOutTip() const { return m_inOutTip; }

    // Message handlers: false refuses the packet (the link drops).
    [[nodiscard]] bool OnServerConfig(const void* body, std::size_t size);
    [[nodiscard]] bool OnRoomOptions(const void* body, std::size_t size);
    [[nodiscard]] bool OnRoomNotice(const void* body, std::size_t size);
    [[nodiscard]] bool OnRoomChat(const void* body, std::size_t size);
    [[nodiscard]] bool OnOutsideChat(const void* body, std::size_t size);
    [[nodiscard]] bool OnPrivateChat(const void* body, std::size_t size);
    [[nodiscard]] bool OnVersionCheck(const void* body, std::size_t size);

    // Table-rule setters: each writes the setting and its bytes in the rule blocks.
    void SetWinRateLimit(bool on, long long value);
    void SetEscapeRateLimit(bool on, long long value);
    void SetScoreLimit(bool on, long long value);
    void SetScoreGapLimit(bool on, long long value);
    void SetSameIpLimit(bool on);
    void SetTablePassword(std::string_view text);
    void SetBeanLimit(bool on, long long value);
    void SetGuestLimit(bool on);
    void SetInOutTip(bool on);
    void SetAnonymous(bool on) { m_anonymous = on; }
    // Applies rules loaded from RoomConfig.xml (everything but the bean and guest rules).
    void ApplyRules(const RoomRules& rules);

    [[nodiscard]] bool IsWinRateLimitOn() const { return m_winRule; }
    [[nodiscard]] std::int32_t GetWinRateLimit() const { return m_winRate; }
    [[nodiscard]] bool IsEscapeRateLimitOn() const { return m_escapeRule; }
    [[nodiscard]] std::int32_t GetEscapeRateLimit() const { return m_escapeRate; }
    [[nodiscard]] bool IsScoreLimitOn() const { return m_scoreRule; }
    [[nodiscard]] std::int32_t GetScoreLimit() const { return m_scoreFloor; }
    [[nodiscard]] bool IsScoreGapLimitOn() const { return m_gapRule; }
    [[nodiscard]] std::int32_t GetScoreGapLimit() const { return m_scoreGap; }
    [[nodiscard]] bool IsSameIpLimitOn() const { return m_sameIpRule; }
    [[nodiscard]] bool HasTablePassword() const { return m_passwordSet; }
    [[nodiscard]] const char* GetTablePassword() const { return m_tablePassword; }
    [[nodiscard]] const std::uint8_t (&GetRulesBlock() const)[56] { return m_rules; }
    [[nodiscard]] const std::uint8_t (&GetRulesExBlock() const)[72] { return m_rulesEx; }

    void SetWebText(std::string_view text) { CopyField(m_webText, text); }
    [[nodiscard]] const char* GetWebText() const { return m_webText; }

    // Leaving the room: whether it may be left now (false with the question or refusal text),
    // and the leave steps.
    [[nodiscard]] bool CanLeaveRoom(std::string& message) const;
    void LeaveRoom(bool keepSignUp);

private:
    void WriteRule32(std::size_t offset, std::uint32_t value);

    CRoomCore& m_owner;
    tagRoomStartInfo m_startInfo;
    std::uint8_t m_serverConfig[16] = {};
    std::uint8_t m_rules[56] = {};
    std::uint8_t m_rulesEx[72] = {};
    bool m_option1 = false;
    bool m_anonymous = false;
    bool m_option4 = false;
    bool m_autoSeat = false;
    bool m_settingsLocked = false;
    bool m_fullView = false;
    bool m_inOutTip = true;
    bool m_winRule = false;
    std::int32_t m_winRate = 0;
    bool m_escapeRule = false;
    std::int32_t m_escapeRate = 0;
    bool m_scoreRule = false;
    std::int32_t m_scoreFloor = static_cast<std::int32_t>(0x80000002u);
    bool m_gapRule = false;
    std::int32_t m_scoreGap = 0x7FFFFFFF;
    bool m_sameIpRule = false;
    bool m_passwordSet = false;
    char m_tablePassword[36] = {};
    char m_webText[1024] = {};
};

} // namespace room
