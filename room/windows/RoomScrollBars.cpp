// The room windows' scroll bars in the skin's colours.
#include "room/windows/RoomScrollBars.h"

#include "platform/qt/SkinKit.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>

namespace room
{

QString RoomScrollBarSheet()
{
    const platform::SkinKit& skin = platform::SkinKit::Instance();
    const auto color = [&skin](const char* name, const char* fallback)
    { return skin.IsLoaded() ? skin.Color(QString::fromLatin1(name)).name() : QString::fromLatin1(fallback); };
    const QString groove = color("listAlt", "#f6ecd6");
    const QString thumb = color("border", "#c89b5a");
    const QString pressed = color("accent", "#d4482c");
    // No step buttons (the wheel, the groove and the thumb move the view): the skin has no arrow
    // pictures, and blank buttons at both ends read as part of the groove.
    return QStringLiteral(
               "QScrollBar:vertical { background: %1; width: 12px; margin: 0; border: none; }"
               "QScrollBar:horizontal { background: %1; height: 12px; margin: 0; border: none; }"
               "QScrollBar::handle:vertical { background: %2; min-height: 24px; border-radius: 4px; margin: 2px 2px; }"
               "QScrollBar::handle:horizontal { background: %2; min-width: 24px; border-radius: 4px; margin: 2px 2px; }"
               "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %3; }"
               "QScrollBar::sub-line, QScrollBar::add-line { width: 0; height: 0; border: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(groove, thumb, pressed);
}

void SkinRoomScrollBar(QScrollBar* bar)
{
    if (!bar)
        return;
    bar->setStyleSheet(RoomScrollBarSheet());
    platform::SkinKit::Instance().AddColourListener(bar, [guard = QPointer<QScrollBar>(bar)]
                                                    {
                                                        if (guard)
                                                            guard->setStyleSheet(RoomScrollBarSheet());
                                                    });
}

void SkinRoomScrollBars(QAbstractScrollArea* area)
{
    if (!area)
        return;
    SkinRoomScrollBar(area->verticalScrollBar());
    SkinRoomScrollBar(area->horizontalScrollBar());
}

} // namespace room
