/*
 * Holds the lobby's shared state apart from any window: borrowed modules, server lists, the log-in
 * state number, retry counts and the open rooms and web games. Queries go through the modules
 * before the lobby itself, and the online total is built on that same path. Rooms and web games
 * sit in id-keyed maps that own one reference per entry, taken on adding and given back on removal
 * or at destruction. The log-in flow reads and moves the state number, whose parity tells whether
 * a log-in is still waited for.
 */
#include "lobby/app/LobbyHost.h"

#include "lobby/halvorin/LobbyTree.h"
#include "outside/pellano/Pellano.h"

#include <algorithm>
#include <cstring>

namespace orvantis
{

std::optional<std::vector<std::uint8_t>> CopyEventRecord(const void* record, std::size_t fixedSize)
{
    if (!record)
        return std::nullopt;
    std::uint32_t size = 0;
    // Copied out bytewise, so the record needs no particular alignment.
    std::memcpy(&size, record, sizeof size);
    // With a fixed size of 16, a record stating 12 is refused, 2048 passes and 2049 does not. The
    // middle test keeps the size word whole in the copy even when the fixed size is below 4.
    if (size < fixedSize || size < sizeof size || size > kMaxEventRecord)
        return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

CLobbyHost::CLobbyHost() : m_random(std::random_device{}()) {}

CLobbyHost::~CLobbyHost()
{
    ReleaseRooms();
    ReleaseWebGames();
}

namespace
{
// The host whose modules this thread is asking: a module asking back gets null. Per thread, so
// that a query from a worker never hides the modules from one on the UI thread.
thread_local const CLobbyHost* t_querying = nullptr;
} // namespace

void* CLobbyHost::QueryInterface(const GUID* iid, DWORD version, ILobby* self)
{
    if (t_querying == this || !iid)
        return nullptr;
    // Kept and put back afterwards, so a query on another host made inside this one leaves the
    // marker as it was.
    const CLobbyHost* outer = t_querying;
    t_querying = this;
    void* found = nullptr;
    for (IUnknownEx* module : m_modules)
    {
        if (module && (found = module->QueryInterface(iid, version)) != nullptr)
            break;
    }
    t_querying = outer;
    if (found)
        return found;
    if (IsInterfaceMatch(iid, version, IID_ILobby, VER_ILobby))
        return self;
    if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
        return static_cast<IUnknownEx*>(self);
    return nullptr;
}

const tagServerEntry* CLobbyHost::NextLobbyServer()
{
    if (m_newLobby.empty())
        return nullptr;
    // With three entries the calls give 1, 2, 0, 1; with a single entry the index wraps to 0 each
    // time.
    if (++m_nextLobby >= m_newLobby.size())
        m_nextLobby = 0;
    return &m_newLobby[m_nextLobby];
}

std::size_t CLobbyHost::RandomIndex(std::size_t count)
{
    // Without this, count - 1 would wrap to the largest size_t.
    if (count == 0)
        return 0;
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random);
}

const tagServerEntry* CLobbyHost::RandomOf(const std::vector<tagServerEntry>& list)
{
    return list.empty() ? nullptr : &list[RandomIndex(list.size())];
}

int CLobbyHost::EndLogonWait()
{
    // 4 becomes 5, while 5 stays 5; CLogonFlow::EndLogonWait compares before and after to learn
    // whether anything was waited for.
    if (m_logonState % 2 == 0)
        ++m_logonState;
    return m_logonState;
}

void CLobbyHost::RegisterRetry(int roomId, int limit)
{
    m_retryLimit.emplace(roomId, limit);
}

bool CLobbyHost::CheckRoomRetry(int roomId)
{
    const auto limit = m_retryLimit.find(roomId);
    if (limit == m_retryLimit.end())
        return false;
    // A missing count starts at 0. With a limit of 2 the calls give true, true, then false until
    // the counts are cleared.
    return ++m_retryCount[roomId] <= limit->second;
}

void CLobbyHost::ResetRoomRetry(int roomId)
{
    if (m_retryCount.contains(roomId))
        m_retryCount.clear();
}

void CLobbyHost::UpdateRoomEntry(const tagRoomEntry& entry, bool remove)
{
    // An updated entry moves to the end of the list, and pointers from FindRoomEntry must not be
    // kept across this call.
    std::erase_if(m_roomEntries, [&](const tagRoomEntry& e) { return e.roomId == entry.roomId; });
    if (!remove)
        m_roomEntries.push_back(entry);
}

const tagRoomEntry* CLobbyHost::FindRoomEntry(int roomId) const
{
    for (const tagRoomEntry& e : m_roomEntries)
        if (e.roomId == roomId)
            return &e;
    return nullptr;
}

bool CLobbyHost::AddRoom(int roomId, room::IGameRoomCtrl* room)
{
    if (!room || m_rooms.contains(roomId))
        return false;
    // Taken only after both checks, so a refused room gains no reference.
    room->AddRef();
    m_rooms.emplace(roomId, room);
    return true;
}

room::IGameRoomCtrl* CLobbyHost::FindRoom(int roomId) const
{
    const auto it = m_rooms.find(roomId);
    return it == m_rooms.end() ? nullptr : it->second;
}

bool CLobbyHost::RemoveRoom(int roomId)
{
    const auto it = m_rooms.find(roomId);
    if (it == m_rooms.end())
        return false;
    room::IGameRoomCtrl* room = it->second;
    // Out of the map before the release, which may destroy the room: a lookup made meanwhile no
    // longer finds it.
    m_rooms.erase(it);
    room->Release();
    return true;
}

std::vector<int> CLobbyHost::RoomIds() const
{
    std::vector<int> ids;
    for (const auto& [id, room] : m_rooms)
        ids.push_back(id);
    return ids;
}

bool CLobbyHost::AddWebGame(int webGameId, IVimbrel* game)
{
    if (!game || m_webGames.contains(webGameId))
        return false;
    game->AddRef();
    m_webGames.emplace(webGameId, game);
    return true;
}

IVimbrel* CLobbyHost::FindWebGame(int webGameId) const
{
    const auto it = m_webGames.find(webGameId);
    return it == m_webGames.end() ? nullptr : it->second;
}

bool CLobbyHost::RemoveWebGame(int webGameId)
{
    const auto it = m_webGames.find(webGameId);
    if (it == m_webGames.end())
        return false;
    IVimbrel* game = it->second;
    m_webGames.erase(it);
    game->Release();
    return true;
}

std::vector<int> CLobbyHost::WebGameIds() const
{
    std::vector<int> ids;
    for (const auto& [id, game] : m_webGames)
        ids.push_back(id);
    return ids;
}

void CLobbyHost::ReleaseWebGames()
{
    // The map is emptied first, so a lookup made from within Close finds no game and cannot
    // release it a second time.
    auto games = std::move(m_webGames);
    m_webGames.clear();
    for (auto& [id, game] : games)
    {
        (void)game->Close();
        game->Release();
    }
}

bool CLobbyHost::IsBusy()
{
    // Walks a copy of the ids and looks each up again, since closing one room may remove entries
    // from the map.
    for (const int id : RoomIds())
    {
        room::IGameRoomCtrl* room = FindRoom(id);
        if (room && !room->CloseRoom(false))
            return true;
    }
    return !CloseWebGames();
}

bool CLobbyHost::CloseWebGames()
{
    // A web game's close event may come back at once: walk a copy, each held for its call.
    for (const int id : WebGameIds())
    {
        IVimbrel* game = FindWebGame(id);
        if (!game)
            continue;
        game->AddRef();
        // Kept in a local because the release that follows may destroy the game.
        const bool closed = game->Close();
        game->Release();
        if (!closed)
            return false;
    }
    return true;
}

int CLobbyHost::OnlineTotal()
{
    // The tree counts the people in the rooms; the web-game list's count leaves them out (the
    // local server counts there only who is in no room), so each person counts once.
    long long total = 0;
    // The null self limits the search to modules, and a negative count adds nothing.
    if (auto* tree = static_cast<ILobbyTreeCtrl*>(QueryInterface(&IID_ILobbyTreeCtrl, VER_ILobbyTreeCtrl, nullptr)))
        total += std::max(0, tree->GetOnlineCount(0));
    if (auto* web = static_cast<IOnlineCount*>(QueryInterface(&IID_IOnlineCount, VER_IOnlineCount, nullptr)))
        total += std::max(0, web->GetOnlineCount());
    // Summed in 64 bits and capped, so two large counts cannot overflow the int.
    return static_cast<int>(std::min<long long>(total, INT32_MAX));
}

void CLobbyHost::ReleaseRooms()
{
    auto rooms = std::move(m_rooms);
    m_rooms.clear();
    for (auto& [id, room] : rooms)
        room->Release();
}

} // namespace orvantis
