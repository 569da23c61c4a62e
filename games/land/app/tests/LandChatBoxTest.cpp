// The chat box of the running land program against what the player clicks and reads: the
// magic-emotion picker opened while the box is open stands over it and takes its clicks, and the
// open box leaves the table's call and play buttons, the right seat, every play, clock and mark
// and the hands shown at the end clear, in both layouts.
#include "games/land/app/tests/LandRun.h"

#include "avatar/MagicFaceFolders.h"
#include "frame/CGameApp.h"
#include "frame/FrameRecords.h"
#include "frame/FrameRuntime.h"
#include "frame/chat/CMurmelo.h"
#include "frame/seats/CMagicEmotion.h"
#include "frame/seats/MagicEmotionBook.h"
#include "games/land/client/GameResult.h"
#include "games/land/table/GamePlayView.h"
#include "games/land/table/UserForm.h"
#include "platform/Paths.h"
#include "room/userdata/UserData.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace
{

using land_client::GameClientView;
using land_run::Bytes;
using land_run::LandRun;
using land_run::OnDesktops;
using land_run::SeatPlayers;
using land_run::Step;
using land_run::Do;
using land_run::Frames;
using land_run::Until;

TXR::ChatForm* ChatBox()
{
    return gApp ? dynamic_cast<TXR::ChatForm*>(gApp->GetFrameObject(TXR::FRAME_OBJ_CHAT)) : nullptr;
}

bool ChatShown()
{
    return ChatBox() && ChatBox()->IsVisible();
}

TXR::CMagicEmotion* Magic()
{
    TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
    return runtime ? runtime->Magic() : nullptr;
}

// 聊天 on the button bar of the layout that shows.
GVNControl* ChatButton(GameClientView&)
{
    auto* bar = gApp ? static_cast<TXR::IButtonBar*>(gApp->GetFrameObject(TXR::FRAME_OBJ_BUTTON_BAR)) : nullptr;
    if (!bar)
        return nullptr;
    GVNControl* b = bar->GetControl("TB_Chat");
    return b && b->IsVisible() && b->GetParent() && b->GetParent()->IsVisible() ? b : bar->GetControl("TB_Chat_SMALL");
}

void Scene(LandRun& run, BYTE status, const land::LandScene& scene)
{
    Bytes body;
    ASSERT_TRUE(land::EncodeScene(scene, body));
    run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_GAME_STATUS, {status, 0});
    run.Server(land::MAIN_FRAME, land::SUB_FRAME_SCENE, body);
}

land::tagLandSceneFree FreeScene()
{
    land::tagLandSceneFree s{};
    s.baseScore = 1;
    s.readyTime = 30;
    s.stepTime = 30;
    s.trusteeDelay = 3;
    return s;
}

// The magic emotion `id` in the player's data folder (the picture and the four animations, whose
// contents the picker does not read) and the room's list with it usable.
class MagicEmotionOnDisk
{
public:
    explicit MagicEmotionOnDisk(DWORD id) : m_id(id)
    {
        const std::string folder =
            platform::FoldersOf(platform::Edition::Corvessa).data + "/" + avatar::kMagicFaceRoot;
        const TXR::MagicEmotionFiles files = TXR::MagicEmotionFilesOf(folder, id);
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(files.picture).parent_path(), ec);
        std::filesystem::copy_file(platform::ProgramFolder() + "/Skin/Chat/magic_slot.png", files.picture,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << ec.message();
        for (const std::string& a : files.animations)
        {
            std::filesystem::create_directories(std::filesystem::path(a).parent_path(), ec);
            std::ofstream(a, std::ios::binary) << "animation";
        }
    }

    // One 56-byte record: the id, usable for a long time, one owned, a name.
    [[nodiscard]] Bytes List() const
    {
        Bytes r(TXR::kMagicRecordSize, 0);
        std::memcpy(r.data(), &m_id, sizeof m_id);
        const std::int64_t until = std::int64_t{1} << 60;
        std::memcpy(r.data() + 8, &until, sizeof until);
        r[16] = 1;
        std::memcpy(r.data() + 18, "rose", 4);
        return r;
    }

private:
    DWORD m_id;
};

class ChatBoxOnScreen : public OnDesktops
{
};

// The hand ends with the own seat winning 2 points from the other two: the result form shows.
void GameEnd(LandRun& run)
{
    land::tagLandGameEnd end{};
    end.score[0] = 2;
    end.score[1] = -1;
    end.score[2] = -1;
    end.resultSign[0] = 1;
    end.resultSign[1] = -1;
    end.resultSign[2] = -1;
    Bytes b;
    ASSERT_TRUE(land::EncodeGameEnd(end, b));
    run.Server(land::MAIN_GAME, land::LAND_S_GAME_END, b);
}

bool Meets(GVNControl& a, GVNControl& b);

// A click on the part of the picker's control `find` that the chat box covers (on all of it where
// the box leaves it clear).
Step ClickUnderTheBox(LandRun& run, std::function<GVNControl*()> find)
{
    return land_run::ClickAt(run,
                             [find = std::move(find)](GameClientView&) -> std::optional<std::pair<int, int>>
                             {
                                 GVNControl* c = find();
                                 GVNControl* box = ChatBox() ? ChatBox()->Box() : nullptr;
                                 if (!c || !c->IsVisible() || !box)
                                     return std::nullopt;
                                 const auto span = [](float a, int aw, float b, int bw)
                                 {
                                     const int lo = std::max(static_cast<int>(a), static_cast<int>(b));
                                     const int hi = std::min(static_cast<int>(a) + aw, static_cast<int>(b) + bw);
                                     return lo < hi ? std::make_pair(lo, hi)
                                                    : std::make_pair(static_cast<int>(a), static_cast<int>(a) + aw);
                                 };
                                 const auto [x0, x1] = span(c->GetAbsX(), c->GetWidth(), box->GetAbsX(), box->GetWidth());
                                 const auto [y0, y1] = span(c->GetAbsY(), c->GetHeight(), box->GetAbsY(), box->GetHeight());
                                 return std::make_pair((x0 + x1) / 2, (y0 + y1) / 2);
                             });
}

// ✨ opens the picker over the result form; the chat box, opened then, goes beside the form: over
// the open picker's faces on the large table, below the picker on the small one. The picker stays
// drawn above the box and takes its clicks: a face chosen in it starts the targeting (the picker
// closes) and its ✕ closes it, while the box stays open.
TEST_P(ChatBoxOnScreen, ThePickerOpenedWithTheChatBoxOpenTakesItsClicks)
{
    testkit::TempFolder data("chat-magic");
    ASSERT_FALSE(data.Path().empty());
    testkit::ScopedEnv dataHome("XDG_DATA_HOME", data.Path().c_str());
    const MagicEmotionOnDisk rose(TXR::MagicEmotionBook::kFirstId);

    LandRun run(Desktop());
    SeatPlayers(run);
    run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_GAME_BEGIN);
    Scene(run, land::LAND_STATUS_PLAY, FreeScene());
    run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_MAGIC_LIST, rose.List());
    run.Then("emotion listed", Until([](GameClientView&)
                                     { return Magic() && Magic()->Image(0) && Magic()->Image(0)->IsVisible(); }));
    run.Then("game end", Do([&run] { GameEnd(run); }));
    run.Then("result up", Until([](GameClientView& v) { return v.Result() && v.Result()->IsVisible(); }));
    const auto openButton = [](GameClientView&) -> GVNControl* { return Magic()->OpenButton(); };
    run.Then("magic", land_run::ClickControl(run, openButton));
    run.Then("picker open", Until([](GameClientView&) { return Magic()->IsOpen(); }));
    run.Then("chat", land_run::ClickControl(run, ChatButton));
    run.Then("chat shown", Until([](GameClientView&) { return ChatShown(); }));
    const bool large = GetParam().first >= 1280;
    run.Then("the box over the face", Do([large]
                                         {
                                             EXPECT_EQ(Meets(*ChatBox()->Box(), *Magic()->Image(0)), large)
                                                 << "the chat box beside the result and the picker's face";
                                             EXPECT_GT(Magic()->GetLayer(), ChatBox()->Box()->GetLayer())
                                                 << "the chat box is drawn over the open picker";
                                         }));
    run.Then("drawn", Frames(2));
    const std::string picture = "land_chat_magic_" + std::to_string(GetParam().second);
    run.Then("picture", Do([&run, picture] { run.SavePicture(picture); }));
    run.Then("face", ClickUnderTheBox(run, [] { return Magic()->Image(0); }));
    run.Then("picker closed by the face", Until([](GameClientView&) { return !Magic()->IsOpen(); }));
    run.Then("chat still shown", Until([](GameClientView&) { return ChatShown(); }));
    // Again with the ✕: the box covers the ✨ button, so it closes while the picker opens.
    run.Then("chat closed", land_run::ClickControl(run, ChatButton));
    run.Then("magic again", land_run::ClickControl(run, openButton));
    run.Then("picker open again", Until([](GameClientView&) { return Magic()->IsOpen(); }));
    run.Then("chat again", land_run::ClickControl(run, ChatButton));
    run.Then("chat shown again", Until([](GameClientView&) { return ChatShown(); }));
    run.Then("close", ClickUnderTheBox(run, [] { return Magic()->FindByName("MEB_Close"); }));
    run.Then("picker closed by its close button", Until([](GameClientView&) { return !Magic()->IsOpen(); }));
    run.Then("chat shown after", Until([](GameClientView&) { return ChatShown(); }));
    EXPECT_TRUE(run.Run());
}

// Whether two rectangles on the view share a pixel.
bool Meets(GVNControl& a, GVNControl& b)
{
    return a.GetAbsX() < b.GetAbsX() + b.GetWidth() && b.GetAbsX() < a.GetAbsX() + a.GetWidth() &&
           a.GetAbsY() < b.GetAbsY() + b.GetHeight() && b.GetAbsY() < a.GetAbsY() + a.GetHeight();
}

std::string Describe(GVNControl& c)
{
    std::ostringstream out;
    out << c.GetAbsX() << "," << c.GetAbsY() << " " << c.GetWidth() << "x" << c.GetHeight();
    return out.str();
}

// A step that finds the open chat box clear of every shown table button (the call, double and
// play buttons, 理牌, 上一轮, 托管), the ✨ button and the right seat: its pile, its figure and
// its name and level.
Step ChatBoxLeavesClear(const char* phase)
{
    return [phase](GameClientView& v)
    {
        GVNControl* box = ChatBox() ? ChatBox()->Box() : nullptr;
        if (!box || !box->IsVisible())
            return false;
        land_client::LandTable& table = v.Table();
        std::vector<std::pair<std::string, GVNControl*>> parts;
        for (int b = GamePlayView::BtnStart; b < GamePlayView::kButtonCount; ++b)
            if (GVNButton& button = table.GetButton(static_cast<GamePlayView::Button>(b)); button.IsVisible())
                parts.emplace_back(GamePlayView::kButtonNames[b], &button);
        if (TXR::CMagicEmotion* magic = Magic(); magic && magic->OpenButton())
            parts.emplace_back("magic button", magic->OpenButton());
        if (GVNControl* pile = table.GetCardBack(1); pile && pile->IsVisible())
            parts.emplace_back("right pile", pile);
        UserForm& right = table.GetUserForm(1);
        parts.emplace_back("right name", &right.NameLabel());
        parts.emplace_back("right level", &right.LevelLabel());
        EXPECT_GE(parts.size(), 6u) << phase;
        for (auto& [name, c] : parts)
            EXPECT_FALSE(Meets(*box, *c)) << phase << ": the chat box at " << Describe(*box) << " covers " << name
                                          << " at " << Describe(*c);
        EXPECT_TRUE(right.NameLabel().IsVisible()) << phase << ": the right seat's name is hidden";
        return true;
    };
}

land::tagLandSceneCall CallScene()
{
    land::tagLandSceneCall s{};
    s.highest = 255;
    s.baseScore = 1;
    s.currentChair = 0;
    s.readyTime = 30;
    s.stepTime = 30;
    s.trusteeDelay = 3;
    for (int chair = 0; chair < 3; ++chair)
        for (int k = 0; k < 17; ++k)
            s.cards[chair][k] = static_cast<LandCard>(0x01 + k % 13 + 0x10 * (k / 13));
    return s;
}

// Another seat's single 3 on the table, the own chair (the landlord) to follow.
land::tagLandScenePlay FollowScene()
{
    land::tagLandScenePlay s{};
    s.landlordChair = 0;
    s.multiple = 1;
    s.baseScore = 1;
    s.tableChair = 1;
    s.currentChair = 0;
    for (int chair = 0; chair < 3; ++chair)
        for (int k = 0; k < 17; ++k)
            s.cards[chair][k] = static_cast<LandCard>(0x01 + k % 13 + 0x10 * (k / 13));
    s.cardCount[0] = 17;
    s.cardCount[1] = 17;
    s.cardCount[2] = 17;
    s.tableCount = 1;
    s.tableCards[0] = 0x03;
    s.readyTime = 30;
    s.stepTime = 30;
    s.trusteeDelay = 3;
    return s;
}

// The chat box open while the player calls and plays: it covers none of the buttons he must
// click nor the right seat, and 不叫 takes its click.
TEST_P(ChatBoxOnScreen, TheOpenChatBoxLeavesTheButtonsAndTheRightSeatClear)
{
    LandRun run(Desktop());
    SeatPlayers(run);
    Scene(run, land::LAND_STATUS_FREE, FreeScene());
    run.Then("chat", land_run::ClickControl(run, ChatButton));
    run.Then("chat shown", Until([](GameClientView&) { return ChatShown(); }));
    run.Then("call scene", Do([&run] { Scene(run, land::LAND_STATUS_CALL, CallScene()); }));
    run.Then("calling", Until([](GameClientView& v)
                              { return v.Table().GetButton(GamePlayView::BtnNotCall).IsVisible(); }));
    run.Then("drawn", Until([n = 0](GameClientView&) mutable { return ++n > 2; }));
    const std::string picture = "land_chat_calling_" + std::to_string(GetParam().second);
    run.Then("picture", Do([&run, picture] { run.SavePicture(picture); }));
    run.Then("clear while calling", ChatBoxLeavesClear("calling"));
    run.Then("not call", land_run::ClickButton(run, GamePlayView::BtnNotCall));
    run.Then("not call sent", land_run::ExpectSent(run, land::MAIN_GAME, land::LAND_C_CALL,
                                                   [](const Bytes& b) { EXPECT_EQ(b, Bytes{255}); }));
    run.Then("follow scene", Do([&run] { Scene(run, land::LAND_STATUS_PLAY, FollowScene()); }));
    run.Then("following", Until([](GameClientView& v)
                                { return v.Table().GetButton(GamePlayView::BtnPass).IsVisible(); }));
    run.Then("clear while following", ChatBoxLeavesClear("following"));
    run.Then("pass", land_run::ClickButton(run, GamePlayView::BtnPass));
    run.Then("pass sent", land_run::ExpectSent(run, land::MAIN_GAME, land::LAND_C_PASS));
    EXPECT_TRUE(run.Run());
}

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
};

std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

bool Meets(const Rect& a, const Rect& b)
{
    return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h &&
           b.y < a.y + a.h;
}

Rect Of(GVNControl& c)
{
    return {static_cast<int>(c.GetAbsX()), static_cast<int>(c.GetAbsY()), c.GetWidth(), c.GetHeight()};
}

Rect StripRect(const BaseControl* strip)
{
    return strip && strip->m_count
               ? Rect{strip->m_stripLeft, strip->m_stripTop, strip->m_stripWidth, strip->m_stripHeight}
               : Rect{};
}

// The open chat box at its own place during the play, in both layouts, against what the player
// reads there: every seat's played cards, from one card to twenty; every seat's clock; the call,
// double and pass marks at every seat (the widest, 不加倍, is 120 x 44, drawn centred on the
// seat's mark point); and each side seat's hand shown face up at the end, one card to twenty,
// also with the box beside the result form once the hand has ended.
TEST_P(ChatBoxOnScreen, TheOpenChatBoxCoversNoPlayClockMarkOrShownHand)
{
    LandRun run(Desktop());
    SeatPlayers(run);
    Scene(run, land::LAND_STATUS_FREE, FreeScene());
    run.Then("chat", land_run::ClickControl(run, ChatButton));
    run.Then("chat shown", Until([](GameClientView&) { return ChatShown(); }));
    run.Then("follow scene", Do([&run] { Scene(run, land::LAND_STATUS_PLAY, FollowScene()); }));
    run.Then("following", Until([](GameClientView& v)
                                { return v.Table().GetButton(GamePlayView::BtnPass).IsVisible(); }));
    const int viewH = GetParam().first >= 1280 ? 736 : 600;
    run.Then("checked", Until([viewH](GameClientView& v)
                              {
                                  GVNControl* boxControl = ChatBox()->Box();
                                  if (!boxControl || !boxControl->IsVisible())
                                      return false;
                                  const Rect box = Of(*boxControl);
                                  EXPECT_GT(box.h, 0);
                                  EXPECT_LE(box.y + box.h, viewH) << "the box at " << box << " leaves the view";
                                  GamePlayView& t = v.Table();
                                  static const char* const kSeats[3] = {"own", "right", "left"};
                                  std::vector<std::pair<std::string, Rect>> parts;
                                  ClockDisplay* clock = t.GetClock();
                                  EXPECT_NE(clock, nullptr);
                                  for (WORD seat = 0; seat < 3; ++seat)
                                  {
                                      int x = 0, y = 0;
                                      t.GetClockPos(seat, &x, &y);
                                      if (clock)
                                          parts.emplace_back(std::string(kSeats[seat]) + " clock",
                                                             Rect{x - static_cast<int>(clock->m_x),
                                                                  y - static_cast<int>(clock->m_y),
                                                                  static_cast<int>(clock->m_backWidth),
                                                                  static_cast<int>(clock->m_backHeight)});
                                      t.GetReadyPos(seat, &x, &y);
                                      parts.emplace_back(std::string(kSeats[seat]) + " mark", Rect{x - 60, y - 22, 120, 44});
                                  }
                                  BYTE cards[LAND_MAX_CARDS];
                                  for (int k = 0; k < 20; ++k)
                                      cards[k] = static_cast<BYTE>(0x01 + k % 13 + 0x10 * (k / 13));
                                  for (BYTE n = 1; n <= 20; ++n)
                                      for (WORD seat = 0; seat < 3; ++seat)
                                      {
                                          t.SetSeatOutCards(cards, seat, n);
                                          parts.emplace_back(std::string(kSeats[seat]) + " play of " + std::to_string(n),
                                                             StripRect(t.GetOutStrip(seat)));
                                      }
                                  t.ResetStrips(true);
                                  for (BYTE n = 1; n <= 20; ++n)
                                      for (WORD seat = 1; seat < 3; ++seat)
                                      {
                                          t.SetSeatHand(cards, seat, n);
                                          parts.emplace_back(std::string(kSeats[seat]) + " shown hand of " + std::to_string(n),
                                                             StripRect(t.GetHandStrip(seat)));
                                      }
                                  for (const auto& [name, r] : parts)
                                  {
                                      EXPECT_GT(r.w, 0) << name;
                                      EXPECT_FALSE(Meets(box, r)) << "the chat box at " << box << " covers the " << name << " at " << r;
                                  }
                                  return true;
                              }));
    // The hand ends; the box opened again stands beside the result form, still clear of the side
    // seats' face-up hands.
    run.Then("game end", Do([&run] { GameEnd(run); }));
    run.Then("result up", Until([](GameClientView& v) { return v.Result() && v.Result()->IsVisible(); }));
    run.Then("chat again", land_run::ClickControl(run, ChatButton));
    run.Then("beside the result", Until([](GameClientView& v)
                                        {
                                            if (!ChatShown() || !ChatBox()->Box())
                                                return false;
                                            const Rect box = Of(*ChatBox()->Box());
                                            GamePlayView& t = v.Table();
                                            BYTE cards[LAND_MAX_CARDS];
                                            for (int k = 0; k < 20; ++k)
                                                cards[k] = static_cast<BYTE>(0x01 + k % 13 + 0x10 * (k / 13));
                                            for (BYTE n = 1; n <= 20; ++n)
                                                for (WORD seat = 1; seat < 3; ++seat)
                                                {
                                                    t.SetSeatHand(cards, seat, n);
                                                    const Rect r = StripRect(t.GetHandStrip(seat));
                                                    EXPECT_FALSE(Meets(box, r))
                                                        << "the chat box beside the result at " << box << " covers seat "
                                                        << seat << "'s " << int(n) << " face-up cards at " << r;
                                                }
                                            return true;
                                        }));
    EXPECT_TRUE(run.Run());
}

// The chat box opened over the result form stands beside it, in both layouts, clear of what the
// player still reads and clicks there: 理牌, 上一轮 and 托管 (where they stand, shown or not), every
// other shown table button, the ✨ button, each of the right seat's rows (name, level, score, beans,
// province), which stay shown, and the form's own buttons and tip; and it stays in the view.
TEST_P(ChatBoxOnScreen, TheChatBoxBesideTheResultLeavesTheRightSeatAndTheButtonsClear)
{
    LandRun run(Desktop());
    SeatPlayers(run);
    Scene(run, land::LAND_STATUS_FREE, FreeScene());
    run.Then("follow scene", Do([&run] { Scene(run, land::LAND_STATUS_PLAY, FollowScene()); }));
    run.Then("following", Until([](GameClientView& v)
                                { return v.Table().GetButton(GamePlayView::BtnPass).IsVisible(); }));
    run.Then("game end", Do([&run] { GameEnd(run); }));
    run.Then("result up", Until([](GameClientView& v) { return v.Result() && v.Result()->IsVisible(); }));
    run.Then("chat", land_run::ClickControl(run, ChatButton));
    const int viewW = GetParam().first >= 1280 ? 1024 : 800;
    const int viewH = GetParam().first >= 1280 ? 736 : 600;
    run.Then("beside the result", Until([viewW, viewH](GameClientView& v)
                                        {
                                            if (!ChatShown() || !ChatBox()->Box() || !ChatBox()->Box()->IsVisible())
                                                return false;
                                            const Rect box = Of(*ChatBox()->Box());
                                            EXPECT_GE(box.x, 0);
                                            EXPECT_LE(box.x + box.w, viewW) << "the box at " << box << " leaves the view";
                                            EXPECT_LE(box.y + box.h, viewH) << "the box at " << box << " leaves the view";
                                            land_client::LandTable& t = v.Table();
                                            std::vector<std::pair<std::string, Rect>> parts;
                                            for (const GamePlayView::Button b : {GamePlayView::BtnCountSort, GamePlayView::BtnLastTurn,
                                                                                 GamePlayView::BtnAutoPlayOn})
                                                parts.emplace_back(GamePlayView::kButtonNames[b], Of(t.GetButton(b)));
                                            for (int b = GamePlayView::BtnStart; b < GamePlayView::kButtonCount; ++b)
                                                if (GVNButton& button = t.GetButton(static_cast<GamePlayView::Button>(b)); button.IsVisible())
                                                    parts.emplace_back(GamePlayView::kButtonNames[b], Of(button));
                                            if (TXR::CMagicEmotion* magic = Magic(); magic && magic->OpenButton())
                                                parts.emplace_back("magic button", Of(*magic->OpenButton()));
                                            UserForm& right = t.GetUserForm(1);
                                            EXPECT_TRUE(right.NameLabel().IsVisible()) << "the right seat's name is hidden";
                                            parts.emplace_back("right name", Of(right.NameLabel()));
                                            parts.emplace_back("right level", Of(right.LevelLabel()));
                                            parts.emplace_back("right score", Of(right.ScoreLabel()));
                                            parts.emplace_back("right beans", Of(right.BeanLabel()));
                                            parts.emplace_back("right province", Of(right.ProvinceLabel()));
                                            land_client::GameResult& result = *v.Result();
                                            for (GVNButton* b : {&result.ContinueButton(), &result.QuitButton(), &result.ReportButton()})
                                                if (b->IsVisible())
                                                    parts.emplace_back("result button", Of(*b));
                                            float tx = 0, ty = 0, tw = 0, th = 0;
                                            result.GetTipRect(&tx, &ty, &tw, &th);
                                            parts.emplace_back("continue tip", Rect{int(tx), int(ty), int(tw), int(th)});
                                            for (const auto& [name, r] : parts)
                                                EXPECT_FALSE(Meets(box, r)) << "the chat box beside the result at " << box
                                                                            << " covers " << name << " at " << r;
                                            return true;
                                        }));
    run.Then("drawn", Frames(2));
    const std::string picture = "land_chat_beside_result_" + std::to_string(GetParam().second);
    run.Then("picture", Do([&run, picture] { run.SavePicture(picture); }));
    EXPECT_TRUE(run.Run());
}

INSTANTIATE_TEST_SUITE_P(Desktops, ChatBoxOnScreen,
                         ::testing::Values(std::make_pair(1280, 800), std::make_pair(1024, 768)),
                         [](const auto& info)
                         { return std::to_string(info.param.first) + "x" + std::to_string(info.param.second); });

} // namespace

