// Runs of server records, scenes, timer ticks and button clicks into the game's event object on
// the recording engine (no pictures). Input: a series of steps, each
//   BYTE op, BYTE a, BYTE b, WORD size (little-endian), then size bytes of data.
// op % 4: 0 a game record (sub from a table of the game's subs by a, or a + b * 256 when a >= 16),
// 1 a scene of status (0, 100, 101, 102 or b) by a, 2 a timer tick (id a % 10, chair b % 4,
// remaining from the data), 3 a click on the table's button a or a form message 1284 + b % 7.
#include "engine/Skorv.h"
#include "engine/testing/RecordingBackends.h"
#include "games/land/client/tests/FakeLandHost.h"
#include "games/land/resource/ResCenter.h"
#include "games/land/resource/SoundManager.h"
#include "games/land/table/LandChairTable.h"
#include "gui/Plessor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

constexpr WORD kSubs[16] = {land::LAND_S_TRUSTEE,      land::LAND_S_DEAL,          land::LAND_S_CALL,
                            land::LAND_S_PLAY_BEGIN,   land::LAND_S_OUT_CARDS,     land::LAND_S_PASS,
                            land::LAND_S_GAME_END,     land::LAND_S_LANDLORD,      land::LAND_S_REPLACE_HAND,
                            land::LAND_S_TIMEOUT_LIMIT, land::LAND_S_PLAY_FLAG,    land::LAND_S_CLOSE,
                            land::LAND_F_MATCH_REFRESH, land::LAND_F_MATCH_INFO,   land::LAND_S_OUT_CARDS,
                            land::LAND_S_PASS};
constexpr BYTE kStatuses[4] = {0, 100, 101, 102};

Skorv* Engine()
{
    static Skorv* engine = []
    {
        engine::testing::InstallRecordingBackends();
        Skorv* e = SkorvCreate(ENGINE_VERSION);
        e->SetBoolState(ES_SPLASH_LOGO, false);
        e->SetBoolState(ES_WINDOW_MODE, true);
        (void)e->Initiate();
        return e;
    }();
    return engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)Engine();
    ResCenter center;
    center.SetMessageBox([](const char*, const char*) {});
    SoundManager sounds;
    LandChairTable chairs;
    platform::ManualClock clock;
    clienttest::FakeHost host(clock);
    clienttest::FakeEffects effects;
    tagUserData users[3] = {};
    for (WORD chair = 0; chair < 3; ++chair)
    {
        users[chair].gender = static_cast<BYTE>(chair & 1);
        users[chair].status = USER_SEATED;
        std::memcpy(users[chair].nickname, "abcdefghijklmnopqrstuvwxyz012345", sizeof users[chair].nickname);
        host.users[chair] = &users[chair];
    }
    host.ownUser = &users[0];
    {
        land_client::ClientServices s;
        s.resources = &center;
        s.sounds = &sounds;
        s.chairs = &chairs;
        s.host = &host;
        s.effects = &effects;
        s.random = [] { return 1; };
        s.attachResources = false;
        land_client::GameClientView view(s);
        (void)view.OnInit(false);
        for (WORD chair = 0; chair < 3; ++chair)
            view.OnUserCome(&users[chair], chair, false, host.genre, "L");
        std::size_t at = 0;
        while (at + 5 <= size)
        {
            const BYTE op = data[at];
            const BYTE a = data[at + 1];
            const BYTE b = data[at + 2];
            std::size_t n = static_cast<std::size_t>(data[at + 3] | data[at + 4] << 8);
            at += 5;
            n = std::min(n, size - at);
            const std::uint8_t* body = n ? data + at : nullptr;
            at += n;
            switch (op % 4)
            {
            case 0:
                (void)view.OnGamePacket(a < 16 ? kSubs[a] : static_cast<WORD>(a + b * 256), body, static_cast<WORD>(n));
                break;
            case 1:
                (void)view.OnScenePacket(a < 4 ? kStatuses[a] : b, false, body, static_cast<WORD>(n));
                break;
            case 2:
            {
                int remaining = 0;
                if (n >= 2)
                    remaining = (body[0] | body[1] << 8) * 10;
                (void)view.OnGameTimer(static_cast<WORD>(b % 4), static_cast<UINT>(a % 10), remaining, true);
                break;
            }
            default:
                if (a < GamePlayView::kButtonCount)
                    view.Table().GetButton(static_cast<GamePlayView::Button>(a)).m_evLButtonUp.Fire();
                else
                    view.DeliverMessage(static_cast<UINT>(1284 + b % 7));
                break;
            }
            clienttest::PumpMessages(host, view);
        }
        view.Shutdown();
    }
    if (Plessor* gui = CreateGUI())
        gui->Cleanup();
    return 0;
}
