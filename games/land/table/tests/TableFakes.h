// Fakes of the table's host interfaces and a layout fixture shared by the seat-panel and scene tests.
#pragma once

#include "games/land/resource/ResCenter.h"
#include "games/land/table/LandChairTable.h"
#include "games/land/table/TableHost.h"
#include "testkit/TempFolder.h"

#include <cstring>
#include <string>
#include <vector>

namespace tabletest
{

// The fakes answer the table's queries from public fields and write many of its commands as text
// lines into a log. A test sets the fields, drives the scene and compares the log, where order
// matters as much as content. FakeFrame and FakeRoles keep separate logs, so the order of calls
// between the two is not recorded. MakeUser builds the records that FakeFrame's user pointers
// refer to; the fake does not own them, so the test must keep them alive.
class FakeFrame : public ITableFrame
{
public:
    WORD ownChair = 0;
    tagUserData* users[3] = {};
    bool watcher = false;
    WORD genre = 0x01;
    WORD serverMode = 0;
    int flagLevel = 1;
    const char* flagTitle = nullptr;
    bool chatVisible = false;
    std::vector<std::string> log; // timers, flashes, bubbles and avatar moves in call order

    WORD GetMeChairID() override { return ownChair; }
    const tagUserData* GetUserByChair(WORD chair) override { return chair < 3 ? users[chair] : nullptr; }
    bool IsWatcher() override { return watcher; }
    WORD GetGameGenre() override { return genre; }
    WORD GetServerMode() override { return serverMode; }
    int GetFlagLevel() override { return flagLevel; }
    const char* GetFlagTitle() override { return flagTitle; }
    bool StartGameTimer(WORD chair, UINT id, UINT ms, bool countdown) override
    {
        log.push_back("timer " + std::to_string(chair) + " " + std::to_string(id) + " " + std::to_string(ms) +
                      (countdown ? " down" : ""));
        return true;
    }
    bool StopGameTimer(UINT id) override
    {
        log.push_back("stop " + std::to_string(id));
        return true;
    }
    void FlashGameWindow() override { log.push_back("flash"); }
    bool IsChatVisible() override { return chatVisible; }
    void SetBubblePos(WORD seat, int x, int y) override
    {
        log.push_back("bubble " + std::to_string(seat) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void SetBubbleStyle(WORD, WORD) override {}
    void SwapAvatarSeats(bool swapped) override { log.push_back(swapped ? "swap" : "noswap"); }
    void MoveAvatarSeat(int seat, int x, int y) override
    {
        log.push_back("avatar " + std::to_string(seat) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void SetAvatarStandIn(int, int, int, int, int) override {}
};

class FakeRoles : public IRoleAnimations
{
public:
    // Set by the test; PlayRole and StopRole leave it alone, so a seat does not become busy by
    // playing a role.
    bool busy[3] = {};
    std::vector<std::string> log;

    bool IsSeatBusy(WORD seat) override { return seat < 3 && busy[seat]; }
    void StopRole(WORD seat, int next) override
    {
        log.push_back("stop " + std::to_string(seat) + " " + std::to_string(next));
    }
    void PlayRole(int next, int type, WORD seat, float x, float y) override
    {
        // The line puts type before next, the reverse of the parameters: next 0, type 3, seat 1 at
        // (12.9, 40) gives "play 1 3>0 @12,40". The casts drop the fraction.
        log.push_back("play " + std::to_string(seat) + " " + std::to_string(type) + ">" + std::to_string(next) +
                      " @" + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    }
    bool ShowRoleFigure(WORD seat, int role, float, float) override
    {
        // The position is left out of the line, and the true result reports the figure as shown.
        log.push_back("figure " + std::to_string(seat) + " " + std::to_string(role));
        return true;
    }
    void MoveSeat(WORD seat, float x, float y) override
    {
        log.push_back("move " + std::to_string(seat) + " @" + std::to_string(static_cast<int>(x)) + "," +
                      std::to_string(static_cast<int>(y)));
    }
    // The false result leaves the four outputs unwritten, so a caller must not read them.
    bool GetFigureBox(WORD, float*, float*, float*, float*) override { return false; }
};

// A user record with a nickname, a gender and a status.
inline tagUserData MakeUser(const char* nickname, BYTE gender = 1, BYTE status = USER_PLAYING)
{
    // Value initialisation zeroes the whole record, so fields not set below read as zero.
    tagUserData u{};
    std::strncpy(u.nickname, nickname, sizeof u.nickname);
    u.gender = gender;
    u.status = status;
    // Score and beans differ, so a drawn or logged number tells which of them it came from.
    u.score = 1234;
    u.beans = 56789;
    std::strncpy(u.province, "GD", sizeof u.province);
    return u;
}

} // namespace tabletest
