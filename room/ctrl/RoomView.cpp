/*
 * Builds the room's dialog and its child windows in Qt and ties them to the room core, the command
 * object, the game channel, the sign-up link and the web views. Window events pass through here to
 * m_commands, while the core and the commands call back through the IRoomHost and IRoomCommandUi
 * methods to change what is on screen. The order of life is Create, InitRoom, EnterRoom; the child
 * windows come with the first OnUserListUpdate of kind 0, and the room's layout starts once
 * ShowRoomWindows has set m_entered. Windows are made late and may fail, so the methods test their
 * pointers and do without what is absent. Work during which the lobby may release the room runs
 * between HoldRoom and ReleaseRoom.
 */
#include "room/ctrl/RoomView.h"

#include "room/window/HttpCall.h"
#include "room/window/RoomSetConfig.h"
#include "room/windows/RoomScrollBars.h"
#include "room/windows/RoomToolDialogs.h"

#include "panels/idrevon/Idrevon.h"
#include "panels/murmelo/IMurmelo.h"

#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/qt/LibraryDispatcher.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>

#include <ctime>
#include <filesystem>
#include <random>

namespace room
{

namespace
{

constexpr const char* kLog = "room-view";
constexpr int kRightColumn = 290; // width of the user list column
constexpr UINT kUserListId = 3243;
constexpr UINT kTableAreaId = 4556;
constexpr UINT kChatBarId = 3434;
constexpr UINT kTabBarId = 4534;

// The room dialog's window: it tells the view its new size.
class RoomDialogWidget final : public QWidget
{
public:
    RoomDialogWidget(CRoomView& view, QWidget* parent) : QWidget(parent), m_view(view) {}

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // Before the room is entered this does nothing, so showing the dialog early brings up only
        // the loading labels; after entry it is the point where the tab items and the layout are
        // applied again.
        m_view.OnShown();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Resizes can come before the room is entered. LayoutWindows then moves the loading labels
        // and the sign-up bar and stops, and the tables and the right column get their places
        // later from ShowRoomWindows.
        m_view.LayoutWindows(event->size().width(), event->size().height());
    }

private:
    CRoomView& m_view; // owns the room; outlives this window or deletes it first
};

// The dispatcher of rooms made by the exported factory: one for this library, made on the GUI
// thread by the first room window. It goes while the application object still exists: when
// that object ends, or when the library is unloaded before it.
struct DispatcherTag;
platform::LibraryDispatcher<DispatcherTag> g_libraryDispatcher;

platform::IUiDispatcher& LibraryDispatcher()
{
    return g_libraryDispatcher.Get();
}

// The chat box library's two exports. The library is looked for in the room library's folder,
// then beside this code, and stays loaded for the process once found: the Qt classes of its
// windows must not go while the application runs.
struct ChatBoxExports
{
    // The two pointers are stored together: either both are null or both are set. A box made with
    // `create` has to go back through `release`, so that the library that allocated it also frees
    // it.
    IMurmelo* (*create)() = nullptr;
    void (*release)(IMurmelo*) = nullptr;
};

const ChatBoxExports& ChatBoxLibrary(const std::string& libraryFolder)
{
    // One result for the whole process: after the first success a later call gets the same
    // library, whatever folder it passes. A failure is not kept, so the next call searches the
    // folders again.
    static ChatBoxExports exports;
    if (exports.create)
        return exports;
    for (const std::string& folder : {libraryFolder, RoomLibraryFolder()})
    {
        const std::string file = platform::JoinPath(folder, "libMurmelo.so");
        // RTLD_NOW resolves the library's functions here, so one that cannot be resolved fails at
        // the load, where the loop can go on to the next folder, and not at a later call.
        // RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded afterwards.
        void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            continue;
        auto* create = reinterpret_cast<IMurmelo* (*)()>(::dlsym(library, "CreateMurmelo"));
        auto* release = reinterpret_cast<void (*)(IMurmelo*)>(::dlsym(library, "ReleaseMurmelo"));
        if (create && release)
        {
            exports = {create, release};
            break;
        }
        // A library with only one of the two exports counts as none: it is closed again and the
        // next folder gets its turn.
        LAND_LOG(platform::LogLevel::Warning, kLog, "%s lacks the chat box exports", file.c_str());
        ::dlclose(library);
    }
    if (!exports.create)
        LAND_LOG(platform::LogLevel::Warning, kLog, "the chat box library is not installed: no room chat box");
    return exports;
}

QLabel* MakeLoading(QWidget* parent, const char* skin)
{
    auto* label = new QLabel(QString::fromUtf8("载入中"), parent);
    label->setAlignment(Qt::AlignCenter);
    // Only a first position; LayoutWindows centres the labels as soon as the dialog has a size.
    label->move(300, 350);
    platform::SkinKit::Instance().SkinWindow(label, platform::SkinKind::Static, QString::fromLatin1(skin));
    label->show();
    return label;
}

} // namespace

std::string RoomLibraryFolder()
{
    // dladdr is asked about this function's own address, so it names the file this code was loaded
    // from, wherever the host program lies. canonical follows symbolic links, which makes the
    // result the folder of the real file. If either step fails, the program's folder stands in.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&RoomLibraryFolder), &info) && info.dli_fname)
    {
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
        if (!ec)
            return file.parent_path().string();
    }
    return platform::ProgramFolder();
}

CRoomView::CRoomView(RoomViewEnv env) : m_env(std::move(env))
{
    // The environment's blanks are filled once, here, so later code can use the clock and the
    // folders without testing them. The dispatcher is left for Create, which runs when the first
    // window is made.
    if (!m_env.clock)
        m_env.clock = &platform::SteadyClock::Instance();
    if (m_env.libraryFolder.empty())
        m_env.libraryFolder = RoomLibraryFolder();
    if (m_env.userConfigFolder.empty())
        m_env.userConfigFolder = platform::FoldersOf(platform::Edition::Corvessa).config;
}

CRoomView::~CRoomView()
{
    // The tab bar gives its hosted table area back when it goes: the room frees it first. The
    // windows borrow the core's user table, so they go before the core.
    delete m_tables.data();
    m_quickMatch.reset();
    // Released before m_dialog is deleted: the box's window was created inside the chat bar, a
    // child of the dialog, and the library must still find its own object whole.
    if (m_murmelo)
        ChatBoxLibrary(m_env.libraryFolder).release(m_murmelo);
    m_murmelo = nullptr;
    if (m_privateChats)
        m_privateChats->CloseAll();
    m_web.reset();
    delete m_dialog.data();
    m_match.reset(); // the sign-up link ends before the commands and the core it uses
    m_commands.reset();
    // The core holds a plain pointer to the channel, so it has to let go before the channel is
    // destroyed on the next line. The channel in turn was built on a reference to the core, which
    // is why the core goes after it.
    if (m_core)
        m_core->SetGameChannel(nullptr);
    m_channel.reset(); // ends a running game
    m_core.reset();
    m_http.reset();
    // Helpers still running go on by themselves; those that ended are reaped here.
    for (auto& helper : m_helpers)
    {
        // The watch and the poll timer both call back into this view, so they are removed while it
        // still exists; left in place they would run ReapHelpers on a destroyed object.
        UnwatchHelper(*helper);
        (void)helper->IsRunning();
    }
    if (m_helperPoll && m_env.ui)
        m_env.ui->KillTimer(m_helperPoll);
    m_helperPoll = 0;
}

void* CRoomView::QueryInterface(const GUID* iid, DWORD version)
{
    // Each interface is a different base of this object and may lie at another address, so the
    // cast has to name the base before the pointer turns into void*. IUnknownEx is reached by way
    // of IGameRoomCtrl, which fixes the one base that stands for it. An unknown id or version
    // gives null, and no reference is added here.
    if (IsInterfaceMatch(iid, version, IID_IGameRoomCtrl, VER_IGameRoomCtrl))
        return static_cast<IGameRoomCtrl*>(this);
    if (IsInterfaceMatch(iid, version, IID_IGameRoomLeave, VER_IGameRoomLeave))
        return static_cast<IGameRoomLeave*>(this);
    if (IsInterfaceMatch(iid, version, IID_IGameRoomAccountEnd, VER_IGameRoomAccountEnd))
        return static_cast<IGameRoomAccountEnd*>(this);
    if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
        return static_cast<IUnknownEx*>(static_cast<IGameRoomCtrl*>(this));
    return nullptr;
}

QWidget* CRoomView::Create(DWORD, int x, int y, int cx, int cy, UINT, QWidget* parent)
{
    // One view makes one dialog: while it exists, a second call changes nothing and returns null.
    if (m_dialog)
        return nullptr;
    if (!m_env.ui)
        m_env.ui = &LibraryDispatcher();
    auto* dialog = new RoomDialogWidget(*this, parent);
    m_dialog = dialog;
    platform::SkinKit::Instance().SkinWindow(dialog, platform::SkinKind::Dialog, QStringLiteral("Room_dialog"));
    m_loadingBig = MakeLoading(dialog, "Loading_ani_big");
    m_loadingSmall = MakeLoading(dialog, "Loading_ani");
    dialog->setGeometry(x, y, cx, cy);

    const std::string cfg = platform::JoinPath(m_env.libraryFolder, "cfg");
    RoomSettings settings = LoadRoomSettings(cfg);
    settings.libraryFolder = m_env.libraryFolder;
    // A folder given in the environment wins over the one from the settings file; an empty one
    // leaves the file's value as it is.
    if (!m_env.traceFolder.empty())
        settings.traceFolder = m_env.traceFolder;
    if (!m_env.localDataFolder.empty())
        settings.localDataFolder = m_env.localDataFolder;
    // The order from here is fixed by references: the channel and the commands both take *m_core,
    // and the core takes the dispatcher filled in above. The destructor takes them down in the
    // reverse sense, commands and channel before the core.
    m_core = std::make_unique<CRoomCore>(*m_env.ui, *m_env.clock, static_cast<IRoomHost&>(*this), settings);
    if (m_env.socketFactory)
        m_core->SetSocketFactory(m_env.socketFactory);

    GameChannelOptions options;
    options.libraryFolder = m_env.libraryFolder;
    options.checkSpeed = SpeedTestSwitchedOn(platform::JoinPath(m_env.userConfigFolder, "cfg"), cfg);
    options.extraEnv = m_env.gameEnv;
    m_channel = std::make_unique<CIPCChannel>(*m_core, std::move(options));
    m_core->SetGameChannel(m_channel.get());
    m_commands = std::make_unique<CRoomCommands>(*m_core, static_cast<IRoomCommandUi&>(*this), *m_env.clock);
    m_http = std::make_unique<CHttpCall>(m_env.libraryFolder);
    return dialog;
}

bool CRoomView::InitRoom(tagRoomStartInfo* info)
{
    if (!info || !m_core)
        return false;
    // Written before the core is handed the record, so the core finds the view in it from the
    // start.
    info->roomView = this;
    if (!m_core->InitRoom(*info))
        return false;
    // Made at most once, even if InitRoom is called again. The two callbacks let the sign-up side
    // close and enter the room through this view, and it uses the close that does not wait because
    // it calls from the link's own events.
    if (info->isMatchRoom && !m_match)
    {
        // A match room signs up over a link of its own before it enters a room server.
        m_match = std::make_unique<CMatchRoomSide>(
            *m_core, *m_commands, [this](bool silent) { return CloseRoomWithoutWaiting(silent); },
            [this](BYTE flag) { return EnterRoom(flag); });
        if (!m_match->Init())
            return false;
        m_match->SetHooks(MatchHooks());
    }
    // A room whose channel cannot be made still works; it only starts no game. The channel's
    // name holds only two random digits, so two rooms of one server opened in the same second
    // (or a name a killed room left behind) can meet: another draw takes a free name.
    std::random_device random;
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    // random() % 100 gives 0 to 99. The time is taken once, so the draws differ only in these
    // digits; the loop ends at the first name InitChannel accepts, or after 16 draws without one.
    for (int attempt = 0; attempt < 16 && !m_channel->InitChannel(now, random() % 100); ++attempt)
    {
    }
    m_http->LoadConfig("httpcall.ini");
    return true;
}

// True comes back on every path, without a core and after a failed connect as well, so the result
// says nothing about whether the entry succeeded.
bool CRoomView::EnterRoom(BYTE flag)
{
    if (!m_core)
        return true;
    // Comes before the entry itself: the commands refuse a second close of a room already closed,
    // so a room entered again must count as open before anything during the entry can ask for a
    // close.
    m_commands->MarkOpen();
    if (m_core->StartInfo().isMatchRoom && m_match && m_match->Phase() != 2)
    {
        // Before the match is known the room signs up; afterwards entries go to the match room
        // server the sign-up link wrote into the start record.
        m_match->Link().SetOwner(flag);
        (void)m_match->Link().Connect();
        return true;
    }
    (void)m_core->EnterRoom(flag);
    return true;
}

bool CRoomView::CloseRoom(bool silent)
{
    // The lobby may release the room from inside a box the close opens.
    return CloseWith([silent](CRoomCommands& commands) { return commands.CloseRoom(silent); });
}

bool CRoomView::CloseRoomWithoutWaiting(bool silent)
{
    // The lobby may release the room when it hears of the close.
    return CloseWith([silent](CRoomCommands& commands) { return commands.CloseRoomWithoutWaiting(silent); });
}

void CRoomView::LeaveAsking(std::function<void(bool closed)> done)
{
    if (!m_commands)
    {
        if (done)
            done(true); // never entered: nothing holds the account here
        return;
    }
    (void)CloseWith([&done](CRoomCommands& commands) {
        // The outcome travels through `done`, so the false returned below is only there to satisfy
        // CloseWith. Capturing `done` by reference works because CloseWith runs the function
        // before it returns.
        commands.CloseRoomAsking(std::move(done));
        return false;
    });
}

void CRoomView::AskBeforeLeaving(std::function<void(bool mayLeave)> done)
{
    if (!m_commands)
    {
        if (done)
            done(true);
        return;
    }
    // Only asked: the sign-up notices stay, as everything else does.
    HoldRoom();
    m_commands->AskBeforeLeaving(std::move(done));
    ReleaseRoom();
}

void CRoomView::LeaveAsAnswered(std::function<void(bool closed)> done)
{
    if (!m_commands)
    {
        if (done)
            done(true);
        return;
    }
    (void)CloseWith([&done](CRoomCommands& commands) {
        commands.LeaveAsAnswered(std::move(done));
        return false;
    });
}

// False also when there are no commands yet, that is, before Create.
bool CRoomView::EndForAccount()
{
    return CloseWith([](CRoomCommands& commands) { return commands.CloseForEndedAccount(); });
}

// The shared frame of the closes. It puts away the sign-up notices, keeps the room alive while the
// given function runs and hands back its answer; without commands the function is not called and
// the answer is false.
bool CRoomView::CloseWith(const std::function<bool(CRoomCommands&)>& close)
{
    if (!m_commands)
        return false;
    // The sign-up notices go with any close.
    for (CApplyFailed* notice : {m_signedUpNotice.data(), m_quitNotice.data()})
        if (notice)
            notice->hide();
    HoldRoom();
    // `close` may bring the lobby to drop its reference. The hold keeps the view and m_commands in
    // place until the call is back, and as ReleaseRoom only queues the release, returning from
    // here still happens on a living object.
    const bool closed = close(*m_commands);
    ReleaseRoom();
    return closed;
}

void CRoomView::ShowChatMessage(DWORD fromUserId, const char* text, DWORD colour, DWORD toUserId)
{
    if (!text || !*text || !m_core)
        return;
    m_core->ShowChatMessage(fromUserId, text, colour, toUserId);
}

// The case in which the server's seating window takes the full width and no user column is shown.
// With automatic seating, no full view and userListLevel 0 this is true; with userListLevel 1 it
// is false, and LayoutWindows leaves the column its 290 pixels.
bool CRoomView::IsAutoSeatView() const
{
    return m_core && m_core->Data().IsAutoSeat() && !m_core->Data().IsFullView() &&
           m_core->StartInfo().userListLevel == 0;
}

QWidget* CRoomView::GetInputWindow()
{
    // The innermost window that exists is preferred: the quick-match content, then the table area,
    // then the dialog, which may itself be null before Create.
    if (m_quickMatch && m_quickMatch->Content())
        return m_quickMatch->Content();
    if (m_tables)
        return m_tables->GetHwnd();
    return m_dialog;
}

// Places the windows for a client area of cx by cy. For 1000 by 700 the column starts at x 710,
// the user list ends at y 304, the advert strip takes y 307 to 387 and the chat bar runs from 395
// to the bottom, so the three parts of the column do not overlap.
void CRoomView::LayoutWindows(int cx, int cy)
{
    if (cx == 0 || cy == 0)
        return;
    if (m_loadingBig && m_loadingSmall)
    {
        m_loadingBig->move(cx / 2 - 112, cy / 2 + 40);
        m_loadingSmall->move(cx / 2 - 75, cy / 2 - 125);
    }
    // Placed before the entry test below, because a match room shows its sign-up bar before it has
    // entered a room server.
    if (m_signUpBar)
        m_signUpBar->setGeometry(0, 0, cx, cy);
    // Match rooms stop here too: their tables and column are not arranged by this method.
    if (!m_entered || !m_core || m_core->StartInfo().isMatchRoom)
        return;
    const int column = cx - kRightColumn;
    QWidget* tableWindow = m_tabBar ? static_cast<QWidget*>(m_tabBar) : static_cast<QWidget*>(m_tables);
    if (tableWindow)
    {
        const QRect r = tableWindow->geometry();
        // A QRect made from two points includes both corners, hence the -1 on the right and bottom
        // edges: for a width of 1000 the last pixel is 999. The left and top edges stay where they
        // are, so only the far corner follows the resize.
        tableWindow->setGeometry(QRect(QPoint(r.left(), r.top()), QPoint((IsAutoSeatView() ? cx : column) - 1, cy - 1)));
        tableWindow->update();
    }
    const bool autoSeat = m_core->Data().IsAutoSeat() && !m_core->Data().IsFullView();
    const bool showColumn = m_core->StartInfo().userListLevel > 0 || !autoSeat;
    if (m_chatBar)
    {
        // The bar is cy / 2 - 45 high and measured up from the bottom. With cy 700 that is 305, so
        // it starts at 395; with an odd height such as 701 it starts at 396 and still ends at the
        // edge.
        const int top = cy - (cy / 2 - 45);
        m_chatBar->MoveWindow(column, top, cx - column, cy - top);
        m_chatBar->setVisible(showColumn);
    }
    if (m_users)
    {
        // Only the top of the list is kept from its present geometry; the bottom comes from the
        // same cy / 2 - 45 that sets the chat bar's height.
        const int top = m_users->geometry().top();
        m_users->setGeometry(QRect(QPoint(column, top), QPoint(cx - 1, cy / 2 - 45 - 1)));
        m_users->update();
        m_users->setVisible(showColumn);
    }
    PlaceAdvert(QRect(column, cy / 2 - 43, 287, 81), showColumn);
}

void CRoomView::PlaceAdvert(const QRect& rect, bool show)
{
    // The page is loaded once, by the first call that finds all conditions met. A call that comes
    // too early returns without a mark, so the next layout tries again; OnShown lays out once more
    // for this. Afterwards m_web exists for certain, and calls only move, show or hide the strip.
    if (!m_advertLoaded)
    {
        // The strip starts the web engine: it is made once the room is on screen with its column.
        if (!show || m_advertUrl.empty() || !m_dialog || !m_dialog->isVisible() || !MakeWebViews())
            return;
        m_web->NavigateAdvert(m_advertUrl);
        m_advertLoaded = true;
    }
    m_web->PlaceAdvert(rect, show);
}

void CRoomView::CreateChildWindows()
{
    if (m_users || !m_dialog || !m_core)
        return;
    auto* users = new CUserListCtrl(m_dialog);
    // A window that fails to create itself is deleted and its member stays null. The room goes on
    // without it, and the methods that use the member test it first. The table area, tab bar and
    // chat bar follow the same pattern.
    if (users->Create(0, 0, 0, 0, 0, kUserListId, m_dialog))
        m_users = users;
    else
        delete users;

    auto* tables = new CTableFrame(m_dialog);
    tables->SetLibraryFolder(m_env.libraryFolder);
    if (tables->Create(m_dialog, QRect(), kTableAreaId, static_cast<ITableSink*>(this)))
        m_tables = tables;
    else
        delete tables;
    // Rooms where the server seats the players show a quick-match window instead of the grid.
    QWidget* content = m_tables;
    // Starts as true so that a room without a quick-match window reports no picture error; only
    // the quick-match Create can turn it false, and the report waits until the end of this method.
    bool quickMatchPicture = true;
    if (IsAutoSeatView() && !m_core->StartInfo().isMatchRoom)
    {
        m_quickMatch = std::make_unique<CQuickMatchSide>(*m_core, static_cast<ITableSink&>(*this), m_env.libraryFolder,
                                                         [this](CApplyMatchRule& page) { return AttachRuleView(page); });
        if (QWidget* quick = m_quickMatch->Create(m_dialog, quickMatchPicture))
            content = quick;
    }
    // The tab bar hosts the content; both are shown once the log-on has finished.
    auto* tabBar = new CTableCtrl(m_dialog);
    // The tab bar takes `content` as its hosted window, so the grid or the quick-match window has
    // to exist before it. If the bar fails, the content stands alone and is hidden directly below.
    if (tabBar->Create(0, QRect(), m_dialog, kTabBarId, content, static_cast<ITableSink*>(this)))
        m_tabBar = tabBar;
    else
        delete tabBar;
    if (m_tabBar)
        m_tabBar->hide();
    else if (content)
        content->hide();
    if (m_quickMatch)
    {
        m_quickMatch->AdoptTable(m_tabBar);
        if (m_tables)
            m_tables->hide(); // kept for the seats, not shown
    }

    auto* chatBar = new CMurmeloCtrl(m_dialog);
    chatBar->SetLibraryFolder(m_env.libraryFolder);
    if (chatBar->Create(0, 0, 0, 0, 0, kChatBarId, m_dialog))
    {
        // Set before CreateChatBox, which does nothing while m_chatBar is null because the box is
        // made inside the bar.
        m_chatBar = chatBar;
        m_chatBar->hide();
        // The bar works without its chat box when the chat box library is missing.
        CreateChatBox();
        // Filled only after the attempt to make the chat box, so that the bar learns the box's
        // window, or null when there is none.
        const tagMurmeloSinkInfo info{static_cast<IMurmeloUISink*>(this),
                                      m_murmelo ? m_murmelo->GetHwnd() : nullptr};
        (void)m_chatBar->SetSink(&info);
    }
    else
        delete chatBar;

    // The advert strip's page (URL 17, shown by LayoutWindows) and the avatar path the game gets
    // (URL 43).
    if (ILobby* lobby = m_core->Lobby())
    {
        m_advertUrl = LobbyUrl(*lobby, 17, 0);
        m_core->Data().SetWebText(LobbyUrl(*lobby, 43, 0));
    }

    if (m_users)
    {
        // The source reads the core's user table and is shared by the user list, the player search
        // and the seating tools. It is made only together with a user list; ShowFindPlayer and the
        // two seating toggles do nothing without it.
        m_userSource = std::make_unique<CUserInfoListSource>(m_core->Users());
        const tagUserListInit init{m_userSource.get(), static_cast<IUserListSink*>(this), USERLIST_MODE_ROOM};
        (void)m_users->Init(&init);
        m_users->hide();
    }
    LayoutWindows(m_dialog->width(), m_dialog->height());
    if (!quickMatchPicture)
        m_core->OnGameResourceError(2);
}

void CRoomView::CreateChatBox()
{
    if (m_murmelo || !m_chatBar)
        return;
    const ChatBoxExports& library = ChatBoxLibrary(m_env.libraryFolder);
    if (!library.create)
        return;
    IMurmelo* box = library.create();
    if (!box)
        return;
    // A box without a window is of no use, so both cases count as failure, and the half-made
    // object goes back to the library that allocated it.
    if (!box->Create(m_chatBar, QRect(2, 2, 0, 0)) || !box->GetHwnd())
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "the room chat box could not be made");
        library.release(box);
        return;
    }
    m_murmelo = box;
    m_murmelo->SetBasePath(platform::JoinPath(m_env.libraryFolder, "Frame").c_str());
    m_murmelo->SetEmotionPath(platform::JoinPath(m_env.libraryFolder, "Frame/Emotion/face/Face").c_str());
    (void)m_murmelo->LoadTemplate("room_win.html");
    // A mode set while no box existed was only remembered by SetChatMode; it takes effect here.
    m_murmelo->SetMode(m_chatMode);
    SkinRoomScrollBars(qobject_cast<QAbstractScrollArea*>(m_murmelo->GetHwnd()));
}

void CRoomView::HideLoading()
{
    if (m_dialog)
    {
        platform::SkinKit::Instance().SetDrawItemVisible(m_dialog, 100, false);
        platform::SkinKit::Instance().SetDrawItemVisible(m_dialog, 111, true);
    }
    // Deleted, not hidden: LayoutWindows tests both labels and stops moving them once the guarded
    // pointers read null.
    delete m_loadingBig.data();
    delete m_loadingSmall.data();
}

void CRoomView::OnTableEvent(DWORD kind, WORD table, WORD chair)
{
    if (m_commands)
        m_commands->OnTableEvent(kind, table, chair);
}

void CRoomView::OnUserListEvent(DWORD kind, DWORD userId, DWORD selectedCount, bool selected)
{
    if (m_commands)
        m_commands->OnUserListEvent(kind, userId, selectedCount, selected);
}

// ---- IRoomHost --------------------------------------------------------------------------------

int CRoomView::ShowNotice(const std::string& title, const std::string& text, bool modal, DWORD a, DWORD b, DWORD c,
                          DWORD d, int e)
{
    return m_boxes.ShowNotice(title.c_str(), text.c_str(), modal, a, b, c, d, e);
}

void CRoomView::ShowNoticeInFront(const std::string& title, const std::string& text)
{
    m_boxes.ShowNoticeInFront(title.c_str(), text.c_str());
}

void CRoomView::ShowClosingNotice(const std::string& title, const std::string& text, const std::string& text2,
                                  const std::string& text3, DWORD value1)
{
    m_boxes.ShowClosingNotice(title.c_str(), text.c_str(), text2.c_str(), text3.c_str(), static_cast<int>(value1));
}

QWidget* CRoomView::LobbyWindow()
{
    QWidget* window = m_dialog ? m_dialog->window() : nullptr;
    // window() gives the top-level window above the dialog. When the dialog is itself top-level,
    // or does not exist, there is no lobby window around it and the result is null.
    return window != m_dialog ? window : nullptr;
}

void CRoomView::AskLater(const std::string& title, const std::string& text, DWORD c, DWORD d, int e,
                         std::function<void(int)> answered, std::function<bool()> stillOpen)
{
    m_boxes.AskLater(title.c_str(), text.c_str(), c, d, e, std::move(answered), std::move(stillOpen));
}

void CRoomView::AskWithTimeLeft(const std::string& title, const std::string& text, int seconds,
                                std::function<void(int)> answered, std::function<bool()> stillOpen)
{
    m_boxes.AskWithTimeLeft(title.c_str(), text.c_str(), seconds, std::move(answered), std::move(stillOpen));
}

void CRoomView::ShowMessage(const std::string& title, const std::string& text, const std::string& text2,
                            const std::string& text3, DWORD value1, DWORD value2)
{
    m_boxes.ShowSystemMessage(title.c_str(), text.c_str(), text2.c_str(), text3.c_str(), static_cast<int>(value1),
                              static_cast<int>(value2));
}

bool CRoomView::AskTablePassword(std::string& password)
{
    CEnterPWD dialog(m_dialog);
    // A cancelled box leaves `password` untouched.
    if (RunModal(dialog) != QDialog::Accepted)
        return false; // the request is dropped
    password = dialog.Password();
    return true;
}

int CRoomView::RunModal(QDialog& dialog)
{
    // Recorded so that EndModalDialog can end this dialog from outside while exec is running its
    // own event loop; exec then returns 0 and the caller sees it as cancelled.
    m_modalDialog = &dialog;
    HoldRoom(); // the lobby may release the room while the dialog runs
    const int result = dialog.exec();
    // Queues the release instead of doing it, so the members touched below still exist.
    ReleaseRoom();
    m_modalDialog = nullptr;
    return result;
}

std::string CRoomView::RoomConfigPath()
{
    if (!m_core)
        return std::string();
    ILobby* lobby = m_core->Lobby();
    const std::string folder = lobby ? LobbyLocalDataPath(*lobby) : m_env.localDataFolder;
    // An empty folder gives an empty path. Joining it would have given a relative file name, and
    // the settings would land in whatever folder the process runs in.
    return folder.empty() ? std::string() : platform::JoinPath(folder, "RoomConfig.xml");
}

void CRoomView::RunDialog(room::RoomDialog which, DWORD userId)
{
    if (!m_core)
        return;
    // This reference, and those to the room data and the users below, are used again after a
    // dialog's event loop. They stay good because RunModal holds the room, and the core lives as
    // long as the view.
    CRoomProtocol& protocol = m_core->Protocol();
    auto notice = [this](const std::string& title, const std::string& text) { Note(title, text); };
    switch (which)
    {
    case room::RoomDialog::Settings:
    {
        CRoomData& data = m_core->Data();
        const tagRoomStartInfo& start = data.GetRoomStartInfo();
        CRoomSet dialog(m_dialog);
        // The function passed last writes the dialog's values straight into the room data through
        // a reference; the dialog lives on this stack frame, so it cannot outlast that data.
        dialog.Init(RoomConfigPath(), GameElementName(FieldText(start.exeName)), start.platId,
                    [&data](const RoomSetValues& v)
                    {
                        data.SetEscapeRateLimit(v.escapeRule, v.escapeRate);
                        data.SetScoreLimit(v.scoreRule, v.score);
                        data.SetScoreGapLimit(v.gapRule, v.gap);
                        data.SetSameIpLimit(v.sameIpRule);
                        data.SetWinRateLimit(v.winRule, v.winRate);
                        data.SetInOutTip(v.inOutTip);
                        data.SetTablePassword(v.password);
                        data.SetBeanLimit(v.beanRule, v.bean);
                        data.SetGuestLimit(v.guestRule);
                    });
        (void)RunModal(dialog);
        // The rules go out whatever the result: opening the dialog applied the file's values.
        (void)protocol.SendTableRules();
        return;
    }
    case room::RoomDialog::SystemMessage:
    {
        SendSysMsgDlg::Hooks hooks;
        hooks.send = [&protocol](BYTE game, BYTE room, const std::string& text)
        { (void)protocol.SendSystemMessage(game, room, static_cast<WORD>(text.size()), text.c_str()); };
        // Puts the text into the operator's own chat box as a notice line of kind 1; nothing goes
        // to the server from here.
        hooks.preview = [this](const std::string& text)
        { AddChatBoxLine(1, std::string(), std::string(), text, 0x0054FF); };
        hooks.notice = notice;
        SendSysMsgDlg dialog(std::move(hooks), m_dialog);
        (void)RunModal(dialog);
        return;
    }
    case room::RoomDialog::SetApart:
    {
        IClientUserManager& users = m_core->Users().GetUserManager();
        CMutexPlayerDlg::Hooks hooks;
        // 0 stands for nobody, both as the answer for a nickname not found in this room and as the
        // userId of a call without a preset player.
        hooks.find = [&users](const std::string& nickname)
        {
            IUserItem* user = users.FindUserByNickname(nickname.c_str());
            return user ? user->GetUserId() : DWORD{0};
        };
        hooks.send = [&protocol](DWORD a, DWORD b) { (void)protocol.SendManageUsers(a, b); };
        hooks.notice = notice;
        hooks.box = [this](const std::string& title, const std::string& text) { Tell(title, text); };
        CMutexPlayerDlg dialog(std::move(hooks), m_dialog);
        // The user may have left since the menu was built, so the id is looked up again and the
        // first field stays blank when he is gone.
        if (IUserItem* preset = userId != 0 ? users.FindUserById(userId) : nullptr)
            dialog.SetFirstPlayer(preset->GetNickname());
        (void)RunModal(dialog);
        return;
    }
    }
}

void CRoomView::OpenAdminPage()
{
    if (!m_dialog)
        return;
    if (!m_adminPage)
        m_adminPage = new CAdminPageDlg(m_dialog);
    // The window is made once and kept, but the page is read from disk at each opening. If that
    // fails it is logged and the window is shown all the same.
    if (!m_adminPage->Load(platform::JoinPath(m_env.libraryFolder, "Frame/admin.html")))
        LAND_LOG(platform::LogLevel::Warning, kLog, "the operator page is not installed");
    m_adminPage->show();
    m_adminPage->raise();
}

void CRoomView::ShowFindPlayer()
{
    if (!m_core || !m_dialog || !m_userSource)
        return;
    if (!m_findPlayer)
    {
        CLookupPlayerDlg::Hooks hooks;
        // Copies ids and nicknames at the moment of asking, so the search dialog works on a list
        // of its own and holds no pointers to users who may leave.
        hooks.users = [this]
        {
            std::vector<std::pair<DWORD, std::string>> out;
            IClientUserManager& users = m_core->Users().GetUserManager();
            for (int i = 0; i < users.GetUserCount(); ++i)
                if (IUserItem* user = users.GetUserAt(static_cast<WORD>(i)))
                    out.emplace_back(user->GetUserId(), user->GetNickname());
            return out;
        };
        hooks.box = [this](const std::string& title, const std::string& text) { Tell(title, text); };
        m_findPlayer = new CLookupPlayerDlg(std::move(hooks), m_dialog);
        // The dialog stays a child of the room dialog and dies with it, but this flag makes it a
        // window of its own that can be moved outside the room.
        m_findPlayer->setWindowFlag(Qt::Window, true);
        // The results are a room user list: a right click on one opens the user's menu.
        const tagUserListInit init{m_userSource.get(), static_cast<IUserListSink*>(this), USERLIST_MODE_ROOM};
        (void)m_findPlayer->Init(&init);
    }
    // Taken over at each opening, since the search window may have been made before the room's
    // anonymity was known or changed.
    if (m_users)
        m_findPlayer->Results()->SetAnonymous(m_users->GetAnonymous());
    m_findPlayer->Results()->show();
    // Centres the search window on the room. A dialog of 1000 by 700 at screen position (100, 100)
    // has its centre at (599, 449); a search window of 400 by 300 has its own at (199, 149), which
    // puts it at (400, 300).
    m_findPlayer->move(m_dialog->mapToGlobal(m_dialog->rect().center()) - m_findPlayer->rect().center());
    m_findPlayer->show();
    m_findPlayer->raise();
}

CPrivateChatTable& CRoomView::PrivateChatTable()
{
    // Made with the first private chat, so a room where nobody chats privately never builds it.
    // The hooks run later on and therefore look up the core and the own user at each call instead
    // of keeping them.
    if (!m_privateChats)
    {
        PrivateChatHooks hooks;
        hooks.send = [this](DWORD peer, const std::string& text, DWORD colour)
        { return m_core && m_core->Protocol().SendPrivateChat(peer, text, colour); };
        hooks.ownMemberLevel = [this]
        {
            IUserItem* me = m_core ? m_core->Users().GetMeUserItem() : nullptr;
            return me ? me->GetUserData()->memberLevel : BYTE{0};
        };
        hooks.chooseColour = [this](DWORD& colour) { return ChooseColour(colour); };
        const ChatBoxExports& library = ChatBoxLibrary(m_env.libraryFolder);
        // Without the library the two chat box hooks stay unset; the table is made all the same.
        if (library.create && library.release)
        {
            hooks.createChatBox = library.create;
            hooks.releaseChatBox = library.release;
        }
        hooks.libraryFolder = m_env.libraryFolder;
        hooks.clock = m_env.clock;
        m_privateChats = std::make_unique<CPrivateChatTable>(std::move(hooks));
    }
    return *m_privateChats;
}

void CRoomView::OpenPrivateChat(DWORD userId)
{
    if (!m_core || !m_dialog)
        return;
    IUserItem* me = m_core->Users().GetMeUserItem();
    IUserItem* peer = m_core->Users().GetUserManager().FindUserById(userId);
    // No window opens for a player who is not in the room, for the player himself, or before his
    // own record has arrived.
    if (!me || !peer || peer == me)
        return;
    const tagUserData* own = me->GetUserData();
    if (!PrivateChatRules::MayChatWith(own->memberLevel, own->operatorFlag, peer->GetUserData()->memberLevel))
    {
        m_boxes.ShowSystemMessage(Gbk("提示").c_str(), PrivateChatRules::PeerGuestText, "", "", 0, 0);
        return;
    }
    const std::string title = std::string(FieldText(m_core->StartInfo().roomName)) + ":  " + Gbk("与[") +
                              peer->GetNickname() + Gbk("]聊天中...");
    // showNormal also brings back a chat window that was minimised.
    PrivateChatTable().OpenChat(userId, m_dialog, title)->showNormal();
}

void CRoomView::ApplyTabItems()
{
    if (!m_tabBar || !m_core)
        return;
    const bool autoSeat = m_core->Data().IsAutoSeat();
    // With automatic seating the player chooses neither table nor rules, so these four items are
    // hidden; without it they are shown.
    for (const UINT id : {kTabSettings, kTabProps, kTabQuickJoin, kTabMore})
        m_tabBar->ShowItem(id, !autoSeat);
    IUserItem* me = m_core->Users().GetMeUserItem();
    // Needs both automatic seating and the operator's right bit. gmRights 0x2020 has the bit
    // 0x2000 and qualifies, 0x20 does not.
    const bool manual = me && autoSeat && (me->GetUserData()->gmRights & kRightManualSeat) != 0;
    m_tabBar->ShowItem(kTabManualMatch, manual);
    m_tabBar->ShowItem(kTabManualGroup, manual);
    // This only turns the two items off; nothing in this method turns them on again.
    if (m_core->Data().IsSettingsLocked())
    {
        m_tabBar->EnableItem(kTabSettings, false);
        m_tabBar->EnableItem(kTabQuickJoin, false);
    }
}

void CRoomView::OnShown()
{
    if (!m_entered || !m_core)
        return;
    if (m_tabBar)
        m_tabBar->show();
    ApplyTabItems();
    if (ILobby* lobby = m_core->Lobby())
        lobby->ShowLeftPane(false);
    // Laid out again now that the dialog is visible, because the advert strip is not made before
    // that.
    if (m_dialog)
        LayoutWindows(m_dialog->width(), m_dialog->height());
}

void CRoomView::ShowRoomWindows()
{
    // Has to come first: LayoutWindows at the end of this method skips the room's windows as long
    // as it is false.
    m_entered = true;
    if (m_tabBar)
        m_tabBar->show();
    // With a quick-match window the grid exists only to keep the seats and stays hidden.
    if (m_tables && !m_quickMatch)
        m_tables->show();
    ApplyTabItems();
    if (m_dialog)
        LayoutWindows(m_dialog->width(), m_dialog->height());
}

void CRoomView::RefreshSeat(WORD table, WORD chair)
{
    CTableInfo& info = m_core->Tables();
    // Single seats are ignored until the full pass of OnTablesChanged (kind 2) has filled the
    // grid, and again after ForgetUsers. That pass reads every seat from the core, so an update
    // dropped here is not lost.
    if (!m_tablesReady || !m_tables || table >= info.GetTableCount() || chair >= info.GetChairCount())
        return;
    IUserItem* me = m_core->Users().GetMeUserItem();
    IUserItem* user = info.GetSeatUser(table, chair);
    const BYTE ownTable = me && me->GetUserData()->table == table ? 1 : 0;
    (void)m_tables->SetUserItem(table, chair, user, ownTable);
    // Only the player's own seat scrolls the grid and flashes; doing so for others would move the
    // view with each arrival.
    if (user && user == me)
    {
        (void)m_tables->EnsureVisible(table);
        (void)m_tables->FlashChair(table, chair);
    }
}

void CRoomView::OnTablesChanged(int kind, WORD table)
{
    if (!m_tables)
        return;
    CTableInfo& info = m_core->Tables();
    const tagRoomStartInfo& start = m_core->StartInfo();
    // Kind 0 builds the grid, kind 1 refreshes one table's lock and playing marks, kind 2
    // refreshes all tables and their seats. Kind 0 has to come before the others, since they write
    // into the grid it builds.
    switch (kind)
    {
    case 0:
    {
        const int result = m_tables->InitTables(info.GetTableCount(), info.GetChairCount(), start.exeName, start.tableValue);
        if (result == kInitTablesNoResources)
        {
            LAND_LOG(platform::LogLevel::Error, kLog, "room %u: the table pictures did not load: %s", start.roomId,
                     m_tables->LastError().c_str());
            m_core->OnGameResourceError(1);
            return;
        }
        (void)m_tables->SetRedraw(true);
        // The seating tool keeps a grid of its own, so when it is already open it is rebuilt to
        // the same table and chair counts.
        if (m_manualDesk)
            m_manualDesk->InitTables(info.GetTableCount(), info.GetChairCount(), m_env.libraryFolder, start.exeName,
                                     start.tableValue);
        if (m_tabBar && !start.isMatchRoom)
            m_tabBar->SetRoomText(std::string(FieldText(start.roomPath)).c_str());
        return;
    }
    case 1:
        if (table >= info.GetTableCount())
            return;
        m_tables->SetLocked(table, info.IsTableLocked(table));
        m_tables->SetPlaying(table, info.IsTablePlaying(table));
        if (m_commands)
            m_commands->TellLobbyTableMates(table);
        return;
    case 2:
    {
        IUserItem* me = m_core->Users().GetMeUserItem();
        for (WORD t = 0; t < info.GetTableCount(); ++t)
        {
            m_tables->SetLocked(t, info.IsTableLocked(t));
            m_tables->SetPlaying(t, info.IsTablePlaying(t));
            // Without the player's own record it cannot be told which table is his, so the seats
            // are left alone and only the table marks are set.
            if (!me)
                continue;
            const BYTE ownTable = me->GetUserData()->table == t ? 1 : 0;
            for (WORD c = 0; c < info.GetChairCount(); ++c)
                (void)m_tables->SetUserItem(t, c, info.GetSeatUser(t, c), ownTable);
        }
        // From here on RefreshSeat accepts changes to single seats.
        m_tablesReady = true;
        return;
    }
    default:
        return;
    }
}

void CRoomView::OnUserListUpdate(int kind, DWORD userId)
{
    if (kind == 0)
    {
        if (!m_childWindowsMade)
        {
            // Set before the call, so a further kind 0 arriving while the windows are being built
            // does not build them twice. It stays set even if some of them failed, and they are
            // not tried again.
            m_childWindowsMade = true;
            CreateChildWindows();
        }
        return;
    }
    if (kind == 6)
    {
        ForgetUsers();
        return;
    }
    if (kind == 2)
    {
        // The seating tools keep the user's seat and rows while hidden too: they let go of
        // him before the user table does.
        if (m_manualDesk)
            m_manualDesk->ForgetUser(userId);
        if (m_manualGroup)
            m_manualGroup->ForgetUser(userId);
    }
    // Placed after the notices to the seating tools above, which must forget a leaving user even
    // in a room without a user list.
    if (!m_users)
        return;
    IUserItem* user = m_core->Users().GetUserManager().FindUserById(userId);
    IUserItem* me = m_core->Users().GetMeUserItem();
    // The player search's results follow the users they list.
    CUserListCtrl* found = m_findPlayer ? m_findPlayer->Results() : nullptr;
    switch (kind)
    {
    case 1:
        // Users with an operator flag are left out of the list, as are ids that are no longer in
        // the user table.
        if (user && user->GetUserData()->operatorFlag == 0)
            m_users->AddUser(userId);
        RefreshManualTools();
        return;
    case 2:
        // Works from the id alone, so the row goes whether or not the user can still be found in
        // the table.
        m_users->RemoveUser(userId);
        if (found)
            found->RemoveUser(userId);
        return;
    case 3:
    case 4:
    case 5:
    {
        // In an anonymous room the details of others are hidden from a player without an operator
        // flag. His own row stays open, an operator sees all rows, and nothing is hidden while the
        // own record is missing.
        const bool hide = m_core->Data().IsAnonymous() && user != me && me && me->GetUserData()->operatorFlag == 0;
        m_users->UpdateUserRow(userId, hide ? 1 : 0);
        if (found)
            found->UpdateUserRow(userId, hide ? 1 : 0);
        RefreshManualTools();
        return;
    }
    default:
        return;
    }
}

void CRoomView::ForgetUsers()
{
    if (m_tables)
    {
        // Each seat is cleared so that the grid keeps no pointer to a user record about to go. The
        // flag set after the loop then keeps RefreshSeat out until the next full pass.
        for (WORD t = 0; t < m_tables->GetTableCount(); ++t)
            for (WORD c = 0; c < m_tables->GetChairCount(); ++c)
                (void)m_tables->SetUserItem(t, c, nullptr, 0);
    }
    m_tablesReady = false;
    if (m_users)
        (void)m_users->RemoveAllUsers();
    if (m_findPlayer)
        (void)m_findPlayer->Results()->RemoveAllUsers();
    if (m_manualDesk)
        m_manualDesk->ForgetUsers();
    if (m_manualGroup)
        m_manualGroup->ForgetUsers();
}

void CRoomView::OnRoomOptions()
{
    if (m_tables)
        m_tables->SetAllTablesMode(m_core->Data().IsAnonymous() ? 1 : 0);
    IUserItem* me = m_core->Users().GetMeUserItem();
    // The tables turn anonymous for whoever looks at them, the user list only for a player without
    // operator rights.
    if (m_users && me)
        m_users->SetAnonymous(m_core->Data().IsAnonymous() && me->GetUserData()->gmRights == 0 ? 1 : 0);
}

void CRoomView::OnRankList(int which)
{
    if (m_quickMatch)
        m_quickMatch->OnRankList(which);
}

bool CRoomView::OnTableEvent(const tagTableEvent* event)
{
    if (event)
        OnTableEvent(event->kind, event->table, event->chair);
    return false;
}

void CRoomView::OnUserListEvent(const tagUserListEvent* event)
{
    // `value` serves twice, as the number of selected users and as the selected flag: 3 becomes a
    // count of 3 and true, 0 becomes 0 and false.
    if (event)
        OnUserListEvent(event->kind, event->userId, event->value, event->value != 0);
}

void CRoomView::SendChat(DWORD targetUserId, const char* text, DWORD)
{
    if (m_commands && text)
        m_commands->SendChat(targetUserId, text);
}

bool CRoomView::ToggleChatScreen()
{
    return m_commands && m_commands->ToggleChatScreen();
}

void CRoomView::UseTrumpet()
{
    if (m_commands)
        m_commands->UseTrumpet();
}

void CRoomView::UseFireworks()
{
    if (m_commands)
        m_commands->UseFireworks();
}

void CRoomView::ChooseTextColour()
{
    if (m_commands)
        m_commands->ChooseTextColour();
}

bool CRoomView::CheckChatText(const char* text)
{
    return m_commands && text && m_commands->CheckChatText(text);
}

void CRoomView::SetChatTarget(DWORD userId, const std::string& nickname)
{
    if (m_chatBar)
        (void)m_chatBar->AddTarget(userId, nickname.c_str());
}

void CRoomView::LocateSeat(WORD table, WORD chair)
{
    if (!m_tables)
        return;
    (void)m_tables->EnsureVisible(table);
    (void)m_tables->FlashChair(table, chair);
}

void CRoomView::AddChatLine(const tagChatLine& line)
{
    if (m_commands)
        m_commands->AddChatLine(line);
}

void CRoomView::OnPrivateChat(const tagPrivateChat& chat)
{
    if (!m_core || !m_dialog)
        return;
    // An echo of the own line belongs to the window of its target.
    IUserItem* me = m_core->Users().GetMeUserItem();
    // Both directions meet in one window, keyed by the other player. If the own id is 7, a line
    // from 7 to 9 and a line from 9 to 7 both give peer 9.
    const DWORD peer = me && chat.senderUserId == me->GetUserId() ? chat.targetUserId : chat.senderUserId;
    std::string title;
    // The peer may have left the room; the window then opens with an empty title and still shows
    // the line.
    if (IUserItem* user = m_core->Users().GetUserManager().FindUserById(peer))
        title = std::string(FieldText(m_core->StartInfo().roomName)) + ":  " + Gbk("与[") + user->GetNickname() +
                Gbk("]聊天中...");
    PrivateChatTable().OpenChat(peer, m_dialog, title)->ShowMessage(chat);
}

bool CRoomView::MakeWebViews()
{
    if (m_web)
        return true;
    // The web engine is optional: without a factory in the environment there are no web pages, and
    // the callers skip their page.
    if (!m_env.webViews || !m_dialog || !m_core)
        return false;
    PropPageHooks hooks;
    hooks.useProp = [this](DWORD prop, const std::string& text)
    {
        // m_web is tested because the hooks are handed to the factory before its result is stored
        // in the member.
        if (m_web)
            m_web->HidePage();
        if (m_commands)
            m_commands->UsePropWithText(prop, text);
    };
    hooks.usePropOnUser = [this](DWORD prop, const std::string& text, DWORD value)
    {
        if (m_web)
            m_web->HidePage();
        if (m_commands)
            m_commands->UsePropOnUserWithText(prop, text, value);
    };
    // Called inside the web engine's navigation request: a notice that does not wait.
    hooks.box = [this](const std::string& title, const std::string& text) { Note(title, text); };
    // The origin address has to be in the hooks before they are moved into the factory below;
    // without a lobby it keeps its initial value.
    tagUrlRequest origin;
    origin.urlid = 0;
    if (ILobby* lobby = m_core->Lobby())
        (void)lobby->GetUrl(&origin, &hooks.originUrl);
    m_web = m_env.webViews(m_dialog, std::move(hooks));
    return m_web != nullptr;
}

bool CRoomView::AttachRuleView(CApplyMatchRule& page)
{
    if (MakeWebViews() && m_web->AttachRuleView(page))
        return true;
    LAND_LOG(platform::LogLevel::Warning, kLog, "no web view for the match rule page; it is not shown");
    return false;
}

void CRoomView::OpenPropPage(DWORD, DWORD prop)
{
    // The trumpet's page (URL id 26) or the fireworks' (27), in the room's web dialog.
    const bool trumpet = prop == 1;
    // MakeWebViews stands last in the test, so a prop without a page of its own does not start the
    // web engine.
    if (!m_core || (prop != 1 && prop != 4) || !MakeWebViews())
    {
        LAND_LOG(platform::LogLevel::Info, kLog, "props page of prop %u not shown", prop);
        return;
    }
    ILobby* lobby = m_core->Lobby();
    tagUrlRequest request;
    request.urlid = trumpet ? 26 : 27;
    std::string address;
    if (!lobby || !lobby->GetUrl(&request, &address) || address.empty())
        return;
    m_web->OpenPage(trumpet ? Gbk("小喇叭") : Gbk("烟花"), address, 330, trumpet ? 380 : 440);
}

void CRoomView::RunMessageDialog(const std::vector<std::uint8_t>& record, std::function<void(int)> answered)
{
    tagMessageBoxInfo info;
    if (!ParseMessageBoxInfo(record, info))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "message dialog record of %zu bytes refused", record.size());
        // A refused record answers 0 at once, inside this call, whereas a dialog's answer comes
        // later from the event loop. A caller has to cope with both.
        if (answered)
            answered(0);
        return;
    }
    // One dialog at a time: the older one ends with 0, and its finished handler clears
    // m_modalDialog before the new dialog is stored there.
    EndMessageDialog();
    // Shown without an event loop of its own: it comes from packet handlers. Modal to the
    // windows as before; it deletes itself when it ends.
    auto* dialog = new CMessageBoxDlg(m_dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetMessage(info);
    dialog->SetRoomView(static_cast<IMessageBoxAnswer*>(this));
    m_modalDialog = dialog;
    m_boxes.SetModalDialog(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [this, dialog, answered = std::move(answered)](int result)
                     {
                         // Clears the record only if it still names this dialog, so that a late
                         // finish cannot wipe out one that has taken its place.
                         if (m_modalDialog == dialog)
                         {
                             m_modalDialog = nullptr;
                             m_boxes.SetModalDialog(nullptr);
                         }
                         // After the call that ended it: a room closing ends it from inside
                         // its own close, and what follows the dialog may close the room.
                         if (answered)
                             QTimer::singleShot(0, qApp, [answered, result] { answered(result); });
                     });
    dialog->show();
}

void CRoomView::EndMessageDialog()
{
    // Ends whichever dialog is recorded, a message dialog or one running in RunModal. The result 0
    // equals QDialog::Rejected, so a password box ended this way drops its request.
    if (m_modalDialog)
        m_modalDialog->done(0);
}

void CRoomView::SendDialogAnswer(BYTE choice, DWORD value)
{
    if (m_core)
        (void)m_core->Protocol().SendDialogAnswer(choice, value);
}

void CRoomView::ShowLinkMessage(int kind, const std::vector<std::uint8_t>& record)
{
    tagLinkNotice notice;
    if (!m_dialog || !ParseLinkNotice(record, notice))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "link notice of %zu bytes refused", record.size());
        return;
    }
    if (!m_linkNotice)
    {
        m_linkNotice = new CMessageBoxDlgEx(m_dialog);
        // The queued call has m_dialog as its context, so Qt discards a click that is still
        // waiting when the dialog is deleted, and OnLinkAction does not run on a view that has
        // gone.
        m_linkNotice->SetRoomView([this](DWORD action) {
            // Handled once the click has returned, as a posted message would be.
            QMetaObject::invokeMethod(
                m_dialog, [this, action] { OnLinkAction(action); }, Qt::QueuedConnection);
        });
    }
    m_linkNotice->SetKind(static_cast<DWORD>(kind));
    m_linkNotice->SetMessage(notice);
    m_linkNotice->show();
}

void CRoomView::OnLinkAction(DWORD kind)
{
    if (kind != 1 || !m_core)
        return;
    // The lobby's individual-info panel shows the guest's game record.
    IUnknownEx* lobby = m_core->StartInfo().lobby;
    auto* panel = lobby ? static_cast<IIndividualInfoCtrl*>(
                              lobby->QueryInterface(&IID_IIndividualInfoCtrl, VER_IIndividualInfoCtrl))
                        : nullptr;
    if (!panel)
    {
        LAND_LOG(platform::LogLevel::Info, kLog, "no individual-info panel: the guest record is not shown");
        return;
    }
    panel->ShowGuestRecord();
}

void CRoomView::OnSeatNotice(int kind)
{
    if (!m_core)
        return;
    if (kind == 1)
    {
        // The server seats the player: the game starts as the request goes out.
        if (m_core->Data().IsAutoSeat() && m_channel && !m_channel->IsGameRunning())
            (void)m_channel->StartGame();
        return;
    }
    if (kind == 2)
    {
        // The seating changed (log-on, a server notice, a refused request, the game starting,
        // the room closing): the seating tools' notices still open are out of date. Their
        // questions stay until answered.
        for (const char* caption : kSeatingToolCaptions)
            (void)m_boxes.CloseNotices(Gbk(caption).c_str());
    }
}

void CRoomView::CloseInfoBoxes()
{
    (void)m_boxes.CloseInfoBoxes();
    if (m_manualDesk)
        m_manualDesk->hide();
    if (m_manualGroup)
    {
        // Hidden with its pairing dialog, its list filled again from the users left.
        m_manualGroup->hide();
        m_manualGroup->RefreshUsers(false);
    }
}

ManualToolHooks CRoomView::ToolHooks()
{
    ManualToolHooks hooks;
    // The tools get plain pointers to the user table and the list source. They are children of
    // m_dialog, which the destructor deletes before the core and thus before the table behind
    // these pointers.
    hooks.users = &m_core->Users().GetUserManager();
    hooks.source = m_userSource.get();
    hooks.send = [this](WORD sub, const ToolBytes& body)
    {
        // The size is checked before it is narrowed to a WORD: a body above kMaxRoomBody is
        // refused with false and not cut short.
        return m_core && body.size() <= kMaxRoomBody &&
               m_core->Protocol().SendData(ROOM_MAIN_USER, sub, body.data(), static_cast<WORD>(body.size()));
    };
    hooks.ask = [this](const std::string& title, const std::string& text) { return Ask(title, text); };
    hooks.notice = [this](const std::string& title, const std::string& text) { Note(title, text); };
    hooks.ownTable = [this]
    {
        IUserItem* me = m_core ? m_core->Users().GetMeUserItem() : nullptr;
        // 0xFFFF means no table, and is also the answer while the own record is not there.
        return me ? me->GetUserData()->table : WORD{0xFFFF};
    };
    return hooks;
}

void CRoomView::ToggleManualSeating()
{
    if (!m_core || !m_dialog || !m_userSource)
        return;
    if (!m_manualDesk)
    {
        m_manualDesk = new CManualFixDesk(ToolHooks(), m_dialog);
        m_manualDesk->setWindowFlag(Qt::Window, true);
        // A share of the room's size with a floor: a dialog of 1000 by 700 gives 700 by 630, one
        // of 600 by 400 gives 480 by 400 because 420 and 360 fall below the minimum.
        m_manualDesk->resize(std::max(480, m_dialog->width() * 7 / 10), std::max(400, m_dialog->height() * 9 / 10));
        const CTableInfo& info = m_core->Tables();
        const tagRoomStartInfo& start = m_core->StartInfo();
        // If the room has no tables yet, the grid is left out here and is built when
        // OnTablesChanged reports kind 0.
        if (info.GetTableCount() > 0)
            m_manualDesk->InitTables(info.GetTableCount(), info.GetChairCount(), m_env.libraryFolder, start.exeName,
                                     start.tableValue);
    }
    // A minimised window still counts as visible in Qt, so it is tested separately: the command
    // brings it back instead of hiding it.
    if (!m_manualDesk->isVisible() || m_manualDesk->isMinimized())
        m_manualDesk->showNormal();
    else
        m_manualDesk->hide();
    m_manualDesk->RefreshUsers();
}

void CRoomView::ToggleManualGrouping()
{
    if (!m_core || !m_dialog || !m_userSource)
        return;
    if (!m_manualGroup)
    {
        m_manualGroup = new CManualFixGroup1(ToolHooks(), m_dialog);
        m_manualGroup->setWindowFlag(Qt::Window, true);
        m_manualGroup->resize(std::max(480, m_dialog->width() * 8 / 10), std::max(360, m_dialog->height() * 8 / 10));
    }
    // Read before anything is shown, because it decides both the refresh, which gets true only for
    // a window that was hidden, and whether the window then opens or closes.
    const bool visible = m_manualGroup->isVisible();
    m_manualGroup->RefreshUsers(!visible);
    if (!visible || m_manualGroup->isMinimized())
        m_manualGroup->showNormal();
    else
        m_manualGroup->hide();
}

void CRoomView::RefreshManualTools()
{
    // Hidden tools are skipped to save the work on each change in the user list; they are
    // refreshed when they are toggled open.
    if (m_manualDesk && m_manualDesk->isVisible())
        m_manualDesk->RefreshUsers();
    if (m_manualGroup && m_manualGroup->isVisible())
        m_manualGroup->RefreshUsers(false);
}

void CRoomView::LaunchProgram(const std::string& path, const std::vector<std::string>& args)
{
    // Clears out helpers that have ended first; without a dispatcher this is the only time they
    // are looked at before the view goes.
    ReapHelpers();
    platform::SpawnOptions o;
    o.program = path;
    o.args = args;
    o.workingFolder = m_env.libraryFolder;
    std::string error;
    auto process = platform::Process::Start(o, &error);
    if (!process)
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "%s could not start: %s", path.c_str(), error.c_str());
        return;
    }
    // The helper is reaped as soon as it ends (a show over, a crash), not at the next start: the
    // dispatcher tells when its end descriptor turns readable, or a slow look finds it where the
    // system gives no such descriptor. Nothing here waits.
    const int endFd = process->EndFd();
    m_helpers.push_back(std::move(process));
    if (!m_env.ui)
        return;
    // With a watched descriptor no timer is needed. If there is no descriptor or the watch is
    // refused, one timer of a second is started and shared by all helpers.
    if (endFd >= 0 && m_env.ui->WatchFd(endFd, platform::FdReadable, [this](unsigned) { ReapHelpers(); }))
        return;
    if (!m_helperPoll)
        m_helperPoll = m_env.ui->SetTimer(std::chrono::seconds(1), [this] { ReapHelpers(); });
}

void CRoomView::ReapHelpers()
{
    std::erase_if(m_helpers,
                  [this](const std::unique_ptr<platform::Process>& p)
                  {
                      if (p->IsRunning())
                          return false;
                      // Done while the process object still exists to name its descriptor;
                      // erase_if destroys it right after, and the watch would be left on a number
                      // the system may give to another file.
                      UnwatchHelper(*p);
                      return true;
                  });
    // The shared timer ends with the last helper and is started again by LaunchProgram when
    // needed.
    if (m_helpers.empty() && m_helperPoll && m_env.ui)
    {
        m_env.ui->KillTimer(m_helperPoll);
        m_helperPoll = 0;
    }
}

void CRoomView::UnwatchHelper(const platform::Process& helper)
{
    if (helper.EndFd() >= 0 && m_env.ui)
        m_env.ui->UnwatchFd(helper.EndFd());
}

void CRoomView::ReportHttp(int kind, const std::string& query)
{
    if (m_http)
        m_http->AddCall(kind, query);
}

// ---- IMessageBoxOwner -------------------------------------------------------------------------

void CRoomView::HoldRoom()
{
    // Each hold needs exactly one ReleaseRoom on every way out; a missing one would keep the room
    // alive for good.
    AddRef();
}

void CRoomView::ReleaseRoom()
{
    // The last reference may go here while the room's own code is still on the stack: the
    // release runs once that code has returned.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { Release(); }, Qt::QueuedConnection);
}

// ---- IRoomCommandUi ---------------------------------------------------------------------------

int CRoomView::Ask(const std::string& title, const std::string& text)
{
    return m_boxes.Ask(title.c_str(), text.c_str());
}

int CRoomView::AskWhile(const std::string& title, const std::string& text, std::function<bool()> stillOpen)
{
    return m_boxes.AskWhile(title.c_str(), text.c_str(), std::move(stillOpen));
}

void CRoomView::Tell(const std::string& title, const std::string& text)
{
    (void)m_boxes.Notify(title.c_str(), text.c_str());
}

void CRoomView::Note(const std::string& title, const std::string& text)
{
    (void)m_boxes.ShowNotice(title.c_str(), text.c_str(), false, 0, 0, 0, 0, 0);
}

UINT CRoomView::ShowMenu(const Menu& items, MenuPlace place)
{
    if (!m_dialog || items.empty())
        return 0;
    QMenu menu(m_dialog);
    QMenu* gm = nullptr;
    for (const MenuItem& item : items)
    {
        QMenu* into = &menu;
        // The operator submenu is made at the first item marked gm, so it appears at that item's
        // place in the menu and not at all when there is none.
        if (item.gm)
        {
            if (!gm)
                gm = menu.addMenu(QString::fromUtf8("GM功能"));
            into = gm;
        }
        QAction* action = into->addAction(platform::QStringFromGbk(item.text));
        action->setData(item.id);
        action->setEnabled(item.enabled);
    }
    QPoint at = QCursor::pos();
    // The button is taken to be the widget under the cursor, and the menu opens at its lower left
    // corner. With no widget there, it opens at the cursor.
    if (place == MenuPlace::BelowButton)
        if (QWidget* under = QApplication::widgetAt(at))
            at = under->mapToGlobal(QPoint(0, under->height()));
    HoldRoom();
    QAction* chosen = platform::SkinKit::Instance().TrackPopupMenu(menu, QStringLiteral("More_Menu"), at);
    // The id is copied out while `menu` and its actions still exist; closing the menu without a
    // choice gives 0, which is no command.
    const UINT command = chosen ? chosen->data().toUInt() : 0;
    ReleaseRoom();
    return command;
}

void CRoomView::AddChatBoxLine(int kind, const std::string& from, const std::string& to, const std::string& text,
                               DWORD colour)
{
    // The chat box shows players' names and texts as plain text and keeps the markup of the
    // system's own lines.
    if (m_murmelo)
        m_murmelo->AddMessage(kind, from.c_str(), to.c_str(), text.c_str(), colour);
    else
        LAND_LOG(platform::LogLevel::Trace, kLog, "chat line of kind %d: no chat box", kind);
}

void CRoomView::SetChatMode(int flag)
{
    // Remembered even without a chat box, so that CreateChatBox can apply it to one made later.
    m_chatMode = flag;
    if (m_murmelo)
        m_murmelo->SetMode(flag);
}

bool CRoomView::CopyText(const std::string& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(platform::QStringFromGbk(text));
    return true;
}

std::string CRoomView::UserColumnText(DWORD userId, WORD columnId)
{
    if (!m_users || !m_core)
        return {};
    IUserItem* user = m_core->Users().GetUserManager().FindUserById(userId);
    // The text is copied into a string before returning, so the caller does not depend on the
    // list's own buffer. A user who has left, or a column without text, gives an empty string.
    const char* text = user ? m_users->FormatUserColumns(user, columnId) : nullptr;
    return text ? std::string(text) : std::string();
}

bool CRoomView::ChooseColour(DWORD& colour)
{
    HoldRoom();
    const QColor chosen = QColorDialog::getColor(Qt::black, m_dialog);
    ReleaseRoom();
    // Cancelling gives an invalid colour; the caller's value then stays as it was.
    if (!chosen.isValid())
        return false;
    // Red goes into the lowest byte and blue into the third: red 0x2F, green 0x4C and blue 0x92
    // make 0x924C2F, the chat colour the commands start with.
    colour = static_cast<DWORD>(chosen.red()) | static_cast<DWORD>(chosen.green()) << 8 |
             static_cast<DWORD>(chosen.blue()) << 16;
    return true;
}

void CRoomView::EndModalDialog()
{
    EndMessageDialog();
}

} // namespace room
