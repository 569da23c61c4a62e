/*
 * Reads the XML list files into plain structs. Each parser hands its text to RootOf, walks the
 * children of the root element and pulls its values through ValueOf, so a missing element and a
 * missing value attribute look alike: numbers become 0 and texts empty. Text that cannot be
 * parsed, or has no root, gives nullopt, which callers can tell from an empty list. The
 * TiXmlDocument is local to each parser, and what is returned holds no pointer into it.
 */
#include "lobby/quastor/ListFileParse.h"

#include "lobby/quastor/LobbyWire.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/XmlRead.h"

#include <arpa/inet.h>
#include <tinyxml.h>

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
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would otherwise spoil
    // a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // The range takes both signed and unsigned 32-bit spellings: -1 and 4294967295 end as the same
    // DWORD, 0xFFFFFFFF, while 5000000000 gives def. Text after the digits is ignored, so 12px
    // reads 12.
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

// An IPv4 address as a number (first octet in the lowest byte) or as dotted text.
DWORD AddressOf(const char* text)
{
    in_addr address{};
    if (text && std::strchr(text, '.') && ::inet_pton(AF_INET, text, &address) == 1)
        return address.s_addr;
    return static_cast<DWORD>(NumberOf(text, 0));
}

const TiXmlElement* RootOf(TiXmlDocument& doc, std::string_view text)
{
    // A string_view need not end in a null character, which c_str() supplies. The element returned
    // belongs to doc and lives no longer than doc does.
    const std::string copy(text);
    std::string error;
    if (!platform::ParseXmlText(doc, copy.c_str(), TIXML_ENCODING_UTF8, error))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "list file refused: %s", error.c_str());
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
    // A version left out reads 0, the value CDownLoadList starts with, so before any list was
    // applied such a list counts as unchanged and is not fetched.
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

std::optional<std::vector<tagRoomInfo>> ParseNodeFile(std::string_view text, bool rooms,
                                                     std::map<DWORD, SignUpServer>* signUps)
{
    TiXmlDocument doc;
    const TiXmlElement* root = RootOf(doc, text);
    if (!root)
        return std::nullopt;
    std::vector<tagRoomInfo> nodes;
    std::size_t skipped = 0;
    // Skipped elements do not count towards kMaxNodes.
    for (const TiXmlElement* e = root->FirstChildElement("Node"); e && nodes.size() < kMaxNodes;
         e = e->NextSiblingElement("Node"))
    {
        // These tests ask for presence alone; a NodeID whose text is no number passes and reads 0.
        if (!ValueOf(e, "NodeID") || !ValueOf(e, "ParentID") || !ValueOf(e, "NodeType"))
        {
            ++skipped;
            continue;
        }
        // Zeroed first, so a lobby node leaves the room fields MaxPeople, Port and iServerIP at 0.
        tagRoomInfo r{};
        tagNodeInfo& n = r.Node;
        n.NodeID = DwordOf(e, "NodeID");
        n.ParentID = DwordOf(e, "ParentID");
        n.NodeType = DwordOf(e, "NodeType");
        // With rooms set, only nodes of type kNodeTypeRoom stay; without it, only the others do. A
        // file may thus hold a mix, and the call takes the kind it was asked for.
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
        // Only the lowest bit of QuickEnter counts: 1 and 3 set the flag, 2 does not.
        n.Flags = static_cast<BYTE>(DwordOf(e, "QuickEnter") & 1);
        TextOf(e, "Label", n.Label, sizeof n.Label);
        if (rooms)
        {
            r.MaxPeople = static_cast<WORD>(DwordOf(e, "MaxPeople"));
            r.Port = static_cast<WORD>(DwordOf(e, "Port"));
            r.iServerIP = AddressOf(ValueOf(e, "iServerIP"));
        }
        else if (signUps && ValueOf(e, "SignUpIP"))
        {
            (*signUps)[DWORD{n.NodeID}] = {AddressOf(ValueOf(e, "SignUpIP")), static_cast<WORD>(DwordOf(e, "SignUpPort"))};
        }
        nodes.push_back(r);
    }
    if (skipped)
        LAND_LOG(platform::LogLevel::Warning, kLog, "%zu Node elements without NodeID, ParentID or a fitting NodeType skipped",
                 skipped);
    return nodes;
}

} // namespace quastor
