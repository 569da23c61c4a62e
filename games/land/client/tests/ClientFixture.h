// The game's event object on the recording engine with a fake frame: every record sent, chat line,
// timer and form message is kept; timers run on a manual clock.
#pragma once

#include "games/land/client/GameClientView.h"
#include "games/land/protocol/LandProtocol.h"
#include "games/land/table/tests/TableSceneFixture.h"
#include "platform/Clock.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace clienttest
{

struct SentRecord
{
    WORD main;
    WORD sub;
    std::vector<BYTE> body;
};

class FakeHost : public land_client::ILandHost
{
public:
    explicit FakeHost(const platform::ManualClock& clock) : m_clock(clock) {}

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
        timers.erase(id);
        if (chair >= 3 || ms == 0)
            return false;
        timers[id] = Timer{chair, id, static_cast<int>(ms), countdown,
                           m_clock.NowMs() + (countdown ? 1000u : ms)};
        return true;
    }
    bool StopGameTimer(UINT id) override { return timers.erase(id) > 0; }
    void FlashGameWindow() override {}
    bool IsChatVisible() override { return chatVisible; }
    void SetBubblePos(WORD, int, int) override {}
    void SetBubbleStyle(WORD, WORD) override {}
    void SwapAvatarSeats(bool) override {}
    void MoveAvatarSeat(int, int, int) override {}

    // ---- ILandHost ----
    bool SendGame(WORD sub, const void* data, WORD size) override
    {
        const BYTE* p = static_cast<const BYTE*>(data);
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
    void CloseApp() override { calls.push_back("close"); }
    void OpenPage(int kind) override { calls.push_back("page " + std::to_string(kind)); }
    void ShowQueueForm() override { queueVisible = true; }
    void HideQueueForm() override { queueVisible = false; }
    bool IsQueueFormVisible() override { return queueVisible; }
    void ShowReportDialog(bool show) override { calls.push_back(std::string("report ") + (show ? "1" : "0")); }
    void ShowSeatAvatar(WORD, bool) override {}
    void AddChatLine(const char* text) override
    {
        chat.push_back(platform::GbkToUtf8(text ? text : "").value_or(text ? text : ""));
    }
    void ShowChat(bool show) override { chatVisible = show; }
    void ShowUserList(bool) override {}
    bool GetEnableSound() override { return soundOn; }
    bool GetEnableMusic() override { return musicOn; }
    void SetEnableSound(bool on) override { soundOn = on; }
    void SetEnableMusic(bool on) override { musicOn = on; }
    void PostGameMessage(UINT msg, WPARAM, LPARAM) override { messages.push_back(msg); }

    // Records of main 100 with that sub.
    [[nodiscard]] std::vector<SentRecord> SentGame(WORD sub) const
    {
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
    std::vector<std::string> log;
    void ShowMark(int mark, float, float, int) override { log.push_back("mark " + std::to_string(mark)); }
    void PlayEffect(int kind) override { log.push_back("effect " + std::to_string(kind)); }
};

class ClientTest : public tabletest::TableSceneTest
{
protected:
    void SetUp() override
    {
        tabletest::TableSceneTest::SetUp();
        land_client::ClientServices s;
        s.resources = &m_center;
        s.sounds = &m_sounds;
        s.chairs = &m_chairs;
        s.host = &m_host;
        s.roles = &m_roles;
        s.effects = &m_effects;
        s.random = [] { return 0; };
        s.attachResources = false;
        m_view = std::make_unique<land_client::GameClientView>(s);
        ASSERT_TRUE(m_view->OnInit(false));
    }

    void TearDown() override
    {
        if (m_view)
            m_view->Shutdown();
        m_view.reset();
        tabletest::TableSceneTest::TearDown();
    }

    // Three users at the table through the frame's arrivals; the own chair is 0.
    void Seat(BYTE status = USER_PLAYING)
    {
        for (WORD chair = 0; chair < 3; ++chair)
        {
            m_players[chair] = tabletest::MakeUser(chair == 0 ? "me" : chair == 1 ? "right" : "left",
                                                   static_cast<BYTE>(chair == 2 ? 0 : 1), status);
            m_host.users[chair] = &m_players[chair];
            m_view->OnUserCome(&m_players[chair], chair, false, m_host.genre, "L1");
        }
        m_host.ownUser = &m_players[0];
    }

    // Delivers the posted form messages as the GUI manager would.
    void PumpMessages()
    {
        while (!m_host.messages.empty())
        {
            const UINT msg = m_host.messages.front();
            m_host.messages.pop_front();
            m_view->DeliverMessage(msg);
        }
    }

    // Fires every timer tick that is due by the clock, earliest first.
    void FireDueTimers()
    {
        for (;;)
        {
            auto due = m_host.timers.end();
            for (auto it = m_host.timers.begin(); it != m_host.timers.end(); ++it)
            {
                if (it->second.dueMs <= m_clock.NowMs() && (due == m_host.timers.end() || it->second.dueMs < due->second.dueMs))
                    due = it;
            }
            if (due == m_host.timers.end())
                return;
            FakeHost::Timer t = due->second;
            int report = t.remainingMs;
            if (t.countdown)
            {
                report = t.remainingMs - 1000;
                if (report > 0)
                {
                    due->second.remainingMs = report;
                    due->second.dueMs += 1000;
                }
                else
                {
                    report = 0;
                    m_host.timers.erase(due);
                }
            }
            else
            {
                m_host.timers.erase(due);
            }
            (void)m_view->OnGameTimer(t.chair, t.id, report, t.countdown);
            PumpMessages();
        }
    }

    // Runs one timer of the view until its last tick (or until it is gone).
    void RunTimer(UINT id)
    {
        for (int guard = 0; guard < 100 && m_host.timers.count(id); ++guard)
        {
            m_clock.Advance(std::chrono::milliseconds(m_host.timers[id].dueMs - m_clock.NowMs()));
            FireDueTimers();
        }
    }

    template <class Record> bool Packet(WORD sub, const Record& record)
    {
        return m_view->OnGamePacket(sub, &record, static_cast<WORD>(sizeof record));
    }

    platform::ManualClock m_clock;
    FakeHost m_host{m_clock};
    FakeEffects m_effects;
    tagUserData m_players[3] = {};
    std::unique_ptr<land_client::GameClientView> m_view;
};

} // namespace clienttest
