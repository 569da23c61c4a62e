// The room server program killed (SIGKILL) while three loopback players play games on trustee:
// every game is stored for all three or for none, and a game end a player has seen is stored.
#include "localserver/e2e/LocalServerProcess.h"

#include "net/packet/PacketHeader.h"
#include "platform/ByteWriter.h"
#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"
#include "testkit/PacketWire.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Short steps, the server plays trustee seats at once, no computer players.
constexpr const char* kIni = R"([room]
id=1
name=kill
port=0
tables=2
openAccounts=1
startBeans=1000
chatIntervalMs=0
heartbeatMs=10000
deadLinkMs=60000
robotWaitMs=3600000
maxConnections=16

[game]
baseScore=1
stepSeconds=5
readySeconds=30
trusteeDelaySeconds=0
trusteeGraceMs=0
timeoutLimit=1
doubling=1
robotDelayMs=0
dealMs=0
)";

// The players take three ids in a row, 30001 to 30003. The test relies on this when it adds up the
// stored scores.
constexpr DWORD kFirstUser = 30001;

// A loopback player: logs on, sits at table 0, gets ready, puts itself on trustee at every deal
// and gets ready again after every game end.
struct Player
{
    int fd = -1;
    DWORD userId = 0;
    WORD chair = 0;
    // Bytes received but not yet handled. TCP may split a packet anywhere, so an incomplete tail
    // waits here for the next read.
    std::vector<std::uint8_t> in;
    // Game ends this player has read from its socket, which is what the database is later held
    // against.
    int gameEnds = 0;
    // Set at the first seated status, so later status packets do not announce readiness again;
    // from then on game ends do that.
    bool ready = false;

    void Send(WORD main, WORD sub, const std::vector<std::uint8_t>& body = {})
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test. The result is dropped, as a lost link shows up in PlayUntil.
        const auto bytes = testkit::EncodeWirePacket(1, 0, main, sub, body);
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Each answer triggers the server's next step: log-on success brings room ready, log-on finish
    // brings the seat request, and the player's own seated status brings the first ready.
    // Keepalives are sent back unchanged.
    void OnPacket(WORD main, WORD sub, const std::uint8_t* body, std::size_t size)
    {
        if (main == room::ROOM_MAIN_LOGON && sub == room::LOGON_SUB_SUCCESS)
            Send(room::ROOM_MAIN_USER, room::USER_SUB_ROOM_READY);
        else if (main == room::ROOM_MAIN_LOGON && sub == room::LOGON_SUB_FINISH)
            Send(room::ROOM_MAIN_USER, room::USER_SUB_SIT_DOWN, room::EncodeSeatRequest(0, chair, "", false));
        else if (main == room::ROOM_MAIN_USER && sub == room::USER_SUB_USER_STATUS && size >= 9)
        {
            // The id fills the first four bytes and the status is at offset 8, hence the minimum
            // of 9. The bytes are copied because body points into a packet buffer with no promised
            // alignment. Status packets about the other players fail the id check.
            DWORD id = 0;
            std::memcpy(&id, body, 4);
            if (id == userId && body[8] == USER_SEATED && !ready)
            {
                ready = true;
                Send(101, 1, {1});
                Send(101, 2);
            }
        }
        else if (main == 100 && sub == 100)
            Send(100, 4, {0, 0, 1, 0});
        else if (main == 100 && sub == 105)
        {
            // Counted before the answer goes out. PlayUntil asks its condition only after this
            // method returns, so the ready for the next game has been sent by then.
            ++gameEnds;
            Send(101, 2);
        }
        else if (main == room::ROOM_MAIN_KEEPALIVE)
            Send(main, sub, std::vector<std::uint8_t>(body, body + size));
    }
};

// Drives all three connections from one thread. The constructor connects and sends the log-on
// requests; everything after that happens inside PlayUntil, so the players answer nothing between
// calls.
class Table
{
public:
    explicit Table(int port)
    {
        for (std::size_t i = 0; i < m_players.size(); ++i)
        {
            Player& p = m_players[i];
            p.userId = kFirstUser + static_cast<DWORD>(i);
            p.chair = static_cast<WORD>(i);
            // SOCK_CLOEXEC keeps these sockets from being inherited by a program started later.
            p.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // connect stands before the && so that it runs for every player; one failure keeps
            // m_connected false for good.
            m_connected = ::connect(p.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && m_connected;
            room::tagRoomStartInfo info;
            info.userId = p.userId;
            std::strcpy(info.logonText, "kill");
            p.Send(room::ROOM_MAIN_LOGON, room::LOGON_SUB_REQUEST_EX, room::EncodeLogon(info));
        }
    }
    ~Table()
    {
        for (Player& p : m_players)
            ::close(p.fd);
    }
    [[nodiscard]] bool Connected() const { return m_connected; }
    // Reads and answers packets until `done` (checked after every packet) or the bound.
    bool PlayUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
    {
        const auto end = Clock::now() + bound;
        std::array<pollfd, 3> fds{};
        std::uint8_t buffer[16384];
        while (Clock::now() < end)
        {
            for (std::size_t i = 0; i < fds.size(); ++i)
                fds[i] = {m_players[i].fd, POLLIN, 0};
            // The wait is cut to 50 ms so that the time bound is looked at even when nothing
            // arrives. A bound shorter than that can be overrun by about as much on a silent link.
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (std::size_t i = 0; i < fds.size(); ++i)
            {
                if (!(fds[i].revents & POLLIN))
                    continue;
                Player& p = m_players[i];
                const ssize_t got = ::recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                // 0 means the server closed the connection and a negative value is an error.
                // Either ends the play without asking the condition again.
                if (got <= 0)
                    return false;
                p.in.insert(p.in.end(), buffer, buffer + got);
                std::size_t at = 0;
                // One read may bring several packets, so all complete ones are handled; `at` is
                // the offset of the first byte not yet handled. 12 is the size of the header.
                while (p.in.size() - at >= 12)
                {
                    const WORD size = static_cast<WORD>(p.in[at] | p.in[at + 1] << 8);
                    // The size includes the header, so a value under 12 would make the body length
                    // below wrap around. A packet of 20 bytes with only 15 received waits for the
                    // other 5.
                    if (size < 12 || p.in.size() - at < size)
                        break;
                    const WORD main = static_cast<WORD>(p.in[at + 8] | p.in[at + 9] << 8);
                    const WORD sub = static_cast<WORD>(p.in[at + 10] | p.in[at + 11] << 8);
                    p.OnPacket(main, sub, p.in.data() + at + 12, size - 12u);
                    at += size;
                    if (done())
                    {
                        // Handled packets are removed before returning as well, or the next call
                        // would handle them again and count a game end twice.
                        p.in.erase(p.in.begin(), p.in.begin() + static_cast<std::ptrdiff_t>(at));
                        return true;
                    }
                }
                p.in.erase(p.in.begin(), p.in.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        return done();
    }
    std::array<Player, 3>& Players() { return m_players; }

private:
    std::array<Player, 3> m_players;
    bool m_connected = true;
};

struct Stored
{
    long long games = 0;
    long long score = 0;
};

// Opened read-only, so the check cannot create or change the file. If the file, the table or the
// row cannot be read, the result stays 0 and 0, which fails the test once the player has seen a
// game end.
Stored ReadStored(const std::string& database, DWORD userId)
{
    Stored s;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT wins + losses, score FROM totals WHERE user_id = ?", -1, &q, nullptr) ==
            SQLITE_OK)
        {
            sqlite3_bind_int64(q, 1, userId);
            if (sqlite3_step(q) == SQLITE_ROW)
                s = {sqlite3_column_int64(q, 0), sqlite3_column_int64(q, 1)};
            sqlite3_finalize(q);
        }
    }
    // Also reached when opening failed, since SQLite usually hands out a handle even then.
    sqlite3_close(db);
    return s;
}

TEST(TotalsKill, AKilledServerLeavesEveryGameCountedForAllItsPlayersOrNone)
{
    const char* program = std::getenv("LOCALSERVER_PROGRAM");
    ASSERT_NE(program, nullptr) << "LOCALSERVER_PROGRAM names the server program";
    testkit::TempFolder folder("totals-kill");
    const std::string ini = folder / "room.ini";
    const std::string database = folder / "totals.sqlite";
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the server starts.
    std::ofstream(ini) << kIni;

    // Summed over the rounds, because the database lives on while every new Table counts from 0.
    // For player 0 that makes at least 2, then 3, then 5.
    int seen[3] = {};
    // Killed the moment a game end reaches a player, then at a moment in the middle of play.
    for (const bool atGameEnd : {true, false, true})
    {
        SCOPED_TRACE(atGameEnd ? "killed at a game end" : "killed during play");
        std::string error;
        // Each round opens the same database, so the second and third servers start on a file left
        // by a killed one.
        auto server = e2e::LocalServerProcess::Start(program, ini, database, 30s, error);
        ASSERT_TRUE(server) << error;
        Table table(server->Port());
        ASSERT_TRUE(table.Connected());
        auto& players = table.Players();
        if (atGameEnd)
            ASSERT_TRUE(table.PlayUntil([&] { return players[0].gameEnds == 2; }, 60s)) << "two games are played";
        else
        {
            // After one finished game the next call gets a condition that is never true, so it
            // just plays on for a short time and the kill is not tied to a game end.
            ASSERT_TRUE(table.PlayUntil([&] { return players[0].gameEnds == 1; }, 60s));
            (void)table.PlayUntil([] { return false; }, 7ms);
        }
        server->Kill();
        // Read only after the kill, so this server can no longer write. Player 0's count is the
        // measure for the other two.
        const Stored first = ReadStored(database, kFirstUser);
        for (std::size_t i = 0; i < players.size(); ++i)
        {
            seen[i] += players[i].gameEnds;
            const Stored s = ReadStored(database, players[i].userId);
            EXPECT_EQ(s.games, first.games) << "player " << i << ": the same games for all three";
            // At least, not equal: a game may be stored while its end packet is still unread by
            // this player.
            EXPECT_GE(s.games, seen[i]) << "player " << i << ": every game end seen is stored";
        }
        // The scores of one game cancel out. With 4, -2 and -2, losing one of the -2 rows would
        // leave a sum of 2.
        EXPECT_EQ(ReadStored(database, kFirstUser).score + ReadStored(database, kFirstUser + 1).score +
                      ReadStored(database, kFirstUser + 2).score,
                  0)
            << "whole games only";
    }
}

} // namespace
