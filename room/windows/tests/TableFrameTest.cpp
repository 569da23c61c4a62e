// The table area: layout, resources, hit tests, mouse events, scrolling, repaints and drawing.
#include "room/windows/TableFrame.h"
#include "room/windows/tests/TableFixture.h"

#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <fstream>

#include <gtest/gtest.h>

namespace room
{
namespace
{

using testing::RecordingSink;
using testing::TableLook;

// Records the rectangles the area asks to repaint.
class ProbedFrame final : public CTableFrame
{
public:
    // Holds the rectangles in call order. Tests clear it right before the step they look at, so
    // that the list shows just what that step asked for.
    std::vector<QRect> repaints;

protected:
    // Overrides the hook through which the area asks for a repaint, so a test can compare exact
    // rectangles and their order without looking at pixels.
    void RepaintRect(const QRect& rect) override
    {
        repaints.push_back(rect);
        // The base call must stay: without it the area would record its requests but not pass them
        // on as it does outside the tests.
        CTableFrame::RepaintRect(rect);
    }
};

// Gives each test a fresh library folder with one game in it, a sink that records events and a
// frame that records repaints. Members other than SetUp are public because the lambdas in the
// mouse cases reach them through a reference to the test.
class TableFrameTest : public ::testing::Test
{
protected:
    // Only prepares the files and the library folder; the window and the tables come later,
    // through Open or the test's own Create and InitTables.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("game"));
        testing::WriteGameFolder(dir.path() + "/game");
        // The frame gets the parent folder, not the game's own. InitTables("game.exe") then finds
        // the folder "game" below it.
        frame.SetLibraryFolder(dir.path().toStdString());
    }

public:
    // Creates a 4 × 3 cell window over `tables` tables of three chairs, users shown.
    void Open(WORD tables = 9, int width = 4 * TableLook::kCellW, int height = 2 * TableLook::kCellH)
    {
        // Create comes before InitTables. The fatal assertions in this helper return from Open
        // alone, so a test goes on after a failure here.
        ASSERT_NE(frame.Create(nullptr, QRect(0, 0, width, height), 1, &sink), nullptr);
        frame.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the whole width for the cells
        ASSERT_EQ(frame.InitTables(tables, 3, "game.exe", 0), kInitTablesOk);
        // Turns on the drawing of users. While it is off, seated users are not painted and
        // unforced repaints are dropped.
        ASSERT_TRUE(frame.SetRedraw(true));
        // Lets the events left over from creating the window run first; otherwise their repaints
        // could land in the list after it is cleared.
        platform::qttest::Flush();
        frame.repaints.clear();
    }

    // The client point of (x, y) inside chair `chair` of table `table` (3-column-free, from its cell).
    QPoint ChairPoint(WORD table, int chair) const
    {
        // CellRect follows the scroll position, so the point is right for the moment of the call
        // and must be computed again after scrolling.
        const QRect cell = frame.CellRect(table);
        const LayoutRect& r = TableLook::kChairs[chair];
        // The layout's rectangles are relative to the cell. Five pixels in from the top left
        // corner keep the point clear of the chair's edges.
        return cell.topLeft() + QPoint(r.left + 5, r.top + 5);
    }

    // Sends one mouse event straight to the viewport, which is where a Qt scroll area receives its
    // mouse input. `button` is the button that changed and `held` the state after the change, so a
    // press names its button in both and a release leaves it out of `held`. Because sendEvent
    // returns after the event is handled, the sink can be read at once. Points outside the visible
    // area are delivered too.
    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at, Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(at), frame.viewport()->mapToGlobal(QPointF(at)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(frame.viewport(), &event);
    }
    // Sends a press and a release of one button. Two points are taken so that a test can let go
    // somewhere else than it pressed.
    void Click(Qt::MouseButton button, QPoint down, QPoint up)
    {
        Mouse(QEvent::MouseButtonPress, button, down, button);
        Mouse(QEvent::MouseButtonRelease, button, up, Qt::NoButton);
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // frame goes while the sink it was given and the folder it loaded from still exist.
    QTemporaryDir dir;
    RecordingSink sink;
    ProbedFrame frame;
};

// Checks the grid arithmetic without a window, for cells of 100 x 80. Nine tables in 450 x 160
// give 450 / 100 = 4 columns, 3 rows for the nine tables, 160 / 80 = 2 visible rows, half of the
// 50 spare pixels = 25 as left margin, and 3 x 80 = 240 pixels of content.
TEST(TableGrid, ColumnsRowsAndMargin)
{
    struct Case
    {
        const char* name;
        int tables, cx, cy;
        // Filled in the order columns, rows, visible rows, left margin, content height. A window
        // of 60 x 40 still gets one column and one visible row and no negative margin, and no
        // tables at all give the default grid.
        TableGrid expected;
    };
    const Case cases[] = {
        {"four cells wide", 9, 400, 160, {4, 3, 2, 0, 240}},
        {"four and a half cells wide", 9, 450, 160, {4, 3, 2, 25, 240}},
        {"narrower than a cell", 3, 60, 40, {1, 3, 1, 0, 240}},
        {"no tables", 0, 400, 160, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TableGrid g = ComputeTableGrid(c.tables, 100, 80, c.cx, c.cy);
        EXPECT_EQ(g.columns, c.expected.columns);
        EXPECT_EQ(g.rows, c.expected.rows);
        EXPECT_EQ(g.visibleRows, c.expected.visibleRows);
        EXPECT_EQ(g.leftMargin, c.expected.leftMargin);
        EXPECT_EQ(g.contentHeight, c.expected.contentHeight);
    }
}

TEST_F(TableFrameTest, ResourcesLoadFromTheGameFolderAndItsFallBacks)
{
    ASSERT_NE(frame.Create(nullptr, QRect(0, 0, 400, 160), 1, &sink), nullptr);
    // The library folder has no "missing" folder, so the load fails and the resource record stays
    // empty.
    EXPECT_EQ(frame.InitTables(5, 3, "missing.exe", 0), kInitTablesNoResources);
    EXPECT_TRUE(frame.Resource().IsEmpty());
    EXPECT_EQ(frame.InitTables(5, 3, "../game", 0), kInitTablesNoResources) << "only a plain folder name";

    // No lock picture of its own: the theme's lock is taken, without it the load fails.
    ASSERT_TRUE(QDir(dir.path()).mkpath("nolock"));
    // The `false` leaves out the lock picture, so this folder differs from a complete one in a
    // single file.
    testing::WriteGameFolder(dir.path() + "/nolock", false);
    EXPECT_EQ(frame.InitTables(5, 3, "nolock.exe", 0), kInitTablesNoResources);
    EXPECT_EQ(frame.Resource().Error(), TableResourceError::None) << "a failed load leaves an empty record";
    ASSERT_TRUE(QDir(dir.path()).mkpath("Themes/Lobby"));
    QImage lock(8, 8, QImage::Format_RGB32);
    lock.fill(Qt::blue);
    // The format argument decides what QImage writes, so this is PNG data under a .bmp name. The
    // load below passes only if the picture's kind is found from its content.
    ASSERT_TRUE(lock.save(dir.path() + "/Themes/Lobby/TABLE_LOCK.bmp", "PNG"));
    // The same folder that failed above now loads, and the theme's lock is the only thing added in
    // between.
    EXPECT_EQ(frame.InitTables(5, 3, "nolock.exe", 0), kInitTablesOk);

    // The waiting table alone gives the cell size.
    ASSERT_TRUE(QDir(dir.path()).mkpath("big"));
    // Uses a size other than the default 100 x 80, so the cell size checked below cannot be left
    // over from the load before it.
    testing::WriteGameFolder(dir.path() + "/big", true, QSize(200, 150));
    EXPECT_EQ(frame.InitTables(5, 3, "big.exe", 0), kInitTablesOk);
    EXPECT_EQ(frame.Resource().CellWidth(), 200);
    EXPECT_EQ(frame.Resource().CellHeight(), 150);
    EXPECT_EQ(frame.Resource().Background(), QColor(0x20, 0x80, 0x40));
}

TEST_F(TableFrameTest, HostileLayoutFailsTheLoadWithItsReason)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("bad"));
    testing::WriteGameFolder(dir.path() + "/bad");
    // Replaces the good layout with four bytes, far below the 56 of a layout's head. The rest of
    // the folder stays complete, so the layout alone can fail the load.
    std::ofstream(dir.path().toStdString() + "/bad/GameSet.dll", std::ios::binary | std::ios::trunc)
        << "\xff\xff\x02\x65";
    ASSERT_NE(frame.Create(nullptr, QRect(0, 0, 400, 160), 1, &sink), nullptr);
    EXPECT_EQ(frame.InitTables(5, 3, "bad", 0), kInitTablesNoResources);
    EXPECT_FALSE(frame.LastError().empty());
    // A failed load makes no tables, so even index 0 has no state.
    EXPECT_EQ(frame.GetTableState(0), nullptr);
}

TEST_F(TableFrameTest, LayoutFarOutsideTheTablePictureFailsTheLoad)
{
    // Rectangles of INT32_MIN would overflow the drawing and hit-test arithmetic.
    ASSERT_TRUE(QDir(dir.path()).mkpath("far"));
    // Starts from a layout that loads, so the four values changed below are the only reason for a
    // refusal.
    testing::WriteGameFolder(dir.path() + "/far");
    // The file has a 56-byte head and 44 bytes for each of its three chairs, 188 in all.
    std::vector<std::uint8_t> b(56 + 44 * 3);
    {
        // The inner block closes this stream before the same file is opened for writing.
        std::ifstream in(dir.path().toStdString() + "/far/GameSet.dll", std::ios::binary);
        in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // 56 + 44 is where the record of chair 1 starts, and its chair rectangle lies at 16 to 31
    // within the record: bytes 116, 120, 124 and 128 for left, top, right and bottom. 0x80000000
    // reads as INT32_MIN in a signed 32-bit field.
    for (std::size_t at : {56 + 44 + 16, 56 + 44 + 20, 56 + 44 + 24, 56 + 44 + 28})
        testing::Put32(b, at, 0x80000000u);
    std::ofstream(dir.path().toStdString() + "/far/GameSet.dll", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ASSERT_NE(frame.Create(nullptr, QRect(0, 0, 400, 160), 1, &sink), nullptr);
    EXPECT_EQ(frame.InitTables(5, 3, "far", 0), kInitTablesNoResources);
    // The text is checked as well as the result, because a damaged file of another kind would give
    // the same kInitTablesNoResources.
    EXPECT_NE(frame.LastError().find("far outside the table picture"), std::string::npos) << frame.LastError();
    EXPECT_EQ(frame.GetTableState(0), nullptr);
}

TEST_F(TableFrameTest, NullSinkIsRefused)
{
    CTableFrame other;
    // Without a sink Create returns null and leaves its reason in LastError.
    EXPECT_EQ(other.Create(nullptr, QRect(0, 0, 10, 10), 1, nullptr), nullptr);
    EXPECT_EQ(other.LastError(), CTableFrame::kNoSinkText);
}

TEST_F(TableFrameTest, HitTestsFindTablesAndChairs)
{
    // The 50 pixels beyond four columns are split, which moves the cells 25 pixels to the right. A
    // hit test that forgot the margin would fail here.
    Open(9, 450);
    EXPECT_EQ(frame.Grid().leftMargin, 25);
    EXPECT_EQ(frame.TableAt(QPoint(10, 10)), kNoTable) << "left of the margin";
    EXPECT_EQ(frame.TableAt(QPoint(25, 0)), 0);
    // The last pixel of table 3's cell: x = 25 + 399 = 424 and y = 79. One step further in either
    // direction leaves the cell.
    EXPECT_EQ(frame.TableAt(QPoint(25 + 100 * 3 + 99, 79)), 3);
    // x = 426 lies in the right margin. It must not wrap round to the first table of the next row.
    EXPECT_EQ(frame.TableAt(QPoint(25 + 100 * 4 + 1, 10)), kNoTable) << "beyond the last column";
    // Third row, second column would be index 2 x 4 + 1 = 9, but nine tables end at index 8.
    EXPECT_EQ(frame.TableAt(QPoint(25 + 100 * 1 + 5, 80 * 2 + 5)), kNoTable) << "beside the last table";
    EXPECT_EQ(frame.ChairAt(ChairPoint(5, 1)), 1);
    EXPECT_EQ(frame.ChairAt(ChairPoint(5, 2)), 2);
    // x = 44 is the right edge of a chair rectangle. Right edges are exclusive, so this point
    // belongs to no chair.
    EXPECT_EQ(frame.ChairAt(frame.CellRect(5).topLeft() + QPoint(44, 10)), kNoTable)
        << "right edge is outside";
    EXPECT_EQ(frame.ChairAt(frame.CellRect(5).topLeft() + QPoint(1, 1)), kNoTable);
}

// Rewrites the game folder's layout in a fixed form: `chairs` chairs (8 or 100) of 8 x 8 pixels
// in rows of ten, chair i at (8 * (i % 10) + 10, 7 * (i / 10) + 5).
void WriteFixedLayout(const QString& folder, int chairs)
{
    // These lengths are what picks the form when the file is read: 408 bytes for eight chairs,
    // 4456 for a hundred.
    const std::size_t size = chairs == 8 ? 408 : 4456;
    // The chair rectangles follow the 56-byte head and one 16-byte name rectangle per chair: 56 +
    // 16 x 8 = 184 and 56 + 16 x 100 = 1656.
    const std::size_t chairRects = chairs == 8 ? 184 : 1656;
    std::vector<std::uint8_t> b(size, 0);
    // The file starts with its own size, low byte first: 408 is 0x198, stored as 0x98 and 0x01.
    // The reader refuses a fixed form whose size word differs from its length.
    b[0] = size & 0xFF;
    b[1] = size >> 8;
    // The 408-byte form needs 1 in its second word; the 4456-byte form takes any value there.
    b[2] = 1;
    for (int i = 0; i < chairs; ++i)
    {
        // Chair 57 comes to left = 8 x 7 + 10 = 66 and top = 7 x 5 + 5 = 40. The last chair, 99,
        // ends at (90, 75), so the whole block stays inside a cell of 100 x 80.
        const std::uint32_t left = 8 * (i % 10) + 10;
        const std::uint32_t top = 7 * (i / 10) + 5;
        // Right and bottom are exclusive, so left + 8 is also the left edge of the next chair in
        // the row. The neighbour check in the test below depends on there being no gap.
        const std::uint32_t r[4] = {left, top, left + 8, top + 7};
        for (int k = 0; k < 4; ++k)
            testing::Put32(b, chairRects + 16 * i + 4 * k, r[k]);
    }
    std::ofstream(folder.toStdString() + "/GameSet.dll", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST_F(TableFrameTest, ChairsOfEveryLayoutForm)
{
    struct Case
    {
        const char* name;
        // How many chairs the file describes, apart from chairCount, which is how many InitTables
        // is told to use.
        int fileChairs;
        WORD chairCount;
        WORD chair;
    };
    // Chair 7 is the last of its file and has no neighbour to the right. Chair 57 sits inside a
    // row, so the next chair must be found beside it.
    const Case cases[] = {{"eight chairs, version 1", 8, 8, 7}, {"one hundred chairs", 100, 100, 57}};
    ASSERT_NE(frame.Create(nullptr, QRect(0, 0, 400, 160), 1, &sink), nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Overwrites the layout in the shared "game" folder. The InitTables call after it has to
        // read the file again for the new form to count.
        WriteFixedLayout(dir.path() + "/game", c.fileChairs);
        ASSERT_EQ(frame.InitTables(4, c.chairCount, "game", 0), kInitTablesOk);
        platform::qttest::Flush();
        // Two pixels right of and one below the chair's top left corner; for chair 57 that is (68,
        // 41) in the cell of table 3.
        const QPoint at =
            frame.CellRect(3).topLeft() + QPoint(8 * (c.chair % 10) + 12, 7 * (c.chair / 10) + 6);
        EXPECT_EQ(frame.ChairAt(at), c.chair);
        // Six pixels further on is exactly the next chair's left edge, 74 for chair 57. There is
        // no such chair at the end of a row of ten or after the file's last chair.
        const bool last = c.chair % 10 == 9 || c.chair + 1 >= c.fileChairs;
        EXPECT_EQ(frame.ChairAt(at + QPoint(6, 0)), last ? kNoTable : c.chair + 1);
    }
    // The same hundred chairs with only three in use: chairs above the count are never hit.
    ASSERT_EQ(frame.InitTables(4, 3, "game", 0), kInitTablesOk);
    // The point (68, 6) is inside chair 7, which the file does describe, but only chairs 0 to 2
    // are in use.
    EXPECT_EQ(frame.ChairAt(frame.CellRect(0).topLeft() + QPoint(8 * 7 + 12, 6)), kNoTable);
}

TEST_F(TableFrameTest, MouseSequencesSendTheirEvents)
{
    struct Case
    {
        const char* name;
        // Takes the test object, so each case can combine Click, Mouse and ChairPoint as it needs.
        std::function<void(TableFrameTest&)> act;
        // The complete list in order, each entry as event code, table and chair, with -1 for none.
        // The cases show 0 for a left click, 1 for a right click and 12 for a double click or a
        // left click made while the right button is held.
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"left click on a chair",
         [](TableFrameTest& t) { t.Click(Qt::LeftButton, t.ChairPoint(2, 1), t.ChairPoint(2, 1)); },
         {"0:2:1"}},
        {"left press and release on another chair",
         [](TableFrameTest& t) { t.Click(Qt::LeftButton, t.ChairPoint(2, 0), t.ChairPoint(2, 1)); },
         {}},
        {"double click on a chair",
         [](TableFrameTest& t)
         {
             // Qt reports the first click of a double click as an ordinary press and release, so
             // its "0" event comes before the "12".
             t.Click(Qt::LeftButton, t.ChairPoint(1, 2), t.ChairPoint(1, 2));
             t.Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, t.ChairPoint(1, 2), Qt::LeftButton);
             // A move and a release follow while the button is still down from the double click.
             // Neither may add a second "0" or "12".
             t.Mouse(QEvent::MouseMove, Qt::NoButton, t.ChairPoint(1, 2), Qt::LeftButton);
             t.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, t.ChairPoint(1, 2), Qt::NoButton);
         },
         {"0:1:2", "12:1:2"}},
        {"right click on a table outside its chairs",
         [](TableFrameTest& t)
         {
             // The corner of a cell is outside its chairs: the event names the table and gives -1
             // as the chair.
             const QPoint p = t.frame.CellRect(3).topLeft() + QPoint(2, 2);
             t.Click(Qt::RightButton, p, p);
         },
         {"1:3:-1"}},
        {"right click beside the last table",
         [](TableFrameTest& t)
         {
             // 150 pixels from the left of cell 8 is the second column of the last row, where no
             // table stands. A right click there is still sent, with -1 for both table and chair.
             const QPoint p = t.frame.CellRect(8).topLeft() + QPoint(150, 5);
             t.Click(Qt::RightButton, p, p);
         },
         {"1:-1:-1"}},
        {"left click while the right button holds a chair",
         [](TableFrameTest& t)
         {
             // The right button stays down on chair 0 while the left one is pressed and released
             // on chair 2. That gives a "12" for chair 2 and no "0", and the right button's own
             // click still completes on chair 0.
             t.Mouse(QEvent::MouseButtonPress, Qt::RightButton, t.ChairPoint(4, 0), Qt::RightButton);
             t.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, t.ChairPoint(4, 2),
                     Qt::RightButton | Qt::LeftButton);
             t.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, t.ChairPoint(4, 2), Qt::RightButton);
             t.Mouse(QEvent::MouseButtonRelease, Qt::RightButton, t.ChairPoint(4, 0), Qt::NoButton);
         },
         {"12:4:2", "1:4:0"}},
        {"right released on another chair",
         [](TableFrameTest& t) { t.Click(Qt::RightButton, t.ChairPoint(4, 0), t.ChairPoint(4, 1)); },
         {}},
    };
    // One window serves all the cases, so what a case leaves behind would reach the next one.
    Open();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the sink for each case, because the move that ends the case before goes through
        // the same sink.
        sink.events.clear();
        c.act(*this);
        EXPECT_EQ(sink.events, c.expected);
        // Move away so that the next case starts from no hovered table.
        Mouse(QEvent::MouseMove, Qt::NoButton, QPoint(-5, -5), Qt::NoButton);
    }
}

TEST_F(TableFrameTest, PressHighlightsTheChairAndReleaseClearsIt)
{
    Open();
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, ChairPoint(6, 1), Qt::LeftButton);
    // The press sets the highlighted chair by itself, with no mouse move before it.
    EXPECT_EQ(frame.Table(6)->GetHoverChair(), 1);
    EXPECT_TRUE(frame.Table(6)->IsPressed());
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, ChairPoint(6, 1), Qt::NoButton);
    // The release clears the highlight although the pointer is still over the chair. kNoTable also
    // stands for "no chair" here.
    EXPECT_EQ(frame.Table(6)->GetHoverChair(), kNoTable);
    EXPECT_FALSE(frame.Table(6)->IsPressed());
    Mouse(QEvent::MouseMove, Qt::NoButton, ChairPoint(7, 2), Qt::NoButton);
    EXPECT_EQ(frame.Table(7)->GetHoverChair(), 2);
    // Moving straight from one table to another must clear the old table's highlight as well as
    // set the new one.
    Mouse(QEvent::MouseMove, Qt::NoButton, ChairPoint(8, 0), Qt::NoButton);
    EXPECT_EQ(frame.Table(7)->GetHoverChair(), kNoTable);
    EXPECT_EQ(frame.Table(8)->GetHoverChair(), 0);
}

TEST_F(TableFrameTest, WheelAndEnsureVisibleStayInsideTheContent)
{
    Open(40); // 10 rows of 80 in a 160-pixel window: 640 pixels to scroll
    // Sends a wheel turn as an angle delta, in which 120 is one notch; negative values scroll down
    // the list.
    const auto wheel = [&](int delta)
    {
        QWheelEvent event(QPointF(5, 5), frame.viewport()->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(frame.viewport(), &event);
    };
    wheel(-120);
    // One notch moves 60 pixels, less than one 80-pixel row.
    EXPECT_EQ(frame.ScrollPosition(), 60);
    // Three notches back would be 180 pixels from position 60; the position stops at 0.
    wheel(360);
    EXPECT_EQ(frame.ScrollPosition(), 0);
    // A hundred notches ask for 6000 pixels and stop at 10 x 80 - 160 = 640.
    wheel(-120 * 100);
    EXPECT_EQ(frame.ScrollPosition(), 640);
    // At 640 the first eight rows are above the window, so its top left table is 8 x 4 = 32.
    EXPECT_EQ(frame.TableAt(QPoint(1, 1)), 32) << "hit tests follow the scroll position";

    // Coming from the end of the list, table 0 is out of view and has to be scrolled back.
    EXPECT_TRUE(frame.EnsureVisible(0));
    EXPECT_GE(frame.CellRect(0).top(), 0);
    EXPECT_TRUE(frame.EnsureVisible(39));
    EXPECT_LE(frame.CellRect(39).bottom(), frame.viewport()->height());
    // Indices end at 39, so there is no table to bring into view.
    EXPECT_FALSE(frame.EnsureVisible(40));
}

// The scroll bar's thumb reads as the thumb: darker than the groove around it, at the top of
// the groove at the top of the list and at its bottom at the list's end (the plain style drew a
// light thumb over most of a darker groove, so the dark rest looked like a thumb upside down).
TEST_F(TableFrameTest, ScrollBarThumbStandsWhereTheListIs)
{
    // The extra 20 pixels of width make room for the bar beside four columns. The height of 200
    // against 240 pixels of content leaves 40 to scroll.
    ASSERT_NE(frame.Create(nullptr, QRect(0, 0, 4 * TableLook::kCellW + 20, 2 * TableLook::kCellH + 40), 1, &sink),
              nullptr);
    ASSERT_EQ(frame.InitTables(12, 3, "game.exe", 0), kInitTablesOk); // 3 rows in a window for 2
    frame.show();
    platform::qttest::Flush();
    QScrollBar* bar = frame.verticalScrollBar();
    // The callback handles waiting events before it compares, so the frame has had the chance to
    // take over the bar's value.
    testing::ExpectThumbReadsAsTheThumb(bar, [&] {
        platform::qttest::Flush();
        EXPECT_EQ(frame.ScrollPosition(), bar->value());
    });
}

// The scroll bar shows as soon as the tables outgrow the window and hides once they fit again,
// without waiting for a size change: at the first show and when the room's table count changes.
TEST_F(TableFrameTest, ScrollBarFollowsTheTableCountAtOnce)
{
    ASSERT_NE(frame.Create(nullptr, QRect(0, 0, 4 * TableLook::kCellW + 20, 2 * TableLook::kCellH), 1, &sink),
              nullptr);
    // The window is shown before it has any tables and keeps its size from then on, so only the
    // table count can make the bar appear or go.
    frame.show();
    platform::qttest::Flush();
    QScrollBar* bar = frame.verticalScrollBar();
    // The counts switch the bar on, off, on and off again. Eight is the exact fit: 2 rows of 80
    // pixels in a window 160 high.
    for (const WORD tables : {40, 4, 12, 8})
    {
        SCOPED_TRACE(tables);
        ASSERT_EQ(frame.InitTables(tables, 3, "game.exe", 0), kInitTablesOk);
        platform::qttest::Flush();
        const bool outgrown = tables > 8; // 4 columns, 2 rows
        EXPECT_EQ(bar->isVisible(), outgrown);
        EXPECT_EQ(bar->maximum() > 0, outgrown);
        if (outgrown)
        {
            bar->setValue(bar->maximum()); // the bar moves the tables
            platform::qttest::Flush();
            EXPECT_EQ(frame.ScrollPosition(), bar->maximum());
            // QRect::bottom() is the last row of pixels inside the rectangle, hence the - 1: at
            // the end of the list the last table closes flush with the window.
            EXPECT_EQ(frame.CellRect(tables - 1).bottom(), frame.viewport()->height() - 1);
        }
    }
}

TEST_F(TableFrameTest, ChangesRepaintOnlyTheirCell)
{
    Open();
    CClientUserManager users;
    const tagUserData record = testing::MakeUser(7, "ann");
    IUserItem* ann = users.AddUser(&record);

    // Chair numbers end at 99 even for storing, so 100 is refused.
    EXPECT_FALSE(frame.SetUserItem(2, 100, ann, 0));
    EXPECT_FALSE(frame.SetUserItem(9, 0, ann, 0)) << "no such table";
    // Chair 5 is stored although the tables use three chairs, and GetUserItem gives back the same
    // pointer.
    EXPECT_TRUE(frame.SetUserItem(2, 5, ann, 0)) << "kept even above the chair count";
    EXPECT_EQ(frame.GetUserItem(2, 5), ann);
    frame.repaints.clear();

    // From here to the comparison each real change has to add exactly one rectangle, that of its
    // own cell.
    EXPECT_TRUE(frame.SetUserItem(5, 1, ann, 1));
    frame.SetPlaying(6, true);
    frame.SetPlaying(6, true); // no change, no repaint
    frame.SetLocked(7, true);
    // Compares the whole list, so a second repaint for the same table, a larger rectangle or
    // another order would fail too.
    EXPECT_EQ(frame.repaints, (std::vector<QRect>{frame.CellRect(5), frame.CellRect(6), frame.CellRect(7)}));
    EXPECT_TRUE(frame.IsPlaying(6));
    EXPECT_TRUE(frame.IsLocked(7));
    // Asking about a table that does not exist gives false.
    EXPECT_FALSE(frame.IsLocked(70));

    // Until users are shown only forced repaints go through.
    frame.SetRedraw(false);
    // Cleared after SetRedraw, so that a repaint caused by the switch itself is not counted.
    frame.repaints.clear();
    // The `false` makes this an unforced request, which is dropped while users are hidden.
    frame.InvalidateTable(3, false);
    EXPECT_TRUE(frame.repaints.empty());
    // A change of the playing state forces its repaint, because the table's picture changes
    // whether or not users are shown.
    frame.SetPlaying(3, true);
    EXPECT_EQ(frame.repaints, std::vector<QRect>{frame.CellRect(3)});
}

TEST_F(TableFrameTest, DestroyForgetsTablesButKeepsTheAnonymousMode)
{
    Open();
    // Set before Destroy, so the checks below can tell what survives it: tables and window go,
    // this mode stays.
    frame.SetAllTablesMode(1);
    EXPECT_TRUE(frame.Table(4)->IsAnonymous());
    frame.Destroy();
    EXPECT_EQ(frame.GetTableCount(), 0);
    EXPECT_EQ(frame.GetTableState(0), nullptr);
    EXPECT_EQ(frame.GetHwnd(), nullptr);
    EXPECT_EQ(frame.GetAllTablesMode(), 1);
    EXPECT_FALSE(frame.FlashTable(0));
}

// Pixel at (x, y) of table `table`'s cell in a full paint of the area.
QColor CellPixel(CTableFrame& frame, WORD table, int x, int y)
{
    // Paints into an image instead of grabbing the window, so the result does not depend on the
    // window being shown.
    QImage image(frame.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    frame.PaintArea(painter, image.rect());
    // The painter has to finish before the image is read.
    painter.end();
    // The image is as large as the viewport, so the cell must be scrolled into view; the tests
    // that call this use tables of the first row.
    return image.pixelColor(frame.CellRect(table).topLeft() + QPoint(x, y));
}

TEST_F(TableFrameTest, DrawingShowsPlayingTablesLocksAndReadyMarks)
{
    Open();
    CClientUserManager users;
    const tagUserData ready = testing::MakeUser(1, "ready", 1, USER_READY);
    IUserItem* user = users.AddUser(&ready);
    ASSERT_TRUE(frame.SetUserItem(0, 0, user, 0));
    // The same ready user sits at both tables, so the playing state set next is the only
    // difference between them.
    ASSERT_TRUE(frame.SetUserItem(1, 0, user, 0));
    frame.SetPlaying(1, true);
    frame.SetLocked(2, true);

    // A point inside the ready mark: 8 pixels left of the chair's right edge and 2 below its top.
    const QPoint readyAt(TableLook::kChairs[0].right - 10 + 2, TableLook::kChairs[0].top + 2);
    EXPECT_EQ(CellPixel(frame, 0, readyAt.x(), readyAt.y()), QColor(0xFF, 0xD0, 0x00)) << "ready mark";
    EXPECT_EQ(CellPixel(frame, 1, 45, 45), QColor(0xA0, 0x20, 0x20)) << "playing table picture";
    EXPECT_NE(CellPixel(frame, 1, readyAt.x(), readyAt.y()), QColor(0xFF, 0xD0, 0x00))
        << "no ready mark while playing";
    // The lock is placed by its lower right corner. (97, 77) is its last pixel and (98, 78) shows
    // the background again.
    EXPECT_EQ(CellPixel(frame, 2, 97, 77), QColor(0x00, 0x00, 0xFF)) << "lock ends at its anchor";
    EXPECT_EQ(CellPixel(frame, 2, 98, 78), QColor(0x20, 0x80, 0x40));

    // Without shown users the chair is empty; the lock stays.
    frame.SetRedraw(false);
    EXPECT_EQ(CellPixel(frame, 0, readyAt.x(), readyAt.y()), QColor(0x20, 0x80, 0x40));
    EXPECT_EQ(CellPixel(frame, 2, 97, 77), QColor(0x00, 0x00, 0xFF));
}

// The columns of table `table`'s cell that hold name pixels (the fixture's red), as the first
// and last column relative to the cell; {-1, -1} when there are none.
std::pair<int, int> NameColumns(CTableFrame& frame, WORD table, int top, int bottom)
{
    QImage image(frame.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    frame.PaintArea(painter, image.rect());
    painter.end();
    const QRect cell = frame.CellRect(table);
    std::pair<int, int> columns{-1, -1};
    // Goes through the columns from left to right, so the first hit gives the left end of the name
    // and the last hit its right end.
    for (int x = 0; x < cell.width(); ++x)
        for (int y = top; y <= bottom; ++y)
        {
            const QColor c = image.pixelColor(cell.left() + x, cell.top() + y);
            // The limits are loose enough to take in the softened edges of the letters. The green
            // cell background, with a red part of 0x20, stays out.
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110)
            {
                // The first column is set once and the last one moves along: hits in columns 10,
                // 11 and 14 give {10, 14}.
                columns = {columns.first < 0 ? x : columns.first, x};
                break;
            }
        }
    return columns;
}

// A name that fits its seat's rectangle shows whole; a longer one takes the room beside the
// rectangle up to a few pixels before the next seat's name and ends there with an ellipsis,
// inside the cell, instead of being cut at both ends or running into the next name.
TEST_F(TableFrameTest, SeatNamesShowWholeOrEndWithAnEllipsis)
{
    Open();
    CClientUserManager users;
    QFont font; // as the area draws its tables
    font.setPixelSize(12);
    // Measures with the size the area draws in; with another size the expected widths would not
    // match the drawn ones.
    const QFontMetrics metrics(font);
    const struct
    {
        const char* name;
        bool whole;
    } cases[] = {{"ab", true}, {"a_nickname_much_longer_than_seat", false}};
    // Counts on over both cases and both chairs, so no two users share an id.
    DWORD id = 1;
    for (const auto& c : cases)
    {
        for (WORD chair = 0; chair < 2; ++chair)
        {
            SCOPED_TRACE(std::string(c.name) + " on chair " + std::to_string(chair));
            const tagUserData data = testing::MakeUser(id++, c.name);
            IUserItem* user = users.AddUser(&data);
            ASSERT_TRUE(frame.SetUserItem(0, chair, user, 0));
            const LayoutRect& seat = TableLook::kChairs[chair];
            // Looks at the strip of 12 pixels below the chair, where the fixture puts the names.
            const auto [first, last] = NameColumns(frame, 0, seat.bottom, seat.bottom + 12);
            ASSERT_GE(first, 0) << "no name drawn";
            const int drawn = last - first + 1;
            // This is the advance width, which includes the blank space around the letters. The
            // drawn pixels can be slightly narrower, hence the 3 pixels allowed below.
            const int wanted = metrics.horizontalAdvance(QString::fromLatin1(c.name));
            if (c.whole)
                EXPECT_GE(drawn, wanted - 3) << "cut: " << drawn << " of " << wanted << " pixels";
            else
            {
                EXPECT_LT(drawn, wanted);
                // Together with the check before it this sets both limits: shorter than the full
                // name, yet wider than the seat.
                EXPECT_GT(drawn, seat.right - seat.left) << "the room beside the seat was not used";
            }
            // The two seats' names share a row: neither reaches the other's rectangle.
            const LayoutRect& next = TableLook::kChairs[1 - chair];
            // Chair 0 is the left one of the pair, so its name must end before the other rectangle
            // begins; for chair 1 the check is turned round.
            if (chair == 0)
                EXPECT_LT(last, next.left);
            else
                EXPECT_GT(first, next.right);
            EXPECT_LT(last, TableLook::kCellW);
            // Empties the chair, so that the next round measures its own name and not this one.
            ASSERT_TRUE(frame.SetUserItem(0, chair, nullptr, 0));
        }
    }
}

// The room's own tables of the land game (its layout file and picture from the installation):
// a 20-letter nickname on every chair ends with an ellipsis beside its chair. It does not run
// over the table between the side seats, and the table number shows as without players.
TEST(TableFrameLand, LongNamesKeepOffTheTableAndItsNumber)
{
    const std::string program = platform::ProgramFolder();
    // The real game files need not be there. Without them the test is skipped rather than failed.
    if (!QFile::exists(QString::fromStdString(program + "/land/GameSet.dll")))
        GTEST_SKIP() << "no land table files beside the test";
    ProbedFrame frame;
    RecordingSink sink;
    frame.SetLibraryFolder(program);
    ASSERT_NE(frame.Create(nullptr, QRect(0, 0, 400, 400), 1, &sink), nullptr);
    ASSERT_EQ(frame.InitTables(4, 3, "land.exe", 0), kInitTablesOk);
    ASSERT_TRUE(frame.SetRedraw(true));
    // Paints the whole area and returns only the cell of table 0, so positions in the picture are
    // positions in the layout.
    const auto paint = [&]
    {
        QImage image(frame.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        frame.PaintArea(painter, image.rect());
        painter.end();
        return image.copy(frame.CellRect(0));
    };
    // Taken before anyone sits down; the later picture is compared with it pixel by pixel.
    const QImage empty = paint();
    CClientUserManager users;
    for (WORD chair = 0; chair < 3; ++chair)
    {
        const tagUserData data = testing::MakeUser(chair + 1, "AbcdefghijKlmnopqrst");
        ASSERT_TRUE(frame.SetUserItem(0, chair, users.AddUser(&data), 0));
    }
    const QImage seated = paint();
    // Without this check the count below would also be 0 if no name were drawn at all.
    ASSERT_NE(seated, empty) << "no names drawn";
    // The land layout: the table number in (60, 72)-(120, 86); the side seats' names in
    // (0, 76)-(52, 92) and (128, 76)-(180, 92), the table between them.
    const QRect number(60, 72, 60, 14);
    // The gap between the two name rectangles: from x = 52 to 128, 76 pixels wide, in the names'
    // own rows.
    const QRect between(52, 76, 128 - 52, 16);
    int changed = 0;
    for (int y = 0; y < seated.height(); ++y)
        for (int x = 0; x < seated.width(); ++x)
            if (seated.pixel(x, y) != empty.pixel(x, y) && (number.contains(x, y) || between.contains(x, y)))
                ++changed;
    EXPECT_EQ(changed, 0) << "names drawn over the table or its number";
}

// Pixels of the caption colour (white in the fixture) inside a table's caption rectangle.
int CaptionPixels(CTableFrame& frame, WORD table)
{
    QImage image(frame.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    frame.PaintArea(painter, image.rect());
    painter.end();
    // The fixture's caption rectangle, moved from the cell's corner to where the cell is in the
    // viewport.
    const QRect caption = QRect(30, 0, 40, 10).translated(frame.CellRect(table).topLeft());
    int white = 0;
    // QRect::bottom() and right() are the last pixels inside, so both loops include them.
    for (int y = caption.top(); y <= caption.bottom(); ++y)
        for (int x = caption.left(); x <= caption.right(); ++x)
            white += image.pixelColor(x, y).lightness() > 200 ? 1 : 0;
    return white;
}

TEST_F(TableFrameTest, AnonymousModeHidesTableNumbersButNotCaptions)
{
    Open();
    // Table numbers are shown counting from one: index 1 reads as 2.
    EXPECT_GT(CaptionPixels(frame, 1), 0) << "\"- 2 -\"";
    frame.SetAllTablesMode(1);
    EXPECT_EQ(CaptionPixels(frame, 1), 0);
    // Writes straight into the table's state, limited to 64 characters with the final zero. No
    // repaint is needed, because CaptionPixels paints afresh on each call.
    std::snprintf(frame.GetTableState(1)->caption, 64, "%s", "VIP");
    EXPECT_GT(CaptionPixels(frame, 1), 0);
}

TEST_F(TableFrameTest, FlashRunsToItsEndAndRefusesMissingChairs)
{
    Open();
    // Three chairs have the indices 0 to 2, so 3 is the first one to be refused; in the same way 9
    // is the first missing table.
    EXPECT_FALSE(frame.FlashChair(1, 3)) << "above the chair count";
    EXPECT_FALSE(frame.FlashTable(9));
    ASSERT_TRUE(frame.FlashChair(1, 2));
    // Cleared after the flash has started, so the wait counts what comes later: two repaints for
    // each of the 18 steps, 36 in all. The steps of 2 x k ms for k = 1 to 18 add up to 2 x 171 =
    // 342 ms, so the limit of five seconds leaves room for a slow machine.
    frame.repaints.clear();
    // 19 frames, 2 x k ms apart: about 342 ms in all.
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return frame.repaints.size() >= 2 * 18; },
                                            std::chrono::seconds(5)));
    // A flash that ran on one table does not keep another table from starting its own.
    EXPECT_TRUE(frame.FlashTable(0));
}

TEST_F(TableFrameTest, CreateAtShowsOnlyWithTheVisibleStyle)
{
    CTableFrame hidden;
    // With the style 0 the window is made but stays hidden. CreateAt is given no sink and still
    // returns the area itself.
    EXPECT_EQ(hidden.CreateAt(0, 0, 0, 50, 50, 2, nullptr), &hidden);
    EXPECT_TRUE(hidden.isHidden());
    CTableFrame shown;
    shown.CreateAt(0x10000000, 0, 0, 50, 50, 2, nullptr);
    EXPECT_FALSE(shown.isHidden());
    ITableCtrl* made = CreateTableCtrl();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetHwnd(), nullptr) << "no window before Create";
    ReleaseTableCtrl(made);
    // Releasing null is allowed and does nothing a caller has to guard against.
    ReleaseTableCtrl(nullptr);

    // An area whose parent window went first is not freed twice.
    auto* parent = new QWidget;
    ITableCtrl* child = CreateTableCtrl();
    RecordingSink sink;
    ASSERT_NE(child->Create(parent, QRect(0, 0, 50, 50), 1, &sink), nullptr);
    // A QWidget deletes its child widgets, so the area is already gone when it is released on the
    // next line.
    delete parent;
    ReleaseTableCtrl(child);
}

TEST(TableFrameScreenshot, RoomWithThirtyTables)
{
    const std::string library = platform::ProgramFolder();
    CTableFrame frame;
    frame.SetLibraryFolder(library);
    RecordingSink sink;
    ASSERT_NE(frame.Create(nullptr, QRect(0, 0, 760, 520), 1, &sink), nullptr);
    // The land game's files are required here: without them this test fails, while the one above
    // skips.
    ASSERT_EQ(frame.InitTables(30, 3, "land.exe", 0), kInitTablesOk) << "the land game's table look is built";
    ASSERT_TRUE(frame.SetRedraw(true));
    CClientUserManager users;
    const char* names[] = {"张三", "李四", "王小二", "赵六六六六六", "小明", "Annabelle", "老王", "钱七"};
    for (WORD t = 0; t < 30; ++t)
    {
        for (WORD c = 0; c < 3; ++c)
        {
            // Leaves every fourth seat empty, counted over all tables: seat 3 is chair 0 of table
            // 1, seat 7 is chair 1 of table 2.
            if ((t * 3 + c) % 4 == 3)
                continue;
            // Runs from 100 to 189 with no repeats, since each table takes up three numbers.
            const DWORD id = 100 + t * 3 + c;
            // The names are UTF-8 in this source but are handed to the user record as GBK bytes.
            const std::string gbk = platform::QStringToGbk(QString::fromUtf8(names[id % 8]));
            const tagUserData d =
                testing::MakeUser(id, gbk.c_str(), id % 2, (t % 3 == 0) ? USER_READY : USER_SEATED);
            ASSERT_TRUE(frame.SetUserItem(t, c, users.AddUser(&d), t == 4 ? 1 : 0));
        }
        // Tables 1, 6, 11 and so on play, while 2, 9, 16 and 23 are locked. Table 16 is both, so
        // the picture also shows the two marks together.
        frame.SetPlaying(t, t % 5 == 1);
        frame.SetLocked(t, t % 7 == 2);
    }
    std::snprintf(frame.GetTableState(9)->caption, 64, "%s", "VIP");
    platform::qttest::Flush();
    // Passes when the picture has been saved; how the room looks is left to whoever opens it.
    EXPECT_TRUE(platform::qttest::SaveScreenshot(frame, "room", "table_area_30"));
}

} // namespace
} // namespace room
