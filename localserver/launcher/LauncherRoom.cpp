// The launcher's room: made, entered, entered again after a lost link, and left.
#include "localserver/launcher/LauncherRoom.h"

#include "room/ctrl/GameRoomCtrl.h"

#include "platform/Log.h"

namespace launcher
{

// Plays the lobby for one room and decides when the launcher ends. Open makes, initialises and
// enters a room; its events then come back through OnRoomEvent. A close is handled later by
// AfterClose, which opens a new room if EnterRoom was called for this one, and otherwise exits
// with 0 after a logon or 1 without.
LauncherRoom::LauncherRoom(Factory factory, Post post, Exit exit, const room::tagRoomStartInfo& info, QWidget* window,
                           int width, int height)
    : m_factory(std::move(factory)), m_post(std::move(post)), m_exit(std::move(exit)), m_info(info), m_window(window),
      m_width(width), m_height(height)
{
}

LauncherRoom::~LauncherRoom()
{
    Shut();
}

void* LauncherRoom::QueryInterface(const GUID* iid, DWORD version)
{
    // The two interfaces are separate bases at different addresses, so each needs its cast before
    // the pointer becomes void*.
    if (IsInterfaceMatch(iid, version, IID_ILobby, VER_ILobby))
        return static_cast<ILobby*>(this);
    if (IsInterfaceMatch(iid, version, room::IID_IGameRoomSink, room::VER_IGameRoomSink))
        return static_cast<room::IGameRoomSink*>(this);
    return nullptr;
}

bool LauncherRoom::Open()
{
    Shut();
    m_entered = false;
    m_room = m_factory ? m_factory() : nullptr;
    if (!m_room)
        return false;
    // Each room starts from the untouched template, whatever the last one wrote into its copy.
    m_roomInfo = m_info;
    m_roomInfo.sink = this;
    m_roomInfo.lobby = static_cast<ILobby*>(this);
    if (!m_room->Create(0x50000000, 0, 0, m_width, m_height, 1, m_window) || !m_room->InitRoom(&m_roomInfo))
    {
        m_room->Release();
        m_room = nullptr;
        return false;
    }
    if (m_onOpened)
        m_onOpened();
    (void)m_room->EnterRoom(0);
    return true;
}

void LauncherRoom::Shut()
{
    if (!m_room)
        return;
    room::IGameRoomCtrl* room = m_room;
    // Cleared before the close, so a call back into this object meanwhile finds no room and cannot
    // release it twice.
    m_room = nullptr;
    (void)room->CloseRoom(true);
    room->Release();
}

void LauncherRoom::OnRoomEvent(const room::tagRoomEvent* event)
{
    if (!event)
        return;
    switch (event->code)
    {
    case room::kRoomEventLoggedOn:
        m_entered = true;
        return;
    // Posting also keeps the room alive until its event call has returned, since Open releases the
    // old one.
    case room::kRoomEventClosed:
        // The room asks to be entered again right after it reported the close.
        m_post([this] { AfterClose(); });
        return;
    case room::kRoomEventResourceError:
        m_exit(1);
        return;
    default:
        return;
    }
}

void LauncherRoom::EnterRoom(int roomId)
{
    if (static_cast<DWORD>(roomId) == m_info.roomId)
        m_enterAgain = true;
}

void LauncherRoom::AfterClose()
{
    if (!m_enterAgain)
    {
        if (!m_entered)
            LAND_LOG(platform::LogLevel::Error, "launcher", "the room could not be entered");
        m_exit(m_entered ? 0 : 1);
        return;
    }
    // Each request is good for one new room; the next close ends the launcher unless the room asks
    // again.
    m_enterAgain = false;
    LAND_LOG(platform::LogLevel::Info, "launcher", "entering the room again");
    if (!Open())
        m_exit(1);
}

} // namespace launcher
