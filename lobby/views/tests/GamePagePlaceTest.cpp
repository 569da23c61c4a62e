// The game-page window's place at the desktop sizes players have: beside the game where there is
// room, else over the game's upper part; never over the player's own part of the game.
#include "lobby/views/GamePagePlace.h"

#include <gtest/gtest.h>

#include <string>

namespace lobbyviews
{
namespace
{

// The game's window centred in the area, as the game opens it.
QRect Centred(const QRect& area, int width, int height)
{
    return QRect(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width, height);
}

// The player's own part: his hand, buttons and clock.
QRect PlayerPart(const QRect& game)
{
    const int top = game.top() + static_cast<int>(game.height() * kGamePlayerPartTop);
    return QRect(game.left(), top, game.width(), game.bottom() - top + 1);
}

std::string Text(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

TEST(GamePagePlace, NeverCoversThePlayersPartAndTakesTheRoomThereIs)
{
    // The small game window is 800 x 632 (table and title bar), the large one 1024 x 770.
    const QSize preferred(562, 603);
    struct Case
    {
        const char* name;
        QRect area;
        QRect game;
        bool overGame;   // no room beside the game
        int widthAtLeast; // of the page's window
    };
    const QRect s1024(0, 0, 1024, 768), s1366(0, 0, 1366, 768), s1280(0, 0, 1280, 800), s1920(0, 0, 1920, 1050);
    const Case cases[] = {
        {"1024x768, small game centred", s1024, Centred(s1024, 800, 632), true, 560},
        {"1366x768, small game centred", s1366, Centred(s1366, 800, 632), false, 283},
        {"1280x800, small game centred", s1280, Centred(s1280, 800, 632), false, 240},
        {"1920x1050, large game centred", s1920, Centred(s1920, 1024, 770), false, 448},
        {"1366x768, game moved to the left edge", s1366, QRect(0, 68, 800, 632), false, 562},
        {"1366x768, game moved to the right edge", s1366, QRect(566, 68, 800, 632), false, 562},
        {"1024x768, game half off the screen", s1024, QRect(-400, 68, 800, 632), false, 562},
        {"1024x768, game at the top", s1024, QRect(112, 0, 800, 632), true, 560},
        {"1366x768 below a panel, small game", QRect(0, 24, 1366, 744), Centred(QRect(0, 24, 1366, 744), 800, 632), false, 283},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const GamePagePlace place = PlaceGamePage(c.area, c.game, preferred);
        EXPECT_TRUE(c.area.contains(place.frame)) << Text(place.frame);
        EXPECT_FALSE(place.frame.intersects(PlayerPart(c.game))) << Text(place.frame);
        EXPECT_EQ(place.overGame, c.overGame) << Text(place.frame);
        EXPECT_GE(place.frame.width(), std::min(c.widthAtLeast, preferred.width())) << Text(place.frame);
        if (!place.overGame)
        {
            EXPECT_FALSE(place.frame.intersects(c.game)) << "beside the game: " << Text(place.frame);
            EXPECT_EQ(place.frame.height(), std::min(preferred.height(), c.area.height()));
        }
        else
        {
            EXPECT_EQ(place.frame.top(), c.area.top());
            EXPECT_EQ(place.frame.bottom() + 1, PlayerPart(c.game).top());
        }
    }
}

TEST(GamePagePlace, WithoutAGameWindowItStandsAtTheRightEdge)
{
    const QRect area(0, 0, 1024, 768);
    for (const QRect& game : {QRect(), QRect(2000, 0, 800, 632)})
    {
        const GamePagePlace place = PlaceGamePage(area, game, QSize(562, 603));
        EXPECT_EQ(place.frame, QRect(1024 - 562, (768 - 603) / 2, 562, 603)) << Text(place.frame);
        EXPECT_FALSE(place.overGame);
    }
    // A page larger than a small screen keeps inside it.
    EXPECT_EQ(PlaceGamePage(QRect(0, 0, 500, 400), QRect(), QSize(562, 603)).frame, QRect(0, 0, 500, 400));
}

} // namespace
} // namespace lobbyviews
