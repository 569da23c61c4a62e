// Where the keys go and what stays under the mouse around the lobby's pages, over real parts: the
// localserver program, the lobby window with its log-in window and module libraries as the
// Orvantis program builds it, and the room library.
//
// - A room opened from the tree (a click on the area, a double click on the room) takes the keys:
//   Return pressed and held down afterwards leaves the player in his room's tab, with no search
//   run; a search started while the room's tab is still opening loads its page in the home tab
//   behind the room and leaves the room in front.
// - The bulletin strip keeps one band: the tabs and the page stand where they stood before it
//   showed. The rename form's answer going away leaves the name box where it was.
#include "lobby/e2e/RoadKit.h"

#include "lobby/core/LobbyPaths.h"
#include "lobby/views/BulletinBar.h"
#include "lobby/views/SearchBar.h"
#include "outside/roomcorrasel/RoomCorrasel.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace
{

using namespace lobbye2e;
using platform::qttest::SpinUntil;

constexpr int kRoomId = 1001; // the server's room, as the tree names it

// The view of the lobby's home tab.
QWebEngineView* HomeView(QWidget& lobby)
{
    auto* home = lobby.findChild<QWidget*>(QStringLiteral("HomePage"));
    return home ? home->findChild<QWebEngineView*>() : nullptr;
}

// Whether the home view shows a loaded page: a title that is not its address, no loading label.
bool HomeLoaded(QWidget& lobby)
{
    QWebEngineView* view = HomeView(lobby);
    if (!view || !view->isVisible() || view->title().isEmpty() || view->title().startsWith(QStringLiteral("https:")))
        return false;
    for (QWidget* label : view->findChildren<QWidget*>())
        if (label->inherits("QLabel") && label->isVisible())
            return false;
    return true;
}

// A key as the keyboard gives it: to the widget with the focus in the active window (the
// window itself when none has it). `repeats` auto-repeated presses follow the first one while
// the key is held, then the release.
void PressKey(QWidget& window, Qt::Key key, int repeats = 0)
{
    const auto target = [&] { return KeyTarget(window); };
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
    for (int i = 0; i <= repeats; ++i)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, i > 0);
        QApplication::sendEvent(target(), &press);
        QCoreApplication::processEvents();
    }
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target(), &release);
}

class LobbyRoadFocus : public RoadFixture
{
protected:
    LobbyRoadFocus() : RoadFixture("lobby-road-focus") {}

    // The lobby at `size`, logged in with a remembered account against the server, shown and
    // active, its tree filled.
    void LogIn(orvantis::CLobbyDlg& dialog, QSize size)
    {
        dialog.resize(size);
        {
            LogonDriver driver(m_boxes, nullptr);
            ASSERT_TRUE(dialog.StartModules()) << "the log-in did not succeed";
        }
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        ASSERT_TRUE(SpinUntil([&] { return (m_tree = FilledTree(dialog)) != nullptr; }, kStepBound))
            << "the game tree was not filled";
    }

    // The area clicked open in the tree (its page loads in the home tab), then a double click on
    // its room, as a player opens it.
    void OpenRoom()
    {
        m_room = OpenTreeItem(*m_tree, U("本地房间"));
        ASSERT_TRUE(m_room.isValid()) << "the area's rooms did not come";
        m_tree->expand(m_room.parent());
        m_tree->scrollTo(m_room);
        Click(*m_tree, m_room, true);
    }

    // Whether the room's user list shows the player (the room logged on).
    static bool LoggedOn(QWidget& dialog)
    {
        auto* users = VisibleChild<QTreeWidget>(dialog, QStringLiteral("user_list_22017"));
        return users && Lists(*users, U("player"));
    }

    QTreeView* m_tree = nullptr;
    QModelIndex m_room;
};

TEST_F(LobbyRoadFocus, ReturnOrASearchAfterARoomOpensLeavesThePlayerInTheRoom)
{
    ASSERT_NO_FATAL_FAILURE(StartPlayerAndServer());
    orvantis::CLobbyDlg dialog(Options(m_table->Get()));
    ASSERT_NO_FATAL_FAILURE(LogIn(dialog, QSize(1366, 740)));
    QWebEngineView* home = HomeView(dialog);
    ASSERT_NE(home, nullptr);
    QStringList searches; // search pages the home tab was sent to
    QObject::connect(home, &QWebEngineView::urlChanged, [&](const QUrl& url) {
        if (url.path() == QStringLiteral("/search"))
            searches << url.toString();
    });

    ASSERT_NO_FATAL_FAILURE(OpenRoom());
    IRoomCorraselCtrl* bar = dialog.RoomBar();
    ASSERT_TRUE(SpinUntil([&] { return bar->TabCount() == 2 && dialog.Host().FindRoom(kRoomId); }, kStepBound))
        << "the room tab did not open";
    QWidget* page = dialog.Host().FindRoom(kRoomId)->GetHwnd();
    ASSERT_TRUE(SpinUntil([&] { return LoggedOn(dialog); }, kStepBound)) << "the room did not log on";
    ASSERT_EQ(bar->CurrentPage(), page);
    // The keys go to the room the player went to, not to the search box under the tree (which
    // the lobby keeps hidden).
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && (focus == page || page->isAncestorOf(focus)))
        << "the focus is in " << (focus ? focus->objectName().toStdString() : std::string("nothing"));
    auto* searchBar = dialog.findChild<QWidget*>(QStringLiteral("CSearchBar"));
    ASSERT_NE(searchBar, nullptr);
    for (QLineEdit* box : searchBar->findChildren<QLineEdit*>())
        EXPECT_FALSE(box->isVisible()) << "the search box shows";

    // Return, then Return held down (twenty repeats): the room stays in front, nothing searched.
    const auto inTheRoom = [&] {
        return bar->CurrentPage() == page && page->isVisible() && dialog.GetActiveRoom() == kRoomId;
    };
    PressKey(dialog, Qt::Key_Return);
    EXPECT_FALSE(SpinUntil([&] { return !inTheRoom() || !searches.isEmpty(); }, 1s)) << "Return left the room";
    PressKey(dialog, Qt::Key_Return, 20);
    EXPECT_FALSE(SpinUntil([&] { return !inTheRoom() || !searches.isEmpty(); }, 2s))
        << "a held Return left the room";
    EXPECT_TRUE(inTheRoom());
    EXPECT_TRUE(searches.isEmpty()) << searches.join(' ').toStdString();
    Save(dialog, "room-after-return");

    // A search while a room's tab is still opening loads the search page in the home tab behind
    // it; the room stays in front.
    auto* search = static_cast<lobbyviews::CSearchBar*>(searchBar);
    auto* close = VisibleChild<QPushButton>(dialog, QStringLiteral("Tab_Button_Close"));
    ASSERT_NE(close, nullptr);
    close->click();
    ASSERT_TRUE(SpinUntil([&] { return bar->TabCount() == 1 && !dialog.Host().FindRoom(kRoomId); }, kStepBound))
        << "the room's tab stayed";
    (void)SpinUntil([] { return false; }, 2100ms); // one room opening per two seconds
    Click(*m_tree, m_room, true);
    ASSERT_EQ(bar->TabCount(), 2) << "the room's tab did not come with the double click";
    ASSERT_FALSE(LoggedOn(dialog));
    page = dialog.Host().FindRoom(kRoomId)->GetHwnd();
    search->Search();
    EXPECT_TRUE(SpinUntil([&] { return !searches.isEmpty(); }, kStepBound)) << "no search page in the home tab";
    EXPECT_TRUE(inTheRoom()) << "the search took the player off the opening room";
    EXPECT_TRUE(SpinUntil([&] { return LoggedOn(dialog); }, kStepBound)) << "the room did not log on";
    EXPECT_TRUE(inTheRoom()) << "the search took the player off the opening room";
}

TEST_F(LobbyRoadFocus, TheBulletinStripAndTheRenameAnswerMoveNothing)
{
    // The bulletin line scrolls at its quickest, so that the strip shows and goes again soon.
    {
        std::string ini = ServerIni({});
        const std::size_t delay = ini.find("delay=30\n");
        ASSERT_NE(delay, std::string::npos);
        ini.replace(delay, 8, "delay=5");
        ASSERT_TRUE(m_home.Write("server/road.ini", ini));
    }
    ASSERT_NO_FATAL_FAILURE(StartPlayerAndServer());
    orvantis::CLobbyDlg dialog(Options(m_table->Get()));
    ASSERT_NO_FATAL_FAILURE(LogIn(dialog, QSize(1024, 740)));
    QWidget* tabs = dialog.RoomBar()->GetHwnd();
    QWebEngineView* home = HomeView(dialog);
    ASSERT_TRUE(tabs && home);
    // Where the tab area and the home page's view lie in the lobby window.
    const auto place = [&] {
        const QRect area = tabs->geometry();
        const QPoint page = home->mapTo(&dialog, QPoint());
        return QStringLiteral("tabs %1,%2 %3x%4, page %5,%6 %7x%8")
            .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())
            .arg(page.x()).arg(page.y()).arg(home->width()).arg(home->height())
            .toStdString();
    };

    // The bulletin line comes with the log-in and its strip goes once the line has scrolled
    // by: the tabs and the page stand where they stood while it showed, and it lies over neither.
    const auto strip = [&]() -> QWidget* {
        for (QWidget* child : dialog.findChildren<QWidget*>()) // the bar has no meta-object of its own
            if (auto* bar = dynamic_cast<lobbyviews::CClientMessageShowDlg*>(child); bar && bar->isVisible())
                return bar;
        return nullptr;
    };
    ASSERT_TRUE(SpinUntil([&] { return strip() != nullptr; }, kStepBound)) << "no bulletin strip";
    const auto shownPlace = place();
    EXPECT_FALSE(strip()->geometry().intersects(tabs->geometry())) << "the strip lies over the tabs";
    Save(dialog, "bulletin-strip");
    ASSERT_TRUE(SpinUntil([&] { return strip() == nullptr; }, kStepBound)) << "the bulletin strip stayed";
    EXPECT_EQ(place(), shownPlace) << "the tabs or the page moved when the bulletin strip went";
    Save(dialog, "bulletin-strip-gone");

    // The rename form: a name saved, its answer shown; typing in the box takes the answer away
    // and the box stays where it is.
    ASSERT_TRUE(SpinUntil([&] { return HomeLoaded(dialog); }, kStepBound)) << "the home page did not load";
    ASSERT_EQ(RunScript(*home, QStringLiteral("var b = document.getElementById('nick'); b.value = 'newname';"
                                              " document.getElementById('rename').click(); 1")).toInt(),
              1);
    ASSERT_TRUE(SpinUntil(
        [&] {
            return HomeLoaded(dialog) &&
                   RunScript(*home, QStringLiteral("var a = document.getElementById('renamed');"
                                                   " a && a.offsetParent !== null ? 1 : 0")).toInt() == 1;
        },
        kStepBound))
        << "the saved name's answer did not show";
    const QString top = QStringLiteral("Math.round(document.getElementById('nick').getBoundingClientRect().top)");
    const QVariant shown = RunScript(*home, top);
    ASSERT_TRUE(shown.isValid());
    Save(dialog, "rename-answer");
    RunScript(*home, QStringLiteral("var b = document.getElementById('nick'); b.value = 'newnam';"
                                    " b.dispatchEvent(new Event('input')); 1"));
    EXPECT_EQ(RunScript(*home, QStringLiteral("document.getElementById('renamed').offsetParent === null ? 1 : 0")).toInt(),
              1)
        << "the answer stayed";
    EXPECT_EQ(RunScript(*home, top).toInt(), shown.toInt()) << "the name box moved when the answer went";
    // The rule's note for a name too short takes the same place.
    RunScript(*home, QStringLiteral("var b = document.getElementById('nick'); b.value = 'n';"
                                    " b.dispatchEvent(new Event('input')); 1"));
    EXPECT_EQ(RunScript(*home, QStringLiteral("document.getElementById('nick-length').offsetParent === null ? 0 : 1")).toInt(),
              1);
    EXPECT_EQ(RunScript(*home, top).toInt(), shown.toInt()) << "the name box moved when the rule's note showed";
}

} // namespace
