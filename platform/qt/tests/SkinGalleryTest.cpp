// The skin package on the windows of a room, drawn offscreen for a reviewer, with pixel checks.
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

using platform::SkinKind;

namespace
{

// Margins keep greys and near-greys out: (60, 90, 70) passes with 90 > 80 on both sides, (128,
// 128, 128) does not.
bool IsGreenish(QColor c)
{
    return c.green() > c.red() + 20 && c.green() > c.blue() + 10;
}

// Wider margins than for green, so orange does not count: (200, 60, 50) passes, (200, 150, 50)
// fails because 200 is not above 210.
bool IsReddish(QColor c)
{
    return c.red() > c.green() + 60 && c.red() > c.blue() + 60;
}

} // namespace

TEST(SkinGallery, RoomWindowsWearTheirSkins)
{
    auto& kit = platform::SkinKit::Instance();
    ASSERT_TRUE(kit.IsLoaded());

    QWidget tabWindow;
    tabWindow.setObjectName("tabWindow");
    tabWindow.resize(900, 520);
    // Skinned before the children are placed, because ClientRect below depends on the frame the
    // skin gives this window.
    kit.SkinWindow(&tabWindow, SkinKind::Dialog, "tab_wnd_dialog");
    const int right = tabWindow.width();
    struct Button
    {
        const char* caption;
        const char* skin;
        int x;
    };
    // Places count from the right edge: at a width of 900, quick join stands at x 740 and the
    // close button at 882.
    const Button buttons[] = {{"常用道具", "room_btn_normal_prop", right - 302},
                              {"快速加入", "room_btn_join", right - 160},
                              {"设置", "room_btn_set", right - 220},
                              {"更多", "room_btn_more", right - 78},
                              {"", "Tab_Button_Close", right - 18}};
    QPushButton* join = nullptr;
    for (const Button& b : buttons)
    {
        auto* button = new QPushButton(QString::fromUtf8(b.caption), &tabWindow);
        // The skin name doubles as object name, so a button can be told apart in the widget tree.
        button->setObjectName(b.skin);
        kit.SkinWindow(button, SkinKind::Button, b.skin);
        // Comparing with a std::string compares the text; two `const char*` would compare
        // addresses. The close button sits 2 pixels lower than the rest.
        button->move(b.x, b.skin == std::string("Tab_Button_Close") ? 4 : 2);
        if (b.skin == std::string("room_btn_join"))
            join = button;
    }
    auto* roomText = new QLabel("斗地主 · 新手场 一区", &tabWindow);
    roomText->setObjectName("roomText");
    kit.SkinWindow(roomText, SkinKind::Static, "Room_static");
    roomText->setGeometry(12, 4, 300, 18);

    // The area inside the skin's frame, in the window's own coordinates, so children placed by it
    // do not cover the frame.
    const QRect client = platform::SkinKit::ClientRect(&tabWindow);
    auto* room = new QWidget(&tabWindow);
    room->setObjectName("room");
    room->setGeometry(client.x(), client.y(), client.width() - 250, client.height());
    kit.SkinWindow(room, SkinKind::Dialog, "Room_dialog");

    auto* users = new QWidget(&tabWindow);
    users->setObjectName("users");
    // QRect::right() is the last column inside, not one past it. With a client area from 0 to 899
    // the room covers 0 to 649 and this panel 651 to 898, so a one pixel gap stays between them.
    users->setGeometry(client.right() - 248, client.y(), 248, client.height());
    kit.SkinWindow(users, SkinKind::Dialog, "childdialog");
    auto* list = new QTableWidget(4, 3, users);
    list->setObjectName("userList");
    kit.SkinWindow(list, SkinKind::List, "user_listctrl");
    // The 40 pixels left free at the bottom hold the search box, which starts 34 above the panel's
    // lower edge and is 24 high.
    list->setGeometry(platform::SkinKit::ClientRect(users).adjusted(4, 4, -4, -40));
    list->setHorizontalHeaderLabels({"", "昵称", "积分"});
    list->verticalHeader()->hide();
    list->setAlternatingRowColors(true);
    list->setColumnWidth(0, 28);
    const char* rows[][3] = {{"room.userlist.play", "东方不败", "1280"},
                             {"room.userlist.ready", "小李飞刀", "960"},
                             {"room.userlist.sit", "青山绿水", "512"},
                             {"room.userlist.gm", "管理员", "0"}};
    for (int r = 0; r < 4; ++r)
    {
        auto* icon = new QTableWidgetItem;
        // The first column has a picture and no text; its name in `rows` is a picture of the
        // package, not a file path.
        icon->setData(Qt::DecorationRole, kit.Picture(rows[r][0]));
        list->setItem(r, 0, icon);
        list->setItem(r, 1, new QTableWidgetItem(QString::fromUtf8(rows[r][1])));
        list->setItem(r, 2, new QTableWidgetItem(QString::fromUtf8(rows[r][2])));
    }
    auto* search = new QLineEdit("输入昵称查找", users);
    search->setObjectName("search");
    kit.SkinWindow(search, SkinKind::Edit, "search_edit");
    search->setGeometry(8, users->height() - 34, 232, 24);

    tabWindow.show();
    // The room starts with item 100 shown and 111 hidden. The test swaps them as a ready room
    // would, so the grabbed picture shows the emblem.
    EXPECT_TRUE(platform::SkinKit::IsDrawItemVisible(room, 100)) << "loading picture until the room is ready";
    EXPECT_FALSE(platform::SkinKit::IsDrawItemVisible(room, 111));
    EXPECT_TRUE(kit.SetDrawItemVisible(room, 100, false));
    EXPECT_TRUE(kit.SetDrawItemVisible(room, 111, true));
    EXPECT_FALSE(kit.SetDrawItemVisible(room, 5, true)) << "the skin has no item 5";
    platform::qttest::Flush();

    // Taken after the swap and the Flush. The probes below use widget coordinates as pixel
    // coordinates, which agree at a device pixel ratio of 1.
    const QImage shot = tabWindow.grab().toImage();
    platform::qttest::SaveScreenshot(tabWindow, "skin", "room_windows");
    // The room's geometry is relative to the window, as the grabbed picture is, so no further
    // mapping is needed.
    const QPoint feltProbe = room->geometry().topLeft() + QPoint(40, 200);
    EXPECT_TRUE(IsGreenish(shot.pixelColor(feltProbe))) << "the room lies on felt";
    // The same point is read again after the recolouring; move both together or the comparison at
    // the end loses its meaning.
    EXPECT_TRUE(IsReddish(shot.pixelColor(join->geometry().center() + QPoint(0, 6)))) << "quick join is red";
    const QLabel* emblem = room->findChild<QLabel*>("landSkinItem111");
    ASSERT_NE(emblem, nullptr);
    // Both centres are in the room's coordinates. QRect::center() rounds down for even sizes, so a
    // difference of a pixel each way is rounding, not a misplaced emblem.
    const QPoint offset = emblem->geometry().center() - platform::SkinKit::ClientRect(room).center();
    EXPECT_LE(offset.manhattanLength(), 2) << "the emblem is centred";

    // The lobby's green preset recolours the whole skin, pictures included.
    kit.AdjustColor(-126, 57, 7);
    platform::qttest::Flush();
    const QImage green = tabWindow.grab().toImage();
    platform::qttest::SaveScreenshot(tabWindow, "skin", "room_windows_recoloured");
    // The kit is shared by the whole process, so the neutral values go back before the last check;
    // later tests would otherwise get recoloured pictures.
    kit.AdjustColor(0, 100, 0);
    EXPECT_NE(green.pixelColor(join->geometry().center() + QPoint(0, 6)),
              shot.pixelColor(join->geometry().center() + QPoint(0, 6)));
}

TEST(SkinGallery, MenusAndBoxesOfTheLobby)
{
    auto& kit = platform::SkinKit::Instance();
    QMenu menu;
    menu.addAction("查看资料");
    QAction* chat = menu.addAction("私聊");
    menu.addAction("邀请加入")->setEnabled(false);
    menu.addSeparator();
    menu.addAction("踢出房间");
    QTimer poll; // picks "私聊" once the menu is up, as a player would with the keyboard
    int ticks = 0;
    // TrackPopupMenu returns after the menu has closed, so the test reaches the open menu from a
    // timer that runs while that call waits.
    QObject::connect(&poll, &QTimer::timeout,
                     [&]
                     {
                         auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                         if (!popup)
                         {
                             // After about five seconds (1000 ticks of 5 ms) without a popup it
                             // closes the menu, so the check on `chosen` can fail instead of the
                             // test hanging.
                             if (++ticks > 1000)
                                 menu.close();
                             return;
                         }
                         // Stopped before the key is sent, so a further tick cannot pick a second
                         // time.
                         poll.stop();
                         popup->setActiveAction(chat);
                         platform::qttest::SaveScreenshot(*popup, "skin", "more_menu");
                         // Return triggers the active action. sendEvent delivers at once, so the
                         // event may live on the stack.
                         QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                         QApplication::sendEvent(popup, &enter);
                     });
    poll.start(5);
    QAction* chosen = kit.TrackPopupMenu(menu, "More_Menu", QPoint(100, 100));
    EXPECT_EQ(chosen, chat);
    // The name stays on the menu after it has closed.
    EXPECT_EQ(platform::SkinKit::SkinNameOf(&menu), QString("More_Menu"));

    QWidget dialog;
    dialog.setObjectName("dialog");
    dialog.resize(380, 200);
    kit.SkinWindow(&dialog, SkinKind::DialogBackground, "dialog_ext");
    auto* text = new QLabel("正在下载游戏列表...", &dialog);
    text->setObjectName("text");
    kit.SkinWindow(text, SkinKind::Static, "static_blue_bold");
    // Takes just x from the client area, 16 pixels in from its left edge; y, width and height are
    // fixed numbers.
    text->setGeometry(platform::SkinKit::ClientRect(&dialog).adjusted(16, 16, 0, 0).topLeft().x(), 60, 300,
                      20);
    auto* ok = new QPushButton("确定", &dialog);
    ok->setObjectName("ok");
    kit.SkinWindow(ok, SkinKind::Button, "Alertine_button");
    ok->move(148, 140);
    auto* disabled = new QPushButton("取消", &dialog);
    disabled->setObjectName("cancel");
    kit.SkinWindow(disabled, SkinKind::Button, "Alertine_button_cancel");
    // Disabled after skinning, so the style has to follow the change of state by itself.
    disabled->setEnabled(false);
    disabled->move(240, 140);
    dialog.show();
    platform::qttest::SaveScreenshot(dialog, "skin", "dialog_ext");
    const QImage shot = dialog.grab().toImage();
    EXPECT_TRUE(IsReddish(shot.pixelColor(60, 10))) << "title strip";
}

TEST(SkinGallery, TitledDialogsDrawTheirOwnCaption)
{
    auto& kit = platform::SkinKit::Instance();
    QWidget dialog;
    dialog.setObjectName("settings");
    dialog.setWindowTitle("房间设置");
    dialog.resize(320, 200);
    // The title is set before this call, so the caption has a text to take over; the change
    // further down checks that it keeps following.
    EXPECT_TRUE(kit.SkinWindow(&dialog, SkinKind::DialogBackground, "room_set_dlg"));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint)
        << "the skin's strip replaces the system frame";
    dialog.show();
    auto* caption = dialog.findChild<QLabel*>("landSkinCaption");
    auto* close = dialog.findChild<QPushButton*>("landSkinClose");
    // Stops here if either child is absent, since both are used through their pointers below.
    ASSERT_TRUE(caption && close);
    EXPECT_EQ(caption->text(), QString("房间设置"));
    dialog.setWindowTitle("设置");
    EXPECT_EQ(caption->text(), QString("设置")) << "the caption follows the title";
    // The window is 320 wide: the button has to end within the top 30 pixels and start in the last
    // 40 columns.
    EXPECT_LT(close->geometry().bottom(), 30);
    EXPECT_GT(close->geometry().left(), 280);
    const QImage shot = dialog.grab().toImage();
    platform::qttest::SaveScreenshot(dialog, "skin", "room_set_dlg");

    // Dragging the strip moves the window; a press below it does not start a drag.
    const QPoint start = dialog.pos();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 10), dialog.mapToGlobal(QPointF(100, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &press);
    // A move has no button of its own, just the ones held down. Its global point is worked out
    // before the window moves, so it lies (40, 20) from the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 30), dialog.mapToGlobal(QPointF(140, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    // Built after the window has moved, so its global point lies further on than the move's; the
    // position check below also shows that the release does not shift the window again.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(140, 30), dialog.mapToGlobal(QPointF(140, 30)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &release);
    EXPECT_EQ(dialog.pos(), start + QPoint(40, 20));

    close->click();
    EXPECT_FALSE(dialog.isVisible());

    // The same skin name on a widget with a parent: it is no window of its own, so it gets no
    // strip.
    QWidget parent;
    auto* child = new QWidget(&parent);
    child->setObjectName("child");
    kit.SkinWindow(child, SkinKind::Dialog, "room_set_dlg");
    EXPECT_EQ(child->findChild<QLabel*>("landSkinCaption"), nullptr)
        << "child windows have no caption of their own";
}

TEST(SkinGallery, LoadingAnimationsTurn)
{
    auto& kit = platform::SkinKit::Instance();
    QWidget room;
    auto* loading = new QLabel("载入中", &room);
    loading->setObjectName("loading");
    loading->setGeometry(300, 350, 0, 0); // the room makes it without a size: the skin gives one
    EXPECT_TRUE(kit.SkinWindow(loading, SkinKind::Static, "Loading_ani_big"));
    EXPECT_EQ(loading->size(), QSize(32, 32));
    room.show();
    // The frame on show now; the wait below compares pixel contents, so replacing it with an equal
    // picture does not count as turning.
    const QImage first = loading->pixmap().toImage();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return loading->pixmap().toImage() != first; },
                                            std::chrono::seconds(5)))
        << "the picture turns";
}

// Every picture of the package on one sheet, for a reviewer; each must load.
TEST(SkinGallery, EveryPictureOnOneSheet)
{
    auto& kit = platform::SkinKit::Instance();
    QStringList names;
    // Leaves out the 2x renderings, since the sheet is drawn at 1x, and cuts the four characters
    // of ".png" to get the name Picture expects.
    for (const QString& file : QDir(kit.Folder()).entryList({"*.png"}, QDir::Files, QDir::Name))
        if (!file.endsWith("@2x.png"))
            names << file.chopped(4);
    // An empty folder would otherwise pass, as the loop would have nothing to check.
    ASSERT_GT(names.size(), 40);
    const int columns = 8;
    const QSize cell(112, 96);
    // Rows are rounded up: 41 names need (41 + 7) / 8 = 6 rows, 40 names need 5.
    QImage sheet(columns * cell.width(), int((names.size() + columns - 1) / columns) * cell.height(),
                 QImage::Format_ARGB32);
    sheet.fill(QColor("#fbf3e1"));
    // Declared after the sheet, so on an early return the painter ends before the image it draws
    // on is destroyed.
    QPainter p(&sheet);
    p.setFont(platform::SkinKit::Font(10));
    for (int i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE(names[i].toStdString());
        // The ratio is given outright, so the sheet does not depend on the screen the test runs
        // on.
        const QPixmap picture = kit.Picture(names[i], 1.0);
        ASSERT_FALSE(picture.isNull());
        // Fills row by row: picture 10 goes to column 2, row 1, with its corner at (224, 96).
        const QRect box(QPoint((i % columns) * cell.width(), (i / columns) * cell.height()), cell);
        // The limit is 104 x 74, which leaves the lower part of the cell for the name. Pictures
        // smaller than that keep their size and are not enlarged.
        const QSize fit = picture.size().boundedTo(QSize(cell.width() - 8, cell.height() - 22));
        p.drawPixmap(QRect(box.center().x() - fit.width() / 2, box.top() + 4, fit.width(), fit.height()),
                     picture.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        p.setPen(QColor("#3b2a1a"));
        p.drawText(box.adjusted(2, 0, -2, -4), Qt::AlignHCenter | Qt::AlignBottom, names[i]);
    }
    // The painter has to let go of the image before it is saved.
    p.end();
    // Without an output folder the sheet is dropped, but the load checks above have still run.
    const QString folder = platform::qttest::OutputFolder("skin");
    if (!folder.isEmpty())
    {
        EXPECT_TRUE(sheet.save(folder + "/all_pictures.png"));
    }
}
