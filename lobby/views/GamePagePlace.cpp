// The game-page window's place beside or over the game.
#include "lobby/views/GamePagePlace.h"

#include <algorithm>

namespace lobbyviews
{

GamePagePlace PlaceGamePage(const QRect& area, const QRect& game, QSize preferred)
{
    const int width = std::min(preferred.width(), area.width());
    const int height = std::min(preferred.height(), area.height());
    const auto centredY = [&](int h) { return area.top() + std::max(0, (area.height() - h) / 2); };
    const QRect shown = game.intersected(area);
    if (shown.isEmpty())
        return {QRect(area.right() - width + 1, centredY(height), width, height), false};

    const int left = shown.left() - area.left();
    const int right = area.right() - shown.right();
    const int side = std::max(left, right);
    if (side >= kGamePageMinWidth)
    {
        const int w = std::min(width, side);
        const int x = right >= left ? area.right() - w + 1 : area.left();
        return {QRect(x, centredY(height), w, height), false};
    }

    // Over the game's upper part: from the area's top to where the player's own part starts.
    const int partTop = game.top() + static_cast<int>(game.height() * kGamePlayerPartTop);
    const int h = std::clamp(partTop - area.top(), 0, height);
    const int w = std::min(width, std::max(shown.width(), kGamePageMinWidth));
    const int x = std::clamp(shown.center().x() - w / 2 + 1, area.left(), area.right() - w + 1);
    return {QRect(x, area.top(), w, h), true};
}

} // namespace lobbyviews
