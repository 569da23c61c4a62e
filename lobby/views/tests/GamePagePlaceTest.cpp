// The game-page window's place at the desktop sizes players have: beside the game where there is
// room, else over the table's upper middle; never over a seat, a play or a clock.
#include "lobby/views/GamePagePlace.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lobbyviews
{
namespace
{

// The game's window centred in the area, as the game opens it.
QRect Centred(const QRect& area, int width, int height)
{
    return QRect(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width, height);
}

// What a page must leave in view, in the game window's own pixels (its title bar 32 px high above
// the table), from the two table layouts: the clock picture is 64 x 70 about its point (32, 38); a
// side seat's plays and marks are centred on their row (cards 64 px high on the small table, 86 on
// the large one), and all below them (the own plays, hand, buttons and clock) is the player's.
struct Table
{
    QSize window;
    int playsTop;    // the side seats' plays' top, and the player's part below
    QPoint clocks[2]; // the left and right seats' clocks (table pixels)
    QRect seats[2];   // the left and right seats' forms (table pixels)
};
const Table kSmall{{800, 632}, 32 + 228 - 32, {{272, 150}, {600, 120}}, {{8, 164, 120, 250}, {676, 122, 120, 250}}};
const Table kLarge{{1024, 770}, 32 + 280 - 43, {{302, 170}, {722, 170}}, {{38, 234, 140, 250}, {874, 150, 140, 250}}};

std::vector<std::pair<std::string, QRect>> KeptInView(const Table& table, const QRect& game)
{
    const QPoint tableAt = game.topLeft() + QPoint(0, 32);
    std::vector<std::pair<std::string, QRect>> kept;
    kept.emplace_back("plays and the player's part",
                      QRect(game.left(), game.top() + table.playsTop, game.width(), game.height() - table.playsTop));
    for (int side = 0; side < 2; ++side)
    {
        const char* name = side == 0 ? "left" : "right";
        kept.emplace_back(std::string(name) + " clock", QRect(tableAt + table.clocks[side] - QPoint(32, 38), QSize(64, 70)));
        kept.emplace_back(std::string(name) + " seat", table.seats[side].translated(tableAt));
    }
    return kept;
}

std::string Text(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

TEST(GamePagePlace, KeepsThePlaysClocksSeatsAndThePlayersPartInViewAndTakesTheRoomThereIs)
{
    const QSize preferred(562, 603);
    struct Case
    {
        const char* name;
        QRect area;
        const Table* table;
        QPoint gameAt;     // the game window's top left; (-1, -1): centred in the area
        bool overGame;     // no room beside the game
        int widthAtLeast;  // of the page's window
        int heightAtLeast; // of the page's window
    };
    const QRect s1024(0, 0, 1024, 768), s1366(0, 0, 1366, 768), s1280(0, 0, 1280, 800), s1920(0, 0, 1920, 1050);
    const QPoint centred(-1, -1);
    const Case cases[] = {
        {"1024x768, small game centred", s1024, &kSmall, centred, true, 240, 280},
        {"1024x768, small game at the top", s1024, &kSmall, {112, 0}, true, 240, 218},
        {"1280x800, large game centred", s1280, &kLarge, centred, true, 290, 280},
        {"1366x768, small game centred", s1366, &kSmall, centred, false, 283, 603},
        {"1280x800, small game centred", s1280, &kSmall, centred, false, 240, 603},
        {"1920x1050, large game centred", s1920, &kLarge, centred, false, 448, 603},
        {"1366x768, game moved to the left edge", s1366, &kSmall, {0, 68}, false, 562, 603},
        {"1366x768, game moved to the right edge", s1366, &kSmall, {566, 68}, false, 562, 603},
        {"1024x768, game half off the screen", s1024, &kSmall, {-400, 68}, false, 562, 603},
        {"1366x768 below a panel, small game", QRect(0, 24, 1366, 744), &kSmall, centred, false, 283, 603},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QRect game = c.gameAt == centred ? Centred(c.area, c.table->window.width(), c.table->window.height())
                                               : QRect(c.gameAt, c.table->window);
        const GamePagePlace place = PlaceGamePage(c.area, game, preferred);
        EXPECT_TRUE(c.area.contains(place.frame)) << Text(place.frame);
        for (const auto& [what, kept] : KeptInView(*c.table, game))
            EXPECT_FALSE(place.frame.intersects(kept)) << Text(place.frame) << " over the " << what << " " << Text(kept);
        EXPECT_EQ(place.overGame, c.overGame) << Text(place.frame);
        EXPECT_GE(place.frame.width(), c.widthAtLeast) << Text(place.frame);
        EXPECT_GE(place.frame.height(), c.heightAtLeast) << Text(place.frame);
        if (!place.overGame)
            EXPECT_FALSE(place.frame.intersects(game)) << "beside the game: " << Text(place.frame);
        else
            EXPECT_EQ(place.frame.top(), c.area.top());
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
