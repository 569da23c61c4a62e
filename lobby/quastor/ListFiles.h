// The list files: a version file that names the newest versions and the addresses of three list
// files (game configurations, lobby nodes, rooms), fetched over HTTP into the cache folder and
// read with TinyXML.
#pragma once

#include "common/HttpDownload.h"
#include "common/Mutex.h"
#include "lobby/quastor/ListFileParse.h"
#include "lobby/quastor/Quastor.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quastor
{

class CQuastor;

inline constexpr const char* kVersionFileName = "LobbyListVersionTmp.xml";
inline constexpr const char* kConfigFileName = "ClientConfigTmp.xml";
inline constexpr const char* kNodeFileName = "LobbyListInfoTmp.xml";
inline constexpr const char* kRoomFileName = "RoomListInfoTmp.xml";
inline constexpr std::uint64_t kMaxListFileBytes = 8u << 20;

// Download codes (each job's user value).
enum ListFileCode : int
{
    kVersionFileCode = 111,
    kConfigFileCode = 222,
    kNodeFileCode = 333,
    kRoomFileCode = 444,
};

// Downloads and applies the list files for one module. Callbacks run on the download workers.
class CDownLoadList final : public IDownloadCallback
{
public:
    explicit CDownLoadList(CQuastor& owner);
    ~CDownLoadList();
    CDownLoadList(const CDownLoadList&) = delete;
    CDownLoadList& operator=(const CDownLoadList&) = delete;

    // The folder the files are written into (must exist); empty: no list files.
    void SetFolder(const std::string& folder);
    // Queues the version file; false when the address is not http(s), there is no folder, or
    // the download task refused the job.
    bool QueueVersionFile(const std::string& url);

    void OnDownloadError(const char* name, int code, int userValue) override;
    void OnDownloadComplete(const char* folder, const char* file, int userValue) override;
    void OnDownloadProgress(int totalBytes, int receivedBytes, int bytesPerSecond, int userValue) override;
    bool IsDownloadCancelled(int userValue) override;

    // Stops every download (no callback afterwards). Idempotent.
    void Shutdown();

private:
    bool Queue(const std::string& url, const char* file, int code);
    void Handle(const std::string& path, int code);

    CQuastor& m_owner;
    // Held by one file's handling from its parse until what it gave has reached the module.
    // The files finish on workers of their own, several at a time: without it, rooms read just
    // after the node list was taken could reach the module before that list, find no parent in
    // the tree and be dropped.
    std::mutex m_handleLock;
    TXR::ThreadMutex m_lock; // guards everything below
    std::string m_folder;
    int m_configVersion = 0, m_nodeVersion = 0, m_roomVersion = 0;           // last applied
    int m_newConfigVersion = 0, m_newNodeVersion = 0, m_newRoomVersion = 0; // announced
    bool m_configDone = false, m_nodeDone = false, m_roomDone = false;
    bool m_applied = false; // the configuration and node lists of this round went to the module
    std::optional<std::vector<tagGameConfig>> m_configs;
    std::optional<std::vector<tagRoomInfo>> m_nodes, m_rooms;
    std::unique_ptr<CHttpDownload> m_download;
};

} // namespace quastor
