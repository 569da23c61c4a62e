// A table scene on the engine with a small generated resource set and layout: every picture is a
// flat-coloured image of its own size, so drawn quads (and pixels) tell which picture they are.
#pragma once

#include "games/land/resource/SoundManager.h"
#include "games/land/table/GamePlayView.h"
#include "games/land/table/tests/TableFakes.h"
#include "gui/ResManager.h"
#include "widgets/tests/WidgetTestKit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tabletest
{

// A 32-bit BMP of w x h pixels of one ARGB colour.
inline std::string ColourBmp(int w, int h, std::uint32_t argb)
{
    std::string b(54 + static_cast<std::size_t>(w) * h * 4, '\0');
    const auto put32 = [&b](std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    b[26] = 1;
    b[28] = 32;
    put32(34, static_cast<std::uint32_t>(w * h * 4));
    for (std::size_t i = 54; i + 4 <= b.size(); i += 4)
        put32(i, argb);
    return b;
}

// Sizes of the generated pictures.
inline constexpr int kBigW = 71, kBigH = 96; // own hand cards
inline constexpr int kMidW = 50, kMidH = 68; // table cards
inline constexpr int kBackW = 52, kBackH = 70;
inline constexpr int kButtonW = 80, kButtonH = 30;
inline constexpr int kReadyW = 31, kReadyH = 17;
inline constexpr int kPassW = 33, kPassH = 19;
inline constexpr int kBadgeW = 29, kBadgeH = 23;
inline constexpr int kDigitW = 9, kDigitH = 13;
inline constexpr std::uint32_t kFeltColour = 0xFF1E6B30;
inline constexpr std::uint32_t kBackColour = 0xFF2040C0;
inline constexpr std::uint32_t kBadgeColour = 0xFFFFFF00;
inline constexpr std::uint32_t kButtonColour = 0xFF30A030;

// The layout the scene tests place things with (large layout).
inline constexpr const char kTableLayout[] =
    "<UserFormC x=\"16\" y=\"640\" w=\"160\" h=\"60\"/><UserFormR x=\"880\" y=\"200\" w=\"140\" h=\"60\"/>"
    "<UserFormL x=\"4\" y=\"200\" w=\"140\" h=\"60\"/><PlayRoleTime x=\"30\"/>"
    "<MyHandCard x=\"512\" y=\"700\"/><RightHandCard x=\"900\" y=\"360\"/><LeftHandCard x=\"124\" y=\"360\"/>"
    "<MyOutCard x=\"512\" y=\"520\"/><RightOutCard x=\"820\" y=\"330\"/><LeftOutCard x=\"204\" y=\"330\"/>"
    "<MyReady x=\"480\" y=\"470\"/><RightReady x=\"760\" y=\"300\"/><LeftReady x=\"230\" y=\"300\"/>"
    "<MyClock x=\"500\" y=\"430\"/><RightClock x=\"780\" y=\"250\"/><LeftClock x=\"220\" y=\"250\"/>"
    "<MyAutoPlay x=\"600\" y=\"600\"/><BackCard x=\"512\" y=\"20\" w=\"56\"/><BackCardBG x=\"400\" y=\"10\"/>"
    "<BaseScore x=\"20\" y=\"20\"/><ScoreTime x=\"20\" y=\"50\"/><BtnPassCard x=\"300\" y=\"560\" w=\"90\"/>"
    "<BtnCallLand0 x=\"300\" y=\"560\"/><BtnCallLand1 x=\"390\" y=\"560\"/><BtnCallLand2 x=\"480\" y=\"560\"/>"
    "<BtnNotCall x=\"570\" y=\"560\"/><BtnStart x=\"470\" y=\"560\"/><BtnLastTurn x=\"900\" y=\"700\"/>"
    "<BtnSortCard x=\"900\" y=\"660\"/><BtnAutoPlay x=\"900\" y=\"620\"/>";

// Colours of the atlas frames: every card frame has its own, so a pixel tells which card is drawn.
inline std::uint32_t FrameColour(int frame)
{
    return 0xFF000000u | (static_cast<std::uint32_t>(60 + frame * 3) << 16) |
           (static_cast<std::uint32_t>(250 - frame * 4) << 8) | static_cast<std::uint32_t>((frame * 37) % 200 + 40);
}

// A card atlas of 13 x 5 frames of w x h, each frame filled with FrameColour.
inline std::string AtlasBmp(int w, int h)
{
    const int aw = 13 * w;
    const int ah = 5 * h;
    std::string b = ColourBmp(aw, ah, 0);
    for (int y = 0; y < ah; ++y)
    {
        for (int x = 0; x < aw; ++x)
        {
            const int frame = (y / h) * 13 + x / w;
            // BMP rows run bottom-up.
            const std::size_t at = 54 + (static_cast<std::size_t>(ah - 1 - y) * aw + x) * 4;
            const std::uint32_t c = FrameColour(frame);
            for (int i = 0; i < 4; ++i)
                b[at + static_cast<std::size_t>(i)] = static_cast<char>(c >> (8 * i));
        }
    }
    return b;
}

// The scene fixture over an engine fixture Base that provides m_engine (recording or SDL).
template <class Base> class TableSceneBase : public Base
{
protected:
    struct Picture
    {
        const char* name;
        int w, h;
        std::uint32_t colour;
    };

    void SetUp() override
    {
        this->m_engine->ResizeView(1024, 736); // the large layout's view
        m_center.SetProgramFolder(m_folder.Path());
        m_center.SetMessageBox([this](const char* text, const char* caption)
                               { m_boxes.push_back(std::string(text) + "|" + caption); });
        ASSERT_TRUE(m_folder.Write(ResCenter::kLargeLayout, kTableLayout));
        ASSERT_TRUE(m_center.AttachPack()); // no pack in the scratch folder: the generated pictures only
        m_boxes.clear();
        ASSERT_TRUE(m_center.LoadLayout(false)); // the game loads it before it builds the scene
        // Only the generated pictures: the game's own script (from a pack beside the program) goes.
        ASSERT_TRUE(m_folder.Write("table.res", Script()));
        m_center.GetResManager()->ReplaceScript((m_folder / "table.res").c_str());
        m_sounds.SetOutput(&m_soundLog);
        m_sounds.SetChairVoices(&m_voices);
        m_sounds.ApplyOptions(true, false);
        m_voices.chairs = &m_chairs;

        m_services.resources = &m_center;
        m_services.frame = &m_frame;
        m_services.roles = &m_roles;
        m_services.chairs = &m_chairs;
        m_services.sounds = &m_sounds;
        m_services.random = [] { return 0; };
    }

    // Every picture of the scene, written as a file, and the resource script naming them.
    std::string Script()
    {
        if (!m_script.empty())
            return m_script;
        const Picture atlases[] = {
            {"Img_BigCard", kBigW, kBigH, 0}, {"Img_MidCard", kMidW, kMidH, 0}, {"Img_SmallCard", 40, 54, 0}};
        for (const Picture& p : atlases)
        {
            const std::string file = std::string(p.name) + ".bmp";
            (void)m_folder.Write(file, AtlasBmp(p.w, p.h));
            m_script += "Texture " + std::string(p.name) + " { filename = " + (m_folder / file) + " }\n";
        }
        const Picture textures[] = {
            {"Img_BackCard", kBackW, kBackH, kBackColour},
            {"Img_BigTitle", 200, 40, 0xFFC08020},                  {"Img_BigBackCardBg", 200, 90, 0xFF603010},
            {"Img_Bomb", 1000, 708, 0xFFFF6000},
        };
        for (const Picture& p : textures)
        {
            const std::string file = std::string(p.name) + ".bmp";
            (void)m_folder.Write(file, ColourBmp(p.w, p.h, p.colour));
            m_script += "Texture " + std::string(p.name) + " { filename = " + (m_folder / file) + " }\n";
        }
        for (int b = 0; b < GamePlayView::kButtonCount; ++b)
        {
            const std::string name = GamePlayView::kButtonNames[b];
            (void)m_folder.Write(name + ".bmp", ColourBmp(4 * kButtonW, kButtonH, kButtonColour));
            m_script += "Texture " + name + " { filename = " + (m_folder / name + ".bmp") + " }\n";
        }
        const Picture sprites[] = {
            {"Spr_Ready", kReadyW, kReadyH, 0xFF00FF00},     {"Spr_Pass", kPassW, kPassH, 0xFFFF00FF},
            {"Spr_CallLand1", 34, 20, 0xFF0000FF},           {"Spr_CallLand2", 35, 20, 0xFF0000FF},
            {"Spr_CallLand3", 36, 20, 0xFF0000FF},           {"Spr_NotCall", 37, 20, 0xFF0000FF},
            {"Spr_DoubleScore", 38, 20, 0xFF0000FF},         {"Spr_NotDoubleScore", 39, 20, 0xFF0000FF},
            {"Spr_CardCount", kBadgeW, kBadgeH, kBadgeColour}, {"Spr_BaseScore", 40, 20, 0xFF808080},
            {"Spr_Times", 41, 20, 0xFF808080},               {"Spr_ClockBack", 45, 45, 0xFF00FFFF},
            {"Spr_AutoPlay", 47, 21, 0xFFFF8080},            {"Spr_BigBack.jpg", 1024, 736, kFeltColour},
            {"Spr_KickMark", 25, 25, 0xFFFF0000},            {"Spr_PullMark", 26, 26, 0xFFFF0000},
        };
        for (const Picture& p : sprites)
        {
            const std::string file = std::string(p.name) + ".bmp";
            (void)m_folder.Write(file, ColourBmp(p.w, p.h, p.colour));
            m_script += "Sprite " + std::string(p.name) + " { texture = " + (m_folder / file) +
                        " rect = 0, 0, " + std::to_string(p.w) + ", " + std::to_string(p.h) + " }\n";
        }
        const Picture digits[] = {
            {"Ani_CardNumber", kDigitW, kDigitH, 0xFF000000},
            {"Ani_BaseScoreNum", 10, 14, 0xFFFFFFFF},
            {"Ani_ClockNumber", 11, 15, 0xFF000000},
        };
        for (const Picture& p : digits)
        {
            const std::string file = std::string(p.name) + ".bmp";
            (void)m_folder.Write(file, ColourBmp(13 * p.w, p.h, p.colour));
            m_script += "Animation " + std::string(p.name) + " { texture = " + (m_folder / file) +
                        " rect = 0, 0, " + std::to_string(p.w) + ", " + std::to_string(p.h) +
                        " frames = 13 fps = 1 }\n";
        }
        return m_script;
    }

    // The scene, built and laid out.
    std::unique_ptr<GamePlayView> MakeScene()
    {
        auto scene = std::make_unique<GamePlayView>(m_services);
        scene->Init(false);
        scene->SetSeatLayout();
        scene->ResetGame();
        return scene;
    }

    // Seats three users; the own chair is 0.
    void SeatUsers(BYTE status = USER_PLAYING)
    {
        for (WORD chair = 0; chair < 3; ++chair)
        {
            m_users[chair] = MakeUser(chair == 0 ? "me" : chair == 1 ? "right" : "left",
                                      static_cast<BYTE>(chair == 2 ? 0 : 1), status);
            m_chairs.Set(chair, &m_users[chair], "1");
            m_frame.users[chair] = &m_users[chair];
        }
    }

    // Gender lookups from the chair table.
    class ChairVoices : public IChairVoices
    {
    public:
        bool GetChairGender(WORD chair, BYTE* gender) override
        {
            const tagUserData* u = chairs ? chairs->GetUser(chair) : nullptr;
            if (!u)
                return false;
            *gender = u->gender;
            return true;
        }
        LandChairTable* chairs = nullptr;
    };

    // Logs the sound files loaded; every sound plays until the test ends it.
    class SoundLog : public ISoundOutput
    {
    public:
        std::vector<std::string> loaded;
        EngineEffect LoadEffect(const char* path) override
        {
            loaded.emplace_back(path);
            return static_cast<EngineEffect>(loaded.size());
        }
        EngineChannel PlayEffect(EngineEffect effect, int) override { return effect; }
        void FreeEffect(EngineEffect) override {}
        void StopChannel(EngineChannel) override {}
        void SetChannelVolume(EngineChannel, int) override {}
        bool IsChannelPlaying(EngineChannel) override { return true; }
        EngineStream LoadStream(const char*) override { return 0; }
        EngineChannel PlayStream(EngineStream, bool, int) override { return 0; }
    };

    testkit::TempFolder m_folder{"table"};
    ResCenter m_center;
    std::vector<std::string> m_boxes;
    std::string m_script;
    FakeFrame m_frame;
    FakeRoles m_roles;
    LandChairTable m_chairs;
    SoundLog m_soundLog;   // outlives the sound manager that calls it
    ChairVoices m_voices;
    SoundManager m_sounds;
    TableServices m_services;
    tagUserData m_users[3] = {};
};

using TableSceneTest = TableSceneBase<widgets_test::WidgetTest>;

} // namespace tabletest
