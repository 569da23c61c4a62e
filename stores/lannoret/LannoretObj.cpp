// CLannoretObj: web addresses by id from urlconfig.xml.
#include "stores/lannoret/LannoretObj.h"

#include "platform/XmlRead.h"

#include <tinyxml.h>

#include <cctype>
#include <new>

namespace lannoret
{

std::string ExtraInfo(const std::string& url)
{
    // scheme ":" [ "//" authority ] path [ "?" query ] [ "#" fragment ]
    std::size_t i = 0;
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0])))
        return "";
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    if (i >= url.size() || url[i] != ':')
        return "";
    ++i;
    if (url.compare(i, 2, "//") == 0)
    {
        i += 2;
        while (i < url.size() && url[i] != '/' && url[i] != '?' && url[i] != '#')
            ++i;
    }
    const std::size_t extra = url.find_first_of("?#", i);
    return extra == std::string::npos ? "" : url.substr(extra);
}

CLannoretObj::CLannoretObj() = default;
CLannoretObj::~CLannoretObj() = default;

void* CLannoretObj::QueryInterface(const GUID* iid, DWORD version)
{
    // Both interface ids are matched against the same version. The pointer is returned without
    // taking a reference, so the caller has none to release for it.
    if (IsInterfaceMatch(iid, version, IID_ILannoretObj, VER_ILannoretObj) ||
        IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_ILannoretObj))
        return static_cast<ILannoretObj*>(this);
    return nullptr;
}

bool CLannoretObj::Load(const char* path)
{
    if (m_document)
        return false;
    // Stored before the path is checked, so a null path or a failed read also leaves a document
    // behind, and the test above then refuses the next Load until Unload.
    m_document.reset(new (std::nothrow) TiXmlDocument());
    if (!m_document || !path)
        return false;
    std::string error;
    if (!platform::LoadXmlFile(*m_document, path, TIXML_ENCODING_LEGACY, error))
        return false;
    m_root = m_document->RootElement();
    return m_root != nullptr;
}

void CLannoretObj::Unload()
{
    // The root points into the document, so it is cleared before the document is freed.
    m_root = nullptr;
    m_document.reset();
}

const TiXmlElement* CLannoretObj::FindUrl(int urlid) const
{
    if (!m_root)
        return nullptr;
    for (const TiXmlElement* url = m_root->FirstChildElement("url"); url;
         url = url->NextSiblingElement("url"))
    {
        int id = 0;
        // An entry whose id is missing or not a number, such as "x7", is skipped. The first match
        // in file order wins when an id is repeated.
        if (url->QueryIntAttribute("id", &id) == TIXML_SUCCESS && id == urlid)
            return url;
    }
    return nullptr;
}

bool CLannoretObj::GetBaseUrl(int urlid, std::string& out)
{
    const TiXmlElement* url = FindUrl(urlid);
    if (!url)
        return false;
    const char* uri = url->Attribute("uri");
    out = uri ? uri : "";
    return true;
}

bool CLannoretObj::BuildUrl(int urlid, const LannoretParams& params, std::string& out)
{
    std::string base;
    if (!GetBaseUrl(urlid, base))
        return false;
    if (params.empty())
    {
        out = base;
        return true;
    }
    std::string url = base;
    // A base ending in "#top" gets '&' too, so the pairs then follow the fragment.
    url += ExtraInfo(base).empty() ? '?' : '&';
    bool first = true;
    for (const auto& [name, value] : params)
    {
        if (!first)
            url += '&';
        first = false;
        url += name;
        url += '=';
        url += value;
    }
    out = std::move(url);
    return true;
}

bool CLannoretObj::GetRequestParams(int urlid, std::vector<std::string>& names)
{
    const TiXmlElement* url = FindUrl(urlid);
    if (!url)
        return false;
    const TiXmlElement* request = url->FirstChildElement("requestparam");
    if (!request)
        return false;
    for (const TiXmlElement* value = request->FirstChildElement("value"); value;
         value = value->NextSiblingElement("value"))
    {
        const char* text = value->GetText();
        // An empty value element still adds an empty name, which keeps the positions of the
        // others.
        names.emplace_back(text ? text : "");
    }
    return true;
}

} // namespace lannoret
