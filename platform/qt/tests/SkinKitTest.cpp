/*
 * Checks the skin kit at two levels. The fixture tests write a small package into a temporary
 * folder and load it into a kit of their own, so colours, sizes and places can be compared with
 * exact numbers; some add pictures to the folder later. The menu and package tests use the shared
 * instance with the real package, and the placement table needs no kit at all. Colour adjustment
 * is state of a kit that reaches its palette, pictures and skinned windows together, so tests that
 * change it also check or restore the neutral values (0, 100, 0).
 */
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"

#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace
{

// A small package: a button with four state pictures, a numbered family and a dialog.
class SkinFixture : public ::testing::Test
{
protected:
    // The pictures are written before Load, and a failed ASSERT here keeps the test body from
    // running on half a package.
    void SetUp() override
    {
        // Each section is one skin. `picture=b` on a button is the stem of four state pictures,
        // while the dialog's `frame` is a file name as it stands; `[level#]` serves numbered names
        // without a section of their own.
        ASSERT_TRUE(folder.Write("skin.ini",
                                 "[palette]\n"
                                 "text=#102030\n"
                                 "accent=#ff0000\n"
                                 "[btn]\nrole=button\npicture=b\nslice=3,3,3,3\nsize=60,24\n"
                                 "[level#]\nrole=static\ncolor=#00ff00\n"
                                 "[level7]\nrole=static\ncolor=#0000ff\n"
                                 "[dlg]\nrole=dialog\npicture=frame\nslice=4,20,4,4\nclient=2,20,2,2\n"
                                 "item7=b_normal,-2,-2,0\n"));
        for (const char* state : {"b_normal", "b_hover", "b_pressed", "b_disabled", "frame"})
            ASSERT_TRUE(SavePicture(state, Qt::red));
        ASSERT_TRUE(kit.Load(QString::fromStdString(folder.Path())));
    }

    bool SavePicture(const char* name, QColor colour)
    {
        // One flat colour, so a test can read a single pixel anywhere to tell which picture it
        // got.
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(colour);
        return image.save(QString::fromStdString(folder / (std::string(name) + ".png")));
    }

    // Declared before the kit, so the kit is destroyed first, while its folder still exists.
    testkit::TempFolder folder{"skinkit"};
    platform::SkinKit kit;
};

} // namespace

TEST_F(SkinFixture, NumberedNamesFallBackToTheirStem)
{
    struct Case
    {
        const char* name;
        const char* section; // null: unknown
    };
    // An exact name wins, so level7 has its own section, while level12 drops its digits and lands
    // on `level#`. "level" has no digits to drop, "btn3" has no `btn#` to land on, and "7" leaves
    // no stem.
    const Case cases[] =
        {
            {"btn", "btn"},      {"level7", "level7"}, {"level12", "level#"}, {"level", nullptr},
            {"7", nullptr},      {"btn3", nullptr},    {"", nullptr},         {"level#", "level#"},
            {"LEVEL7", nullptr}, // names are case-sensitive, as the callers spell them
        };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const platform::SkinEntry* e = kit.Find(c.name);
        // An unknown name gives null, so callers have to test the result before reading the entry.
        if (!c.section)
            EXPECT_EQ(e, nullptr);
        else
        {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->name, QString(c.section));
        }
    }
}

TEST_F(SkinFixture, ButtonsGetTheirStatePicturesAndSize)
{
    QPushButton button("确定");
    EXPECT_TRUE(kit.SkinWindow(&button, platform::SkinKind::Button, "btn"));
    // The states are rules of one style sheet, so Qt switches pictures by itself and the kit does
    // not have to watch the button.
    const QString sheet = button.styleSheet();
    for (const char* state : {"b_normal.png", "b_hover.png", "b_pressed.png", "b_disabled.png"})
        EXPECT_TRUE(sheet.contains(state)) << state;
    EXPECT_TRUE(sheet.contains(":hover"));
    EXPECT_TRUE(sheet.contains(":disabled"));
    // The button was given no size of its own; 60 x 24 is the section's `size`.
    EXPECT_EQ(button.size(), QSize(60, 24));
    EXPECT_EQ(platform::SkinKit::SkinNameOf(&button), QString("btn"));

    // The style really draws: the red picture shows in the grabbed button.
    button.show();
    // The point (30, 2) is half way along the top, within the 3 pixel edge that `slice` sets.
    const QImage shot = button.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(30, 2)).red(), 255);
}

TEST_F(SkinFixture, UnknownNamesGetThePlainStyleOfTheirKind)
{
    QPushButton button;
    // False says that the name was not found, not that the widget was left alone: it still gets a
    // style.
    EXPECT_FALSE(kit.SkinWindow(&button, platform::SkinKind::Button, "no_such_skin"));
    EXPECT_FALSE(button.styleSheet().isEmpty()) << "a plain button style, not none";
    EXPECT_TRUE(button.styleSheet().contains("#ff0000")) << "plain styles use the palette";
    // A null widget is refused with false, even under a name that exists.
    EXPECT_FALSE(kit.SkinWindow(nullptr, platform::SkinKind::Button, "btn"));

    // A kit whose Load failed can still be used: it finds no names but styles windows plainly, so
    // a lost package does not leave them bare.
    platform::SkinKit empty;
    EXPECT_FALSE(empty.Load(QString::fromStdString(folder / "missing")));
    QWidget w;
    EXPECT_FALSE(empty.SkinWindow(&w, platform::SkinKind::Dialog, "dlg"));
    EXPECT_FALSE(w.styleSheet().isEmpty());
}

TEST_F(SkinFixture, PicturesStayInsideThePackage)
{
    EXPECT_FALSE(kit.Picture("frame").isNull());
    // A name has to be a plain file stem. Those with a slash or dots are turned away although a
    // picture called `frame` exists; "missing" is well formed but has no file.
    for (const char* bad : {"../skin/frame", "sub/frame", "/etc/frame", "..", "", "missing"})
    {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(kit.PicturePath(bad).isEmpty());
        EXPECT_TRUE(kit.Picture(bad).isNull());
    }
    QImage target(16, 16, QImage::Format_ARGB32);
    target.fill(Qt::white);
    QPainter p(&target);
    // The target rectangle comes first, then the source: the picture covers pixels 4 to 11 each
    // way, so (6, 6) turns red.
    EXPECT_TRUE(kit.DrawImage(p, "frame", QRect(4, 4, 8, 8), QRect(0, 0, 8, 8)));
    // Aimed at the corner that (1, 1) lies in, so the white pixel below also shows that a failed
    // call draws nothing.
    EXPECT_FALSE(kit.DrawImage(p, "missing", QRect(0, 0, 4, 4), QRect(0, 0, 4, 4)));
    // Painting has to end before the pixels are read.
    p.end();
    EXPECT_EQ(QColor(target.pixel(6, 6)), QColor(Qt::red));
    EXPECT_EQ(QColor(target.pixel(1, 1)), QColor(Qt::white));
}

TEST_F(SkinFixture, HighDpiScreensGetTheTwiceRendering)
{
    // Written after Load, so the kit has to look for the file when the picture is asked for. Blue
    // against the red 1x picture tells which of the two was used.
    QImage big(16, 16, QImage::Format_ARGB32);
    big.fill(Qt::blue);
    ASSERT_TRUE(big.save(QString::fromStdString(folder / "frame@2x.png")));
    const QPixmap sharp = kit.Picture("frame", 2.0);
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    // 16 pixels at a ratio of 2 take up 8 on screen, so layouts made for the 1x picture still fit.
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(8, 8)) << "same size on screen, twice the pixels";
    EXPECT_EQ(sharp.toImage().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(kit.Picture("frame", 1.0).devicePixelRatio(), 1.0);
    EXPECT_EQ(kit.Picture("b_normal", 2.0).devicePixelRatio(), 1.0) << "no 2x rendering: the 1x one";
}

TEST_F(SkinFixture, DrawItemsAreShownHiddenAndGivenOtherPictures)
{
    QWidget dialog;
    dialog.resize(200, 100);
    ASSERT_TRUE(kit.SkinWindow(&dialog, platform::SkinKind::DialogBackground, "dlg"));
    // Items are child labels named by their number in the skin, which is how a test or a window
    // can find one.
    auto* item = dialog.findChild<QLabel*>("landSkinItem7");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(platform::SkinKit::IsDrawItemVisible(&dialog, 7)) << "hidden by the skin";
    // The item line gives -2, -2 for an 8 x 8 picture in a 200 x 100 window: 200 - 2 - 8 = 190 and
    // 100 - 2 - 8 = 90. The last 0 in the line hides it.
    EXPECT_EQ(item->geometry(), QRect(190, 90, 8, 8)) << "negative places count from the right and bottom";
    EXPECT_TRUE(kit.SetDrawItemVisible(&dialog, 7, true));
    EXPECT_TRUE(platform::SkinKit::IsDrawItemVisible(&dialog, 7));
    ASSERT_TRUE(SavePicture("other", Qt::green));
    EXPECT_TRUE(kit.SetDrawItemPicture(&dialog, 7, "other"));
    EXPECT_EQ(item->pixmap().toImage().pixelColor(1, 1), QColor(Qt::green));
    // A turn of 120 degrees would make green blue, so a pixel that stays green shows that the item
    // was left out of the recolouring.
    kit.AdjustColor(120, 100, 0); // a restyle keeps the changed picture, in its own colours (a face)
    EXPECT_EQ(item->pixmap().toImage().pixelColor(1, 1), QColor(Qt::green));
    // Setting the picture again while an adjustment is active must not tint it either.
    EXPECT_TRUE(kit.SetDrawItemPicture(&dialog, 7, "other"));
    EXPECT_EQ(item->pixmap().toImage().pixelColor(1, 1), QColor(Qt::green));
    kit.AdjustColor(0, 100, 0);
    // Each refusal has its own cause: no such picture, no such item in the skin, no window.
    EXPECT_FALSE(kit.SetDrawItemPicture(&dialog, 7, "missing"));
    EXPECT_FALSE(kit.SetDrawItemPicture(&dialog, 8, "other"));
    EXPECT_FALSE(kit.SetDrawItemVisible(nullptr, 7, true));
}

TEST_F(SkinFixture, ClientRectLeavesTheFrameOut)
{
    QWidget dialog;
    dialog.resize(200, 100);
    EXPECT_EQ(platform::SkinKit::ClientRect(&dialog), QRect(0, 0, 200, 100)) << "unskinned: the whole window";
    ASSERT_TRUE(kit.SkinWindow(&dialog, platform::SkinKind::DialogBackground, "dlg"));
    // The four `client` numbers are left, top, right and bottom margins: 200 - 2 - 2 = 196 wide
    // and 100 - 20 - 2 = 78 high.
    EXPECT_EQ(platform::SkinKit::ClientRect(&dialog), QRect(2, 20, 196, 78));
}

TEST_F(SkinFixture, AdjustColorRecoloursSkinnedWindowsAndClamps)
{
    QWidget label;
    // False because the name is unknown, yet the kit remembers the window: the restyle check below
    // relies on that.
    ASSERT_TRUE(kit.SkinWindow(&label, platform::SkinKind::Static, "unknown_but_plain") == false);
    EXPECT_TRUE(label.styleSheet().contains("#102030"));
    kit.AdjustColor(180, 100, 0);
    // The first value is an angle on the colour wheel: red at 0 plus 180 is cyan.
    EXPECT_EQ(kit.Color("accent").name(), QString("#00ffff")) << "red turned half way round the wheel";
    EXPECT_FALSE(label.styleSheet().contains("#102030")) << "skinned windows are restyled";
    kit.AdjustColor(9999, -5, 500); // clamped to 180, 0, 100
    // Full lightness gives white whatever the hue and saturation are.
    EXPECT_EQ(kit.Color("accent").name(), QString("#ffffff"));
    kit.AdjustColor(0, 100, 0);
    // Adjustments start from the package's palette, not from the last result; white could not be
    // turned back into red.
    EXPECT_EQ(kit.Color("accent").name(), QString("#ff0000")) << "the neutral values give the palette back";
    EXPECT_EQ(kit.Color("no_such_colour"), QColor(Qt::black));
}

TEST_F(SkinFixture, AdjustColorRecoloursPicturesToo)
{
    // Kept to compare with later: the path itself changes while an adjustment is active.
    const QString original = kit.PicturePath("frame");
    QPushButton button;
    ASSERT_TRUE(kit.SkinWindow(&button, platform::SkinKind::Button, "btn"));
    QObject owner;
    int told = 0;
    kit.AddColourListener(&owner, [&] { ++told; });
    {
        QObject gone;
        // A listener lives as long as its owner, and this owner dies at the end of the block. If
        // it were still called it would add 100, so `told` would not be 1.
        kit.AddColourListener(&gone, [&] { told += 100; });
    }
    kit.AdjustColor(120, 100, 0); // red turns green
    EXPECT_EQ(told, 1) << "the listener of a window still there, once";
    QImage red(2, 2, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // Recoloured works on an image handed in, so windows can match pictures that are not in the
    // package.
    EXPECT_EQ(kit.Recoloured(red).pixelColor(1, 1).name(), QString("#00ff00")) << "a picture of a window's own";
    // Under an adjustment the path leads to a recoloured copy on disk, because style sheets refer
    // to pictures by file.
    const QString tinted = kit.PicturePath("frame");
    EXPECT_NE(tinted, original);
    EXPECT_EQ(kit.Picture("frame").toImage().pixelColor(0, 0).name(), QString("#00ff00"));
    // Read straight from the file, past the kit, so no recolouring can hide a changed original.
    EXPECT_EQ(QImage(original).pixelColor(0, 0), QColor(Qt::red)) << "the package itself is untouched";
    // Compares the folder of the copies rather than one file, since the sheet names several
    // pictures from it.
    EXPECT_TRUE(button.styleSheet().contains(QFileInfo(kit.PicturePath("b_normal")).path()))
        << "skinned buttons use the recoloured pictures";
    kit.AdjustColor(0, 100, 0);
    // Going back to neutral is a change too, so listeners are told again.
    EXPECT_EQ(told, 2);
    EXPECT_EQ(kit.Recoloured(red).pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(kit.PicturePath("frame"), original) << "neutral values give the package's pictures back";
    // A path kept from before the change is therefore stale: ask PicturePath again after each
    // adjustment.
    EXPECT_FALSE(QFile::exists(tinted)) << "the recoloured copies are gone";
}

// A menu opened at the cursor stands within the screen's free area, at the cursor where there is
// room and on the side of it that has room where there is not.
TEST(PopupPlace, KeepsAMenuInsideTheFreeAreaOnTheSideThatHasRoom)
{
    struct Case
    {
        const char* name;
        QPoint point;
        QSize size;
        // An invalid rectangle means that no area is known; the point is then returned as it is.
        QRect area;
        QPoint expected;
    };
    const QRect screen(0, 0, 1366, 768);
    const QRect besideRightPanel(0, 0, 1300, 768); // a panel 66 pixels wide at the right edge
    // Each axis is settled alone. At x 1141 a width of 225 ends exactly at 1366 and fits; at 1300
    // it does not, so the menu goes to 1300 - 225 = 1075. A point at 1340 on the panel is first
    // brought back to the area's edge at 1300, which gives 1075 as well. In the area starting at
    // 100, neither 300 + 400 nor 300 - 400 fits, so the menu starts at 100.
    const Case cases[] = {
        {"room right and below: at the point", {1000, 223}, {225, 128}, screen, {1000, 223}},
        {"exactly fits at the right edge", {1141, 223}, {225, 128}, screen, {1141, 223}},
        {"no room on the right: leftwards", {1300, 223}, {225, 128}, screen, {1075, 223}},
        {"no room beside the panel: leftwards", {1200, 223}, {225, 128}, besideRightPanel, {975, 223}},
        {"no room below: upwards", {600, 700}, {225, 128}, screen, {600, 572}},
        {"the corner: leftwards and upwards", {1360, 760}, {225, 128}, screen, {1135, 632}},
        {"a point on the panel: back inside", {1340, 100}, {225, 128}, besideRightPanel, {1075, 100}},
        {"no room either way: at the left edge", {300, 100}, {400, 50}, QRect(100, 0, 450, 600), {100, 100}},
        {"wider than the area: at its left edge", {500, 100}, {700, 50}, QRect(40, 0, 600, 600), {40, 100}},
        {"no area known: the point", {1300, 700}, {225, 128}, QRect(), {1300, 700}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QPoint at = platform::SkinKit::PopupPlace(c.point, c.size, c.area);
        EXPECT_EQ(at, c.expected);
        // A menu wider than the area cannot lie inside it, and without an area there is nothing to
        // lie inside; those two cases are checked by position alone.
        if (c.area.isValid() && c.size.width() <= c.area.width())
            EXPECT_TRUE(c.area.contains(QRect(at, c.size)));
    }
}

// The skinned menu goes where PopupPlace puts it: opened near the screen's lower right corner, it
// stands on the screen, left of and above the point, instead of sliding over it to the edge.
TEST(PopupPlace, TrackPopupMenuOpensOnTheSideThatHasRoom)
{
    platform::SkinKit& kit = platform::SkinKit::Instance();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // bottomRight() is the last pixel inside the area, so the point is on the screen with just 10
    // pixels to its right and below, too few for the menu.
    const QPoint point = area.bottomRight() - QPoint(10, 10);
    QMenu menu;
    menu.addAction(QStringLiteral("昵称：电脑玩家1[点击复制]"));
    menu.addAction(QStringLiteral("积分：0，赢：0，输：0，和：0"));
    menu.addAction(QStringLiteral("胜率：0，逃跑率：0"));
    // Stays invalid until the timer has seen a popup, which is how the check after the call tells
    // that the menu opened.
    QRect shown;
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, &poll,
                     [&]
                     {
                         QWidget* popup = QApplication::activePopupWidget();
                         // Waits for up to 2000 ticks of 5 ms, about ten seconds, then goes on to
                         // close the menu so that the call below can return.
                         if (!popup && ++ticks < 2000)
                             return;
                         poll.stop();
                         if (popup)
                             shown = popup->geometry();
                         menu.close();
                     });
    // Started before TrackPopupMenu, since nothing after that call runs until the menu has closed.
    poll.start(5);
    (void)kit.TrackPopupMenu(menu, "More_Menu", point);
    ASSERT_TRUE(shown.isValid()) << "the menu did not open";
    EXPECT_TRUE(area.contains(shown)) << shown.x() << ", " << shown.y() << ", " << shown.width() << " x "
                                      << shown.height();
    // right() is the last column the menu covers, so it may touch the point's own column but not
    // pass it.
    EXPECT_LE(shown.right(), point.x()) << "over the point it opened at";
    EXPECT_LE(shown.bottom(), point.y()) << "over the point it opened at";
}

// The package built into the program folder has every skin name the desktop windows ask for,
// and every picture it names exists at 1x and 2x: a typo fails here, not on a player's screen.
TEST(SkinPackage, CoversTheNamesTheWindowsUse)
{
    platform::SkinKit& kit = platform::SkinKit::Instance();
    // Stops here without a package; otherwise each name below would fail for the same reason.
    ASSERT_TRUE(kit.IsLoaded()) << "skin package missing in " << kit.Folder().toStdString();
    const char* names[] = {
        // room and match windows
        "Room_dialog",
        "childdialog",
        "tab_wnd_dialog",
        "Optimization_info1",
        "Optimization_info_bg",
        "Optimization_enter",
        "Optimization_detail",
        "Optimization_ranking",
        "level4",
        "linkstatic2",
        "linkstatic5",
        "Loading_ani_big",
        "Loading_ani",
        "More_Menu",
        "room_btn_more",
        "room_btn_set",
        "room_btn_join",
        "Tab_Button_Close",
        "room_btn_normal_prop",
        "room_btn_gm_op2",
        "room_btn_gm_op",
        "Room_static",
        "user_listctrl",
        "private_chat_dlg",
        "room_set_dlg",
        "static_blue",
        "dialog_logo",
        "apply_rule_dialog",
        // lobby and its panels
        "maindialog",
        "maindialog_full",
        "dialog_ext",
        "page_dialog",
        "dialog_nonmax",
        "IM_Chat_Dialog",
        "pAccount_dialog",
        "linkstatic",
        "static_blue_link",
        "static_blue_bold",
        "static_black",
        "Tab_Page_Up",
        "Tab_Page_Down",
        "Tab_Button",
        "Left_Tab_Button",
        "Set_Tab_Button",
        "left_table_bk_wnd",
        "List_dialog",
        "tree_button_r",
        "tree_button_r_enter",
        "tree_button_a",
        "hide_show_btn",
        "systemset_btn",
        "system_skin_btn",
        "skin_Modify_dlg",
        "skin_Modify_button3",
        "slider_hug",
        "slider_saturation",
        "slider_lightness",
        "search_bar_dialog",
        "search_edit",
        "search_btn",
        "LobbyTips_Wnd",
        "exit_tips_dlg",
        "message_BK_dlg",
        "WebView_back",
        "WebView_forward",
        "WebView_Refresh",
        "WebView_MainPage",
        "Loading_ani_small",
        "textdefault",
        "downloadstatus",
        "Chat_Box_dlg",
        "chat_btn_color",
        "chat_btn_face",
        "chat_btn_trumpet",
        "chat_btn_fireworks",
        "chat_btn_screen",
        "chat_btn_send",
        // message boxes
        "Alertine_dialog",
        "Alertine_button",
        "Alertine_button_cancel",
        "Alertine_text",
        // the individual-info panel
        "individual_dlg", "player_photo", "user_name", "name_edit", "name_static", "user_labour", "user_pack_info",
        "user_mail_info", "user_mail_tip", "sys_mune", "btn_register", "btn_enter", "Limitstatic", "VisitorLogon_ani",
    };
    // Goes on after a failure, so one run lists all the absent names. Find also accepts numbered
    // names through a `#` section, so such a name need not have a section of its own.
    for (const char* name : names)
        EXPECT_NE(kit.Find(name), nullptr) << name;

    // Pictures the windows draw by name.
    QStringList needed = {"user.boy.head",     "user.girl.head",  "user.boy.face",     "user.girl.face",
                          "user.default.face", "alertine.info",   "alertine.question", "alertine.warning",
                          "alertine.error",    "tree.select.bar", "tree.overbar.bar",  "tree.sub.icon",
                          "tree.add.icon",     "room_banner",     "loading_ring",      "tab_marker",
                          "icon_guild",        "icon_pack",       "icon_mail"};
    for (const char* state : {"free", "sit", "ready", "lookon", "play", "offline", "gm", "guest", "male",
                              "female", "male.m", "female.m"})
        needed << QString("room.userlist.%1").arg(state);
    for (int n = 1; n <= 9; ++n)
        needed << QString("room.userlist.star%1").arg(n);
    for (int n = 1; n <= 5; ++n)
        needed << QString("room.userlist.match%1").arg(n);
    // Goes through the package itself, so a new section has its pictures checked without a change
    // here.
    for (const QString& name : kit.Names())
    {
        const platform::SkinEntry* e = kit.Find(name);
        for (const auto& [number, item] : e->items)
            needed << item.picture;
        // A section may set only colours or a size; its items have already been added above.
        if (e->picture.isEmpty())
            continue;
        // For these roles the entry holds a stem: `b` stands for b_normal, b_hover, b_pressed and
        // b_disabled, and all four have to exist. Other roles name one picture directly.
        if (e->role == "button" || e->role == "tab")
            for (const char* state : {"_normal", "_hover", "_pressed", "_disabled"})
                needed << e->picture + state;
        else
            needed << e->picture;
    }
    // A picture used by several sections is in the list more than once; that costs a repeated
    // check and nothing else.
    for (const QString& picture : needed)
    {
        SCOPED_TRACE(picture.toStdString());
        EXPECT_FALSE(kit.PicturePath(picture).isEmpty());
        // Asks for the 2x file under its own name: Picture falls back to the 1x rendering without
        // a word, so a check through it would not notice the gap.
        EXPECT_FALSE(kit.PicturePath(picture + "@2x").isEmpty()) << "high-DPI rendering";
    }
}
