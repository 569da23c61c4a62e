// The game package as built: the pack mounted by the engine with its password, the resource script
// through the resource manager, the layouts through the layout reader, and every name the game asks for.
#include "games/land/resource/ResCenter.h"

#include "engine/ImageCodec.h"
#include "games/land/resource/SoundManager.h"
#include "gui/ResManager.h"
#include "gui/SkorvSprite.h"
#include "gui/SpriteAnimation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// Names the game's forms look up in the game's resource manager.
const char* const kTextures[] = {
    "Img_BigCard",   "Img_MidCard",     "Img_SmallCard",          "Img_BackCard",
    "Img_BigTitle",  "Img_SmallTitle",  "Img_BigBackCardBg",      "Img_SmallBackCardBg",
    "Img_Bomb",      "Img_GameOver_BK", "Img_GameOver_Farmer_BK", "Img_GameOver_Land_BK",
    "Img_Option_BK", "Btn_CheckBox",
};
// Buttons of four frames side by side.
const char* const kButtons[] = {
    "Btn_Start",        "Btn_CallLand0",   "Btn_CallLand1", "Btn_CallLand2", "Btn_NotCall", "Btn_Kick",
    "Btn_NotKick",      "Btn_Pull",        "Btn_NotPull",   "Btn_OutCard",   "Btn_Pass",    "Btn_Prompt",
    "Btn_AutoPlayOn",   "Btn_AutoPlayOff", "Btn_CountSort", "Btn_LastTurn",  "Btn_OK",      "Btn_Cancel",
    "Btn_ContinueGame", "Btn_QuitGame",    "Btn_TipOff",
};
// Each name must give a sprite that has a texture. The endings ".jpg" and ".png" belong to the
// names and are passed to the lookup unchanged.
const char* const kSprites[] = {
    "Spr_BigBack.jpg",    "Spr_SmallBack.jpg",
    "Spr_Ready",          "Spr_CallLand1",
    "Spr_CallLand2",      "Spr_CallLand3",
    "Spr_NotCall",        "Spr_DoubleScore",
    "Spr_NotDoubleScore", "Spr_Pass",
    "Spr_AutoPlay",       "Spr_BaseScore",
    "Spr_Times",          "Spr_CardCount",
    "Spr_KickMark",       "Spr_PullMark",
    "Spr_ClockBack",      "Spr_Win",
    "Spr_Lose",           "Spr_ContinueTips.png",
    "Spr_Xiaohao.png",    "Spr_TotalTimes",
    "Spr_Bombs",          "Spr_Springs",
    "Spr_Flag_Small",     "Spr_Shadow",
    "Spr_AgainstRule",    "Spr_MostCard",
    "Spr_SingleLine",     "Spr_DoubleLine",
    "Spr_Plane",          "Spr_PlaneWing",
    "Spr_CantDoubleBean", "Spr_CantDoubleFruit",
};
// Digit animations hold 13 frames: 0..9, plus, minus, times.
const char* const kDigitAnimations[] = {"Ani_BaseScoreNum", "Ani_CardNumber", "Ani_ClockNumber",
                                        "Ani_ResultNumber"};
// Only the existence of these is checked; unlike the digit animations they have no fixed frame
// count.
const char* const kAnimations[] = {"Ani_OffLine", "Ani_Flag_Big"};
const char* const kParticles[] = {"Par_Bomb", "Par_Rocket", "Par_SpecialCard"};

// Layout entries of the table scene, the seat panels, the animation, result and option forms.
const char* const kLayoutEntries[] = {
    "TitleImg",         "BackCardBG",      "BackCard",
    "BaseScore",        "ScoreTime",       "BtnCallLand0",
    "BtnCallLand1",     "BtnCallLand2",    "BtnNotCall",
    "BtnDoubleScore",   "BtnNotDouble",    "BtnPassCard",
    "BtnAutoPlay",      "BtnSortCard",     "BtnLastTurn",
    "BtnStart",         "MyHandCard",      "RightHandCard",
    "LeftHandCard",     "MyOutCard",       "RightOutCard",
    "LeftOutCard",      "MyReady",         "MyAutoPlay",
    "MyDoubleFlag",     "MyClock",         "RightReady",
    "RightAutoPlay",    "RightDoubleFlag", "RightClock",
    "LeftReady",        "LeftAutoPlay",    "LeftDoubleFlag",
    "LeftClock",        "Bubble0",         "Bubble1",
    "Bubble2",          "Mirelle1",        "Mirelle2",
    "EnMostCardpt",     "UserFormC",       "UserFormR",
    "UserFormL",        "PlayRoleTime",    "MyUserName",
    "MyUserLevel",      "MyUserScore",     "MyUserBean",
    "MyUserProvince",   "MyUserBigFlag",   "MyUserSmallFlag",
    "UserName",         "UserLevel",       "UserScore",
    "UserBean",         "UserProvince",    "UserBigFlag",
    "UserSmallFlag",    "LeftOffLine",     "RightOffLine",
    "MyOffLine",        "UserAvata",       "UserArrow",
    "UserShadow",       "PlayEyesTime",    "Bomb",
    "Rocket",           "Double",          "ResultForm",
    "ResultTimes",      "ResultBombs",     "ResultSprings",
    "ResultWinLose",    "ResultUserScore", "ResultUserScoreEx",
    "ResultDoubleTime", "ResultSumTime",   "ResultSpringTime",
    "ResultBombTime",   "BtnContinueGame", "BtnQuitGame",
    "BtnTipOff",        "ResultUserName",  "ResultBean",
    "ResultReason",     "ContinueTips",    "CostBean",
    "OptionForm",       "OptionOK",        "OptionCancel",
    "BtnEffect",        "BtnMusic",        "BtnAllowLookon",
};
// Entries whose size the forms read.
const char* const kSizedEntries[] = {
    "BackCard",   "BtnPassCard",  "UserFormC",  "UserFormR",  "UserFormL", "ResultForm",  "ResultUserName",
    "ResultBean", "ResultReason", "MyUserName", "MyUserBean", "UserName",  "UserProvince"};

// Animation scripts and the animations each must define.
struct AnimationScript
{
    // File name inside "Data/Animations/", where the test adds the folder.
    const char* file;
    bool female; // also defines Ani_RoleF
};
// Every script listed here must define "Ani_Role" with more than one frame and a texture.
const AnimationScript kRoleScripts[] = {
    {"Land.ini", true},      {"Farmer.ini", true},     {"SmokeToRole.ini", false}, {"tocage.ini", false},
    {"topipe.ini", false},   {"land5_2.ini", false},   {"land1.ini", true},        {"land2.ini", true},
    {"land3.ini", false},    {"land4.ini", false},     {"land5.ini", false},       {"landGuan.ini", true},
    {"landlaugh.ini", true}, {"wakeup.ini", false},    {"farmer1.ini", true},      {"farmer2.ini", false},
    {"farmer3.ini", false},  {"farmerGuan.ini", true}, {"farmerlaugh.ini", true},
};

// File names without folder and ending. "win", "lose" and "CountDown" are also compared by name
// inside SoundManager, so renaming one of these means changing both places.
const char* const kCommonSounds[] = {"CountDown",  "lose",        "win",  "Orvantis", "SendCard",
                                     "SingleLine", "DoubleScore", "bomb", "rocket",   "Back"};

// Gives 50 names: 18 listed ones, 4 passes, 15 single ranks and 13 "d" ranks. Each must exist in
// both voice folders, which makes 100 files.
std::vector<std::string> VoiceNames()
{
    std::vector<std::string> names = {"la",         "ti",  "bula",  "buti",  "bomb",  "rocket",
                                      "doubleline", "3z",  "3d1",   "3d2",   "plane", "planewing",
                                      "singleline", "4d2", "guan1", "guan2", "1card", "2card"};
    // Adds "pass1" to "pass4".
    for (int i = 1; i <= 4; ++i)
        names.push_back("pass" + std::to_string(i));
    // Adds "3" to "17".
    for (int rank = 3; rank <= 17; ++rank)
        names.push_back(std::to_string(rank));
    // Adds "d3" to "d15"; ranks 16 and 17 have no "d" voice.
    for (int rank = 3; rank <= 15; ++rank)
        names.push_back("d" + std::to_string(rank));
    return names;
}

// Runs the real engine: SDL's dummy video and audio drivers and the software renderer.
class PackageTest : public ::testing::Test
{
protected:
    // Runs once before the first SetUp, so the renderer is chosen before any engine is initiated.
    // The final 1 replaces a value already set in the environment.
    static void SetUpTestSuite() { setenv("SDL_RENDER_DRIVER", "software", 1); }

    // Builds a fresh engine and a fresh resource centre for each test. A failed ASSERT here makes
    // GoogleTest skip the test body but still run TearDown.
    void SetUp() override
    {
        // The fixture's own reference. It keeps the engine alive while a test closes its ResCenter
        // and attaches it again.
        m_engine = SkorvCreate(ENGINE_VERSION);
        ASSERT_NE(m_engine, nullptr);
        m_engine->SetBoolState(ES_SPLASH_LOGO, false);
        m_engine->SetBoolState(ES_WINDOW_MODE, true);
        // Loading a sound gives 0 while sound is off, so the sound tests depend on this switch.
        m_engine->SetBoolState(ES_SOUND_ON, true);
        // The view matches the large layout's 1024 by 736, the size that the table picture and the
        // view checks use.
        m_engine->SetIntState(ES_VIEW_WIDTH, 1024);
        m_engine->SetIntState(ES_VIEW_HEIGHT, 736);
        ASSERT_TRUE(m_engine->Initiate()) << m_engine->GetErrorText();
        m_center = std::make_unique<ResCenter>();
        // Records the text of each load failure instead of opening a message box, which would wait
        // for a user. Tests then compare or count the entries of m_boxes.
        m_center->SetMessageBox([this](const char* text, const char*) { m_boxes.emplace_back(text); });
    }
    void TearDown() override
    {
        // The centre goes first, so its resources are freed while the fixture still holds the
        // engine. Both pointers may be null here when SetUp stopped early.
        m_center.reset();
        if (m_engine)
            m_engine->Release();
    }

    // True when the pack holds the file (read whole through the engine).
    bool PackHas(const std::string& name)
    {
        // An empty file counts as not there, because the size must be above 0. The buffer belongs
        // to the engine and has to go back through FreeResourceBuffer.
        DWORD size = 0;
        void* data = m_engine->ReadResource(name.c_str(), &size);
        if (!data)
            return false;
        m_engine->FreeResourceBuffer(data);
        return size > 0;
    }

    // The ARGB texel at (x, y) of a texture.
    DWORD Texel(EngineTexture texture, int x, int y)
    {
        // Texels lie row after row, so (x, y) is at y * width + x; with a width of 1024, (512,
        // 250) is texel 256512. A lock that gives null reads as 0, which is transparent black.
        DWORD* texels = m_engine->LockTexture(texture, true);
        const int width = m_engine->GetTextureWidth(texture, false);
        const DWORD value = texels ? texels[y * width + x] : 0;
        m_engine->UnlockTexture(texture);
        return value;
    }

    Skorv* m_engine = nullptr;
    std::unique_ptr<ResCenter> m_center;
    // Texts of the load failures in the order they were reported; empty means nothing failed to
    // load.
    std::vector<std::string> m_boxes;
};

// Looks up each name list in turn and checks the frame sizes that the drawing code relies on.
// Names go into the failure messages, since the loops would not otherwise show which one is
// missing.
TEST_F(PackageTest, EveryResourceTheGameAsksForExists)
{
    // AttachPack gives true even when the pack was not mounted, so the lookups below are what
    // prove its contents.
    ASSERT_TRUE(m_center->AttachPack());
    for (const char* name : kTextures)
        EXPECT_NE(m_center->FindTexture(name), 0u) << name;
    for (const char* name : kButtons)
    {
        const EngineTexture texture = m_center->FindTexture(name);
        ASSERT_NE(texture, 0u) << name;
        // A strip 402 wide would leave 2 pixels over, and frames cut at a quarter of the width
        // would drift off their pictures.
        EXPECT_EQ(m_engine->GetTextureWidth(texture) % 4, 0) << name << ": four equal frames";
    }
    // The check box strip must divide into six equal frames rather than four.
    EXPECT_EQ(m_engine->GetTextureWidth(m_center->FindTexture("Btn_CheckBox")) % 6, 0);
    // The bomb picture is a grid of 4 columns by 3 rows with frames of 250 by 236, so 1000 by 708
    // in all.
    EXPECT_EQ(m_engine->GetTextureWidth(m_center->FindTexture("Img_Bomb")), 4 * 250);
    EXPECT_EQ(m_engine->GetTextureHeight(m_center->FindTexture("Img_Bomb")), 3 * 236);
    for (const char* name : kSprites)
    {
        SkorvSprite* sprite = m_center->FindSprite(name);
        ASSERT_NE(sprite, nullptr) << name;
        // Finding the sprite is not enough: its script entry can exist while its picture is
        // missing, and that shows up as a texture of 0.
        EXPECT_NE(sprite->GetTexture(), 0u) << name;
    }
    for (const char* name : kDigitAnimations)
    {
        SpriteAnimation* digits = m_center->FindAnimation(name);
        ASSERT_NE(digits, nullptr) << name;
        EXPECT_EQ(digits->GetFrames(), 13) << name;
        // The 13 frames must fill the strip exactly. With frames 20 wide the picture has to be 260
        // wide; otherwise the later digits would be cut at the wrong place.
        EXPECT_EQ(m_engine->GetTextureWidth(digits->GetTexture()), 13 * static_cast<int>(digits->GetWidth()))
            << name;
    }
    for (const char* name : kAnimations)
        EXPECT_NE(m_center->FindAnimation(name), nullptr) << name;
    for (const char* name : kParticles)
        EXPECT_NE(m_center->FindParticles(name), nullptr) << name;
    // Catches a load failure that was reported to the player even though every lookup succeeded.
    EXPECT_TRUE(m_boxes.empty());
}

// Frame n lies in column n % 13 and row n / 13, so frame 54 is in column 2 of row 4. Points inside
// a frame are given in eighths: 4 is the middle and 7 is near the bottom or right edge.
TEST_F(PackageTest, CardAtlasesHoldThirteenByFiveFramesInCardOrder)
{
    ASSERT_TRUE(m_center->AttachPack());
    for (const char* name : {"Img_BigCard", "Img_MidCard", "Img_SmallCard"})
    {
        SCOPED_TRACE(name);
        const EngineTexture atlas = m_center->FindTexture(name);
        ASSERT_NE(atlas, 0u);
        const int w = m_engine->GetTextureWidth(atlas) / 13;
        const int h = m_engine->GetTextureHeight(atlas) / 5;
        // Multiplying back proves that the division left nothing over: a width of 1305 gives w =
        // 100, and 13 * 100 is only 1300.
        EXPECT_EQ(m_engine->GetTextureWidth(atlas), 13 * w);
        EXPECT_EQ(m_engine->GetTextureHeight(atlas), 5 * h);
        // The width must be more than half the height; a frame of 100 by 150 passes with 400
        // against 300.
        EXPECT_GT(w * 4, h * 2) << "card-shaped frames";
        // A frame's texel at (fx, fy) given in eighths of the frame size.
        const auto at = [&](int frame, int fx = 4, int fy = 4)
        { return Texel(atlas, (frame % 13) * w + w * fx / 8, (frame / 13) * h + h * fy / 8); };
        // Texels are ARGB, so red is in bits 16 to 23, blue in bits 0 to 7 and alpha in the top
        // eight.
        const auto red = [](DWORD c) { return (c >> 16) & 0xFF; };
        const auto blue = [](DWORD c) { return c & 0xFF; };
        // Frame 0 is the ace of suit 0 (diamonds): a big red pip in the middle.
        EXPECT_GT(red(at(0)), 200u);
        // Low blue is needed as well, because the white face of a card would also pass the test
        // for strong red.
        EXPECT_LT(blue(at(0)), 100u);
        // Frame 54 is the back (blue below its picture); frames after it are empty.
        EXPECT_GT(blue(at(54, 4, 7)), red(at(54, 4, 7)) + 100);
        // Reads the same point one frame earlier, so an atlas shifted by one frame is caught.
        EXPECT_LT(blue(at(53, 4, 7)), red(at(53, 4, 7)) + 100) << "the big joker is no back";
        // Frames 55 and 64 are the first and the last unused places of the 13 * 5 = 65, and both
        // must be fully transparent.
        EXPECT_EQ(at(55) >> 24, 0u);
        EXPECT_EQ(at(64) >> 24, 0u);
        // Every card frame is opaque at its middle.
        for (int frame = 0; frame < 55; ++frame)
            EXPECT_EQ(at(frame) >> 24, 0xFFu) << "frame " << frame;
    }
}

// Opens each script in a resource manager of its own, as the scripts share names such as
// "Ani_Role" and could not be told apart in a single one.
TEST_F(PackageTest, AnimationScriptsDefineTheirFigures)
{
    for (const AnimationScript& script : kRoleScripts)
    {
        SCOPED_TRACE(script.file);
        const std::string path = std::string("Data/Animations/") + script.file;
        // The pack has to be mounted before the local manager reads its script from it. Repeating
        // the call is allowed, because AttachPack frees the previous manager first.
        ASSERT_TRUE(m_center->AttachPack());
        ResManager resources(path.c_str());
        SpriteAnimation* role = resources.FindAnimation("Ani_Role");
        ASSERT_NE(role, nullptr);
        // A figure with a single frame would stand still.
        EXPECT_GT(role->GetFrames(), 1);
        EXPECT_NE(role->GetTexture(), 0u);
        // The flag only requires "Ani_RoleF"; a script without the flag is not checked for lacking
        // it.
        if (script.female)
        {
            EXPECT_NE(resources.FindAnimation("Ani_RoleF"), nullptr);
        }
    }
    // The special effect scripts use other names: bomb and rocket give a sprite "Spr_Special",
    // while the doubling script gives an animation "Ani_Special0".
    ResManager bomb("Data/Animations/bomb.ini");
    EXPECT_NE(bomb.FindSprite("Spr_Special"), nullptr);
    ResManager rocket("Data/Animations/rocket.ini");
    EXPECT_NE(rocket.FindSprite("Spr_Special"), nullptr);
    ResManager doubling("Data/Animations/doublescore.ini");
    EXPECT_NE(doubling.FindAnimation("Ani_Special0"), nullptr);
}

TEST_F(PackageTest, EverySoundAndVoiceIsInThePackAndDecodes)
{
    ASSERT_TRUE(m_center->AttachPack());
    // A handle other than 0 shows that the file was found and decoded. It is freed at once, so the
    // test never holds more than one effect.
    const auto decodes = [this](const std::string& path)
    {
        const EngineEffect effect = m_engine->LoadSoundEffect(path.c_str(), 0);
        if (effect)
            m_engine->FreeSoundEffect(effect);
        return effect != 0;
    };
    // Builds the same path as SoundManager::Play does for a sound without a chair, for example
    // "Data/Sound/CountDown.ogg".
    for (const char* name : kCommonSounds)
        EXPECT_TRUE(decodes(std::string("Data/Sound/") + name + ".ogg")) << name;
    // Both folders are checked for each name, since the player's gender decides at run time which
    // one is used.
    for (const std::string& name : VoiceNames())
        for (const char* folder : {"boy", "girl"})
            EXPECT_TRUE(decodes(std::string("Data/Sound/") + folder + "/" + name + ".ogg"))
                << folder << "/" << name;
}

// The sound manager on the real engine: a voice by gender, its chained follow-up and the music.
TEST_F(PackageTest, SoundManagerPlaysThePackagesVoices)
{
    // Seats one man on chair 1 and leaves the other chairs empty. It is declared before the sound
    // manager, which only borrows it, and so outlives it.
    struct OneMan final : IChairVoices
    {
        bool GetChairGender(WORD chair, BYTE* gender) override
        {
            *gender = 1;
            return chair == 1;
        }
    } voices;
    ASSERT_TRUE(m_center->AttachPack());
    SoundManager sounds;
    sounds.SetChairVoices(&voices);
    // A new manager starts with its switches off and volume 0, and Play would return at once
    // without this call.
    sounds.ApplyOptions(true, true);
    // Loaded separately so that a failure is seen here; PlayMusic then uses the stream already
    // held.
    EXPECT_TRUE(sounds.LoadMusic());
    sounds.PlayMusic();
    // Chair 1 resolves to the male folder, so this starts "Data/Sound/boy/3z.ogg" and stores
    // "boy/1card" as its follow-up.
    sounds.Play(1, "3z", "1card", 1);
    sounds.Play(SoundManager::kNoChair, "SendCard");
    // Update is never called here, so both entries stay in the list however short the sounds are.
    ASSERT_EQ(sounds.GetEntries().size(), 2u);
    for (const SoundEntry& entry : sounds.GetEntries())
    {
        // Play also adds an entry for a file it could not load, so the count alone proves nothing
        // about loading; the two handles do.
        EXPECT_NE(entry.effect, 0u) << entry.name;
        EXPECT_NE(entry.channel, 0u) << entry.name;
    }
    // The follow-up's voice folder is settled when Play is called, not when the first sound ends.
    EXPECT_STREQ(sounds.GetEntries()[0].chained, "boy/1card");
}

// The table drawn from the package's own pictures at their layout places, written for a reviewer
// (land_package_table.png under the test output folder); a few pixels prove what lies where.
TEST_F(PackageTest, TableDrawnFromThePackage)
{
    ASSERT_TRUE(m_center->AttachPack());
    ASSERT_TRUE(m_center->LoadLayout(false));
    // Reads a layout point as floats for drawing. A missing entry fails the test but lets it
    // continue at (0, 0), so the picture is still written.
    const auto pos = [this](const char* name)
    {
        int x = 0, y = 0;
        EXPECT_TRUE(m_center->GetPos(name, &x, &y)) << name;
        return std::pair<float, float>(static_cast<float>(x), static_cast<float>(y));
    };
    const EngineTexture cardsTex = m_center->FindTexture("Img_BigCard");
    const int cw = m_engine->GetTextureWidth(cardsTex) / 13;
    const int ch = m_engine->GetTextureHeight(cardsTex) / 5;
    // 55 frames cover the 54 cards and the back in frame 54; the ten empty places after it are
    // left out.
    SpriteAnimation cards(cardsTex, 55, 5, 0, 0, static_cast<float>(cw), static_cast<float>(ch));
    const EngineTexture midTex = m_center->FindTexture("Img_MidCard");
    const int mw = m_engine->GetTextureWidth(midTex) / 13;
    const int mh = m_engine->GetTextureHeight(midTex) / 5;
    SpriteAnimation midCards(midTex, 55, 5, 0, 0, static_cast<float>(mw), static_cast<float>(mh));
    const EngineTexture backTex = m_center->FindTexture("Img_BackCard");
    SkorvSprite back(backTex, 0, 0, static_cast<float>(m_engine->GetTextureWidth(backTex)),
                     static_cast<float>(m_engine->GetTextureHeight(backTex)));
    const EngineTexture outTex = m_center->FindTexture("Btn_OutCard");
    // A button picture holds four frames side by side, so one button is a quarter of its width.
    const float bw = static_cast<float>(m_engine->GetTextureWidth(outTex) / 4);
    SpriteAnimation outButton(outTex, 4, 1, 0, 0, bw, static_cast<float>(m_engine->GetTextureHeight(outTex)));

    // Draws into an off-screen target of the view's size, whose texture can be read back pixel by
    // pixel afterwards.
    const EngineTarget target = m_engine->CreateRenderTarget(1024, 736, false);
    ASSERT_NE(target, 0u);
    ASSERT_TRUE(m_engine->BeginScene(target));
    // The background must be drawn first, since everything after it is laid on top.
    m_center->FindSprite("Spr_BigBack.jpg")->Draw(0, 0);
    // 17 cards centred on the own hand's point, bottom edge on it, the third one raised.
    const auto [handX, handY] = pos("MyHandCard");
    // The hand is 16 steps of 30 plus one whole card wide. With cards 100 wide that is 580, so the
    // left edge lies 290 left of the hand's point.
    const float handLeft = handX - static_cast<float>(16 * 30 + cw) / 2;
    // The extra 20 is the room for a raised card. Lowered cards are drawn 20 below handTop, which
    // puts their bottom edge exactly on the hand's point.
    const float handTop = handY - static_cast<float>(ch + 20);
    for (int i = 0; i < 17; ++i)
    {
        // Steps through frames 0, 3, 6 up to 48, so different cards appear and the back in frame
        // 54 is never chosen.
        cards.SetFrame(i * 3 % 54);
        cards.Draw(handLeft + static_cast<float>(i * 30), handTop + (i == 2 ? 0.0f : 20.0f));
    }
    // The right seat's backs in a column, centred on its point.
    const auto [rightX, rightY] = pos("RightHandCard");
    // Each back lies 3 lower than the one before, so the column is 16 * 3 plus one back high, and
    // half of that is taken off to centre it.
    for (int i = 0; i < 17; ++i)
        back.Draw(rightX - back.GetWidth() / 2,
                  rightY - (16 * 3 + back.GetHeight()) / 2 + static_cast<float>(i * 3));
    // The three bottom cards face down and the mark and clock of the seats.
    const auto [bottomX, bottomY] = pos("BackCard");
    for (int i = 0; i < 3; ++i)
    {
        midCards.SetFrame(54);
        // Three cards 70 apart are 2 * 70 + mw wide together; half of that is taken off so that
        // the middle card is centred on the layout point.
        midCards.Draw(bottomX - static_cast<float>(2 * 70 + mw) / 2 + static_cast<float>(i * 70), bottomY);
    }
    const auto [readyX, readyY] = pos("LeftReady");
    m_center->FindSprite("Spr_Ready")->Draw(readyX, readyY);
    const auto [clockX, clockY] = pos("MyClock");
    m_center->FindSprite("Spr_ClockBack")->Draw(clockX, clockY);
    const auto [passX, passY] = pos("BtnPassCard");
    outButton.SetFrame(0);
    // Two steps of 104 from the pass button's point, which is the third place in the row of play
    // buttons.
    outButton.Draw(passX + 2 * 104, passY);
    // The scene has to be finished before the target's texture is saved and read.
    m_engine->PresentScene();
    const EngineTexture screen = m_engine->GetTargetTexture(target);

    // LAND_TEST_OUT chooses the output folder; without it the picture goes to GoogleTest's
    // temporary folder.
    const char* outDir = std::getenv("LAND_TEST_OUT");
    const std::string dir = outDir ? outDir : ::testing::TempDir();
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/land_package_table.png";
    m_engine->SaveTexture(screen, file.c_str(), EIMG_PNG);
    EXPECT_TRUE(std::filesystem::exists(file));

    // The channels are turned into int so that the margins below are compared as signed numbers.
    const auto r = [](DWORD c) { return static_cast<int>((c >> 16) & 0xFF); };
    const auto g = [](DWORD c) { return static_cast<int>((c >> 8) & 0xFF); };
    const auto b = [](DWORD c) { return static_cast<int>(c & 0xFF); };
    // The background must be clearly green here: a margin of 20 over both red and blue rules out
    // grey and white.
    const DWORD felt = Texel(screen, 512, 250);
    EXPECT_GT(g(felt), r(felt) + 20) << std::hex << felt;
    EXPECT_GT(g(felt), b(felt) + 20) << std::hex << felt;
    // The last hand card's white face near its lower right corner.
    const DWORD face =
        Texel(screen, static_cast<int>(handLeft) + 16 * 30 + cw - 30, static_cast<int>(handY) - 10);
    // Read 30 left of the last card's right edge and 10 above its bottom. High red together with
    // high blue means white, which neither the felt nor a red pip would give.
    EXPECT_GT(r(face), 200) << std::hex << face;
    EXPECT_GT(b(face), 200) << std::hex << face;
    // The raised card shows above the others: card face where the lowered ones leave felt.
    const DWORD raised =
        Texel(screen, static_cast<int>(handLeft) + 2 * 30 + 10, static_cast<int>(handTop) + 8);
    // The point is 70 right of the hand's left edge, between the third card's start at 60 and the
    // fourth's at 90. It is 8 below handTop, while the lowered cards begin at 20.
    EXPECT_GT(r(raised), 200) << std::hex << raised;
    // The backs are blue, the bottom cards too, the play button orange.
    const DWORD backs = Texel(screen, static_cast<int>(rightX), static_cast<int>(rightY) + 52);
    EXPECT_GT(b(backs), r(backs) + 100) << std::hex << backs;
    // The layout point is the middle of the row, so this reads the centre card 10 above its bottom
    // edge.
    const DWORD bottom = Texel(screen, static_cast<int>(bottomX), static_cast<int>(bottomY) + mh - 10);
    EXPECT_GT(b(bottom), r(bottom) + 100) << std::hex << bottom;
    // Reads 12 right and 30 down from the button's corner. Strong red with blue below 120 tells
    // orange from the white of a card face.
    const DWORD button = Texel(screen, static_cast<int>(passX + 2 * 104 + 12), static_cast<int>(passY) + 30);
    EXPECT_GT(r(button), 200) << std::hex << button;
    EXPECT_LT(b(button), 120) << std::hex << button;
    // Freed only after the last texel is read, because the screen texture comes from this target.
    m_engine->FreeRenderTarget(target);
}

// The layouts are files in the program folder, so this test needs no pack.
TEST_F(PackageTest, BothLayoutsHoldEveryEntry)
{
    for (const bool small : {false, true})
    {
        SCOPED_TRACE(small ? "small layout" : "large layout");
        // Each load replaces the previous document, so the checks below see only the layout named
        // in the trace.
        ASSERT_TRUE(m_center->LoadLayout(small));
        int x = 0, y = 0, w = 0, h = 0;
        for (const char* name : kLayoutEntries)
            EXPECT_TRUE(m_center->GetPos(name, &x, &y)) << name;
        for (const char* name : kSizedEntries)
        {
            EXPECT_TRUE(m_center->GetRect(name, &w, &h, &x, &y)) << name;
            // GetRect succeeds even when "w" is missing and then leaves 0, so the width needs its
            // own check.
            EXPECT_GT(w, 0) << name;
        }
        // In this entry and the next x is checked as a number with a lower limit rather than as a
        // place. A missing attribute reads as 0 and would fail too.
        EXPECT_TRUE(m_center->GetPos("PlayRoleTime", &x, &y));
        EXPECT_GE(x, 2) << "idle base of the seat figures";
        EXPECT_TRUE(m_center->GetPos("PlayEyesTime", &x, &y));
        EXPECT_GE(x, 1);
    }
    EXPECT_TRUE(m_boxes.empty());
}

// Screen places lie on the view, and the things placed there fit: a 20-card hand, the panels,
// the forms and the play buttons.
TEST_F(PackageTest, LayoutsKeepTheTableOnTheView)
{
    // Entries in screen pixels (panel and option form entries are relative to their owner).
    const char* const screenEntries[] = {
        "TitleImg",       "BackCardBG",      "BackCard",        "BaseScore",       "ScoreTime",
        "BtnCallLand0",   "BtnCallLand1",    "BtnCallLand2",    "BtnNotCall",      "BtnDoubleScore",
        "BtnNotDouble",   "BtnPassCard",     "BtnAutoPlay",     "BtnSortCard",     "BtnLastTurn",
        "BtnStart",       "MyHandCard",      "RightHandCard",   "LeftHandCard",    "MyOutCard",
        "RightOutCard",   "LeftOutCard",     "MyReady",         "MyAutoPlay",      "MyDoubleFlag",
        "MyClock",        "RightReady",      "RightAutoPlay",   "RightDoubleFlag", "RightClock",
        "LeftReady",      "LeftAutoPlay",    "LeftDoubleFlag",  "LeftClock",       "UserFormC",
        "UserFormR",      "UserFormL",       "MyOffLine",       "LeftOffLine",     "RightOffLine",
        "Bomb",           "Rocket",          "Double",          "ResultForm",      "ResultWinLose",
        "ResultUserName", "ResultUserScore", "BtnContinueGame", "BtnQuitGame",     "OptionForm",
    };
    // One layout with the view size it is made for.
    struct View
    {
        bool small;
        int w, h;
        const char* handAtlas; // the own hand's cards in this layout
    };
    for (const View view : {View{false, 1024, 736, "Img_BigCard"}, View{true, 800, 600, "Img_MidCard"}})
    {
        SCOPED_TRACE(view.small ? "small layout" : "large layout");
        // Attached inside the loop because Close at the end of each pass unmounts the pack and
        // frees the manager.
        ASSERT_TRUE(m_center->AttachPack());
        ASSERT_TRUE(m_center->LoadLayout(view.small));
        int x = 0, y = 0, w = 0, h = 0;
        for (const char* name : screenEntries)
        {
            EXPECT_TRUE(m_center->GetPos(name, &x, &y)) << name;
            // The right and bottom limits are exclusive: on a view 1024 wide, x may be at most
            // 1023.
            EXPECT_TRUE(x >= 0 && x < view.w && y >= 0 && y < view.h) << name << " at " << x << ", " << y;
        }
        // A 20-card hand at the widest step (hand spacing 25 + 5), centred, bottom on its point.
        const EngineTexture cards = m_center->FindTexture(view.handAtlas);
        const int cardW = m_engine->GetTextureWidth(cards) / 13;
        const int cardH = m_engine->GetTextureHeight(cards) / 5;
        ASSERT_TRUE(m_center->GetPos("MyHandCard", &x, &y));
        // Twenty cards have 19 steps between them. With cards 100 wide the hand is 19 * 30 + 100 =
        // 670 wide, so its point must lie at least 335 from either side.
        const int handW = 19 * 30 + cardW;
        EXPECT_GE(x - handW / 2, 0);
        EXPECT_LE(x - handW / 2 + handW, view.w);
        // The 20 leaves room above the hand for a raised card.
        EXPECT_GE(y - cardH - 20, 0);
        EXPECT_LE(y, view.h);
        // Panels and forms lie wholly on the view.
        for (const char* name : {"UserFormC", "UserFormR", "UserFormL"})
        {
            ASSERT_TRUE(m_center->GetRect(name, &w, &h, &x, &y));
            // Here the edge itself is allowed, as x + w is the first column past the panel. The
            // left and top sides were already checked with the screen entries.
            EXPECT_LE(x + w, view.w) << name;
            EXPECT_LE(y + h, view.h) << name;
        }
        for (const auto& [entry, picture] :
             {std::pair{"ResultForm", "Img_GameOver_BK"}, {"OptionForm", "Img_Option_BK"}})
        {
            ASSERT_TRUE(m_center->GetPos(entry, &x, &y));
            // The form's extent is taken from its background picture, not from a size in the
            // layout.
            const EngineTexture background = m_center->FindTexture(picture);
            EXPECT_LE(x + m_engine->GetTextureWidth(background), view.w) << entry;
            EXPECT_LE(y + m_engine->GetTextureHeight(background), view.h) << entry;
        }
        // Over the result form: the Start button stays outside it, and the win or lose stamp
        // keeps clear of the report button.
        struct Box
        {
            int x, y, w, h;
            // Boxes that only share an edge do not meet: one from 0 to 10 and one starting at 10
            // give 10 < 10, which is false.
            bool Meets(const Box& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
        };
        // The lambda overwrites the shared x and y, so the form and stamp positions below are
        // copied into a Box before it is called.
        const auto button = [&](const char* entry, const char* picture)
        {
            EXPECT_TRUE(m_center->GetPos(entry, &x, &y)) << entry;
            const EngineTexture t = m_center->FindTexture(picture);
            return Box{x, y, m_engine->GetTextureWidth(t) / 4, m_engine->GetTextureHeight(t)};
        };
        ASSERT_TRUE(m_center->GetPos("ResultForm", &x, &y));
        const EngineTexture formPicture = m_center->FindTexture("Img_GameOver_BK");
        const Box form{x, y, m_engine->GetTextureWidth(formPicture), m_engine->GetTextureHeight(formPicture)};
        EXPECT_FALSE(button("BtnStart", "Btn_Start").Meets(form));
        float sx = 0, sy = 0, sw = 0, sh = 0;
        for (const char* stampName : {"Spr_Win", "Spr_Lose"})
        {
            SkorvSprite* stamp = m_center->FindSprite(stampName);
            ASSERT_NE(stamp, nullptr);
            // Only the size is used, as the stamp's place comes from the layout; sx and sy are
            // filled because the call returns all four.
            stamp->GetSourceRect(&sx, &sy, &sw, &sh);
            ASSERT_TRUE(m_center->GetPos("ResultWinLose", &x, &y));
            const Box stampBox{x, y, static_cast<int>(sw), static_cast<int>(sh)};
            EXPECT_FALSE(stampBox.Meets(button("BtnTipOff", "Btn_TipOff"))) << stampName;
        }

        // The three play buttons in a row from the pass button's place.
        ASSERT_TRUE(m_center->GetRect("BtnPassCard", &w, &h, &x, &y));
        const EngineTexture outCard = m_center->FindTexture("Btn_OutCard");
        // The entry's w is the step from one button to the next, so it must be at least one button
        // wide.
        EXPECT_GE(w, m_engine->GetTextureWidth(outCard) / 4) << "buttons would overlap";
        // The third button starts two steps to the right. With a step of 104 and a button 100
        // wide, the row ends at x + 308.
        EXPECT_LE(x + 2 * w + m_engine->GetTextureWidth(outCard) / 4, view.w);
        m_center->Close();
    }
}

// The no-larger-cards mark (Spr_MostCard, centred on the own hand's middle and EnMostCardpt's
// height) shows when the own turn comes and nothing beats the table; the own pass follows at
// once under trustee, while the mark still fades. Neither it nor the seats' plays, pass marks
// or the play buttons may stand under the mark.
TEST_F(PackageTest, NoLargerMarkKeepsClearOfThePassMarksPlaysAndButtons)
{
    // Screen rectangle with its top left corner in x and y; boxes that merely touch at an edge do
    // not count as meeting.
    struct Box
    {
        int x, y, w, h;
        bool Meets(const Box& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
    };
    struct View
    {
        bool small;
        int w;
        const char* tableAtlas; // the cards of the seats' plays in this layout
    };
    for (const View view : {View{false, 1024, "Img_MidCard"}, View{true, 800, "Img_SmallCard"}})
    {
        SCOPED_TRACE(view.small ? "small layout" : "large layout");
        ASSERT_TRUE(m_center->AttachPack());
        ASSERT_TRUE(m_center->LoadLayout(view.small));
        int x = 0, y = 0, w = 0, h = 0;
        // A sprite drawn at a layout point by its hot spot (the mark's own hot spot is its centre).
        const auto drawn = [&](const char* spriteName, int px, int py, bool centred)
        {
            SkorvSprite* sprite = m_center->FindSprite(spriteName);
            EXPECT_NE(sprite, nullptr) << spriteName;
            // A missing sprite has already failed the test; the empty box only lets the remaining
            // checks run without using a null pointer.
            if (!sprite)
                return Box{};
            // Starts with the sprite's centre and replaces it by the sprite's own anchor unless
            // the centre was asked for. With a size of 200 by 60 and a centred point (512, 300),
            // the box starts at (412, 270).
            float hx = sprite->GetWidth() / 2, hy = sprite->GetHeight() / 2;
            if (!centred)
                sprite->GetAnchor(&hx, &hy);
            return Box{px - static_cast<int>(hx), py - static_cast<int>(hy), static_cast<int>(sprite->GetWidth()),
                       static_cast<int>(sprite->GetHeight())};
        };
        ASSERT_TRUE(m_center->GetPos("MyHandCard", &x, &y));
        // Saved because the next GetPos writes over x.
        const int handMiddle = x;
        ASSERT_TRUE(m_center->GetPos("EnMostCardpt", &x, &y));
        // Only the y of "EnMostCardpt" counts; the horizontal place is the middle of the own hand.
        const Box mark = drawn("Spr_MostCard", handMiddle, y, true);

        std::vector<std::pair<std::string, Box>> others;
        for (const char* seat : {"MyReady", "RightReady", "LeftReady"})
        {
            ASSERT_TRUE(m_center->GetPos(seat, &x, &y));
            // The pass marks are placed on the seats' ready points, so those entries are used
            // here.
            others.emplace_back(std::string("pass mark at ") + seat, drawn("Spr_Pass", x, y, false));
        }
        // A long play of a side seat: from its point towards the middle, centred on its height.
        const EngineTexture cards = m_center->FindTexture(view.tableAtlas);
        const int cardH = m_engine->GetTextureHeight(cards) / 5;
        ASSERT_TRUE(m_center->GetPos("LeftOutCard", &x, &y));
        // Takes the longest reach, from the seat's point to the middle of the view. A point at x =
        // 200 on a view 1024 wide gives a box 312 wide.
        others.emplace_back("left seat's play", Box{x, y - cardH / 2, view.w / 2 - x, cardH});
        ASSERT_TRUE(m_center->GetPos("RightOutCard", &x, &y));
        // The mirror image: this box starts at the middle of the view and ends at the right seat's
        // point.
        others.emplace_back("right seat's play", Box{view.w / 2, y - cardH / 2, x - view.w / 2, cardH});
        // The three play buttons in a row from the pass button's place.
        ASSERT_TRUE(m_center->GetRect("BtnPassCard", &w, &h, &x, &y));
        const EngineTexture button = m_center->FindTexture("Btn_OutCard");
        // Covers the whole row, two steps plus one button, with the gaps between the buttons
        // included.
        others.emplace_back("play buttons", Box{x, y, 2 * w + m_engine->GetTextureWidth(button) / 4,
                                                m_engine->GetTextureHeight(button)});
        // The message names both rectangles, so an overlap can be corrected in the layout without
        // drawing the table.
        for (const auto& [name, box] : others)
            EXPECT_FALSE(mark.Meets(box)) << "the mark (" << mark.x << ", " << mark.y << ", " << mark.w << " x "
                                          << mark.h << ") meets the " << name << " (" << box.x << ", " << box.y
                                          << ", " << box.w << " x " << box.h << ")";
        m_center->Close();
    }
}

// The window icon that "land" names at start-up: a square picture beside the program with
// see-through corners.
TEST_F(PackageTest, WindowIconLiesBesideTheProgram)
{
    // The folder already ends in '/', so the path has two slashes in a row, which the file system
    // reads as one.
    std::ifstream file(m_center->GetProgramFolder() + "/land_icon.png", std::ios::binary);
    ASSERT_TRUE(file) << "land_icon.png beside " << m_center->GetProgramFolder();
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<DWORD> texels;
    int w = 0;
    int h = 0;
    std::string error;
    // Decodes the file's bytes directly instead of making a texture, so the sizes checked below
    // are those of the picture itself.
    ASSERT_TRUE(engine::DecodeImage(bytes.data(), bytes.size(), texels, w, h, error)) << error;
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    // Must hold before the two texels are read, otherwise the indexes could run past the end.
    ASSERT_EQ(texels.size(), 64u * 64u);
    EXPECT_EQ(texels[0] >> 24, 0u) << "corner";
    // Row 32, column 32 is texel 32 * 64 + 32 = 2080.
    EXPECT_EQ(texels[32 * 64 + 32] >> 24, 0xFFu) << "middle";
}

TEST_F(PackageTest, WrongPasswordReadsNothingFromThePack)
{
    // Has to be set before AttachPack, which reads the password when it mounts the pack.
    m_center->SetPackPassword("wrongpw");
    // Still true with a wrong password; the failure shows only in the lookups and in the recorded
    // message.
    ASSERT_TRUE(m_center->AttachPack());
    EXPECT_FALSE(PackHas("Data/resource.ini"));
    EXPECT_EQ(m_center->FindTexture("Img_BigCard"), 0u);
    EXPECT_EQ(m_center->FindSprite("Spr_Ready"), nullptr);
    // Exactly one message is expected, and it names the script. The pack's own path would be shown
    // only if the pack file were missing.
    EXPECT_EQ(m_boxes, std::vector<std::string>{"Data/resource.ini"});
    m_center->Close();

    // A second centre without an override uses the password from the settings or the default,
    // which shows that the password alone made the difference.
    ResCenter right;
    ASSERT_TRUE(right.AttachPack());
    // PackHas reads through the fixture's engine reference, yet it finds the file that the second
    // centre mounted, because both share one engine.
    EXPECT_TRUE(PackHas("Data/resource.ini"));
    EXPECT_NE(right.FindTexture("Img_BigCard"), 0u);
}

} // namespace
