// The quick-match windows: the quick-match table's picture, strict hit test, cursor and drawing;
// the information window's rule text, texts and layout.
#include "room/windows/QuickMatchInfo.h"
#include "room/windows/QuickMatchTable.h"
#include "room/windows/tests/TableFixture.h"

#include "room/core/RoomTypes.h"
#include "room/window/MatchRankPanel.h"

#include "platform/qt/testing/QtTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace room
{
namespace
{

using testing::RecordingSink;

// A 40 × 30 picture: red at (0, 0), blue elsewhere.
void WritePicture(const QString& path)
{
    // The 40 × 30 size leaves even margins in a 200 × 100 table, so the centred position comes out
    // in whole pixels.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 0xFF));
    image.setPixelColor(0, 0, QColor(0xFF, 0, 0));
    // The format is named because the .sdk suffix tells QImage nothing about it. A failed save
    // ends only this helper, but the fatal failure still keeps gtest from running a test body
    // after SetUp.
    ASSERT_TRUE(image.save(path, "PNG"));
}

// Sends one mouse event straight to the widget and returns once it is handled, so a test can check
// the outcome on the next line without showing a window or running an event loop.
void Mouse(QWidget& widget, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    // Qt reports the buttons still held after the event: a press includes its own button, a
    // release no longer does, and a move here is made with none held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button,
                      type == QEvent::MouseMove ? Qt::NoButton : held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Gives each test its own library folder with one picture for the game "land", and a 200 × 100
// table wired to a recording sink. No picture is loaded yet, so a test can check the table before
// and after loading.
class QuickMatchTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("land"));
        WritePicture(dir.path() + "/land/Match.sdk");
        table.SetLibraryFolder(library);
        ASSERT_NE(table.Create(nullptr, QRect(0, 0, 200, 100), CTableAntiCheating::kControlId, &sink), nullptr);
    }

    // The order of these members matters. The library path is read from dir, so dir has to be
    // built first. Destruction runs backwards: the table goes before the sink it points to, and
    // the folder is removed last.
    QTemporaryDir dir;
    std::string library = dir.path().toStdString();
    RecordingSink sink;
    CTableAntiCheating table;
};

// Checks the path rule by itself first, then loading. A name with a slash or backslash gives an
// empty path, so it can't lead out of the library folder, while a missing or empty name falls back
// to that folder.
TEST_F(QuickMatchTable, ThePictureComesFromTheGamesFolderBesideTheLibrary)
{
    const struct
    {
        const char* exe;
        std::string path; // empty: refused
    } cases[] = {
        {"land.exe", library + "/land/Match.sdk"},
        {"land", library + "/land/Match.sdk"},      // programs here carry no extension
        {"a.b.exe", library + "/a.b/Match.sdk"},    // up to the last dot
        {".exe", library + "/Match.sdk"},           // an empty name: the library folder itself
        {nullptr, library + "/Match.sdk"},
        {"../land.exe", ""},
        {"x/land.exe", ""},
        {"x\\land.exe", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.PicturePath(c.exe), c.path) << (c.exe ? c.exe : "(null)");

    // This name has no separator, so the load fails for want of a file and not because the name is
    // refused. The table must stay as it was created.
    EXPECT_FALSE(table.LoadPicture("other.exe")) << "no such folder";
    EXPECT_FALSE(table.HasPicture());
    EXPECT_EQ(table.Background(), QColor(0, 0, 0)) << "nothing changed";
    ASSERT_TRUE(table.LoadPicture("land.exe"));
    EXPECT_EQ(table.Background(), QColor(0xFF, 0, 0)) << "the picture's pixel (0, 0)";
    // The table is 200 × 100, so the left edge is (200 - 40) / 2 = 80 and the top is (100 - 30) /
    // 2 = 35.
    EXPECT_EQ(table.PictureRect(), QRect(80, 35, 40, 30)) << "centred at its own size";
    EXPECT_FALSE(table.LoadPicture("../land.exe"));
    EXPECT_TRUE(table.HasPicture()) << "a failed load keeps the picture";
    EXPECT_EQ(table.Background(), QColor(0xFF, 0, 0));
}

// A point counts when 80 < x < 120 and 35 < y < 65. QRect's own strict contains() would not do
// here: its right() is 80 + 40 - 1 = 119, so it would refuse x = 119, which has to join.
TEST_F(QuickMatchTable, OnlyAReleaseStrictlyInsideThePictureAsksForAnySeat)
{
    const struct
    {
        QPoint at;
        bool joins;
    } cases[] = {
        {{80, 50}, false},  // left edge
        {{81, 50}, true},   // one pixel inside
        {{119, 50}, true},
        {{120, 50}, false}, // right edge
        {{100, 35}, false}, // top edge
        {{100, 36}, true},
        {{100, 64}, true},
        {{100, 65}, false}, // bottom edge
        {{5, 5}, false},
    };
    // The same point lies well inside the picture once that is loaded, so only the missing picture
    // can keep the sink empty here.
    Mouse(table, QEvent::MouseButtonRelease, Qt::LeftButton, {100, 50});
    EXPECT_TRUE(sink.events.empty()) << "no picture yet";
    ASSERT_TRUE(table.LoadPicture("land"));
    for (const auto& c : cases)
    {
        sink.events.clear();
        Mouse(table, QEvent::MouseButtonPress, Qt::LeftButton, c.at);
        Mouse(table, QEvent::MouseButtonRelease, Qt::LeftButton, c.at);
        // The whole list is compared, so a press that reported something by itself, or a release
        // that reported twice, would fail as well.
        EXPECT_EQ(sink.events, c.joins ? std::vector<std::string>{"4:-1:-1"} : std::vector<std::string>{})
            << c.at.x() << "," << c.at.y();
    }
    sink.events.clear();
    Mouse(table, QEvent::MouseButtonRelease, Qt::RightButton, {100, 50});
    EXPECT_TRUE(sink.events.empty()) << "the right button";

    // The cursor follows the same strict test as the click: the left edge itself, x = 80, already
    // takes the hand away again.
    Mouse(table, QEvent::MouseMove, Qt::NoButton, {100, 50});
    EXPECT_EQ(table.cursor().shape(), Qt::PointingHandCursor);
    Mouse(table, QEvent::MouseMove, Qt::NoButton, {80, 50});
    EXPECT_EQ(table.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(QuickMatchTable, DrawsTheBannerAndThePictureOnThePicturesBackground)
{
    ASSERT_TRUE(table.LoadPicture("land"));
    // Resizing after the load shows that the rectangles follow the current size: the picture moves
    // to (1000 - 40) / 2 = 480 and (300 - 30) / 2 = 135, and the 800 wide banner to (1000 - 800) /
    // 2 = 100.
    table.resize(1000, 300);
    // grab() renders a widget that was never shown. The coordinates below are image pixels, which
    // match widget coordinates only at a device pixel ratio of 1.
    const QImage shot = table.grab().toImage();
    EXPECT_EQ(table.BannerRect(), QRect(100, 42, 800, 80));
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(0xFF, 0, 0)) << "background";
    EXPECT_EQ(shot.pixelColor(100, 42), QColor(0x2B, 0x67, 0x9E)) << "the banner's border";
    // The last pixel inside the rectangle: 100 + 800 - 1 = 899 and 42 + 80 - 1 = 121.
    EXPECT_EQ(shot.pixelColor(899, 121), QColor(0x2B, 0x67, 0x9E));
    EXPECT_EQ(shot.pixelColor(110, 50), QColor(0x1E, 0x5D, 0x98)) << "inside the banner";
    EXPECT_EQ(shot.pixelColor(500, 150), QColor(0, 0, 0xFF)) << "the picture, centred";
    EXPECT_EQ(shot.pixelColor(480, 135), QColor(0xFF, 0, 0)) << "its own corner";
    bool white = false; // the hint in the band from 30 to 60 pixels below the banner's top
    // One row through the text is searched for a single fully white pixel, so the check doesn't
    // depend on the font or on where a letter falls. Half-covered edge pixels are blends and don't
    // count.
    for (int x = 100; x < 900 && !white; ++x)
        white = shot.pixelColor(x, 42 + 45) == QColor(Qt::white);
    EXPECT_TRUE(white);
}

// Stands in a suite of its own because gtest doesn't let TEST and TEST_F share a suite name, and
// the fixture would already have created its table with a sink.
TEST(QuickMatchTableCreate, ANullSinkIsRefused)
{
    CTableAntiCheating table;
    EXPECT_EQ(table.Create(nullptr, QRect(), CTableAntiCheating::kControlId, nullptr), nullptr);
    EXPECT_EQ(table.LastError(), "接口查询失败，无法创建游戏桌子！");
}

// ---- the information window

TEST(QuickMatchRule, TheRuleTextKeepsItsBlanksAndShowsLineBreaksAsStars)
{
    // Builds the deeply nested case below without writing out 70 opening and 70 closing tags.
    const auto Repeat = [](std::string_view part, int times)
    {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += part;
        return text;
    };
    // A bare {} means the part is missing, which is not the same as an empty string. The root's
    // own text and ST keep their blanks, while CV1 trades a blank for "@" and a line break for
    // "*", so "x y\nz" becomes "x@y*z".
    const struct
    {
        const char* name;
        std::string text;
        std::optional<std::string> first, second, cv1, cv2;
    } cases[] = {
        {"all parts", "<M>a b<ST>c d</ST><CV1>x y\nz</CV1><CV2>w</CV2></M>", "a b", "c d", "x@y*z", "w"},
        {"line break in the own text", "<M>one\ntwo</M>", "one*two", {}, {}, {}},
        {"empty elements count as missing", "<M><ST></ST><CV1></CV1></M>", {}, {}, {}, {}},
        {"code page 936 bytes pass", "<M>" + Gbk("每局 淘汰") + "</M>", Gbk("每局 淘汰"), {}, {}, {}},
        {"empty", "", {}, {}, {}, {}},
        {"not XML", "just a rule", {}, {}, {}, {}},
        {"no root element", "<!-- x -->", {}, {}, {}, {}},
        {"attributes are not part of the format", "<M a=\"1\">x</M>", {}, {}, {}, {}},
        {"nested deeper than the XML reader allows", "<M>x" + Repeat("<a>", 70) + Repeat("</a>", 70) + "</M>", {},
         {}, {}, {}},
    };
    for (const auto& c : cases)
    {
        const QuickMatchRule rule = ReadQuickMatchRule(c.text);
        EXPECT_EQ(rule.first, c.first) << c.name;
        EXPECT_EQ(rule.second, c.second) << c.name;
        // CV1 lands at index 0 and CV2 at index 1.
        EXPECT_EQ(rule.rank[0], c.cv1) << c.name;
        EXPECT_EQ(rule.rank[1], c.cv2) << c.name;
    }
    // The start record's field: text up to its first zero byte.
    char field[1024] = {};
    std::memcpy(field, "<M>x</M>", 8);
    // The view covers all 1024 bytes, 8 of text and 1016 zeros, so the reader itself has to find
    // the end.
    EXPECT_EQ(ReadQuickMatchRule(std::string_view(field, sizeof field)).first, "x");
}

TEST(QuickMatchInfoLayout, PlacesTheButtonTextsAndPanelByWidthAndTextLength)
{
    // The rows fit W = 12.5 + 25 × (length / 2), with length capped at 80 and halved as an
    // integer: 20 and 21 both give 262.5. The texts start at (cx - 140 - W) / 2, cut to whole
    // pixels, so 1200 and 262.5 give 398. The button stands at two thirds of the width unless the
    // texts reach further: with W = 1012.5 they end at 1036.25, which pushes it to 1036.
    const struct
    {
        int cx, length;
        QRect join, panel, first;
    } cases[] = {
        // W = 262.5: the button at two thirds of the width, the texts from 398 to 660.
        {1200, 20, {800, 40, 140, 51}, {86, 96, 1027, 526}, {398, 53, 262, 24}},
        {1200, 21, {800, 40, 140, 51}, {86, 96, 1027, 526}, {398, 53, 262, 24}}, // halves count
        // 100 bytes count as 80: W = 1012.5.
        {1200, 100, {1036, 40, 140, 51}, {86, 96, 1027, 526}, {23, 53, 1012, 24}},
        // Narrower than the panel: it starts at 0.
        {800, 0, {533, 40, 140, 51}, {0, 96, 1027, 526}, {323, 53, 12, 24}},
    };
    for (const auto& c : cases)
    {
        const QuickMatchInfoLayout layout = ComputeQuickMatchInfoLayout(c.cx, c.length);
        EXPECT_EQ(layout.join, c.join) << c.cx << " " << c.length;
        EXPECT_EQ(layout.panel, c.panel) << c.cx << " " << c.length;
        EXPECT_EQ(layout.first, c.first) << c.cx << " " << c.length;
        // The second text shares the first one's left edge and width and differs only in its top,
        // so the table needs no column for it.
        EXPECT_EQ(layout.second, QRect(c.first.left(), 80, c.first.width(), 24)) << c.cx << " " << c.length;
    }
}

// A rank source with nothing to show. The lists are handed out by reference, so the view has to
// outlive the windows that use it; the test declares it before them.
struct FakeRankView final : IMatchRankView
{
    DWORD GetGameId() override { return 1; }
    BYTE GetRoomKind() override { return 1; }
    const std::vector<std::vector<std::uint8_t>>& GetRankTop() override { return lists; }
    const std::vector<std::vector<std::uint8_t>>& GetRankDetail() override { return lists; }
    bool OpenLobbyUrl(DWORD, DWORD, bool) override { return false; }
    std::vector<std::vector<std::uint8_t>> lists;
};

TEST(QuickMatchInfo, TheRuleTextFillsTheTextsAndThePanelOnlyInMatchKindRooms)
{
    FakeRankView view;
    const std::string rule = "<M>" + Gbk("每局 三人") + "<ST>" + Gbk("前三名有奖") + "</ST><CV1>a\nb</CV1><CV2>c</CV2></M>";

    CMacht_YouHua other;
    // isHidden() is used because these windows are never shown: isVisible() would be false for
    // every control, while isHidden() tells whether the control itself was hidden.
    other.SetMatchInfo(&view, rule, false);
    EXPECT_FALSE(other.Panel()->isHidden()) << "the panel is shown in any case";
    EXPECT_TRUE(other.FirstText().empty());
    EXPECT_TRUE(other.Control(CMacht_YouHua::IdFirst)->isHidden());

    // A fresh window, so nothing left by the first call can pass for a result of this one.
    CMacht_YouHua info;
    info.resize(1200, 700);
    info.SetMatchInfo(&view, rule, true);
    EXPECT_EQ(info.FirstText(), Gbk("每局 三人"));
    EXPECT_EQ(info.SecondText(), Gbk("前三名有奖"));
    // The longer text decides, counted in bytes: five characters of two bytes are 10, against 4 ×
    // 2 + 1 = 9 for the first text with its blank.
    EXPECT_EQ(info.TextLength(), 10);
    EXPECT_FALSE(info.Control(CMacht_YouHua::IdFirst)->isHidden());
    EXPECT_TRUE(info.Control(CMacht_YouHua::IdSecond)->isHidden()) << "nothing shows the second static";
    EXPECT_EQ(info.Panel()->GetRuleLineCount(), 2) << "the second ranking line follows the first's parts";
    EXPECT_EQ(info.Control(CMacht_YouHua::IdJoin)->geometry(), QRect(800, 40, 140, 51));

    int joins = 0;
    info.SetJoinHandler([&] { ++joins; });
    // The cast is unchecked, so IdJoin has to stay a push button. click() runs the handler before
    // it returns.
    static_cast<QPushButton*>(info.Control(CMacht_YouHua::IdJoin))->click();
    EXPECT_EQ(joins, 1);
}

// A null text means "leave this one alone": it keeps what it showed but adds nothing to the
// length, so the layout follows only the texts given in the latest call.
TEST(QuickMatchInfo, SetTextsCountsOnlyTheGivenTextsUpTo80Bytes)
{
    CMacht_YouHua info;
    info.resize(1200, 700);
    const std::string long100(100, 'x');
    info.SetTexts(long100.c_str(), "ab");
    EXPECT_EQ(info.TextLength(), 80);
    EXPECT_EQ(info.Control(CMacht_YouHua::IdFirst)->geometry(), QRect(23, 53, 1012, 24));
    info.SetTexts(nullptr, "abc");
    EXPECT_EQ(info.TextLength(), 3) << "the first text was not given";
    EXPECT_EQ(info.FirstText(), long100) << "kept";
    EXPECT_EQ(info.SecondText(), "abc");
    // Twenty bytes bring the width back from 1012 to 262. The second text is not given here, yet
    // its rectangle moves along with the first.
    info.SetTexts(std::string(20, 'y').c_str(), nullptr);
    EXPECT_EQ(info.Control(CMacht_YouHua::IdFirst)->geometry(), QRect(398, 53, 262, 24));
    EXPECT_EQ(info.Control(CMacht_YouHua::IdSecond)->geometry(), QRect(398, 80, 262, 24));
}

} // namespace
} // namespace room
