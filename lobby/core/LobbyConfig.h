// The lobby's process-wide settings and the files they come from: lobbyconfig.xml, the client
// configuration `cfg`, and the last log-in time in `lobbylog`.
#pragma once

#include "lobby/core/LobbyPaths.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace lobby
{

// The settings with their defaults. Texts are code page 936.
struct LobbyConfig
{
    std::uint16_t bossKey = 635;   // hot-key word: low byte the key, high byte 1 Shift, 2 Control, 4 Alt
    std::int32_t closePane = 0;    // non-zero: the close box exits; 0: it hides the lobby to the tray
    std::int32_t netLine = 2;      // 0 or 1: the line the net-line test chose; 2: not tested yet
    std::int32_t ipMode = 0;       // not stored
    bool firstOpen = true;
    bool exitTips = true;
    bool guestTips = true;
    bool logonUser = false;        // a member has logged in on this computer
    bool showFlashPlayer = true;   // sent as `logoned`; cleared after the first page after log-in
    bool guestTipsText = false;    // set by the tips window; not stored
    std::int32_t platId = 3;
    std::int32_t clientId = 0;
    std::int32_t tnid = 0;
    std::string clientText;        // at most 63 bytes
    std::string brandTitle = "\xD3\xCE\xCF\xB7\xB4\xF3\xCC\xFC"; // 游戏大厅
    std::int32_t skinHue = 0;        // -180..180
    std::int32_t skinSaturation = 100; // 0..200
    std::int32_t skinLightness = 0;  // -100..100
    std::int32_t skinTexture = 0;
    bool debug = false;     // cfg [system] debug is 1
    bool webLogon = true;   // cfg [logon] IIS is 1 (its default)
    // cfg [init], for the upgrade check.
    std::string startName;
    std::string className;
    std::int32_t boldUrl = 0;
    // cfg [web] CheckText: the text behind the user id in web signatures.
    std::string checkText;
};

// Reads cfg's `debug` and `IIS` (every time), then lobbyconfig.xml in `folder`. A file that is
// missing or not XML keeps every value. Each key is taken from the first element of its name
// with a non-empty `value`; numbers that are not numbers read 0, skin values are clamped to
// their ranges, a net line outside 0..2 reads 2. `bFirstOpen` without an element at all is 1
// only when none of netline, bosskey, clostpane and exittips had a value.
void ReadLobbyConfig(LobbyConfig& config, const CClientConfig& cfg, const std::string& folder);
// The lobbyconfig.xml part of ReadLobbyConfig on a text; false when it is not an XML document
// with a root (values unchanged).
bool ReadLobbyConfigText(LobbyConfig& config, std::string_view xml);

// Writes lobbyconfig.xml in `folder` (after switching guest tips off for a logged-on user):
// an existing document keeps its other content and gets the stored keys set; otherwise a new
// one is written. The file is replaced atomically with mode 0600. False when it cannot be
// written (the old file stays).
[[nodiscard]] bool WriteLobbyConfig(LobbyConfig& config, const std::string& folder);
// The document WriteLobbyConfig would write over `existing` (empty: no file).
[[nodiscard]] std::string LobbyConfigText(LobbyConfig& config, std::string_view existing);

// Reads the cfg keys of the upgrade check ([init] startname, ClassName, boldurl) and the web
// check text ([web] CheckText, default kDefaultCheckText).
void ReadClientSettings(LobbyConfig& config, const CClientConfig& cfg);

// Writes `lobbylog` [system] lasttime = "YYYY-MM-DD hh:mm:ss" in `folder`.
[[nodiscard]] bool WriteLastLogonTime(const std::string& folder, const std::tm& when);

} // namespace lobby
