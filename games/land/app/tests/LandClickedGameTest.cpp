// A whole game played with the mouse: the running land program against the local server's
// referee and two computer players. The own seat calls, doubles, leads by clicking a card and
// follows with 提示 and 出牌; no move of it is made by trustee or by the server's clock. Pictures of
// the table at the deal, the calling, the play and the result go under the test output folder.
#include "games/land/app/tests/LandRun.h"

#include "engine/Skorv.h"
#include "frame/FrameRecords.h"
#include "frame/FrameRuntime.h"
#include "games/land/table/CardControl.h"
#include "games/land/table/GamePlayView.h"
#include "localserver/referee/LandReferee.h"
#include "room/userdata/UserData.h"

#include <filesystem>
#include <algorithm>
#include <cstdlib>
#include <set>

namespace
{

using land_client::GameClientView;
using land_run::Bytes;
using land_run::LandRun;

// The referee's clock is the program's stepped one.
class ProgramClock final : public platform::IClock
{
public:
    // The stepped count is read as milliseconds, so the referee's limits set further down, the 30
    // second step and the 300 ms robot delay among them, run in the program's stepped time and not
    // in wall time.
    [[nodiscard]] TimePoint Now() const override
    {
        return TimePoint(std::chrono::milliseconds(land_run::SteppedPlatform::Now().load()));
    }
};

// The server side: the referee's records for chair 0 go to the program; the program's records
// to the referee.
class Table final : public localserver::IRefereeSink
{
public:
    // The referee gets this object as its sink and the clock as a reference to an interface, so
    // the clock must outlive the table. The test declares the clock first for that reason.
    Table(LandRun& run, const platform::IClock& clock, localserver::RefereeSettings settings)
        : m_run(run), referee(*this, clock, settings, 7)
    {
        // Chairs 1 and 2 are played by the referee itself. Chair 0 gets no such control: its moves
        // come in through Pump, from the records the program sends.
        referee.SetSeatControl(1, localserver::SeatControl::Robot);
        referee.SetSeatControl(2, localserver::SeatControl::Robot);
    }
    void SendToChair(WORD chair, WORD main, WORD sub, const std::vector<std::uint8_t>& body) override
    {
        // What the referee addresses to chairs 1 and 2 is dropped, since no program sits behind
        // the robots.
        if (chair == 0)
            m_run.Server(main, sub, body);
    }
    void OnGameEnd(const localserver::LandGameResult& r) override
    {
        // The result is copied, so the test can still read it after the run. The flag turns the
        // test's game step from clicking to waiting for the result form.
        result = r;
        ended = true;
    }
    // Hands the program's new records to the referee and lets its clock act.
    void Pump()
    {
        // m_taken counts the records already handled from this list, so a record goes to the
        // referee once although Pump runs on every pass of the game step.
        const std::vector<land_run::SentPacket> sent = m_run.Sent();
        for (; m_taken < sent.size(); ++m_taken)
        {
            const land_run::SentPacket& p = sent[m_taken];
            // A ready record starts a game only while none is being played. ASSERT_TRUE leaves
            // Pump when the start fails, before m_taken moves on, so the next Pump meets the same
            // record again.
            if (p.main == land::MAIN_FRAME && p.sub == land::SUB_FRAME_READY && !referee.IsPlaying())
                ASSERT_TRUE(referee.StartGame());
            else if (p.main == land::MAIN_GAME)
            {
                // Switching on and switching off both count here; the test wants zero at the end,
                // which shows that the own seat's moves came from clicks.
                if (p.sub == land::LAND_C_TRUSTEE)
                    ++trustees;
                // A record the program lets out but the referee turns down fails the test with its
                // sub number. EXPECT lets the game go on, so later records are still judged.
                const auto verdict = referee.OnClientRecord(0, p.sub, p.body.data(), p.body.size());
                EXPECT_EQ(verdict, localserver::RefereeVerdict::Accepted) << "record " << p.sub;
            }
        }
        // Tick is repeated until it reports false, so several actions that fall due at the same
        // stepped time are done in one Pump.
        while (referee.Tick())
        {
        }
    }

    LandRun& m_run;
    localserver::CLandReferee referee;
    // Index of the first record of the program that the referee has not seen yet.
    std::size_t m_taken = 0;
    localserver::LandGameResult result;
    bool ended = false;
    // Trustee records seen from the program, on and off alike.
    int trustees = 0;
};

bool Shown(GVNButton& b)
{
    // A button that is visible but disabled does not count, as a click on it would send nothing
    // and the game step would wait in vain.
    return b.IsVisible() && b.IsEnabled();
}

// Every card of the own hand shows its own atlas frame in the picture (a point in its visible
// part), within 3 per channel.
void ExpectHandWhole(LandRun& run, GameClientView& v, const std::string& picture)
{
    // The picture is compared at one point per card with the card atlas. An empty name ends the
    // check at once; the test's picture helper gives one when the same name is asked for again, so
    // callers ask just once per name.
    Skorv* engine = run.Engine();
    ASSERT_FALSE(picture.empty());
    const EngineTexture shot = engine->LoadTexture(picture.c_str());
    ASSERT_NE(shot, 0u) << picture;
    const CardControlFrm& strip = *v.Table().GetHandStrip(0);
    const EngineTexture atlas = strip.GetCardTexture();
    const DWORD* screen = engine->LockTexture(shot, true);
    // The width asked for with false serves as the row length of the locked texels, for the
    // picture here and for the atlas below.
    const int screenPitch = engine->GetTextureWidth(shot, false);
    ASSERT_NE(screen, nullptr);
    // The picture is copied out so that it can be unlocked before the atlas is locked; the two
    // textures are not locked at the same time.
    std::vector<DWORD> pixels(screen, screen + static_cast<std::size_t>(screenPitch) * engine->GetTextureHeight(shot, false));
    engine->UnlockTexture(shot);
    const DWORD* texels = engine->LockTexture(atlas, true);
    const int atlasPitch = engine->GetTextureWidth(atlas, false);
    ASSERT_NE(texels, nullptr);
    for (int i = 0; i < strip.m_count; ++i)
    {
        const auto& slot = strip.GetSlots()[static_cast<std::size_t>(i)];
        const int frame = CardFrameOf(slot.card);
        // A card shows one step of itself, as the next card covers the rest; the last card shows
        // whole.
        const int visible = i + 1 < strip.m_count ? strip.m_stepX : strip.m_imageWidth;
        // The point is the middle of the visible part, and the minimum keeps it on the card when
        // the step is wider than the card. With a step of 30 and a width of 100 it lies 15 in for
        // a covered card and 50 in for the last.
        const int dx = std::min(visible, strip.m_imageWidth) / 2;
        const int dy = strip.m_imageHeight / 2;
        const int x = strip.m_stripLeft + i * strip.m_stepX + dx;
        // A raised card starts at the strip's top, a lowered one m_raise further down. The caption
        // is added because the picture shows the whole window while the strip counts from the
        // view's top.
        const int y = strip.m_stripTop + (slot.raised ? 0 : strip.m_raise) + dy + run.Caption();
        const DWORD pixel = pixels[static_cast<std::size_t>(y) * screenPitch + x];
        // The atlas holds 13 frames to a row: frame 27 lies in row 27 / 13 = 2, column 27 % 13 =
        // 1. The offsets dx and dy are the same as on the screen, so like is compared with like.
        const DWORD texel = texels[((frame / 13) * strip.m_imageHeight + dy) * atlasPitch + (frame % 13) * strip.m_imageWidth + dx];
        // The three low bytes are compared one by one and the top byte is left out. A difference
        // of 3 passes, 4 fails.
        for (int shift : {0, 8, 16})
            EXPECT_LE(std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((texel >> shift) & 0xFF)), 3)
                << "card " << i << " at (" << x << ", " << y << "): " << std::hex << pixel << " against " << texel;
    }
    // The atlas belongs to the strip and is just unlocked; the picture was loaded here and is
    // freed too.
    engine->UnlockTexture(atlas);
    engine->FreeTexture(shot);
}

// Everything the player needs lies inside the view: the whole own hand (raised cards included)
// and every button on show, none of them over the hand.
void ExpectTableFits(LandRun& run, GameClientView& v, const char* moment)
{
    SCOPED_TRACE(moment);
    Skorv* engine = run.Engine();
    const int viewW = engine->GetIntState(ES_VIEW_WIDTH);
    // The engine's view height includes the caption, while the strip and the buttons count from
    // below it, so it is taken off before comparing.
    const int viewH = engine->GetIntState(ES_VIEW_HEIGHT) - run.Caption();
    CardControlFrm* hand = v.Table().GetHandStrip(0);
    const int handTop = hand->m_stripTop; // the strip holds the raised cards too
    const int handBottom = hand->m_stripTop + hand->m_stripHeight;
    const int handRight = hand->m_stripLeft + hand->m_stripWidth;
    EXPECT_GE(hand->m_stripLeft, 0);
    EXPECT_GE(handTop, 0);
    EXPECT_LE(handRight, viewW);
    EXPECT_LE(handBottom, viewH);
    for (int b = 0; b < GamePlayView::kButtonCount; ++b)
    {
        GVNButton& button = v.Table().GetButton(static_cast<GamePlayView::Button>(b));
        // Hidden buttons may stand anywhere, so their places are not checked.
        if (!button.IsVisible())
            continue;
        SCOPED_TRACE(testing::Message() << "button " << b);
        const int x = static_cast<int>(button.GetAbsX());
        const int y = static_cast<int>(button.GetAbsY());
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + button.GetWidth(), viewW);
        EXPECT_LE(y + button.GetHeight(), viewH);
        // Edges that merely touch do not count as covering: with the hand's right edge at 900, a
        // button at x 900 fails 900 < 900 and stands clear.
        const bool overHand = x < handRight && x + button.GetWidth() > hand->m_stripLeft && y < handBottom &&
                              y + button.GetHeight() > handTop;
        EXPECT_FALSE(overHand) << "over the own hand: " << x << "," << y << " " << button.GetWidth() << "x" << button.GetHeight() << " hand " << hand->m_stripLeft << "," << handTop << "-" << handRight << "," << handBottom;
    }
}

// The run has two steps: the click on 开始, and one long step that is called again until it returns
// true. Each pass of that step pumps the referee, then looks at what the table shows and queues
// one click at most, so the game is driven by the buttons on show and not by a fixed script.
TEST(LandClickedGameTest, AWholeGameByClicksAgainstTheReferee)
{
    for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1024, 768}})
    {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        LandRun::Options options;
        options.screenWidth = width;
        options.screenHeight = height;
        // That is 18000 frames, at 30 frames a second. The limit has to hold the whole game
        // because the game is played inside a single step of the run.
        options.framesPerStep = 30 * 600; // ten minutes of game time for the whole game
        LandRun run(options);
        // Declared before the table, which keeps a reference to it, and so destroyed after it.
        ProgramClock clock;
        localserver::RefereeSettings settings;
        // The own seat clicks about ten frames after the last change, a third of a second, which
        // is far inside these 30 seconds; the check of timedOut at the end rests on that.
        settings.stepSeconds = 30;
        settings.robotDelayMs = 300;
        settings.dealMs = 3000;
        Table table(run, clock, settings);
        // The size goes into the picture names, so the second round does not overwrite the
        // pictures of the first.
        const std::string suffix = "_" + std::to_string(width) + "x" + std::to_string(height);

        // The program learns its own seat first, user 10 at table 3, chair 0, and then the three
        // users of that table. Chairs 1 and 2 match the seats the referee plays as robots.
        run.Room(TXR::IPC_MAIN_ROOM, TXR::IPC_SUB_ROOM_SEAT, frame_test::SeatRecord(10, 3, 0, 3));
        run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_ENTER,
                 frame_test::UserRecord({.id = 10, .table = 3, .chair = 0, .nick = "Me", .score = 120, .beans = 1000}));
        run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_ENTER,
                 frame_test::UserRecord({.id = 11, .table = 3, .chair = 1, .nick = "Robot2", .score = 30, .gender = 0}));
        run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_ENTER,
                 frame_test::UserRecord({.id = 12, .table = 3, .chair = 2, .nick = "Robot3", .score = 4000}));
        run.Room(TXR::IPC_MAIN_COMMAND, TXR::IPC_SUB_FRAME_START, {0});
        // The referee's own scene for chair 0 goes through Table::SendToChair to the program
        // before the first step, so both sides begin from the same state.
        table.referee.SendSceneTo(0);

        std::set<std::string> pictures;
        // Takes a picture the first time a name is asked for and returns what SavePicture gives;
        // later calls with the name return an empty string. The set also tells the game step which
        // moments it has covered.
        const auto picture = [&](const char* name)
        {
            if (pictures.insert(name).second)
                return run.SavePicture(std::string("land_clicked_") + name + suffix);
            return std::string();
        };
        int calls = 0;
        int leadsByCard = 0;
        int hints = 0;
        int settle = 0; // frames since the last click
        run.Then("start", land_run::ClickButton(run, GamePlayView::BtnStart));
        // One click per step at most, after the table has settled a few frames.
        run.Then("the game", [&](GameClientView& v)
                 {
                     // Pumped on every pass, before the waiting below, so the robots and the
                     // referee's clock go on while no click is due.
                     table.Pump();
                     land_client::LandTable& t = v.Table();
                     if (table.ended)
                     {
                         // The && chain stops before ++settle while the result form is missing or
                         // hidden, so frames are counted here only with the form on show.
                         if (v.Result() && v.Result()->IsVisible() && ++settle > 30)
                         {
                             picture("result");
                             return true;
                         }
                         return false;
                     }
                     // The counter moves on first and the click state is asked after it, so frames
                     // spent on a click under way count as well. No new click is queued before the
                     // last one is done.
                     if (++settle < 10 || run.Clicking())
                         return false;
                     // The call phase begins with cards still being dealt, so the picture waits
                     // until m_dealing is off and the hand lies complete.
                     if (v.GetStatus() == land::LAND_STATUS_CALL && !t.m_dealing && !pictures.count("deal"))
                         picture("deal");
                     if (Shown(t.GetButton(GamePlayView::BtnNotCall)) || Shown(t.GetButton(GamePlayView::BtnCallLand0)))
                     {
                         if (!pictures.count("call"))
                         {
                             // Checked once, before the first call is clicked, while the call
                             // buttons stand over the hand's upper side.
                             ExpectTableFits(run, v, "call");
                             ExpectHandWhole(run, v, picture("call"));
                         }
                         // The highest call open: the own seat becomes the landlord and leads.
                         for (auto b : {GamePlayView::BtnCallLand2, GamePlayView::BtnCallLand1, GamePlayView::BtnCallLand0,
                                        GamePlayView::BtnNotCall})
                             if (Shown(t.GetButton(b)))
                             {
                                 // The loop stops at the first button on show, from the highest
                                 // call down to 不叫, so one click is queued for one call.
                                 run.Click(land_run::ClickButton(run, b));
                                 ++calls;
                                 break;
                             }
                         settle = 0;
                         return false;
                     }
                     // The own seat declines to double in either role: 不踢 as a farmer, 不拉 as the
                     // landlord, whichever is on show.
                     for (auto b : {GamePlayView::BtnNotKick, GamePlayView::BtnNotPull})
                         if (Shown(t.GetButton(b)))
                         {
                             run.Click(land_run::ClickButton(run, b));
                             settle = 0;
                             return false;
                         }
                     // Visibility is enough here: 出牌 may be on show but disabled while no playable
                     // cards are raised, and that is when the branches below have to raise some.
                     if (!t.GetButton(GamePlayView::BtnOutCard).IsVisible() || !t.m_myTurn)
                         return false;
                     if (!pictures.count("play"))
                     {
                         ExpectTableFits(run, v, "play");
                         ExpectHandWhole(run, v, picture("play"));
                     }
                     // Twenty is the largest hand, the landlord's 17 cards and the 3 bottom cards.
                     BYTE raised[20];
                     CardControlFrm* hand = t.GetHandStrip(0);
                     const BYTE count = hand->GetRaisedCards(raised, sizeof raised);
                     // A turn takes more than one pass: the first raises cards by a click or by
                     // 提示, and a later one, after the settling frames, finds them raised and
                     // presses 出牌.
                     if (count > 0 && Shown(t.GetButton(GamePlayView::BtnOutCard)))
                         run.Click(land_run::ClickButton(run, GamePlayView::BtnOutCard));
                     else if (count == 0 && t.m_turnOwnerSeat == 0 && !hand->GetSlots().empty())
                     {
                         // Leading: the lowest card, the strip's last, clicked on its visible edge.
                         ++leadsByCard;
                         // The point is worked out from the strip at the time of the click, 8
                         // pixels inside its right edge, where the last card shows whole.
                         run.Click(land_run::ClickAt(run, [](GameClientView& view) -> std::optional<std::pair<int, int>>
                                                          {
                                                              CardControlFrm* h = view.Table().GetHandStrip(0);
                                                              return std::make_pair(h->m_stripLeft + h->m_stripWidth - 8,
                                                                                    h->m_stripTop + h->m_stripHeight / 2);
                                                          }));
                     }
                     else
                     {
                         // Reached when the own seat follows with nothing raised, and also when
                         // cards stand raised that 出牌 is not enabled for.
                         ++hints;
                         run.Click(land_run::ClickButton(run, GamePlayView::BtnPrompt));
                     }
                     settle = 0;
                     return false;
                 });
        const bool finished = run.Run();
        // When the run stops short, the referee's phase and acting chair tell where the game hung.
        ASSERT_TRUE(finished) << "status " << int(table.referee.GetStatus()) << " current " << table.referee.GetCurrentChair();
        EXPECT_TRUE(table.ended) << "the game reached its end";
        EXPECT_GE(calls, 1);
        EXPECT_GE(leadsByCard, 1) << "the landlord leads with a clicked card";
        EXPECT_EQ(table.trustees, 0) << "no trustee switch";
        EXPECT_FALSE(table.result.timedOut[0]) << "the server never played for the own seat";
        EXPECT_EQ(table.result.landlordChair, 0);
        // A missing name means that the game step did not pass that moment, even if the game
        // itself came to its end.
        for (const char* name : {"deal", "call", "play", "result"})
            EXPECT_TRUE(pictures.count(name)) << name;
    }
}

} // namespace
