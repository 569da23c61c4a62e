// The game drawn from the game package by the real engine (SDL's dummy video driver, software
// renderer) in the moments a player sees: the call buttons, the doubling step, a hint raised in
// the hand, a bomb in flight and the result form; written as <LAND_TEST_OUT>/land_flow/*.png.
// Also the animation form's role figures, marks and effects on the package's own scripts.
#include "engine/ImageCodec.h"
#include "engine/Skorv_Impl.h"
#include "games/land/client/MyAni.h"
#include "games/land/client/tests/FakeLandHost.h"
#include "games/land/logic/tests/CardText.h"
#include "games/land/resource/ResCenter.h"
#include "games/land/resource/SoundManager.h"
#include "games/land/table/LandChairTable.h"
#include "gui/Plessor.h"
#include "gui/SpriteAnimation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace clienttest;
using land_client::MyAni;

class FlowPictures : public ::testing::Test
{
protected:
    // small: the 800 x 600 layout, shot as the top-left 800 x 600 of the view.
    explicit FlowPictures(bool small = false) : m_small(small)
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        m_engine = SkorvCreate(ENGINE_VERSION);
        m_engine->SetBoolState(ES_SPLASH_LOGO, false);
        m_engine->SetBoolState(ES_WINDOW_MODE, true);
        m_engine->SetBoolState(ES_SOUND_ON, false);
        m_engine->SetIntState(ES_VIEW_WIDTH, 1024);
        m_engine->SetIntState(ES_VIEW_HEIGHT, 736);
        m_initiated = m_engine->Initiate();
        m_gui = CreateGUI();
        m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, m_gui);
    }
    ~FlowPictures() override
    {
        m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, nullptr);
        m_gui->Cleanup();
        ReleaseGUI();
        m_engine->Release();
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_initiated) << m_engine->GetErrorText();
        m_center.SetMessageBox([](const char* text, const char*) { ADD_FAILURE() << text; });
        ASSERT_TRUE(m_center.AttachPack());
        ASSERT_TRUE(m_center.LoadLayout(false)) << "layout beside " << m_center.GetProgramFolder();
        land_client::ClientServices s;
        s.resources = &m_center;
        s.sounds = &m_sounds;
        s.chairs = &m_chairs;
        s.host = &m_host;
        s.roles = &m_ani;
        s.effects = &m_ani;
        s.random = [] { return 0; };
        s.attachResources = false;
        m_view = std::make_unique<land_client::GameClientView>(s);
        ASSERT_TRUE(m_view->OnInit(false));
        m_ani.Init(true); // after the table, as the program does, so that it is drawn over it
        if (m_small)
            m_view->OnLayout(true);
        static const char* const kNames[3] = {"me", "right", "left"};
        for (WORD chair = 0; chair < 3; ++chair)
        {
            std::memset(&m_users[chair], 0, sizeof m_users[chair]);
            std::strncpy(m_users[chair].nickname, kNames[chair], sizeof m_users[chair].nickname);
            m_users[chair].gender = chair == 2 ? 0 : 1;
            m_users[chair].status = USER_SEATED;
            m_users[chair].score = 1200;
            m_host.users[chair] = &m_users[chair];
            m_view->OnUserCome(&m_users[chair], chair, false, m_host.genre, "5");
        }
        m_host.ownUser = &m_users[0];
        land::tagLandSceneFree free{};
        free.baseScore = 100;
        free.readyTime = 10;
        free.stepTime = 30;
        free.trusteeDelay = 3;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodeScene(land::LandScene{free}, body));
        ASSERT_TRUE(m_view->OnScenePacket(0, false, body.data(), static_cast<WORD>(body.size())));
    }
    void TearDown() override
    {
        m_view->Shutdown();
        m_view.reset();
        m_ani.Clear();
        m_center.Close();
    }

    void Record(WORD sub, const std::vector<std::uint8_t>& body)
    {
        ASSERT_TRUE(m_view->OnGamePacket(sub, body.data(), static_cast<WORD>(body.size()))) << sub;
        PumpMessages(m_host, *m_view);
    }

    void Deal()
    {
        land::tagLandDeal deal{};
        deal.firstChair = 0;
        const std::vector<LandCard> own = landtest::Cards("3 3 4 5 6 7 7 7 9 10 J Q K A 2 sj bj");
        std::copy(own.begin(), own.end(), deal.cards[0]);
        deal.bottomCards[0] = 0x01;
        deal.bottomCards[1] = 0x12;
        deal.bottomCards[2] = 0x2D;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodeDeal(deal, body));
        Record(land::LAND_S_DEAL, body);
        m_view->Table().FinishDeal(true);
        m_view->Table().BeginCalling(0);
    }

    void Landlord(WORD landlord, WORD doubleChair, WORD next, BYTE decided, BYTE doubled)
    {
        land::tagLandLandlord l{};
        l.landlordChair = landlord;
        l.doubleChair = doubleChair;
        l.nextChair = next;
        l.doubled = doubled;
        l.bottomCards[0] = 0x01;
        l.bottomCards[1] = 0x12;
        l.bottomCards[2] = 0x2D;
        l.decided = decided;
        l.scoreChair = landlord;
        l.finalScore = 3;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodeLandlord(l, body));
        Record(land::LAND_S_LANDLORD, body);
    }

    void Played(WORD chair, const std::string& cards, WORD next)
    {
        land::tagLandOutCards r{};
        const std::vector<LandCard> c = landtest::Cards(cards);
        r.count = static_cast<BYTE>(c.size());
        std::copy(c.begin(), c.end(), r.cards);
        r.chair = chair;
        r.nextChair = next;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodeOutCards(r, body));
        Record(land::LAND_S_OUT_CARDS, body);
    }

    void Shoot(const std::string& name)
    {
        ASSERT_TRUE(m_engine->BeginScene(0));
        m_engine->ClearScene(0xFF000000);
        m_gui->Render();
        m_engine->PresentScene();
        ASSERT_TRUE(static_cast<Skorv_Impl*>(m_engine)->ReadScreen(m_screen, m_w, m_h));
        if (m_small && m_w >= 800 && m_h >= 600)
        {
            for (int y = 0; y < 600; ++y)
                std::copy_n(m_screen.begin() + static_cast<std::ptrdiff_t>(y) * m_w, 800,
                            m_screen.begin() + static_cast<std::ptrdiff_t>(y) * 800);
            m_w = 800;
            m_h = 600;
            m_screen.resize(800u * 600u);
        }
        const char* out = std::getenv("LAND_TEST_OUT");
        const std::filesystem::path dir = std::filesystem::path(out ? out : "/tmp") / "land_flow";
        std::filesystem::create_directories(dir);
        const std::string path = (dir / ((m_small ? "small_" : "") + name + ".png")).string();
        std::filesystem::remove(path);
        std::string error;
        ASSERT_TRUE(engine::WriteImage(path, m_screen.data(), m_w, m_h, EIMG_PNG, false, error)) << error;
    }

    // The drawn pixels inside a control differ from the same place with the control hidden.
    bool Drawn(GVNControl& control)
    {
        const int x = static_cast<int>(control.GetAbsX()) + control.GetWidth() / 2;
        const int y = static_cast<int>(control.GetAbsY()) + control.GetHeight() / 2;
        Shoot("probe");
        const DWORD with = m_screen[static_cast<std::size_t>(y) * m_w + x];
        control.SetVisible(false);
        Shoot("probe");
        const DWORD without = m_screen[static_cast<std::size_t>(y) * m_w + x];
        control.SetVisible(true);
        std::filesystem::remove(std::filesystem::path(std::getenv("LAND_TEST_OUT") ? std::getenv("LAND_TEST_OUT") : "/tmp") / "land_flow" / (m_small ? "small_probe.png" : "probe.png"));
        return with != without;
    }

    // Start, call, doubling step, hint, bomb and result, each shot as a picture.
    void PlayMomentsOfAGame();

    bool m_small = false;
    // The layout's title picture is drawn whole at its place: the screen at the picture's middle
    // shows the picture's own texel there.
    void ExpectTitleDrawn()
    {
        const EngineTexture title = m_center.FindTexture(m_small ? "Img_SmallTitle" : "Img_BigTitle");
        ASSERT_NE(title, 0u);
        int x = 0;
        int y = 0;
        ASSERT_TRUE(m_center.GetPos("TitleImg", &x, &y));
        const int w = m_engine->GetTextureWidth(title, true);
        const int h = m_engine->GetTextureHeight(title, true);
        const int tw = m_engine->GetTextureWidth(title, false);
        const DWORD* texels = m_engine->LockTexture(title, true);
        ASSERT_NE(texels, nullptr);
        // A point of the ribbon left of the text: opaque in the picture.
        const int px = w / 8;
        const int py = h / 2;
        const DWORD texel = texels[static_cast<std::size_t>(py) * tw + px];
        m_engine->UnlockTexture(title);
        ASSERT_EQ(texel >> 24, 0xFFu);
        Shoot("probe");
        const DWORD shown = m_screen[static_cast<std::size_t>(y + py) * m_w + x + px];
        EXPECT_EQ(shown & 0xFFFFFFu, texel & 0xFFFFFFu) << std::hex << shown << " " << texel;
    }

    Skorv* m_engine = nullptr;
    Plessor* m_gui = nullptr;
    bool m_initiated = false;
    ResCenter m_center;
    SoundManager m_sounds;
    LandChairTable m_chairs;
    platform::ManualClock m_clock;
    FakeHost m_host{m_clock};
    MyAni m_ani{&m_center, &m_sounds};
    tagUserData m_users[3] = {};
    std::unique_ptr<land_client::GameClientView> m_view;
    std::vector<DWORD> m_screen;
    int m_w = 0;
    int m_h = 0;
};

class SmallFlowPictures : public FlowPictures
{
protected:
    SmallFlowPictures() : FlowPictures(true) {}
};

TEST_F(FlowPictures, MomentsOfAGame)
{
    PlayMomentsOfAGame();
}

TEST_F(SmallFlowPictures, MomentsOfAGame)
{
    PlayMomentsOfAGame();
}

void FlowPictures::PlayMomentsOfAGame()
{
    land_client::LandTable& t = m_view->Table();
    ASSERT_TRUE(t.GetButton(GamePlayView::BtnStart).IsVisible());
    ExpectTitleDrawn();
    t.GetButton(GamePlayView::BtnStart).m_evLButtonUp.Fire(); // ready
    Deal();
    ASSERT_TRUE(t.GetButton(GamePlayView::BtnCallLand0).IsVisible());
    EXPECT_TRUE(Drawn(t.GetButton(GamePlayView::BtnCallLand2)));
    Shoot("1_call_buttons");

    // The own seat does not call; chair 1 becomes the landlord and the own seat (a farmer) is
    // asked to kick.
    t.GetButton(GamePlayView::BtnNotCall).m_evLButtonUp.Fire();
    Landlord(1, 0, 0, 1, 0);
    ASSERT_TRUE(t.GetButton(GamePlayView::BtnKick).IsVisible());
    ASSERT_TRUE(t.GetButton(GamePlayView::BtnNotKick).IsVisible());
    EXPECT_TRUE(Drawn(t.GetButton(GamePlayView::BtnKick)));
    Shoot("2_doubling_step");
    t.GetButton(GamePlayView::BtnKick).m_evLButtonUp.Fire();
    Landlord(1, 0, 2, 0, 1); // the server reports the kick; the left seat is asked next
    Landlord(1, 2, 1, 0, 0); // the left seat declines

    land::tagLandPlayBegin begin{};
    begin.firstChair = 1;
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(land::EncodePlayBegin(begin, body));
    Record(land::LAND_S_PLAY_BEGIN, body);
    Played(1, "5 5", 0);
    t.Prompt(false, false);
    t.UpdateOutCardButton();
    BYTE raised[LAND_MAX_CARDS];
    const BYTE n = t.GetHandStrip(0)->GetRaisedCards(raised, LAND_MAX_CARDS);
    EXPECT_EQ(landtest::Names(raised, n), "7 7");
    EXPECT_TRUE(t.GetButton(GamePlayView::BtnOutCard).IsEnabled());
    for (int i = 0; i < 30; ++i)
    {
        m_ani.Advance(0.1f); // the smoke clears and the role figures stand at their seats
        m_ani.RoleStep(false);
    }
    Shoot("3_hint_in_hand");

    t.GetButton(GamePlayView::BtnOutCard).m_evLButtonUp.Fire();
    ASSERT_EQ(m_host.SentGame(land::LAND_C_OUT_CARDS).size(), 1u);
    Played(0, "7 7", 2);
    Played(2, "9 9 9 9", 1);
    ASSERT_FALSE(m_ani.Effects().empty());
    m_ani.Advance(0.05f);
    Shoot("4_bomb");

    land::tagLandGameEnd end{};
    end.score[0] = -1200;
    end.score[1] = 2400;
    end.score[2] = -1200;
    end.resultSign[0] = -1;
    end.resultSign[1] = 1;
    end.resultSign[2] = -1;
    end.springTimes = 1;
    body.clear();
    ASSERT_TRUE(land::EncodeGameEnd(end, body));
    Record(land::LAND_S_GAME_END, body);
    ASSERT_TRUE(m_view->Result()->IsVisible());
    EXPECT_TRUE(Drawn(*m_view->Result()));
    // The Start button and the ready clock stay in sight beside the result form.
    ASSERT_TRUE(t.GetButton(GamePlayView::BtnStart).IsVisible());
    EXPECT_TRUE(Drawn(t.GetButton(GamePlayView::BtnStart)));
    for (int i = 0; i < 40; ++i)
        m_ani.Advance(0.1f); // the marks and the bomb have gone
    Shoot("5_result");
}

// A bomb ends a hand; its flash, burst and smoke and the marks of the hand are still under way
// when the next game's deal comes (in a match, right after the result), the match ends for the
// player (the elimination or the diploma) or the frame empties the table (a match moves the
// player to another): none of them is left on the table.
TEST_F(FlowPictures, TheLastHandsEffectsEndWithTheNextDealAndTheMatchsEnd)
{
    land_client::LandTable& t = m_view->Table();
    land::tagLandGameEnd end{};
    end.springTimes = 1;
    std::vector<std::uint8_t> endBody;
    ASSERT_TRUE(land::EncodeGameEnd(end, endBody));
    const auto bombEndsTheHand = [&]
    {
        Deal();
        Landlord(1, 0, 1, 1, 0);
        Played(1, "3 4 5 6 7", 2); // a straight: its mark
        Played(2, "9 9 9 9", 1);   // the bomb: the table's picture and the flying bomb
        ASSERT_FALSE(m_ani.Effects().empty());
        ASSERT_FALSE(m_ani.Marks().empty());
        ASSERT_TRUE(t.m_bombShowing);
        Record(land::LAND_S_GAME_END, endBody);
        m_ani.Advance(0.25f); // it bursts over the result
        ASSERT_FALSE(m_ani.Effects().empty());
    };
    bombEndsTheHand();
    Deal();
    EXPECT_TRUE(m_ani.Effects().empty());
    EXPECT_TRUE(m_ani.Marks().empty());
    EXPECT_FALSE(t.m_bombShowing);

    bombEndsTheHand();
    ASSERT_TRUE(m_view->OnGamePacket(land::LAND_F_MATCH_REFRESH, nullptr, 0));
    EXPECT_TRUE(m_ani.Effects().empty());
    EXPECT_TRUE(m_ani.Marks().empty());
    EXPECT_FALSE(t.m_bombShowing);

    bombEndsTheHand();
    m_view->OnResetTable();
    EXPECT_TRUE(m_ani.Effects().empty()) << "the table reset";
    EXPECT_TRUE(m_ani.Marks().empty()) << "the table reset";
    EXPECT_FALSE(t.m_bombShowing) << "the table reset";
}

// ---- The animation form on the package's scripts ----

class AnimationForm : public FlowPictures
{
protected:
    // Runs the form for seconds in steps of 1/30 s, with its bookkeeping.
    void Run(float seconds)
    {
        for (float t = 0; t < seconds; t += 1.0f / 30)
        {
            m_ani.Advance(1.0f / 30);
            m_ani.RoleStep(false);
        }
    }
    // Runs frames until done() holds; false after 20 s.
    bool RunUntil(const std::function<bool()>& done)
    {
        for (int frame = 0; frame < 600; ++frame)
        {
            if (done())
                return true;
            Run(1.0f / 30);
        }
        return done();
    }
    std::vector<int> Types(WORD seat) const
    {
        std::vector<int> out;
        for (const MyAni::Role& r : m_ani.Roles())
        {
            if (r.seat == seat)
                out.push_back(r.type);
        }
        return out;
    }
};

TEST_F(AnimationForm, RolesHandOverToTheirFollowUps)
{
    m_ani.PlayRole(29, 10, 0, 100, 200); // land5 once, then land5_2 at the same point
    ASSERT_EQ(Types(0), std::vector<int>{10});
    ASSERT_TRUE(RunUntil([&] { return Types(0) != std::vector<int>{10}; }));
    ASSERT_EQ(Types(0), std::vector<int>{5});
    EXPECT_EQ(m_ani.Roles().front().x, 100);
    ASSERT_TRUE(RunUntil([&] { return Types(0).empty(); }));

    m_ani.PlayRole(29, 7, 1, 600, 200); // land2 ends, then topipe
    ASSERT_TRUE(RunUntil([&] { return Types(1) != std::vector<int>{7}; }));
    EXPECT_EQ(Types(1), std::vector<int>{4});

    m_ani.PlayRole(29, 15, 2, 50, 50); // farmer2 three times, then wakeup
    std::vector<int> loops; // the runs left, as they change
    ASSERT_TRUE(RunUntil([&] {
        if (Types(2) != std::vector<int>{15})
            return true;
        const int left = m_ani.Roles().back().loopsLeft;
        if (loops.empty() || loops.back() != left)
            loops.push_back(left);
        return false;
    }));
    EXPECT_EQ(Types(2), std::vector<int>{13});
    EXPECT_EQ(loops, (std::vector<int>{3, 2, 1})); // played three times
}

TEST_F(AnimationForm, BaseFigureWaitsWhileAnotherAnimationOfTheSeatPlays)
{
    ASSERT_TRUE(m_ani.ShowRoleFigure(0, 1, 200, 300)); // smoke, then the landlord figure
    EXPECT_EQ(Types(0), (std::vector<int>{2, 0}));
    EXPECT_FALSE(m_ani.IsBaseShown(0));
    Run(5);
    EXPECT_EQ(Types(0), std::vector<int>{0});
    EXPECT_TRUE(m_ani.IsBaseShown(0));

    m_ani.PlayRole(29, 12, 0, 200, 300);
    EXPECT_TRUE(m_ani.IsSeatBusy(0));
    m_ani.RoleStep(true); // drawing the reaction hides the base figure
    EXPECT_FALSE(m_ani.IsBaseShown(0));
    m_ani.StopRole(0, MyAni::kAllButBase);
    m_ani.RoleStep(true);
    EXPECT_EQ(Types(0), std::vector<int>{0});
    EXPECT_TRUE(m_ani.IsBaseShown(0));
    m_ani.StopRole(0, MyAni::kAll);
    m_ani.RoleStep(true);
    EXPECT_TRUE(Types(0).empty());
}

TEST_F(AnimationForm, MarksFadeIndependentlyAndEffectsEnd)
{
    m_ani.ShowMark(1, 500, 400, 1);
    Run(1.0f);
    m_ani.ShowMark(2, 500, 300, 2);
    EXPECT_EQ(m_ani.Marks().size(), 2u);
    Run(2.5f);
    EXPECT_EQ(m_ani.Marks().size(), 1u); // the first lasted about 3.3 s
    Run(1.0f);
    EXPECT_TRUE(m_ani.Marks().empty());
    m_ani.ShowMark(9, 0, 0, 0); // no picture: no mark
    EXPECT_TRUE(m_ani.Marks().empty());

    m_ani.PlayEffect(1); // the rocket rises, falls head first, bursts at 1.4 s
    ASSERT_EQ(m_ani.Effects().size(), 1u);
    const float start = m_ani.Effects().front().y;
    Run(0.5f);
    EXPECT_LT(m_ani.Effects().front().y, start);
    Run(0.6f);
    EXPECT_NEAR(m_ani.Effects().front().rotation, 3.14159f, 1e-3);
    const float falling = m_ani.Effects().front().y;
    Run(0.2f);
    EXPECT_GT(m_ani.Effects().front().y, falling);
    EXPECT_NE(m_ani.Effects().front().sprite, nullptr);
    Run(0.2f);
    EXPECT_EQ(m_ani.Effects().front().sprite, nullptr); // burst
    Run(3.5f); // and ends when its sparks have died out
    EXPECT_TRUE(m_ani.Effects().empty());

    m_ani.PlayEffect(0); // the bomb drops, bursts and ends when its sparks have died out
    ASSERT_EQ(m_ani.Effects().size(), 1u);
    Run(5);
    EXPECT_TRUE(m_ani.Effects().empty());
    m_ani.PlayEffect(7);
    EXPECT_TRUE(m_ani.Effects().empty());
}

} // namespace
