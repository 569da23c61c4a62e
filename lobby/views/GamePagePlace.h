// Where the window of a page a game asked for goes, so that it never hides the player's own
// cards, buttons or clock.
#pragma once

#include <QRect>
#include <QSize>

namespace lobbyviews
{

// The narrowest outer width worth showing a page in beside the game.
inline constexpr int kGamePageMinWidth = 240;
// The player's own part of a game window (his hand, his buttons, his clock and the plays of the
// table's middle) starts this far down the window, as a fraction of its height.
inline constexpr double kGamePlayerPartTop = 0.5;

struct GamePagePlace
{
    QRect frame;           // the window's outer rectangle
    bool overGame = false; // true: over the game's upper part (no room beside it)
};

// `area`: the desktop's usable area; `game`: the game window's outer rectangle (empty when no
// game window is known); `preferred`: the page window's outer size where there is room.
// - No game window: at the area's right edge, centred in height.
// - Room beside the game (kGamePageMinWidth on its wider side): there, as wide as the side allows.
// - Otherwise over the game's upper part, above the player's own part, centred on the game; it
//   covers none of the player's part, however little height that leaves it.
GamePagePlace PlaceGamePage(const QRect& area, const QRect& game, QSize preferred);

} // namespace lobbyviews
