// Where the window of a page a game asked for goes, so that it never hides the player's own
// cards, buttons or clock, nor the other seats' plays and clocks.
#pragma once

#include <QRect>
#include <QSize>

namespace lobbyviews
{

// The narrowest outer width worth showing a page in beside the game.
inline constexpr int kGamePageMinWidth = 240;
// Where there is no room beside the game, the page stands over the table's upper middle, the one
// part of the game that holds no play, mark or clock. Fractions of the game window (title bar
// included) that bound it, true of both table layouts (800 x 632 and 1024 x 770):
// - the side seats' plays and their marks (不叫, 不出, ...) start this far down, and below them
//   lie the player's own plays, hand, buttons and clock;
inline constexpr double kGamePlaysTop = 0.345;
// - the left seat's clock ends this far across, the right seat's clock starts this far across.
inline constexpr double kGameMiddleLeft = 0.38;
inline constexpr double kGameMiddleRight = 0.67;

struct GamePagePlace
{
    QRect frame;           // the window's outer rectangle
    bool overGame = false; // true: over the game's upper middle (no room beside it)
};

// `area`: the desktop's usable area; `game`: the game window's outer rectangle (empty when no
// game window is known); `preferred`: the page window's outer size where there is room.
// - No game window: at the area's right edge, centred in height.
// - Room beside the game (kGamePageMinWidth on its wider side): there, as wide as the side allows.
// - Otherwise over the game's upper middle: from the area's top down to the side seats' plays,
//   between the side seats' clocks (at least kGamePageMinWidth wide, the width taken to the right,
//   where the right seat's clock leaves more room); it covers none of the plays, marks, clocks and
//   seats however small that leaves it. It covers the bottom cards, the task line's middle and the
//   place of the game's chat box.
GamePagePlace PlaceGamePage(const QRect& area, const QRect& game, QSize preferred);

} // namespace lobbyviews
