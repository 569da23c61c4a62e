// Reading serverentry.xml.
#include "lobby/core/ServerEntries.h"

#include "lobby/core/LobbyText.h"
#include "lobby/core/XmlRead.h"
#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <tinyxml.h>

#include <cstring>

namespace lobby
{

namespace
{

// Turns the XML text into ServerEntries. LoadServerEntries reads the file under the size cap and
// hands its text to ParseServerEntries, which walks the root's children by group name. An entry
// that fails a check is logged with its row and left out while the rest go on, so a true result
// means only that the document had a root, not that a server was found. Several groups of one name
// add to the same list, in document order.
constexpr std::size_t kMaxNetLineHost = 259;

// A decimal port 1..65535, written as digits only.
bool ReadPort(const char* text, int& port)
{
    // The length test keeps ReadDecimal at 99999 or below, so it cannot wrap, and the digit test
    // refuses the signs and blanks it would accept. "65536" passes both and fails only the range
    // test, after port was written, so a caller must drop the entry on false.
    if (!text || !*text || std::strlen(text) > 5)
        return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    port = ReadDecimal(text);
    return port >= 1 && port <= 65535;
}

void ReadServers(const TiXmlElement* root, const char* listName, std::vector<tagServerEntry>& list)
{
    for (const TiXmlElement* group = root->FirstChildElement(listName); group;
         group = group->NextSiblingElement(listName))
    {
        for (const TiXmlElement* v = group->FirstChildElement("value"); v; v = v->NextSiblingElement("value"))
        {
            const char* name = v->Attribute("name");
            const char* ip = v->Attribute("ip");
            tagServerEntry entry;
            const std::size_t nameLen = name ? std::strlen(name) : 0;
            const std::size_t ipLen = ip ? std::strlen(ip) : 0;
            // Each text must be shorter than its array, which leaves at least one byte after it;
            // the memcpy calls below rely on these bounds. An empty name is accepted, an empty
            // address is not.
            if (nameLen >= sizeof entry.name || ipLen == 0 || ipLen >= sizeof entry.address ||
                !ReadPort(v->Attribute("port"), entry.port))
            {
                LAND_LOG(platform::LogLevel::Warning, "lobby",
                         "serverentry.xml: %s entry on row %d skipped (name %zu bytes, address %zu bytes, port %s)",
                         listName, v->Row(), nameLen, ipLen, v->Attribute("port") ? v->Attribute("port") : "none");
                continue;
            }
            // An entry without a name keeps an empty one (no copy from a null pointer).
            if (nameLen > 0)
                std::memcpy(entry.name, name, nameLen);
            std::memcpy(entry.address, ip, ipLen);
            list.push_back(entry);
        }
    }
}

} // namespace

bool ParseServerEntries(std::string_view xml, ServerEntries& out)
{
    out = ServerEntries{};
    TiXmlDocument doc;
    if (!ParseXml(xml, doc, "serverentry.xml"))
        return false;
    const TiXmlElement* root = doc.RootElement();
    if (!root)
        return false;

    ReadServers(root, "lobby", out.lobby);
    ReadServers(root, "newLobby", out.newLobby);

    for (const TiXmlElement* group = root->FirstChildElement("IISlogin"); group;
         group = group->NextSiblingElement("IISlogin"))
    {
        for (const TiXmlElement* v = group->FirstChildElement("value"); v; v = v->NextSiblingElement("value"))
        {
            const char* url = v->Attribute("url");
            if (!url || !platform::StartsWithNoCase(url, "https://") || std::strlen(url) <= 8)
            {
                LAND_LOG(platform::LogLevel::Warning, "lobby",
                         "serverentry.xml: web log-in address on row %d skipped: not https", v->Row());
                continue;
            }
            out.webLogon.emplace_back(url);
        }
    }

    // A missing element or attribute leaves the default, true; "0" turns the bar off and "2"
    // leaves it on.
    if (const TiXmlElement* tree = root->FirstChildElement("tree"))
        if (const TiXmlElement* count = tree->FirstChildElement("peoplecount"))
            if (const char* show = count->Attribute("show"))
                out.showPeopleCount = ReadDecimal(show) != 0;

    if (const TiXmlElement* netline = root->FirstChildElement("netline"))
    {
        for (const TiXmlElement* m = netline->FirstChildElement("ipmode"); m; m = m->NextSiblingElement("ipmode"))
        {
            const char* ip = m->Attribute("ip");
            const char* mode = m->Attribute("mode");
            NetLineServer server;
            // A missing mode becomes -1 and is refused instead of counting as mode 0. The 0 or 1
            // test must come before modeNumber indexes netLine.
            const int modeNumber = mode ? ReadDecimal(mode) : -1;
            if (!ip || !*ip || std::strlen(ip) > kMaxNetLineHost || (modeNumber != 0 && modeNumber != 1) ||
                !ReadPort(m->Attribute("port"), server.port))
            {
                LAND_LOG(platform::LogLevel::Warning, "lobby", "serverentry.xml: net-line server on row %d skipped",
                         m->Row());
                continue;
            }
            server.ip = ip;
            out.netLine[modeNumber] = std::move(server); // a later entry of a mode replaces an earlier one
        }
    }
    return true;
}

bool LoadServerEntries(const std::string& path, ServerEntries& out)
{
    std::string text;
    if (!platform::ReadFileCapped(path, text, kMaxXmlFileSize))
    {
        // ParseServerEntries is not reached on this path, so the old entries are cleared here.
        out = ServerEntries{};
        LAND_LOG(platform::LogLevel::Warning, "lobby", "%s cannot be read", path.c_str());
        return false;
    }
    return ParseServerEntries(text, out);
}

} // namespace lobby
