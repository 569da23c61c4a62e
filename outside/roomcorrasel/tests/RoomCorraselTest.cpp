// The room tab bar loaded as the lobby loads it: tabs, selection, pages kept, the close event.
#include "outside/roomcorrasel/RoomCorrasel.h"

#include "panels/corrasel/Corrasel.h"
#include "platform/Paths.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTabBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{

class ClosePage final : public QWidget
{
public:
    using QWidget::QWidget;
    int closeTab = -1;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == CTabCloseEvent::Type())
        {
            closeTab = static_cast<CTabCloseEvent*>(e)->TabId();
            return true;
        }
        return QWidget::event(e);
    }
};

// The bar from its library, as the lobby loads it.
void LoadBar(IRoomCorraselCtrl*& bar)
{
    void* library = ::dlopen((platform::ProgramFolder() + "/libRoomCorrasel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto create = reinterpret_cast<CreateRoomCorraselCtrlFn>(::dlsym(library, "CreateRoomCorraselCtrl"));
    ASSERT_NE(create, nullptr);
    bar = create();
    ASSERT_NE(bar, nullptr);
}

TEST(RoomCorrasel, TabsKeepTheirPagesAndCloseButtonsReachThePage)
{
    IRoomCorraselCtrl* bar = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadBar(bar));
    EXPECT_NE(bar->QueryInterface(&IID_IRoomCorraselCtrl, VER_IRoomCorraselCtrl), nullptr);

    QWidget host;
    host.resize(600, 400);
    ClosePage home, roomPage;
    EXPECT_EQ(bar->AddTab(&home, "home", 0, 0, 0), 0); // no window yet
    QWidget* window = bar->Create(0x50000000, 0, 0, 600, 400, 1, &host);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(bar->AddTab(&home, "\xD3\xCE\xCF\xB7\xB4\xF3\xCC\xFC", 0, 0, 0), 1);
    EXPECT_EQ(bar->AddTab(&home, "again", 0, 0, 0), 0);
    EXPECT_EQ(bar->AddTab(nullptr, "none", 0, 0, 0), 0);
    EXPECT_EQ(bar->CurrentPage(), &home); // the first tab is in front
    EXPECT_EQ(bar->AddTab(&roomPage, "room", 1, 1, 77), 2);
    EXPECT_EQ(bar->CurrentPage(), &roomPage);
    EXPECT_TRUE(bar->SelectTab(&home));
    EXPECT_EQ(bar->CurrentPage(), &home);
    // The page in front ends 2 pixels short of the bar's right edge and 1 above its bottom.
    host.show();
    platform::qttest::Flush();
    const QRect page(home.mapTo(window, QPoint()), home.size());
    EXPECT_EQ(page.x() + page.width(), window->width() - 2);
    EXPECT_EQ(page.y() + page.height(), window->height() - 1);

    // The close button of the room's tab posts the close event to the room's page.
    auto* strip = window->findChild<QTabBar*>();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->tabButton(0, QTabBar::RightSide), nullptr); // the home tab has none
    ASSERT_NE(strip->tabButton(1, QTabBar::RightSide), nullptr);
    emit strip->tabCloseRequested(1);
    platform::qttest::Flush();
    EXPECT_EQ(roomPage.closeTab, 77);
    EXPECT_EQ(bar->TabCount(), 2); // the owner decides

    EXPECT_TRUE(bar->RemoveTab(&roomPage));
    EXPECT_FALSE(bar->RemoveTab(&roomPage));
    EXPECT_EQ(bar->TabCount(), 1);
    EXPECT_FALSE(roomPage.isVisible());
    // Pages are never the bar's to destroy.
    EXPECT_TRUE(bar->RemoveTab(&home));
    home.setParent(nullptr);
    roomPage.setParent(nullptr);
    EXPECT_EQ(bar->Release(), 0);
}

// The lobby's page under the strip stays where it is when a room's tab (with its close button)
// comes and goes.
TEST(RoomCorrasel, TheHomePageStaysPutWhenARoomsTabComesAndGoes)
{
    IRoomCorraselCtrl* bar = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadBar(bar));
    QWidget host;
    host.resize(600, 400);
    ClosePage home, roomPage;
    QWidget* window = bar->Create(0x50000000, 0, 0, 600, 400, 1, &host);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(bar->AddTab(&home, "home", 0, 1, 0), 1);
    host.show();
    platform::qttest::Flush();
    const QRect alone(home.mapTo(window, QPoint()), home.size());

    ASSERT_EQ(bar->AddTab(&roomPage, "room", 1, 0, 77), 2);
    ASSERT_TRUE(bar->SelectTab(&home));
    platform::qttest::Flush();
    EXPECT_EQ(QRect(home.mapTo(window, QPoint()), home.size()), alone) << "the page moved when the room's tab came";
    ASSERT_TRUE(bar->RemoveTab(&roomPage));
    platform::qttest::Flush();
    EXPECT_EQ(QRect(home.mapTo(window, QPoint()), home.size()), alone) << "the page moved when the room's tab went";

    EXPECT_TRUE(bar->RemoveTab(&home));
    home.setParent(nullptr);
    roomPage.setParent(nullptr);
    EXPECT_EQ(bar->Release(), 0);
}

} // namespace
