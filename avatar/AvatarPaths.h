// File names, cache paths and download addresses of the avatar show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace avatar
{

// Avatar kinds, the type argument of LoadAvatar. The match flag has its own cache files and
// addresses and borrows the "full" default picture.
enum class AvatarKind : int
{
    Head = 0,
    Body = 1,
    Full = 2,
    MatchFlag = 3,
};

// "head", "body" or "full" (also for the match flag); null for a type outside 0 to 3.
[[nodiscard]] const char* KindName(int type);

// W/Avata/default/male_<kind>.<ext> or female_...; W is the working folder.
[[nodiscard]] std::string DefaultPicturePath(std::string_view workFolder, bool male, int type,
                                             std::string_view ext);

// Where a user's picture is cached.
struct CacheFiles
{
    std::string folder; // W/Avata/users/<id>, or W/Avata/FlagMatch/ for the match flag
    std::string file;   // <picId>_<kind>.<ext>, or <picId>_m.<ext> / <picId>_f.<ext>
    std::string path;   // folder + "/" + file
};
[[nodiscard]] CacheFiles CachePaths(std::string_view workFolder, int userId, bool male, int type, int picId,
                                    std::string_view ext);

// The download address of a user's picture: for kinds 0-2 the base, the user id as nine digits
// split ddd/dd/dd/dd, "_<kind>.swf"; for the match flag base + "Avata/FlagMatch/<picId>_m.<ext>"
// (or _f). Nothing for an id that does not fit nine digits (negative or above 999,999,999).
[[nodiscard]] std::optional<std::string> DownloadUrl(std::string_view baseUrl, int userId, bool male,
                                                     int type, int picId, std::string_view ext);

// <data>/Avata/magicface/<Male|FeMale>/<n>_scr.swf for a positive faceId, <n>_des.swf otherwise,
// n being the face number without sign. `dataFolder` is the user's data folder of the edition.
[[nodiscard]] std::string MagicFacePath(std::string_view dataFolder, bool male, int faceId);
// The face number without sign (also for the smallest int).
[[nodiscard]] unsigned MagicFaceNumber(int faceId);

// True when the path's extension is ".swf" in any case: the file is a movie.
[[nodiscard]] bool IsMovieName(std::string_view path);
// True for an extension the avatar show can put into a file name: 1 to 8 letters or digits.
[[nodiscard]] bool IsPlainExtension(std::string_view ext);
// True for an address that starts with http:// or https:// (scheme in any case) and has more.
[[nodiscard]] bool IsWebUrl(std::string_view url);

// Picture formats recognised by their first bytes.
enum class PictureFormat
{
    None,
    Png,
    Jpeg,
    Gif,
};
// The format of the bytes at the start of a file; None for anything else (an HTML page, an
// empty body, a movie).
[[nodiscard]] PictureFormat SniffPicture(std::span<const std::uint8_t> head);
// The longest head SniffPicture looks at.
inline constexpr std::size_t kSniffBytes = 8;

} // namespace avatar
