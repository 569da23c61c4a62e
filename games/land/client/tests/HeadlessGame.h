// Whole games of the game's event object against the local server's referee, on a manual clock:
// the referee plays the server's side of both main commands for chair 0 (the game) and plays
// chairs 1 and 2 itself. Every record the game sends is checked by the referee's card rules.
#pragma once

#include "games/land/client/tests/FakeLandHost.h"
#include "localserver/referee/LandReferee.h"

namespace clienttest
{

class HeadlessGame final : public localserver::IRefereeSink
{
public:
    HeadlessGame(land_client::GameClientView& view, FakeHost& host, platform::ManualClock& clock,
                 localserver::RefereeSettings settings, std::uint32_t seed, tagUserData* ownUser)
        : m_view(view), m_host(host), m_clock(clock), m_ownUser(ownUser), m_referee(*this, clock, settings, seed)
    {
        m_referee.SetSeatControl(1, localserver::SeatControl::Robot);
        m_referee.SetSeatControl(2, localserver::SeatControl::Robot);
    }

    // ---- IRefereeSink ----
    void SendToChair(WORD chair, WORD main, WORD sub, const std::vector<std::uint8_t>& body) override
    {
        if (chair == 0)
            m_toClient.push_back({main, sub, body});
        if (chair == 0 && main == land::MAIN_GAME && body.size() >= 6 &&
            ((sub == land::LAND_S_OUT_CARDS && body[4] == 0 && body[5] == 0) ||
             (sub == land::LAND_S_PASS && body[2] == 0 && body[3] == 0)))
            ++ownMoves;
    }
    void OnGameEnd(const localserver::LandGameResult&) override { ++gamesEnded; }

    // Hands every queued record to its side until both queues are empty; false when they never
    // settle.
    bool Pump()
    {
        for (int guard = 0; guard < 10000; ++guard)
        {
            if (!m_toClient.empty())
            {
                const Pending p = m_toClient.front();
                m_toClient.pop_front();
                const WORD size = static_cast<WORD>(p.body.size());
                if (p.main == land::MAIN_GAME)
                    refusedRecords += !m_view.OnGamePacket(p.sub, p.body.data(), size);
                else if (p.main == land::MAIN_FRAME && p.sub == 100 && !p.body.empty())
                    m_sceneStatus = p.body[0];
                else if (p.main == land::MAIN_FRAME && p.sub == land::SUB_FRAME_SCENE)
                    refusedRecords += !m_view.OnScenePacket(m_sceneStatus, false, p.body.data(), size);
                PumpMessages(m_host, m_view);
                continue;
            }
            if (m_forwarded < m_host.sent.size())
            {
                const SentRecord r = m_host.sent[m_forwarded++];
                if (r.main == land::MAIN_GAME)
                {
                    const auto v = m_referee.OnClientRecord(0, r.sub, r.body.data(), r.body.size());
                    badMoves += v == localserver::RefereeVerdict::Illegal || v == localserver::RefereeVerdict::Malformed;
                }
                else if (r.main == land::MAIN_FRAME && r.sub == land::SUB_FRAME_READY && !m_referee.IsPlaying())
                {
                    if (m_ownUser)
                        m_ownUser->status = USER_READY;
                    (void)m_referee.StartGame();
                }
                continue;
            }
            return true;
        }
        return false;
    }

    // Advances the clock to the next thing that happens on either side; false when nothing is due.
    bool Step()
    {
        std::uint64_t next = m_referee.NextDeadlineMs();
        for (const auto& [id, t] : m_host.timers)
            next = std::min<std::uint64_t>(next, t.dueMs);
        if (next == UINT64_MAX)
            return false;
        if (next > m_clock.NowMs())
            m_clock.Advance(std::chrono::milliseconds(next - m_clock.NowMs()));
        // By default the game's own clock acts first when both run out together, as a server that
        // gives the player the whole step would see it. With serverFirst the server's clock wins,
        // as it does when its records reach the game late (the game's clock starts on arrival).
        bool ok = true;
        if (serverFirst)
        {
            (void)m_referee.Tick();
            ok = Pump();
        }
        FireDueTimers(m_host, m_view, m_clock);
        ok = Pump() && ok;
        if (!serverFirst)
        {
            (void)m_referee.Tick();
            ok = Pump() && ok;
        }
        return ok;
    }

    // Plays until the result form shows after a finished game; each step runs afterStep (may be
    // empty). False when that takes more than the step bound.
    bool PlayToResult(const std::function<void()>& afterStep = {})
    {
        for (int step = 0; step < 5000; ++step)
        {
            if (m_view.Result() && m_view.Result()->IsVisible() && !m_referee.IsPlaying())
                return true;
            if (!Step())
                return false;
            if (afterStep)
                afterStep();
        }
        return false;
    }

    [[nodiscard]] localserver::CLandReferee& Referee() { return m_referee; }
    [[nodiscard]] bool Settled() const { return m_toClient.empty() && m_forwarded == m_host.sent.size(); }

    bool serverFirst = false; // the server's clock runs out before the game's on a tie
    int gamesEnded = 0;
    int ownMoves = 0;       // plays and passes of chair 0 the server announced, whoever made them
    int badMoves = 0;       // records the referee found illegal or malformed
    int refusedRecords = 0; // referee records the game refused

private:
    struct Pending
    {
        WORD main;
        WORD sub;
        std::vector<std::uint8_t> body;
    };

    land_client::GameClientView& m_view;
    FakeHost& m_host;
    platform::ManualClock& m_clock;
    tagUserData* m_ownUser;
    std::deque<Pending> m_toClient;
    std::size_t m_forwarded = 0;
    BYTE m_sceneStatus = 0;
    localserver::CLandReferee m_referee;
};

} // namespace clienttest
