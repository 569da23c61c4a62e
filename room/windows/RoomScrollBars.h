// The room windows' scroll bars in the skin's colours.
#pragma once

#include <QString>

class QAbstractScrollArea;
class QScrollBar;

namespace room
{

// The style sheet of a room scroll bar, both directions: a light groove, a darker thumb that
// turns the accent colour under the mouse, no step buttons. The plain style draws a light thumb
// on a darker groove; when the thumb fills most of the groove, the small dark rest reads as the
// thumb, at the wrong end.
[[nodiscard]] QString RoomScrollBarSheet();

// Gives `bar` that look now and again after each change of the skin colour (while it lives).
void SkinRoomScrollBar(QScrollBar* bar);
// The same for both bars of `area` (the bars it has now).
void SkinRoomScrollBars(QAbstractScrollArea* area);

} // namespace room
