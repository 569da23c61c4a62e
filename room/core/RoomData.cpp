/*
 * Holds one room's own data (the start record, the table rules and the flags the server sends) and
 * turns room packets into calls on the host. At Init the rules are read from an XML file and go
 * through setters that keep the byte blocks m_rules and m_rulesEx in step with them. The packet
 * handlers take a raw body and return false when they refuse it, while a chat line naming an
 * unknown user is dropped with true. The options packet sets flags that later decide how chat
 * senders are named. The version check holds the logon back until the versions are compared, and
 * LeaveRoom takes the link, users and tables down in a fixed order.
 */
#include "room/core/RoomData.h"

#include "room/core/RoomCore.h"
#include "room/window/RoomSetConfig.h"

#include "platform/ByteReader.h"
#include "platform/Paths.h"
#include "platform/XmlRead.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <cstring>

namespace room
{

// Cuts the name at its first NUL, then drops a four-character ending, so "Flash.exe" gives
// "Flash". Only the all-lower and all-upper spellings match: "Flash.Exe" stays whole and would
// look up a different XML element. A bare ".exe" gives an empty name, for which LoadRoomConfig
// looks up no element.
std::string GameElementName(std::string_view exeName)
{
    std::string name(exeName.substr(0, exeName.find('\0')));
    if (name.size() >= 4 && (name.compare(name.size() - 4, 4, ".exe") == 0 || name.compare(name.size() - 4, 4, ".EXE") == 0))
        name.resize(name.size() - 4);
    return name;
}

namespace
{

// The "value" attribute of a child element, when present and not empty.
const char* ValueOf(const TiXmlElement* parent, const char* name)
{
    // A null parent is accepted, so the readers below need no check of their own when the game has
    // no element.
    if (!parent)
        return nullptr;
    const TiXmlElement* e = parent->FirstChildElement(name);
    if (!e)
        return nullptr;
    const char* v = e->Attribute("value");
    return (v && *v) ? v : nullptr;
}

// Leaves `out` alone when the value is missing or empty, which is how the defaults survive. The
// text is read as a decimal number: "2" is true, but "true" parses as 0 and gives false.
bool ReadFlag(const TiXmlElement* game, const char* name, bool& out)
{
    if (const char* v = ValueOf(game, name))
    {
        out = std::strtol(v, nullptr, 10) != 0;
        return true;
    }
    return false;
}

void ReadNumber(const TiXmlElement* game, const char* name, long long& out)
{
    if (const char* v = ValueOf(game, name))
        out = std::strtoll(v, nullptr, 10);
}

} // namespace

// Fills a local copy first, so `rules` is untouched when the path is empty or the file does not
// load. A file that loads without an element for `game` still succeeds and hands back the loader
// defaults.
bool LoadRoomConfig(const std::string& path, const std::string& game, RoomRules& rules)
{
    TiXmlDocument doc;
    std::string error;
    if (path.empty() || !platform::LoadXmlFile(doc, path, TIXML_DEFAULT_ENCODING, error))
        return false;
    RoomRules r; // loader defaults
    const TiXmlElement* root = doc.RootElement();
    const TiXmlElement* g = (root && !game.empty()) ? root->FirstChildElement(game.c_str()) : nullptr;
    ReadFlag(g, "bescape", r.escapeRule);
    ReadFlag(g, "bscore", r.scoreRule);
    ReadFlag(g, "bgap", r.gapRule);
    ReadFlag(g, "bsameip", r.sameIpRule);
    ReadNumber(g, "escape", r.escapeRate);
    ReadNumber(g, "score", r.scoreFloor);
    ReadNumber(g, "gap", r.scoreGap);
    ReadFlag(g, "bwin", r.winRule);
    ReadNumber(g, "win", r.winRate);
    ReadFlag(g, "bInOutTip", r.inOutTip);
    ReadFlag(g, "bbean", r.beanRule);
    ReadNumber(g, "bean", r.bean);
    ReadFlag(g, "bguest", r.guestRule);
    // An empty TablePwd counts as absent, because ValueOf returns null for it, so hasPassword is
    // set here only for a non-empty text.
    if (const char* pwd = ValueOf(g, "TablePwd"))
    {
        r.tablePassword = pwd;
        r.hasPassword = true;
    }
    rules = r;
    return true;
}

bool SaveRoomConfig(const std::string& path, const std::string& game, const RoomRules& rules)
{
    // The file holds the table password: it has one writer, through a temporary file, mode 0600.
    const auto rate = [](long long v)
    { return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())); };
    RoomSetValues values;
    values.winRule = rules.winRule;
    values.escapeRule = rules.escapeRule;
    values.scoreRule = rules.scoreRule;
    values.gapRule = rules.gapRule;
    values.sameIpRule = rules.sameIpRule;
    values.inOutTip = rules.inOutTip;
    values.beanRule = rules.beanRule;
    values.guestRule = rules.guestRule;
    // The two rates are clamped to the int range rather than wrapped: 3000000000 is saved as
    // 2147483647.
    values.winRate = rate(rules.winRate);
    values.escapeRate = rate(rules.escapeRate);
    values.score = static_cast<long>(rules.scoreFloor);
    values.gap = static_cast<long>(rules.scoreGap);
    values.bean = static_cast<long>(rules.bean);
    values.password = rules.tablePassword;
    return SaveRoomSetConfig(path, game, values);
}

// Both score rules start switched off but with far-end values, -2147483646 for the floor and
// 2147483647 for the gap. The setters write the value into the rule block whatever the switch
// says, so the block carries these numbers until other rules are applied.
CRoomData::CRoomData(CRoomCore& owner) : m_owner(owner)
{
    SetScoreLimit(false, static_cast<std::int32_t>(0x80000002u));
    SetScoreGapLimit(false, 0x7FFFFFFF);
}

bool CRoomData::Init(const tagRoomStartInfo& info, const std::string& localDataFolder)
{
    // The record must be copied before the rules are loaded, since LoadRules takes the game's
    // element name from its exeName. A missing rules file does not make Init fail.
    m_startInfo = info;
    LoadRules(localDataFolder);
    return true;
}

// When there is no folder or the file cannot be loaded, the limits set by the constructor stay in
// force.
void CRoomData::LoadRules(const std::string& folder)
{
    RoomRules rules;
    if (folder.empty() ||
        !LoadRoomConfig(platform::JoinPath(folder, "RoomConfig.xml"), GameElementName(FieldText(m_startInfo.exeName)), rules))
        return;
    ApplyRules(rules);
}

// The password is replaced only if the file gave one. The other setters here run even for rules
// that are off, so once a file has loaded, its values or the loader defaults replace those of the
// constructor.
void CRoomData::ApplyRules(const RoomRules& r)
{
    if (r.hasPassword)
        SetTablePassword(r.tablePassword);
    SetEscapeRateLimit(r.escapeRule, r.escapeRate);
    SetScoreLimit(r.scoreRule, r.scoreFloor);
    SetScoreGapLimit(r.gapRule, r.scoreGap);
    SetSameIpLimit(r.sameIpRule);
    SetWinRateLimit(r.winRule, r.winRate);
    SetInOutTip(r.inOutTip);
}

// The room kind sits above the low 12 bits: 0x3000 gives 3 and counts as a match room, 0x6000
// gives 6 and does not.
bool CRoomData::IsMatchKindRoom() const
{
    const int kind = DecodeServerConfig(m_serverConfig).roomKind >> 12;
    return (kind >= 1 && kind <= 5) || kind == 7;
}

// Writes the lowest byte first whatever the machine's byte order: 0x7FFFFFFF at offset 12 becomes
// FF FF FF 7F in bytes 12 to 15. The caller must leave room for four bytes.
void CRoomData::WriteRule32(std::size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_rules[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The member keeps 32 bits but the block only the low 16, lowest byte first: 300 is stored as 0x2C
// in byte 6 and 0x01 in byte 7.
void CRoomData::SetWinRateLimit(bool on, long long value)
{
    m_winRule = on;
    m_winRate = static_cast<std::int32_t>(value);
    m_rules[1] = on ? 1 : 0;
    m_rules[6] = static_cast<std::uint8_t>(value);
    m_rules[7] = static_cast<std::uint8_t>(value >> 8);
}

void CRoomData::SetEscapeRateLimit(bool on, long long value)
{
    m_escapeRule = on;
    m_escapeRate = static_cast<std::int32_t>(value);
    m_rules[2] = on ? 1 : 0;
    m_rules[8] = static_cast<std::uint8_t>(value);
    m_rules[9] = static_cast<std::uint8_t>(value >> 8);
}

// The block is written from the narrowed member, so both hold the same 32-bit value. The floor
// lies at offset 16, after the gap at 12.
void CRoomData::SetScoreLimit(bool on, long long value)
{
    m_scoreRule = on;
    m_scoreFloor = static_cast<std::int32_t>(value);
    m_rules[3] = on ? 1 : 0;
    WriteRule32(16, static_cast<std::uint32_t>(m_scoreFloor));
}

void CRoomData::SetScoreGapLimit(bool on, long long value)
{
    m_gapRule = on;
    m_scoreGap = static_cast<std::int32_t>(value);
    m_rules[4] = on ? 1 : 0;
    WriteRule32(12, static_cast<std::uint32_t>(m_scoreGap));
}

void CRoomData::SetSameIpLimit(bool on)
{
    m_sameIpRule = on;
    m_rules[5] = on ? 1 : 0;
}

// The whole fixed-size field is copied into the block, not just the text. The switch in byte 0
// follows from the stored field, so setting an empty text turns the password off.
void CRoomData::SetTablePassword(std::string_view text)
{
    CopyField(m_tablePassword, text);
    std::memcpy(m_rules + 20, m_tablePassword, sizeof m_tablePassword);
    m_passwordSet = m_tablePassword[0] != '\0';
    m_rules[0] = m_passwordSet ? 1 : 0;
}

// Byte 0 of this block is shared: bit 0 is this switch and bit 1 the guest switch, so each setter
// masks out its own bit and keeps the rest. The value goes to bytes 8 to 11, lowest first, even
// when the rule is off.
void CRoomData::SetBeanLimit(bool on, long long value)
{
    m_rulesEx[0] = static_cast<std::uint8_t>((m_rulesEx[0] & ~1u) | (on ? 1u : 0u));
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        m_rulesEx[8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void CRoomData::SetGuestLimit(bool on)
{
    m_rulesEx[0] = static_cast<std::uint8_t>((m_rulesEx[0] & ~2u) | (on ? 2u : 0u));
}

void CRoomData::SetInOutTip(bool on)
{
    m_inOutTip = on;
}

// CONFIG_SUB_SERVER: 16 bytes (RoomMessages.h, ServerConfig); shorter bodies are refused.
bool CRoomData::OnServerConfig(const void* body, std::size_t size)
{
    // A short configuration is refused: the table counts would be guesses.
    if (!body || size < sizeof m_serverConfig)
        return false;
    std::memcpy(m_serverConfig, body, sizeof m_serverConfig);
    // Any one of the three bits is enough: a serverType of 0x28 turns automatic seating on, 0x10
    // leaves it off.
    m_autoSeat = (DecodeServerConfig(m_serverConfig).serverType & (0x08 | 0x20 | 0x40)) != 0;
    return true;
}

// CONFIG_SUB_OPTIONS: DWORD option bits, at least 12 bytes.
bool CRoomData::OnRoomOptions(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    DWORD bits = 0;
    if (size < 12 || !r.ReadU32LE(bits))
        return false;
    // These flags are only ever raised here. A later packet with a bit cleared does not take the
    // flag back.
    if (bits & ROOM_OPTION_SERVER_SEATS)
        m_option1 = true;
    if (bits & ROOM_OPTION_HIDE_USERS)
        m_anonymous = true;
    if (bits & ROOM_OPTION_4)
        m_option4 = true;
    if (bits & ROOM_OPTION_SETTINGS_LOCKED)
        m_settingsLocked = true;
    if (m_owner.Settings().debugLog)
        m_fullView = true;
    // The host is told later, from a posted task, not inside the packet handler. The task captures
    // the host rather than this object, and Post drops it if the core is gone.
    m_owner.Post([&host = m_owner.Host()] { host.OnRoomOptions(); });
    return true;
}

bool CRoomData::OnRoomNotice(const void*, std::size_t)
{
    return true;
}

// Returns false only for a body that does not decode. An unknown sender or target drops the line
// but still returns true, as the packet itself was well formed.
bool CRoomData::OnRoomChat(const void* body, std::size_t size)
{
    const auto chat = DecodeChat(body, size);
    if (!chat)
        return false;
    const CClientUserManager& users = m_owner.Users().GetUserManager();
    IUserItem* sender = users.FindUserById(chat->sender);
    if (!sender)
        return true;
    // Lines of senders with the privilege mark are the operators' (kind 2, never screened).
    const bool privileged = sender->GetUserData()->operatorFlag != 0;
    tagChatLine line;
    line.kind = privileged ? 2 : 3;
    if (chat->target == 0)
    {
        // Target 0 addresses the whole room. With m_anonymous set, an ordinary sender appears
        // under a common placeholder name, while a privileged one keeps the nickname.
        CopyField(line.from, (!privileged && m_anonymous) ? Gbk("游戏玩家") : std::string(sender->GetNickname()));
    }
    else
    {
        IUserItem* target = users.FindUserById(chat->target);
        if (!target)
            return true;
        CopyField(line.from, sender->GetNickname());
        CopyField(line.to, target->GetNickname());
        line.targetUserId = chat->target;
    }
    CopyField(line.text, chat->text);
    line.colour = chat->colour;
    m_owner.Host().AddChatLine(line);
    return true;
}

bool CRoomData::OnPrivateChat(const void* body, std::size_t size)
{
    const auto chat = DecodeChat(body, size);
    if (!chat)
        return false;
    const CClientUserManager& users = m_owner.Users().GetUserManager();
    IUserItem* sender = users.FindUserById(chat->sender);
    // Both ends must be in the user list, otherwise the message is dropped silently and the packet
    // still counts as handled.
    if (!sender || !users.FindUserById(chat->target))
        return true;
    tagPrivateChat pc;
    CopyField(pc.senderName, sender->GetNickname());
    CopyField(pc.text, chat->text);
    pc.colour = chat->colour;
    pc.senderUserId = chat->sender;
    pc.targetUserId = chat->target;
    m_owner.Host().OnPrivateChat(pc);
    return true;
}

// The sender's name comes with the packet, so no user lookup is made. A `hidden` line gets kind 2
// and keeps its name even when m_anonymous is set.
bool CRoomData::OnOutsideChat(const void* body, std::size_t size)
{
    const auto chat = DecodeOutsideChat(body, size);
    if (!chat)
        return false;
    tagChatLine line;
    line.kind = chat->hidden ? 2 : 3;
    CopyField(line.from, (!chat->hidden && m_anonymous) ? Gbk("游戏玩家") : chat->name);
    CopyField(line.text, chat->text);
    line.colour = chat->colour;
    m_owner.Host().AddChatLine(line);
    return true;
}

// CONFIG_SUB_VERSION_OLD: DWORD game id; DWORD required version; exactly 8 bytes.
bool CRoomData::OnVersionCheck(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    DWORD gameId = 0, required = 0;
    r.ReadU32LE(gameId);
    r.ReadU32LE(required);
    if (size != 8 || !r.Ok() || gameId != m_startInfo.gameId)
        return false;
    // The lowest byte weighs most: 0x04030201 splits into bytes 1, 2, 3, 4, giving major 1 * 256 +
    // 2 = 258 and minor 3 * 256 + 4 = 772. Comparing the raw DWORDs would order versions wrongly.
    auto split = [](DWORD v, int& major, int& minor) {
        const int b0 = v & 0xFF, b1 = (v >> 8) & 0xFF, b2 = (v >> 16) & 0xFF, b3 = (v >> 24) & 0xFF;
        major = b0 * 256 + b1;
        minor = b2 * 256 + b3;
    };
    int ownMajor = 0, ownMinor = 0, major = 0, minor = 0;
    split(m_startInfo.gameVersion, ownMajor, ownMinor);
    split(required, major, minor);
    // The lobby is fetched when the answer arrives, not when the question is put, and without one
    // nothing is downloaded. Capturing `this` relies on AskLater dropping the answer once the
    // core, which owns this object, is gone.
    auto download = [this] {
        if (ILobby* lobby = m_owner.Lobby())
            DownloadRoomGame(*lobby, m_startInfo);
    };
    // The questions are asked without waiting (this is a packet's handler); their answers go on.
    if (ownMajor < major)
    {
        m_owner.AskLater(Gbk("升级提示"), Gbk("您当前游戏版本太旧，不能再继续游戏，现在是否马上下载新版本？"),
                         [this, download](int answer)
                         {
                             // With an older major version both answers close the room. Yes only
                             // adds the download, and no logon is sent.
                             if (answer == kAnswerYes)
                                 download();
                             m_owner.Host().CloseRoomWithoutWaiting(false);
                         });
        return true;
    }
    if (ownMinor < minor)
    {
        m_owner.AskLater(Gbk("升级提示"), Gbk("游戏版本已经升级，现在是否下载？"),
                         [this, download](int answer)
                         {
                             // An older minor version can still play: Yes downloads and closes the
                             // room, any other answer goes on to the logon that was held back.
                             if (answer == kAnswerYes)
                             {
                                 download();
                                 m_owner.Host().CloseRoomWithoutWaiting(false);
                                 return;
                             }
                             (void)m_owner.Protocol().SendLogon();
                         });
        return true;
    }
    return m_owner.Protocol().SendLogon();
}

// Refuses only while the link is in the room and the own user is playing. `message` is written
// only then, and its wording depends on whether the game program still runs.
bool CRoomData::CanLeaveRoom(std::string& message) const
{
    IUserItem* me = m_owner.Users().GetMeUserItem();
    if (m_owner.Protocol().GetState() == kLinkInRoom && me && me->GetUserData()->status == USER_PLAYING)
    {
        message = m_owner.IsGameRunning() ? Gbk("你正在游戏中不能退出游戏房间！请先退出游戏！")
                                          : Gbk("你正在游戏中，强行退出将被扣分，确实要强退吗？");
        return false;
    }
    return true;
}

// Order matters: the packets must go out before Close ends the link, and the own user's status
// must be read before Reset clears the user side. A user who is still playing also sends the
// forced quit and then the stand-up.
void CRoomData::LeaveRoom(bool keepSignUp)
{
    CRoomProtocol& protocol = m_owner.Protocol();
    protocol.SendLeave();
    IUserItem* me = m_owner.Users().GetMeUserItem();
    if (me && me->GetUserData()->status == USER_PLAYING)
    {
        (void)protocol.SendForceQuit();
        (void)protocol.SendStandUp();
    }
    protocol.Close();
    if (IMatchSignUp* signUp = m_owner.SignUp())
    {
        // Keeping the sign-up only ends its waiting state and leaves its connection alone.
        if (keepSignUp)
            signUp->SetWaiting(false);
        else
            signUp->Disconnect();
    }
    m_owner.Users().Reset();
    m_owner.Tables().Clear();
    // IsGameRunning is false without a channel, so Channel() is not null inside this branch.
    if (m_owner.IsGameRunning())
        m_owner.Channel()->CloseGame(false);
}

} // namespace room
