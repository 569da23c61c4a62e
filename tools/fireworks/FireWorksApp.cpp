// The fireworks program's run over the Qt event loop.
#include "tools/fireworks/FireWorksApp.h"

#include "tools/fireworks/FireWorksDlg.h"
#include "tools/fireworks/SingleInstance.h"

#include "platform/Paths.h"
#include "platform/qt/QtDispatcher.h"

#include <QCoreApplication>

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace fireworks
{
namespace
{

// Carries one fireworks run from its command line to its exit code. RunFireWorks reads the
// settings, takes the single-instance lock, and lets the dialog work inside the Qt event loop
// until its quit function stores the code and ends the loop. AppendLog then records the run; it is
// best effort, so a failure there never changes the exit code. A run that does not get the lock
// returns before the dialog exists and leaves no log line.
void AppendLog(const std::string& path, const FireWorksSettings& settings, int code)
{
    if (path.empty())
        return;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        (void)platform::CreateFolders(path.substr(0, slash), 0700);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // The line is built whole and written with one call on an append-mode descriptor, so it goes
    // to the end of the file in one piece.
    const std::string line = std::string(stamp) + "\t" + settings.movieFile + "\t" +
                             std::to_string(settings.showSeconds) + "\texit " + std::to_string(code) + "\n";
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

} // namespace

int RunFireWorks(const std::vector<std::string>& tokens, const FireWorksRunOptions& options)
{
    FireWorksSettings settings = ReadFireWorksCommandLine(tokens, options.programFolder, options.userDataFolder);
    settings.pinSha256 = options.pinSha256;
    CSingleInstance instance;
    if (!instance.Acquire(options.lockFolder))
        return kExitNoMovie; // another copy plays: leave it alone
    platform::QtDispatcher ui;
    // This value stands if the event loop ends without the dialog having quit. The lambda refers
    // to both locals, so they are declared before the dialog and outlive it.
    int code = kExitNoMovie;
    bool quit = false;
    CFireWorksDlg dialog(settings, ui, platform::SteadyClock::Instance(), [&](int c) {
        code = c;
        quit = true;
        QCoreApplication::exit(c);
    });
    // Started from the event loop, so that a quit at once also ends the loop.
    ui.Post([&dialog] { dialog.Start(); });
    if (!quit)
        (void)QCoreApplication::exec();
    AppendLog(options.logPath, settings, code);
    return code;
}

} // namespace fireworks
