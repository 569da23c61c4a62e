// The lobby list service's settings (section [lobby] of the local server's ini file), its lists
// (read from list files in the list files' XML formats) and its answers to a lobby client.
#pragma once

#include "lobby/quastor/ListPackets.h"
#include "lobby/quastor/LobbyWire.h"
#include "net/packet/PacketHeader.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace localserver
{

struct LobbyListConfig
{
    WORD port = 0;              // 0: any free port
    std::string configFile;     // game configurations (GameClientConfig elements)
    std::string nodeFile;       // lobby nodes (Node elements; SignUpIP/SignUpPort for match nodes)
    std::string roomFile;       // rooms (Node elements of NodeType 102)
    bool compactForms = false;  // the variable-length forms 602/603/605
    unsigned idleCloseSeconds = 60; // a link with no request for this long is closed
};

// Reads [lobby] of the ini file at `iniPath`: port, configFile, nodeFile, roomFile,
// compactForms, idleCloseSeconds. Files named there are relative to the ini file's folder;
// missing keys name the default files beside the program (`programFolder`). False with a text.
[[nodiscard]] bool LoadLobbyListConfig(const std::string& iniPath, const std::string& programFolder,
                                       LobbyListConfig& out, std::string& error);

struct LobbyLists
{
    std::vector<tagGameConfig> configs;
    std::vector<tagRoomInfo> nodes;                   // every node but rooms, parents first
    std::map<DWORD, std::vector<tagRoomInfo>> rooms;  // rooms by their parent
    std::map<DWORD, quastor::SignUpServer> signUps;            // match nodes' sign-up servers
    std::vector<DWORD> localRooms;                    // rooms on this program's room server
};

// Reads the three files. A file that is missing, not XML or without records, a node whose
// parent is not in the list, an id used twice, or a room below an unknown node is an error.
// A configuration without dwMaxVersion takes the version the build wrote beside its program
// (<programFolder>/<name>/<name>, the name being ProcessName in lower case without ".exe").
[[nodiscard]] bool LoadLobbyLists(const LobbyListConfig& config, const std::string& programFolder, LobbyLists& out,
                                  std::string& error);

// Points every room whose address is 0:0 at this program's room server (127.0.0.1 and its
// port). The first gets the room server's room id as node id, or, when a node of the list has
// that id already, the id after the highest one in use; each further one the next free id.
// Returns the first room's id.
// Match nodes whose sign-up server is 0:0 get 127.0.0.1 and this program's sign-up port; the
// number of nodes changed.
std::size_t PointMatchNodesAtSignUp(LobbyLists& lists, WORD signUpPort);
DWORD PointRoomsAtRoomServer(LobbyLists& lists, WORD roomPort, DWORD roomId);

// Answers lobby requests from the lists. Not thread-safe by itself; it never changes after
// construction, so any number of threads may call Answer.
class CLobbyListAnswers
{
public:
    CLobbyListAnswers(LobbyLists lists, bool compactForms);

    // The answers to one request, given the live count of the room server's people (counted
    // for the rooms that point at it, summed up the tree). False: a bad request, close the link.
    [[nodiscard]] bool Answer(const PacketHeader& header, std::span<const std::uint8_t> body, std::uint32_t people,
                              std::vector<quastor::ListPacket>& out) const;

    [[nodiscard]] const std::string& ConfigVersion() const { return m_configVersion; }
    [[nodiscard]] const std::string& NodeVersion() const { return m_nodeVersion; }
    [[nodiscard]] const LobbyLists& Lists() const { return m_lists; }

    // The online records: every node and room, the local rooms counting `people`.
    [[nodiscard]] std::vector<tagNodeOnline> OnlineRecords(std::uint32_t people) const;

private:
    [[nodiscard]] bool IsMatchNode(const tagRoomInfo& node) const;
    [[nodiscard]] std::vector<quastor::ListPacket> MixedNodePackets() const;

    LobbyLists m_lists;
    bool m_compactConfigs = false;
    bool m_compactNodes = false;
    // Without the variable-length forms, match nodes still need one (their sign-up server rides
    // in its extension item): the other nodes go in the fixed form without its end packet, the
    // match nodes follow in a 603 list that ends the node list. The fixed form keeps what the
    // variable-length one drops (quick entry, entry limits).
    bool m_mixedNodes = false;
    std::string m_configVersion;
    std::string m_nodeVersion;
};

} // namespace localserver
