// What the lobby's end-to-end tests share: the local server's settings and process, an account
// remembered by the seeding program, the lobby's options and URL table as the program builds them,
// the log-in window driven with Enter, and the looks and clicks a player uses on the window.
#pragma once

#include "lobby/app/LobbyDlg.h"
#include "localserver/e2e/LocalServerProcess.h"
#include "outside/alertine/testing/ScriptedAlertine.h"
#include "platform/Http.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <QAbstractItemModel>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

class ILannoretObj;
class ILedgraObj;
class QDialog;
class QLineEdit;
class QPushButton;
class QWebEngineView;
class QTreeView;
class QTreeWidget;
class QWidget;

namespace lobbye2e
{

using namespace std::chrono_literals;

// Bounds of the waits: a sanitizer build on a busy two-core machine starts the web engine and
// land in seconds.
inline constexpr auto kStepBound = 60s;

// The server of the road: short steps so the silent player goes on trustee after one time-out,
// computer players at once, quick account hashing. The ports are the services' (0: any free
// one). The room's user list shows name, beans, score and level.
std::string ServerIni(const std::map<std::string, int>& ports);

QString U(const char* utf8);

// Runs a program to its end with `input` on its standard input; its standard output.
std::string RunProgram(const std::string& command, const std::string& input, int* status);

// The item of the model whose text contains `text`, depth first.
QModelIndex FindItem(const QAbstractItemModel& model, const QString& text, const QModelIndex& parent = {});

// Mouse events on `target` at `at`, as a press and release (and a second pair for a double click) give them.
void Click(QWidget& target, QPoint at, bool twice);
void Click(QTreeView& tree, const QModelIndex& index, bool twice);

// Whether a row of the list shows `text` in one of its columns.
bool Lists(const QTreeWidget& list, const QString& text);

template <class W> W* VisibleChild(QWidget& root, const QString& name = {})
{
    for (W* w : root.findChildren<W*>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

// The visible game tree with rows, or null.
QTreeView* FilledTree(QWidget& root);

// The tree's item whose text contains `text`, the areas clicked open once a second until it
// comes; invalid when it did not come within the bound.
QModelIndex OpenTreeItem(QTreeView& tree, const QString& text);

// Drives the log-in window while its modal loop runs: once the window takes input (the version
// answer has come), Enter with what it shows; after a refusal, `retryPassword` typed in and
// Enter again. The first picture of the window is kept as `picture`.
class LogonDriver
{
public:
    LogonDriver(alertine::ScriptedAlertine& boxes, std::function<void(QWidget&)> picture);
    std::string retryPassword;
    int enters = 0;

private:
    void Tick();

    alertine::ScriptedAlertine& m_boxes;
    std::function<void(QWidget&)> m_picture;
    QTimer m_timer;
    std::size_t m_boxesSeen = 0;
};

// A free chair of the table area, as the mouse finds it: the first point of a visible scroll
// area where the pointer turns into a hand. The area's viewport and the point.
std::pair<QWidget*, QPoint> FindChair(QWidget& root);

// The close box with the exit tips answered "exit", as the program's event loop sees it: the
// loop's result (0 when the lobby ended it, 1 when it did not end within `bound`). `leave`, when
// given, asks the lobby to end in place of the close box (from the loop).
int CloseInLoop(QWidget& lobby, bool& tipsShown, std::chrono::milliseconds bound = kStepBound,
                std::function<void()> leave = {});

// The URL table of the program folder, as the program loads it.
class UrlTable
{
public:
    explicit UrlTable(const std::string& path);
    ~UrlTable();
    UrlTable(const UrlTable&) = delete;
    UrlTable& operator=(const UrlTable&) = delete;
    [[nodiscard]] ILannoretObj* Get() const { return m_table; }

private:
    void* m_library = nullptr; // stays loaded, as in the program
    ILannoretObj* m_table = nullptr;
};

// The log-in window while it is the active modal window, else null.
QWidget* ActiveLogInWindow();

// A link of the log-in window by its text, while it shows.
QWidget* ShownLink(QWidget& window, const QString& text);

// The page shown over the log-in window, if one shows.
QDialog* PageOverLogIn(QWidget& window);

// The log-in window's password box.
QLineEdit* PasswordBox(QWidget& window);

// The visible button showing `text`, or null.
QPushButton* VisibleButton(QWidget& root, const QString& text);

// The nickname the individual-info panel shows.
QString PanelName(QWidget& lobby);

// Chooses `text` in the pop-up menu that `open` shows, with the keys a person uses. A menu that
// pops up without a loop of its own is still open when `open` returns: it waits until it is chosen.
void ChooseInMenu(const QString& text, const std::function<void()>& open);

// The result of a script run in `view` (invalid when it did not answer within a step).
QVariant RunScript(QWebEngineView& view, const QString& script);

// Where a key pressed in the window `window` goes: its widget with the focus, the window itself
// when nothing in it has the focus.
QWidget* KeyTarget(QWidget& window);

// Runs one statement with a number and a text bound (?1, ?2) on the server's database; true when it
// ran.
bool RunOnDatabase(const std::string& database, const char* sql, long long first, const std::string& second);

// The text of the first column of a one-number query's row on the server's database ("" when
// there is none).
std::string ReadOnDatabase(const std::string& database, const char* sql, long long number);

// That first column as a number (0 when there is no such row).
long long NumberInDatabase(const std::string& database, const char* sql, long long id);

// What a test asks the server's web and account services with: the server's key `pin`, no
// proxy, no redirect followed, the answer kept whatever its status, 30 s at the most.
platform::HttpOptions PinnedOptions(const std::string& pin);

// The account service's log-in of `account` from another client (another machine's lobby, a
// second lobby): the service's XML answer.
std::string LogInElsewhere(int accountPort, const std::string& account, const std::string& password,
                           const std::string& pin);

// A home of its own (configuration, data, state and runtime folders) with the server's settings
// and database in it; pictures go to test-out/<pictures>.
class RoadFixture : public ::testing::Test
{
protected:
    explicit RoadFixture(std::string pictures) : m_pictures(std::move(pictures)) {}
    void SetUp() override;

    std::string Program(const char* name) const;
    void Save(QWidget& widget, const char* name);
    // A new account on the server's database, remembered by the lobby with `remembered` as its
    // password (the account's own when empty); its id and password.
    std::pair<unsigned, std::string> AddAccount(const char* name, std::string remembered = {});
    // The server, writing the lobby's client configuration once it listens; the ports of the
    // services the lobby uses.
    std::unique_ptr<e2e::LocalServerProcess> StartServer(std::map<std::string, int>* ports = nullptr);
    // The lobby's options as the program fills them.
    orvantis::LobbyDlgOptions Options(ILannoretObj* table);
    // The lobby's options on a desktop whose browser opener finds no browser (it ends with
    // xdg-open's status for that): the log-in window's pages open over it.
    orvantis::LobbyDlgOptions NoBrowserOptions(ILannoretObj* table);
    // The account "player" remembered by the lobby (its id and password in m_userId and
    // m_password), the server started (m_server, the ports of its services in `ports` when given)
    // and the program folder's URL table loaded (m_table), as a road begins; a fatal failure when
    // one of them does not come.
    void StartPlayerAndServer(std::map<std::string, int>* ports = nullptr);
    // The logged-in lobby at 1366 x 768, shown, its account service in `service`.
    void LogIn(orvantis::CLobbyDlg& dialog, ILedgraObj*& service);
    // A double click on the tree's item `name`, from the home tab; done once the tabs number `tabs`.
    void OpenFromTree(orvantis::CLobbyDlg& dialog, const char* name, int tabs);
    // Until the room in front lists the player: it has logged on.
    void WaitForTheRoomsLogOn(orvantis::CLobbyDlg& dialog);

    const std::string m_pictures;
    testkit::TempFolder m_home{"lobby-road"};
    const std::string m_runtime = m_home / "runtime";
    const std::string m_shots = m_home / "shots";
    const std::string m_ini = m_home / "server/road.ini";
    const std::string m_database = m_home / "server/totals.sqlite";
    testkit::ScopedEnv m_config{"XDG_CONFIG_HOME", (m_home / "config").c_str()};
    testkit::ScopedEnv m_data{"XDG_DATA_HOME", (m_home / "data").c_str()};
    testkit::ScopedEnv m_state{"XDG_STATE_HOME", (m_home / "state").c_str()};
    testkit::ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.c_str()};
    testkit::ScopedEnv m_bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    testkit::ScopedEnv m_landShots{"LAND_SCREENSHOT_DIR", m_shots.c_str()};
    alertine::ScriptedAlertine m_boxes{1};
    // What StartPlayerAndServer starts; a test's lobby goes before them.
    unsigned m_userId = 0;
    std::string m_password;
    std::unique_ptr<e2e::LocalServerProcess> m_server;
    std::unique_ptr<UrlTable> m_table;
};

} // namespace lobbye2e
