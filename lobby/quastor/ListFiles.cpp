/*
 * Runs one round of list updates per QueueVersionFile call. The version file comes first; on its
 * arrival Handle compares the announced versions with the last applied ones and queues the lists
 * that differ. As those arrive, on download workers and in any order, they are parsed and kept
 * until configurations and nodes are both settled, then go to the owner together, with rooms if
 * they are already there or on their own later. m_lock guards the round's state, m_handleLock the
 * order in which the owner receives it.
 */
#include "lobby/quastor/ListFiles.h"

#include "lobby/quastor/LobbyWire.h"
#include "lobby/quastor/QuastorModule.h"
#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quastor
{

namespace
{
constexpr const char* kLog = "quastor";
}

// ---- CDownLoadList ----------------------------------------------------------------------------

CDownLoadList::CDownLoadList(CQuastor& owner) : m_owner(owner)
{
    DownloadOptions options;
    options.maxBodyBytes = kMaxListFileBytes;
    options.totalTimeout = std::chrono::milliseconds(120000);
    m_download = std::make_unique<CHttpDownload>(platform::SteadyClock::Instance(), nullptr, options);
}

CDownLoadList::~CDownLoadList()
{
    Shutdown();
}

void CDownLoadList::Shutdown()
{
    if (m_download)
        m_download->StopAndWait();
}

void CDownLoadList::SetFolder(const std::string& folder)
{
    TXR::AutoLock hold(&m_lock);
    m_folder = folder;
}

bool CDownLoadList::QueueVersionFile(const std::string& url)
{
    TXR::AutoLock hold(&m_lock);
    // The round is reset before the job is queued, because a worker may finish at once. The last
    // applied versions stay, so unchanged lists are not fetched again.
    m_configDone = m_nodeDone = m_roomDone = false;
    m_applied = false;
    m_configs.reset();
    m_nodes.reset();
    m_rooms.reset();
    return Queue(url, kVersionFileName, kVersionFileCode);
}

// The caller holds m_lock. The file name is appended straight to m_folder, so the folder must end
// in a slash.
bool CDownLoadList::Queue(const std::string& url, const char* file, int code)
{
    if (m_folder.empty() || !IsWebAddress(url))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "list file %s: no cache folder, or %s is not http(s)", file,
                 url.c_str());
        return false;
    }
    // A file left from an earlier round is removed first, so it cannot be taken for the new one.
    const std::string path = m_folder + file;
    ::unlink(path.c_str());
    const int result = m_download->AddJob(this, url.c_str(), m_folder.c_str(), file, code);
    if (result != 0)
        LAND_LOG(platform::LogLevel::Warning, kLog, "list file %s not queued (%d)", file, result);
    return result == 0;
}

// The list's done flag stays false: a failed configuration or node file keeps this round from
// being applied, until QueueVersionFile starts another.
void CDownLoadList::OnDownloadError(const char* name, int code, int userValue)
{
    LAND_LOG(platform::LogLevel::Warning, kLog, "list file %s (%d) failed: %s", name ? name : "?", userValue,
             DownloadCodeName(code));
}

void CDownLoadList::OnDownloadProgress(int, int, int, int) {}

bool CDownLoadList::IsDownloadCancelled(int)
{
    return false;
}

void CDownLoadList::OnDownloadComplete(const char* folder, const char* file, int userValue)
{
    if (!folder || !file)
        return;
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    Handle(path + file, userValue);
}

void CDownLoadList::Handle(const std::string& path, int code)
{
    std::string text;
    if (!platform::ReadFileCapped(path, text, kMaxListFileBytes))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "list file %s cannot be read", path.c_str());
        return;
    }
    // The module takes the lists in the order they were decided here (see m_handleLock).
    std::lock_guard turn(m_handleLock);
    // Results leave the locked block through these locals, so the owner is called without m_lock.
    std::optional<std::vector<tagGameConfig>> applyConfigs;
    std::optional<std::vector<tagRoomInfo>> applyNodes, applyRooms, lateRooms;
    bool apply = false;
    {
        TXR::AutoLock hold(&m_lock);
        switch (code)
        {
        case kVersionFileCode:
        {
            const auto versions = ParseVersionFile(text);
            if (!versions)
            {
                LAND_LOG(platform::LogLevel::Warning, kLog, "version file %s is not XML", path.c_str());
                return;
            }
            m_newConfigVersion = versions->configVersion;
            m_newNodeVersion = versions->nodeVersion;
            m_newRoomVersion = versions->roomVersion;
            // Any difference fetches the list, a lower number too. An equal version is settled
            // with no list, and the owner then gets nullopt for it; if all three are equal, the
            // version file alone triggers that call.
            if (m_newConfigVersion == m_configVersion)
                m_configDone = true;
            else
                (void)Queue(versions->configUrl, kConfigFileName, kConfigFileCode);
            if (m_newNodeVersion == m_nodeVersion)
                m_nodeDone = true;
            else
                (void)Queue(versions->nodeUrl, kNodeFileName, kNodeFileCode);
            if (m_newRoomVersion == m_roomVersion)
                m_roomDone = true;
            else
                (void)Queue(versions->roomUrl, kRoomFileName, kRoomFileCode);
            break;
        }
        case kConfigFileCode:
            m_configs = ParseConfigFile(text);
            if (!m_configs)
                return;
            m_configDone = true;
            break;
        case kNodeFileCode:
            m_nodes = ParseNodeFile(text, false);
            if (!m_nodes)
                return;
            m_nodeDone = true;
            break;
        case kRoomFileCode:
            m_rooms = ParseNodeFile(text, true);
            if (!m_rooms)
                return;
            m_roomDone = true;
            // Rooms read after the node list went to the module follow on their own.
            if (m_applied)
            {
                // A moved-from optional still counts as filled, so the reset is what empties it.
                lateRooms = std::move(m_rooms);
                m_rooms.reset();
                m_roomVersion = m_newRoomVersion;
            }
            break;
        default:
            return;
        }
        // Rooms are not waited for. If the configurations are unchanged, the node file completes
        // the pair; a room file that comes later takes the lateRooms path, and one that came
        // before goes along.
        if (!m_applied && m_configDone && m_nodeDone)
        {
            m_applied = true;
            apply = true;
            applyConfigs = std::move(m_configs);
            applyNodes = std::move(m_nodes);
            m_configs.reset();
            m_nodes.reset();
            // Versions are noted on hand-over, so a list that failed still differs and is fetched
            // again next round.
            m_configVersion = m_newConfigVersion;
            m_nodeVersion = m_newNodeVersion;
            if (m_rooms)
            {
                applyRooms = std::move(m_rooms);
                m_rooms.reset();
                m_roomVersion = m_newRoomVersion;
            }
        }
    }
    if (apply)
        m_owner.ApplyListFiles(std::move(applyConfigs), std::move(applyNodes), std::move(applyRooms));
    if (lateRooms)
        m_owner.ApplyRoomFile(std::move(*lateRooms));
}

} // namespace quastor
