// The seat forms from their shipped layout with the GUI manager on the engine's recording
// backends and fake avatars: users on seats, the right-click menu, magic faces and tips.
#include "avatar/SkorvAvatar.h"
#include "engine/EngineMessages.h"
#include "frame/seats/AvataForms.h"
#include "frame/seats/CMagicEmotion.h"
#include "platform/ByteWriter.h"
#include "gui/SpriteAnimation.h"
#include "widgets/GVNImage.h"
#include "gui/Plessor.h"
#include "gui/tests/RecordingEngine.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace TXR;

class FakeAvatar final : public SkorvAvatar
{
public:
    explicit FakeAvatar(std::vector<std::string>& log) : m_log(log) {}
    ~FakeAvatar() = default;
    bool LoadAvatar(int userId, bool male, int type, int picId) override
    {
        m_log.push_back("load " + std::to_string(userId) + (male ? " m " : " f ") + std::to_string(type) + " " +
                        std::to_string(picId));
        return true;
    }
    void Draw(float, float) override {}
    void Update() override {}
    int PlayMagicFace(int faceId, float, float) override
    {
        m_log.push_back("face " + std::to_string(faceId));
        playing = true;
        return 1;
    }
    void DrawEx(float x, float y, float, float, float) override
    {
        m_log.push_back("draw " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void SetTint(DWORD, int) override {}
    void SetSourceRect(float, float, float, float) override {}
    void SetBlending(int) override {}
    void SetAnchor(float, float) override {}
    void SetMirror(bool, bool, bool) override {}
    void SetDrawSize(unsigned, unsigned) override {}
    void SetDownloadUrl(const char* url) override { m_log.push_back(std::string("url ") + url); }
    bool IsPlaying() override { return playing; }
    bool playing = false;

private:
    std::vector<std::string>& m_log;
};

struct Loop
{
    static inline std::function<bool()> frame;
    static bool Frame() { return frame(); }
};

tagUserData User(DWORD id, WORD chair, const char* nick)
{
    tagUserData u;
    std::memset(&u, 0, sizeof u);
    u.userId = id;
    u.chair = chair;
    u.gender = 1;
    u.status = USER_SEATED;
    u.avatar = 7;
    std::strncpy(u.nickname, nick, sizeof u.nickname - 1);
    return u;
}

class SeatFormsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_engine.Initiated());
        m_gui = CreateGUI();
        m_gui->LoadResourceScript("Skin/Chat.res");
        SeatServices s;
        s.ownChair = [] { return WORD{0}; };
        s.ownUser = [this] { return &m_me; };
        s.hasChat = [] { return true; };
        s.chatSystemLine = [this](const char* text) {
            m_log.push_back("chat " + platform::GbkToUtf8(text).value_or("?"));
        };
        s.showUserMenu = [this](DWORD id) { m_log.push_back("menu " + std::to_string(id)); };
        s.sendServer = [this](WORD main, WORD sub, const void*, WORD size) {
            m_log.push_back("send " + std::to_string(main) + "/" + std::to_string(sub) + " " + std::to_string(size));
        };
        s.createAvatar = [this]() -> SkorvAvatar* {
            m_avatars.push_back(std::make_unique<FakeAvatar>(m_log));
            return m_avatars.back().get();
        };
        s.releaseAvatar = [this](SkorvAvatar*) { m_log.push_back("release"); };
        m_forms = std::make_unique<AvataForms>(m_gui, s);
        ASSERT_TRUE(m_forms->Load());
        m_forms->SetSeatCount(3);
    }
    void TearDown() override
    {
        m_forms.reset();
        m_gui->Cleanup();
        ReleaseGUI();
    }
    // Runs engine frames of 50 ms with the pointer at (m_px, m_py) over the window (or out of it
    // with m_pointerOut), the GUI manager updating every control as the program's frame does;
    // step(n) runs before frame n (from 1) and returns false to stop.
    void RunFrames(const std::function<bool(int)>& step)
    {
        auto* platform = engine::testing::RecordedPlatform();
        int sentX = -1, sentY = -1;
        platform->onPoll = [&](engine::testing::RecordingPlatformBackend& p)
        {
            p.AdvanceMs(50);
            p.mouseOver = !m_pointerOut;
            if (m_px != sentX || m_py != sentY)
            {
                p.Inject(WM_MOUSEMOVE, 0, MakePointLParam(m_px, m_py));
                sentX = m_px;
                sentY = m_py;
            }
        };
        int n = 0;
        Loop::frame = [&]
        {
            m_gui->Update();
            return !step(++n) || n > 400;
        };
        m_engine->SetCallbackState(ES_FRAME_CALLBACK, &Loop::Frame);
        ASSERT_TRUE(m_engine->Start());
        platform->onPoll = nullptr;
        Loop::frame = nullptr;
    }
    // The quads the GUI manager draws now.
    std::vector<std::vector<EngineVertex>> RenderAll()
    {
        m_engine.BeginScene();
        m_gui->Render();
        return m_engine.EndSceneQuads();
    }
    static bool Covers(const std::vector<std::vector<EngineVertex>>& quads, float x, float y)
    {
        for (const auto& q : quads)
            if (q[0].x <= x && x < q[2].x && q[0].y <= y && y < q[2].y)
                return true;
        return false;
    }

    std::vector<std::string> Take()
    {
        auto out = std::move(m_log);
        m_log.clear();
        return out;
    }

    RecordingEngine m_engine;
    Plessor* m_gui = nullptr;
    tagUserData m_me = User(10, 0, "me");
    tagUserData m_right = User(11, 1, "right");
    std::vector<std::unique_ptr<FakeAvatar>> m_avatars;
    std::vector<std::string> m_log;
    std::unique_ptr<AvataForms> m_forms;
    int m_px = 0, m_py = 0;    // the pointer RunFrames moves to
    bool m_pointerOut = false; // the pointer is off the window
};

TEST_F(SeatFormsTest, UsersTakeTheirSeatsWithAvatarsAndIcons)
{
    EXPECT_EQ(m_forms->Board().Count(), 3);
    EXPECT_EQ(m_forms->GetType(), 8u);
    m_forms->SetAvatarUrl("http://127.0.0.1/avatar");
    m_right.mobileFlag = 1;
    m_forms->AttachUser(&m_me);
    m_forms->AttachUser(&m_right);
    EXPECT_EQ(Take(), (std::vector<std::string>{"url http://127.0.0.1/avatar", "load 10 m 2 7",
                                                "url http://127.0.0.1/avatar", "load 11 m 2 7"}));
    EXPECT_TRUE(m_forms->Form(1)->HasPhonePicture());
    EXPECT_STREQ(platform::GbkToUtf8(m_forms->Form(1)->PhoneTip().Text()).value().c_str(), "手机用户登录");
    EXPECT_EQ(m_forms->Form(1)->PhoneTip().GetWidth(), 74);

    m_engine.BeginScene();
    m_forms->Form(1)->Render(1, 1);
    m_forms->Form(2)->Render(1, 1); // empty seat: nothing
    const auto quads = m_engine.EndSceneQuads();
    EXPECT_EQ(Take(), std::vector<std::string>{"draw 888,150"});
    ASSERT_FALSE(quads.empty()); // the phone icon
    EXPECT_EQ(quads.back()[0].x, 888 + 4);

    EXPECT_TRUE(m_forms->Form(1)->HandleMessage(WM_RBUTTONUP, 0, 0, 900, 160));
    EXPECT_FALSE(m_forms->Form(2)->HandleMessage(WM_RBUTTONUP, 0, 0, 30, 160));
    EXPECT_EQ(Take(), std::vector<std::string>{"menu 11"});

    m_forms->DetachUser(&m_right);
    EXPECT_EQ(Take(), std::vector<std::string>{"release"});
    EXPECT_EQ(m_forms->Board().At(1)->user, nullptr);
}

TEST_F(SeatFormsTest, EveryMatchLevelHasItsIconInTheChatScript)
{
    // The seat asks the resource manager of the shipped script for "LevelIcon<level>.png";
    // every level the room's user list tells apart (1 to 5) has its picture in the strip.
    ScratchDir scratch("seat_levels");
    m_engine.LogTo(scratch.Path("engine.log"));
    m_forms->AttachUser(&m_me);
    for (BYTE level = 1; level <= 5; ++level)
    {
        SCOPED_TRACE(testing::Message() << "level " << int(level));
        m_right.titleKind = level;
        std::strcpy(m_right.title, platform::Utf8ToGbk("欢乐淘汰赛 参赛选手").value().c_str());
        m_forms->AttachUser(&m_right);
        ASSERT_TRUE(m_forms->Form(1)->HasLevelPicture());
        EXPECT_EQ(platform::GbkToUtf8(m_forms->Form(1)->LevelTip().Text()).value(), "欢乐淘汰赛 参赛选手");
        m_engine.BeginScene();
        m_forms->Form(1)->Render(1, 1);
        const auto quads = m_engine.EndSceneQuads();
        ASSERT_FALSE(quads.empty());
        const auto& icon = quads.back(); // at the layout's point, 20 pixels wide, its own cell
        EXPECT_EQ(icon[0].x, 888 + 90);
        EXPECT_EQ(icon[0].y, 150 + 4);
        EXPECT_EQ(icon[1].x - icon[0].x, 20);
        EXPECT_NEAR(icon[0].tx, (level - 1) / 5.0, 1e-4);
        EXPECT_NEAR(icon[1].tx, level / 5.0, 1e-4);
        m_forms->DetachUser(&m_right);
    }
    EXPECT_EQ(m_engine.ReadLog().find(platform::Utf8ToGbk("比赛标志找不到资源").value()), std::string::npos)
        << m_engine.ReadLog();
    Take();
}

TEST_F(SeatFormsTest, MagicFacesRunThroughTheEngineMessages)
{
    m_forms->AttachUser(&m_me);
    m_forms->AttachUser(&m_right);
    Take();
    m_forms->ShowMagicFace(201, 10, 11, "rose");
    EXPECT_EQ(Take(), (std::vector<std::string>{"face 201", "chat 【me】对【right】使用rose道具。"}));
    m_avatars[0]->playing = false;
    m_forms->Form(0)->Update(); // the face ended: the done message goes to the engine window
    EXPECT_TRUE(m_forms->HandleMessage(MSG_MAGIC_FACE_DONE, 0, 0, 0, 0));
    EXPECT_EQ(Take(), std::vector<std::string>{"face -201"});

    EXPECT_TRUE(m_forms->HandleMessage(MSG_MAGIC_FACE_CHOSEN, 205, 0, 0, 0));
    EXPECT_EQ(m_forms->Board().ChosenFace(), 205);
    EXPECT_EQ(m_forms->Board().TargetingState(), Targeting::Elsewhere);

    m_forms->SwapSeatLayout(true);
    EXPECT_EQ(m_forms->Form(1)->GetX(), 24);
    EXPECT_EQ(m_forms->Form(2)->GetX(), 888);
    m_forms->RemoveSeatForms(0, 0);
    EXPECT_EQ(m_forms->Board().Count(), 2);
    EXPECT_EQ(m_forms->Form(0)->seatIndex, 0);
}

TEST_F(SeatFormsTest, ThePickerShowsOwnedEmotionsAndHandsAnnouncementsToTheSeats)
{
    ScratchDir dir("magic");
    const std::string folder = dir.Path("magicface");
    const auto files = MagicEmotionFilesOf(folder, 203);
    for (const std::string& f : files.animations)
    {
        std::filesystem::create_directories(std::filesystem::path(f).parent_path());
        std::ofstream(f) << "movie";
    }
    std::filesystem::create_directories(std::filesystem::path(files.picture).parent_path());
    const auto bmp = MakeBmp(96, 48);
    std::ofstream(files.picture, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                         static_cast<std::streamsize>(bmp.size()));
    std::int64_t now = 5'000'000'000;
    int shop = 0;
    MagicServices services;
    services.folder = folder;
    services.nowMs = [&now] { return now; };
    services.openShop = [&shop] { ++shop; };
    services.seats = [this] { return m_forms.get(); };
    m_engine.LogTo(dir.Path("engine.log"));
    CMagicEmotion picker(m_gui, services);
    ASSERT_TRUE(picker.Load()) << m_engine.ReadLog();
    EXPECT_FALSE(picker.IsOpen());
    ASSERT_NE(picker.Image(2), nullptr);
    EXPECT_TRUE(picker.Image(2)->IsVisible()); // 203 is the third of 201..210
    EXPECT_FALSE(picker.Image(0)->IsVisible());
    EXPECT_EQ(picker.Image(2)->GetAnimation()->GetFrame(), 1); // expired before the list

    picker.Toggle();
    EXPECT_TRUE(picker.IsOpen());
    GVNImage* image = picker.Image(2);
    picker.Pick(image->GetAbsX() + 5, image->GetAbsY() + 5);
    EXPECT_EQ(shop, 1);
    EXPECT_FALSE(picker.IsOpen());

    std::vector<std::uint8_t> list;
    platform::ByteWriter w(list);
    w.WriteU32LE(203);
    w.WriteU32LE(0);
    w.WriteU64LE(static_cast<std::uint64_t>(now + 60'000));
    w.WriteU16LE(1);
    char name[32] = "rose";
    w.WriteBytes(name, sizeof name);
    w.WriteBytes("\0\0\0\0\0\0", 6);
    picker.SetEmotionList(list.data(), list.size());
    EXPECT_EQ(picker.Book().Entries()[0].id, 203u);
    EXPECT_TRUE(picker.Image(0)->IsVisible());
    EXPECT_FALSE(picker.Image(2)->IsVisible());
    EXPECT_EQ(picker.Image(0)->GetAnimation()->GetFrame(), 0); // usable

    m_forms->AttachUser(&m_me);
    m_forms->AttachUser(&m_right);
    Take();
    picker.PlayMagicEmotion(999, 10, 11); // not in the list
    picker.PlayMagicEmotion(203, 10, 11);
    EXPECT_EQ(Take(), (std::vector<std::string>{"face 203", "chat 【me】对【right】使用rose道具。"}));
}

TEST_F(SeatFormsTest, ALevelTipGoesWhenItsSeatHidesOrThePointerLeaves)
{
    const std::string title = platform::Utf8ToGbk("欢乐淘汰赛 参赛选手").value();
    m_me.titleKind = 1;
    std::strcpy(m_me.title, title.c_str());
    m_forms->AttachUser(&m_me);
    KTipForm& tip = m_forms->Form(0)->LevelTip();
    ASSERT_TRUE(m_forms->Form(0)->HasLevelPicture());
    // The own level badge lies at (24 + 90, 560 + 4); the pointer rests on it.
    m_px = 120;
    m_py = 570;
    int shownAt = 0;
    RunFrames([&](int n) {
        if (tip.IsVisible() && !shownAt)
            shownAt = n;
        return n < 10;
    });
    ASSERT_GT(shownAt, 3) << "the tip waits for the pointer to rest";
    EXPECT_EQ(tip.GetX(), 24 + 90);
    EXPECT_EQ(tip.GetY(), 560 + 4 - 22);
    EXPECT_TRUE(Covers(RenderAll(), float(tip.GetX() + 2), float(tip.GetY() + 2)));

    // The figures appear: the game hides the seat under the resting pointer. The tip goes with
    // it at once (not drawn) and for good (hidden), also once the pointer moves away and the
    // seat shows again elsewhere.
    m_forms->ShowSeat(0, false);
    const int tipX = tip.GetX(), tipY = tip.GetY();
    EXPECT_FALSE(Covers(RenderAll(), float(tipX + 2), float(tipY + 2)));
    RunFrames([&](int n) {
        if (n == 5)
            m_px = 400;
        if (n == 8)
            m_forms->ShowSeat(0, true);
        return n < 12;
    });
    EXPECT_FALSE(tip.IsVisible());
    EXPECT_FALSE(Covers(RenderAll(), float(tipX + 2), float(tipY + 2)));

    // Back on the badge the tip shows again; the pointer leaving the window takes it away.
    m_px = 120;
    RunFrames([&](int n) { return !tip.IsVisible() && n < 20; });
    ASSERT_TRUE(tip.IsVisible());
    m_pointerOut = true;
    RunFrames([&](int n) { return n < 2; });
    EXPECT_FALSE(tip.IsVisible());
    m_pointerOut = false;

    // A badge that is no longer drawn (the room's text for the level went empty) shows no tip.
    RunFrames([&](int n) { return !tip.IsVisible() && n < 20; });
    ASSERT_TRUE(tip.IsVisible());
    m_me.title[0] = '\0';
    m_me.titleKind = 2;
    m_forms->RefreshUser(&m_me);
    RunFrames([&](int n) { return n < 10; });
    EXPECT_FALSE(m_forms->Board().ShowsLevel(0));
    EXPECT_FALSE(tip.IsVisible());
}

TEST_F(SeatFormsTest, TheNextPlayerOnASeatAtTheSameLevelHasHisLevelTip)
{
    // A match round seats new players at the same level: the tip dismantled with the leaving
    // player is built again for the next one, with his text, and shows over his badge.
    const std::string title = platform::Utf8ToGbk("欢乐淘汰赛 参赛选手").value();
    m_me.titleKind = 1;
    std::strcpy(m_me.title, title.c_str());
    m_forms->AttachUser(&m_me);
    KTipForm& tip = m_forms->Form(0)->LevelTip();
    m_forms->DetachUser(&m_me);
    EXPECT_STREQ(tip.Text(), "");

    tagUserData next = m_me;
    next.userId = 12;
    std::strcpy(next.nickname, "next");
    m_forms->AttachUser(&next);
    ASSERT_TRUE(m_forms->Board().ShowsLevel(0));
    EXPECT_EQ(std::string(tip.Text()), title);
    m_px = 120; // the own level badge at (24 + 90, 560 + 4)
    m_py = 570;
    RunFrames([&](int n) { return !tip.IsVisible() && n < 20; });
    ASSERT_TRUE(tip.IsVisible());
    EXPECT_TRUE(Covers(RenderAll(), float(tip.GetX() + 2), float(tip.GetY() + 2)));
    m_px = 400;
    RunFrames([&](int n) { return n < 3; });
    m_forms->DetachUser(&next);
    Take();
}

TEST_F(SeatFormsTest, TipsStayInsideTheView)
{
    // The right seat near the view's right edge (800 wide): its badge at 790..810 would put the
    // tip's right part past the edge; the tip goes left until it touches the edge.
    m_right.titleKind = 1;
    std::strcpy(m_right.title, platform::Utf8ToGbk("欢乐淘汰赛 参赛选手").value().c_str());
    m_forms->AttachUser(&m_me);
    m_forms->AttachUser(&m_right);
    m_forms->MoveSeat(1, 700, 10);
    KTipForm& tip = m_forms->Form(1)->LevelTip();
    m_px = 795;
    m_py = 20;
    RunFrames([&](int n) { return !tip.IsVisible() && n < 20; });
    ASSERT_TRUE(tip.IsVisible());
    const int viewW = m_engine->GetIntState(ES_VIEW_WIDTH);
    EXPECT_EQ(tip.GetX() + tip.GetWidth(), viewW);
    EXPECT_EQ(tip.GetY(), 0) << "above the top edge it stays at the top";
    // The box and its text, above the badge (14 pixels down), are drawn whole inside the view.
    const auto quads = RenderAll();
    ASSERT_TRUE(Covers(quads, float(viewW - 2), 2.0f));
    for (const auto& q : quads)
        if (q[0].y < 14)
            EXPECT_LE(q[2].x, float(viewW)) << "tip drawn past the right edge";

    // The same rule for any tip box, at the bottom and right edges and in the middle.
    struct Row
    {
        float x, y;
        int wantX, wantY;
    };
    for (const Row& r : {Row{10, 10, 10, 10}, Row{790, 10, viewW - 116, 10}, Row{10, 595, 10, 600 - 15},
                         Row{-5, -5, 0, 0}})
    {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
        KTipForm box(m_gui);
        Font_Desc font;
        font.size = 12;
        box.SetTip(font, std::string(19, 'x').c_str()); // 12 x 19 / 2 + 2 = 116 wide, 15 high
        box.ShowAt(true, r.x, r.y);
        EXPECT_EQ(box.GetX(), r.wantX);
        EXPECT_EQ(box.GetY(), r.wantY);
    }
}

} // namespace
