// roomlauncher: opens the room window for one room of the local server, the way the lobby does,
// through the room library's exports. Ends when the room is left: with status 0 when the room
// had been entered, 1 when it never was.
#include "localserver/launcher/LaunchOptions.h"
#include "localserver/launcher/LauncherRoom.h"
#include "room/ctrl/GameRoomCtrl.h"

#include "platform/Paths.h"
#include "platform/ProgramVersion.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// The top-level window that holds the room dialog; closing it leaves the room (the room may ask).
class LauncherWindow final : public QWidget
{
public:
    void SetRoom(launcher::LauncherRoom* room) { m_room = room; }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        room::IGameRoomCtrl* open = m_room ? m_room->Room() : nullptr;
        if (open && !open->CloseRoom(false))
            event->ignore();
        else
            event->accept();
    }
    void resizeEvent(QResizeEvent*) override { FitRoom(); }

public:
    void FitRoom()
    {
        room::IGameRoomCtrl* open = m_room ? m_room->Room() : nullptr;
        if (open && open->GetHwnd())
        {
            open->GetHwnd()->setGeometry(rect());
            open->GetHwnd()->show(); // a room entered again makes a new dialog
        }
    }

private:
    launcher::LauncherRoom* m_room = nullptr; // borrowed from main
};

} // namespace

int main(int argc, char** argv)
{
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = launcher::ParseLaunchOptions(args, error);
    if (!options)
    {
        std::fprintf(stderr,
                     "roomlauncher: %s\nusage: roomlauncher --port N [--host A] [--user ID] [--ticket T] "
                     "[--room NAME] [--game NAME] [--size WxH]\n",
                     error.c_str());
        return 2;
    }
    room::tagRoomStartInfo info;
    if (!launcher::FillStartInfo(*options, info, error))
    {
        std::fprintf(stderr, "roomlauncher: %s\n", error.c_str());
        return 2;
    }
    // The installed game's version, as the lobby hands it to the room: the game's folder beside
    // the room library holds "<game>.version".
    if (platform::IsPlainFileName(options->game))
        info.gameVersion = platform::ReadProgramVersion(
            platform::JoinPath(platform::ProgramFolder(), options->game + "/" + options->game));

    QApplication app(argc, argv);
    const std::string library = platform::ProgramFolder() + "/libTabrinth.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        std::fprintf(stderr, "roomlauncher: %s\n", ::dlerror());
        return 1;
    }
    using Factory = room::IGameRoomCtrl* (*)();
    auto create = reinterpret_cast<Factory>(::dlsym(handle, "CreateRoomCtrl"));
    if (!create)
    {
        std::fprintf(stderr, "roomlauncher: the room library has no room factory\n");
        ::dlclose(handle);
        return 1;
    }

    int result = 1;
    {
        LauncherWindow window;
        window.setWindowTitle(QString::fromStdString(options->roomName));
        window.resize(options->width, options->height);
        launcher::LauncherRoom lobby(
            create, [](std::function<void()> task) { QTimer::singleShot(0, qApp, std::move(task)); },
            [](int status) { QApplication::exit(status); }, info, &window, options->width, options->height);
        window.SetRoom(&lobby);
        lobby.SetOnOpened([&window] { window.FitRoom(); });
        if (lobby.Open())
        {
            window.show();
            result = app.exec();
        }
        else
            std::fprintf(stderr, "roomlauncher: the room refused its start record\n");
        window.SetRoom(nullptr);
        lobby.Shut(); // the room's windows go with it, before the window that holds them
        // The room gives back the references it held around its boxes through posted calls.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The library stays loaded: Qt may still hold its objects' metadata until the process ends.
    return result;
}
