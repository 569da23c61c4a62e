// serverentry.xml: the lobby's server lists, web log-in addresses, the online-count switch and
// the net-line test servers.
#pragma once

#include "lobby/api/ILobby.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lobby
{

// A test server of the net-line test.
struct NetLineServer
{
    std::string ip; // at most 259 bytes
    int port = 0;
};

struct ServerEntries
{
    std::vector<tagServerEntry> lobby;
    std::vector<tagServerEntry> newLobby;  // the game tree's lobby servers
    std::vector<std::string> webLogon;     // https addresses only
    bool showPeopleCount = true;           // the online-count bar
    std::optional<NetLineServer> netLine[2]; // by mode 0 and 1
};

// Reads a serverentry.xml document into `out`, replacing what it held. Entries whose name or
// address does not fit its 31 bytes, whose port is not 1..65535, web log-in addresses that are
// not https and net-line servers with a bad mode or port are skipped and logged. False (out
// emptied) when the text is not an XML document with a root.
bool ParseServerEntries(std::string_view xml, ServerEntries& out);
// The same from a file (the common folder's serverentry.xml); false when missing or refused.
bool LoadServerEntries(const std::string& path, ServerEntries& out);

} // namespace lobby
