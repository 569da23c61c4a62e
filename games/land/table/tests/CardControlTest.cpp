// Card strips: atlas frames, layout by alignment and orientation, hit testing, press and drag
// selection, RaiseCards, the own hand's notifications and what the strips draw.
#include "games/land/table/CardControl.h"

#include "widgets/tests/WidgetTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr int kCardW = 71; // card image of the test atlas
constexpr int kCardH = 96;

// A hand strip that logs the messages it would post.
class LoggingHand : public CardControlFrm
{
public:
    using CardControlFrm::CardControlFrm;
    std::vector<UINT> posted;

protected:
    void PostSelectionMessage(UINT msg) override { posted.push_back(msg); }
};

class CardStripTest : public widgets_test::WidgetTest
{
protected:
    CardStripTest() : m_atlas(m_engine.LoadImage(13 * kCardW, 5 * kCardH)) {}

    // A selectable row of n cards (bytes 0x01..), step 20, raise 20, left edge at 100, top at 300.
    void MakeRow(CardControl& strip, int n)
    {
        std::vector<BYTE> cards;
        for (int i = 0; i < n; ++i)
            cards.push_back(static_cast<BYTE>(0x01 + i));
        strip.m_selectable = true;
        strip.m_anchorX = 100;
        strip.m_anchorY = 300;
        strip.SetCards(cards.data(), static_cast<BYTE>(n));
    }
    static std::string Raised(const CardControl& strip)
    {
        std::string out;
        for (const auto& s : strip.GetSlots())
            out += s.raised ? '^' : '_';
        return out;
    }
    // Point over card i of a row made by MakeRow, in its lowered part.
    static float CardX(int i) { return 100.0f + 20.0f * static_cast<float>(i) + 5.0f; }
    static constexpr float kLowY = 300 + 20 + 50;

    EngineTexture m_atlas;
};

TEST(CardFrame, EveryByteHasItsFrameOrTheBack)
{
    for (int card = 0; card < 256; ++card)
    {
        SCOPED_TRACE(card);
        const int suit = card >> 4;
        const int value = card & 0x0F;
        int expected = kCardBackFrame;
        if (suit <= 3 && value >= 1 && value <= 13)
            expected = suit * 13 + value - 1;
        else if (card == 0x4E)
            expected = 52;
        else if (card == 0x4F)
            expected = 53;
        EXPECT_EQ(CardFrameOf(static_cast<BYTE>(card)), expected);
    }
    EXPECT_EQ(CardFrameOf(0x41), kCardBackFrame) << "suit 4 outside the jokers shows the back";
    EXPECT_EQ(CardFrameOf(0x3D), 51);
}

TEST_F(CardStripTest, LayoutByAlignmentAndOrientation)
{
    CardControl strip(m_atlas);
    EXPECT_EQ(strip.m_imageWidth, kCardW);
    EXPECT_EQ(strip.m_cardHeight, kCardH);
    struct Row
    {
        const char* name;
        bool horizontal;
        int alignH, alignV;
        int left, top, width, height;
    };
    // 17 cards, anchor (400, 500), steps 20 / 19, raise 20.
    const Row rows[] = {
        {"row centred", true, 1, 2, 205, 384, 391, 116},
        {"row left top", true, 0, 0, 400, 500, 391, 116},
        {"row right centred", true, 2, 1, 9, 442, 391, 116},
        {"column centred", false, 1, 1, 365, 300, 71, 400},
        {"column right bottom", false, 2, 2, 329, 100, 71, 400},
    };
    std::vector<BYTE> cards(17, 0x05);
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        strip.m_horizontal = r.horizontal;
        strip.m_alignH = r.alignH;
        strip.m_alignV = r.alignV;
        strip.m_anchorX = 400;
        strip.m_anchorY = 500;
        strip.SetCards(cards.data(), 17);
        EXPECT_EQ(strip.m_stripLeft, r.left);
        EXPECT_EQ(strip.m_stripTop, r.top);
        EXPECT_EQ(strip.m_stripWidth, r.width);
        EXPECT_EQ(strip.m_stripHeight, r.height);
    }
    // No cards: the rectangle stays; an unknown alignment leaves that edge where it was.
    strip.SetCards(nullptr, 0);
    EXPECT_EQ(strip.m_stripLeft, 329);
    strip.SetCards(cards.data(), 3);
    strip.m_alignH = 7;
    strip.m_anchorX = 0;
    strip.Layout();
    EXPECT_EQ(strip.m_stripLeft, 329);
}

TEST_F(CardStripTest, CardUnderThePoint)
{
    CardControl strip(m_atlas);
    MakeRow(strip, 5);
    const BYTE raised[] = {0x02};
    strip.RaiseCards(raised, 1);
    struct Row
    {
        const char* name;
        float x, y;
        int card;
    };
    const Row rows[] = {
        {"lowered card in its own column", CardX(0), kLowY, 0},
        {"raised card top edge", CardX(1), 300, 1},
        {"above a lowered card, inside the raised one to its left", CardX(3), 305, 1},
        {"above a lowered card with nothing raised to its left", CardX(0), 305, -1},
        {"beyond the last step, still on the last card", 100 + 4 * 20 + 60, kLowY, 4},
        {"below the raised card, the lowered card to its left", CardX(1), 300 + 100, 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(strip.CardAt(r.x, r.y), r.card);
    }
    strip.m_horizontal = false;
    EXPECT_EQ(strip.CardAt(CardX(0), kLowY), -1) << "columns never report a card";
    strip.m_horizontal = true;
    strip.m_stepX = 0;
    EXPECT_EQ(strip.CardAt(CardX(0), kLowY), 4) << "with no step the last card covers the rest";
}

TEST_F(CardStripTest, PressAndReleaseInvertTheRangeEitherWay)
{
    CardControl strip(m_atlas);
    MakeRow(strip, 8);
    // A click inverts one card.
    strip.BeginDrag(CardX(3), kLowY);
    strip.EndDrag(CardX(3), kLowY);
    EXPECT_EQ(Raised(strip), "___^____");
    // Press on 5, release on 2: cards 2..5 inverted (card 3 goes back down).
    strip.BeginDrag(CardX(5), kLowY);
    strip.EndDrag(CardX(2), kLowY - 20);
    EXPECT_EQ(Raised(strip), "__^_^^__");
    EXPECT_EQ(strip.GetDragStart(), -1);
    // Pressing outside the strip and releasing on a card inverts nothing.
    strip.BeginDrag(10, 10);
    strip.EndDrag(CardX(6), kLowY);
    EXPECT_EQ(Raised(strip), "__^_^^__");
    // A release outside clears the drag and changes nothing.
    strip.BeginDrag(CardX(0), kLowY);
    strip.EndDrag(900, 900);
    EXPECT_EQ(Raised(strip), "__^_^^__");

    BYTE out[20];
    ASSERT_EQ(strip.GetRaisedCards(out), 3);
    EXPECT_EQ(out[0], 0x03);
    EXPECT_EQ(out[2], 0x06);
}

TEST_F(CardStripTest, ColumnsAndUnselectableStripsIgnoreTheMouse)
{
    CardControl column(m_atlas);
    MakeRow(column, 4);
    column.m_horizontal = false;
    column.Layout();
    column.BeginDrag(100 + 5, 300 + 5);
    column.EndDrag(100 + 5, 300 + 5);
    EXPECT_EQ(Raised(column), "____");

    CardControl fixed(m_atlas);
    MakeRow(fixed, 4);
    fixed.m_selectable = false;
    fixed.BeginDrag(CardX(1), kLowY);
    fixed.EndDrag(CardX(1), kLowY);
    EXPECT_EQ(Raised(fixed), "____");
}

TEST_F(CardStripTest, DragNeedsTheHeldButton)
{
    CardControl strip(m_atlas);
    MakeRow(strip, 6);
    Down(static_cast<int>(CardX(1)), static_cast<int>(kLowY));
    strip.BeginDrag(CardX(1), kLowY);
    strip.DragTo(CardX(4), kLowY);
    EXPECT_EQ(strip.GetDragEnd(), 4);
    strip.DragTo(900, 900);
    EXPECT_EQ(strip.GetDragEnd(), -1) << "outside the strip";
    strip.DragTo(CardX(3), kLowY);
    EXPECT_EQ(strip.GetDragEnd(), 3);
    Up(static_cast<int>(CardX(3)), static_cast<int>(kLowY));
    strip.DragTo(CardX(2), kLowY);
    EXPECT_EQ(strip.GetDragStart(), -1) << "released: the drag is over";
    EXPECT_EQ(strip.GetDragEnd(), -1);
}

TEST_F(CardStripTest, RaiseCardsTakesFirstExactBytes)
{
    CardControl strip(m_atlas);
    const BYTE cards[] = {0x05, 0x15, 0x05, 0x07};
    strip.SetCards(cards, 4);
    const BYTE raise[] = {0x05, 0x05, 0x33};
    strip.RaiseCards(raise, 3);
    EXPECT_EQ(Raised(strip), "^_^_");
    strip.RaiseCards(nullptr, 0);
    EXPECT_EQ(Raised(strip), "____");
}

TEST_F(CardStripTest, OwnHandReleasePostsRangeSelectedOnlyForAFreshRange)
{
    LoggingHand hand(m_atlas);
    MakeRow(hand, 6);
    hand.BeginDrag(CardX(1), kLowY);
    hand.EndDragAndNotify(CardX(3), kLowY);
    EXPECT_EQ(hand.posted, (std::vector<UINT>{LAND_MSG_RANGE_SELECTED, LAND_MSG_SELECTION_CHANGED}));
    EXPECT_EQ(Raised(hand), "_^^^__");
    // The engine's own release step afterwards finds no drag and changes nothing.
    hand.EndDrag(CardX(3), kLowY - 20);
    EXPECT_EQ(Raised(hand), "_^^^__");

    hand.posted.clear();
    hand.BeginDrag(CardX(3), kLowY - 20);
    hand.EndDragAndNotify(CardX(5), kLowY);
    EXPECT_EQ(hand.posted, (std::vector<UINT>{LAND_MSG_SELECTION_CHANGED}));
    EXPECT_EQ(Raised(hand), "_^^_^^");

    // A release outside lowers every card and posts nothing.
    hand.posted.clear();
    hand.EndDragAndNotify(900, 900);
    EXPECT_TRUE(hand.posted.empty());
    EXPECT_EQ(Raised(hand), "______");
}

TEST_F(CardStripTest, DrawsFramesRaisedCardsAndTheHighlight)
{
    CardControl strip(m_atlas);
    const BYTE cards[] = {0x4F, 0x01, 0x41};
    strip.m_selectable = true;
    strip.m_anchorX = 100;
    strip.m_anchorY = 300;
    strip.SetCards(cards, 3);
    const BYTE up[] = {0x01};
    strip.RaiseCards(up, 1);
    const float surfaceW = static_cast<float>(m_engine->GetTextureWidth(m_atlas, false));
    const float surfaceH = static_cast<float>(m_engine->GetTextureHeight(m_atlas, false));
    const auto frameOf = [&](const std::vector<EngineVertex>& q)
    {
        const int col = static_cast<int>(std::lround(q[0].tx * surfaceW / kCardW));
        const int row = static_cast<int>(std::lround(q[0].ty * surfaceH / kCardH));
        return row * 13 + col;
    };
    m_engine.BeginScene();
    strip.Render();
    auto quads = m_engine.EndSceneQuads();
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(frameOf(quads[0]), 53);
    EXPECT_FLOAT_EQ(quads[0][0].y, 320);
    EXPECT_EQ(frameOf(quads[1]), 0);
    EXPECT_FLOAT_EQ(quads[1][0].x, 120);
    EXPECT_FLOAT_EQ(quads[1][0].y, 300) << "raised";
    EXPECT_EQ(frameOf(quads[2]), kCardBackFrame);

    // Face hidden: all backs; a drag range over cards 0..1 adds two highlight quads.
    strip.m_faceShown = false;
    Down(105, 330);
    strip.BeginDrag(105, 330);
    strip.DragTo(125, 330);
    m_engine.BeginScene();
    strip.Render();
    quads = m_engine.EndSceneQuads();
    ASSERT_EQ(quads.size(), 5u);
    EXPECT_EQ(frameOf(quads[0]), kCardBackFrame);
    EXPECT_NE(quads[1][0].color, 0u);
    EXPECT_FLOAT_EQ(quads[1][2].x - quads[1][0].x, kCardW) << "card-sized highlight";
    Up(125, 330);
}

// A column of at most 5 cards a line: the next cards go in the next column, a card and 4 px
// further right, or closer where the span would be passed; every card is drawn where its line
// and place in it put it.
TEST_F(CardStripTest, ColumnsInLinesWrapAndShareTheirSpan)
{
    CardControl strip(m_atlas);
    strip.m_horizontal = false;
    strip.m_stepY = 20;
    strip.m_alignH = BaseControl::AlignStart;
    strip.m_alignV = BaseControl::AlignStart;
    strip.m_anchorX = 100;
    strip.m_anchorY = 50;
    strip.m_perLine = 5;
    strip.m_lineStep = kCardW + 4;
    struct Case
    {
        int count, span;
        int lines, step, width, height;
    };
    const Case cases[] = {
        {3, 0, 1, 0, kCardW, 2 * 20 + kCardH},               // one short column
        {5, 0, 1, 0, kCardW, 4 * 20 + kCardH},               // exactly one full column
        {6, 0, 2, kCardW + 4, 2 * kCardW + 4, 4 * 20 + kCardH},
        {20, 0, 4, kCardW + 4, 3 * (kCardW + 4) + kCardW, 4 * 20 + kCardH},
        {20, 161, 4, 30, 3 * 30 + kCardW, 4 * 20 + kCardH}, // the span shares the room
        {7, 500, 2, kCardW + 4, 2 * kCardW + 4, 4 * 20 + kCardH},
    };
    std::vector<BYTE> cards;
    for (int i = 0; i < 20; ++i)
        cards.push_back(static_cast<BYTE>(0x01 + i % 13));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " cards, span " << c.span);
        strip.m_lineSpan = c.span;
        strip.SetCards(cards.data(), static_cast<BYTE>(c.count));
        EXPECT_EQ(strip.LineCount(), c.lines);
        EXPECT_EQ(strip.LineStepUsed(), c.step);
        EXPECT_EQ(strip.m_stripWidth, c.width);
        EXPECT_EQ(strip.m_stripHeight, c.height);
        m_engine.BeginScene();
        strip.Render();
        const auto quads = m_engine.EndSceneQuads();
        ASSERT_EQ(quads.size(), static_cast<std::size_t>(c.count));
        for (int k = 0; k < c.count; ++k)
        {
            EXPECT_FLOAT_EQ(quads[k][0].x, static_cast<float>(100 + (k / 5) * c.step)) << "card " << k;
            EXPECT_FLOAT_EQ(quads[k][0].y, static_cast<float>(50 + (k % 5) * 20)) << "card " << k;
        }
    }
}

TEST_F(CardStripTest, BackStackDrawsCountImagesAndNullAtlasDrawsNothing)
{
    const EngineTexture back = m_engine.LoadImage(40, 60);
    CardControlBG stack(back);
    EXPECT_FALSE(stack.m_horizontal);
    stack.m_count = 4;
    stack.m_stepY = 3;
    stack.m_anchorX = 50;
    stack.m_anchorY = 80;
    stack.Layout();
    EXPECT_EQ(stack.m_stripHeight, 69);
    m_engine.BeginScene();
    stack.Render(1, 1);
    auto quads = m_engine.EndSceneQuads();
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_FLOAT_EQ(quads[3][0].y, 89);
    EXPECT_FLOAT_EQ(quads[3][2].x - quads[3][0].x, 40);

    CardControl none(0);
    const BYTE cards[] = {0x01};
    none.SetCards(cards, 1);
    EXPECT_EQ(none.m_cardWidth, 0);
    m_engine.BeginScene();
    none.Render();
    EXPECT_TRUE(m_engine.EndSceneQuads().empty());
}

TEST_F(CardStripTest, SwitchingTheAtlasResizesTheCards)
{
    CardControl strip(m_atlas);
    MakeRow(strip, 3);
    strip.SetCardTexture(m_engine.LoadImage(13 * 50, 5 * 70));
    EXPECT_EQ(strip.m_cardWidth, 50);
    EXPECT_EQ(strip.m_stripWidth, 2 * 20 + 50);
    EXPECT_EQ(strip.m_stripHeight, 20 + 70);
}

} // namespace
