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

    // Over the game's upper middle: from the area's top to where the side seats' plays start,
    // between the side seats' clocks.
    const int playsTop = game.top() + static_cast<int>(game.height() * kGamePlaysTop);
    const int h = std::clamp(playsTop - area.top(), 0, height);
    const int middleLeft = game.left() + static_cast<int>(game.width() * kGameMiddleLeft);
    const int middle = static_cast<int>(game.width() * kGameMiddleRight) - static_cast<int>(game.width() * kGameMiddleLeft);
    const int w = std::min(width, std::max(middle, kGamePageMinWidth));
    const int x = std::clamp(middleLeft + std::max(0, (middle - w) / 2), area.left(), area.right() - w + 1);
    return {QRect(x, area.top(), w, h), true};
}

} // namespace lobbyviews
