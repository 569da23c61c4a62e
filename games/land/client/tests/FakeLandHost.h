// A fake frame for the game's event object, and a headless table that plays whole games of it
// against the local server's referee on a manual clock: no window, no network, no sleeps. Shared by
// the tests and the benchmarks.
#pragma once

#include "games/land/client/GameClientView.h"
#include "games/land/protocol/LandProtocol.h"
#include "platform/Clock.h"
#include "platform/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace clienttest
{

// One message the view sent through the fake frame. SendReady and SendServer leave the body empty,
// and sent keeps the sending order.
struct SentRecord
{
    WORD main;
    WORD sub;
    std::vector<BYTE> body;
};

class FakeHost : public land_client::ILandHost
{
public:
    // The clock is kept by reference, so it must outlive the host. Time moves only when the test
    // advances it.
    explicit FakeHost(const platform::ManualClock& clock) : m_clock(clock) {}

    // A running timer. A countdown ticks every 1000 ms until nothing remains, any other timer
    // fires once. dueMs is the clock time of the next tick, not of the end.
    struct Timer
    {
        WORD chair;
        UINT id;
        int remainingMs;
        bool countdown;
        std::uint64_t dueMs;
    };

    // ---- State the tests set and read ----
    WORD ownChair = 0;
    tagUserData* users[3] = {};
    tagUserData* ownUser = nullptr;
    bool watcher = false;
    bool watchPermitted = true;
    WORD genre = 0x01;
    WORD serverMode = 0;
    BYTE gameState = 0;
    int matchState = 0;
    bool chatVisible = false;
    bool queueVisible = false;
    bool soundOn = true;
    bool musicOn = true;
    bool allowLookon = false;
    std::vector<SentRecord> sent;
    std::vector<std::string> chat;
    std::vector<std::string> calls; // other frame calls in order
    std::deque<UINT> messages;      // posted form messages
    // Keyed by id alone, so two chairs can't run the same id at once.
    std::map<UINT, Timer> timers;

    // ---- ITableFrame ----
    WORD GetMeChairID() override { return ownChair; }
    const tagUserData* GetUserByChair(WORD chair) override { return chair < 3 ? users[chair] : nullptr; }
    bool IsWatcher() override { return watcher; }
    WORD GetGameGenre() override { return genre; }
    WORD GetServerMode() override { return serverMode; }
    int GetFlagLevel() override { return 1; }
    const char* GetFlagTitle() override { return nullptr; }
    bool StartGameTimer(WORD chair, UINT id, UINT ms, bool countdown) override
    {
        // The old timer of this id goes first, even when the new request is then refused: a start
        // with 0 ms returns false and still stops the running one.
        timers.erase(id);
        if (chair >= 3 || ms == 0)
            return false;
        // Started at clock 5000 with 30000 ms, a countdown is first due at 6000 and a plain timer
        // at 35000. A countdown shorter than a second still waits the full 1000 ms.
        timers[id] = Timer{chair, id, static_cast<int>(ms), countdown,
                           m_clock.NowMs() + (countdown ? 1000u : ms)};
        return true;
    }
    // True only if a timer of that id was running.
    bool StopGameTimer(UINT id) override { return timers.erase(id) > 0; }
    void FlashGameWindow() override {}
    bool IsChatVisible() override { return chatVisible; }
    void SetBubblePos(WORD, int, int) override {}
    void SetBubbleStyle(WORD, WORD) override {}
    void SwapAvatarSeats(bool) override {}
    void MoveAvatarSeat(int, int, int) override {}
    void SetAvatarStandIn(int, int, int, int, int) override {}

    // ---- ILandHost ----
    bool SendGame(WORD sub, const void* data, WORD size) override
    {
        const BYTE* p = static_cast<const BYTE*>(data);
        // The bytes are copied, so the caller's buffer may go afterwards. Null data is recorded as
        // an empty body whatever the size says.
        sent.push_back({land::MAIN_GAME, sub, std::vector<BYTE>(p, p + (p ? size : 0))});
        return true;
    }
    bool SendReady() override
    {
        sent.push_back({land::MAIN_FRAME, land::SUB_FRAME_READY, {}});
        return true;
    }
    bool SendServer(WORD main, WORD sub) override
    {
        sent.push_back({main, sub, {}});
        return true;
    }
    const tagUserData* GetOwnUser() override { return ownUser; }
    bool IsWatchPermitted() override { return watchPermitted; }
    BYTE GetGameState() override { return gameState; }
    void SetGameState(BYTE status) override { gameState = status; }
    int GetMatchState() override { return matchState; }
    void SetWatchOption(bool allow) override
    {
        allowLookon = allow;
        calls.push_back(std::string("watch ") + (allow ? "1" : "0"));
    }
    bool ReadAllowLookon() override { return allowLookon; }
    void SetCloseConfirmText(const char*) override {}
    void ConfirmExit() override { calls.push_back("confirm exit"); }
    void LeaveForNotStarting() override { calls.push_back("leave not started"); }
    void CloseApp() override { calls.push_back("close"); }
    void OpenPage(int kind) override { calls.push_back("page " + std::to_string(kind)); }
    void ShowQueueForm() override { queueVisible = true; }
    void HideQueueForm() override { queueVisible = false; }
    bool IsQueueFormVisible() override { return queueVisible; }
    void ShowReportDialog(bool show) override { calls.push_back(std::string("report ") + (show ? "1" : "0")); }
    void ShowSeatAvatar(WORD, bool) override {}
    void CloseMatchPanelOver(int x, int y, int w, int h) override
    {
        calls.push_back("close panel over " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) +
                        "x" + std::to_string(h));
    }
    void KeepMarqueeClearOf(int x, int y, int w, int h) override { marqueeClearOf = {x, y, w, h}; }
    void AddChatLine(const char* text) override
    {
        // The text is taken as GBK and kept as UTF-8 for comparing. If the conversion fails the
        // bytes are kept unchanged, and null becomes an empty line.
        chat.push_back(platform::GbkToUtf8(text ? text : "").value_or(text ? text : ""));
    }
    void ShowChat(bool show) override { chatVisible = show; }
    void MoveChat(int x, int y) override { chatPos = {x, y}; }
    void SizeChat(int height) override { chatHeight = height; }
    std::pair<int, int> chatPos{-1, -1}; // where the chat box was moved last
    int chatHeight = -1;                 // the chat box's last height
    std::vector<int> marqueeClearOf;     // the last rectangle the marquee strip keeps clear of
    void ShowUserList(bool) override {}
    void MoveButtonBar(int x, int y) override { buttonBar = {x, y}; }
    std::pair<int, int> buttonBar{-1, -1}; // where the button bar was moved last
    void SetMenuColours(const MenuColours& colours) override { menuColours = colours; }
    MenuColours menuColours;
    bool GetEnableSound() override { return soundOn; }
    bool GetEnableMusic() override { return musicOn; }
    void SetEnableSound(bool on) override { soundOn = on; }
    void SetEnableMusic(bool on) override { musicOn = on; }
    // Only queues the message number and drops both parameters. Nothing reaches the view until
    // PumpMessages runs.
    void PostGameMessage(UINT msg, WPARAM, LPARAM) override { messages.push_back(msg); }

    // Records of main 100 with that sub.
    [[nodiscard]] std::vector<SentRecord> SentGame(WORD sub) const
    {
        // Returns copies in sending order. The ready record is left out because its main is
        // MAIN_FRAME.
        std::vector<SentRecord> out;
        for (const SentRecord& r : sent)
        {
            if (r.main == land::MAIN_GAME && r.sub == sub)
                out.push_back(r);
        }
        return out;
    }

private:
    const platform::ManualClock& m_clock;
};

// Marks and effects as text.
class FakeEffects : public land_client::ILandEffects
{
public:
    // Holds the calls in order, but without a mark's position and kind.
    std::vector<std::string> log;
    void ShowMark(int mark, float, float, int) override { log.push_back("mark " + std::to_string(mark)); }
    void PlayEffect(int kind) override { log.push_back("effect " + std::to_string(kind)); }
    void ApplyLayout() override { log.push_back("layout"); }
    void StopEffects() override { log.push_back("stop"); }
    void KeepClearOf(GVNControl* control) override { keptClear = control; }
    GVNControl* keptClear = nullptr;
};

// Fires the due ticks of the fake frame's timers into the view, earliest first, handing the posted
// form messages to the view after each.
inline void PumpMessages(FakeHost& host, land_client::GameClientView& view)
{
    while (!host.messages.empty())
    {
        const UINT msg = host.messages.front();
        // Removed before delivery, so a message posted by the handler joins the end of the queue
        // and is delivered in this same call. A handler that always posts again would keep the
        // loop from ending.
        host.messages.pop_front();
        view.DeliverMessage(msg);
    }
}

inline void FireDueTimers(FakeHost& host, land_client::GameClientView& view, const platform::ManualClock& clock)
{
    // The clock is not moved here; the caller advances it first. The map is searched afresh each
    // round because the view may start or stop timers during a tick.
    for (;;)
    {
        auto due = host.timers.end();
        for (auto it = host.timers.begin(); it != host.timers.end(); ++it)
        {
            // The comparison is strict, so of two timers due at the same time the one with the
            // lower id fires first.
            if (it->second.dueMs <= clock.NowMs() && (due == host.timers.end() || it->second.dueMs < due->second.dueMs))
                due = it;
        }
        if (due == host.timers.end())
            return;
        // A copy, since the entry may be erased below or replaced by the view while the tick is
        // handled.
        const FakeHost::Timer t = due->second;
        int report = t.remainingMs;
        if (t.countdown)
        {
            // A countdown of 2500 ms started at 0 reports 1500 at 1000, 500 at 2000 and 0 at 3000,
            // and is then gone.
            report = t.remainingMs - 1000;
            if (report > 0)
            {
                due->second.remainingMs = report;
                // Counted from the previous due time and not from the present clock, so after a
                // jump of 3000 ms a long countdown delivers all three ticks in one call, each with
                // its own remaining time.
                due->second.dueMs += 1000;
            }
            else
            {
                report = 0;
                // Erased before the view is called, so a timer the view starts with the same id
                // during its last tick survives.
                host.timers.erase(due);
            }
        }
        else
        {
            // A plain timer reports the full time it was started with, not 0, as report is left
            // unchanged.
            host.timers.erase(due);
        }
        (void)view.OnGameTimer(t.chair, t.id, report, t.countdown);
        // Delivered before the next timer is chosen, so timers that a message starts or stops
        // already count in the next search.
        PumpMessages(host, view);
    }
}

} // namespace clienttest
