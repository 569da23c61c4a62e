// The lobby window over the real module libraries, linked into a temporary program folder so
// that one can be left out: the wiring order, a missing module, no log-in window, the release
// order, keys, the close box and a screenshot.
#include "lobby/app/LobbyDlg.h"
#include "lobby/app/tests/FakeLogonWindow.h"
#include "lobby/views/SearchBar.h"
#include "lobby/views/TrayIcon.h"
#include "outside/knobbel/Knobbel.h"
#include "panels/idrevon/Idrevon.h"
#include "panels/sidrelle/Sidrelle.h"
#include "panels/ulvesta/Ulvesta.h"

#include "outside/alertine/testing/ScriptedAlertine.h"
#include "stores/pranvel/IPranvel.h"
#include "platform/Paths.h"
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/LoopbackListener.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace orvantis
{
namespace
{

using test::FakeLogonWindow;

class LobbyApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        alertine::SetBoxHandler(&m_boxes);
        CLobbyDlg::ReleaseLog().clear();
        ::mkdir((m_folder / "local").c_str(), 0700);
        ::mkdir((m_folder / "program").c_str(), 0700);
    }
    void TearDown() override { alertine::SetBoxHandler(nullptr); }

    // Links every library of the build output into the program folder, but `leaveOut`.
    void LinkModules(const std::string& leaveOut)
    {
        const std::string out = platform::ProgramFolder();
        DIR* dir = ::opendir(out.c_str());
        ASSERT_NE(dir, nullptr);
        while (const dirent* e = ::readdir(dir))
        {
            const std::string name = e->d_name;
            if (name.ends_with(".so") && name != "lib" + leaveOut + ".so")
            {
                ASSERT_EQ(::symlink((out + "/" + name).c_str(), (m_folder / ("program/" + name)).c_str()), 0);
            }
        }
        ::closedir(dir);
    }

    LobbyDlgOptions Options(FakeLogonWindow** window, int modalResult = 1)
    {
        LobbyDlgOptions o;
        o.programFolder = m_folder / "program";
        o.folders.local = o.folders.roaming = o.folders.common = m_folder / "local";
        o.folders.editionData = m_folder / "edition";
        o.userConfigFolder = m_folder / "config";
        o.logonWindow = [window, modalResult](ILobby*, QWidget*) {
            auto w = std::make_unique<FakeLogonWindow>(modalResult);
            if (window)
                *window = w.get();
            return w;
        };
        return o;
    }

    // The modules, in their order, whose library in the program folder exports the factory.
    std::vector<std::string> Exporting(const std::vector<std::pair<std::string, std::string>>& modules)
    {
        std::vector<std::string> names;
        for (const auto& [name, symbol] : modules)
        {
            void* library = ::dlopen((m_folder / ("program/lib" + name + ".so")).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library && ::dlsym(library, symbol.c_str()))
                names.push_back(name);
        }
        return names;
    }

    testkit::TempFolder m_folder{"lobby-app"};
    alertine::ScriptedAlertine m_boxes{1};
};

TEST_F(LobbyApp, ModulesInTheirOrderReleasedInTheirsAndAScreenshot)
{
    LinkModules("");
    FakeLogonWindow* window = nullptr;
    std::vector<std::string> loaded;
    {
        CLobbyDlg dialog(Options(&window));
        dialog.resize(1024, 700);
        ASSERT_TRUE(dialog.StartModules());
        EXPECT_EQ(dialog.LoadedModules(), Exporting({{"Pranvel", "CreateIPranvel"},
                                                     {"Ledgra", "CreateILedgraObj"},
                                                     {"Ulvesta", "CreateUlvestaObj"},
                                                     {"Idrevon", "CreateIndividualInfoCtrl"},
                                                     {"Knobbel", "CreateKnobbelCtrl"},
                                                     {"Sidrelle", "CreateSidrelleCtrl"},
                                                     {"RoomCorrasel", "CreateRoomCorraselCtrl"},
                                                     {"Halvorin", "CreateTreeCtrl"},
                                                     {"Pellano", "CreatePellanoCtrl"},
                                                     {"Tabrinth", "CreateRoomCtrl"}}));
        loaded = dialog.LoadedModules();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->modal, 1);
        EXPECT_TRUE(m_boxes.Boxes().empty());
        EXPECT_EQ(dialog.GetLogonState(), kLogonNoCheck); // no cfg [init]: no upgrade check
        // The lobby answers the host interface itself when no module does.
        EXPECT_EQ(dialog.QueryInterface(&IID_ILobby, VER_ILobby), static_cast<ILobby*>(&dialog));
        // The download window is made with the modules and found through the host interface.
        if (std::count(loaded.begin(), loaded.end(), "Ulvesta"))
        {
            ASSERT_NE(dialog.Downloads(), nullptr);
            EXPECT_EQ(dialog.QueryInterface(&IID_IUlvestaObj, VER_IUlvestaObj), dialog.Downloads());
        }
        ASSERT_NE(dialog.RoomBar(), nullptr);
        EXPECT_EQ(dialog.RoomBar()->TabCount(), 1); // the home page
        // The online total takes the web-game list's count (the players of web games who are in
        // no room), which the host interface reaches.
        if (std::count(loaded.begin(), loaded.end(), "Pellano"))
        {
            auto* list = static_cast<IPellanoCtrl*>(dialog.QueryInterface(&IID_IPellanoCtrl, VER_IPellanoCtrl));
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(list->SetList("<webgames><game id=\"1\" name=\"a\" online=\"5\"/>"
                                      "<game id=\"2\" name=\"b\" online=\"7\"/></webgames>"));
            EXPECT_EQ(dialog.RefreshOnlineCount(), 1);
            const auto* total = dialog.findChild<QLabel*>("search_online_1023"); // the search bar's online count
            ASSERT_NE(total, nullptr);
            EXPECT_EQ(total->text(), QString::fromUtf8("在线总人数：12"));
        }

        dialog.show();
        platform::qttest::Flush();
        // Enter and Escape never close the lobby.
        for (const int key : {Qt::Key_Return, Qt::Key_Escape})
        {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&dialog, &press);
            platform::qttest::Flush();
            EXPECT_TRUE(dialog.isVisible()) << key;
        }
        EXPECT_TRUE(platform::qttest::SaveScreenshot(dialog, "lobby", "main"));
    }
    // The release order, over the modules that were there.
    std::vector<std::string> expected;
    const bool downloads = std::count(loaded.begin(), loaded.end(), "Ulvesta") > 0;
    for (const char* name : {"download sink", "account sink", "Ulvesta", "Ledgra", "Pranvel", "Tessaly",
                             "RoomCorrasel", "Sidrelle", "Knobbel", "Idrevon", "Halvorin", "Pellano"})
        if (std::count(loaded.begin(), loaded.end(), name) || std::string(name) == "account sink" ||
            std::string(name) == "Tessaly" || (downloads && std::string(name) == "download sink"))
            expected.push_back(name);
    EXPECT_EQ(CLobbyDlg::ReleaseLog(), expected);
}

// A module answering one interface of its own and the history store's.
class AnsweringModule final : public IUnknownEx
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        return IsInterfaceMatch(iid, version, kOwn, 0x01010000) || IsInterfaceMatch(iid, version, IID_IPranvel, VER_IPranvel)
                   ? this
                   : nullptr;
    }
    // {5C0E2A41-9B7D-4E3F-8A16-2D4B6F8E0C37}
    static constexpr GUID kOwn = {0x5C0E2A41, 0x9B7D, 0x4E3F, {0x8A, 0x16, 0x2D, 0x4B, 0x6F, 0x8E, 0x0C, 0x37}};
};

TEST_F(LobbyApp, TheLogInWindowAnswersThroughTheLobbyAndComesForwardOnASecondStart)
{
    LinkModules("");
    FakeLogonWindow* window = nullptr;
    AnsweringModule module;
    CLobbyDlg* lobby = nullptr;
    bool shownDuringLogon = true;
    void* ownDuringLogon = nullptr;
    void* storeDuringLogon = nullptr;
    LobbyDlgOptions options = Options(&window);
    options.logonWindow = [&, factory = options.logonWindow](ILobby* host, QWidget* parent) {
        auto made = factory(host, parent);
        window->module = &module;
        window->duringModal = [&] {
            // A second start while the log-in window is up brings that window, not the lobby.
            lobby->OnSecondStart();
            shownDuringLogon = lobby->isVisible();
            // The window is in the lobby's chain, and before the history store.
            ownDuringLogon = lobby->QueryInterface(&AnsweringModule::kOwn, 0x01010000);
            storeDuringLogon = lobby->QueryInterface(&IID_IPranvel, VER_IPranvel);
        };
        return made;
    };
    CLobbyDlg dialog(std::move(options));
    lobby = &dialog;
    ASSERT_TRUE(dialog.StartModules());
    EXPECT_EQ(window->forwards, 1);
    EXPECT_FALSE(shownDuringLogon);
    EXPECT_EQ(ownDuringLogon, &module);
    EXPECT_EQ(storeDuringLogon, &module);
    // Once it is closed, a second start brings the lobby.
    dialog.OnSecondStart();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(window->forwards, 1);
}

// The boss key exists only once the log-in is over; it sends the lobby away and brings it back
// as it was, with the tray icon (hidden) or without one (minimised).
TEST_F(LobbyApp, TheBossKeyComesAfterTheLogInAndBringsTheLobbyBackAsItWas)
{
    LinkModules("");
    for (const bool tray : {true, false})
    {
        FakeLogonWindow* window = nullptr;
        CLobbyDlg* lobby = nullptr;
        bool keyDuringLogon = true;
        LobbyDlgOptions options = Options(&window);
        options.logonWindow = [&, factory = options.logonWindow](ILobby* host, QWidget* parent) {
            auto made = factory(host, parent);
            window->duringModal = [&] { keyDuringLogon = lobby->BossKey() && !lobby->BossKey()->key().isEmpty(); };
            return made;
        };
        CLobbyDlg dialog(std::move(options));
        lobby = &dialog;
        ASSERT_TRUE(dialog.StartModules());
        EXPECT_FALSE(keyDuringLogon) << "the boss key was live at the log-in window";
        EXPECT_FALSE(dialog.isVisible());
        dialog.Tray()->SetAvailable(tray ? 1 : 0);
        dialog.AddWindowFurniture();
        ASSERT_NE(dialog.BossKey(), nullptr);
        EXPECT_EQ(dialog.BossKey()->key(), QKeySequence(Qt::CTRL | Qt::Key_F12)); // the default setting
        EXPECT_TRUE(m_boxes.Boxes().empty());
        dialog.showMaximized();
        platform::qttest::Flush();
        for (int round = 0; round < 2; ++round)
        {
            dialog.OnBossKey();
            platform::qttest::Flush();
            // The window manager forgets the maximised state of a window it unmaps or iconifies.
            if (tray)
            {
                EXPECT_FALSE(dialog.isVisible());
                EXPECT_FALSE(dialog.Tray()->IsAdded());
                dialog.setWindowState(Qt::WindowNoState);
            }
            else
            {
                EXPECT_TRUE(dialog.isMinimized());
                dialog.setWindowState(Qt::WindowMinimized);
            }
            dialog.OnBossKey();
            platform::qttest::Flush();
            EXPECT_TRUE(dialog.isVisible()) << tray << round;
            EXPECT_FALSE(dialog.isMinimized()) << tray << round;
            EXPECT_TRUE(dialog.isMaximized()) << tray << round;
            EXPECT_EQ(dialog.Tray()->IsAdded(), tray);
        }
    }
}

TEST_F(LobbyApp, TheAutomaticLogInReadsOurLastUserAndKeepsOurProxy)
{
    LinkModules("");
    CLobbyDlg dialog(Options(nullptr));
    ASSERT_TRUE(dialog.StartModules());
    auto* store = static_cast<IPranvel*>(dialog.QueryInterface(&IID_IPranvel, VER_IPranvel));
    ASSERT_NE(store, nullptr);
    const auto proxy = [](const char* host) {
        tagProxyRecord p{};
        p.mode = 2;
        p.type = 1;
        p.port = 3128;
        std::snprintf(p.host, sizeof p.host, "%s", host);
        return p;
    };
    // Ours: alice to log in automatically, our proxy. The other edition's: bob and its proxy.
    ASSERT_TRUE(store->SetLastUser("alice", "alice-pw", 1));
    ASSERT_TRUE(store->SetProxy(proxy("ours.lan"), false));
    ASSERT_TRUE(store->Save((m_folder / "local/userhis.xml").c_str()));
    ::mkdir((m_folder / "edition").c_str(), 0700);
    ASSERT_TRUE(store->SetLastUser("bob", "bob-pw", 0));
    ASSERT_TRUE(store->SetProxy(proxy("theirs.lan"), false));
    ASSERT_TRUE(store->Save((m_folder / "edition/userhis.xml").c_str()));

    dialog.ReloadHistory();
    std::string account, password;
    int mode = -1;
    dialog.LastUser(account, password, mode);
    EXPECT_EQ(account, "alice");
    EXPECT_EQ(password, "alice-pw");
    EXPECT_EQ(mode, 1);
    EXPECT_STREQ(dialog.StoredProxy().host, "ours.lan");
}

// An external page (a game's shop or ranking) on a desktop without a browser: the opener cannot
// be started, or it ends with a failure status later. This lobby has no home view to show the
// page in, so the player is told why, once, with a notice that does not wait.
TEST_F(LobbyApp, AnExternalPageTheDesktopCannotOpenIsExplained)
{
    LinkModules("");
    ASSERT_TRUE(m_folder.Write("opener", "#!/bin/sh\nexit 3\n"));
    ::chmod((m_folder / "opener").c_str(), 0700);
    struct Case
    {
        const char* name;
        std::string opener;
        const char* url;
        int result;
        std::size_t notices;
    };
    const Case cases[] = {
        {"no opener", m_folder / "no-opener", "https://shop.example/?urlid=11", 1, 1},
        {"an opener that fails later", m_folder / "opener", "http://127.0.0.1:9/rank?urlid=13", 1, 1},
        {"not a web address", m_folder / "opener", "file:///etc/passwd", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        alertine::ScriptedAlertine boxes(1);
        LobbyDlgOptions options = Options(nullptr);
        options.browserOpener = c.opener;
        CLobbyDlg dialog(std::move(options));
        ASSERT_TRUE(dialog.StartModules());
        EXPECT_EQ(dialog.OpenUrl(nullptr, c.url, true), c.result);
        if (c.notices)
            EXPECT_TRUE(platform::qttest::SpinUntil([&] { return !boxes.Notices().empty(); }, std::chrono::seconds(20)));
        platform::qttest::SpinUntil([] { return false; }, std::chrono::milliseconds(100));
        ASSERT_EQ(boxes.Notices().size(), c.notices);
        if (c.notices)
            EXPECT_EQ(boxes.Notices()[0].text, "没有找到可以打开网页的浏览器，网页无法打开。");
        EXPECT_TRUE(boxes.ModalBoxes().empty());
    }
}

TEST_F(LobbyApp, MissingModulesAndNoLogonWindow)
{
    // Without the left tab bar the tree sits in the left pane; without the panel, no panel.
    LinkModules("Sidrelle");
    ASSERT_EQ(::unlink((m_folder / "program/libIdrevon.so").c_str()), 0);
    {
        CLobbyDlg dialog(Options(nullptr));
        ASSERT_TRUE(dialog.StartModules());
        for (const char* missing : {"Sidrelle", "Idrevon"})
            EXPECT_EQ(std::count(dialog.LoadedModules().begin(), dialog.LoadedModules().end(), missing), 0);
        EXPECT_NE(dialog.findChild<QWidget*>("LeftPane"), nullptr);
        EXPECT_FALSE(dialog.LoadedModules().empty());
    }
    // Without the log-in window: the box, and the lobby ends.
    LobbyDlgOptions options = Options(nullptr);
    options.logonWindow = nullptr;
    CLobbyDlg dialog(std::move(options));
    EXPECT_FALSE(dialog.StartModules());
    ASSERT_EQ(m_boxes.ModalBoxes().size(), 1u);
    EXPECT_EQ(m_boxes.ModalBoxes()[0].text, "游戏大厅不完整，请重新下载游戏大厅程序");
    // A log-in window closed without success ends the lobby too.
    CLobbyDlg closed(Options(nullptr, 2));
    EXPECT_FALSE(closed.StartModules());
}

TEST_F(LobbyApp, StoredSkinColourAppliesAtStart)
{
    LinkModules("");
    auto& kit = platform::SkinKit::Instance();
    const QColor plain = kit.Color("accent");
    std::ofstream(m_folder / "local/lobbyconfig.xml")
        << "<?xml version=\"1.0\"?>\n<config><skin Hug=\"120\" Saturation=\"100\" Lightness=\"0\"/></config>\n";
    {
        CLobbyDlg dialog(Options(nullptr));
        ASSERT_TRUE(dialog.StartModules());
        EXPECT_NE(kit.Color("accent").rgb(), plain.rgb());
    }
    kit.AdjustColor(0, 100, 0);
    EXPECT_EQ(kit.Color("accent").rgb(), plain.rgb());
}

// The skin colour is the whole lobby's: the windows the module libraries skinned (the info panel,
// the page buttons, the left tabs) take it as the lobby's own do, and nothing moves.
TEST_F(LobbyApp, TheSkinColourReachesTheModulesWindows)
{
    LinkModules("");
    CLobbyDlg dialog(Options(nullptr));
    dialog.resize(1024, 700);
    ASSERT_TRUE(dialog.StartModules());
    dialog.show();
    platform::qttest::Flush();
    auto& kit = platform::SkinKit::Instance();
    // Every skinned window drawn with pictures of the skin, and where each window is.
    std::map<QWidget*, std::pair<QString, QRect>> before;
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if (!platform::SkinKit::SkinNameOf(w).isEmpty() && w->styleSheet().contains("url("))
            before[w] = {w->styleSheet(), w->geometry()};
    std::vector<QWidget*> modules;
    if (auto* panel = static_cast<IIndividualInfoCtrl*>(dialog.QueryInterface(&IID_IIndividualInfoCtrl, VER_IIndividualInfoCtrl)))
        modules.push_back(panel->GetHwnd());
    if (auto* buttons = static_cast<IKnobbelCtrl*>(dialog.QueryInterface(&IID_IKnobbelCtrl, VER_IKnobbelCtrl)))
        modules.push_back(buttons->GetButton(0));
    modules.push_back(dialog.findChild<QPushButton*>(QStringLiteral("tab%1").arg(sidrelle::kFirstButtonId)));
    for (QWidget* w : modules)
    {
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(before.count(w)) << w->objectName().toStdString();
    }
    QWidget* strip = dialog.RoomBar()->GetHwnd();
    const std::vector<QRect> stripChildren = [&] {
        std::vector<QRect> r;
        for (QWidget* w : strip->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            r.push_back(w->geometry());
        return r;
    }();

    kit.AdjustColor(120, 99, 32);
    platform::qttest::Flush();
    for (const auto& [w, was] : before)
    {
        EXPECT_NE(w->styleSheet(), was.first) << w->objectName().toStdString() << " kept its colours";
        EXPECT_EQ(w->geometry(), was.second) << w->objectName().toStdString() << " moved";
    }
    std::vector<QRect> after;
    for (QWidget* w : strip->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        after.push_back(w->geometry());
    EXPECT_EQ(after, stripChildren) << "the room tab area was laid out anew";
    EXPECT_TRUE(platform::qttest::SaveScreenshot(dialog, "lobby", "skin-colour"));
    kit.AdjustColor(0, 100, 0);
    platform::qttest::Flush();
    for (const auto& [w, was] : before)
        EXPECT_EQ(w->styleSheet(), was.first) << w->objectName().toStdString();
}

TEST_F(LobbyApp, CloseBoxMinimisesOrExitsByTheSetting)
{
    LinkModules("");
    // With the exit tips on, the close box asks: a cancel keeps the lobby, "退出" ends it (first:
    // an exit ends the event loops of the test).
    std::ofstream(m_folder / "local/lobbyconfig.xml")
        << "<?xml version=\"1.0\"?>\n<config><clostpane value=\"1\"/><exittips value=\"1\"/></config>\n";
    {
        CLobbyDlg dialog(Options(nullptr));
        ASSERT_TRUE(dialog.StartModules());
        dialog.show();
        platform::qttest::Flush();
        for (const bool exit : {false, true})
        {
            bool asked = false;
            QTimer answer;
            answer.setInterval(5);
            QObject::connect(&answer, &QTimer::timeout, &dialog, [&] {
                auto* tips = dialog.findChild<QDialog*>("CLobbyExitTips");
                if (!tips || !tips->isVisible())
                    return;
                asked = true;
                answer.stop();
                tips->findChild<QPushButton*>(exit ? "exit_ok_1" : "exit_cancel_2")->click();
            });
            answer.start();
            dialog.close();
            EXPECT_TRUE(platform::qttest::SpinUntil(
                [&] { return asked && !dialog.findChild<QDialog*>("CLobbyExitTips"); }, std::chrono::seconds(10)));
            EXPECT_EQ(dialog.Ending(), exit);
            EXPECT_EQ(dialog.isVisible(), !exit);
        }
    }
    for (const int closePane : {0, 1})
    {
        std::ofstream(m_folder / "local/lobbyconfig.xml")
            << "<?xml version=\"1.0\"?>\n<config><clostpane value=\"" << closePane
            << "\"/><exittips value=\"0\"/></config>\n";
        CLobbyDlg dialog(Options(nullptr));
        ASSERT_TRUE(dialog.StartModules());
        dialog.show();
        platform::qttest::Flush();
        dialog.close();
        platform::qttest::Flush();
        // 0: minimised (no tray icon could bring a hidden lobby back), 1: exits.
        if (closePane == 0)
        {
            EXPECT_TRUE(dialog.isMinimized());
        }
        else
        {
            EXPECT_FALSE(dialog.isVisible());
        }
        EXPECT_EQ(dialog.Ending(), closePane == 1) << closePane;
    }
}

// The exit box offers "最小化到系统托盘" only where the lobby has its tray icon. Without one, a
// kept minimise choice is not offered (an iconified lobby might have no way back but a second
// start): the exit is the choice shown, and "退出" ends the lobby and is kept. With the icon, the
// kept choice stands and "退出" sends the lobby to the tray.
TEST_F(LobbyApp, ExitBoxOffersTheTrayOnlyWhereThereIsOne)
{
    LinkModules("");
    for (const bool tray : {true, false})
    {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        std::ofstream(m_folder / "local/lobbyconfig.xml")
            << "<?xml version=\"1.0\"?>\n<config><clostpane value=\"0\"/><exittips value=\"1\"/></config>\n";
        CLobbyDlg dialog(Options(nullptr));
        ASSERT_TRUE(dialog.StartModules());
        dialog.Tray()->SetAvailable(tray ? 1 : 0);
        dialog.AddWindowFurniture();
        ASSERT_EQ(dialog.Tray()->IsAdded(), tray);
        dialog.show();
        platform::qttest::Flush();
        bool offered = true, minimiseChosen = true, exitChosen = false;
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, &dialog, [&] {
            auto* tips = dialog.findChild<QDialog*>("CLobbyExitTips");
            if (!tips || !tips->isVisible())
                return;
            answer.stop();
            auto* minimise = tips->findChild<QRadioButton*>("exit_minimise_2111");
            auto* exit = tips->findChild<QRadioButton*>("exit_quit_1020");
            offered = minimise->isVisible();
            minimiseChosen = minimise->isChecked();
            exitChosen = exit->isChecked() && exit->isVisible();
            (void)platform::qttest::SaveScreenshot(*tips, "lobby", tray ? "exit-tips-tray" : "exit-tips-no-tray");
            tips->findChild<QPushButton*>("exit_ok_1")->click();
        });
        answer.start();
        dialog.close();
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return !answer.isActive() && !dialog.findChild<QDialog*>("CLobbyExitTips"); },
                                                std::chrono::seconds(10)));
        EXPECT_EQ(offered, tray);
        EXPECT_EQ(minimiseChosen, tray);
        EXPECT_EQ(exitChosen, !tray);
        EXPECT_EQ(dialog.Ending(), !tray) << "without a tray \"退出\" exits";
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.isMinimized()) << "the lobby is never iconified here";
        std::ifstream in(m_folder / "local/lobbyconfig.xml");
        const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(saved.find(tray ? "clostpane value=\"0\"" : "clostpane value=\"1\""), std::string::npos) << saved;
    }
}

TEST_F(LobbyApp, PaneButtonHidesAndShowsTheLeftPane)
{
    LinkModules("");
    CLobbyDlg dialog(Options(nullptr));
    dialog.resize(1024, 700);
    ASSERT_TRUE(dialog.StartModules());
    auto* tabs = static_cast<ISidrelleCtrl*>(dialog.QueryInterface(&IID_ISidrelleCtrl, VER_ISidrelleCtrl));
    if (!tabs)
        GTEST_SKIP() << "no left tab bar in this build";
    dialog.show();
    platform::qttest::Flush();
    // The lobby wears its own skin, and so do its three buttons.
    EXPECT_EQ(platform::SkinKit::SkinNameOf(&dialog), QStringLiteral("maindialog"));
    for (const auto& [name, skin] : {std::pair{"hide_show_btn_1003", "hide_show_btn"},
                                     std::pair{"SystemSetButton", "systemset_btn"},
                                     std::pair{"system_skin_btn_1035", "system_skin_btn"}})
    {
        const auto* skinned = dialog.findChild<QPushButton*>(name);
        ASSERT_NE(skinned, nullptr) << name;
        EXPECT_EQ(platform::SkinKit::SkinNameOf(skinned), QString::fromLatin1(skin)) << name;
    }
    EXPECT_TRUE(platform::qttest::SaveScreenshot(dialog, "lobby", "pane-shown"));
    auto* button = dialog.findChild<QPushButton*>("hide_show_btn_1003");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("controlId").toInt(), 1003);
    QWidget* area = dialog.RoomBar()->GetHwnd();
    ASSERT_NE(area, nullptr);
    // Each click turns the pane over: the tab area's left edge and the button's place and look follow.
    for (const bool shown : {false, true, false})
    {
        button->click();
        platform::qttest::Flush();
        EXPECT_EQ(tabs->GetHwnd()->isHidden(), !shown);
        const int left = shown ? 300 : 7;
        EXPECT_EQ(area->x(), left) << shown;
        EXPECT_EQ(button->x(), left - 8);
        EXPECT_EQ(button->y(), area->height() / 2 + 80);
        EXPECT_EQ(platform::SkinKit::IsDrawItemVisible(button, 101), shown);
        EXPECT_EQ(platform::SkinKit::IsDrawItemVisible(button, 102), !shown);
    }
    EXPECT_TRUE(platform::qttest::SaveScreenshot(dialog, "lobby", "pane-hidden"));
}

TEST_F(LobbyApp, OnlineCountBarFollowsTheServerList)
{
    LinkModules("");
    CLobbyDlg dialog(Options(nullptr));
    dialog.resize(1024, 700);
    ASSERT_TRUE(dialog.StartModules());
    dialog.show();
    platform::qttest::Flush();
    auto* bar = dialog.findChild<QWidget*>("CSearchBar");
    ASSERT_NE(bar, nullptr);
    QWidget* area = dialog.RoomBar()->GetHwnd();
    // Shown by default and when the list says so; hidden with its strip given back otherwise.
    for (const int show : {0, 1})
    {
        std::ofstream(m_folder / "local/serverentry.xml")
            << "<?xml version=\"1.0\"?>\n<root><tree><peoplecount show=\"" << show << "\"/></tree></root>\n";
        lobby::ServerEntries entries;
        ASSERT_TRUE(dialog.LoadServerEntries(entries));
        platform::qttest::Flush();
        const int strip = show ? lobbyviews::CSearchBar::kHeight : 0;
        EXPECT_EQ(bar->isVisible(), show != 0);
        EXPECT_EQ(area->geometry().bottom() + 1, dialog.height() - strip - 2) << show;
        if (show)
        {
            EXPECT_EQ(bar->y(), dialog.height() - strip - 2);
        }
    }
}

// A port on 127.0.0.1 that refuses connections (bound, never listening) while it lives.
class RefusingPort
{
public:
    RefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port = 0;

private:
    int m_fd = -1;
};

TEST_F(LobbyApp, ProxyTestFallsBackToTheDesktopProxyAndTellsAnUnknownName)
{
    LinkModules("");
    std::uint16_t open = 0;
    const int listener = testkit::ListenOnLoopback(8, open);
    ASSERT_GE(listener, 0);
    RefusingPort refused, refusedToo;
    ASSERT_NE(refused.port, 0);
    ASSERT_NE(refusedToo.port, 0);
    testkit::ScopedEnv upper("HTTP_PROXY", nullptr);
    CLobbyDlg dialog(Options(nullptr));
    ASSERT_TRUE(dialog.StartModules());
    auto* store = static_cast<IPranvel*>(dialog.QueryInterface(&IID_IPranvel, VER_IPranvel));
    ASSERT_NE(store, nullptr);
    const auto desktop = [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; };
    // The test does not wait in the call: its answer comes from the event loop.
    const auto testProxy = [&dialog] {
        auto passed = std::make_shared<std::optional<bool>>();
        dialog.TestProxy([passed](bool p) { *passed = p; });
        EXPECT_FALSE(passed->has_value()) << "answered inside the call";
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return passed->has_value(); }, std::chrono::seconds(30)));
        return passed->value_or(false);
    };
    const struct
    {
        const char* host;
        int port;
        std::string desktop; // the desktop's http_proxy; empty: none
        bool passes;
        int storedPort;      // the stored proxy's port afterwards
        bool nameBox;        // "解析代理服务地址失败！" was shown
    } cases[] = {
        {"127.0.0.1", open, "", true, open, false},
        {"127.0.0.1", refused.port, "", false, refused.port, false},
        {"127.0.0.1", refused.port, desktop(open), true, open, false},
        {"127.0.0.1", refused.port, desktop(refusedToo.port), false, refused.port, false},
        {"no-such-proxy.invalid", 3128, "", false, 3128, true},
    };
    for (const auto& c : cases)
    {
        tagProxyRecord proxy{};
        proxy.mode = 2;
        proxy.type = 2;
        proxy.port = c.port;
        std::snprintf(proxy.host, sizeof proxy.host, "%s", c.host);
        std::snprintf(proxy.user, sizeof proxy.user, "%s", "someone");
        ASSERT_TRUE(store->SetProxy(proxy, false));
        testkit::ScopedEnv lower("http_proxy", c.desktop.empty() ? nullptr : c.desktop.c_str());
        m_boxes.Clear();
        EXPECT_EQ(testProxy(), c.passes) << c.host << ":" << c.port << " " << c.desktop;
        const tagProxyRecord after = dialog.StoredProxy();
        EXPECT_EQ(after.port, c.storedPort) << c.desktop;
        if (c.storedPort != c.port)
        {
            // The desktop's proxy, as a new HTTP record without the old one's user.
            EXPECT_EQ(after.mode, 2);
            EXPECT_EQ(after.type, 1);
            EXPECT_STREQ(after.host, "127.0.0.1");
            EXPECT_STREQ(after.user, "");
        }
        const bool told = std::any_of(m_boxes.Boxes().begin(), m_boxes.Boxes().end(),
                                      [](const auto& box) { return box.text == "解析代理服务地址失败！"; });
        EXPECT_EQ(told, c.nameBox) << c.host;
    }
    // No proxy in use passes without a test.
    tagProxyRecord none{};
    ASSERT_TRUE(store->SetProxy(none, false));
    EXPECT_TRUE(testProxy());
    ::close(listener);
}

} // namespace
} // namespace orvantis
