// Orvantis: the lobby program. Decides whether it may run, repairs its folder, keeps to one
// lobby per user, loads the URL table and runs the lobby window until the user exits.
#include "lobby/app/EndSignals.h"
#include "lobby/app/LobbyDlg.h"
#include "lobby/app/ModuleLibrary.h"
#include "lobby/app/Startup.h"
#include "lobby/app/TessalyWindow.h"

#include "lobby/core/LobbyPaths.h"
#include "outside/ledgra/ILedgra.h"
#include "outside/ticoran/Ticoran.h"
#include "outside/trellan/Trellan.h"
#include "outside/alertine/Alertine.h"
#include "platform/CrashHandler.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RuntimeFolder.h"
#include "platform/qt/web/WebSchemes.h"
#include "stores/lannoret/ILannoretObj.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>

int main(int argc, char** argv)
{
    using namespace orvantis;
    // The pages' private link schemes, before the application exists.
    platform::RegisterWebSchemes();
    QApplication app(argc, argv);
    const std::string folder = platform::ProgramFolder();
    (void)platform::InstallCrashHandler(platform::UserStateFolder() + "/Corvessa/CorvessaGame", kProgramName);

    // Start-up: the running tool, the repair, the installation record.
    const std::string caption = Gbk("游戏大厅");
    const std::string linkText = Gbk("下载科维棋牌游戏大厅");
    const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
    const std::string downloadPage = cfg.GetString("web", "downloadPage", "");
    CProcessStartupEnv startupEnv(folder, [&](const std::string& text) {
        return Alertine(caption.c_str(), text.c_str(), linkText.c_str(), downloadPage.c_str(), 2, 0, 0, nullptr,
                        nullptr);
    });
    const StartupResult startup = RunStartup(startupEnv, folder);
    if (startup.verdict == StartupVerdict::End)
        return 0;

    // One lobby per user: a second start brings the first to the front and ends. A start while
    // the lobby ends waits for it to go (it ends within the log-out's 10 s and its release) and
    // is the lobby then.
    CSingleInstance instance(platform::UserRuntimeFolder(), kProgramName);
    const CSingleInstance::Role role = instance.Claim(4000, 20000);
    if (role == CSingleInstance::Role::Second)
        return 0;

    // The window-event object and the timer engine, process-wide.
    CModuleLibraries outside(folder);
    auto createEvents = outside.Factory<CreateTrellanObjFn>("Trellan", "CreateTrellanObj");
    auto createTimer = outside.Factory<CreateTicoranObjFn>("Ticoran", "CreateTicoranObj");
    ITrellanObj* events = createEvents ? createEvents() : nullptr;
    ITicoranObj* timer = createTimer ? createTimer() : nullptr;
    if (events)
        (void)events->Start(0);
    if (timer)
        (void)timer->Start();
    if (events && timer)
        (void)events->AttachTimer(static_cast<IUnknownEx*>(timer->QueryInterface(&IID_IUnknownEx, VER_IUnknownEx)));
    const auto endOutside = [&] {
        if (timer)
            timer->Stop(), timer->Release();
        if (events)
            events->Stop(), events->Release();
    };

    // The URL table.
    using CreateTable = ILannoretObj* (*)();
    void* tableLibrary = ::dlopen((folder + "/libLannoret.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto createTable = tableLibrary ? reinterpret_cast<CreateTable>(::dlsym(tableLibrary, "CreateILannoretObj")) : nullptr;
    ILannoretObj* table = createTable ? createTable() : nullptr;
    if (!table || !table->Load(cfg.UrlConfigPath().c_str()))
    {
        (void)Alertine(nullptr, Gbk("读取配置失败!").c_str(), nullptr, nullptr, 3, 0, 1, nullptr, nullptr);
        if (table)
            table->Release();
        endOutside();
        return 0;
    }

    LobbyDlgOptions options;
    options.programFolder = folder;
    options.folders = lobby::LobbyFoldersOf();
    // A data folder that cannot be made is told (the lobby goes on without it).
    std::vector<std::string> missingFolders;
    if (!lobby::CreateLobbyFolders(options.folders, &missingFolders))
        for (const std::string& name : missingFolders)
            (void)ShowMessage(nullptr, Gbk(lobby::FolderFailureText(name)).c_str(), nullptr, nullptr, 2, 0);
    options.userConfigFolder = cfg.UserFolder();
    options.urlTable = table;
    options.platId = 3; // this edition, whatever the installation record says
    options.clientId = startup.appData.clientId;
    options.clientText = startup.appData.clientText;
    options.logonWindow = TessalyWindowFactory(folder);
    // The download window starts its downloads only with both process-wide objects.
    if (events)
        options.windowEvents = static_cast<IUnknownEx*>(events->QueryInterface(&IID_IUnknownEx, VER_IUnknownEx));
    if (timer)
        options.timerEngine = static_cast<IUnknownEx*>(timer->QueryInterface(&IID_IUnknownEx, VER_IUnknownEx));
    int result = 0;
    {
        CLobbyDlg dialog(std::move(options));
        // A signal to end (the session ending, kill) ends the lobby as its exit does.
        const CEndSignals endSignals([&dialog] { dialog.EndNow(); });
        QSocketNotifier* notifier = nullptr;
        if (instance.ListenFd() >= 0)
        {
            // Tests: with ORVANTIS_STOP_AT_KNOCK set, the lobby stops itself (SIGSTOP) as it
            // begins to serve a knock, so that a test can send a signal after the loop has found
            // the knock alone and before the knock is answered.
            const bool stopAtKnock = std::getenv("ORVANTIS_STOP_AT_KNOCK") != nullptr;
            notifier = new QSocketNotifier(instance.ListenFd(), QSocketNotifier::Read, &dialog);
            QObject::connect(notifier, &QSocketNotifier::activated, &dialog, [&, stopAtKnock] {
                if (stopAtKnock)
                    (void)::raise(SIGSTOP);
                // A lobby that ends hands over to nobody: the start waits for it to go instead.
                // A signal to end counts as soon as it has come: the loop may serve this
                // socket before the signal's pipe when both woke it in the same turn.
                if (dialog.Ending() || endSignals.Received())
                {
                    notifier->setEnabled(false);
                    instance.StopListening();
                    return;
                }
                if (instance.AcceptMessage())
                    dialog.OnSecondStart();
            });
        }
        const bool started = dialog.StartModules();
        if (started)
            dialog.AddWindowFurniture();
        if (events)
            (void)events->AttachAccount(
                static_cast<IUnknownEx*>(dialog.QueryInterface(&IID_ILedgraObj, VER_ILedgraObj)));
        if (started && !dialog.Ending())
        {
            dialog.showMaximized();
            result = app.exec();
        }
        // The lobby ends: a start from now on waits for this process to go rather than handing
        // over to it.
        delete notifier;
        instance.StopListening();
        // The account service goes with the dialog.
        if (events)
            (void)events->AttachAccount(nullptr);
    }
    table->Unload();
    table->Release();
    endOutside();
    platform::UninstallCrashHandler();
    return result;
}
