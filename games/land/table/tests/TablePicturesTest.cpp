// The table scene drawn by the software renderer under the dummy video driver, in four moments of a
// game, written as PNG files under the test output folder; pixel checks prove that cards, backs,
// counts and buttons are where the layout puts them.
#include "games/land/table/GamePlayView.h"

#include "engine/ImageCodec.h"
#include "engine/Skorv_Impl.h"
#include "games/land/logic/tests/CardText.h"
#include "games/land/protocol/LandProtocol.h"
#include "games/land/table/tests/TableSceneFixture.h"
#include "gui/Plessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace tabletest;
using landtest::Sorted;

// The real engine on the SDL backends (dummy video driver, software renderer) at 1024 x 736, with
// the GUI manager as its message filter.
class SdlEngineTest : public ::testing::Test
{
protected:
    SdlEngineTest()
    {
        // SDL reads these variables when its video and renderer start, so they are set before the
        // engine is created. The final 1 overwrites values inherited from the shell.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        m_engine = SkorvCreate(ENGINE_VERSION);
        m_engine->SetBoolState(ES_SPLASH_LOGO, false);
        m_engine->SetBoolState(ES_WINDOW_MODE, true);
        m_engine->SetBoolState(ES_SOUND_ON, false);
        m_engine->SetIntState(ES_VIEW_WIDTH, 1024);
        m_engine->SetIntState(ES_VIEW_HEIGHT, 736);
        // The result is only stored, because the ASSERT macros cannot be used in a constructor.
        // Shoot or SetUp checks it later.
        m_initiated = m_engine->Initiate();
        m_gui = CreateGUI();
        m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, m_gui);
    }
    ~SdlEngineTest() override
    {
        // The engine holds a pointer to the GUI as its filter, so the filter is detached before
        // the GUI is released. The engine goes last; members of derived fixtures are already
        // destroyed by then, while it was still running.
        m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, nullptr);
        m_gui->Cleanup();
        ReleaseGUI();
        m_engine->Release();
    }

    Skorv* m_engine = nullptr;
    Plessor* m_gui = nullptr;
    bool m_initiated = false;
};

// Each test builds its own scene, brings it to one moment, calls Shoot and then samples single
// points. The generated pictures are flat-coloured, so one pixel is enough to tell which picture,
// or which card frame, lies there.
class TablePictures : public TableSceneBase<SdlEngineTest>
{
protected:
    // Draws the whole GUI (the scene and its children) and keeps the screen; writes it as
    // <LAND_TEST_OUT>/land_table/<name>.png.
    void Shoot(const std::string& name)
    {
        ASSERT_TRUE(m_initiated) << m_engine->GetErrorText();
        ASSERT_TRUE(m_engine->BeginScene(0));
        m_engine->ClearScene(0xFF000000);
        m_gui->Render();
        m_engine->PresentScene();
        // ReadScreen is called on the implementation class, after the frame is presented. It fills
        // m_screen and its size, which Pixel and CardPixel read, so they are meaningful only after
        // a Shoot.
        ASSERT_TRUE(static_cast<Skorv_Impl*>(m_engine)->ReadScreen(m_screen, m_w, m_h));
        ASSERT_EQ(m_w, 1024);
        const char* out = std::getenv("LAND_TEST_OUT");
        const std::filesystem::path dir = std::filesystem::path(out ? out : "/tmp") / "land_table";
        std::filesystem::create_directories(dir);
        const std::string path = (dir / (name + ".png")).string();
        // The old picture is removed first, so a failed write cannot leave one from an earlier run
        // that looks current.
        std::filesystem::remove(path);
        std::string error;
        ASSERT_TRUE(engine::WriteImage(path, m_screen.data(), m_w, m_h, EIMG_PNG, false, error)) << error;
    }
    [[nodiscard]] DWORD Pixel(int x, int y) const
    {
        // Rows are stored one after another from the top: (512, 300) is index 300 * 1024 + 512 =
        // 307712. Alpha is forced to FF so the result compares equal to the opaque colour
        // constants.
        return m_screen[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_w) + static_cast<std::size_t>(x)] |
               0xFF000000u;
    }
    // The pixel in the middle of the lowered part of card i of a row strip.
    [[nodiscard]] DWORD CardPixel(const CardControl& strip, int i, bool raised = false) const
    {
        // When cards overlap, only the first m_stepX pixels of a card are visible, so the sample
        // lies in the middle of that slice. With a 71 wide card and a step of 30 it is 15 pixels
        // in; with a step of 80 the card width counts and it is 35.
        const int x = strip.m_stripLeft + i * strip.m_stepX + std::min(strip.m_stepX, strip.m_imageWidth) / 2;
        // A card at rest sits m_raise below the strip's top and a raised one starts at the top, so
        // the caller must say which it expects.
        const int y = strip.m_stripTop + (raised ? 0 : strip.m_raise) + strip.m_imageHeight / 2;
        return Pixel(x, y);
    }

    // A dealt table: own chair 0, hands of 17 cards, the own one known.
    std::unique_ptr<GamePlayView> DealtScene()
    {
        SeatUsers();
        auto scene = MakeScene();
        const std::vector<LandCard> own = Sorted("3 3 4 5 6 7 8 9 10 J Q K A 2 2 sj bj");
        // Cards are filled in for the own seat alone; the other two seats get just a count.
        std::copy(own.begin(), own.end(), scene->m_handCards[0]);
        for (WORD seat = 0; seat < 3; ++seat)
            scene->m_handCount[seat] = 17;
        return scene;
    }

    std::vector<DWORD> m_screen;
    int m_w = 0;
    int m_h = 0;
};

TEST_F(TablePictures, Deal)
{
    auto scene = DealtScene();
    scene->StartDeal(0);
    // Thirty steps leave ten cards at each seat, so a full round of three seats takes three steps,
    // or 0.18 s. Changing the frame time or the count changes the expected ten below.
    for (int frame = 0; frame < 30; ++frame)
        scene->DealStep(0.06f);
    Shoot("1-deal");
    // Ten cards dealt to each seat: the own hand shows ten faces, the sides ten backs and a count.
    const CardControl& own = *scene->GetHandStrip(0);
    // This has to be fatal, because slot 9 is indexed next.
    ASSERT_EQ(own.m_count, 10);
    EXPECT_EQ(CardPixel(own, 0), FrameColour(CardFrameOf(own.GetSlots()[0].card)));
    EXPECT_EQ(CardPixel(own, 9), FrameColour(CardFrameOf(own.GetSlots()[9].card)));
    const CardControlBG& right = *scene->GetCardBack(1);
    EXPECT_EQ(right.m_count, 10);
    // Five pixels above the strip's bottom edge lies the last back of the column, which no later
    // card covers.
    EXPECT_EQ(Pixel(right.m_stripLeft + kBackW / 2, right.m_stripTop + right.m_stripHeight - 5), kBackColour);
    int bx = 0, by = 0;
    scene->GetHandCountPos(1, &bx, &by);
    EXPECT_EQ(Pixel(bx + kBadgeW - 3, by + kBadgeH - 3), kBadgeColour) << "the count badge (its number on the left)";
    // The middle of the table stays bare during the deal, so the background shows there.
    EXPECT_EQ(Pixel(512, 300), kFeltColour);
}

TEST_F(TablePictures, Bidding)
{
    auto scene = DealtScene();
    // The deal is completed first, so the hand has all 17 cards and the check of card 16 at the
    // end has something to look at.
    scene->FinishDeal(true);
    scene->BeginCalling(0);
    scene->StartTurn(0, land::LAND_TIMER_CALL, 15);
    Shoot("2-bidding");
    for (auto b : {GamePlayView::BtnCallLand0, GamePlayView::BtnCallLand2, GamePlayView::BtnNotCall})
    {
        GVNButton& button = scene->GetButton(b);
        ASSERT_TRUE(button.IsVisible());
        // A button picture holds four frames side by side, 320 pixels in total, but one frame is
        // on screen, so the centre is half of kButtonW. All four frames share one colour, which
        // keeps the check independent of the button's state.
        EXPECT_EQ(Pixel(button.GetX() + kButtonW / 2, button.GetY() + kButtonH / 2), kButtonColour);
    }
    int cx = 0, cy = 0;
    scene->GetClockPos(0, &cx, &cy);
    // 40 pixels in is still inside the 45 x 45 face, close to its lower right corner.
    EXPECT_EQ(Pixel(cx + 40, cy + 40), 0xFF00FFFFu) << "the clock face at the own clock position";
    const CardControl& own = *scene->GetHandStrip(0);
    EXPECT_EQ(CardPixel(own, 16), FrameColour(CardFrameOf(own.GetSlots()[16].card)));
}

TEST_F(TablePictures, TwentyCardHandWithPlayedCards)
{
    auto scene = DealtScene();
    scene->FinishDeal(true);
    const BYTE bottom[3] = {0x21, 0x1D, 0x0C};
    // The three cards join the 17 in the own hand, which gives the 20 asserted below. The strip
    // that shows them on the table is filled separately from the same bytes.
    scene->TakeBottomCards(0, bottom);
    scene->GetBottomStrip()->SetCards(bottom, 3);
    scene->GetBottomStrip()->m_faceShown = true;
    const std::vector<LandCard> straight = Sorted("8/1 9/1 10/1 J/1 Q/1");
    scene->SeatPlayed(straight.data(), 1, 5);
    scene->SeatPassed(2);
    // Read after the bottom cards have joined, so these are the cards at positions 4 and 5 of the
    // 20-card hand, and position 4 is the one checked as raised.
    const BYTE raise[2] = {scene->m_handCards[0][4], scene->m_handCards[0][5]};
    scene->GetHandStrip(0)->RaiseCards(raise, 2);
    scene->StartTurn(0, land::LAND_TIMER_PLAY, 20);
    scene->m_seatMark[2] = static_cast<int>(SeatMark::Pass);
    Shoot("3-twenty-cards");
    const CardControl& own = *scene->GetHandStrip(0);
    ASSERT_EQ(own.m_count, 20);
    EXPECT_EQ(CardPixel(own, 0), FrameColour(CardFrameOf(own.GetSlots()[0].card)));
    EXPECT_EQ(CardPixel(own, 4, true), FrameColour(CardFrameOf(own.GetSlots()[4].card))) << "raised card";
    EXPECT_EQ(CardPixel(own, 19), FrameColour(CardFrameOf(own.GetSlots()[19].card)));
    const CardControl& played = *scene->GetOutStrip(1);
    ASSERT_EQ(played.m_count, 5);
    // 820 is the x of RightOutCard in the test layout. The strip's right edge is pinned there, so
    // its left edge moves with the number of cards.
    EXPECT_EQ(played.m_stripLeft + played.m_stripWidth, 820) << "right-aligned at RightOutCard";
    EXPECT_EQ(CardPixel(played, 4), FrameColour(CardFrameOf(played.GetSlots()[4].card)));
    const CardControl& bottomStrip = *scene->GetBottomStrip();
    EXPECT_EQ(CardPixel(bottomStrip, 1), FrameColour(CardFrameOf(0x1D)));
    int rx = 0, ry = 0;
    scene->GetReadyPos(2, &rx, &ry);
    // The mark appears at the seat's ready position. Magenta is the colour of Spr_Pass, while
    // Spr_Ready is green, so the pixel tells the two apart.
    EXPECT_EQ(Pixel(rx + 3, ry + 3), 0xFFFF00FFu) << "the left seat's pass mark";
}

TEST_F(TablePictures, AfterTheLastPlay)
{
    auto scene = DealtScene();
    scene->FinishDeal(true);
    const std::vector<LandCard> last = Sorted("4 4 4 7");
    // The count is lowered to four before a four-card play, so the play matches what is left in
    // that hand.
    scene->m_handCount[1] = 4;
    scene->SeatPlayed(last.data(), 1, 4);
    // The last play must survive this call: the check of GetOutStrip(1) at the end of the test
    // still expects its four cards.
    scene->ResetStrips(true);
    const std::vector<LandCard> left = Sorted("5 6 9 J Q");
    scene->SetSeatHand(left.data(), 2, 5);
    scene->SetSeatHand(scene->m_handCards[0], 0, 17);
    scene->ShowStartState();
    Shoot("4-after-last-play");
    // The left hand is revealed as a column of faces; the start button shows.
    const CardControl& leftHand = *scene->GetHandStrip(2);
    ASSERT_TRUE(scene->GetHandStrip(2)->IsVisible());
    // The cards overlap downwards, so the first one is sampled 5 pixels below its top edge, where
    // the next card does not reach.
    EXPECT_EQ(Pixel(leftHand.m_stripLeft + kMidW / 2, leftHand.m_stripTop + 5),
              FrameColour(CardFrameOf(leftHand.GetSlots()[0].card)));
    // The fifth card starts four steps down and nothing lies over it, so its centre, 34 pixels
    // further, can be used.
    const int lastY = leftHand.m_stripTop + 4 * leftHand.m_stepY + kMidH / 2;
    EXPECT_EQ(Pixel(leftHand.m_stripLeft + kMidW / 2, lastY), FrameColour(CardFrameOf(leftHand.GetSlots()[4].card)));
    GVNButton& start = scene->GetButton(GamePlayView::BtnStart);
    EXPECT_EQ(Pixel(start.GetX() + 10, start.GetY() + 10), kButtonColour);
    const CardControl& played = *scene->GetOutStrip(1);
    EXPECT_EQ(CardPixel(played, 3), FrameColour(CardFrameOf(played.GetSlots()[3].card)));
}

// ---- The same moments drawn from the game package (Data.dat and the layout beside the program) ----

class PackagePictures : public SdlEngineTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_initiated) << m_engine->GetErrorText();
        // The recorder is installed before the package is attached, so messages raised while
        // loading are collected in m_boxes, which the test then requires to be empty.
        m_center.SetMessageBox([this](const char* text, const char*) { m_boxes.emplace_back(text); });
        ASSERT_TRUE(m_center.AttachPack());
        ASSERT_TRUE(m_center.LoadLayout(false)) << "layout beside " << m_center.GetProgramFolder();
        for (WORD chair = 0; chair < 3; ++chair)
        {
            m_users[chair] = MakeUser(chair == 0 ? "me" : chair == 1 ? "right" : "left", 1);
            m_chairs.Set(chair, &m_users[chair], "5");
            m_frame.users[chair] = &m_users[chair];
        }
        m_services.resources = &m_center;
        m_services.frame = &m_frame;
        m_services.roles = &m_roles;
        m_services.chairs = &m_chairs;
        // A constant in place of random numbers keeps the drawn scene the same from run to run.
        m_services.random = [] { return 0; };
        m_scene = std::make_unique<GamePlayView>(m_services);
        m_scene->Init(false);
        m_scene->SetSeatLayout();
        m_scene->ResetGame();
        m_scene->m_baseScore = 100;
        for (WORD seat = 0; seat < 3; ++seat)
        {
            // Panels are indexed by view seat and users by chair, so ViewToChair translates
            // between them with the own chair at 0.
            m_scene->GetUserForm(seat).SetUser("5", &m_users[LandChairTable::ViewToChair(seat, 0)]);
            m_scene->m_handCount[seat] = 17;
        }
        const std::vector<LandCard> own = Sorted("3 3 4 5 6 7 8 9 10 J Q K A 2 2 sj bj");
        std::copy(own.begin(), own.end(), m_scene->m_handCards[0]);
    }
    // TearDown runs before any member or the base fixture is destroyed, so the scene goes while
    // the engine and the services it was built on still exist.
    void TearDown() override { m_scene.reset(); }

    // Needs no check of m_initiated, since SetUp has already asserted it and a failure there skips
    // the test body.
    void Shoot(const std::string& name)
    {
        ASSERT_TRUE(m_engine->BeginScene(0));
        m_engine->ClearScene(0xFF000000);
        m_gui->Render();
        m_engine->PresentScene();
        ASSERT_TRUE(static_cast<Skorv_Impl*>(m_engine)->ReadScreen(m_screen, m_w, m_h));
        const char* out = std::getenv("LAND_TEST_OUT");
        const std::filesystem::path dir = std::filesystem::path(out ? out : "/tmp") / "land_table";
        std::filesystem::create_directories(dir);
        const std::string path = (dir / (name + ".png")).string();
        std::filesystem::remove(path);
        std::string error;
        ASSERT_TRUE(engine::WriteImage(path, m_screen.data(), m_w, m_h, EIMG_PNG, false, error)) << error;
    }

    // The screen pixel at (x, y) equals texel (tx, ty) of the texture, within 3 per channel.
    void ExpectTexel(int x, int y, EngineTexture texture, int tx, int ty, const std::string& what)
    {
        ASSERT_NE(texture, 0u) << what;
        const DWORD* texels = m_engine->LockTexture(texture, true);
        ASSERT_NE(texels, nullptr);
        // The texel is copied out before the texture is unlocked, because the pointer is valid
        // only while the lock is held. The index steps by the width of the texture, not of one
        // card.
        const DWORD texel = texels[ty * m_engine->GetTextureWidth(texture, false) + tx];
        m_engine->UnlockTexture(texture);
        const DWORD pixel = m_screen[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_w) + x];
        // Blue, green and red are compared and alpha is skipped. The channels are widened to int
        // so that the difference can be negative before abs: 0x80 against 0x83 passes, against
        // 0x84 fails.
        for (int shift : {0, 8, 16})
        {
            const int a = static_cast<int>((pixel >> shift) & 0xFF);
            const int b = static_cast<int>((texel >> shift) & 0xFF);
            EXPECT_LE(std::abs(a - b), 3) << what << " at (" << x << ", " << y << "): " << std::hex << pixel
                                          << " against texel " << texel;
        }
    }
    // Card i of a strip shows its own frame of the strip's atlas (a point in its visible part: the
    // next card of its line and the next line lie over the rest).
    void ExpectCard(const CardControl& strip, int i, const std::string& what)
    {
        const auto& slot = strip.GetSlots()[static_cast<std::size_t>(i)];
        // A strip that hides its faces must show the back frame, whatever card the slot holds.
        const int frame = strip.m_faceShown ? CardFrameOf(slot.card) : kCardBackFrame;
        // A strip that fits on one line is treated as a single line of m_count cards, so m_perLine
        // is not used for it.
        const int perLine = strip.LineCount() > 1 ? strip.m_perLine : strip.m_count;
        const int k = i % perLine;
        const int line = i / perLine;
        const bool nextInLine = k + 1 < perLine && i + 1 < strip.m_count;
        const bool nextLine = (line + 1) * perLine < strip.m_count;
        const int along = strip.m_horizontal ? strip.m_imageWidth : strip.m_imageHeight;
        const int across = strip.m_horizontal ? strip.m_imageHeight : strip.m_imageWidth;
        const int visibleAlong = nextInLine ? std::min(strip.m_horizontal ? strip.m_stepX : strip.m_stepY, along) : along;
        const int visibleAcross = nextLine ? std::min(strip.LineStepUsed(), across) : across;
        // "Along" follows the line of cards and "across" crosses it. For a horizontal strip along
        // is x; for a column the two swap, so dx and dy are screen offsets in either case.
        const int dx = (strip.m_horizontal ? visibleAlong : visibleAcross) / 2;
        const int dy = (strip.m_horizontal ? visibleAcross : visibleAlong) / 2;
        const int x = strip.m_stripLeft + (strip.m_horizontal ? k * strip.m_stepX : line * strip.LineStepUsed()) + dx;
        // The resting offset m_raise applies to horizontal strips alone; cards in a column have
        // none.
        const int y = strip.m_stripTop +
                      (strip.m_horizontal ? line * strip.LineStepUsed() + (slot.raised ? 0 : strip.m_raise) : k * strip.m_stepY) +
                      dy;
        // The atlas has 13 frames per row, so frame 27 is column 1 of row 2. The same dx and dy
        // are added on screen and in the atlas, which holds because cards are drawn at their own
        // size.
        ExpectTexel(x, y, strip.GetCardTexture(), (frame % 13) * strip.m_imageWidth + dx,
                    (frame / 13) * strip.m_imageHeight + dy, what + " card " + std::to_string(i));
    }

    ResCenter m_center;
    std::vector<std::string> m_boxes;
    FakeFrame m_frame;
    FakeRoles m_roles;
    LandChairTable m_chairs;
    TableServices m_services;
    tagUserData m_users[3] = {};
    std::unique_ptr<GamePlayView> m_scene;
    std::vector<DWORD> m_screen;
    int m_w = 0;
    int m_h = 0;
};

TEST_F(PackagePictures, FourMomentsOfAGame)
{
    // One scene passes through all four moments, so each stage starts from the state the previous
    // one left and the stages cannot be reordered or run alone.
    GamePlayView& scene = *m_scene;
    // The streamed front() is evaluated only if the check fails, which is when the list has an
    // entry.
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();

    // 1. The deal, ten cards each.
    scene.StartDeal(0);
    for (int frame = 0; frame < 30; ++frame)
        scene.DealStep(0.06f);
    Shoot("package-1-deal");
    ExpectCard(*scene.GetHandStrip(0), 0, "own hand");
    ExpectCard(*scene.GetHandStrip(0), 9, "own hand");
    const CardControlBG& rightBacks = *scene.GetCardBack(1);
    EXPECT_EQ(rightBacks.m_count, 10);

    // 2. Bidding on the own seat.
    scene.FinishDeal(true);
    scene.BeginCalling(0);
    scene.StartTurn(0, land::LAND_TIMER_CALL, 15);
    Shoot("package-2-bidding");
    ExpectCard(*scene.GetHandStrip(0), 16, "own hand");
    EXPECT_TRUE(scene.GetButton(GamePlayView::BtnCallLand2).IsVisible());

    // 3. The own 20-card hand as landlord, a straight on the right, a pass on the left.
    scene.ShowCallButtons(100);
    const BYTE bottom[3] = {0x21, 0x1D, 0x0C};
    scene.TakeBottomCards(0, bottom);
    scene.GetBottomStrip()->SetCards(bottom, 3);
    scene.GetBottomStrip()->m_faceShown = true;
    scene.m_landlordSeat = 0;
    const std::vector<LandCard> straight = Sorted("8/1 9/1 10/1 J/1 Q/1");
    scene.SeatPlayed(straight.data(), 1, 5);
    scene.SeatPassed(2);
    // Read after TakeBottomCards, for the cards now at positions 4 and 5.
    const BYTE raise[2] = {scene.m_handCards[0][4], scene.m_handCards[0][5]};
    scene.GetHandStrip(0)->RaiseCards(raise, 2);
    scene.StartTurn(0, land::LAND_TIMER_PLAY, 20);
    scene.m_seatMark[2] = static_cast<int>(SeatMark::Pass);
    scene.ShowPlayButtons(false);
    Shoot("package-3-twenty-cards");
    const CardControl& own = *scene.GetHandStrip(0);
    ASSERT_EQ(own.m_count, 20);
    // The two ends of the hand and the two raised cards. ExpectCard reads the raised flag from the
    // slot, so one loop covers both heights.
    for (int i : {0, 4, 5, 19})
        ExpectCard(own, i, "own hand");
    for (int i : {0, 4})
        ExpectCard(*scene.GetOutStrip(1), i, "right seat's play");
    for (int i : {0, 2})
        ExpectCard(*scene.GetBottomStrip(), i, "bottom cards");

    // 4. After the last play: hands revealed.
    scene.m_handCount[1] = 4;
    const std::vector<LandCard> last = Sorted("4 4 4 7");
    scene.SeatPlayed(last.data(), 1, 4);
    scene.StopAllClocks();
    scene.ResetStrips(true);
    const std::vector<LandCard> left = Sorted("5 6 9 J Q");
    scene.SetSeatHand(left.data(), 2, 5);
    // The play buttons from the third moment would otherwise still be up, as this is the same
    // scene.
    scene.HideAllButtons();
    scene.ShowStartState();
    Shoot("package-4-after-last-play");
    for (int i : {0, 4})
        ExpectCard(*scene.GetHandStrip(2), i, "left hand revealed");
    // Index 3 is the last of the four cards played, so its whole face is visible.
    ExpectCard(*scene.GetOutStrip(1), 3, "last play");
}

} // namespace
