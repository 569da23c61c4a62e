// Magic faces thrown at the table of the running land program, in both layouts: the player picks a
// face, aims it at a seat as the seat shows (the avatar between hands, the role figure during one)
// and the thrower's and the target's animations are drawn over what stands at their seats.
#include "games/land/app/tests/LandRun.h"

#include "avatar/MagicFaceFolders.h"
#include "frame/CGameApp.h"
#include "frame/FrameRecords.h"
#include "frame/FrameRuntime.h"
#include "frame/seats/AvataForms.h"
#include "frame/seats/CMagicEmotion.h"
#include "frame/seats/MagicEmotionBook.h"
#include "games/land/client/MyAni.h"
#include "games/land/logic/tests/CardText.h"
#include "gui/SpriteAnimation.h"
#include "platform/Paths.h"
#include "room/userdata/UserData.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using land_client::GameClientView;
using land_client::MyAni;
using land_run::Bytes;
using land_run::Do;
using land_run::LandRun;
using land_run::OnDesktops;
using land_run::SeatPlayers;
using land_run::Until;

constexpr DWORD kFace = TXR::MagicEmotionBook::kFirstId;
// The colours of the thrower's and the target's animations: no part of the table has them.
constexpr DWORD kSourceColour = 0xFF00FF; // magenta
constexpr DWORD kTargetColour = 0x00FF00; // green

struct Box
{
    int x = 0, y = 0, w = 0, h = 0;
    [[nodiscard]] bool Holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    [[nodiscard]] int MidX() const { return x + w / 2; }
    [[nodiscard]] int MidY() const { return y + h / 2; }
};

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << b.x << "," << b.y << " " << b.w << "x" << b.h;
}

bool WriteSolidPng(const std::string& path, int w, int h, DWORD rgb)
{
    std::vector<png_byte> bytes(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4)
    {
        bytes[i] = static_cast<png_byte>(rgb >> 16);
        bytes[i + 1] = static_cast<png_byte>(rgb >> 8);
        bytes[i + 2] = static_cast<png_byte>(rgb);
        bytes[i + 3] = 0xFF;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

// The face in the player's data folder: its picture for the picker and, for both genders, a still
// picture of one colour as each animation (a still plays for a second).
void FaceOnDisk()
{
    const std::string folder = platform::FoldersOf(platform::Edition::Corvessa).data + "/" + avatar::kMagicFaceRoot;
    const TXR::MagicEmotionFiles files = TXR::MagicEmotionFilesOf(folder, kFace);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(files.picture).parent_path(), ec);
    std::filesystem::copy_file(platform::ProgramFolder() + "/Skin/Chat/magic_slot.png", files.picture,
                               std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const std::string& a : files.animations)
    {
        std::filesystem::create_directories(std::filesystem::path(a).parent_path(), ec);
        const bool source = a.find("_scr.") != std::string::npos;
        ASSERT_TRUE(WriteSolidPng(a, 8, 8, source ? kSourceColour : kTargetColour)) << a;
    }
}

// The room's list with the face usable for a long time.
Bytes FaceList()
{
    Bytes r(TXR::kMagicRecordSize, 0);
    std::memcpy(r.data(), &kFace, sizeof kFace);
    const std::int64_t until = std::int64_t{1} << 60;
    std::memcpy(r.data() + 8, &until, sizeof until);
    r[16] = 1;
    std::memcpy(r.data() + 18, "rose", 4);
    return r;
}

TXR::CMagicEmotion* Magic()
{
    TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
    return runtime ? runtime->Magic() : nullptr;
}

TXR::AvataForms* Seats()
{
    return gApp ? dynamic_cast<TXR::AvataForms*>(gApp->GetFrameObject(TXR::FRAME_OBJ_AVATARS)) : nullptr;
}

// The play under way, the own chair the landlord: every seat shows its role figure.
void PlayScene(LandRun& run)
{
    land::tagLandScenePlay s{};
    s.landlordChair = 0;
    s.multiple = 1;
    s.baseScore = 1;
    s.tableChair = land::LAND_NO_CHAIR;
    s.currentChair = 1;
    const std::vector<LandCard> own = landtest::Cards("3 3 4 4 6 6 7 7 9 9 10 10 Q Q K K 2 2 A A");
    std::copy(own.begin(), own.end(), s.cards[0]);
    s.cardCount[0] = 20;
    s.cardCount[1] = 17;
    s.cardCount[2] = 17;
    s.readyTime = 30;
    s.stepTime = 30;
    s.trusteeDelay = 3;
    Bytes body;
    ASSERT_TRUE(land::EncodeScene(land::LandScene{s}, body));
    run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_GAME_STATUS, {land::LAND_STATUS_PLAY, 0});
    run.Server(land::MAIN_FRAME, land::SUB_FRAME_SCENE, body);
}

// Waiting for a new hand: every seat shows its avatar.
void FreeScene(LandRun& run)
{
    land::tagLandSceneFree s{};
    s.baseScore = 1;
    s.readyTime = 30;
    s.stepTime = 30;
    s.trusteeDelay = 3;
    Bytes body;
    ASSERT_TRUE(land::EncodeScene(land::LandScene{s}, body));
    run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_GAME_STATUS, {land::LAND_STATUS_FREE, 0});
    run.Server(land::MAIN_FRAME, land::SUB_FRAME_SCENE, body);
}

// The role figure standing at a seat, as drawn; none when the seat shows no figure.
std::optional<Box> Figure(WORD seat)
{
    MyAni* ani = MyAni::Instance();
    if (!ani || !ani->IsBaseShown(seat))
        return std::nullopt;
    for (const MyAni::Role& r : ani->Roles())
        if (r.seat == seat && MyAni::IsBaseType(r.type) && r.animation)
        {
            float hx = 0, hy = 0;
            r.animation->GetAnchor(&hx, &hy);
            const float w = r.animation->GetWidth();
            // Mirrored on the right half of the table, it is drawn left of its anchor.
            const float left = r.x > 512 && MyAni::IsMirrored(r.type) ? r.x + hx - w : r.x - hx;
            return Box{static_cast<int>(left), static_cast<int>(r.y - hy), static_cast<int>(w),
                       static_cast<int>(r.animation->GetHeight())};
        }
    return std::nullopt;
}

// The avatar form of a seat while it shows.
std::optional<Box> AvatarForm(WORD seat)
{
    TXR::AvataForms* seats = Seats();
    GVNControl* form = seats ? seats->Form(seat) : nullptr;
    if (!form || !form->IsVisible())
        return std::nullopt;
    return Box{static_cast<int>(form->GetAbsX()), static_cast<int>(form->GetAbsY()), form->GetWidth(), form->GetHeight()};
}

// What stands at a seat: its figure during a hand, its avatar between hands.
std::optional<Box> Standing(WORD seat)
{
    if (auto figure = Figure(seat))
        return figure;
    return AvatarForm(seat);
}

// The pixels of one colour in the scene as last drawn (view coordinates): their bounding box.
std::optional<Box> Painted(LandRun& run, DWORD rgb)
{
    auto* engine = static_cast<Skorv_Impl*>(run.Engine());
    std::vector<DWORD> screen;
    int sw = 0, sh = 0;
    if (!engine || !engine->ReadScreen(screen, sw, sh))
        return std::nullopt;
    int x0 = sw, y0 = sh, x1 = -1, y1 = -1, count = 0;
    for (int row = 0; row < sh; ++row)
        for (int col = 0; col < sw; ++col)
            if ((screen[static_cast<std::size_t>(row) * sw + col] & 0xFFFFFF) == rgb)
            {
                ++count;
                x0 = std::min(x0, col);
                x1 = std::max(x1, col);
                y0 = std::min(y0, row);
                y1 = std::max(y1, row);
            }
    if (count < 64)
        return std::nullopt;
    return Box{x0, y0 - run.Caption(), x1 - x0 + 1, y1 - y0 + 1};
}

// The game runs in a working folder holding the default avatar pictures, as beside the installed
// programs: a magic face plays only over a shown avatar. The avatars read that folder once per
// process, so it is set for the whole program.
class GameFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        std::error_code ec;
        std::filesystem::create_directories(m_folder / "Avata", ec);
        std::filesystem::copy(platform::ProgramFolder() + "/Avata/default", m_folder / "Avata/default",
                              std::filesystem::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();
        m_was = std::filesystem::current_path(ec);
        std::filesystem::current_path(m_folder.Path(), ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::current_path(m_was, ec);
    }

private:
    testkit::TempFolder m_folder{"land-game-folder"};
    std::filesystem::path m_was;
};

const auto* const kGameFolder = ::testing::AddGlobalTestEnvironment(new GameFolder);

class MagicOnScreen : public OnDesktops
{
};

// Picks the face in the picker and clicks the middle of what stands at `seat`: the use record
// names that seat's player.
void Throw(LandRun& run, WORD seat, DWORD target, const std::string& phase)
{
    run.Then(phase + ": magic", land_run::ClickControl(run, [](GameClientView&) { return Magic()->OpenButton(); }));
    run.Then(phase + ": picker open", Until([](GameClientView&) { return Magic()->IsOpen(); }));
    run.Then(phase + ": face", land_run::ClickControl(run, [](GameClientView&) -> GVNControl* { return Magic()->Image(0); }));
    run.Then(phase + ": aiming", Until([](GameClientView&)
                                      { return !Magic()->IsOpen() && Seats()->Board().ChosenFace() == int(kFace); }));
    run.Then(phase + ": at the seat", land_run::ClickAt(run, [seat](GameClientView&) -> std::optional<std::pair<int, int>>
                                                         {
                                                             const auto box = Standing(seat);
                                                             if (!box)
                                                                 return std::nullopt;
                                                             return std::make_pair(box->MidX(), box->MidY());
                                                         }));
    run.Then(phase + ": use sent", land_run::ExpectSent(run, TXR::MAIN_FRAME_COMMAND, TXR::SUB_MAGIC_USE,
                                                         [target, phase](const Bytes& body)
                                                         {
                                                             DWORD who = 0;
                                                             ASSERT_EQ(body.size(), 16u);
                                                             std::memcpy(&who, body.data() + 4, sizeof who);
                                                             EXPECT_EQ(who, target) << phase;
                                                         }));
}

// The server's announcement of the face from `sender` at `target`: the thrower's animation, then
// the target's, each drawn with its middle over what stands at the seat.
void Plays(LandRun& run, DWORD sender, WORD senderSeat, DWORD target, WORD targetSeat, const std::string& phase,
           const std::string& picture)
{
    run.Then(phase + ": announced", Do([&run, sender, target]
                                       {
                                           // {sender, target, face, 2 (shown), 0}
                                           Bytes b(20, 0);
                                           std::memcpy(b.data(), &sender, 4);
                                           std::memcpy(b.data() + 4, &target, 4);
                                           std::memcpy(b.data() + 8, &kFace, 4);
                                           b[12] = 2;
                                           run.Server(TXR::MAIN_FRAME_COMMAND, TXR::SUB_FRAME_MAGIC_SHOW, b);
                                       }));
    for (const auto& part : {std::make_tuple(kSourceColour, senderSeat, "thrower"),
                             std::make_tuple(kTargetColour, targetSeat, "target")})
    {
        const DWORD rgb = std::get<0>(part);
        const WORD seat = std::get<1>(part);
        const std::string name = phase + ": the " + std::get<2>(part) + "'s animation";
        const std::string file = picture + "_" + std::get<2>(part);
        run.Then(name, [&run, rgb, seat, name, file, n = 0](GameClientView&) mutable
                 {
                     const auto painted = Painted(run, rgb);
                     if (!painted)
                     {
                         if (++n < 200)
                             return false;
                         ADD_FAILURE() << name << " was never drawn";
                         return true;
                     }
                     const auto standing = Standing(seat);
                     EXPECT_TRUE(standing) << name << ": nothing stands at seat " << seat;
                     if (standing)
                         EXPECT_TRUE(standing->Holds(painted->MidX(), painted->MidY()))
                             << name << " drawn at " << *painted << ", not over what stands at seat " << seat << " ("
                             << *standing << ")";
                     run.SavePicture(file);
                     return true;
                 });
    }
}

TEST_P(MagicOnScreen, AFaceThrownBetweenHandsPlaysOverBothAvatars)
{
    testkit::TempFolder data("land-magic");
    ASSERT_FALSE(data.Path().empty());
    testkit::ScopedEnv dataHome("XDG_DATA_HOME", data.Path().c_str());
    FaceOnDisk();
    LandRun run(Desktop());
    SeatPlayers(run, USER_SEATED);
    FreeScene(run);
    run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_MAGIC_LIST, FaceList());
    run.Then("listed", Until([](GameClientView&) { return Magic() && Magic()->Image(0) && Magic()->Image(0)->IsVisible(); }));
    run.Then("avatars", Until([](GameClientView&) { return AvatarForm(1) && AvatarForm(2) && AvatarForm(0); }));
    Throw(run, 1, 11, "right");
    Throw(run, 2, 12, "left");
    Plays(run, 10, 0, 11, 1, "between hands", "land_magic_between_hands_" + std::to_string(GetParam().second));
    EXPECT_TRUE(run.Run());
}

TEST_P(MagicOnScreen, AFaceThrownDuringTheHandPlaysOverBothFigures)
{
    testkit::TempFolder data("land-magic");
    ASSERT_FALSE(data.Path().empty());
    testkit::ScopedEnv dataHome("XDG_DATA_HOME", data.Path().c_str());
    FaceOnDisk();
    LandRun run(Desktop());
    SeatPlayers(run);
    PlayScene(run);
    run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_MAGIC_LIST, FaceList());
    run.Then("listed", Until([](GameClientView&) { return Magic() && Magic()->Image(0) && Magic()->Image(0)->IsVisible(); }));
    run.Then("figures", Until([](GameClientView&) { return Figure(0) && Figure(1) && Figure(2); }));
    Throw(run, 1, 11, "right");
    Throw(run, 2, 12, "left");
    Plays(run, 10, 0, 12, 2, "during the hand", "land_magic_hand_" + std::to_string(GetParam().second));
    EXPECT_TRUE(run.Run());
}

INSTANTIATE_TEST_SUITE_P(Desktops, MagicOnScreen,
                         ::testing::Values(std::make_pair(1280, 800), std::make_pair(1024, 768)),
                         [](const auto& info) { return std::to_string(info.param.first) + "x" + std::to_string(info.param.second); });

} // namespace
