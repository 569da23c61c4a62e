/*
 * Loads the lobby's configuration and XML lists, points entries without a server address at the
 * local servers, and turns requests into answer packets. LoadLobbyListConfig gives the file paths
 * that LoadLobbyLists reads, checks and orders; the two Point functions then fill in addresses and
 * room ids. CLobbyListAnswers takes the finished lists last, because its constructor computes the
 * version digests once from what it is given. After that Answer only reads, so several threads can
 * ask it at the same time.
 */
#include "localserver/lobbylist/LobbyLists.h"

#include "lobby/quastor/ListCache.h"
#include "lobby/quastor/ListFileParse.h"
#include "platform/ByteWriter.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <unordered_map>

namespace localserver
{

using namespace quastor;

namespace
{

constexpr std::size_t kMaxListFile = 8u << 20;

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string Resolve(const std::string& folder, const std::string& name)
{
    return !name.empty() && name.front() == '/' ? name : platform::JoinPath(folder, name);
}

bool ReadList(const std::string& path, std::string& text, std::string& error)
{
    if (!platform::ReadFileCapped(path, text, kMaxListFile))
    {
        error = "list file " + path + " cannot be read";
        return false;
    }
    return true;
}

// The program's version from "<folder>/<name>/<name>.version" for a ProcessName such as "land"
// or "Land.exe".
DWORD ProgramVersionOf(const std::string& programFolder, const char* processName)
{
    std::string name = processName;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.size() > 4 && name.ends_with(".exe"))
        name.resize(name.size() - 4);
    // The name comes from a list file; one that is not a plain file name gets version 0 instead of
    // being joined into a path.
    if (!platform::IsPlainFileName(name))
        return 0;
    return platform::ReadProgramVersion(platform::JoinPath(programFolder, name + "/" + name));
}

} // namespace

// Missing keys fall back to port 0, 60 idle seconds and compact forms off. `out` is assigned at
// the very end, so a failed load leaves the caller's values as they were.
bool LoadLobbyListConfig(const std::string& iniPath, const std::string& programFolder, LobbyListConfig& out,
                         std::string& error)
{
    std::string text;
    if (!platform::ReadFileCapped(iniPath, text, 1 << 20))
    {
        error = "cannot read " + iniPath;
        return false;
    }
    const platform::IniDocument ini(text);
    const std::string folder = FolderOf(iniPath);
    const auto file = [&](const char* key, const char* def)
    {
        // A path given in the ini is relative to the ini's folder, while the default name, used
        // for an absent or empty key, lies in the program folder.
        const auto given = ini.Get("lobby", key);
        return given && !given->empty() ? Resolve(folder, *given) : platform::JoinPath(programFolder, def);
    };
    LobbyListConfig c;
    const int port = ini.GetInt("lobby", "port", 0);
    const int idle = ini.GetInt("lobby", "idleCloseSeconds", 60);
    if (port < 0 || port > 65535 || idle < 1 || idle > 86400)
    {
        error = "[lobby] port must be 0..65535 and idleCloseSeconds 1..86400";
        return false;
    }
    c.port = static_cast<WORD>(port);
    c.idleCloseSeconds = static_cast<unsigned>(idle);
    c.compactForms = ini.GetInt("lobby", "compactForms", 0) != 0;
    c.configFile = file("configFile", "lobbylist-configs.xml");
    c.nodeFile = file("nodeFile", "lobbylist-nodes.xml");
    c.roomFile = file("roomFile", "lobbylist-rooms.xml");
    out = c;
    return true;
}

// Reads the three files in turn; the node ids gathered from the second are needed to check the
// rooms of the third. The work is done on a local object, so `out` keeps its old lists when a step
// fails.
bool LoadLobbyLists(const LobbyListConfig& config, const std::string& programFolder, LobbyLists& out,
                    std::string& error)
{
    std::string text;
    LobbyLists lists;
    if (!ReadList(config.configFile, text, error))
        return false;
    auto configs = ParseConfigFile(text);
    if (!configs || configs->empty())
    {
        error = "list file " + config.configFile + " is not XML or has no GameClientConfig";
        return false;
    }
    for (tagGameConfig& c : *configs)
        if (c.dwMaxVersion == 0)
            c.dwMaxVersion = ProgramVersionOf(programFolder, c.ProcessName);
    lists.configs = std::move(*configs);

    if (!ReadList(config.nodeFile, text, error))
        return false;
    auto nodes = ParseNodeFile(text, false, &lists.signUps);
    if (!nodes || nodes->empty())
    {
        error = "list file " + config.nodeFile + " is not XML or has no Node";
        return false;
    }
    // Parents first: the nodes in depth-first order from the top, each level in file order.
    std::unordered_map<DWORD, std::vector<std::size_t>> childrenOf;
    std::set<DWORD> ids;
    for (std::size_t i = 0; i < nodes->size(); ++i)
    {
        const DWORD id = (*nodes)[i].Node.NodeID;
        // Id 0 stands for the top of the tree, the ParentID of the first level, so no node may
        // carry it.
        if (id == 0 || !ids.insert(id).second)
        {
            error = "list file " + config.nodeFile + ": node id " + std::to_string(id) + " is 0 or used twice";
            return false;
        }
        childrenOf[DWORD{(*nodes)[i].Node.ParentID}].push_back(i);
    }
    // Trace: nodes 1 and 2 at the top, 3 below 1, 4 below 2, 5 below 3. Taking 0 appends 1 and 2,
    // taking 1 appends 3, taking 3 appends 5, and taking 2 appends 4, so the order is 1, 2, 3, 5,
    // 4. The children of one parent stay together.
    std::vector<std::pair<DWORD, int>> stack{{0, 0}};
    while (!stack.empty())
    {
        const auto [id, depth] = stack.back();
        stack.pop_back();
        const auto found = childrenOf.find(id);
        if (found == childrenOf.end())
            continue;
        for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
        {
            // Top nodes have depth 1. OnlineRecords bounds its climb to the top by the same
            // kMaxDepth.
            if (depth + 1 > kMaxDepth)
            {
                error = "list file " + config.nodeFile + " is deeper than " + std::to_string(kMaxDepth);
                return false;
            }
            stack.push_back({DWORD{(*nodes)[*it].Node.NodeID}, depth + 1});
        }
        for (std::size_t index : found->second)
            lists.nodes.push_back((*nodes)[index]);
        childrenOf.erase(found);
    }
    // Nodes that name each other as parents, such as 7 below 8 and 8 below 7, are never reached
    // from 0 either, so this count catches loops as well as unknown parents.
    if (lists.nodes.size() != nodes->size())
    {
        error = "list file " + config.nodeFile + " has nodes whose parent is not in the list";
        return false;
    }

    if (!ReadList(config.roomFile, text, error))
        return false;
    auto rooms = ParseNodeFile(text, true);
    if (!rooms || rooms->empty())
    {
        error = "list file " + config.roomFile + " is not XML or has no room";
        return false;
    }
    for (const tagRoomInfo& room : *rooms)
    {
        const DWORD parent = room.Node.ParentID;
        // Since 0 is not in `ids`, a room directly at the top is refused too.
        if (!ids.count(parent))
        {
            error = "list file " + config.roomFile + ": room " + std::to_string(room.Node.NodeID) +
                    " below node " + std::to_string(parent) + ", which is not in the node list";
            return false;
        }
        lists.rooms[parent].push_back(room);
    }
    out = std::move(lists);
    return true;
}

// An entry with either an address or a port set is left alone. Run this before the lists go to
// CLobbyListAnswers, which folds the sign-up ports into its node version at construction.
std::size_t PointMatchNodesAtSignUp(LobbyLists& lists, WORD signUpPort)
{
    std::size_t changed = 0;
    for (auto& [id, server] : lists.signUps)
        if (server.address == 0 && server.port == 0)
        {
            server.address = 0x0100007F; // 127.0.0.1, first octet in the lowest byte
            server.port = signUpPort;
            ++changed;
        }
    return changed;
}

// Gives the rooms that have neither address nor port the local server's address and ids of their
// own. With 1, 2 and 5 in use and 5 asked for, three such rooms get 6, 7 and 8 and the call
// returns 6; with 9 asked for they get 9, 10 and 11. localRooms is rebuilt to hold these ids, by
// which OnlineRecords knows where people count.
DWORD PointRoomsAtRoomServer(LobbyLists& lists, WORD roomPort, DWORD roomId)
{
    std::set<DWORD> taken;
    for (const tagRoomInfo& node : lists.nodes)
        taken.insert(DWORD{node.Node.NodeID});
    // Local rooms are left out here, as their ids from the file are about to be replaced.
    for (const auto& [parent, rooms] : lists.rooms)
        for (const tagRoomInfo& room : rooms)
            if (room.iServerIP != 0 || room.Port != 0)
                taken.insert(DWORD{room.Node.NodeID});
    // The room server does not check the id it is entered with, so a free one serves as well.
    const DWORD id = taken.count(roomId) == 0 ? roomId : *taken.rbegin() + 1;
    // Each room keeps an id of its own (the client keeps one room per id): the first gets `id`,
    // the others the free ids above the highest in use.
    taken.insert(id);
    DWORD next = *taken.rbegin() + 1;
    bool first = true;
    lists.localRooms.clear();
    for (auto& [parent, rooms] : lists.rooms)
    {
        for (tagRoomInfo& room : rooms)
        {
            if (room.iServerIP != 0 || room.Port != 0)
                continue;
            room.iServerIP = 0x0100007F; // 127.0.0.1, first octet in the lowest byte
            room.Port = roomPort;
            room.Node.NodeID = first ? id : next++;
            first = false;
            lists.localRooms.push_back(DWORD{room.Node.NodeID});
        }
    }
    return id;
}

// Mixed mode applies when compact forms are off but some node is a match, which is then sent in
// the variable-length form beside whole ordinary records. The digest has to follow the same choice
// of form for each node, or it would describe records the client does not hold.
CLobbyListAnswers::CLobbyListAnswers(LobbyLists lists, bool compactForms) : m_lists(std::move(lists))
{
    m_compactConfigs = compactForms;
    m_compactNodes = compactForms;
    m_mixedNodes = !compactForms && std::any_of(m_lists.nodes.begin(), m_lists.nodes.end(),
                                                [this](const tagRoomInfo& n) { return IsMatchNode(n); });
    m_configVersion = CarriedConfigDigest(m_lists.configs, m_compactConfigs);
    if (m_mixedNodes)
    {
        // The digest of the records as the client keeps them: match nodes as the 603 form
        // carries them, the others whole.
        std::vector<tagRoomInfo> carried;
        for (const tagRoomInfo& n : m_lists.nodes)
            if (n.Node.NodeType != kNodeTypeRoom)
                carried.push_back(IsMatchNode(n) ? quastor::CompactNodeView(n.Node) : n);
        m_nodeVersion = quastor::NodeListDigest(carried);
    }
    else
        m_nodeVersion = CarriedNodeDigest(m_lists.nodes, m_compactNodes);
    if (!m_lists.signUps.empty())
    {
        // The sign-up addresses travel beside the records, not in them: fold them into the
        // version too, or a client with the records cached would keep an old sign-up port.
        std::vector<std::uint8_t> bytes(m_nodeVersion.begin(), m_nodeVersion.end());
        // Each sign-up entry adds 10 bytes after the text of the record digest: id 4, address 4,
        // port 2.
        platform::ByteWriter w(bytes);
        for (const auto& [id, server] : m_lists.signUps)
        {
            w.WriteU32LE(id);
            w.WriteU32LE(server.address);
            w.WriteU16LE(server.port);
        }
        m_nodeVersion = quastor::Md5Hex(bytes);
    }
}

bool CLobbyListAnswers::IsMatchNode(const tagRoomInfo& node) const
{
    return node.Node.NodeType == kNodeTypeMatch || m_lists.signUps.count(DWORD{node.Node.NodeID}) != 0;
}

// Splits the nodes into ordinary and match ones, each group in list order, and puts the match
// group last in the variable-length form. The second group is the one that ends the list, so an
// end packet of the first is relabelled as a plain list packet.
std::vector<ListPacket> CLobbyListAnswers::MixedNodePackets() const
{
    std::vector<tagRoomInfo> ordinary, matches;
    for (const tagRoomInfo& n : m_lists.nodes)
        (IsMatchNode(n) ? matches : ordinary).push_back(n);
    std::vector<ListPacket> out;
    if (!ordinary.empty())
    {
        out = NodeListPackets(ordinary, {}, false);
        // The list goes on in the variable-length form: no end packet yet.
        for (ListPacket& p : out)
            if (p.main == LOBBY_MAIN_NODE_LIST_END)
                p.main = LOBBY_MAIN_NODE_LIST;
    }
    std::vector<ListPacket> tail = NodeListPackets(matches, m_lists.signUps, true);
    out.insert(out.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
    return out;
}

// A local room shows `people`, and each node above it the sum of the local rooms below. With
// people 5 and two local rooms under node 3, itself under node 1, both rooms get 5 and nodes 3 and
// 1 get 10. Other rooms stay at 0. The records come out in ascending id order, since a std::map
// holds the counts.
std::vector<tagNodeOnline> CLobbyListAnswers::OnlineRecords(std::uint32_t people) const
{
    // Sums are kept in 64 bits, where large room counts cannot wrap, and are capped to 32 bits
    // when the records are made.
    std::map<DWORD, std::uint64_t> counts;
    std::map<DWORD, DWORD> parentOf;
    for (const tagRoomInfo& n : m_lists.nodes)
    {
        counts[DWORD{n.Node.NodeID}] = 0;
        parentOf[DWORD{n.Node.NodeID}] = n.Node.ParentID;
    }
    for (const auto& [parent, rooms] : m_lists.rooms)
        for (const tagRoomInfo& room : rooms)
        {
            const bool local =
                std::find(m_lists.localRooms.begin(), m_lists.localRooms.end(), DWORD{room.Node.NodeID}) != m_lists.localRooms.end();
            counts[DWORD{room.Node.NodeID}] = local ? people : 0;
            parentOf[DWORD{room.Node.NodeID}] = parent;
            // Up the tree; the list was checked to end at the top within kMaxDepth levels.
            DWORD up = parent;
            for (int level = 0; local && up != 0 && level <= kMaxDepth; ++level)
            {
                counts[up] += people;
                const auto it = parentOf.find(up);
                up = it == parentOf.end() ? 0 : it->second;
            }
        }
    std::vector<tagNodeOnline> online;
    online.reserve(counts.size());
    for (const auto& [id, count] : counts)
    {
        tagNodeOnline o{};
        o.NodeID = id;
        o.dwOnline = static_cast<DWORD>(std::min<std::uint64_t>(count, 0xFFFFFFFFu));
        online.push_back(o);
    }
    return online;
}

// False means a malformed request, for which the server drops the link. True with `out` empty
// means there is nothing to send, as for an unknown command.
bool CLobbyListAnswers::Answer(const PacketHeader& header, std::span<const std::uint8_t> body, std::uint32_t people,
                               std::vector<ListPacket>& out) const
{
    out.clear();
    const auto append = [&out](std::vector<ListPacket> packets)
    { out.insert(out.end(), std::make_move_iterator(packets.begin()), std::make_move_iterator(packets.end())); };
    if (header.MainCmd == LOBBY_MAIN_CLIENT_NOTE)
    {
        // The client's note that its lists are loaded: two 32-byte texts; answered with the counts.
        if (header.SubCmd != LOBBY_SUB_NODES_LOADED || body.size() != 2 * kNoteFieldSize)
            return false;
        // The note gets the compact form even when compact forms are off.
        append(OnlinePackets(OnlineRecords(people), true));
        return true;
    }
    // This test comes before the command is looked up, so an unknown command with a body is
    // refused while one without is ignored.
    if (!body.empty())
        return false; // every other request is a header alone
    switch (header.MainCmd)
    {
    case LOBBY_MAIN_GET_CONFIG_VERSION:
        out.push_back(VersionPacket(LOBBY_MAIN_CONFIG_VERSION, m_configVersion));
        return true;
    case LOBBY_MAIN_GET_NODE_VERSION:
        out.push_back(VersionPacket(LOBBY_MAIN_NODE_VERSION, m_nodeVersion));
        return true;
    case LOBBY_MAIN_GET_CONFIG_LIST:
        append(ConfigListPackets(m_lists.configs, m_compactConfigs));
        return true;
    case LOBBY_MAIN_GET_NODE_LIST:
        append(m_mixedNodes ? MixedNodePackets() : NodeListPackets(m_lists.nodes, m_lists.signUps, m_compactNodes));
        return true;
    case LOBBY_MAIN_GET_ONLINE:
        append(OnlinePackets(OnlineRecords(people), m_compactConfigs));
        return true;
    case LOBBY_MAIN_GET_NODE_ROOMS:
    {
        // ExtCmd carries the parent node's id. A node without rooms gets an answer made from an
        // empty list, not a refusal.
        const auto it = m_lists.rooms.find(header.ExtCmd);
        append(RoomPackets(header.ExtCmd, it == m_lists.rooms.end() ? std::span<const tagRoomInfo>()
                                                                    : std::span<const tagRoomInfo>(it->second)));
        return true;
    }
    default:
        return true; // not a request of this service: ignored
    }
}

} // namespace localserver
