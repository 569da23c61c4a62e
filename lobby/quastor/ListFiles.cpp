#include "lobby/quastor/ListFiles.h"

#include "lobby/quastor/LobbyWire.h"
#include "lobby/quastor/QuastorModule.h"
#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/XmlRead.h"

#include <tinyxml.h>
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

// The "value" attribute of the first child element `name`, or null.
const char* ValueOf(const TiXmlElement* parent, const char* name)
{
    const TiXmlElement* child = parent->FirstChildElement(name);
    return child ? child->Attribute("value") : nullptr;
}

// A decimal number (leading blanks and a sign allowed, as 32 bits); `def` when the text is
// missing or holds no number.
long long NumberOf(const char* text, long long def)
{
    if (!text)
        return def;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT_MIN || v > UINT_MAX)
        return def;
    return v;
}

DWORD DwordOf(const TiXmlElement* parent, const char* name)
{
    return static_cast<DWORD>(NumberOf(ValueOf(parent, name), 0));
}

// A UTF-8 text into a code page 936 field (characters GBK lacks become '?').
void TextOf(const TiXmlElement* parent, const char* name, char* field, std::size_t size)
{
    const char* text = ValueOf(parent, name);
    const std::string gbk = platform::Utf8ToGbk(text ? text : "", platform::Conversion::Lossy).value_or("");
    PutField(field, size, gbk);
}

const TiXmlElement* RootOf(TiXmlDocument& doc, std::string_view text)
{
    const std::string copy(text);
    std::string error;
    if (!platform::ParseXmlText(doc, copy.c_str(), TIXML_ENCODING_UTF8, error))
    {
        LAND_LOG(platform::LogLevel::Warning, "quastor", "list file refused: %s", error.c_str());
        return nullptr;
    }
    return doc.RootElement();
}

} // namespace

bool IsWebAddress(std::string_view url)
{
    return url.starts_with("http://") || url.starts_with("https://");
}

std::optional<ListFileVersions> ParseVersionFile(std::string_view text)
{
    TiXmlDocument doc;
    const TiXmlElement* root = RootOf(doc, text);
    if (!root)
        return std::nullopt;
    ListFileVersions v;
    v.configVersion = static_cast<int>(NumberOf(ValueOf(root, "GameConfigVer"), 0));
    v.nodeVersion = static_cast<int>(NumberOf(ValueOf(root, "NormalListVer"), 0));
    v.roomVersion = static_cast<int>(NumberOf(ValueOf(root, "RoomListVer"), 0));
    const auto url = [root](const char* name)
    {
        const char* value = ValueOf(root, name);
        return std::string(value ? value : "");
    };
    v.configUrl = url("GameConfigURL");
    v.nodeUrl = url("NormalListURL");
    v.roomUrl = url("RoomListURL");
    return v;
}

std::optional<std::vector<tagGameConfig>> ParseConfigFile(std::string_view text)
{
    TiXmlDocument doc;
    const TiXmlElement* root = RootOf(doc, text);
    if (!root)
        return std::nullopt;
    std::vector<tagGameConfig> configs;
    for (const TiXmlElement* e = root->FirstChildElement("GameClientConfig"); e && configs.size() < kMaxConfigs;
         e = e->NextSiblingElement("GameClientConfig"))
    {
        tagGameConfig c{};
        c.GameID = DwordOf(e, "GameID");
        c.dwMaxVersion = DwordOf(e, "dwMaxVersion");
        TextOf(e, "GameName", c.GameName, sizeof c.GameName);
        TextOf(e, "ProcessName", c.ProcessName, sizeof c.ProcessName);
        configs.push_back(c);
    }
    return configs;
}

std::optional<std::vector<tagRoomInfo>> ParseNodeFile(std::string_view text, bool rooms)
{
    TiXmlDocument doc;
    const TiXmlElement* root = RootOf(doc, text);
    if (!root)
        return std::nullopt;
    std::vector<tagRoomInfo> nodes;
    std::size_t skipped = 0;
    for (const TiXmlElement* e = root->FirstChildElement("Node"); e && nodes.size() < kMaxNodes;
         e = e->NextSiblingElement("Node"))
    {
        if (!ValueOf(e, "NodeID") || !ValueOf(e, "ParentID") || !ValueOf(e, "NodeType"))
        {
            ++skipped;
            continue;
        }
        tagRoomInfo r{};
        tagNodeInfo& n = r.Node;
        n.NodeID = DwordOf(e, "NodeID");
        n.ParentID = DwordOf(e, "ParentID");
        n.NodeType = DwordOf(e, "NodeType");
        if (rooms != (n.NodeType == kNodeTypeRoom))
        {
            ++skipped;
            continue;
        }
        n.GameID = DwordOf(e, "GameID");
        n.IconID = DwordOf(e, "IconID");
        n.UrlID = DwordOf(e, "UrlID");
        n.nFontSize = DwordOf(e, "nFontSize");
        n.TextColor = DwordOf(e, "TextColor");
        n.TextBkColor = DwordOf(e, "TextBkColor");
        n.bShowPeople = static_cast<BYTE>(DwordOf(e, "bShowPeople"));
        n.bShowStatus = static_cast<BYTE>(DwordOf(e, "bShowStatus"));
        n.bExpand = static_cast<BYTE>(DwordOf(e, "bExpand"));
        n.EnterCurrencyMin = DwordOf(e, "EnterCurrencyMin");
        n.EnterExpMin = DwordOf(e, "EnterExpMin");
        n.EnterMemberOrder = DwordOf(e, "EnterMemberOrder");
        n.Flags = static_cast<BYTE>(DwordOf(e, "QuickEnter") & 1);
        TextOf(e, "Label", n.Label, sizeof n.Label);
        if (rooms)
        {
            r.MaxPeople = static_cast<WORD>(DwordOf(e, "MaxPeople"));
            r.Port = static_cast<WORD>(DwordOf(e, "Port"));
            r.iServerIP = DwordOf(e, "iServerIP");
        }
        nodes.push_back(r);
    }
    if (skipped)
        LAND_LOG(platform::LogLevel::Warning, kLog, "%zu Node elements without NodeID, ParentID or a fitting NodeType skipped",
                 skipped);
    return nodes;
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
    m_configDone = m_nodeDone = m_roomDone = false;
    m_applied = false;
    m_configs.reset();
    m_nodes.reset();
    m_rooms.reset();
    return Queue(url, kVersionFileName, kVersionFileCode);
}

bool CDownLoadList::Queue(const std::string& url, const char* file, int code)
{
    if (m_folder.empty() || !IsWebAddress(url))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "list file %s: no cache folder, or %s is not http(s)", file,
                 url.c_str());
        return false;
    }
    const std::string path = m_folder + file;
    ::unlink(path.c_str());
    const int result = m_download->AddJob(this, url.c_str(), m_folder.c_str(), file, code);
    if (result != 0)
        LAND_LOG(platform::LogLevel::Warning, kLog, "list file %s not queued (%d)", file, result);
    return result == 0;
}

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
                lateRooms = std::move(m_rooms);
                m_rooms.reset();
                m_roomVersion = m_newRoomVersion;
            }
            break;
        default:
            return;
        }
        if (!m_applied && m_configDone && m_nodeDone)
        {
            m_applied = true;
            apply = true;
            applyConfigs = std::move(m_configs);
            applyNodes = std::move(m_nodes);
            m_configs.reset();
            m_nodes.reset();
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
