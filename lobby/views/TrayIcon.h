// CTrayIcon: the lobby's icon in the desktop's notification area, with its tip "科维棋牌" and
// its menu (32773 restores the lobby, 32774 exits at once). Where the desktop has no
// notification area nothing is added and the lobby minimises instead of hiding.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace lobbyviews
{

class CTrayIcon final
{
public:
    static constexpr int kRestoreCommand = 32773;
    static constexpr int kExitCommand = 32774;

    // `command` gets 32773 for a left click on the icon and for the menu's first item, 32774
    // for its second.
    explicit CTrayIcon(std::function<void(int command)> command);
    ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Adds the icon for `owner`; false (nothing added) without an owner or a notification area.
    bool Add(QWidget* owner, const QIcon& icon);
    // Removes an added icon; nothing for one never added.
    void Remove();
    [[nodiscard]] bool IsAdded() const { return m_added; }
    // The desktop has a notification area (or the answer SetAvailable gave).
    [[nodiscard]] bool Available() const;
    // Replaces the desktop's answer: 1 there is a notification area, 0 there is none, -1 ask.
    void SetAvailable(int available) { m_availableOverride = available; }

    // The icon and its menu while added (tests).
    [[nodiscard]] QSystemTrayIcon* Icon() const { return m_icon.get(); }
    [[nodiscard]] QMenu* Menu() const { return m_menu.get(); }

private:
    std::function<void(int)> m_command;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    bool m_added = false;
    int m_availableOverride = -1; // -1: ask the desktop
};

} // namespace lobbyviews
