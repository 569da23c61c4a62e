// Server packets relayed by the room: main command 100 goes to the game, 101 is the frame's own.
#include "frame/CClientKernel.h"

#include "frame/FrameText.h"
#include "platform/ByteReader.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace TXR
{

using platform::LogLevel;

namespace
{

// Returns void so that a handler can log and leave in one statement, `return Dropped(...)`. The
// text names main command 101, so it suits frame packets and not game packets.
void Dropped(WORD sub, WORD size)
{
    LAND_LOG(LogLevel::Warning, "frame", "frame packet 101/%u of %u bytes failed its size check; dropped", sub, size);
}

// The reader is given offset + 4 bytes, not the packet's own size, so the caller must have checked
// the size first: offset 12 needs at least 16 bytes.
DWORD DwordAt(const void* data, std::size_t offset)
{
    platform::ByteReader in(data, offset + 4);
    DWORD v = 0;
    in.Skip(offset);
    in.ReadU32LE(v);
    return v;
}

} // namespace

void CClientKernel::OnServerPacket(WORD main, WORD sub, const void* data, WORD size)
{
    if (main == MAIN_GAME)
    {
        if (!m_game)
            return;
        // The panel's answer is ignored, so the game receives the end packet whether or not the
        // panel took it.
        if (sub == SUB_GAME_END)
            (void)m_forms.MatchMessage(main, sub, data, size); // the wait-for-table panel first
        m_game->OnGamePacket(sub, data, size);
    }
    else if (main == MAIN_FRAME)
        OnFramePacket(sub, data, size);
    else
        LAND_LOG(LogLevel::Trace, "frame", "server packet %u/%u ignored", main, sub);
}

// Cases that read fixed offsets check the size before touching the data, so a packet that fails
// leaves the kernel's state as it was. Variable records leave that check to their reader.
void CClientKernel::OnFramePacket(WORD sub, const void* data, WORD size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    switch (sub)
    {
    case SUB_FRAME_LOOKON:
        // The right to watch concerns a watcher; someone playing drops the packet without a log
        // line.
        if (!m_lookingOn)
            return;
        if (size < 5)
            return Dropped(sub, size);
        m_watchPermitted = bytes[4] == 1;
        // The arguments are the same for a grant and a refusal, so the new right is stored before
        // the game is told.
        if (m_game)
            m_game->OnWatchRightChanged(1, 0, 0);
        ChatLine(Gbk(m_watchPermitted ? "您被允许观看玩家游戏" : "您被禁止观看玩家游戏"));
        break;
    case SUB_FRAME_SYSTEM_TEXT:
        ShowWarningText(ReadBoundedText(data, size, 512).c_str(), 2, 0, false);
        break;
    case SUB_FRAME_REPORT_RESULT:
    {
        // An open box may hold a question the player has not answered yet; the report's result
        // must not replace it.
        if (!m_forms.HasWarning() || m_forms.IsWarningVisible())
            return;
        if (size >= 2 && bytes[0] <= 1)
        {
            std::string text;
            // A second byte of 0 picks a fixed text by the result byte; otherwise the server's own
            // text follows at offset 2. The size check above keeps size - 2u from wrapping.
            if (bytes[1] == 0)
                text = Gbk(bytes[0] == 0 ? "举报成功" : "举报失败");
            else
                text = std::string(platform::GbkCut(ReadBoundedText(bytes + 2, size - 2u, 511), 511));
            m_forms.SetWarning(text.c_str(), 5, 0);
        }
        m_forms.ShowWarning();
        break;
    }
    case SUB_FRAME_GAME_STATUS:
        if (size < 2)
            return Dropped(sub, size);
        // The scene case hands this value to the game, so the status packet has to arrive before
        // the scene packet.
        m_gameStatus = bytes[0];
        m_watchPermitted = bytes[1] != 0;
        break;
    case SUB_FRAME_SCENE:
        m_sceneReceived = true;
        if (m_game)
            m_game->OnScenePacket(m_gameStatus, m_lookingOn, data, size);
        break;
    case SUB_FRAME_VALUE64:
    {
        if (size != 8)
            return Dropped(sub, size);
        platform::ByteReader in(data, size);
        in.ReadI64LE(m_frameValue);
        break;
    }
    case SUB_FRAME_CHAT:
        OnChat(data, size);
        break;
    case SUB_FRAME_CHAT_EX:
        OnChatEx(data, size);
        break;
    case SUB_FRAME_MESSAGE:
    {
        MessageRecord r;
        if (!ReadMessageRecord(data, size, r))
            return Dropped(sub, size);
        // The two low bits are independent: 0x0003 gives both a chat line and a box. 0x1000 merely
        // changes the box's style, so 0x1002 shows a style 2 box and no chat line.
        if (r.flags & 0x0001)
            ChatLine(r.text.c_str());
        if (r.flags & 0x0002)
            ShowWarningText(r.text.c_str(), (r.flags & 0x1000) ? 2 : 1, 0, true);
        break;
    }
    // Listed so that they end here; otherwise the default case would pass them to the game.
    case 500:
    case 503:
        break;
    case SUB_FRAME_FEE_SHORT:
        ShowWarningText(Gbk("您的余额不足交报名费！"), 2, 0, true);
        break;
    case SUB_FRAME_MAGIC_SHOW:
        if (size != 20)
            return Dropped(sub, size);
        // The record holds the sender at 0, the target at 4 and the emotion at 8, while MagicShow
        // takes the emotion first.
        if (DwordAt(data, 12) == 2)
            m_forms.MagicShow(DwordAt(data, 8), DwordAt(data, 0), DwordAt(data, 4));
        break;
    case SUB_FRAME_PING_REPLY:
    {
        if (size != 4)
            return Dropped(sub, size);
        const std::uint32_t now = m_host.TickCount();
        const DWORD tick = DwordAt(data, 0);
        // A tick ahead of the clock would make the unsigned difference wrap to a huge time. With
        // tick 1200 and now 1250 the player reads 50 ms.
        if (tick > now)
            return;
        StopGameTimer(1);
        SpeedTestAnswer(FormatGbk("您连接正常，响应时间为%ld毫秒", static_cast<long>(now - tick)).c_str());
        break;
    }
    case SUB_FRAME_PING_ASK:
        if (size != 12)
            return Dropped(sub, size);
        SendServer(MAIN_FRAME, SUB_FRAME_PING_ANSWER, data, size);
        break;
    case SUB_FRAME_PING_USER_REPLY:
    {
        if (size != 8)
            return Dropped(sub, size);
        // The user may have left since the question; then nothing is shown and timer 1 is left
        // running.
        const tagUserData* user = SearchUser(DwordAt(data, 0));
        if (!user)
            return;
        StopGameTimer(1);
        SpeedTestAnswer(FormatGbk("%s连接正常，响应时间为%ld毫秒", user->nickname, static_cast<long>(DwordAt(data, 4))).c_str());
        break;
    }
    case SUB_FRAME_DIPLOMA:
    case SUB_FRAME_RANK_LIST:
    case SUB_FRAME_MATCH_END:
        (void)m_forms.MatchMessage(MAIN_FRAME, sub, data, size);
        break;
    case SUB_FRAME_RANK_ITEM:
        if (size < 15)
            return Dropped(sub, size);
        (void)m_forms.MatchMessage(MAIN_FRAME, sub, data, size);
        break;
    case SUB_FRAME_MATCH_STATE:
        if (size < 21)
            return Dropped(sub, size);
        (void)m_forms.MatchMessage(MAIN_FRAME, sub, data, size);
        break;
    case SUB_FRAME_MATCH_NOTICE:
        // The second byte counts the bytes after the two-byte head, so a 10-byte packet may claim
        // at most 8.
        if (size < 2 || bytes[1] > size - 2u)
            return Dropped(sub, size);
        // The match forms tell the game themselves; without them the kernel does.
        if (!m_forms.MatchMessage(MAIN_FRAME, sub, data, size) && bytes[0] == 1 && m_game)
            m_game->OnGamePacket(LAND_F_MATCH_REFRESH, nullptr, 0);
        break;
    default:
        if (m_game)
            m_game->OnFramePacket(sub, data, size);
        break;
    }
}

void CClientKernel::OnChat(const void* data, WORD size)
{
    ChatRecord r;
    if (!ReadChatRecord(data, size, r))
        return Dropped(SUB_FRAME_CHAT, size);
    const tagUserData* sender = SearchUser(r.sender);
    if (!sender)
        return;
    // Target 0 names nobody in particular and skips the lookup; any other target must be a known
    // user.
    if (r.target != 0 && !SearchUser(r.target))
        return;
    // The player's own lines pass whatever the visibility setting on the record.
    if (sender != m_ownUser && sender->chatVisibility == USER_CHAT_HIDDEN)
        return;
    if (!m_forms.HasChat())
        return;
    if (sender->gmRights != 0)
        m_forms.ChatGMLine(sender->nickname, r.text.c_str(), r.colour);
    else
        m_forms.ChatUserLine(sender->nickname, r.text.c_str(), r.colour, sender->gender == 1 ? 1 : 2);
    if (sender->status != USER_WATCHING)
        m_forms.ChatBubble(ChairToViewSeat(sender->chair), r.text.c_str());
}

// The record brings its own sender name, so there is no user lookup, no visibility check and no
// bubble. It is parsed before the chat form is tested, so a malformed one is logged even without a
// chat.
void CClientKernel::OnChatEx(const void* data, WORD size)
{
    ChatExRecord r;
    if (!ReadChatExRecord(data, size, r))
        return Dropped(SUB_FRAME_CHAT_EX, size);
    if (!m_forms.HasChat())
        return;
    if (r.gm)
        m_forms.ChatGMLine(r.name.c_str(), r.text.c_str(), r.colour);
    else
        m_forms.ChatUserLine(r.name.c_str(), r.text.c_str(), r.colour, (r.flags & 0x03) == 1 ? 1 : 2);
}

} // namespace TXR
