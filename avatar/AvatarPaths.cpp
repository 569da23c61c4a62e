// File names, cache paths and download addresses of the avatar show.
#include "avatar/AvatarPaths.h"

#include "avatar/MagicFaceFolders.h"
#include "platform/Text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace avatar
{

namespace
{

// Runs snprintf twice: the first pass only measures, the second writes. Arguments go through C
// varargs, so text must arrive as a char pointer, not as a std::string.
std::string Format(const char* format, auto... args)
{
    const int size = std::snprintf(nullptr, 0, format, args...);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    // The length passed is size() + 1 because snprintf also writes a terminator, which lands on
    // the string's own. A negative size (a formatting error) yields an empty string.
    if (size > 0)
        std::snprintf(out.data(), out.size() + 1, format, args...);
    return out;
}

// A string_view need not end in a null, which %s relies on, hence the copy. Used inline, the copy
// lives until the full expression ends, so its c_str() outlasts the Format call.
std::string Str(std::string_view text)
{
    return std::string(text);
}

} // namespace

const char* KindName(int type)
{
    switch (static_cast<AvatarKind>(type))
    {
    case AvatarKind::Head:
        return "head";
    case AvatarKind::Body:
        return "body";
    case AvatarKind::Full:
    case AvatarKind::MatchFlag:
        return "full";
    }
    return nullptr;
}

std::string DefaultPicturePath(std::string_view workFolder, bool male, int type, std::string_view ext)
{
    const char* kind = KindName(type);
    return Format("%s/Avata/default/%s_%s.%s", Str(workFolder).c_str(), male ? "male" : "female",
                  kind ? kind : "", Str(ext).c_str());
}

CacheFiles CachePaths(std::string_view workFolder, int userId, bool male, int type, int picId,
                      std::string_view ext)
{
    CacheFiles out;
    const std::string w = Str(workFolder);
    const std::string e = Str(ext);
    // The match flag is keyed by picture and sex alone; userId plays no part, so all users share
    // the file.
    if (type == static_cast<int>(AvatarKind::MatchFlag))
    {
        out.folder = Format("%s/Avata/FlagMatch/", w.c_str());
        out.file = Format(male ? "%d_m.%s" : "%d_f.%s", picId, e.c_str());
    }
    else
    {
        const char* kind = KindName(type);
        out.folder = Format("%s/Avata/users/%d", w.c_str(), userId);
        out.file = Format("%d_%s.%s", picId, kind ? kind : "", e.c_str());
    }
    out.path = Format("%s/%s", out.folder.c_str(), out.file.c_str());
    return out;
}

std::optional<std::string> DownloadUrl(std::string_view baseUrl, int userId, bool male, int type, int picId,
                                       std::string_view ext)
{
    // The base is joined without a separator, so it must bring its own trailing slash.
    const std::string base = Str(baseUrl);
    if (type == static_cast<int>(AvatarKind::MatchFlag))
        return Format(male ? "%sAvata/FlagMatch/%d_m.%s" : "%sAvata/FlagMatch/%d_f.%s", base.c_str(), picId,
                      Str(ext).c_str());
    const char* kind = KindName(type);
    // The range check keeps %09d at exactly nine digits, which the fixed offsets below depend on.
    if (kind == nullptr || userId < 0 || userId > 999999999)
        return std::nullopt;
    const std::string digits = Format("%09d", userId);
    // User 12345 becomes 000012345 and, for the head, 000/01/23/45_head.swf after the base. picId,
    // male and ext are not used for these kinds.
    return Format("%s%.3s/%.2s/%.2s/%.2s_%s.swf", base.c_str(), digits.c_str(), digits.c_str() + 3,
                  digits.c_str() + 5, digits.c_str() + 7, kind);
}

unsigned MagicFaceNumber(int faceId)
{
    const unsigned bits = static_cast<unsigned>(faceId);
    // Negating as unsigned avoids the signed overflow that -INT_MIN would cause: -5 gives 5,
    // INT_MIN gives 2147483648.
    return faceId < 0 ? 0u - bits : bits;
}

std::string MagicFacePath(std::string_view dataFolder, bool male, int faceId)
{
    // The sign picks the suffix: 7 gives 7_scr.swf, -7 gives 7_des.swf, and 0 gives 0_des.swf.
    return Format("%s/%s/%s/%u%s", Str(dataFolder).c_str(), kMagicFaceRoot,
                  male ? kMagicFaceMaleFolder : kMagicFaceFemaleFolder, MagicFaceNumber(faceId),
                  faceId > 0 ? "_scr.swf" : "_des.swf");
}

bool IsMovieName(std::string_view path)
{
    // Cutting at the last slash first keeps a dot in a folder name from counting, as in "a.swf/b".
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view ext = name.substr(dot);
    // The size test turns the prefix match into a whole match, so ".swfx" fails.
    return ext.size() == 4 && platform::StartsWithNoCase(ext, ".swf");
}

bool IsPlainExtension(std::string_view ext)
{
    if (ext.empty() || ext.size() > 8)
        return false;
    // Dots and slashes fail here, so an extension cannot add a path step. The cast matters because
    // isalnum is undefined for negative char values.
    for (const char c : ext)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool IsWebUrl(std::string_view url)
{
    if (platform::StartsWithNoCase(url, "http://"))
        return url.size() > 7;
    if (platform::StartsWithNoCase(url, "https://"))
        return url.size() > 8;
    return false;
}

// Each size test comes before its bytes are read, so a short or empty head gives None.
PictureFormat SniffPicture(std::span<const std::uint8_t> head)
{
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (head.size() >= sizeof kPng && std::memcmp(head.data(), kPng, sizeof kPng) == 0)
        return PictureFormat::Png;
    if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return PictureFormat::Jpeg;
    if (head.size() >= 6 &&
        (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0))
        return PictureFormat::Gif;
    return PictureFormat::None;
}

} // namespace avatar
