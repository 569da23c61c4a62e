// Readers of the list files (UTF-8 XML): the version file, the configuration file and the node and
// room files. Every value is the "value" attribute of a child element.
#pragma once

#include "lobby/quastor/LobbyWire.h"
#include "lobby/quastor/Quastor.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quastor
{

// What the version file says. Every value is the "value" attribute of a child of the first element.
struct ListFileVersions
{
    int configVersion = 0;
    int nodeVersion = 0;
    int roomVersion = 0;
    std::string configUrl, nodeUrl, roomUrl;
};

// Readers of the four files (UTF-8 XML text). Nothing when the text is not XML; a file without
// elements of interest gives an empty list. Texts are converted to code page 936 and cut to
// their fields; a missing number reads 0; a Node without NodeID, ParentID or NodeType is skipped
// (and logged), as is a room of the room file whose NodeType is not 102; at most kMaxNodes nodes
// and kMaxConfigs configurations are taken.
[[nodiscard]] std::optional<ListFileVersions> ParseVersionFile(std::string_view text);
[[nodiscard]] std::optional<std::vector<tagGameConfig>> ParseConfigFile(std::string_view text);
// A Node of the node file may name a match node's sign-up server with SignUpIP (dotted text or a
// number) and SignUpPort; they go to `signUps` when given. iServerIP may be dotted text too.
[[nodiscard]] std::optional<std::vector<tagRoomInfo>> ParseNodeFile(std::string_view text, bool rooms,
                                                                   std::map<DWORD, SignUpServer>* signUps = nullptr);

// True for an http or https address.
[[nodiscard]] bool IsWebAddress(std::string_view url);

} // namespace quastor
