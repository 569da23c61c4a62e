// The fireworks program's settings from its argv, and where its movie is found.
#pragma once

#include <string>
#include <vector>

namespace fireworks
{

inline constexpr int kDefaultShowSeconds = 15;
inline constexpr int kMinShowSeconds = 10;
inline constexpr std::size_t kMaxMovieName = 127; // bytes of the movie file name
inline constexpr std::size_t kMaxText = 128;      // bytes of the player's text (code page 936)
inline constexpr std::size_t kMaxUrl = 511;       // bytes of the download address
inline constexpr char kMovieFolderName[] = "FireWorks";

// Process-wide settings, filled from the command line.
struct FireWorksSettings
{
    std::string movieFolder;              // "<program folder>/FireWorks", looked in first
    std::string userMovieFolder;          // "<user data folder>/FireWorks": downloads, looked in second
    std::string movieFile = "0";          // a plain file name ("3.swf")
    int showSeconds = kDefaultShowSeconds; // at least kMinShowSeconds
    std::string text;                     // the player's text, code page 936 bytes
    std::string downloadUrl;              // http or https address of the movie, or empty
    std::string pinSha256;                // key pin of https download servers ([account] pinSha256)
};

// Reads the tokens of the command line (program name first): word 1 the movie file name (not a
// plain file name: the default "0"), word 2 the show time in seconds (below 10 becomes 10),
// word 3 the text, word 4 the download address; missing words keep their defaults, further
// words are ignored. Texts are cut to their limits (the text between characters).
[[nodiscard]] FireWorksSettings ReadFireWorksCommandLine(const std::vector<std::string>& tokens,
                                                         const std::string& programFolder,
                                                         const std::string& userDataFolder);

// What the lookup found.
enum class MovieLookup
{
    Found,       // a GIF or PNG-frame companion, or a GIF or PNG picture: `path` plays
    Unsupported, // only a movie the player cannot play (an SWF without companion)
    Missing,     // nothing in either folder
};

struct MovieChoice
{
    MovieLookup status = MovieLookup::Missing;
    std::string path; // the movie path to open, when found
};

// Looks for the movie in the program's movie folder, then in the user's.
[[nodiscard]] MovieChoice FindMovie(const FireWorksSettings& settings);

} // namespace fireworks
