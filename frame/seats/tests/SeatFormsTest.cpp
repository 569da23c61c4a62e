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

} // namespace
