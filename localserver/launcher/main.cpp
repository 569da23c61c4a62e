// roomlauncher: opens the room window for one room of the local server, the way the lobby does,
// through the room library's exports. Ends when the room is left.
#include "localserver/launcher/LaunchOptions.h"
#include "room/ctrl/GameRoomCtrl.h"

#include "platform/Paths.h"
#include "platform/ProgramVersion.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// The lobby's end of the room: a closed room or missing game resources end the launcher.
class LauncherSink final : public room::IGameRoomSink
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        return IsInterfaceMatch(iid, version, room::IID_IGameRoomSink, room::VER_IGameRoomSink) ? this : nullptr;
    }
    void OnRoomEvent(const room::tagRoomEvent* event) override
    {
        if (!event)
            return;
        if (event->code == room::kRoomEventClosed)
            QApplication::exit(0);
        else if (event->code == room::kRoomEventResourceError)
            QApplication::exit(1);
    }
};

// The top-level window that holds the room dialog; closing it leaves the room (the room may ask).
class LauncherWindow final : public QWidget
{
public:
    void SetRoom(room::IGameRoomCtrl* room) { m_room = room; }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (m_room && !m_room->CloseRoom(false))
            event->ignore();
        else
            event->accept();
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (m_room && m_room->GetHwnd())
            m_room->GetHwnd()->setGeometry(rect());
    }

private:
    room::IGameRoomCtrl* m_room = nullptr; // borrowed from main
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
    room::IGameRoomCtrl* room = create ? create() : nullptr;
    if (!room)
    {
        std::fprintf(stderr, "roomlauncher: the room library made no room\n");
        ::dlclose(handle);
        return 1;
    }

    int result = 1;
    {
        LauncherWindow window;
        window.setWindowTitle(QString::fromStdString(options->roomName));
        window.resize(options->width, options->height);
        LauncherSink sink;
        info.sink = &sink;
        if (room->Create(0x50000000, 0, 0, options->width, options->height, 1, &window) && room->InitRoom(&info))
        {
            window.SetRoom(room);
            window.show();
            (void)room->EnterRoom(0);
            result = app.exec();
            window.SetRoom(nullptr);
            (void)room->CloseRoom(true);
        }
        else
            std::fprintf(stderr, "roomlauncher: the room refused its start record\n");
        room->Release(); // the room's windows go with it, before the window that holds them
    }
    // The library stays loaded: Qt may still hold its objects' metadata until the process ends.
    return result;
}
