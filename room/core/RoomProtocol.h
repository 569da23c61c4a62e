// CRoomProtocol: the room's one link to its room server: server choice, proxies, log-on,
// heartbeat echo, the send path, the dispatch of every received packet and the system messages.
#pragma once

#include "room/core/RoomTypes.h"
#include "room/core/TaskStore.h"

#include "common/UnknownEx.h"
#include "net/postrane/ClientSocket.h"

#include <cstdint>
#include <string>

namespace room
{

class CRoomCore;

class CRoomProtocol
{
public:
    explicit CRoomProtocol(CRoomCore& owner);
    ~CRoomProtocol();
    CRoomProtocol(const CRoomProtocol&) = delete;
    CRoomProtocol& operator=(const CRoomProtocol&) = delete;

    // Keeps the record (borrowed: the core's copy), chooses the server, makes socket and sink.
    [[nodiscard]] bool Init(const tagRoomStartInfo* info);
    // Starts one connection attempt; false when nothing was started.
    [[nodiscard]] bool Connect();
    // Ends the link without a close event.
    bool Close();
    // A connection that could not start counts as failed for good (state 7).
    void MarkConnectFailed() { m_state = kLinkFailed; }
    // The sign-up link of this match room logged on again: it now knows where the match stands
    // and enters the match room again if it must, so a notice of a failed connection from before
    // has passed, as when the room's own link logs on.
    void PassFailureNotice() { ++m_logons; }

    // The one send path: rooms above id 200000 put the room id in front of every body.
    [[nodiscard]] bool SendPacket(WORD main, WORD sub, const void* data, WORD size);
    [[nodiscard]] bool SendData(WORD main, WORD sub, const void* data = nullptr, WORD size = 0);
    [[nodiscard]] bool SendLogon();
    [[nodiscard]] bool SendSitDown(WORD table, WORD chair, std::string_view password);
    [[nodiscard]] bool SendLookOn(WORD table, WORD chair, std::string_view password);
    [[nodiscard]] bool SendStandUp();
    [[nodiscard]] bool SendForceQuit();
    bool SendChat(DWORD sender, DWORD target, std::string_view text, DWORD colour);
    [[nodiscard]] bool SendPrivateChat(DWORD target, std::string_view text, DWORD colour);
    [[nodiscard]] bool SendTableRules();
    [[nodiscard]] bool SendInvite(DWORD userId, WORD table);
    [[nodiscard]] bool SendUseProp(DWORD userId, DWORD propId);
    [[nodiscard]] bool SendUsePropText(DWORD userId, DWORD propId, std::string_view text);
    [[nodiscard]] bool SendUsePropTextTo(DWORD userId, DWORD propId, DWORD value, std::string_view text);
    [[nodiscard]] bool SendDialogAnswer(BYTE choice, DWORD value);
    bool SendLeave();
    bool SendMatchGameClosed();
    // False for a length of 512 or more; sends exactly `length` text bytes.
    [[nodiscard]] bool SendSystemMessage(BYTE game, BYTE room, WORD length, const char* text);
    [[nodiscard]] bool SendManageUser(DWORD value);
    [[nodiscard]] bool SendKickUser(DWORD userId);
    [[nodiscard]] bool SendManageWord(WORD value);
    [[nodiscard]] bool SendManageUsers(DWORD userId1, DWORD userId2);

    [[nodiscard]] int GetState() const { return m_state; }
    [[nodiscard]] DWORD GetLastActivityTime() const { return m_lastActivityTime; }
    [[nodiscard]] DWORD GetLastReceiveTime() const { return m_lastReceiveTime; }
    [[nodiscard]] bool IsLoggedIn() const { return m_loggedIn; }
    [[nodiscard]] int GetServerIndex() const { return m_serverIndex; }
    [[nodiscard]] int GetProxyPhase() const { return m_proxyPhase; }
    [[nodiscard]] bool HasConnectFailed() const { return m_connectFailed; }
    [[nodiscard]] const std::string& GetConnectErrorText() const { return m_connectErrorText; }
    [[nodiscard]] CTaskStore& GetTaskStore() { return m_taskStore; }
    [[nodiscard]] IClientSocket* GetSocket() const { return m_socket.Get(); }

    // Socket events (dispatcher thread).
    void OnSocketConnect(int errorCode, const char* errorText);
    [[nodiscard]] bool OnSocketRead(DWORD command, const void* data, WORD size);
    void OnSocketClose();

    // ROOM_MAIN_SYSTEM, also used for packets of the sign-up link.
    [[nodiscard]] bool OnSystemMessage(DWORD command, const void* body, std::size_t size);

private:
    class Sink;

    [[nodiscard]] bool Dispatch(DWORD command, const void* data, WORD size);
    [[nodiscard]] bool OnLogonMessage(WORD sub, const std::uint8_t* body, std::size_t size);
    [[nodiscard]] bool OnUserMessage(WORD sub, const std::uint8_t* body, std::size_t size);
    [[nodiscard]] bool OnConfigMessage(WORD sub, const std::uint8_t* body, std::size_t size);
    [[nodiscard]] bool OnTableMessage(WORD sub, const std::uint8_t* body, std::size_t size);
    [[nodiscard]] bool OnTaskMessage(WORD sub, const std::uint8_t* body, std::size_t size);
    [[nodiscard]] bool OnGameMessage(WORD main, WORD sub, const std::uint8_t* body, std::size_t size);
    void OnPackedSystemMessage(const std::uint8_t* body, std::size_t size);
    [[nodiscard]] bool ConnectThroughProxy();
    [[nodiscard]] bool ConnectTo(const tagServerAddress& address);
    [[nodiscard]] bool SecondServerUsable() const;
    [[nodiscard]] bool MaySwitchServer() const;
    void SwitchServer();
    void FillProxyFromStart(tagSocketProxy& proxy);

    CRoomCore& m_owner;
    int m_state = kLinkIdle;
    CRefPtr<IClientSocket> m_socket;
    CRefPtr<IUnknownEx> m_sink;
    Sink* m_sinkObject = nullptr; // the object behind m_sink
    bool m_connectFailed = false;
    std::string m_connectErrorText;
    // The box that tells of a failed connection is open; a later failure shows no second one.
    bool m_failureShown = false;
    // Log-ons the server accepted on this room's link, and those of its match's sign-up link: a
    // failure box shown before the latest one tells of an attempt that has passed.
    unsigned m_logons = 0;
    const tagRoomStartInfo* m_startInfo = nullptr; // borrowed
    int m_proxyPhase = 1;
    bool m_tryBrowserProxy = false;
    DWORD m_lastReceiveTime = 0;
    DWORD m_lastActivityTime = 0;
    bool m_loggedIn = false;
    int m_connectAttempts = 0;
    bool m_serverSwitched = false;
    int m_serverIndex = 1;
    CTaskStore m_taskStore;
};

} // namespace room
