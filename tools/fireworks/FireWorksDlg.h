// CFireWorksDlg: the fireworks program's hidden controller: finds or downloads the movie, plays
// it in the host window for the show time and ends the program with its exit code.
#pragma once

#include "tools/fireworks/FireWorksSettings.h"

#include "common/HttpDownload.h"
#include "platform/Clock.h"
#include "platform/UiDispatcher.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace fireworks
{

class CFlashSprite;

// Exit codes.
inline constexpr int kExitNoMovie = 0;  // missing or unplayable movie, or a failed download
inline constexpr int kExitShowOver = 1; // the show time ran out, or the host window failed

// Download bounds of the movie.
inline constexpr std::uint64_t kMaxMovieBytes = 8u << 20;
inline constexpr std::chrono::seconds kDownloadTime{60};

class CFireWorksDlg final : private IDownloadCallback
{
public:
    using QuitFunction = std::function<void(int exitCode)>;

    // `ui` (its thread is the caller's), `clock` and the settings' folders are used for the
    // whole run; `quit` is called once, on the UI thread, with the exit code.
    CFireWorksDlg(FireWorksSettings settings, platform::IUiDispatcher& ui, platform::IClock& clock, QuitFunction quit);
    ~CFireWorksDlg();
    CFireWorksDlg(const CFireWorksDlg&) = delete;
    CFireWorksDlg& operator=(const CFireWorksDlg&) = delete;

    // UI thread. Creates the host window and plays (or downloads) the movie.
    void Start();

    // The host window, once created (tests and pictures).
    [[nodiscard]] CFlashSprite* Host() const { return m_host.get(); }
    [[nodiscard]] bool IsPlaying() const { return m_showTimer != 0; }

private:
    void Play();
    void PlayMovie(const std::string& path);
    [[nodiscard]] bool StartShow(const std::string& path);
    void OnDownloaded(bool ok, const std::string& path);
    void Quit(int code);

    // IDownloadCallback, on the download's worker thread: handed to the UI thread.
    void OnDownloadError(const char* name, int code, int userValue) override;
    void OnDownloadComplete(const char* folder, const char* file, int userValue) override;
    void OnDownloadProgress(int, int, int, int) override {}
    bool IsDownloadCancelled(int) override { return m_closing; }

    FireWorksSettings m_settings;                     // from the command line
    platform::IUiDispatcher& m_ui;                    // the UI thread's dispatcher
    platform::IClock& m_clock;                        // frame and show times
    QuitFunction m_quit;                              // ends the program
    std::unique_ptr<CFlashSprite> m_host;             // the movie window
    std::unique_ptr<CHttpDownload> m_download;        // the movie's download, when one runs
    platform::IUiDispatcher::TimerId m_showTimer = 0; // ends the show, or 0
    bool m_quitting = false;                          // quit has been called
    std::atomic<bool> m_closing{false};               // the dialog is going away
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // posted tasks check it
};

} // namespace fireworks
