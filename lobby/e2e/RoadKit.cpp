/*
 * Drives a lobby program end to end: it writes a configuration, starts a local server process,
 * adds an account, and then works the lobby's Qt windows with synthetic mouse and key events. The
 * fixture methods build on each other: the account comes first, then the server, then the URL
 * table that is loaded from a path in the user's configuration, and last the log-in and the
 * opening of rooms. Results are awaited by polling with SpinUntil up to kStepBound, because the
 * windows under test need the event loop to keep running meanwhile. Small database and HTTP
 * helpers let a caller look at or change the server's state behind the lobby's back.
 */
#include "lobby/e2e/RoadKit.h"

#include "lobby/app/TessalyWindow.h"
#include "lobby/core/LobbyPaths.h"
#include "lobby/views/LobbyTips.h"
#include "outside/ledgra/ILedgra.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "stores/lannoret/ILannoretObj.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <sqlite3.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace lobbye2e
{

std::string ServerIni(const std::map<std::string, int>& ports)
{
    // A service missing from the map gets port 0. SetUp passes an empty map, so each port is
    // written as 0 and the numbers really in use are read later from the server's output in
    // StartServer.
    const auto port = [&](const char* service) {
        const auto it = ports.find(service);
        return std::to_string(it == ports.end() ? 0 : it->second);
    };
    return "[room]\nid=1001\nname=欢乐斗地主 本地房间\nport=" + port("room") +
           "\ntables=4\ngameId=1\nprogram=land\nopenAccounts=1\nstartBeans=1000\nchatIntervalMs=0\n"
           "heartbeatMs=10000\ndeadLinkMs=60000\nrobotWaitMs=0\nmaxConnections=64\ngameTasks=0\n\n"
           "[lobby]\nport=" + port("lobby") + "\ncompactForms=0\nidleCloseSeconds=60\n\n"
           "[web]\nport=" + port("web") + "\naccountOrigin=\nCheckText=\n\n"
           "[account]\nport=" + port("account") + "\niterations=1000\nlockFailures=5\nlockMinutes=15\nticketHours=12\n\n"
           "[bulletin]\nver=1\ndelay=30\ntext1=欢迎来到本地游戏大厅\n\n"
           "[webgames]\ngame1=1,翻牌配对\n\n"
           "[presence]\nport=" + port("presence") + "\npingSeconds=20\ndeadSeconds=60\n\n"
           "[report]\nsalt=\n\n"
           "[game]\nbaseScore=1\nstepSeconds=2\nreadySeconds=3\ntrusteeDelaySeconds=0\ntimeoutLimit=1\ndoubling=1\n"
           "robotDelayMs=20\ndealMs=0\n\n"
           "[columns]\ncolumn1=100,3,昵称\ncolumn2=60,210,金豆\ncolumn3=60,215,积分\ncolumn4=60,213,等级\n";
}

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The pipe goes one way only: with empty input the program's output is collected and returned,
// otherwise the input is written and the returned string stays empty. The command passes through
// the shell, so callers quote paths themselves. The status is the raw value of pclose, not the
// exit code (exit code 3 arrives as 768 on Linux), and -1 when the pipe could not be opened;
// compare it with 0.
std::string RunProgram(const std::string& command, const std::string& input, int* status)
{
    FILE* p = ::popen(command.c_str(), input.empty() ? "r" : "w");
    std::string out;
    if (p && input.empty())
    {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
    }
    else if (p)
        std::fputs(input.c_str(), p);
    *status = p ? ::pclose(p) : -1;
    return out;
}

// Searches depth first in column 0 and matches part of the text. A row is tested before its
// children, so an area whose own title contains the text wins over a room inside it. An invalid
// index means nothing matched.
QModelIndex FindItem(const QAbstractItemModel& model, const QString& text, const QModelIndex& parent)
{
    for (int row = 0; row < model.rowCount(parent); ++row)
    {
        const QModelIndex index = model.index(row, 0, parent);
        if (model.data(index).toString().contains(text))
            return index;
        if (const QModelIndex found = FindItem(model, text, index); found.isValid())
            return found;
    }
    return {};
}

void Click(QWidget& target, QPoint at, bool twice)
{
    // A double click is sent as press, release, double-click, release, the order Qt itself
    // delivers, so handlers of the single click run as well.
    std::vector<QEvent::Type> types = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
    if (twice)
        types.insert(types.end(), {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease});
    for (const QEvent::Type type : types)
    {
        // In a release event the held buttons no longer include the one just let go, hence
        // NoButton there.
        QMouseEvent e(type, at, target.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &e);
    }
}

void Click(QTreeView& tree, const QModelIndex& index, bool twice)
{
    // visualRect is in viewport coordinates and item views take their mouse input through the
    // viewport. A row under a collapsed parent has no rectangle, so callers expand and scroll
    // first.
    Click(*tree.viewport(), tree.visualRect(index).center(), twice);
}

// The whole cell must equal the text, in any column. Without the recursive flag findItems looks at
// top-level items only.
bool Lists(const QTreeWidget& list, const QString& text)
{
    for (int column = 0; column < list.columnCount(); ++column)
        if (!list.findItems(text, Qt::MatchExactly, column).isEmpty())
            return true;
    return false;
}

// Gives null until the tree has a model with at least one row, which makes it usable as a polling
// condition while the lobby is still loading.
QTreeView* FilledTree(QWidget& root)
{
    QTreeView* tree = VisibleChild<QTreeView>(root);
    return tree && tree->model() && tree->model()->rowCount() > 0 ? tree : nullptr;
}

QModelIndex OpenTreeItem(QTreeView& tree, const QString& text)
{
    QModelIndex item;
    int ticks = 0;
    (void)platform::qttest::SpinUntil(
        [&] {
            item = FindItem(*tree.model(), text);
            // The counter is 1 on the first failed look, so the areas are clicked at once and then
            // again at 51, 101 and so on. The pauses give the children time to arrive before the
            // next click.
            if (!item.isValid() && ++ticks % 50 == 1) // a click opens the area, once a second
                for (int row = 0; row < tree.model()->rowCount(); ++row)
                    Click(tree, tree.model()->index(row, 0), false);
            return item.isValid();
        },
        kStepBound);
    // Still invalid when the wait ran out; callers check isValid.
    return item;
}

// The timer does the work because the log-in window is modal and blocks the code that opened it;
// timeouts still arrive in the window's own event loop. The driver must therefore exist before the
// window opens.
LogonDriver::LogonDriver(alertine::ScriptedAlertine& boxes, std::function<void(QWidget&)> picture)
    : m_boxes(boxes), m_picture(std::move(picture))
{
    m_timer.setInterval(50);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start();
}

void LogonDriver::Tick()
{
    QWidget* window = QApplication::activeModalWidget();
    if (!window || !window->isVisible() || window->objectName() != QStringLiteral("Tessaly"))
        return;
    auto* combo = VisibleChild<QComboBox>(*window);
    auto* pass = window->findChild<QLineEdit*>(QStringLiteral("c25011")); // the password
    // The inputs are locked while the window waits for the version answer or a log-in runs.
    if (!combo || !pass || !pass->isEnabled() || combo->currentText().isEmpty() || pass->text().isEmpty())
        return;
    // A second Return needs both a new message box since the last press and a retry password. With
    // no boxes at the first press, a refusal raises the count to 1, which differs from the 0 seen,
    // and the retry goes out. Clearing the password makes that retry happen once.
    if (enters > 0)
    {
        // Pressed already: only a refusal (the inputs open again, a box told why) goes on.
        if (m_boxes.Boxes().size() == m_boxesSeen || retryPassword.empty())
            return;
        pass->setText(QString::fromStdString(retryPassword));
        retryPassword.clear();
    }
    // Recorded before Return is sent, so that a box raised by this very attempt counts as new on a
    // later tick.
    m_boxesSeen = m_boxes.Boxes().size();
    if (enters == 0 && m_picture)
        m_picture(*window);
    // Sent to the window rather than to a field, so the result does not depend on which child has
    // the focus.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    ++enters;
}

QWidget* ActiveLogInWindow()
{
    QWidget* window = QApplication::activeModalWidget();
    // Null also when some other modal window is in front, such as a message box over the log-in
    // window.
    return window && window->isVisible() && window->objectName() == QStringLiteral("Tessaly") ? window : nullptr;
}

QWidget* ShownLink(QWidget& window, const QString& text)
{
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->isVisible() && label->text() == text)
            return label;
    return nullptr;
}

QDialog* PageOverLogIn(QWidget& window)
{
    for (QDialog* page : window.findChildren<QDialog*>(QStringLiteral("LogInPage")))
        if (page->isVisible())
            return page;
    return nullptr;
}

QLineEdit* PasswordBox(QWidget& window)
{
    return window.findChild<QLineEdit*>(QStringLiteral("c25011"));
}

QPushButton* VisibleButton(QWidget& root, const QString& text)
{
    for (QPushButton* b : root.findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

QString PanelName(QWidget& lobby)
{
    auto* name = lobby.findChild<QLabel*>(QStringLiteral("c4126"));
    return name ? name->text() : QString();
}

// The timer starts before the menu is opened, since a menu run with exec keeps open() from
// returning until it closes. If open() returns at once, the wait at the end gives the timer its
// chance. The text must equal the action's text in full, including any mnemonic ampersand.
void ChooseInMenu(const QString& text, const std::function<void()>& open)
{
    QTimer pick;
    pick.setInterval(20);
    QObject::connect(&pick, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == text)
            {
                // Stopped before the key is sent: the chosen action may run an event loop of its
                // own, and another timeout there would pick a second time. The inactive timer is
                // also what ends the wait below.
                pick.stop();
                menu->setActiveAction(action);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(menu, &press);
                return;
            }
    });
    pick.start();
    open();
    (void)platform::qttest::SpinUntil([&] { return !pick.isActive(); }, kStepBound);
}

QVariant RunScript(QWebEngineView& view, const QString& script)
{
    // Shared with the callback, which may come after the wait has given up.
    auto result = std::make_shared<std::optional<QVariant>>();
    view.page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    (void)platform::qttest::SpinUntil([&] { return result->has_value(); }, kStepBound);
    // An invalid QVariant when no answer came in time.
    return result->value_or(QVariant());
}

// Keys go to the focused widget as real typing would, but only if it belongs to this window; a
// focus elsewhere, or none, falls back to the window itself.
QWidget* KeyTarget(QWidget& window)
{
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == &window || window.isAncestorOf(focus)) ? focus : &window;
}

namespace
{

// Opens the server's database (to write when `write`) and hands `sql`, made, to `use`, which
// binds its parameters and steps it; false when the database or the statement could not be made.
bool OnDatabase(const std::string& database, bool write, const char* sql, const std::function<void(sqlite3_stmt*)>& use)
{
    bool made = false;
    sqlite3* db = nullptr;
    // Neither mode includes the create flag, so a wrong path fails here instead of leaving a new
    // empty database behind.
    if (sqlite3_open_v2(database.c_str(), &db, write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK)
    {
        // Another process may hold a lock on the file, so a busy database is retried for up to two
        // seconds before a step fails.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK)
        {
            use(s);
            sqlite3_finalize(s);
            made = true;
        }
    }
    // Runs after a failed open too, because SQLite usually hands out a handle even then; closing a
    // null one does nothing.
    sqlite3_close(db);
    return made;
}

} // namespace

// Parameter 1 is the number and parameter 2 the text. True means the statement ran to its end, not
// that a row changed: an UPDATE that matches nothing also gives true, while a statement that
// returns a row gives false.
bool RunOnDatabase(const std::string& database, const char* sql, long long first, const std::string& second)
{
    bool done = false;
    (void)OnDatabase(database, true, sql, [&](sqlite3_stmt* s) {
        sqlite3_bind_int64(s, 1, first);
        sqlite3_bind_text(s, 2, second.c_str(), -1, SQLITE_TRANSIENT);
        done = sqlite3_step(s) == SQLITE_DONE;
    });
    return done;
}

// Gives the first column of the first row. An empty string stands alike for a failed open, no row,
// NULL and an empty value. The text is copied inside the callback because SQLite's pointer dies
// with the statement.
std::string ReadOnDatabase(const std::string& database, const char* sql, long long number)
{
    std::string value;
    (void)OnDatabase(database, false, sql, [&](sqlite3_stmt* s) {
        sqlite3_bind_int64(s, 1, number);
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    });
    return value;
}

long long NumberInDatabase(const std::string& database, const char* sql, long long id)
{
    // Empty text converts to 0, so a missing row cannot be told from a stored 0.
    return std::atoll(ReadOnDatabase(database, sql, id).c_str());
}

platform::HttpOptions PinnedOptions(const std::string& pin)
{
    platform::HttpOptions options;
    options.pinSha256 = pin;
    options.proxyMode = platform::ProxyMode::None;
    options.maxRedirects = 0;
    options.failOnErrorStatus = false;
    options.totalTimeout = 30s;
    return options;
}

std::string LogInElsewhere(int accountPort, const std::string& account, const std::string& password,
                           const std::string& pin)
{
    // Percent-encodes byte by byte, so UTF-8 text becomes one escape per byte: "a b" gives a%20b
    // and "é" gives %C3%A9. The unsigned char keeps isalnum within its defined range, and four
    // chars hold one escape with its terminator.
    const auto escape = [](const std::string& text)
    {
        std::string out;
        char hex[4];
        for (const unsigned char c : text)
            if (std::isalnum(c))
                out.push_back(static_cast<char>(c));
            else
                std::snprintf(hex, sizeof hex, "%%%02X", c), out += hex;
        return out;
    };
    const std::string form = "account=" + escape(account) + "&password=" + escape(password) +
                             "&platid=3&tnid=1&version=1&client=elsewhere&mode=0";
    return platform::HttpPost("https://127.0.0.1:" + std::to_string(accountPort) + "/account/logon", form,
                              "application/x-www-form-urlencoded", PinnedOptions(pin))
        .body;
}

// The table object comes from a factory function looked up in a library in the program folder. If
// the library, the function or the load fails, m_table ends up null, so a non-null table is a
// loaded one.
UrlTable::UrlTable(const std::string& path)
{
    m_library = ::dlopen(platform::JoinPath(platform::ProgramFolder(), "libLannoret.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto create = m_library ? reinterpret_cast<ILannoretObj* (*)()>(::dlsym(m_library, "CreateILannoretObj")) : nullptr;
    m_table = create ? create() : nullptr;
    if (m_table && !m_table->Load(path.c_str()))
    {
        m_table->Release();
        m_table = nullptr;
    }
}

UrlTable::~UrlTable()
{
    // Unload comes first, since the object may be gone after Release.
    if (m_table)
        m_table->Unload(), m_table->Release();
}

void RoadFixture::SetUp()
{
    // A lobby of an earlier test that ended asked the program's event loop to quit while no such
    // loop ran; the request stands, and Qt ends every event loop that starts after it at once,
    // this test's modal windows included. Running the program's loop for a moment takes it.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    (void)QCoreApplication::exec();
    // mkdir also fails when the folder already exists, so a leftover from another run stops the
    // test here.
    ASSERT_EQ(::mkdir(m_runtime.c_str(), 0700), 0);
    ASSERT_TRUE(platform::CreateFolders(m_shots, 0700));
    ASSERT_TRUE(m_home.Write("server/road.ini", ServerIni({})));
}

std::string RoadFixture::Program(const char* name) const
{
    return platform::JoinPath(platform::ProgramFolder(), name);
}

void RoadFixture::Save(QWidget& widget, const char* name)
{
    (void)platform::qttest::SaveScreenshot(widget, QString::fromStdString(m_pictures), name);
}

// Returns the user id and the password the server printed; a line such as "account player id 7
// password abc" gives {7, "abc"}. When adding fails, the id is 0 and the second value is the
// program's output, for use in a failure message. A given `remembered` is what gets stored for the
// log-in window instead, while the real password is still returned, so the two can differ on
// purpose.
std::pair<unsigned, std::string> RoadFixture::AddAccount(const char* name, std::string remembered)
{
    int status = -1;
    const std::string made = RunProgram("'" + Program("localserver") + "' --config '" + m_ini + "' --database '" +
                                            m_database + "' --add-account " + name,
                                        "", &status);
    // The width 63 in the scan leaves one char for the terminator.
    char account[64] = {}, password[64] = {};
    unsigned userId = 0;
    if (status != 0 || std::sscanf(made.c_str(), "account %63s id %u password %63s", account, &userId, password) != 3)
        return {0, made};
    if (remembered.empty())
        remembered = password;
    // The added line end keeps the input from being empty, so RunProgram writes to the program
    // rather than reading from it.
    RunProgram("'" + Program("seedlogon") + "' " + name + " >/dev/null", remembered + "\n", &status);
    return {status == 0 ? userId : 0, password};
}

std::unique_ptr<e2e::LocalServerProcess> RoadFixture::StartServer(std::map<std::string, int>* ports)
{
    std::string error;
    auto server = e2e::LocalServerProcess::Start(Program("localserver"), m_ini, m_database, kStepBound, error,
                                                 {"--client-config", lobby::CClientConfig::ForCurrentUser().UserFolder()});
    if (!server)
        return nullptr;
    std::map<std::string, int> printed;
    for (const char* service : {"lobby", "presence", "web", "account"}) // in the order they are printed
        printed[service] = server->ServicePort(service, kStepBound);
    // Waits for the server to report its client configuration, as callers go on to load the URL
    // table from it. `ports` is filled only after this has succeeded.
    if (!server->ReadLine("client config ", kStepBound))
        return nullptr;
    if (ports)
        *ports = printed;
    return server;
}

orvantis::LobbyDlgOptions RoadFixture::Options(ILannoretObj* table)
{
    const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
    orvantis::LobbyDlgOptions options;
    options.programFolder = platform::ProgramFolder();
    options.folders = lobby::LobbyFoldersOf();
    options.userConfigFolder = cfg.UserFolder();
    options.urlTable = table;
    options.platId = 3;
    options.logonWindow = orvantis::TessalyWindowFactory(options.programFolder);
    return options;
}

// The account is added before the server starts, and the table is loaded after it, because the
// server writes the configuration the table reads. A failed ASSERT leaves only this method, so a
// caller has to check for a fatal failure before it goes on.
void RoadFixture::StartPlayerAndServer(std::map<std::string, int>* ports)
{
    std::tie(m_userId, m_password) = AddAccount("player");
    ASSERT_NE(m_userId, 0u) << m_password;
    m_server = StartServer(ports);
    ASSERT_TRUE(m_server) << "the server wrote no client configuration";
    m_table = std::make_unique<UrlTable>(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(m_table->Get(), nullptr);
}

orvantis::LobbyDlgOptions RoadFixture::NoBrowserOptions(ILannoretObj* table)
{
    EXPECT_TRUE(m_home.Write("opener", "#!/bin/sh\nexit 3\n"));
    ::chmod((m_home / "opener").c_str(), 0700);
    orvantis::LobbyDlgOptions options = Options(table);
    options.browserOpener = m_home / "opener";
    return options;
}

// A free chair of the table area, as the mouse finds it: the first point of a visible scroll
// area where the pointer turns into a hand. The area's viewport and the point.
std::pair<QWidget*, QPoint> FindChair(QWidget& root)
{
    for (QAbstractScrollArea* area : root.findChildren<QAbstractScrollArea*>())
    {
        QWidget* view = area->viewport();
        // Item views such as the user list are passed over, and so are areas under 100 pixels
        // wide.
        if (!area->isVisible() || qobject_cast<QAbstractItemView*>(area) || view->width() < 100)
            continue;
        for (int y = 4; y < view->height(); y += 6)
            for (int x = 4; x < view->width(); x += 6)
            {
                QMouseEvent move(QEvent::MouseMove, QPointF(x, y), view->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(view, &move);
                // The event was handled synchronously, so the cursor already shows the answer. The
                // returned point lies 3 pixels further right and down, away from the edge the scan
                // met first: a hit at (10, 16) gives (13, 19).
                if (view->cursor().shape() == Qt::PointingHandCursor)
                    return {view, QPoint(x + 3, y + 3)};
            }
    }
    return {nullptr, {}};
}

// The close box with the exit tips answered "exit", as the program's event loop sees it: the
// loop's result (0 when the lobby ended it, 1 when it did not end within `bound`).
int CloseInLoop(QWidget& lobby, bool& tipsShown, std::chrono::milliseconds bound, std::function<void()> leave)
{
    // Queued with a zero timer so that it runs once exec has started; a quit asked for before the
    // loop runs would not end it as the program expects.
    if (leave)
        QTimer::singleShot(0, &lobby, std::move(leave));
    else
        QTimer::singleShot(0, &lobby, [&lobby] { lobby.close(); });
    QTimer answer;
    // The exit tips are modal and hold up the close call, so a timer answers them from within
    // their own event loop. tipsShown is only ever set to true here; the caller sets it to false
    // first.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* tips = dynamic_cast<lobbyviews::CLobbyExitTips*>(QApplication::activeModalWidget()))
        {
            tipsShown = true;
            tips->ExitRadio()->click();
            tips->ExitButton()->click();
        }
    });
    answer.start(20);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    limit.start(bound);
    return QCoreApplication::exec();
}

void RoadFixture::LogIn(orvantis::CLobbyDlg& dialog, ILedgraObj*& service)
{
    dialog.resize(1366, 768);
    {
        // The driver lives only for this block. Its timer is gone before the lobby is shown, so a
        // log-in window that opens later is left to the test.
        LogonDriver driver(m_boxes, nullptr);
        ASSERT_TRUE(dialog.StartModules()) << "the log-in did not succeed";
    }
    dialog.show();
    service = static_cast<ILedgraObj*>(dialog.QueryInterface(&IID_ILedgraObj, VER_ILedgraObj));
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(service->GetState(), kLedgraStateLoggedIn);
}

// `tabs` is the tab count expected once the room is open, not the number of tabs to add; for a
// room that is already open it is the current count.
void RoadFixture::OpenFromTree(orvantis::CLobbyDlg& dialog, const char* name, int tabs)
{
    // A room tab in front shows its own user list and takes the left pane away: the home
    // tab comes to the front, and the pane shows again.
    if (dialog.RoomBar() && dialog.RoomBar()->TabCount() > 1)
    {
        (void)dialog.SelectLobbyPage();
        // The button toggles the pane, so it is clicked only when the pane's own button cannot be
        // seen; otherwise the click would hide it.
        if (!VisibleButton(dialog, U("网页游戏")))
            if (auto* pane = dialog.findChild<QPushButton*>(QStringLiteral("hide_show_btn_1003")))
                pane->click();
    }
    QTreeView* tree = nullptr;
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return (tree = FilledTree(dialog)) != nullptr; }, kStepBound))
        << "the game tree was not filled";
    const QModelIndex item = OpenTreeItem(*tree, U(name));
    ASSERT_TRUE(item.isValid()) << name << " did not come in the tree";
    // The row needs an expanded parent and a place inside the viewport before its centre can be
    // clicked.
    tree->expand(item.parent());
    tree->scrollTo(item);
    // Where the pane came back, its tree lays its rows out later.
    (void)platform::qttest::SpinUntil([&] { return tree->viewport()->rect().contains(tree->visualRect(item).center()); },
                    kStepBound);
    // The lobby lets one room open in two seconds and drops a double click that comes sooner
    // (the room before may have opened just now): as a player does, the item is double
    // clicked again while its tab has not come. A room already open only comes to the front.
    auto clicked = std::chrono::steady_clock::now();
    Click(*tree, item, true);
    ASSERT_NE(dialog.RoomBar(), nullptr);
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] {
            if (dialog.RoomBar()->TabCount() == tabs)
                return true;
            // 2.5 seconds lies beyond the lobby's two-second limit, so the repeated double click
            // is not dropped for the same reason as the first.
            if (std::chrono::steady_clock::now() - clicked > 2500ms)
            {
                clicked = std::chrono::steady_clock::now();
                Click(*tree, item, true);
            }
            return false;
        },
        kStepBound))
        << name << "'s tab did not open (rooms " << dialog.Host().RoomCount() << ", last box: "
        << (m_boxes.Boxes().empty() ? std::string() : m_boxes.Boxes().back().text) << ")";
}


void RoadFixture::WaitForTheRoomsLogOn(orvantis::CLobbyDlg& dialog)
{
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] {
            // The list is looked up again on each poll, since it may appear or be replaced while
            // the room loads. The name is the account that StartPlayerAndServer adds, and its
            // appearance in the list is taken as the sign of the log-on.
            auto* users = VisibleChild<QTreeWidget>(dialog, QStringLiteral("user_list_22017"));
            return users && Lists(*users, U("player"));
        },
        kStepBound))
        << "the room did not log on";
}

} // namespace lobbye2e
