// The room launcher's command line and the start record it fills for the room library.
#pragma once

#include "room/core/RoomTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace launcher
{

// Where the room is and who enters it.
struct LaunchOptions
{
    std::string host = "127.0.0.1"; // the room server's address
    WORD port = 0;                  // the room server's port (required)
    DWORD userId = 20001;           // the player; a guest of an open room
    std::string logonText = "guest"; // the account's ticket (open rooms take any text)
    std::string roomName = "欢乐斗地主 本地房间"; // UTF-8, shown on the window
    std::string game = "land";      // the game program's name (a plain file name)
    int width = 1024;               // the room window's client size
    int height = 700;
};

// Reads `--port N [--host A] [--user ID] [--ticket T] [--room NAME] [--game NAME]
// [--size WxH]`. Nothing, with `error` set, for an unknown, missing or out-of-range value.
[[nodiscard]] std::optional<LaunchOptions> ParseLaunchOptions(const std::vector<std::string>& args,
                                                              std::string& error);

// Fills the start record the way the lobby does for one room of the local server. False, with
// `error` set, when a text does not fit its field or has no code page 936 form. The sink and the
// lobby pointers are left for the caller.
[[nodiscard]] bool FillStartInfo(const LaunchOptions& options, room::tagRoomStartInfo& info, std::string& error);

} // namespace launcher
