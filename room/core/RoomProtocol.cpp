/*
 * Runs one client's link to a room server, from choosing a server and connecting to decoding
 * packets and closing. Init keeps the start info and creates the socket, Connect opens it directly
 * or through a proxy, and a successful connect sends the log-on. Incoming packets pass through
 * OnSocketRead to Dispatch, which hands them by main command to a handler; a handler's false
 * refuses the packet and the link drops. Outgoing calls end in SendPacket. The link state ties
 * these together: it moves from connecting through log-on to in-room, and decides which packets
 * and replies count.
 */
#include "room/core/RoomProtocol.h"

#include "room/core/RoomCore.h"
#include "room/core/RoomMessages.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Log.h"
#include "room/core/SocketSinkRelay.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <random>

namespace room
{

// Forwards the socket's events to its protocol; reference-counted because the socket asks it
// for its interface.
class CRoomProtocol::Sink : public CSocketSinkRelay<CRoomProtocol>
{
public:
    using CSocketSinkRelay::CSocketSinkRelay;
};

// The browser-proxy setting is copied here and Connect uses that copy. Activity time starts at the
// present, so idle time is measured from construction until the first connect or packet.
CRoomProtocol::CRoomProtocol(CRoomCore& owner)
    : m_owner(owner), m_tryBrowserProxy(owner.Settings().tryBrowserProxy), m_lastActivityTime(owner.NowSeconds())
{
}

// The sink is reference-counted and may outlive this object, so it is detached first. The socket
// then loses its sink before it closes, which keeps a close event from reaching a half-destroyed
// protocol.
CRoomProtocol::~CRoomProtocol()
{
    if (m_sinkObject)
        m_sinkObject->Detach();
    if (IClientSocket* socket = m_socket.Get())
    {
        (void)socket->SetSink(nullptr);
        socket->Close(false);
    }
}

bool CRoomProtocol::SecondServerUsable() const
{
    // A second server counts only with both a port and a host name; before Init there is no start
    // info and the answer is false.
    return m_startInfo && m_startInfo->roomServer2.port != 0 && m_startInfo->roomServer2.host[0] != '\0';
}

// One switch is allowed per Init. A successful log-on also uses it up, so a link lost after that
// ends the room instead of trying the other server.
bool CRoomProtocol::MaySwitchServer() const
{
    return !m_serverSwitched && SecondServerUsable();
}

void CRoomProtocol::SwitchServer()
{
    // The switch is marked as spent before the index flips, 1 to 2 or 2 to 1, so a failure on the
    // other server cannot bounce back to the first.
    m_serverSwitched = true;
    m_serverIndex = m_serverIndex == 1 ? 2 : 1;
}

bool CRoomProtocol::Init(const tagRoomStartInfo* info)
{
    // The pointer is kept, not a copy, so the start info must outlive this object's use of it.
    if (!info)
        return false;
    m_startInfo = info;
    if (SecondServerUsable())
    {
        // With two usable servers the first one is drawn at random, which spreads players over
        // both: a remainder of 0 gives server 1, a remainder of 1 gives server 2. The clock in
        // milliseconds seeds the draw.
        m_serverSwitched = false;
        std::minstd_rand random(static_cast<unsigned>(m_owner.Clock().NowMs()));
        m_serverIndex = static_cast<int>(random() % 2) + 1;
    }
    else
    {
        // With a single server the switch counts as already spent, so MaySwitchServer stays false.
        m_serverSwitched = true;
        m_serverIndex = 1;
    }
    // The socket is made on the first Init and reused by later ones; the sink below is made anew
    // each time.
    if (!m_socket.Get())
    {
        const auto& factory = m_owner.GetSocketFactory();
        if (!factory)
            return false;
        m_socket = CRefPtr<IClientSocket>::Adopt(factory(m_owner.Ui(), m_owner.Clock()));
        if (!m_socket.Get())
            return false;
    }
    auto* sink = new CRefImpl<Sink>(this);
    // m_sink holds the reference that goes to the socket, while m_sinkObject points to the same
    // object under its own type so that the destructor can detach it.
    m_sink = CRefPtr<IUnknownEx>::Share(static_cast<IClientSocketSink*>(sink));
    m_sinkObject = sink;
    return m_socket->SetSink(m_sink.Get());
}

// Both the direct and the proxy route end here, with the socket and start info already set. The
// proxy, or its absence, must be settled on the socket before this call.
bool CRoomProtocol::ConnectTo(const tagServerAddress& address)
{
    if (m_owner.Settings().debugLog)
    {
        char line[200];
        std::snprintf(line, sizeof line, Gbk(">>>>>>>>>>>>>>>>开始链接房间IP：%s 端口：%d,房间ID：%d").c_str(),
                      std::string(FieldText(address.host)).c_str(), address.port, static_cast<int>(m_startInfo->roomId));
        m_owner.Trace(line);
    }
    // Counts attempts since the last completed log-on; LOGON_SUB_FINISH sets it back to zero.
    ++m_connectAttempts;
    return m_socket->Connect(std::string(FieldText(address.host)).c_str(), address.port);
}

// Starts a connection and returns whether the attempt began; the outcome comes later through
// OnSocketConnect. It can be called again after Close or a server switch.
bool CRoomProtocol::Connect()
{
    if (!m_socket.Get() || !m_startInfo)
        return false;
    m_state = kLinkConnecting;
    m_lastActivityTime = m_owner.NowSeconds();
    // Close takes the sink off the socket, so it is put back for each attempt; without it no
    // connect event would arrive.
    if (!m_socket->SetSink(m_sink.Get()))
        return false;
    // A proxy named in the start info comes first, then the desktop's HTTP proxy if the setting
    // allows it, then a direct connection.
    if (m_startInfo->proxy.kind != 0)
        return ConnectThroughProxy();
    if (m_tryBrowserProxy && ParseProxyList(m_owner.Settings().desktopProxyList, "HTTP").result == 3)
        return ConnectThroughProxy();
    // The socket is reused, so a proxy left from an earlier attempt must be cleared before
    // connecting directly.
    m_socket->ClearProxy();
    return ConnectTo(m_serverIndex == 1 ? m_startInfo->roomServer1 : m_startInfo->roomServer2);
}

// Copies the start info's proxy fields into strings the proxy record owns. The start info must be
// set.
void CRoomProtocol::FillProxyFromStart(tagSocketProxy& proxy)
{
    const tagRoomProxyBlock& block = m_startInfo->proxy;
    proxy.type = block.type;
    proxy.host = std::string(FieldText(block.host));
    proxy.port = block.port;
    proxy.user = std::string(FieldText(block.user));
    proxy.password = std::string(FieldText(block.password));
}

// Takes the next proxy step and connects. Phase 1 means no proxy tried yet, 2 the desktop proxy
// tried, 3 the start info's proxy tried. With kind 2 the first call moves 1 to 3 and connects, and
// a second call ends the link. OnSocketConnect also comes here after a failed direct connection,
// so the desktop proxy can serve as a fallback.
bool CRoomProtocol::ConnectThroughProxy()
{
    tagSocketProxy proxy;
    if (m_proxyPhase == 1)
    {
        if (m_startInfo->proxy.kind == 2)
        {
            FillProxyFromStart(proxy);
            m_proxyPhase = 3;
        }
        else
        {
            const ProxyChoice choice = ParseProxyList(m_owner.Settings().desktopProxyList, "HTTP");
            if (choice.result == 3 && !choice.host.empty())
            {
                proxy.type = 1;
                proxy.host = choice.host;
                proxy.port = choice.port;
                m_proxyPhase = 2;
            }
        }
        m_socket->SetProxy(&proxy);
        // The phase still being 1 means that no proxy was found, so there is nothing to connect
        // through.
        if (m_proxyPhase == 1)
            return false;
    }
    else if (m_proxyPhase == 2)
    {
        if (m_startInfo->proxy.kind == 2)
        {
            FillProxyFromStart(proxy);
            m_proxyPhase = 3;
        }
        m_socket->SetProxy(&proxy);
        // An unchanged phase again means no further proxy: the desktop one has had its try and the
        // start info offers none of kind 2.
        if (m_proxyPhase == 2)
            return false;
    }
    else
    {
        m_state = kLinkEnded;
        return false;
    }
    m_state = kLinkConnecting;
    return ConnectTo(m_serverIndex == 1 ? m_startInfo->roomServer1 : m_startInfo->roomServer2);
}

bool CRoomProtocol::Close()
{
    // An ended link is left as it is and counts as closed, so a second call does not turn the
    // state back to idle.
    if (m_state == kLinkEnded)
        return true;
    // The next Connect starts again from the first proxy step.
    m_proxyPhase = 1;
    m_state = kLinkIdle;
    if (!m_socket.Get())
        return false;
    (void)m_socket->SetSink(nullptr);
    // The sink is already off the socket, so a close made here does not run OnSocketClose with its
    // server switch and end-of-link handling.
    return m_socket->Close(false);
}

// The one way out to the socket. It refuses when there is no socket or start info, or when the
// body exceeds kMaxRoomBody. A null pointer or zero size sends the command without a body.
bool CRoomProtocol::SendPacket(WORD main, WORD sub, const void* data, WORD size)
{
    if (!m_socket.Get() || !m_startInfo)
        return false;
    if (size > kMaxRoomBody)
        return false;
    const bool withBody = data != nullptr && size >= 1;
    const DWORD roomId = m_startInfo->roomId;
    // Room ids above the threshold travel in an extra block of four bytes, low byte first: id
    // 0x00012345 goes out as 45 23 01 00. Lower ids are sent without that block.
    if (roomId > kRoomIdExtraThreshold)
    {
        std::uint8_t extra[4];
        platform::ByteWriter(extra, 4).WriteU32LE(roomId);
        return withBody ? m_socket->SendDataEx(main, sub, data, size, kRoomIdExtCmd, extra)
                        : m_socket->SendDataEx(main, sub, kRoomIdExtCmd, extra);
    }
    return withBody ? m_socket->SendData(main, sub, data, size) : m_socket->SendData(main, sub);
}

bool CRoomProtocol::SendData(WORD main, WORD sub, const void* data, WORD size)
{
    // With size 0 the pointer is dropped, so an empty buffer may be passed whatever its address.
    return size == 0 ? SendPacket(main, sub, nullptr, 0) : SendPacket(main, sub, data, size);
}

namespace
{

bool SendBytes(CRoomProtocol& p, WORD main, WORD sub, const Bytes& b)
{
    return p.SendData(main, sub, b.data(), static_cast<WORD>(b.size()));
}

} // namespace

bool CRoomProtocol::SendLogon()
{
    if (!m_startInfo)
        return false;
    // Sub-command and body are both derived from the same start info, so they have to stay in
    // step.
    return SendBytes(*this, ROOM_MAIN_LOGON, LogonSubFor(*m_startInfo), EncodeLogon(*m_startInfo));
}

bool CRoomProtocol::SendSitDown(WORD table, WORD chair, std::string_view password)
{
    // Sitting down and looking on share one encoder; the last argument, false here and true for
    // looking on, tells them apart.
    return SendBytes(*this, ROOM_MAIN_USER, USER_SUB_SIT_DOWN, EncodeSeatRequest(table, chair, password, false));
}

bool CRoomProtocol::SendLookOn(WORD table, WORD chair, std::string_view password)
{
    return SendBytes(*this, ROOM_MAIN_USER, USER_SUB_LOOK_ON, EncodeSeatRequest(table, chair, password, true));
}

bool CRoomProtocol::SendStandUp()
{
    return SendData(ROOM_MAIN_USER, USER_SUB_STAND_UP);
}

bool CRoomProtocol::SendForceQuit()
{
    // The owner is marked before the send, so the mark stands even if the packet cannot go out.
    m_owner.MarkForceQuit();
    return SendData(ROOM_MAIN_USER, USER_SUB_FORCE_QUIT);
}

bool CRoomProtocol::SendChat(DWORD sender, DWORD target, std::string_view text, DWORD colour)
{
    (void)SendBytes(*this, ROOM_MAIN_USER, USER_SUB_CHAT, EncodeChat(sender, target, text, colour));
    // True is returned whether or not the packet was sent; SendPrivateChat, in contrast, reports
    // the result of its send.
    return true;
}

bool CRoomProtocol::SendPrivateChat(DWORD target, std::string_view text, DWORD colour)
{
    // Without start info the sender id falls back to 0, but SendPacket then refuses the packet
    // anyway.
    const DWORD own = m_startInfo ? m_startInfo->userId : 0;
    return SendBytes(*this, ROOM_MAIN_USER, USER_SUB_PRIVATE_CHAT, EncodeChat(own, target, text, colour));
}

// Sends both rule blocks, the plain one first. Only the second send decides the result, which the
// log-on finish uses to accept or refuse entry.
bool CRoomProtocol::SendTableRules()
{
    const CRoomData& data = m_owner.Data();
    (void)SendData(ROOM_MAIN_USER, USER_SUB_RULES, data.GetRulesBlock(), sizeof data.GetRulesBlock());
    // The sizeof measures what the getter returns, so the length is right only while the getter
    // returns a reference to the whole array; a pointer would give the pointer's size.
    return SendData(ROOM_MAIN_USER, USER_SUB_RULES_EX, data.GetRulesExBlock(), sizeof data.GetRulesExBlock());
}

bool CRoomProtocol::SendInvite(DWORD userId, WORD table)
{
    // Layout: table in bytes 0-1, zero in 2-3, user id in 4-7, low byte first. Table 3 and user
    // 1000 give 03 00 00 00 E8 03 00 00.
    std::uint8_t body[8];
    platform::ByteWriter w(body, sizeof body);
    w.WriteU16LE(table);
    w.WriteU16LE(0);
    w.WriteU32LE(userId);
    return SendData(ROOM_MAIN_USER, USER_SUB_INVITE_REQUEST, body, sizeof body);
}

bool CRoomProtocol::SendUseProp(DWORD userId, DWORD propId)
{
    std::uint8_t body[8];
    platform::ByteWriter w(body, sizeof body);
    w.WriteU32LE(userId);
    w.WriteU32LE(propId);
    return SendData(ROOM_MAIN_USER, USER_SUB_USE_PROP, body, sizeof body);
}

bool CRoomProtocol::SendUsePropText(DWORD userId, DWORD propId, std::string_view text)
{
    // Two ids of 4 bytes and a text field of 512 make 520. The whole body is sent however short
    // the text is, so it is zeroed first to keep stack contents out of the packet.
    std::uint8_t body[520] = {};
    platform::ByteWriter w(body, sizeof body);
    w.WriteU32LE(userId);
    w.WriteU32LE(propId);
    CopyField(reinterpret_cast<char*>(body + 8), 512, text);
    return SendData(ROOM_MAIN_USER, USER_SUB_USE_PROP_TEXT, body, sizeof body);
}

bool CRoomProtocol::SendUsePropTextTo(DWORD userId, DWORD propId, DWORD value, std::string_view text)
{
    // The same layout with one more value before the text: 12 + 512 = 524, and the text starts at
    // byte 12.
    std::uint8_t body[524] = {};
    platform::ByteWriter w(body, sizeof body);
    w.WriteU32LE(userId);
    w.WriteU32LE(propId);
    w.WriteU32LE(value);
    CopyField(reinterpret_cast<char*>(body + 12), 512, text);
    return SendData(ROOM_MAIN_USER, USER_SUB_USE_PROP_TEXT_TO, body, sizeof body);
}

bool CRoomProtocol::SendDialogAnswer(BYTE choice, DWORD value)
{
    // The choice sits in byte 0, bytes 1-3 stay zero, and the value starts at byte 4.
    std::uint8_t body[8] = {};
    body[0] = choice;
    platform::ByteWriter(body + 4, 4).WriteU32LE(value);
    return SendData(ROOM_MAIN_USER, USER_SUB_DIALOG_ANSWER, body, sizeof body);
}

bool CRoomProtocol::SendLeave()
{
    // The socket hands the packet to the kernel at once, so the close that follows does not lose
    // it and no pause on the UI thread is needed.
    (void)SendData(ROOM_MAIN_USER, USER_SUB_LEAVE);
    return true;
}

// Acts in a match room only: it reports the closed game, then lets the sign-up side resume
// applying, whether or not the send succeeded. In other rooms it does nothing and returns true.
bool CRoomProtocol::SendMatchGameClosed()
{
    if (m_startInfo && m_startInfo->isMatchRoom)
    {
        (void)SendData(ROOM_MAIN_USER, USER_SUB_MATCH_GAME_CLOSED);
        if (IMatchSignUp* signUp = m_owner.SignUp())
            signUp->ResumeApply();
    }
    return true;
}

bool CRoomProtocol::SendSystemMessage(BYTE game, BYTE room, WORD length, const char* text)
{
    // The largest length, 511, makes 4 + 511 = 515 bytes, which fits the 516-byte body.
    if (!text || length >= 512)
        return false;
    std::uint8_t body[516] = {};
    body[0] = game;
    body[1] = room;
    platform::ByteWriter(body + 2, 2).WriteU16LE(length);
    // Copying stops at the text's terminator, but the length field and packet size keep the
    // caller's length. Length 10 with "abc" sends three letters and seven zeros, 14 bytes with the
    // header.
    std::memcpy(body + 4, text, strnlen(text, length));
    return SendData(ROOM_MAIN_MANAGE, MANAGE_SUB_SYSTEM_MESSAGE, body, static_cast<WORD>(length + 4));
}

bool CRoomProtocol::SendManageUser(DWORD value)
{
    std::uint8_t body[4];
    platform::ByteWriter(body, 4).WriteU32LE(value);
    return SendData(ROOM_MAIN_MANAGE, MANAGE_SUB_USER, body, 4);
}

bool CRoomProtocol::SendKickUser(DWORD userId)
{
    std::uint8_t body[4];
    platform::ByteWriter(body, 4).WriteU32LE(userId);
    return SendData(ROOM_MAIN_MANAGE, MANAGE_SUB_KICK_USER, body, 4);
}

bool CRoomProtocol::SendManageWord(WORD value)
{
    std::uint8_t body[2];
    platform::ByteWriter(body, 2).WriteU16LE(value);
    return SendData(ROOM_MAIN_MANAGE, MANAGE_SUB_SET_WORD, body, 2);
}

bool CRoomProtocol::SendManageUsers(DWORD userId1, DWORD userId2)
{
    std::uint8_t body[8];
    platform::ByteWriter w(body, 8);
    w.WriteU32LE(userId1);
    w.WriteU32LE(userId2);
    return SendData(ROOM_MAIN_MANAGE, MANAGE_SUB_TWO_USERS, body, 8);
}

// Success sends the log-on. Failure tries, in order, the other server, then the next proxy, and
// only when both are used up gives up and shows a notice.
void CRoomProtocol::OnSocketConnect(int errorCode, const char* errorText)
{
    if (errorCode == 0)
    {
        m_owner.Trace(Gbk("链接成功开发送登录包"));
        // The state goes first: a send that finds the link gone ends it inside the call, and
        // that end must stand (the watch then tells the player at once).
        m_state = kLinkLogonSent;
        (void)SendLogon();
        return;
    }
    if (MaySwitchServer())
    {
        SwitchServer();
        // The new attempt is posted so that it does not restart the socket inside its own
        // callback. If it cannot even begin, no connect event will follow, so the failure is
        // marked here.
        m_owner.Post([this] {
            if (!Connect())
                MarkConnectFailed();
        });
        return;
    }
    if (ConnectThroughProxy())
        return;
    m_owner.StopLinkTimers();
    m_owner.Host().HideLoading();
    m_state = kLinkFailed;
    m_connectFailed = true;
    // A null error text becomes an empty string, since std::string cannot be built from null;
    // longer texts are cut to 511 characters.
    m_connectErrorText = std::string(errorText ? errorText : "").substr(0, 511);
    // The room closes once the notice is read; it does not wait inside the socket's callback.
    // The room may enter again meanwhile on its own tab (a match room re-entering its server):
    // once its link has logged on, the notice has passed; it goes, and its answer closes
    // nothing. While it is open, another failure adds no second notice.
    if (m_failureShown)
        return;
    m_failureShown = true;
    // The log-on count identifies this failure. If it is 2 now and a later log-on raises it to 3,
    // the two lambdas see the difference: the notice no longer holds and its answer leaves the
    // room open.
    const unsigned logons = m_logons;
    m_owner.AskLater(
        std::string(), m_connectErrorText,
        [this, logons](int)
        {
            m_failureShown = false;
            if (m_logons == logons)
                m_owner.Host().CloseRoomWithoutWaiting(m_startInfo->isMatchRoom != 0);
        },
        0, 0, 1, [this, logons] { return m_logons == logons; });
}

// Handles a link closed by the socket. Before a log-on was accepted it may move to the second
// server; otherwise the link is over, the game is closed, and the owner is told last.
void CRoomProtocol::OnSocketClose()
{
    if (MaySwitchServer())
    {
        SwitchServer();
        m_state = kLinkIdle;
        // The other server gets the proxy steps from the beginning.
        m_proxyPhase = 1;
        m_socket->Close(false);
        m_owner.Post([this] {
            if (!Connect())
                MarkConnectFailed();
        });
        return;
    }
    m_state = kLinkEnded;
    if (m_owner.IsGameRunning())
        m_owner.Channel()->CloseGame(true);
    const int reason = m_socket.Get() ? m_socket->GetCloseReason() : 0;
    // Reason 0 means there is nothing to report; any other value goes out over HTTP with the user
    // and room ids.
    if (reason != 0)
    {
        char query[96];
        std::snprintf(query, sizeof query, "userid=%ld&roomid=%ld&errorcode=%d", static_cast<long>(m_startInfo->userId),
                      static_cast<long>(m_startInfo->roomId), reason);
        m_owner.Host().ReportHttp(0, query);
    }
    char line[160];
    std::snprintf(line, sizeof line, Gbk("<<<<<<<<<<<<<<<<<<<<<收到 CRoomProtocol::OnSocketClose消息, CloseType = %d").c_str(), reason);
    m_owner.Trace(line);
    m_owner.OnLinkEnded();
}

// The result goes back to the socket: false means the packet was refused and the link is dropped.
bool CRoomProtocol::OnSocketRead(DWORD command, const void* data, WORD size)
{
    const bool accepted = Dispatch(command, data, size);
    if (!accepted)
        LAND_LOG(platform::LogLevel::Warning, "room", "room %u: refused packet %u/%u of %u bytes; the link drops",
                 m_startInfo ? m_startInfo->roomId : 0u, LOWORD(command), HIWORD(command), static_cast<unsigned>(size));
    return accepted;
}

bool CRoomProtocol::Dispatch(DWORD command, const void* data, WORD size)
{
    // The low word is the main command and the high word the sub-command: 0x00640001 is main 1,
    // sub 100.
    const WORD main = LOWORD(command), sub = HIWORD(command);
    const auto* body = static_cast<const std::uint8_t*>(data);
    // A null body gets size 0, so the length checks in the handlers reject it before anything is
    // read.
    if (!body)
        size = 0;
    // Heartbeats count too, as the times are set before the packet is looked at. Connect also sets
    // the activity time, but not the receive time.
    m_lastReceiveTime = m_owner.NowSeconds();
    m_lastActivityTime = m_lastReceiveTime;
    if (main != ROOM_MAIN_KEEPALIVE && m_owner.Settings().debugLog)
    {
        char line[128];
        std::snprintf(line, sizeof line, Gbk("收到 CRoomProtocol::OnSocketRead 主命令字%d 子命令字%d\n\r").c_str(), main, sub);
        m_owner.Trace(line);
    }
    // Room traffic other than the log-on and the server's notices means nothing before the
    // server has accepted the log-on; it is taken and ignored.
    const bool loggedOn = m_state >= kLinkLogonAccepted && m_state <= kLinkInRoom;
    // The range test for loggedOn depends on the order of the state constants: those from log-on
    // accepted to in-room must stay next to each other.
    switch (main)
    {
    case ROOM_MAIN_KEEPALIVE:
        // The heartbeat is echoed with the same body; if the echo cannot be sent, the packet is
        // refused and the link drops.
        if (sub == KEEPALIVE_SUB_HEARTBEAT)
            return SendData(ROOM_MAIN_KEEPALIVE, KEEPALIVE_SUB_HEARTBEAT, body, size);
        return true;
    case ROOM_MAIN_LOGON:
        return OnLogonMessage(sub, body, size);
    case ROOM_MAIN_SYSTEM:
        return OnSystemMessage(command, body, size);
    case ROOM_MAIN_USER:
        // When loggedOn is false the handler is skipped and the result is true, so an early packet
        // is ignored without costing the link.
        return !loggedOn || OnUserMessage(sub, body, size);
    case ROOM_MAIN_CONFIG:
        return !loggedOn || OnConfigMessage(sub, body, size);
    case ROOM_MAIN_TABLE:
        return !loggedOn || OnTableMessage(sub, body, size);
    case ROOM_MAIN_NOTICE:
        return sub != 100 || m_owner.Data().OnRoomNotice(body, size);
    case ROOM_MAIN_TASK:
        return !loggedOn || OnTaskMessage(sub, body, size);
    case ROOM_MAIN_GAME:
    case ROOM_MAIN_FRAME:
    case ROOM_MAIN_MATCH:
        return !loggedOn || OnGameMessage(main, sub, body, size);
    default:
        return true;
    }
}

// Log-on replies:
//   100 success (no body); 101 failure {DWORD code; text}, at least 4 bytes; 102 finish;
//   103 {DWORD user id; char name[32]}, exactly 36 bytes; 104 {WORD count; entries of 103};
//   107 {WORD len1, len2, len3; WORD number; texts}.
bool CRoomProtocol::OnLogonMessage(WORD sub, const std::uint8_t* body, std::size_t size)
{
    switch (sub)
    {
    case LOGON_SUB_SUCCESS:
        // Only the first success after a sent log-on counts; a repeated one must not set the state
        // back or raise the log-on count.
        if (m_state != kLinkLogonSent)
            return true;
        m_state = kLinkLogonAccepted;
        ++m_logons;
        // From here on a lost link no longer moves to the second server.
        m_serverSwitched = true;
        (void)SendData(ROOM_MAIN_USER, USER_SUB_ROOM_READY);
        return true;
    case LOGON_SUB_FAILURE:
    {
        if (size < 4)
            return false;
        std::string text;
        // A body of exactly 4 bytes has no text and gets the default wording. Otherwise strnlen
        // limits the text to the bytes after the code: a size of 10 allows at most 6 characters,
        // terminated or not.
        if (size > 4)
        {
            const char* t = reinterpret_cast<const char*>(body + 4);
            text.assign(t, strnlen(t, size - 4));
            if (text.empty())
                text = Gbk("    登录错误    ");
        }
        else
            text = Gbk("登录错误");
        (void)m_socket->SetSink(nullptr);
        // With the sink already gone, closing cannot run OnSocketClose, which could otherwise try
        // the second server after a refusal.
        m_socket->Close(false);
        m_state = kLinkEnded;
        // A match room that refuses the player does not take him on a second try: its tab goes
        // back to the sign-up page rather than entering again.
        if (m_startInfo && m_startInfo->isMatchRoom)
            if (IMatchSignUp* signUp = m_owner.SignUp())
                signUp->OnMatchRoomRefused();
        m_owner.OnEnterResult(2, text);
        return true;
    }
    case LOGON_SUB_FINISH:
    {
        // The finish is valid with or without a configuration finish before it. Once in the room a
        // repeat is ignored, so rules are not sent twice and no second game starts.
        if (m_state != kLinkLogonAccepted && m_state != kLinkConfigured)
            return true;
        m_connectAttempts = 0;
        m_loggedIn = true;
        m_state = kLinkInRoom;
        // Entry depends on the rules being sent: on failure the owner gets result 2 and the link
        // drops.
        if (!SendTableRules())
        {
            m_owner.OnEnterResult(2, Gbk("登录错误,房间规则发送失败。"));
            return false;
        }
        m_owner.OnEnterResult(1, std::string());
        m_owner.Post([&host = m_owner.Host()] { host.OnSeatNotice(2); });
        // Our own user entry must have arrived before the finish; without it the packet is
        // refused.
        IUserItem* me = m_owner.Users().GetMeUserItem();
        if (!me)
            return false;
        // A player who already holds a table, or is in a match room, goes straight into the game,
        // provided there is a channel and no game is running yet.
        if ((me->GetUserData()->table != kNoTable || m_startInfo->isMatchRoom) && m_owner.Channel() &&
            !m_owner.IsGameRunning())
            m_owner.Channel()->StartGame();
        return true;
    }
    case LOGON_SUB_USER_NAME:
        // 4 bytes of id and 32 of name make 36. Any other size is ignored without dropping the
        // link.
        if (size == 36)
        {
            platform::ByteReader r(body, size);
            DWORD id = 0;
            std::string name;
            r.ReadU32LE(id);
            r.ReadFixedString(name, 32);
            m_owner.Users().SetUserName(id, name);
        }
        return true;
    case LOGON_SUB_USER_NAMES:
        for (const auto& [id, name] : DecodeUserNames(body, size))
            m_owner.Users().SetUserName(id, name);
        return true;
    case LOGON_SUB_MESSAGE:
    {
        const auto message = DecodeLogonMessage(body, size);
        if (!message)
            return false;
        (void)m_socket->SetSink(nullptr);
        // As with a failed log-on, the sink is off before the close, so the notice and room
        // closing below are the only reaction.
        m_socket->Close(false);
        m_state = kLinkEnded;
        // The refusal tells why the room closes right after it: it stands over the lobby, not the room.
        m_owner.Host().ShowClosingNotice(Gbk("提示"), message->texts[0], message->texts[1], message->texts[2], message->number);
        m_owner.Host().CloseRoomWithoutWaiting(false);
        return true;
    }
    default:
        return true;
    }
}

bool CRoomProtocol::OnUserMessage(WORD sub, const std::uint8_t* body, std::size_t size)
{
    CUserInfo& users = m_owner.Users();
    CRoomData& data = m_owner.Data();
    switch (sub)
    {
    case USER_SUB_USER_COME:
    {
        // Both results are stored before they are combined: writing the calls directly into the &&
        // would skip the tables whenever the user list refused the packet. The user list is
        // updated first.
        const bool a = users.OnUserCome(body, size);
        const bool b = m_owner.Tables().OnUserCome(body, size);
        return a && b;
    }
    case USER_SUB_USER_STATUS:
    {
        const bool a = users.OnUserStatus(body, size);
        const bool b = m_owner.Tables().OnUserStatus(body, size);
        return a && b;
    }
    case USER_SUB_USER_SCORE: return users.OnUserScore(body, size);
    case USER_SUB_REQUEST_FAILED: return m_owner.Tables().OnRequestFailed(body, size);
    case USER_SUB_CHAT: return data.OnRoomChat(body, size);
    case USER_SUB_PRIVATE_CHAT: return data.OnPrivateChat(body, size);
    case USER_SUB_OUTSIDE_CHAT: return data.OnOutsideChat(body, size);
    case USER_SUB_INVITE: return users.OnInvite(body, size);
    case USER_SUB_PROP_RESULT: return users.OnPropResult(body, size);
    case USER_SUB_PROP_CONFIRM: return users.OnPropConfirm(body, size);
    case USER_SUB_MAGIC_LIST: return users.OnMagicList(body, size);
    case USER_SUB_MARQUEE: return users.OnMarquee(body, size);
    case USER_SUB_SYSTEM_LINE:
    case USER_SUB_SYSTEM_LINE_EX: return users.OnSystemLine(body, size);
    case USER_SUB_USER_TITLE: return users.OnUserTitle(body, size);
    case USER_SUB_RANK_TOP: return users.OnRankTop(body, size);
    case USER_SUB_RANK_DETAIL: return users.OnRankDetail(body, size);
    case USER_SUB_MATCH_INFO:
    case USER_SUB_MATCH_LEAVE:
    case USER_SUB_MATCH_ELIMINATE:
    case USER_SUB_MATCH_RANK:
    {
        // The match notices belong to the sign-up side; a room without one drops them.
        IMatchSignUp* signUp = m_owner.SignUp();
        return signUp ? signUp->OnMatchNotice(sub, body, static_cast<WORD>(size)) : true;
    }
    default: return true;
    }
}

bool CRoomProtocol::OnConfigMessage(WORD sub, const std::uint8_t* body, std::size_t size)
{
    switch (sub)
    {
    case CONFIG_SUB_SERVER: return m_owner.Data().OnServerConfig(body, size);
    case CONFIG_SUB_COLUMNS: return m_owner.Users().OnColumns(body, size);
    case CONFIG_SUB_FINISH:
        // Only a link waiting for its configuration moves on; a late finish must not take a player
        // already in the room back to the earlier state.
        if (m_state == kLinkLogonAccepted)
            m_state = kLinkConfigured;
        // Table or chair counts past the room's limits leave no room to show: the packet is
        // refused, which drops the link, and the connection watch tells the player that the
        // room could not be read and closes it.
        return m_owner.Tables().OnConfigFinish();
    case CONFIG_SUB_OPTIONS: return m_owner.Data().OnRoomOptions(body, size);
    case CONFIG_SUB_VERSION_OLD: return m_owner.Data().OnVersionCheck(body, size);
    default: return true;
    }
}

bool CRoomProtocol::OnTableMessage(WORD sub, const std::uint8_t* body, std::size_t size)
{
    switch (sub)
    {
    case TABLE_SUB_STATUS_LIST: return m_owner.Tables().OnTableStatusList(body, size);
    case TABLE_SUB_STATUS: return m_owner.Tables().OnTableStatus(body, size);
    case TABLE_SUB_LOCK: return m_owner.Tables().OnTableLock(body, size);
    default: return true;
    }
}

bool CRoomProtocol::OnTaskMessage(WORD sub, const std::uint8_t* body, std::size_t size)
{
    // An empty or oversized task packet is refused, which drops the link; an unknown sub-command
    // is not.
    if (size == 0 || size > kMaxRoomBody)
        return false;
    const WORD n = static_cast<WORD>(size);
    switch (sub)
    {
    case 2: m_taskStore.OnTaskList(body, n); break;
    case 3: m_taskStore.OnTaskProgress(body, n, true); break;
    case 6: m_taskStore.OnTaskState(body, n); break;
    case 9: m_taskStore.OnTaskUpdate(body, n); break;
    default: break;
    }
    // The store is updated first, then a running game gets the same bytes, including sub-commands
    // the store does not handle.
    if (m_owner.IsGameRunning())
        m_owner.Channel()->SendData(IPC_MAIN_TASK, sub, body, n);
    return true;
}

// Serves the game, frame and match commands alike. Without a channel the packet is dropped but
// accepted.
bool CRoomProtocol::OnGameMessage(WORD main, WORD sub, const std::uint8_t* body, std::size_t size)
{
    if (size > kMaxRoomBody)
        return false;
    IRoomGameChannel* channel = m_owner.Channel();
    if (!channel)
        return true;
    // Sub-command 6 closes the game under any of the three main commands and is not relayed
    // itself.
    if (sub == 6)
        channel->CloseGame(true);
    else
        channel->RelayServerPacket(main, sub, body, static_cast<WORD>(size));
    return true;
}

// Unlike user or table traffic, these messages are handled before log-on too, so the loading
// display is hidden first, whatever the sub-command. Most fixed layouts must match in size
// exactly, or the link drops.
bool CRoomProtocol::OnSystemMessage(DWORD command, const void* data, std::size_t size)
{
    const WORD sub = HIWORD(command);
    const auto* body = static_cast<const std::uint8_t*>(data);
    if (!body)
        size = 0;
    m_owner.Host().HideLoading();
    m_owner.Post([&host = m_owner.Host()] { host.OnSeatNotice(2); });
    auto fixed = [&](std::size_t want) { return size == want; };
    switch (sub)
    {
    case 100:
    {
        platform::ByteReader r(body, size);
        WORD flags = 0, length = 0;
        r.ReadU16LE(flags);
        r.ReadU16LE(length);
        // The length must account for the whole body and the text may not be empty: length 20
        // requires a size of 24.
        if (!r.Ok() || size <= 4 || size != 4 + std::size_t(length))
            return false;
        // The received body is read-only, so a copy is made and its last byte set to zero. The
        // text is then terminated for the owner, at the cost of its last character if the server
        // sent none.
        Bytes record(body, body + size);
        record.back() = 0;
        m_owner.Post([&host = m_owner.Host()] { host.OnSeatNotice(2); });
        m_owner.OnSystemMessage(100, record.data(), record.size());
        return true;
    }
    case 101:
    case 102:
    {
        // The two layouts differ only in the last text: 32 + 3 * 128 + 8 = 424 for 101, and 32 + 2
        // * 128 + 512 + 8 = 808 for 102.
        const std::size_t last = sub == 101 ? 128 : 512;
        if (!fixed(sub == 101 ? 424 : 808))
            return false;
        platform::ByteReader r(body, size);
        std::string title, t1, t2, t3;
        DWORD a = 0, b = 0;
        r.ReadFixedString(title, 32);
        r.ReadFixedString(t1, 128);
        r.ReadFixedString(t2, 128);
        r.ReadFixedString(t3, last);
        r.ReadU32LE(a);
        r.ReadU32LE(b);
        m_owner.Host().ShowMessage(title, t1, t2, t3, a, b);
        return true;
    }
    case 103:
        if (!fixed(kMessageDialogSize))
            return false;
        m_owner.OnSystemMessage(103, body, size);
        return true;
    case 104:
        if (!fixed(824))
            return false;
        m_owner.OnSystemMessage(104, body, size);
        return true;
    case 105:
    case 106:
        if (!fixed(kLinkMessageSize))
            return false;
        m_owner.OnSystemMessage(sub, body, size);
        return true;
    case 107:
        return m_owner.Users().OnAward(body, size);
    case 200:
        // A packed message that cannot be decoded is ignored rather than refused, so it does not
        // cost the link.
        OnPackedSystemMessage(body, size);
        return true;
    default:
        return true;
    }
}

// Shows a server message in the ways its flags ask for and may end the game or the room
// afterwards. Routing bit 0x04 passes it to the running game and bits 0x03 show it here, so
// routing 5 does both.
void CRoomProtocol::OnPackedSystemMessage(const std::uint8_t* body, std::size_t size)
{
    const auto decoded = DecodePackedSystemMessage(body, size);
    if (!decoded)
        return;
    const PackedSystemMessage& m = *decoded;
    // The watch is stopped so that it does not react to the link closed below while the message is
    // still being shown; finish starts it again. A message that failed to decode has returned
    // before this and leaves the watch running.
    m_owner.KillTimer(kTimerWatch);
    IRoomGameChannel* channel = m_owner.Channel();
    if ((m.routing & 0x04) && m_owner.IsGameRunning())
        channel->SendData(IPC_MAIN_TABLEUSER, IPC_SUB_SYSTEM_MESSAGE, body, static_cast<WORD>(size));
    // The link goes at once, but the room itself closes only in finish, after the message.
    if (m.endFlags & 0x02)
    {
        m_owner.Host().HideLoading();
        Close();
    }
    // What follows the message: its end flags and the watch again. With the dialog it runs on the
    // dialog's answer (the dialog does not wait inside this packet's handler).
    const bool endGame = (m.endFlags & 0x04) != 0;
    const bool endRoom = (m.endFlags & 0x02) != 0;
    // The flags are captured by value because finish may run on the dialog's answer, when the
    // decoded message no longer exists.
    auto finish = [this, endGame, endRoom]
    {
        if (endGame && m_owner.IsGameRunning())
            m_owner.Channel()->CloseGame(true);
        if (endRoom)
            m_owner.Host().CloseRoomWithoutWaiting(m_startInfo && m_startInfo->isMatchRoom);
        m_owner.SetTimer(kTimerWatch, std::chrono::milliseconds(2000));
    };
    // Decides who runs finish: the dialog's answer if one is opened, otherwise the end of this
    // method.
    bool dialog = false;
    // A message that ends the room or the game tells why they go: it stands over the lobby.
    const auto notice = [this, &m, closing = endGame || endRoom]
    {
        if (closing)
            m_owner.Host().ShowClosingNotice(m.title, m.message, std::string(), std::string(), m.value1);
        else
            m_owner.Host().ShowMessage(m.title, m.message, std::string(), std::string(), m.value1, m.value2);
    };
    if (m.routing & 0x03)
    {
        // The show flags mean different things by type. For type 1, flag 0x02 is a plain notice;
        // for the four full types 0x01 is the notice and 0x02 the dialog. Type 2 with flags 6
        // gives a chat line and a dialog.
        const bool full = m.type == 2 || m.type == 101 || m.type == 102 || m.type == 201;
        if (m.type == 1 && (m.showFlags & 0x02))
            notice();
        if (full)
        {
            if (m.showFlags & 0x01)
                notice();
            if (m.showFlags & 0x04)
                m_owner.ShowChatMessage(0, m.message, m.colour, 0);
            if ((m.showFlags & 0x08))
                if (ILobby* lobby = m_owner.Lobby())
                    lobby->AddBulletin(BuildBulletin(m.font, m.colour, m.value1 == 1 ? 1 : 0, m.message, 0).c_str());
            if (m.showFlags & 0x02)
            {
                dialog = true;
                // Any earlier dialog is ended before the new one starts; the other way round, the
                // new one would be ended.
                m_owner.Host().EndMessageDialog();
                // These fields are copied for the answer handler, since m refers to a local that
                // is gone once this method returns.
                const auto type = m.type;
                const auto item = m.item;
                const auto urlId = m.urlId;
                m_owner.RunMessageDialog(BuildMessageDialog(m),
                                         [this, type, item, urlId, finish](int answer)
                                         {
                                             // The lobby is looked up again when the answer comes,
                                             // as it may have changed since the message arrived.
                                             ILobby* lobby = m_owner.Lobby();
                                             if (answer == 1 && lobby)
                                             {
                                                 // Answer 1 follows the offer: types 2 and 101 open
                                                 // the purchase of the item, type 102 opens page 34
                                                 // with the item as sub id, and type 201 opens the
                                                 // message's own page id with sub id 0.
                                                 if (type == 2 || type == 101)
                                                     lobby->ShowFastPurchase(item);
                                                 else
                                                 {
                                                     const DWORD id = type == 102 ? 34 : static_cast<DWORD>(urlId);
                                                     const DWORD subId = type == 102 ? static_cast<DWORD>(item) : 0;
                                                     OpenLobbyUrl(*lobby, 0, LobbyUrl(*lobby, id, subId), false);
                                                 }
                                             }
                                             // Runs for any answer, so declining the offer still
                                             // ends the game or room if flagged and restarts the
                                             // watch.
                                             finish();
                                         });
            }
        }
    }
    if (!dialog)
        finish();
}

} // namespace room
