// The operator's display help page from the platform's URL table.
#include "engine/DisplayHelp.h"

#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/XmlRead.h"

#include <sys/stat.h>

namespace engine
{
namespace
{

bool IsFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Address 0 of the table at path; empty when the file or the address is missing.
std::string SiteOf(const std::string& path)
{
    TiXmlDocument doc;
    std::string error;
    if (!platform::LoadXmlFile(doc, path, TIXML_ENCODING_LEGACY, error) || doc.RootElement() == nullptr)
        return {};
    for (const TiXmlElement* url = doc.RootElement()->FirstChildElement("url"); url != nullptr;
         url = url->NextSiblingElement("url"))
    {
        int id = -1;
        if (url->QueryIntAttribute("id", &id) == TIXML_SUCCESS && id == 0)
        {
            const char* uri = url->Attribute("uri");
            return uri != nullptr ? uri : "";
        }
    }
    return {};
}

} // namespace

std::string DisplayHelpUrl(const std::string& userConfigFolder, const std::string& programFolder)
{
    std::string table;
    for (const std::string* folder : {&userConfigFolder, &programFolder})
    {
        if (folder->empty())
            continue;
        const std::string path = platform::JoinPath(*folder, "urlconfig.xml");
        if (IsFile(path))
        {
            table = path;
            break;
        }
    }
    if (table.empty())
        return {};
    const std::string address = SiteOf(table);
    if (!(platform::StartsWithNoCase(address, "http://") || platform::StartsWithNoCase(address, "https://")))
        return {};
    // The site is the address's scheme and host; the help page's path replaces the address's own.
    const std::size_t host = address.find("://") + 3;
    const std::size_t end = address.find_first_of("/?#", host);
    const std::string site = address.substr(0, end);
    if (site.size() == host)
        return {};
    return site + kDisplayHelpPath;
}

std::string DisplayHelpUrl()
{
    return DisplayHelpUrl(platform::FoldersOf(platform::Edition::Corvessa).config, platform::ProgramFolder());
}

} // namespace engine
