// The notification-area icon.
#include "lobby/views/TrayIcon.h"

#include "platform/qt/SkinKit.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace lobbyviews
{

CTrayIcon::CTrayIcon(std::function<void(int)> command) : m_command(std::move(command)) {}

// Defined here, where QMenu and QSystemTrayIcon are complete types, as the unique_ptr members
// need. Remove also sets the order: m_menu, declared after m_icon, would otherwise be destroyed
// before the icon that uses it.
CTrayIcon::~CTrayIcon()
{
    Remove();
}

bool CTrayIcon::Available() const
{
    return m_availableOverride >= 0 ? m_availableOverride != 0 : QSystemTrayIcon::isSystemTrayAvailable();
}

// A second call while added keeps the first icon and ignores the new one. The owner is only
// checked for null, not kept.
bool CTrayIcon::Add(QWidget* owner, const QIcon& icon)
{
    if (m_added)
        return true;
    if (!owner || !Available())
        return false;
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName("TrayMenu");
    m_menu->setStyleSheet(platform::SkinKit::Instance().StyleSheet(platform::SkinKind::Menu,
                                                                  QStringLiteral("More_Menu"), "TrayMenu"));
    QAction* restore = m_menu->addAction(QString::fromUtf8("打开科维棋牌"));
    restore->setData(kRestoreCommand);
    QAction* exit = m_menu->addAction(QString::fromUtf8("退出"));
    exit->setData(kExitCommand);
    QObject::connect(m_menu.get(), &QMenu::triggered, m_menu.get(), [this](QAction* action) {
        if (m_command)
            m_command(action->data().toInt());
    });
    m_icon = std::make_unique<QSystemTrayIcon>(icon);
    m_icon->setToolTip(QString::fromUtf8("科维棋牌"));
    // The icon does not take ownership of its context menu, so m_menu has to outlive it.
    m_icon->setContextMenu(m_menu.get());
    // With m_icon as the context object the connection ends with the icon, and so does the use of
    // the captured this.
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // A left click restores; a double click does nothing more; the right
                         // button opens the menu.
                         if (reason == QSystemTrayIcon::Trigger && m_command)
                             m_command(kRestoreCommand);
                     });
    m_icon->show();
    m_added = true;
    return true;
}

void CTrayIcon::Remove()
{
    if (!m_added)
        return;
    m_icon->hide();
    m_icon.reset();
    m_menu.reset();
    m_added = false;
}

} // namespace lobbyviews
