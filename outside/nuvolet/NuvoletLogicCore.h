// CNuvoletLogic: the object behind CreateNuvoletLogic.
#pragma once

#include "outside/nuvolet/NuvoletApi.h"
#include "outside/nuvolet/NuvoletProtocol.h"
#include "net/wirrolet/WirroletApi.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nuvolet
{

class CNuvoletLogic final : public INuvoletLogic, public INuvoletData, private TXR::TcpClientServiceInterface
{
public:
    // `dataFolder`: where the per-user folders go (im/<user id> below it); empty: the edition's
    // data folder. `keepAliveMs`: between keep-alives.
    explicit CNuvoletLogic(std::string dataFolder = {}, int keepAliveMs = 30000);
    ~CNuvoletLogic();
    CNuvoletLogic(const CNuvoletLogic&) = delete;
    CNuvoletLogic& operator=(const CNuvoletLogic&) = delete;

    // INuvoletLogic
    INuvoletData* GetData() override { return this; }
    bool Init(INuvoletClientService* sink) override;
    void Connect(const char* address, WORD port) override;
    void Logon(tagNuvoletLogon logon) override;
    void AddFriend(DWORD userId) override;
    void ReplyFriendRequest(DWORD userId, int accept) override;
    void SetRemark(DWORD userId, const char* remark) override;
    void DeleteFriend(DWORD userId) override;
    void AddGameMate(DWORD userId, const char* nickname, const char* text, int male) override;
    void RemoveGameMate(DWORD userId) override;
    void Send(const void* record, int length) override;

    // INuvoletData
    const tagNuvoletSelf* Self() override;
    int Groups(tagNuvoletGroup* out) override;
    int FriendIds(DWORD* out) override;
    const tagNuvoletFriend* Friend(DWORD userId) override;
    const tagNuvoletGameMate* GameMate(DWORD userId) override;
    int GameMateIds(DWORD* out) override;
    const char* HistoryFile(DWORD userId) override;
    const char* UserFolder() override;

private:
    void OnConnect(int code) override;
    void OnClose(int reason) override;
    int OnRecv(const PacketHeader* header, const void* body, int bodyLen) override;

    bool SendPacket(WORD sub, const Bytes& body);
    void StoreFriend(const FriendInfo& info);
    void AppendHistory(DWORD peer, const std::string& speaker, const std::string& gbkText);
    void KeepAliveLoop();

    std::string m_dataFolder;
    int m_keepAliveMs;
    INuvoletClientService* m_sink = nullptr;
    TXR::IWirrandFactory* m_factory = nullptr;
    TXR::TcpClientInterface* m_client = nullptr;

    std::mutex m_lock; // guards everything below
    tagNuvoletSelf m_self{};
    bool m_loggedOn = false;
    bool m_loading = false; // between an accepted log-on and the end of the lists
    std::vector<tagNuvoletGroup> m_groups;
    std::map<DWORD, std::unique_ptr<tagNuvoletFriend>> m_friends;
    std::map<DWORD, std::unique_ptr<tagNuvoletGameMate>> m_gameMates;
    // Removed records stay alive: the messenger may still read a pointer it was given.
    std::vector<std::unique_ptr<tagNuvoletFriend>> m_retiredFriends;
    std::vector<std::unique_ptr<tagNuvoletGameMate>> m_retiredMates;
    std::map<DWORD, std::string> m_historyFiles;
    std::string m_userFolder;

    std::thread m_keepAlive;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

// Where the messenger files of a user live: <data folder>/im/<user id>.
[[nodiscard]] std::string UserFolderOf(const std::string& dataFolder, DWORD userId);

} // namespace nuvolet
