// The lobby window as the Orvantis program builds it (the same URL table, log-in window factory
// and module libraries beside this program), with a scripted log-in: Enter on the log-in window
// once it takes input. The lobby's own marks ("logon_window", "tree_filled") go to the file
// LAND_STARTUP_TRACE names; the benchmark ends the program once it has read them.
#include "lobby/app/LobbyDlg.h"
#include "lobby/app/TessalyWindow.h"
#include "lobby/core/LobbyPaths.h"
#include "platform/Paths.h"
#include "platform/qt/web/WebSchemes.h"
#include "stores/lannoret/ILannoretObj.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <dlfcn.h>

int main(int argc, char** argv)
{
    platform::RegisterWebSchemes();
    QApplication app(argc, argv);
    const std::string folder = platform::ProgramFolder();
    const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
    void* tableLibrary = ::dlopen((folder + "/libLannoret.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto createTable = tableLibrary ? reinterpret_cast<ILannoretObj* (*)()>(::dlsym(tableLibrary, "CreateILannoretObj"))
                                    : nullptr;
    ILannoretObj* table = createTable ? createTable() : nullptr;
    if (!table || !table->Load(cfg.UrlConfigPath().c_str()))
        return 1;

    orvantis::LobbyDlgOptions options;
    options.programFolder = folder;
    options.folders = lobby::LobbyFoldersOf();
    (void)lobby::CreateLobbyFolders(options.folders);
    options.userConfigFolder = cfg.UserFolder();
    options.urlTable = table;
    options.platId = 3;
    options.logonWindow = orvantis::TessalyWindowFactory(folder);
    int result = 1;
    {
        orvantis::CLobbyDlg dialog(std::move(options));
        // The scripted log-in: Enter once the remembered account can be sent. A press the
        // window did not take (still up and ready 5 s later, which a loaded machine can bring
        // about) is made again.
        QElapsedTimer pressed;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* window = QApplication::activeModalWidget();
            if ((pressed.isValid() && !pressed.hasExpired(5000)) || !window ||
                window->objectName() != QStringLiteral("Tessaly"))
                return;
            QComboBox* combo = nullptr;
            for (QComboBox* c : window->findChildren<QComboBox*>())
                if (c->isVisible())
                    combo = c;
            auto* password = window->findChild<QLineEdit*>(QStringLiteral("c25011"));
            if (!combo || !password || !password->isEnabled() || combo->currentText().isEmpty() ||
                password->text().isEmpty())
                return;
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(window, &enter);
            pressed.start();
        });
        driver.start(5);
        if (dialog.StartModules() && !dialog.Ending())
        {
            driver.stop();
            dialog.showMaximized();
            result = app.exec();
        }
    }
    table->Unload();
    table->Release();
    return result;
}
