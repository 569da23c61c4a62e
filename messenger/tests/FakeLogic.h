// A scripted messenger logic: records the calls, answers the data view from maps.
#pragma once

#include "outside/nuvolet/NuvoletApi.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace messenger::fakes
{

// One object plays both the logic and its data view, so whatever a test puts in the public
// containers is what the manager finds at its next query. Calls that change something are only
// recorded: AddGameMate, for one, leaves mates as it was.
class FakeLogic final : public INuvoletLogic, public INuvoletData
{
public:
    INuvoletData* GetData() override { return this; }
    bool Init(INuvoletClientService* sink) override
    {
        this->sink = sink;
        return true;
    }
    void Connect(const char* address, WORD port) override { calls.push_back("connect " + std::string(address) + ":" + std::to_string(port)); }
    // The call list carries just the user id; the whole record is kept aside for tests that look
    // at the token.
    void Logon(tagNuvoletLogon logon) override
    {
        lastLogon = logon;
        calls.push_back("logon " + std::to_string(logon.userId));
    }
    void AddFriend(DWORD id) override { calls.push_back("addfriend " + std::to_string(id)); }
    void ReplyFriendRequest(DWORD id, int accept) override
    {
        calls.push_back("reply " + std::to_string(id) + " " + std::to_string(accept));
    }
    void SetRemark(DWORD id, const char* remark) override { calls.push_back("remark " + std::to_string(id) + " " + remark); }
    void DeleteFriend(DWORD id) override { calls.push_back("delete " + std::to_string(id)); }
    void AddGameMate(DWORD id, const char* nickname, const char* text, int male) override
    {
        calls.push_back("addmate " + std::to_string(id) + " " + nickname + " " + text + " " + std::to_string(male));
    }
    void RemoveGameMate(DWORD id) override { calls.push_back("removemate " + std::to_string(id)); }
    // The bytes are copied because the caller's record need not outlive the call.
    void Send(const void* record, int length) override
    {
        sent.emplace_back(static_cast<const std::uint8_t*>(record), static_cast<const std::uint8_t*>(record) + length);
    }

    const tagNuvoletSelf* Self() override { return &self; }
    // The array's size is not passed in, so the caller must have room for all groups. The same
    // goes for the two id lists below.
    int Groups(tagNuvoletGroup* out) override
    {
        for (std::size_t i = 0; i < groups.size(); ++i)
            out[i] = groups[i];
        return static_cast<int>(groups.size());
    }
    int FriendIds(DWORD* out) override
    {
        int n = 0;
        // The map is walked in key order, so ids come out ascending whatever order a test added
        // them in.
        for (const auto& [id, f] : friends)
            out[n++] = id;
        return n;
    }
    const tagNuvoletFriend* Friend(DWORD id) override
    {
        // A lookup with find adds nothing; operator[] would create a blank friend for an unknown
        // id. The pointer stays good while the entry remains in the map.
        const auto it = friends.find(id);
        return it == friends.end() ? nullptr : &it->second;
    }
    const tagNuvoletGameMate* GameMate(DWORD id) override
    {
        const auto it = mates.find(id);
        return it == mates.end() ? nullptr : &it->second;
    }
    int GameMateIds(DWORD* out) override
    {
        int n = 0;
        for (const auto& [id, m] : mates)
            out[n++] = id;
        return n;
    }
    const char* HistoryFile(DWORD) override { return nullptr; }
    // An empty folder is reported as null. Otherwise the pointer lasts until the string is
    // changed.
    const char* UserFolder() override { return folder.empty() ? nullptr : folder.c_str(); }

    void AddFriendRecord(DWORD id, const char* nickname, std::int32_t group = 1, const char* remark = "")
    {
        // Zeroed first and filled to one byte less than each field, so a name that is too long is
        // cut and still ends in a zero.
        tagNuvoletFriend f{};
        f.userId = id;
        f.group = group;
        std::strncpy(f.nickname, nickname, sizeof f.nickname - 1);
        std::strncpy(f.remark, remark, sizeof f.remark - 1);
        friends[id] = f;
    }

    INuvoletClientService* sink = nullptr;
    std::vector<std::string> calls;
    std::vector<std::vector<std::uint8_t>> sent;
    tagNuvoletLogon lastLogon{};
    tagNuvoletSelf self{};
    std::vector<tagNuvoletGroup> groups;
    std::map<DWORD, tagNuvoletFriend> friends;
    std::map<DWORD, tagNuvoletGameMate> mates;
    std::string folder;
};

} // namespace messenger::fakes
