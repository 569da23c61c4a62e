// The settings dialog with its system page and the boss key, the full-screen host and the tray
// icon: the views alone, and the lobby window that applies the settings and owns the tray.
#include "lobby/app/LobbyDlg.h"
#include "lobby/views/BossKey.h"
#include "lobby/views/FullScreenDlg.h"
#include "lobby/views/TrayIcon.h"
#include "lobby/views/UserInfoDlg.h"
#include "lobby/views/WebViews.h"
#include "lobby/views/tests/TestHost.h"
#include "outside/alertine/testing/ScriptedAlertine.h"
#include "platform/FileIo.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/FakeLedgra.h"
#include "testkit/TempFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>

#include <gtest/gtest.h>

namespace lobbyviews
{
namespace
{

using platform::qttest::SpinUntil;

void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

TEST(BossKey, StoredWordAndKeySequenceBothWays)
{
    const struct
    {
        std::uint16_t word;
        const char* sequence;
        const char* shown;
        std::uint32_t keysym; // the X11 key grabbed for the whole display
    } cases[] = {
        {635, "Ctrl+F12", "Ctrl + F12", 0xFFC9},          // the default
        {0x141, "Shift+A", "Shift + A", 'a'},
        {0x430, "Alt+0", "Alt + 0", '0'},
        {0x625, "Ctrl+Alt+Left", "Ctrl + Alt + Left", 0xFF51},
        {0x7DE, "Ctrl+Alt+Shift+'", "Ctrl + Shift + Alt + '", '\''},
        {0x070, "F1", "F1", 0xFFBE},
        {0x287, "Ctrl+F24", "Ctrl + F24", 0xFFD5},
        {0x22E, "Ctrl+Del", "Ctrl + Delete", 0xFFFF},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sequence);
        const QKeySequence sequence = BossKeySequence(c.word);
        EXPECT_EQ(sequence, QKeySequence::fromString(QString::fromLatin1(c.sequence), QKeySequence::PortableText));
        EXPECT_EQ(BossKeyWord(sequence), c.word);
        EXPECT_EQ(BossKeyText(c.word), c.shown);
        EXPECT_EQ(BossKeySym(c.word), c.keysym);
    }
    EXPECT_EQ(BossKeySym(0x2FF), 0u);
    EXPECT_EQ(BossKeySym(0x800 | 0x41), 0u);
    // Words the table cannot stand for give no sequence; keys it lacks give no word.
    EXPECT_TRUE(BossKeySequence(0).isEmpty());
    EXPECT_TRUE(BossKeySequence(0x2FF).isEmpty());        // no such key
    EXPECT_TRUE(BossKeySequence(0x800 | 0x41).isEmpty()); // an unknown flag
    EXPECT_FALSE(BossKeyWord(Qt::Key_A, Qt::MetaModifier));
    EXPECT_FALSE(BossKeyWord(Qt::Key_VolumeUp, Qt::ControlModifier));
    EXPECT_EQ(BossKeyWord(Qt::Key_Enter, Qt::KeypadModifier), 0x0D);
    EXPECT_TRUE(IsUsableBossKey(635));
    EXPECT_TRUE(IsUsableBossKey(0x7B)); // F12 alone
    EXPECT_FALSE(IsUsableBossKey(0x41));
    EXPECT_FALSE(IsUsableBossKey(0x141)); // Shift+A
    EXPECT_FALSE(IsUsableBossKey(0x2FF));
        EXPECT_EQ(BossKeyFailureText(0x67B), "无法注册指定的老板键ALT+CONTROL+F12，可能与系统其它软件存在冲突，请修改您的设置");
}

TEST(HotKeyEdit, TakesTheNextKeyWithItsModifiersAndClears)
{
    QWidget parent;
    CHotKeyEdit edit(&parent);
    edit.SetHotKey(635);
    EXPECT_EQ(edit.text().toStdString(), "Ctrl + F12");
    Press(&edit, Qt::Key_Control, Qt::ControlModifier);
    Press(&edit, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(edit.HotKey(), 0x642);
    Press(&edit, Qt::Key_VolumeUp); // not in the table: kept
    Press(&edit, Qt::Key_A);        // a plain key would take typing away from the lobby
    Press(&edit, Qt::Key_A, Qt::ShiftModifier);
    Press(&edit, Qt::Key_Tab);      // moves on
    EXPECT_EQ(edit.HotKey(), 0x642);
    Press(&edit, Qt::Key_F9);
    EXPECT_EQ(edit.HotKey(), 0x78);
    Press(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.HotKey(), 0);
    EXPECT_EQ(edit.text().toStdString(), "无");
}

// The views' lobby with an account service whose record the tests set.
class SettingsLobby : public test::PageLobby
{
public:
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (void* found = account.QueryInterface(iid, version))
            return found;
        return PageLobby::QueryInterface(iid, version);
    }
    testkit::FakeLedgra account;
};

class SettingsHost : public test::TestHost
{
public:
    ILobby* Lobby() override { return &settingsLobby; }
    SettingsLobby settingsLobby;
};

class SettingsDialog : public ::testing::Test
{
protected:
    std::unique_ptr<CUserInfoDlg> Make(int startPage, int memberOrder)
    {
        m_host.settingsLobby.account.user.memberOrder = memberOrder;
        UserInfoEnv env;
        env.views = &m_host;
        env.settings = [this] { return m_settings; };
        env.apply = [this](const SystemSettings& s) { m_applied.push_back(s); };
        auto dialog = std::make_unique<CUserInfoDlg>(std::move(env), startPage, m_host.window.get());
        dialog->show();
        return dialog;
    }

    SettingsHost m_host;
    SystemSettings m_settings;
    std::vector<SystemSettings> m_applied;
    alertine::ScriptedAlertine m_boxes;
};

TEST_F(SettingsDialog, AGuestOnPersonalDataGetsTheMessageAndStaysOnTheSystemPage)
{
    for (const int startPage : {1, 0})
    {
        SCOPED_TRACE(startPage);
        m_boxes.Clear();
        auto dialog = Make(startPage, 0);
        if (startPage == 1)
            dialog->Button(CUserInfoDlg::kPersonalTab)->click();
        ASSERT_EQ(m_boxes.Notices().size(), 1u);
        EXPECT_EQ(m_boxes.Notices()[0].title, "游戏大厅");
        EXPECT_EQ(m_boxes.Notices()[0].text, "游客不能编辑个人资料，请使用帐号登录。");
        EXPECT_EQ(dialog->CurrentTab(), CUserInfoDlg::kSystemTab);
        EXPECT_TRUE(dialog->Button(CUserInfoDlg::kSystemTab)->isChecked());
        EXPECT_FALSE(dialog->Button(CUserInfoDlg::kPersonalTab)->isChecked());
        EXPECT_TRUE(dialog->SystemPage()->isVisible());
        EXPECT_FALSE(dialog->PersonalView()->isVisible());
    }
    // A member sees the page; the further-data tab starts hidden.
    m_boxes.Clear();
    auto dialog = Make(1, 3);
    dialog->Button(CUserInfoDlg::kPersonalTab)->click();
    EXPECT_TRUE(m_boxes.Notices().empty());
    EXPECT_TRUE(dialog->PersonalView()->isVisible());
    EXPECT_FALSE(dialog->SystemPage()->isVisible());
    EXPECT_FALSE(dialog->Button(CUserInfoDlg::kFurtherTab)->isVisible());
}

TEST_F(SettingsDialog, PagesCopyTheSettingsAndTheTelecomEditionMovesItsLineRadios)
{
    QWidget parent;
    SystemSettings s;
    s.netLine = 0;
    s.closePane = 1;
    s.exitTips = false;
    CSystemInfoDlg other(s, 1, &parent);
    CSystemInfoDlg telecom(s, 3, &parent);
    EXPECT_EQ(telecom.Control(3011)->pos(), QPoint(195, 63));
    EXPECT_EQ(telecom.Control(3012)->pos(), QPoint(257, 63));
    EXPECT_EQ(telecom.Control(3011)->size(), other.Control(3011)->size());
    EXPECT_NE(other.Control(3011)->pos(), QPoint(195, 63));
    EXPECT_TRUE(telecom.Control(3011)->isChecked());
    EXPECT_TRUE(telecom.Control(2112)->isChecked());
    EXPECT_TRUE(telecom.Control(1021)->isChecked());
    // Every radio and the check box change the copy at once.
    telecom.Control(3010)->click();
    telecom.Control(2111)->click();
    telecom.Control(1021)->click();
    const SystemSettings now = telecom.Settings();
    EXPECT_EQ(now.netLine, 2);
    EXPECT_EQ(now.closePane, 0);
    EXPECT_TRUE(now.exitTips);
}

TEST(SystemPage, TheTrayChoiceIsOfferedOnlyWhereATrayExists)
{
    // A minimise kept from a desktop with a tray (or the default) would send the lobby, on every
    // close after "每次关闭时不再提醒我", where a desktop without a tray cannot bring it back.
    QWidget parent;
    SystemSettings s;
    s.closePane = 0;
    CSystemInfoDlg withTray(s, 3, &parent, true);
    CSystemInfoDlg without(s, 3, &parent, false);
    parent.show();
    EXPECT_TRUE(withTray.Control(2111)->isVisibleTo(&parent));
    EXPECT_TRUE(withTray.Control(2111)->isChecked());
    EXPECT_EQ(withTray.Settings().closePane, 0);
    EXPECT_FALSE(without.Control(2111)->isVisibleTo(&parent)) << "the minimise choice is offered";
    EXPECT_TRUE(without.Control(2112)->isChecked());
    EXPECT_EQ(without.Control(2112)->pos(), withTray.Control(2111)->pos()) << "the exit stands in the first row";
    EXPECT_FALSE(without.Control(1021)->geometry().intersects(without.Control(2112)->geometry()));
    without.Control(1021)->click();
    const SystemSettings now = without.Settings();
    EXPECT_EQ(now.closePane, 1) << "the exit is what the page hands back";
    EXPECT_FALSE(now.exitTips);
}

TEST(FullScreenHost, EscapeAndRestoreGiveTheWindowBackToItsParentAndPlace)
{
    QWidget lobby;
    lobby.setGeometry(0, 0, 1000, 700);
    auto* area = new QWidget(&lobby);
    area->setGeometry(300, 94, 650, 560);
    auto* page = new QWidget(area); // the web page inside, which passes Escape on
    int left = 0;
    bool leftBeforeReturn = true;
    CFullScreenDlg host(&lobby, [&] {
        // The lobby hears of it while the window is still in the host: the pages resized on the
        // way back see full screen off.
        leftBeforeReturn = leftBeforeReturn && area->parentWidget() == &host;
        ++left;
    });
    for (const bool byKey : {true, false})
    {
        SCOPED_TRACE(byKey ? "Escape" : "restore button");
        host.Hold(area);
        EXPECT_EQ(area->parentWidget(), &host);
        EXPECT_EQ(area->geometry(), host.rect());
        ASSERT_TRUE(host.RestoreButton()->isVisible());
        EXPECT_LE(host.RestoreButton()->geometry().right(), host.rect().right()); // whole, not cut
        Press(&host, Qt::Key_Return); // does nothing
        EXPECT_EQ(host.Held(), area);
        if (byKey)
            Press(page, Qt::Key_Escape);
        else
            host.RestoreButton()->click();
        EXPECT_EQ(area->parentWidget(), &lobby);
        EXPECT_EQ(area->geometry(), QRect(300, 94, 650, 560));
        EXPECT_FALSE(host.isVisible());
        EXPECT_EQ(host.Held(), nullptr);
    }
    EXPECT_EQ(left, 2);
    EXPECT_TRUE(leftBeforeReturn);
    Press(page, Qt::Key_Escape); // nothing held: nothing happens
    host.Restore();
    EXPECT_EQ(left, 2);
}

TEST(TrayIcon, NeverAddedOrNoNotificationAreaAddsNothing)
{
    int commands = 0;
    CTrayIcon tray([&commands](int) { ++commands; });
    tray.Remove(); // never added
    EXPECT_FALSE(tray.IsAdded());
    QWidget owner;
    tray.SetAvailable(0);
    EXPECT_FALSE(tray.Add(&owner, QIcon()));
    tray.SetAvailable(1);
    EXPECT_FALSE(tray.Add(nullptr, QIcon()));
    ASSERT_TRUE(tray.Add(&owner, QIcon()));
    EXPECT_EQ(tray.Icon()->toolTip().toStdString(), "科维棋牌");
    const auto actions = tray.Menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->data().toInt(), CTrayIcon::kRestoreCommand);
    EXPECT_EQ(actions[1]->data().toInt(), CTrayIcon::kExitCommand);
    tray.Remove();
    tray.Remove();
    EXPECT_FALSE(tray.IsAdded());
    EXPECT_EQ(commands, 0);
}

// The lobby window: the settings it applies, its tray and its close box.
class LobbySettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Exit tips off: the close box acts at once.
        ASSERT_TRUE(platform::WriteFileAtomic(m_folder.Path() + "/lobbyconfig.xml",
                                              std::string_view("<config><exittips value=\"0\"/></config>"), 0600));
    }
    orvantis::LobbyDlgOptions Options()
    {
        orvantis::LobbyDlgOptions o;
        o.programFolder = m_folder.Path();
        o.folders.local = o.folders.roaming = o.folders.common = m_folder.Path();
        o.userConfigFolder = m_folder.Path();
        return o;
    }
    testkit::TempFolder m_folder{"lobby-settings"};
    alertine::ScriptedAlertine m_boxes;
};

TEST_F(LobbySettings, ApplyRegistersTheNewBossKeyAndWritesItWhileTheDialogStaysOpen)
{
    orvantis::CLobbyDlg lobby(Options());
    lobby.resize(1024, 700);
    EXPECT_EQ(lobby.BossKey(), nullptr) << "no boss key before the start-up is over";
    lobby.AddWindowFurniture(); // the last start-up step registers it
    lobby.show();
    ASSERT_NE(lobby.BossKey(), nullptr);
    EXPECT_EQ(lobby.BossKey()->key(), QKeySequence(Qt::CTRL | Qt::Key_F12));
    bool checked = false;
    QTimer::singleShot(0, &lobby, [&] {
        // By its own type: the lobby has other dialogs (the full-screen host).
        CUserInfoDlg* dialog = nullptr;
        for (QDialog* d : lobby.findChildren<QDialog*>())
            if (auto* info = dynamic_cast<CUserInfoDlg*>(d))
                dialog = info;
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->CurrentTab(), CUserInfoDlg::kSystemTab);
        CSystemInfoDlg* page = dialog->SystemPage();
        // The minimise choice as the lobby's tray allows it (the test host has none).
        EXPECT_EQ(page->Control(2111)->isVisibleTo(page), lobby.Tray() != nullptr && lobby.Tray()->IsAdded());
        Press(page->HotKeyEdit(), Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
        page->Control(2112)->click();
        dialog->Button(CUserInfoDlg::kApply)->click();
        EXPECT_EQ(lobby.BossKey()->key(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B));
        std::string saved;
        EXPECT_TRUE(platform::ReadFileCapped(m_folder.Path() + "/lobbyconfig.xml", saved, 65536));
        EXPECT_NE(saved.find("<bosskey value=\"1602\""), std::string::npos) << saved;
        EXPECT_NE(saved.find("<clostpane value=\"1\""), std::string::npos) << saved;
        EXPECT_TRUE(dialog->isVisible());
        platform::qttest::SaveScreenshot(*dialog, "lobby-e2e", "settings");
        checked = true;
        dialog->Button(CUserInfoDlg::kCancel)->click();
    });
    EXPECT_EQ(lobby.ShowUserInfoDialog(true), 1);
    EXPECT_TRUE(checked);
    // The stored word stays readable: a second lobby reads the same key.
    orvantis::CLobbyDlg second(Options());
    second.AddWindowFurniture();
    EXPECT_EQ(second.BossKey()->key(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B));
    EXPECT_TRUE(m_boxes.Notices().empty());
}

TEST_F(LobbySettings, AStoredKeyThatCannotServeIsRefusedWithTheWarning)
{
    const struct
    {
        const char* word;
        const char* text;
    } cases[] = {
        {"767", "无法注册指定的老板键CONTROL+，可能与系统其它软件存在冲突，请修改您的设置"}, // no such key
        {"65", "无法注册指定的老板键A，可能与系统其它软件存在冲突，请修改您的设置"},        // a plain letter
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.word);
        m_boxes.Clear();
        ASSERT_TRUE(platform::WriteFileAtomic(m_folder.Path() + "/lobbyconfig.xml",
                                              "<config><bosskey value=\"" + std::string(c.word) + "\"/></config>", 0600));
        orvantis::CLobbyDlg lobby(Options());
        EXPECT_TRUE(m_boxes.Notices().empty());
        // As the program starts: the key is registered before the lobby's window shows. The
        // warning waits for the window and then stands over it in front, not behind it.
        lobby.AddWindowFurniture();
        EXPECT_TRUE(lobby.BossKey()->key().isEmpty());
        EXPECT_TRUE(m_boxes.Notices().empty());
        lobby.showMaximized();
        platform::qttest::Flush();
        ASSERT_EQ(m_boxes.Notices().size(), 1u);
        EXPECT_EQ(m_boxes.Notices()[0].title, "游戏大厅");
        EXPECT_EQ(m_boxes.Notices()[0].text, c.text);
        EXPECT_EQ(m_boxes.Notices()[0].owner, &lobby);
        EXPECT_EQ(m_boxes.Notices()[0].style, 1) << "not brought to the front";
    }
}

TEST_F(LobbySettings, WithATrayTheCloseBoxAndTheBossKeyHideElseTheyMinimise)
{
    {
        orvantis::CLobbyDlg lobby(Options());
        lobby.Tray()->SetAvailable(0);
        lobby.AddWindowFurniture();
        lobby.show();
        EXPECT_FALSE(lobby.Tray()->IsAdded());
        EXPECT_EQ(lobby.ExitLobby(true), 1);
        EXPECT_TRUE(lobby.isMinimized());
        EXPECT_TRUE(lobby.isVisible());
        lobby.RestoreLobby();
        EXPECT_FALSE(lobby.isMinimized());
        lobby.OnBossKey();
        EXPECT_TRUE(lobby.isMinimized());
        EXPECT_FALSE(lobby.Ending());
    }
    orvantis::CLobbyDlg lobby(Options());
    lobby.Tray()->SetAvailable(1);
    lobby.AddWindowFurniture();
    lobby.show();
    ASSERT_TRUE(lobby.Tray()->IsAdded());
    EXPECT_EQ(lobby.ExitLobby(true), 1);
    EXPECT_FALSE(lobby.isVisible());
    EXPECT_TRUE(lobby.Tray()->IsAdded()); // the lobby stays in the tray
    lobby.Tray()->Menu()->actions()[0]->trigger(); // 32773
    EXPECT_TRUE(lobby.isVisible());
    lobby.OnBossKey();
    EXPECT_FALSE(lobby.isVisible());
    EXPECT_FALSE(lobby.Tray()->IsAdded());
    lobby.OnSecondStart();
    EXPECT_TRUE(lobby.isVisible());
    EXPECT_TRUE(lobby.Tray()->IsAdded());
    EXPECT_FALSE(lobby.Ending());
}

} // namespace
} // namespace lobbyviews
