// A scripted lobby service module for the game tree's tests: the lists are built by the test,
// room requests are recorded, and events are raised by the test through the tree's sink.
#pragma once

#include "lobby/quastor/Quastor.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace halvorin::test
{

// Tests build a node tree in memory with Add, and the query methods answer from it. Each NodeSpec
// is copied into a record, and an entry pointing at that record is both listed under its parent
// and found by id. Calls that would reach a network only leave a trace in the vectors and
// counters, or answer from tables the test filled. A parent has to be added before its children.
struct NodeSpec
{
    int id = 0;
    int parent = 0;
    DWORD type = 101;
    DWORD gameId = 0;
    std::string label; // code page 936 (ASCII or GBK bytes)
    BYTE flags = 0;
    BYTE showPeople = 0;
    BYTE expand = 0;
    DWORD iconId = 0;
    DWORD urlId = 0;
    WORD maxPeople = 0;
    DWORD expMin = 0;
    BYTE showStatus = 0;
};

class FakeQuastor final : public IQuastorV2
{
public:
    FakeQuastor()
    {
        // Id 0 exists from the start, so a first node can use the default parent 0.
        m_root = std::make_shared<tagNodeEntry>();
        m_entries[0] = m_root.get();
    }

    // Adds a node below its parent (which must exist); the records keep their addresses.
    const tagNodeInfo* Add(const NodeSpec& want)
    {
        // Growing a deque at its end leaves existing elements in place, so the pointers returned
        // here and those in pInfo stay valid as more nodes are added.
        tagRoomInfo& record = m_records.emplace_back();
        // Zeroing also ends the label: strncpy below copies at most one byte less than the field,
        // so a longer label is cut and the last byte stays 0.
        std::memset(&record, 0, sizeof record);
        tagNodeInfo& node = record.Node;
        node.NodeID = static_cast<DWORD>(want.id);
        node.ParentID = static_cast<DWORD>(want.parent);
        node.NodeType = want.type;
        node.GameID = want.gameId;
        node.IconID = want.iconId;
        node.UrlID = want.urlId;
        node.TextColor = 0x202020;
        node.bShowPeople = want.showPeople;
        node.bShowStatus = want.showStatus;
        node.bExpand = want.expand;
        std::strncpy(node.Label, want.label.c_str(), sizeof node.Label - 1);
        node.EnterExpMin = want.expMin;
        node.Flags = want.flags;
        record.MaxPeople = want.maxPeople;
        auto entry = std::make_shared<tagNodeEntry>();
        entry->NodeID = want.id;
        entry->pInfo = &node;
        // The map holds a plain pointer, while the parent's child list takes the shared one.
        // Adding an id twice makes lookups find the newer entry, but the older one stays listed
        // under its parent.
        m_entries[want.id] = entry.get();
        m_entries.at(want.parent)->children.push_back(entry);
        return &node;
    }
    void AddConfig(DWORD gameId, const char* name, const char* process)
    {
        tagGameConfig config{};
        config.GameID = gameId;
        std::strncpy(config.GameName, name, sizeof config.GameName - 1);
        std::strncpy(config.ProcessName, process, sizeof config.ProcessName - 1);
        m_configs.push_back(config);
    }
    // Replaces the whole record, so leaving out the status clears an earlier one: a count of 10
    // with a status, then a call with 12 alone, leaves 12 and an empty status. Lookups don't show
    // it while a borrowed map is in use.
    void SetOnline(int id, DWORD count, const char* status = "")
    {
        tagNodeOnline online{};
        online.NodeID = static_cast<DWORD>(id);
        online.dwOnline = count;
        std::strncpy(online.Status, status, sizeof online.Status - 1);
        m_online[static_cast<DWORD>(id)] = online;
    }
    void ClearChildren(int id) { m_entries.at(id)->children.clear(); }
    // Answers from `map` (borrowed) instead of the fake's own counts; null: its own again.
    void UseOnlineMap(const tagOnlineMap* map) { m_published = map; }
    [[nodiscard]] const tagOnlineMap& OwnOnline() const { return m_online; }

    std::vector<int> fetches;      // GetNode(id, true) of nodes without children
    std::vector<std::string> calls; // "proxy host port type", "server host port", "connect", "start", "stop"
    int syncs = 0;
    int listEvents = 0;
    std::map<int, std::pair<DWORD, WORD>> signUp; // GetNodeServer answers

    // IUnknownEx (the tree releases it once)
    LONG AddRef() override { return 1; }
    // Releasing deletes nothing and the count is fixed, so the test owns the object and keeps it
    // alive for as long as the tree uses it.
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }

    // A null sink gives 0 and records nothing. The sink isn't kept, so starting raises no events.
    int Start(ILobbyServiceSink* sink, const void*) override { return sink ? (calls.push_back("start"), 1) : 0; }
    int Stop(int) override { return calls.push_back("stop"), 1; }
    void SetProxy(const char* host, int port, const char*, const char*, int type) override
    {
        // Only host, port and type are recorded. A null host becomes empty text, so port 0 and
        // type 0 then give "proxy  0 0" with two spaces.
        calls.push_back("proxy " + std::string(host ? host : "") + " " + std::to_string(port) + " " + std::to_string(type));
    }
    void SetServer(const char* host, WORD port) override
    {
        calls.push_back("server " + std::string(host ? host : "") + " " + std::to_string(port));
    }
    bool Connect() override { return calls.push_back("connect"), true; }
    const tagGameConfig* FindGameConfig(WORD gameId) override
    {
        for (const tagGameConfig& config : m_configs)
            if (config.GameID == gameId)
                return &config;
        return nullptr;
    }
    const tagGameConfigList* GetGameConfigList() override { return &m_configs; }
    const tagNodeEntry* GetNode(int nodeId, bool fetchRooms) override
    {
        const tagNodeEntry* entry = FindNodeEntry(nodeId);
        // A known node without children counts as not loaded yet: the answer is null, and the id
        // is noted when rooms were asked for. Asking twice for a childless node 7 leaves 7, 7 in
        // fetches; an unknown id leaves nothing.
        if (entry && !entry->children.empty())
            return entry;
        if (fetchRooms && entry)
            fetches.push_back(nodeId);
        return nullptr;
    }
    const tagNodeEntry* FindNodeEntry(int nodeId) override
    {
        const auto it = m_entries.find(nodeId);
        return it == m_entries.end() ? nullptr : it->second;
    }
    const tagNodeList* GetRootNode() override
    {
        // The list handed out is that of node 1, not of the built-in id 0, so it is null until a
        // test adds a node 1.
        const auto it = m_entries.find(1);
        return it == m_entries.end() ? nullptr : &it->second->children;
    }
    const tagNodeInfo* GetNodeData(int nodeId, int) override
    {
        // Id 0 is answered with null before the lookup, because Add never gave that entry a
        // record.
        const tagNodeEntry* entry = nodeId == 0 ? nullptr : FindNodeEntry(nodeId);
        return entry ? entry->pInfo : nullptr;
    }
    const tagNodeOnline* FindOnline(int nodeId) override
    {
        // A borrowed map replaces the fake's own counts entirely: an id it lacks gives null, even
        // if SetOnline was called for it.
        const tagOnlineMap& online = m_published ? *m_published : m_online;
        const auto it = online.find(static_cast<DWORD>(nodeId));
        return it == online.end() ? nullptr : &it->second;
    }
    const tagOnlineMap* GetOnlineMap() override { return m_published ? m_published : &m_online; }
    void SetHost(IUnknownEx*) override {}
    TXR::ThreadMutex* GetListLock() override { return nullptr; }
    void OnListEvent(int, int) override { ++listEvents; }
    void SyncLists() override { ++syncs; }
    bool GetNodeServer(int nodeId, DWORD* address, WORD* port) override
    {
        const auto it = signUp.find(nodeId);
        // Without an entry the outputs are left untouched, so a caller may read them only after
        // true.
        if (it == signUp.end())
            return false;
        *address = it->second.first;
        *port = it->second.second;
        return true;
    }

private:
    std::shared_ptr<tagNodeEntry> m_root;       // id 0
    std::map<int, tagNodeEntry*> m_entries;     // every entry by id
    std::deque<tagRoomInfo> m_records;          // node records at stable addresses
    tagGameConfigList m_configs;
    tagOnlineMap m_online;
    // Borrowed, so the test keeps the map alive until it passes null to UseOnlineMap or the last
    // lookup is done.
    const tagOnlineMap* m_published = nullptr; // a map given by the test
};

} // namespace halvorin::test
