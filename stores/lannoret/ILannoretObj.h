// ILannoretObj: the URL table's interface and the export of Lannoret.
#pragma once

#include "common/UnknownEx.h"
#include "platform/WinTypes.h"

#include <string>
#include <utility>
#include <vector>

// Query pairs (name, value), appended in order. Values are inserted as given: callers encode
// what they build from user data with UrlEncodeQueryValue (stores/lannoret/UrlEncode.h).
using LannoretParams = std::vector<std::pair<std::string, std::string>>;

// {975778E7-78AC-460F-9964-25864FA7671B}
inline constexpr GUID IID_ILannoretObj = {
    0x975778E7, 0x78AC, 0x460F, {0x99, 0x64, 0x25, 0x86, 0x4F, 0xA7, 0x67, 0x1B}};
inline constexpr DWORD VER_ILannoretObj = 0x01010000;

// Web addresses by numeric id from urlconfig.xml. Called from one thread at a time.
class ILannoretObj : public IUnknownEx
{
public:
    // The id's base address, then '?' ('&' when the base already has a query or fragment) and
    // the pairs as name=value joined by '&'. False (out unchanged) for an unknown id.
    virtual bool BuildUrl(int urlid, const LannoretParams& params, std::string& out) = 0;
    // The id's base address ("" when its url has no uri). False (out unchanged) when unknown.
    virtual bool GetBaseUrl(int urlid, std::string& out) = 0;
    // Reads the table; false when it cannot be read or parsed, or when one is already held
    // (also after a failed Load, until Unload).
    virtual bool Load(const char* path) = 0;
    // Forgets the table.
    virtual void Unload() = 0;
    // Appends the id's request parameter names; false when the id or its requestparam is missing.
    virtual bool GetRequestParams(int urlid, std::vector<std::string>& names) = 0;

protected:
    ~ILannoretObj() = default;
};

extern "C"
{
    // A new, empty table holding one reference; null when it cannot be made.
    ILannoretObj* CreateILannoretObj();
}
