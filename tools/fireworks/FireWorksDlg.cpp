// The fireworks controller: lookup, download, play and the show time.
#include "tools/fireworks/FireWorksDlg.h"

#include "tools/fireworks/FlashSprite.h"

#include "avatar/MoviePlayer.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/qt/X11Desktop.h"

#include <cstring>
#include <fstream>
#include <unistd.h>

namespace fireworks
{
namespace
{

// Takes the movie from lookup to exit code. Start opens the host window, Play searches the movie
// folders and, if nothing is there, starts a download whose outcome comes back through
// OnDownloaded. Both routes meet in StartShow, which loads the movie and sets the show timer, and
// each ending goes through Quit. The download reports on its worker thread, so its callbacks post
// to the UI thread, where the rest of the state is used.
constexpr const char* kLog = "fireworks";

// Only picture bodies are kept; anything else never replaces the target.
bool StartsLikePicture(const DownloadedBody& body)
{
    if (body.status != 200)
        return false;
    // The zeroed buffer keeps the comparison defined when the body is shorter than eight bytes:
    // what was not read stays zero and can't match the end of a signature.
    char head[8] = {};
    std::ifstream in(body.tempPath, std::ios::binary);
    in.read(head, sizeof head);
    return std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0 ||
           std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
}

} // namespace

CFireWorksDlg::CFireWorksDlg(FireWorksSettings settings, platform::IUiDispatcher& ui, platform::IClock& clock,
                             QuitFunction quit)
    : m_settings(std::move(settings)), m_ui(ui), m_clock(clock), m_quit(std::move(quit))
{
}

CFireWorksDlg::~CFireWorksDlg()
{
    // Set before the join below, because IsDownloadCancelled returns it to the worker; otherwise
    // the destructor could wait for the rest of the download.
    m_closing = true;
    m_download.reset(); // joins the worker before anything it reports to goes
    if (m_showTimer)
        m_ui.KillTimer(m_showTimer);
}

void CFireWorksDlg::Start()
{
    // The movie's clear pixels show the desktop only through a compositor; without one the
    // window would be a black box over the lobby for the whole show, so nothing is drawn.
    if (!platform::DesktopComposesWindows())
    {
        LAND_LOG(platform::LogLevel::Info, kLog, "the desktop composes no windows: the movie is not shown");
        Quit(kExitShowOver);
        return;
    }
    m_host = std::make_unique<CFlashSprite>(m_clock, m_ui);
    if (!m_host->Create())
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "no screen for the movie window");
        Quit(kExitShowOver);
        return;
    }
    Play();
}

void CFireWorksDlg::Play()
{
    const MovieChoice choice = FindMovie(m_settings);
    if (choice.status == MovieLookup::Found)
    {
        PlayMovie(choice.path);
        return;
    }
    // A movie that exists but can't be played ends the run here, even when a download address was
    // given.
    if (choice.status == MovieLookup::Unsupported)
    {
        LAND_LOG(platform::LogLevel::Info, kLog, "%s has no picture companion; it is not played",
                 m_settings.movieFile.c_str());
        Quit(kExitNoMovie);
        return;
    }
    // Only a missing movie gets this far. Without a usable web address there is nothing left to
    // try.
    if (m_settings.downloadUrl.empty() || !platform::IsWebLink(m_settings.downloadUrl))
    {
        Quit(kExitNoMovie);
        return;
    }
    if (!platform::CreateFolders(m_settings.userMovieFolder, 0700))
    {
        Quit(kExitNoMovie);
        return;
    }
    DownloadOptions options;
    options.connectTimeout = std::chrono::seconds(10);
    options.totalTimeout = kDownloadTime;
    options.maxBodyBytes = kMaxMovieBytes;
    options.acceptBody = StartsLikePicture;
    options.pinSha256 = m_settings.pinSha256;
    m_download = std::make_unique<CHttpDownload>(m_clock, nullptr, options);
    // Zero means the job was taken, and its end arrives later through the callbacks. With any
    // other result the program quits here.
    if (m_download->AddJob(this, m_settings.downloadUrl.c_str(), m_settings.userMovieFolder.c_str(),
                           m_settings.movieFile.c_str(), 0) != 0)
        Quit(kExitNoMovie);
}

void CFireWorksDlg::PlayMovie(const std::string& path)
{
    if (!StartShow(path))
        Quit(kExitNoMovie);
}

// False means that no show timer was started, so the caller has to end the program itself.
bool CFireWorksDlg::StartShow(const std::string& path)
{
    if (!m_host->Load(path, m_settings.text))
    {
        LAND_LOG(platform::LogLevel::Info, kLog, "%s does not play", path.c_str());
        return false;
    }
    m_host->Play();
    // The show time counts from the moment the movie starts.
    m_showTimer = m_ui.SetTimer(std::chrono::seconds(m_settings.showSeconds), [this] { Quit(kExitShowOver); });
    return true;
}

void CFireWorksDlg::OnDownloaded(bool ok, const std::string& path)
{
    // A report posted earlier can still run after the program has begun to quit; it must not start
    // a show then.
    if (m_quitting)
        return;
    if (!ok)
    {
        Quit(kExitNoMovie);
        return;
    }
    // A downloaded movie plays only as a GIF or PNG picture; anything else goes.
    if (avatar::ResolveMovieSource(path).kind != avatar::MovieSourceKind::Picture || !StartShow(path))
    {
        ::unlink(path.c_str());
        Quit(kExitNoMovie);
    }
}

void CFireWorksDlg::Quit(int code)
{
    if (m_quitting)
        return;
    // Set before m_quit is called, so a second call finds it and the exit code is handed over
    // once.
    m_quitting = true;
    if (m_showTimer)
    {
        m_ui.KillTimer(m_showTimer);
        // Zero makes IsPlaying false and keeps the destructor from killing the same timer again.
        m_showTimer = 0;
    }
    m_quit(code);
}

void CFireWorksDlg::OnDownloadError(const char* name, int code, int)
{
    LAND_LOG(platform::LogLevel::Info, kLog, "download of %s failed (%s)", name, DownloadCodeName(code));
    // The task may run after the dialog is gone. It holds only a weak reference, which no longer
    // locks once m_alive is destroyed, so `this` is not touched then. Reading m_alive on the
    // worker works because the destructor joins the worker before the members go.
    m_ui.Post([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            OnDownloaded(false, {});
    });
}

void CFireWorksDlg::OnDownloadComplete(const char* folder, const char* file, int)
{
    // The full path is built now and captured by value, so the posted task does not depend on the
    // callback's pointers.
    std::string path = platform::JoinPath(folder, file);
    m_ui.Post([this, path, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            OnDownloaded(true, path);
    });
}

} // namespace fireworks
