// The frame's process-wide state: start-up, the engine callbacks, the forms and tear-down.
#include "frame/FrameRuntime.h"

#include "engine/EngineMessages.h"
#include "engine/Skorv.h"
#include "avatar/MagicFaceFolders.h"
#include "avatar/SkorvAvatar.h"
#include "frame/FrameDesktop.h"
#include "frame/NameTables.h"
#include "gui/Plessor.h"
#include "gui/XmlDocument.h"
#include "platform/ByteWriter.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace TXR
{
namespace
{

// The pointer is built on first use and shared by Get, Peek and Destroy. Resetting it leaves it
// empty, so a later Get starts a new runtime.
std::unique_ptr<FrameRuntime>& Instance()
{
    static std::unique_ptr<FrameRuntime> runtime; // the one runtime of the process
    return runtime;
}

// A hook left unset keeps the real path: the message box, the desktop size and the room channel
// each test their own hook.
FrameTestHooks& Hooks()
{
    static FrameTestHooks hooks; // set by tests only
    return hooks;
}

// A steady clock does not jump when the system time is changed, so differences between two
// readings are true durations.
std::uint64_t SteadyMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace

// Replaces the whole set. InitApp reads the screen size and the channel hooks while it runs, so a
// test has to set them before calling it.
void SetFrameTestHooks(FrameTestHooks hooks)
{
    Hooks() = std::move(hooks);
}

namespace
{

std::function<void(const char*)>& SystemLineProbe()
{
    static std::function<void(const char*)> probe; // set by test runs only
    return probe;
}

} // namespace

void SetSystemLineProbe(std::function<void(const char* text)> probe)
{
    SystemLineProbe() = std::move(probe);
}

// Creates the runtime on demand and takes no lock, so the first call has to be made before other
// threads can call it.
FrameRuntime& FrameRuntime::Get()
{
    if (!Instance())
        Instance() = std::make_unique<FrameRuntime>();
    return *Instance();
}

// Does not create anything. The engine callbacks use it so that one arriving after Destroy finds
// null and does not bring a new runtime to life.
FrameRuntime* FrameRuntime::Peek()
{
    return Instance().get();
}

// References obtained from Get and pointers from Peek dangle after this call.
void FrameRuntime::Destroy()
{
    Instance().reset();
}

// The start time is the zero of TickCount.
FrameRuntime::FrameRuntime() : m_startMs(SteadyMs())
{
    m_kernel.LoadTables(platform::ProgramFolder());
}

// The kernel holds plain pointers to the link and the sender. This body runs before the members
// are destroyed, so the kernel has dropped both by then.
FrameRuntime::~FrameRuntime()
{
    m_kernel.SetChannel(nullptr);
    m_kernel.SetSendFrame(nullptr);
}

void FrameRuntime::ShowMessage(const char* utf8)
{
    if (Hooks().messageBox)
        Hooks().messageBox(utf8);
    else
        ShowFrameMessage(utf8);
}

DesktopSize FrameRuntime::UsableScreen()
{
    // The height turns the override on; a test that sets just a height of 700 gets a screen of
    // 4096 by 700.
    if (Hooks().screenHeight > 0)
        return {Hooks().screenWidth > 0 ? Hooks().screenWidth : 4096, Hooks().screenHeight};
    return UsableDesktop();
}

// Start-up runs in a fixed order: engine, window states, forms, the game's resources, the room.
// False means that the engine or a required form failed. True does not promise a room link: a
// failed OnInit or Connect also ends in true, after a message to the player.
bool FrameRuntime::InitApp(const FrameSet& set, Plessor* gui, const char* commandLine, unsigned chairs)
{
    m_chairs = chairs; // the seat forms' seat count
    m_exit = false;
    // The start-up picture while the engine and the forms load; without the picture, none.
    (void)m_splash.Show(platform::JoinPath(platform::ProgramFolder(), kSplashPicture));
    // The window holds the title bar and the view. The large layout is taken when its whole window
    // fits the usable desktop, else the small one, which then is also the layout to start in.
    const DesktopSize screen = UsableScreen();
    // A height of 0 counts as unknown and keeps the large layout. The title bar's height is added
    // because it shares the window with the view.
    const bool smallScreen = set.fitSmallScreen && screen.height > 0 &&
                             (screen.height < CTitleBar::kBigHeight + CTitleBar::kBarHeight ||
                              screen.width < CTitleBar::kBigWidth);

    m_engine = SkorvCreate(ENGINE_VERSION);
    if (!m_engine)
        return false;
    // The title field need not be terminated, so it is copied at full size and its last byte
    // overwritten with a NUL.
    char title[sizeof set.title];
    std::memcpy(title, set.title, sizeof title);
    title[sizeof title - 1] = '\0';
    m_engine->SetStringState(ES_WINDOW_TITLE, title);
    m_engine->SetCallbackState(ES_FRAME_CALLBACK, &FrameRuntime::FrameCallback);
    m_engine->SetCallbackState(ES_RENDER_CALLBACK, &FrameRuntime::RenderCallback);
    m_engine->SetCallbackState(ES_CLOSE_CALLBACK, &FrameRuntime::CloseCallback);
    m_engine->SetBoolState(ES_WINDOW_MODE, set.windowed);
    m_engine->SetIntState(ES_VIEW_WIDTH, smallScreen ? CTitleBar::kSmallWidth : set.width);
    // The window is made with room for the bar, so that it is centred at its final size; the bar
    // sets the exact size when it loads.
    m_engine->SetIntState(ES_VIEW_HEIGHT, (smallScreen ? CTitleBar::kSmallHeight : set.height) + CTitleBar::kBarHeight);
    m_engine->SetIntState(ES_COLOR_DEPTH, set.depth);
    m_engine->SetBoolState(ES_HIDE_CURSOR, set.hideMouse);
    m_engine->SetBoolState(ES_RUN_INACTIVE, true);
    m_engine->SetBoolState(ES_SPLASH_LOGO, false);
    m_engine->SetBoolState(ES_SOUND_ON, true);
    m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, gui);
    m_engine->SetTimerCallbackState(ES_TIMER_CALLBACK, &FrameRuntime::TimerCallback);
    m_gui = gui;
    // A rate of 0 in the settings leaves the engine's own rate in place.
    if (set.framesPerSecond != 0)
        m_engine->SetIntState(ES_FRAME_RATE, set.framesPerSecond);

    // Made before the forms, because some of their actions call through m_utility directly and
    // would fail on a null pointer.
    m_utility = std::make_unique<CUtilityFrame>(m_kernel);
    if (!m_engine->Initiate())
        return false;
    if (!BuildFrameObjects(set, smallScreen))
    {
        ShowMessage("游戏初始化失败");
        return false;
    }
    // The GUI counts from below the title bar: with a caption 30 high the mouse is shifted by -30.
    if (m_gui)
        m_gui->SetMouseOffset(0, -static_cast<float>(m_engine->GetIntState(ES_CAPTION_HEIGHT)));
    // Remembers whether a command line was given at all, so that Connect can pass null for none
    // and an empty string for an empty one.
    m_haveCommandLine = commandLine != nullptr;
    m_commandLine = commandLine ? commandLine : "";

    IGameEvent* game = m_kernel.GetGameEvent();
    // The game loads after the forms exist and before the room is connected, so no room message
    // can reach it half loaded. If loading fails, the window still runs, without a room. A missing
    // game falls through to Connect, which reports it.
    if (game && !game->OnInit(smallScreen))
    {
        ShowMessage("初始化资源出错，请检查资源文件是否完整。或者重新下载资源包。");
        return true;
    }
    Connect();
    return true;
}

// Only the warning box and the title bar are required: a failed load of either returns false and
// ends start-up. The other forms may be missing, switched off in the settings or dropped after a
// failed load, so code that uses them tests the pointer. Services are lambdas that look members up
// when called, because several of those members are made later than the form.
bool FrameRuntime::BuildFrameObjects(const FrameSet& set, bool smallScreen)
{
    if (m_gui)
    {
        m_gui->LoadResourceScript("Skin/skin1.res");
        m_gui->LoadResourceScript("Skin/Chat.res"); // chat, menu, seats, magic picker, user list
        m_gui->LoadResourceScript("Skin/match.res"); // match forms, marquee, report and diploma
    }
    // A form whose layout fails to load is dropped, and the game goes on without it.
    WarningActions actions;
    actions.quit = [this] { CloseApp(); };
    // Two DWORDs fill the 8 bytes exactly: the own user's id, 0 while there is none, then the id
    // of the prop waiting for confirmation.
    actions.useProp = [this]
    {
        std::uint8_t record[8];
        platform::ByteWriter w(record, sizeof record);
        const tagUserData* own = m_kernel.GetOwnUser();
        w.WriteU32LE(own ? own->userId : 0);
        w.WriteU32LE(m_kernel.GetPendingPropID());
        m_kernel.SendChannel(IPC_MAIN_COMMAND, IPC_SUB_USE_PROP, record, sizeof record);
    };
    actions.openShop = [this] { m_utility->OpenPage(3); };
    actions.noTips = [this] { m_kernel.SetPropTips(false); };
    m_warning = std::make_unique<CWaringForm>(m_gui, std::move(actions));
    if (!m_warning->Load())
    {
        m_warning.reset();
        return false;
    }

    // Chat and user list both take this store by reference, so it is made before them and ExitApp
    // frees it after them.
    m_faces = std::make_unique<FacePictureStore>();
    if (set.chatBox)
    {
        ChatServices chat;
        // The sender is made in Connect, after the forms. Until then a chat line is reported as
        // not sent.
        chat.send = [this](DWORD target, const char* text, DWORD colour)
        { return m_send && m_send->SendChatLine(target, text, colour); };
        chat.hasOwnUser = [this] { return m_kernel.GetOwnUser() != nullptr; };
        chat.notify = [this](int kind, const char* text, const char* sender)
        {
            if (IGameEvent* game = m_kernel.GetGameEvent())
                (void)game->OnChatNotify(kind, text, sender);
        };
        m_chat = std::make_unique<ChatForm>();
        (void)m_chat->CreateChatBox(m_gui, *m_faces, std::move(chat));
    }

    if (set.rightButtonMenu)
    {
        MenuServices menu;
        menu.findUser = [this](DWORD id) { return m_utility ? m_utility->SearchUserByID(id) : nullptr; };
        menu.userByChair = [this](WORD chair) { return m_utility ? m_utility->GetUserByChair(chair) : nullptr; };
        // Index 3 of the room words is the chair count; 0 is the answer while there is no utility
        // object.
        menu.chairCount = [this] { return m_utility ? m_utility->GetRoomWords()[3] : WORD{0}; };
        menu.ownUser = [this] { return m_kernel.GetOwnUser(); };
        menu.gameGenre = [this] { return m_utility ? m_utility->GetGameGenre() : WORD{0}; };
        menu.levelName = [this](std::int64_t score) { return m_kernel.Ranks().NameOf(score); };
        menu.sendServer = [this](WORD main, WORD sub, const void* data, WORD size)
        {
            if (m_send)
                (void)m_send->SendServerPacket(main, sub, data, size);
        };
        menu.speedTest = [this](DWORD id) { m_kernel.StartSpeedTest(id); };
        menu.copyText = [](const std::string& gbk)
        {
            // The GUI's texts are GBK and SDL's clipboard takes UTF-8. If the conversion yields
            // nothing, the clipboard keeps what it had.
            if (auto utf8 = platform::GbkToUtf8(gbk, platform::Conversion::Lossy))
                (void)SDL_SetClipboardText(utf8->c_str());
        };
        m_menu = std::make_unique<RButtonMenu>(m_gui, std::move(menu));
    }

    if (set.userList)
        m_userList = std::make_unique<CUserList>(m_gui, *m_faces,
                                                 [this](DWORD id)
                                                 {
                                                     // The row hands over an id and not a pointer, so a
                                                     // user who has left in the meantime is noticed here
                                                     // and no menu opens. The menu itself may be switched
                                                     // off in the settings.
                                                     if (m_menu && m_kernel.SearchUser(id))
                                                         (void)m_menu->ShowUserMenu(id, -1, -1);
                                                 });

    SeatServices seats;
    // 0xFFFF is the value of kNoChair.
    seats.ownChair = [this] { return m_utility ? m_utility->GetMeChairID() : WORD{0xFFFF}; };
    seats.ownUser = [this]() -> const tagUserData* { return m_kernel.GetOwnUser(); };
    seats.sendServer = [this](WORD main, WORD sub, const void* data, WORD size)
    {
        if (m_send)
            (void)m_send->SendServerPacket(main, sub, data, size);
    };
    seats.hasChat = [this] { return m_chat != nullptr; };
    seats.chatSystemLine = [this](const char* text) { ChatSystemLine(text); };
    seats.showUserMenu = [this](DWORD id)
    {
        if (m_menu)
            (void)m_menu->ShowUserMenu(id, -1, -1);
    };
    // Avatars are created on the engine, so the seats have to be gone before the engine is
    // released; ExitApp keeps to that order.
    seats.createAvatar = [this] { return CreateAvata(m_engine, 0); };
    seats.releaseAvatar = [](SkorvAvatar* avatar) { ReleaseAvata(avatar); };
    m_seats = std::make_unique<AvataForms>(m_gui, std::move(seats));
    (void)m_seats->Load();
    m_seats->SetSeatCount(static_cast<WORD>(m_chairs));

    MagicServices magic;
    magic.folder = platform::FoldersOf(platform::Edition::Corvessa).data + "/" + avatar::kMagicFaceRoot;
    magic.nowMs = [] { return static_cast<std::int64_t>(SteadyMs()); };
    magic.openShop = [this]
    {
        if (m_utility)
            m_utility->OpenPage(3);
    };
    // Asked at each use, not stored, so the magic form gets null once the seats are gone.
    magic.seats = [this] { return m_seats.get(); };
    m_magic = std::make_unique<CMagicEmotion>(m_gui, std::move(magic));
    if (!m_magic->Load())
        m_magic.reset();

    m_buttonBar = std::make_unique<ButtonForm>(m_gui);
    // 任务 shows the marquee's task notice, like the title bar's task button.
    if (!m_buttonBar->Load(
            [this]
            {
                if (m_match)
                    m_match->ShowTaskNotice();
            },
            m_kernel.IsLookingOn()))
        m_buttonBar.reset();

    TitleActions title;
    title.openShop = [this] { m_utility->OpenPage(3); };
    title.help = [this]
    {
        if (IGameEvent* game = m_kernel.GetGameEvent())
            game->OnHelp();
    };
    title.setting = [this]
    {
        if (IGameEvent* game = m_kernel.GetGameEvent())
            game->OnSetting();
    };
    title.closeQuery = [this]
    {
        IGameEvent* game = m_kernel.GetGameEvent();
        // Without a game the answer is false, as if the game had not taken over the closing.
        return game && game->OnCloseQuery();
    };
    title.closeApp = [this] { CloseApp(); };
    title.confirmLeave = [this](const char* text) { m_utility->ConfirmLeave(text); };
    title.minimise = [this]
    {
        if (m_engine)
            SkorvShowWindow(m_engine->GetWindowState(ES_WINDOW_HANDLE), SW_SHOWMINIMIZED);
    };
    title.layoutChanged = [this](bool small)
    {
        if (IGameEvent* game = m_kernel.GetGameEvent())
            game->OnLayout(small);
    };
    title.buttonBarSmall = [this](bool small)
    {
        if (m_buttonBar)
            m_buttonBar->SetSmallBar(small);
    };
    // The title bar can call this while it loads, before m_match exists. PlaceForms then keeps the
    // view size, and the end of this function applies it.
    title.moveForms = [this](XmlDocument& doc) { PlaceForms(doc); };
    title.isWatcher = [this] { return m_kernel.IsLookingOn(); };
    title.bigLayoutFits = [this]
    {
        // Measured again at each call, so a desktop changed since start-up counts. The limits are
        // those InitApp uses.
        const DesktopSize screen = UsableScreen();
        return screen.width >= CTitleBar::kBigWidth && screen.height >= CTitleBar::kBigHeight + CTitleBar::kBarHeight;
    };
    title.taskNotice = [this]
    {
        if (m_match)
            m_match->ShowTaskNotice();
    };
    m_titleBar = std::make_unique<CTitleBar>(m_gui, std::move(title));
    // The small layout is used at the start either by wish or because the large one does not fit;
    // the first argument tells the bar which of the two it is.
    if (!m_titleBar->Load(smallScreen, set.startSmallLayout || smallScreen))
        return false;

    MatchFrameServices match;
    // A plain pointer: the match frame must be destroyed before the utility object, as ExitApp
    // does.
    match.utility = m_utility.get();
    match.chatSystemLine = [this](const char* text) { ChatSystemLine(text); };
    match.openPage = [this](int page)
    {
        if (m_utility)
            m_utility->OpenPage(page);
    };
    m_match = std::make_unique<MatchFrame>(m_gui, m_kernel, std::move(match));
    m_match->Build();
    // Makes up for a placement that came before the match forms existed. A width of 0 means none
    // came.
    if (m_placedView.first > 0)
        m_match->CentreForms(m_placedView.first, m_placedView.second);
    return true;
}

// Collects the positions of all top-level elements first, then moves the forms that both exist and
// are named in the document. A form without an entry stays where it is.
void FrameRuntime::PlaceForms(XmlDocument& doc)
{
    XmlElement* root = doc.GetRoot();
    if (!root)
        return;
    // The top-level elements by name; the document walks its children one at a time.
    struct Place
    {
        int x = 0;
        int y = 0;
        float size = 0;
        bool hasSize = false;
    };
    std::map<std::string, Place> places;
    for (XmlElement* e = root->FirstChild(); e; e = root->NextChild())
    {
        if (!e->GetNode() || !e->GetNode()->Value())
            continue;
        Place p;
        (void)e->GetInt("Left", &p.x);
        (void)e->GetInt("Top", &p.y);
        p.hasSize = e->GetFloat("Size", &p.size);
        // emplace does not overwrite, so the first of two elements with the same name wins.
        places.emplace(e->GetNode()->Value(), p);
    }
    const auto find = [&places](const std::string& name) -> const Place*
    {
        const auto it = places.find(name);
        return it == places.end() ? nullptr : &it->second;
    };
    // Seat avatars AvataForm0, 1, ... up to the first missing one; a seat without a size takes
    // the one before it.
    if (m_seats)
    {
        // The size carries over from seat to seat: with 0.8 on seat 0 and none on seat 1, both get
        // 0.8. Seats before the first given size use 1.0.
        float size = 1.0f;
        // There is no fixed seat count here. Entries 0, 1 and 3 move seats 0 and 1 and leave seat
        // 3 alone, because the search ends at 2.
        for (int seat = 0;; ++seat)
        {
            const Place* p = find("AvataForm" + std::to_string(seat));
            if (!p)
                break;
            m_seats->MoveSeat(seat, p->x, p->y);
            if (p->hasSize)
                size = p->size;
            m_seats->SetSeatSize(seat, size);
        }
    }
    if (const Place* p = find("Magic"); p && m_magic)
        m_magic->SetPosition(p->x, p->y);
    if (const Place* p = find("Murmelo"); p && m_chat)
        m_chat->MoveTo(p->x, p->y);
    if (const Place* p = find("UserList"); p && m_userList)
        m_userList->MoveTo(static_cast<float>(p->x), static_cast<float>(p->y));
    if (const Place* p = find("GUI_WaringFrom"); p && m_warning)
        m_warning->SetPosition(p->x, p->y);
    // The match's boxes follow the view's middle.
    int width = 0;
    int height = 0;
    // Both sizes must be present and positive; otherwise the last known view size is kept and the
    // match boxes stay.
    if (root->GetInt("Width", &width) && root->GetInt("Height", &height) && width > 0 && height > 0)
    {
        m_placedView = {width, height};
        if (m_match)
            m_match->CentreForms(width, height);
    }
}

// Makes the sender, then the room link. Each step that fails shows its own message and returns,
// leaving what was already made for ExitApp to free.
void FrameRuntime::Connect()
{
    if (!gApp)
    {
        ShowMessage("程序框架没有初始化成功");
        return;
    }
    m_send = std::make_unique<CSendDataFrameImpl>(m_kernel);
    // The kernel gets the sender before the link exists, so it can already send by the time the
    // first room message is pumped.
    m_kernel.SetSendFrame(m_send.get());
    if (!m_kernel.GetGameEvent())
    {
        ShowMessage("框架内核没有创建成功。");
        return;
    }
    // A test may supply its own pair of functions to create and release the channel.
    m_link = Hooks().createChannel
                 ? std::make_unique<ChannelLink>(m_kernel, Hooks().createChannel, Hooks().releaseChannel)
                 : std::make_unique<ChannelLink>(m_kernel);
    if (!m_link->Connect(m_haveCommandLine ? m_commandLine.c_str() : nullptr, static_cast<DWORD>(::getpid())))
    {
        // Without the room the game cannot keep a seat: it ends after the message.
        m_link.reset();
        ShowMessage("框架内核没有初始化成功");
        // InitApp still returns true in this case. FrameCallback hands this flag to the engine,
        // which is how the run ends.
        m_exit = true;
        return;
    }
    // Given to the kernel only once connected, so the kernel does not hold a link that failed.
    m_kernel.SetChannel(m_link.get());
}

void FrameRuntime::Run()
{
    if (!m_engine)
        return;
    // The window appears before the start-up picture goes, so there is no moment with neither on
    // the screen.
    SkorvShowWindow(m_engine->GetWindowState(ES_WINDOW_HANDLE), SW_SHOW);
    m_splash.Close();
    m_engine->Start();
}

// Called from the forms' own buttons, so it destroys nothing: a form freed here would still be
// running its handler. It closes the kernel and raises the flag; ExitApp does the freeing.
void FrameRuntime::CloseApp()
{
    m_kernel.Close();
    m_exit = true;
}

// Takes everything down in an order set by who points at whom: the channel, the forms, what the
// forms use, then GUI and engine. Objects that were not made are passed over, so it also serves
// after a start-up that stopped halfway.
void FrameRuntime::ExitApp()
{
    if (m_gui)
        m_gui->Cleanup();
    m_splash.Close();
    m_kernel.Close();
    // The kernel lets go of the link before it is destroyed; the sender below is handled the same
    // way.
    m_kernel.SetChannel(nullptr);
    m_link.reset();
    // The match frame goes first among the forms, since it holds the utility object's pointer and
    // a reference to the kernel.
    m_match.reset();
    m_magic.reset();
    m_seats.reset();
    m_userList.reset();
    m_menu.reset();
    m_chat.reset();
    // Freed after the user list and the chat, which refer to it.
    m_faces.reset();
    m_buttonBar.reset();
    m_titleBar.reset();
    m_warning.reset();
    m_kernel.SetSendFrame(nullptr);
    m_send.reset();
    // Freed after the forms, whose services reach it.
    m_utility.reset();
    if (m_engine)
    {
        // The filter is the GUI object, so the engine must forget it before the GUI is released.
        m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, nullptr);
        m_engine->Shutdown();
    }
    if (m_gui)
        ReleaseGUI();
    m_gui = nullptr;
    if (m_engine)
        m_engine->Release();
    // The callbacks test this pointer, so one that arrives late returns at once.
    m_engine = nullptr;
}

// The pointers are borrowed and hold until ExitApp. Null is a normal answer: the form was switched
// off, failed to load or is not made yet, or the id is unknown. The sender, for one, is null until
// Connect.
ITXRGameFrameBaseObject* FrameRuntime::GetFrameObject(unsigned id)
{
    switch (id)
    {
    case FRAME_OBJ_CHAT:
        return m_chat.get();
    case FRAME_OBJ_USERLIST:
        return m_userList.get();
    case FRAME_OBJ_RBUTTON_MENU:
        return m_menu.get();
    case FRAME_OBJ_AVATARS:
        return m_seats.get();
    case FRAME_OBJ_SEND:
        return m_send.get();
    case FRAME_OBJ_UTILITY:
        return m_utility.get();
    case FRAME_OBJ_GAME_EVENT:
        return m_kernel.GetGameEvent();
    case FRAME_OBJ_BUTTON_BAR:
        return m_buttonBar.get();
    case FRAME_OBJ_INDICT:
        return m_match ? m_match->Indict() : nullptr;
    case FRAME_OBJ_DIPLOMA:
        return m_match ? m_match->Diploma() : nullptr;
    default:
        return nullptr;
    }
}

// ---- IFrameHost ----

bool FrameRuntime::StartEngineTimer(WORD id, UINT elapseMs, bool countdown)
{
    return m_engine && m_engine->StartTimer(id, static_cast<int>(elapseMs), countdown);
}

bool FrameRuntime::StopEngineTimer(WORD id)
{
    return m_engine && m_engine->StopTimer(id);
}

void FrameRuntime::SelectOptionFile()
{
    // Options share one file, which has to be selected before ReadOption and WriteOption are used.
    if (m_engine)
        m_engine->SetStringState(ES_SETTINGS_FILE, "GameOption.ini");
}

int FrameRuntime::ReadOption(const char* section, const char* key, int def)
{
    // Without an engine the caller's default comes back, the same as for a missing key.
    return m_engine ? m_engine->ReadIniInt(section, key, def) : def;
}

void FrameRuntime::WriteOption(const char* section, const char* key, int value)
{
    if (m_engine)
        m_engine->WriteIniInt(section, key, value);
}

std::int64_t FrameRuntime::NowSeconds()
{
    // Wall-clock time, which can jump when the system clock is set; TickCount is the one for
    // measuring durations.
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool FrameRuntime::IsWindowActive()
{
    return m_engine && SkorvIsWindowActive(m_engine->GetWindowState(ES_WINDOW_HANDLE));
}

void FrameRuntime::FlashWindow()
{
    if (m_engine)
        (void)SkorvFlashWindow(m_engine->GetWindowState(ES_WINDOW_HANDLE));
}

std::uint32_t FrameRuntime::TickCount()
{
    // Counting from the runtime's start keeps the number small. The cut to 32 bits wraps after
    // about 49.7 days.
    return static_cast<std::uint32_t>(SteadyMs() - m_startMs);
}

// ---- IFrameForms ----

void FrameRuntime::SetWarning(const char* text, int style, int subtype)
{
    // Like the other form calls below, this does nothing when the form is missing, so the kernel
    // need not know which forms were built.
    if (m_warning)
        m_warning->ShowText(text, style, subtype);
}

void FrameRuntime::ShowWarning()
{
    if (m_warning)
        m_warning->Show();
}

void FrameRuntime::HideWarning()
{
    if (m_warning)
        m_warning->Hide();
}

void FrameRuntime::SetTitleText(const char* text)
{
    if (m_titleBar)
        m_titleBar->SetTitleText(text);
}

void FrameRuntime::SetCloseText(const char* text)
{
    if (m_titleBar)
        m_titleBar->SetCloseText(text);
}

const char* FrameRuntime::GetCloseText()
{
    // Without a title bar the caller gets an empty string and not null.
    return m_titleBar ? m_titleBar->GetCloseText() : "";
}

void FrameRuntime::ChatSystemLine(const char* text)
{
    // The probe sees the line even when there is no chat form, so a test can run without one. A
    // null text is not passed to it.
    if (SystemLineProbe() && text)
        SystemLineProbe()(text);
    if (m_chat)
        m_chat->AddSystemLine(text, 0);
}

void FrameRuntime::ChatUserLine(const char* name, const char* text, DWORD colour, int icon)
{
    // The one colour is used for both the name and the text.
    if (m_chat)
        m_chat->AddUserChatLine(name, colour, text, colour, icon);
}

void FrameRuntime::ChatGMLine(const char* name, const char* text, DWORD colour)
{
    if (m_chat)
        m_chat->AddGMChatLine(name, colour, text, colour);
}

void FrameRuntime::ChatBubble(WORD seat, const char* text)
{
    if (m_chat)
        m_chat->ShowBubble(seat, text);
}

void FrameRuntime::ChatAwardLine(const char* text)
{
    if (m_chat)
        m_chat->AddAwardLine(text, 0);
}

void FrameRuntime::ChatClear()
{
    if (m_chat)
        m_chat->ClearLines();
}

void FrameRuntime::SetSpeedTestEnabled(bool enabled)
{
    if (m_menu)
        m_menu->SetSpeedTestEnabled(enabled);
}

void FrameRuntime::AvatarAttach(tagUserData* user)
{
    if (m_seats)
        m_seats->AttachUser(user);
}

void FrameRuntime::AvatarRefresh(tagUserData* user)
{
    if (m_seats)
        m_seats->RefreshUser(user);
}

void FrameRuntime::AvatarDetach(tagUserData* user)
{
    if (m_seats)
        m_seats->DetachUser(user);
}

void FrameRuntime::AvatarUrl(const char* url)
{
    if (m_seats)
        m_seats->SetAvatarUrl(url);
}

void FrameRuntime::UserListSetGenre(WORD genre)
{
    if (m_userList)
        m_userList->SetGameGenre(genre);
}

void FrameRuntime::UserListAdd(const tagUserData& user, const char* levelText)
{
    if (m_userList)
        (void)m_userList->GetListForm()->AddRow(user, levelText);
}

void FrameRuntime::UserListRefresh(const tagUserData& user, const char* levelText)
{
    if (m_userList)
        (void)m_userList->GetListForm()->RefreshRow(user, levelText);
}

void FrameRuntime::UserListRemove(const tagUserData& user)
{
    // The row is found by user id, so the record passed in need not be the one that was added.
    if (m_userList)
        (void)m_userList->GetListForm()->RemoveRow(user.userId);
}

void FrameRuntime::UserListRemoveAll()
{
    if (m_userList)
        (void)m_userList->RemoveAllRows(false);
}

void FrameRuntime::MagicList(const void* data, WORD size)
{
    if (m_magic)
        m_magic->SetEmotionList(data, size);
}

void FrameRuntime::MagicShow(DWORD emotionId, DWORD senderId, DWORD targetId)
{
    // The seats are needed as well, because the magic form fetches them through its service while
    // playing.
    if (m_magic && m_seats)
        m_magic->PlayMagicEmotion(emotionId, senderId, targetId);
}

void FrameRuntime::ShowQueue(bool show)
{
    if (m_match)
        m_match->ShowQueue(show);
}

void FrameRuntime::TaskPacket(WORD sub, const void* data, WORD size)
{
    if (m_match)
        m_match->TaskPacket(sub, data, size);
}

void FrameRuntime::EndMatch()
{
    if (m_match)
        m_match->EndMatch();
}

bool FrameRuntime::MatchMessage(WORD main, WORD sub, const void* data, WORD size)
{
    // False also when there is no match frame. OnFramePacket relies on that to tell the game of a
    // match notice itself.
    return m_match && m_match->Message(main, sub, data, size);
}

void FrameRuntime::MarqueeAward(const void* data, WORD size)
{
    if (m_match)
        m_match->MarqueeAward(data, size);
}

void FrameRuntime::MarqueeFragment(const void* data, WORD size)
{
    if (m_match)
        m_match->MarqueeFragment(data, size);
}

void FrameRuntime::MatchClockTick()
{
    if (m_match)
        m_match->ClockTick();
}

bool FrameRuntime::TabCountdownTick()
{
    return m_match && m_match->CountdownTick();
}

// ---- Engine callbacks ----

bool FrameRuntime::FrameCallback()
{
    // With the runtime or its engine gone, the callback answers true, the same value a raised exit
    // flag gives.
    FrameRuntime* self = Peek();
    if (!self || !self->m_engine)
        return true;
    // The room's messages are delivered here, on the main thread, before the frame's own work.
    if (self->m_link)
        self->m_link->Pump(64);
    // Taken after the pump, so the handlers of room messages run without holding this lock.
    std::lock_guard guard(self->m_frameLock);
    float x = 0;
    float y = 0;
    self->m_engine->GetMousePosition(&x, &y);
    // Above the view, over the title bar, y is negative; the game gets 0 there.
    if (y < 0)
        y = 0;
    const float dt = self->m_engine->GetFrameDelta();
    if (self->m_gui)
        self->m_gui->Update();
    if (self->m_match)
    {
        // The warning box asks the player something and lies a layer below the marquee strip:
        // the strip stands behind it wherever the box stands (the player may drag it up there).
        if (Marquee* strip = self->m_match->MarqueeForm())
        {
            // Looked up every frame, since the box can be moved or hidden at any time. Zeros clear
            // the area once it is hidden.
            CWaringForm* box = self->m_warning.get();
            if (box && box->IsVisible())
                strip->KeepBehind(static_cast<int>(box->GetAbsX()), static_cast<int>(box->GetAbsY()), box->GetWidth(),
                                  box->GetHeight());
            else
                strip->KeepBehind(0, 0, 0, 0);
        }
        self->m_match->Update(dt);
    }
    // The game moves last, after the room's messages, the GUI and the match, so it works on this
    // frame's state.
    if (IGameEvent* game = self->m_kernel.GetGameEvent())
        game->OnFrame(dt, x, y);
    // Read at the end, so an exit asked for by a message, a form or the game counts in the same
    // frame.
    return self->m_exit;
}

bool FrameRuntime::RenderCallback()
{
    FrameRuntime* self = Peek();
    if (!self || !self->m_engine)
        return false;
    // If the scene cannot be opened, nothing is drawn and PresentScene is not called, keeping the
    // two calls paired.
    if (!self->m_engine->BeginScene(0))
        return false;
    if (IGameEvent* game = self->m_kernel.GetGameEvent())
        game->OnRender();
    // Drawn after the game, so the forms lie on top of its picture.
    if (self->m_gui)
        self->m_gui->Render();
    self->m_engine->PresentScene();
    return false;
}

// The game is asked first. If it answers true, that is returned without the frame's own question;
// otherwise ConfirmExit decides, and with no utility object to ask the answer is true.
bool FrameRuntime::CloseCallback()
{
    FrameRuntime* self = Peek();
    if (!self)
        return true;
    IGameEvent* game = self->m_kernel.GetGameEvent();
    if (game && game->OnCloseQuery())
        return true;
    return self->m_utility ? self->m_utility->ConfirmExit() : true;
}

void FrameRuntime::TimerCallback(int id, int remainingMs, bool countdown)
{
    // A timer that fires after Destroy finds no runtime and is ignored.
    if (FrameRuntime* self = Peek())
        self->m_kernel.OnEngineTimer(id, remainingMs, countdown);
}

} // namespace TXR
