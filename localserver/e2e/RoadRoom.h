// What the room road tests share: the room their server runs, the lobby's event sink and a
// player's room set up the way the lobby sets it up.
#pragma once

#include "room/ctrl/RoomView.h"

#include "platform/Paths.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e
{

// The [room] section of the server: land at four tables, open accounts that start with 1,000
// beans, no pause between chat lines and no wait for computer players. A test adds its own
// [game] section and whatever else its server serves.
inline constexpr const char* kRoadRoomIni = R"([room]
id=1
name=测试房间
port=0
tables=4
gameId=1
program=land
openAccounts=1
startBeans=1000
chatIntervalMs=0
heartbeatMs=10000
deadLinkMs=60000
robotWaitMs=0
maxConnections=64

)";

// The lobby's side of a room: records the code of every room event.
class EventSink final : public room::IGameRoomSink
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    void OnRoomEvent(const room::tagRoomEvent* e) override { codes.push_back(e->code); }
    [[nodiscard]] bool Closed() const
    {
        return std::count(codes.begin(), codes.end(), DWORD{room::kRoomEventClosed}) != 0;
    }
    std::vector<DWORD> codes;
};

// A player's room: trace and data in `own`, the room library and the programs in `library` (the
// program folder when empty), and land under the dummy drivers with its settings in `own` and
// its pictures saved in `shots` (none when empty). land writes the task lines its marquee is
// given to `own`/tasks.txt.
inline room::RoomViewEnv PlayerRoomEnv(platform::IUiDispatcher& ui, const platform::IClock& clock,
                                       const std::filesystem::path& own, const std::string& shots = {},
                                       const std::string& library = {})
{
    room::RoomViewEnv env;
    env.ui = &ui;
    env.clock = &clock;
    env.libraryFolder = library.empty() ? platform::ProgramFolder() : library;
    env.traceFolder = own.string();
    env.localDataFolder = own.string();
    env.gameEnv = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + (own / "config").string(),
                   "XDG_STATE_HOME=" + (own / "state").string(), "XDG_DATA_HOME=" + (own / "data").string(),
                   "LAND_TASKS_FILE=" + (own / "tasks.txt").string()};
    if (!shots.empty())
        env.gameEnv.push_back("LAND_SCREENSHOT_DIR=" + shots);
    return env;
}

} // namespace e2e
