// CLannoretObj: the URL table behind ILannoretObj.
#pragma once

#include "stores/lannoret/ILannoretObj.h"

#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlElement;

namespace lannoret
{

// The query and fragment part of a URL ("?a=1#top"), as the system's URL parser splits it;
// empty when there is none or the text is not a URL.
[[nodiscard]] std::string ExtraInfo(const std::string& url);

class CLannoretObj : public ILannoretObj
{
public:
    CLannoretObj();
    virtual ~CLannoretObj();

    void* QueryInterface(const GUID* iid, DWORD version) override;
    bool BuildUrl(int urlid, const LannoretParams& params, std::string& out) override;
    bool GetBaseUrl(int urlid, std::string& out) override;
    bool Load(const char* path) override;
    void Unload() override;
    bool GetRequestParams(int urlid, std::vector<std::string>& names) override;

private:
    [[nodiscard]] const TiXmlElement* FindUrl(int urlid) const;

    std::unique_ptr<TiXmlDocument> m_document; // the parsed table; null before Load
    const TiXmlElement* m_root = nullptr;      // its first element, or null
};

} // namespace lannoret
