// The movie player: source resolution, frame folders, timing and scaled frame copies.
#include "avatar/MoviePlayer.h"

#include "avatar/AvatarPaths.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace avatar
{

namespace
{

// Plays a movie from pictures decoded up front. Open maps the movie path to one source and decodes
// it into a local clip that replaces the member only on success. Play and Stop merely note times
// on the caller's clock; FrameAt derives a frame index from them, and RenderFrame scales that
// frame into the caller's buffer. Nothing advances by itself, so asking twice for the same time
// gives the same frame.
constexpr int kMaxFramesPerSecond = 100;

bool IsRegularFile(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path without the extension of its last component (the path itself when it has none).
std::string Stem(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.rfind('.');
    // A dot in a folder name or at the start of the file name is no extension: "a.b/movie" and
    // "dir/.swf" come back unchanged. Without a slash, slash + 1 wraps to 0, which covers a
    // leading dot there too.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path;
    return path.substr(0, dot);
}

PictureFormat SniffFile(const std::string& path)
{
    std::uint8_t head[kSniffBytes] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return PictureFormat::None;
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return SniffPicture(std::span<const std::uint8_t>(head, got));
}

// The frame number of a name like "12.png" or "012.PNG"; -1 for any other name.
long FrameNumber(const char* name)
{
    long number = 0;
    int digits = 0;
    for (; std::isdigit(static_cast<unsigned char>(name[digits])); ++digits)
    {
        // At most nine digits keep the number within a 32-bit long; a tenth makes the name no
        // frame.
        if (digits == 9)
            return -1;
        number = number * 10 + (name[digits] - '0');
    }
    if (digits == 0)
        return -1;
    const char* ext = name + digits;
    if (std::strlen(ext) != 4 || ext[0] != '.')
        return -1;
    for (int i = 1; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(ext[i])) != ".png"[i])
            return -1;
    return number;
}

bool LoadFrameFolder(const std::string& folder, MovieClip& out, std::string& error)
{
    std::vector<std::pair<long, std::string>> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
    {
        error = folder + ": the frame folder cannot be read";
        return false;
    }
    while (const dirent* entry = ::readdir(dir))
    {
        const long number = FrameNumber(entry->d_name);
        if (number >= 0)
            names.emplace_back(number, entry->d_name);
    }
    ::closedir(dir);
    if (names.empty())
    {
        error = folder + ": the frame folder holds no numbered PNG frames";
        return false;
    }
    if (static_cast<int>(names.size()) > kMaxMovieFrames)
    {
        error = folder + ": the frame folder holds too many frames";
        return false;
    }
    // Sorts by number, so "2.png" comes before "10.png". Gaps in the numbers do not matter, and
    // "01.png" and "1.png" both stay, ordered by name.
    std::sort(names.begin(), names.end());

    int fps = kDefaultFramesPerSecond;
    bool loop = false;
    if (const auto ini = platform::LoadIniFile(folder + "/" + kFrameFolderIni))
    {
        // The clamp turns 0 into 1 and 500 into 100, so 1.0 / fps below never divides by zero.
        fps = std::clamp(ini->GetInt("Movie", "FramesPerSecond", kDefaultFramesPerSecond), 1,
                         kMaxFramesPerSecond);
        loop = ini->GetInt("Movie", "Loop", 0) != 0;
    }

    MovieClip clip;
    for (const auto& [number, name] : names)
    {
        std::vector<DWORD> texels;
        int w = 0;
        int h = 0;
        if (!DecodePngPicture(folder + "/" + name, texels, w, h, error))
            return false;
        if (clip.frames.empty())
        {
            clip.width = w;
            clip.height = h;
        }
        else if (w != clip.width || h != clip.height)
        {
            error = folder + "/" + name + ": frame size differs from the first frame";
            return false;
        }
        // A 1024 x 1024 frame has 1,048,576 texels: eight fit, and a ninth ends the load.
        if (static_cast<long long>(clip.frames.size() + 1) * w * h > kMaxMovieTexels)
        {
            error = folder + ": the frames are too large together";
            return false;
        }
        clip.frames.push_back(std::move(texels));
        clip.durations.push_back(1.0 / fps);
    }
    clip.plays = loop ? 0 : 1;
    out = std::move(clip);
    return true;
}

} // namespace

MovieSource ResolveMovieSource(const std::string& moviePath)
{
    const std::string stem = Stem(moviePath);
    const std::string gif = stem + ".gif";
    // Companions win over the movie file. A path that already ends in ".gif" would name itself as
    // its companion, so it is left to the later checks.
    if (gif != moviePath && IsRegularFile(gif))
        return {MovieSourceKind::Gif, gif};
    if (stem != moviePath && IsFolder(stem))
        return {MovieSourceKind::PngFrames, stem};
    if (!IsRegularFile(moviePath))
        return {MovieSourceKind::Missing, moviePath};
    // Goes by the first bytes, so a picture under an ".swf" name still plays.
    const PictureFormat format = SniffFile(moviePath);
    if (format == PictureFormat::Gif || format == PictureFormat::Png)
        return {MovieSourceKind::Picture, moviePath};
    return {MovieSourceKind::Unsupported, moviePath};
}

MoviePlayer::OpenStatus MoviePlayer::Open(const std::string& moviePath, std::string& error)
{
    Close();
    const MovieSource source = ResolveMovieSource(moviePath);
    MovieClip clip;
    bool decoded = false;
    switch (source.kind)
    {
    case MovieSourceKind::Missing:
        error = moviePath + ": no such movie and no GIF or PNG-frame companion";
        return OpenStatus::Missing;
    case MovieSourceKind::Unsupported:
        error = moviePath + ": not playable (an SWF movie needs a GIF or PNG-frame companion)";
        return OpenStatus::Unsupported;
    case MovieSourceKind::Gif:
        decoded = DecodeGifMovie(source.path, clip, error);
        break;
    case MovieSourceKind::PngFrames:
        decoded = LoadFrameFolder(source.path, clip, error);
        break;
    case MovieSourceKind::Picture:
        if (SniffFile(source.path) == PictureFormat::Gif)
        {
            decoded = DecodeGifMovie(source.path, clip, error);
        }
        else
        {
            // The frame is added before it is decoded. In m_clip such an entry would make IsOpen
            // true even after a failure, hence the local clip.
            clip.frames.emplace_back();
            decoded = DecodePngPicture(source.path, clip.frames.back(), clip.width, clip.height, error);
            clip.durations.push_back(kStillPictureSeconds);
        }
        break;
    }
    if (!decoded)
        return OpenStatus::Broken;
    m_clip = std::move(clip);
    m_source = source.kind;
    m_playLength = 0;
    for (const double d : m_clip.durations)
        m_playLength += d;
    return OpenStatus::Ok;
}

void MoviePlayer::Close()
{
    m_clip = MovieClip();
    m_source = MovieSourceKind::Missing;
    m_playLength = 0;
    m_started = false;
    m_stopped = false;
}

void MoviePlayer::Play(double now)
{
    // On a closed player this leaves the movie not started. After a Stop it begins again at the
    // first frame and does not resume.
    m_started = IsOpen();
    m_start = now;
    m_stopped = false;
}

void MoviePlayer::Stop(double now)
{
    // A second Stop must not move the offset, or the frozen frame would jump.
    if (!m_started || m_stopped)
        return;
    m_stopOffset = now - m_start;
    m_stopped = true;
}

bool MoviePlayer::IsPlaying(double now) const
{
    if (!IsOpen() || !m_started || m_stopped)
        return false;
    return m_clip.plays == 0 || now - m_start < m_playLength * m_clip.plays;
}

int MoviePlayer::FrameAt(double now) const
{
    if (!IsOpen())
        return -1;
    if (!m_started)
        return 0;
    return FrameAtOffset(m_stopped ? m_stopOffset : now - m_start);
}

// Takes durations off the time within the current play until it drops below zero. With durations
// 0.1, 0.2 and 0.1, two plays and 0.65 s, fmod by 0.4 leaves 0.25; minus 0.1 is 0.15, minus 0.2 is
// negative, so frame 1 shows. From 0.8 s on the last frame stays.
int MoviePlayer::FrameAtOffset(double seconds) const
{
    const int last = GetFrameCount() - 1;
    if (seconds <= 0 || m_playLength <= 0)
        return 0;
    if (m_clip.plays != 0 && seconds >= m_playLength * m_clip.plays)
        return last;
    double t = std::fmod(seconds, m_playLength);
    for (int i = 0; i < last; ++i)
    {
        t -= m_clip.durations[static_cast<std::size_t>(i)];
        if (t < 0)
            return i;
    }
    // The last frame is never subtracted, so rounding in the sum cannot lead past the list.
    return last;
}

void MoviePlayer::RenderFrame(int frame, DWORD* dst, int w, int h, int pitch) const
{
    if (dst == nullptr || w < 1 || h < 1 || pitch < w || frame < 0 || frame >= GetFrameCount())
        return;
    for (int y = 0; y < h; ++y)
        std::fill_n(dst + static_cast<std::ptrdiff_t>(y) * pitch, w, 0u);
    const long long cw = m_clip.width;
    const long long ch = m_clip.height;
    // Fit keeping the aspect: the side that limits the scale fills its whole length.
    long long dw = w;
    long long dh = h;
    // Compares cw / ch with w / h by cross-multiplying. A 200 x 100 frame in a 100 x 100 target
    // gives 20,000 > 10,000, so the width is filled and dh = (10,000 + 100) / 200 = 50. Adding
    // half the divisor rounds to nearest; the minimum of 1 keeps dw and dh usable as divisors
    // below.
    if (cw * h > ch * w)
        dh = std::max(1LL, (ch * w + cw / 2) / cw);
    else
        dw = std::max(1LL, (cw * h + ch / 2) / ch);
    const long long ox = (w - dw) / 2;
    const long long oy = (h - dh) / 2;
    const std::vector<DWORD>& src = m_clip.frames[static_cast<std::size_t>(frame)];
    for (long long dy = 0; dy < dh; ++dy)
    {
        // Takes the nearest earlier row: with dh 50 and ch 100 these are rows 0, 2, 4 up to 98. As
        // dy stays below dh, sy stays below ch.
        const long long sy = dy * ch / dh;
        DWORD* row = dst + (oy + dy) * pitch + ox;
        const DWORD* srcRow = src.data() + sy * cw;
        for (long long dx = 0; dx < dw; ++dx)
            row[dx] = srcRow[dx * cw / dw];
    }
}

} // namespace avatar
