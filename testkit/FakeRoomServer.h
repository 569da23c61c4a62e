// A scripted room server on 127.0.0.1 for the room library's tests: it speaks the log-on
// sequence, answers seat requests, records every packet it receives and lets a test push any
// packet to the connected room.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testkit
{

// One packet as the server received it.
struct RoomPacket
{
    WORD main = 0;
    WORD sub = 0;
    DWORD extCmd = 0;
    std::vector<std::uint8_t> extra; // the bytes between header and body (bits 8..15 of extCmd)
    std::vector<std::uint8_t> body;
};

class FakeRoomServer
{
public:
    // A user the server announces (texts in code page 936).
    struct User
    {
        DWORD userId = 0;
        std::string nickname;
        std::string secondName;
        WORD table = 0xFFFF;
        WORD chair = 0xFFFF;
        BYTE status = 1;
        BYTE gender = 1;
        BYTE memberLevel = 1;
        BYTE operatorFlag = 0;
        DWORD gmRights = 0;
        std::int64_t score = 0;
        DWORD wins = 0;
        DWORD losses = 0;
        DWORD draws = 0;
        DWORD flights = 0;
    };

    enum class Logon
    {
        Accept,  // success, then the room data after the room-ready packet, then finish
        Refuse,  // LOGON_SUB_FAILURE with refuseText
        Message, // LOGON_SUB_MESSAGE with messageTexts
        Close,   // closes the link without a word
        Silent,  // reads the request and says nothing
    };

    struct Script
    {
        Logon logon = Logon::Accept;
        std::string refuseText;
        std::string messageTexts[3];
        WORD tables = 10;
        WORD chairs = 3;
        WORD roomKind = 0;
        WORD serverType = 0;
        DWORD options = 0;
        std::vector<std::pair<WORD, std::string>> columns = {{60, "score"}};
        std::vector<User> users;                          // the own user first
        std::vector<std::pair<bool, bool>> tableStates;   // (locked, playing) per table
        bool seatRequests = true; // answer a sit-down with the own user's new status
        // When set: {game id, required version} sent as the version notice after the first
        // log-on success.
        std::optional<std::pair<DWORD, DWORD>> versionNotice;
    };

    explicit FakeRoomServer(Script script);
    ~FakeRoomServer();
    FakeRoomServer(const FakeRoomServer&) = delete;
    FakeRoomServer& operator=(const FakeRoomServer&) = delete;

    [[nodiscard]] WORD Port() const { return m_port; }
    // Any thread. Sends one packet to the connected room (false when none is connected).
    bool Send(WORD main, WORD sub, const std::vector<std::uint8_t>& body = {});
    // Any thread. Ends the room's link (the room sees the server close it).
    void CloseClient();
    // Stops the server thread and closes every socket. Idempotent.
    void Stop();

    [[nodiscard]] std::vector<RoomPacket> Received() const;
    [[nodiscard]] std::size_t CountReceived(WORD main, WORD sub) const;
    [[nodiscard]] std::optional<RoomPacket> LastReceived(WORD main, WORD sub) const;
    [[nodiscard]] int Connections() const { return m_connections.load(); }
    [[nodiscard]] bool ClientConnected() const;

    // The server's user record: the 104-byte fixed part and the text descriptors.
    [[nodiscard]] static std::vector<std::uint8_t> EncodeUser(const User& user);

private:
    void Run();
    void OnPacket(const RoomPacket& packet);
    bool SendLocked(WORD main, WORD sub, const std::vector<std::uint8_t>& body);
    void SendRoomData();

    Script m_script;
    int m_listen = -1;
    int m_client = -1;
    int m_wake[2] = {-1, -1};
    WORD m_port = 0;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex; // guards m_client writes and m_received
    std::vector<RoomPacket> m_received;
    bool m_roomDataSent = false;
    bool m_versionSent = false;
    std::thread m_thread;
};

} // namespace testkit
