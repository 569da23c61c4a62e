// Command-line reading and movie lookup of the fireworks program.
#include "tools/fireworks/FireWorksSettings.h"

#include "avatar/MoviePlayer.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace fireworks
{
namespace
{

// The show time's timer counts milliseconds in 32 bits.
constexpr long kMaxShowSeconds = INT_MAX / 1000;

// Reads the leading number and forces it into the allowed range: "20s" gives 20, "abc" and "-5"
// give 10, and "3000000" gives 2147483.
int ReadSeconds(const std::string& word)
{
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(word.c_str(), &end, 10);
    if (end == word.c_str())
        value = 0;
    // On overflow strtol returns the largest or smallest long, so the sign tells which end to
    // clamp to.
    if (errno == ERANGE || value > kMaxShowSeconds)
        value = value < 0 ? 0 : kMaxShowSeconds;
    return static_cast<int>(std::max<long>(value, kMinShowSeconds));
}

} // namespace

FireWorksSettings ReadFireWorksCommandLine(const std::vector<std::string>& tokens, const std::string& programFolder,
                                           const std::string& userDataFolder)
{
    FireWorksSettings s;
    s.movieFolder = platform::JoinPath(programFolder, kMovieFolderName);
    s.userMovieFolder = platform::JoinPath(userDataFolder, kMovieFolderName);
    // A name that is too long is not shortened; like one with a path in it, it leaves the default
    // "0".
    if (tokens.size() > 1 && tokens[1].size() <= kMaxMovieName && platform::IsPlainFileName(tokens[1]))
        s.movieFile = tokens[1];
    if (tokens.size() > 2)
        s.showSeconds = ReadSeconds(tokens[2]);
    if (tokens.size() > 3)
        s.text = std::string(platform::GbkCut(tokens[3], kMaxText));
    // An address over the limit is dropped whole, since a shortened one would point elsewhere. The
    // field stays empty, and then no download is tried.
    if (tokens.size() > 4 && tokens[4].size() <= kMaxUrl)
        s.downloadUrl = tokens[4];
    return s;
}

MovieChoice FindMovie(const FireWorksSettings& settings)
{
    MovieChoice choice;
    for (const std::string& folder : {settings.movieFolder, settings.userMovieFolder})
    {
        if (folder.empty())
            continue;
        const std::string path = platform::JoinPath(folder, settings.movieFile);
        switch (avatar::ResolveMovieSource(path).kind)
        {
        case avatar::MovieSourceKind::Gif:
        case avatar::MovieSourceKind::PngFrames:
        case avatar::MovieSourceKind::Picture:
            return {MovieLookup::Found, path};
        case avatar::MovieSourceKind::Unsupported:
            // The search goes on, because the second folder may hold a playable version. If it
            // holds nothing, this status remains and the result is Unsupported, not Missing.
            choice.status = MovieLookup::Unsupported;
            break;
        case avatar::MovieSourceKind::Missing:
            break;
        }
    }
    return choice;
}

} // namespace fireworks
