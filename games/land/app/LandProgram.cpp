// The Dou Di Zhu program put together: frame, table, animation form, sounds and resources.
#include "games/land/app/LandProgram.h"

#include "engine/Skorv.h"
#include "frame/CGameApp.h"
#include "frame/FrameRuntime.h"
#include "frame/seats/AvataForms.h"
#include "frame/seats/CMagicEmotion.h"
#include "frame/seats/SeatBoard.h"
#include "frame/match/forms/MatchFrame.h"
#include "frame/match/forms/MatchPanels.h"
#include "games/land/app/FrameLandHost.h"
#include "games/land/client/GameClientView.h"
#include "games/land/client/GameResult.h"
#include "games/land/client/LandText.h"
#include "games/land/client/MyAni.h"
#include "games/land/protocol/LandProtocol.h"
#include "games/land/resource/ResCenter.h"
#include "games/land/resource/SoundManager.h"
#include "games/land/table/LandChairTable.h"
#include "games/land/table/UserForm.h"
#include "gui/Plessor.h"
#include "platform/Paths.h"
#include "widgets/GVNButton.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

namespace
{

// The game's application object: the frame's own, with nothing added.
class GameClient final : public TXR::CGameApp
{
};

// Gender lookups of the sound manager's voices, from the game's chair table.
class ChairVoices final : public IChairVoices
{
public:
    bool GetChairGender(WORD chair, BYTE* gender) override
    {
        const tagUserData* user = LandChairTable::Instance().GetUser(chair);
        if (!user || !gender)
            return false;
        *gender = user->gender;
        return true;
    }
};

// Test runs' probe files: appends one line.
void AppendLine(const std::string& file, const std::string& line)
{
    if (FILE* out = std::fopen(file.c_str(), "ab"))
    {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

// Appends the line only when it differs from the last one written.
void AppendChangedLine(const std::string& file, std::string& last, const std::string& line)
{
    if (line == last)
        return;
    last = line;
    AppendLine(file, line);
}

// Binds the title bar's buttons (big and small variants) to the view.
void BindTitleButtons(land_client::GameClientView& view)
{
    auto* bar = gApp ? static_cast<TXR::IButtonBar*>(gApp->GetFrameObject(TXR::FRAME_OBJ_BUTTON_BAR)) : nullptr;
    if (!bar)
        return;
    struct Binding
    {
        const char* name;
        void (land_client::GameClientView::*action)();
    };
    static const Binding kBindings[] = {
        {"TB_Help", &land_client::GameClientView::OnHelp},
        {"TB_Shop", &land_client::GameClientView::OnShop},
        {"TB_Setting", &land_client::GameClientView::OnSettingButton},
        {"TB_Chat", &land_client::GameClientView::OnChatButton},
        {"TB_Help_Small", &land_client::GameClientView::OnHelp},
        {"TB_Shop_Small", &land_client::GameClientView::OnShop},
        {"TB_Setting_SMALL", &land_client::GameClientView::OnSettingButton},
        {"TB_Chat_SMALL", &land_client::GameClientView::OnChatButton},
    };
    for (const Binding& b : kBindings)
    {
        GVNControl* control = bar->GetControl(b.name);
        if (!control)
            continue;
        const auto action = b.action;
        control->m_evLButtonUp.BindGuarded(control, [&view, action](float, float) { (view.*action)(); });
    }
}

} // namespace

namespace land_app
{

int RunLand(const std::string& commandLine, const LandRunHooks& hooks)
{
    TXR::FrameSet set{};
    set.width = 1024;
    set.height = 736;
    set.depth = 32;
    set.framesPerSecond = 30;
    set.reserved = 0;
    std::snprintf(set.title, sizeof set.title, "%s", land_client::Gbk("斗地主").c_str());
    set.windowed = true;
    set.hideMouse = false;
    set.userList = false;
    set.chatBox = true;
    set.rightButtonMenu = true;
    set.fitSmallScreen = true;
    set.startSmallLayout = false;

    Skorv* engine = SkorvCreate(ENGINE_VERSION);
    // The window icon lies beside the program; the engine applies it when the frame opens the
    // window, and keeps the standard icon when the file is missing.
    if (engine)
        engine->SetStringState(ES_ICON_NAME, platform::JoinPath(platform::ProgramFolder(), "land_icon.png").c_str());

    auto* app = new GameClient;
    land_app::FrameLandHost host(
        [](unsigned id) { return gApp ? gApp->GetFrameObject(id) : nullptr; },
        [](const char* section, const char* key, int def)
        {
            Skorv* e = SkorvCreate(ENGINE_VERSION);
            if (!e)
                return def;
            const int value = e->ReadIniInt(section, key, def);
            e->Release();
            return value;
        });
    host.SetPanelCloser(
        [](int x, int y, int w, int h)
        {
            TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
            TXR::TabFormUI* tab = runtime && runtime->Match() ? runtime->Match()->Tab() : nullptr;
            if (!tab || !tab->Slide().IsVisible())
                return;
            TXR::TabSlide& slide = tab->Slide();
            if (slide.IsCollapsed() && slide.GetMotion() != TXR::TabSlide::Motion::SlidingIn)
                return;
            // Open, the panel stands at x 0 with its close button at its right edge.
            const int top = static_cast<int>(tab->GetAbsY());
            int right = tab->GetWidth();
            int bottom = top + tab->GetHeight();
            if (GVNControl* close = tab->FindByName("CloseBtn"))
            {
                const int left = static_cast<int>(close->GetAbsX() - tab->GetAbsX());
                right = std::max(right, left + close->GetWidth());
                bottom = std::max(bottom, static_cast<int>(close->GetAbsY()) + close->GetHeight());
            }
            if (x < right && 0 < x + w && y < bottom && top < y + h)
                slide.OnClose();
        });
    host.SetMarqueeKeeper(
        [](int x, int y, int w, int h)
        {
            TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
            TXR::Marquee* strip = runtime && runtime->Match() ? runtime->Match()->MarqueeForm() : nullptr;
            if (!strip)
                return;
            const int left = static_cast<int>(strip->GetAbsX());
            const int top = static_cast<int>(strip->GetAbsY());
            strip->StandAside(w > 0 && h > 0 && x < left + strip->GetWidth() && left < x + w &&
                              y < top + strip->GetHeight() && top < y + h);
        });
    ChairVoices voices;
    SoundManager::Instance()->SetChairVoices(&voices);
    land_client::MyAni* ani = land_client::MyAni::Instance();

    land_client::ClientServices services;
    services.resources = ResCenter::Instance();
    services.sounds = SoundManager::Instance();
    services.chairs = &LandChairTable::Instance();
    services.host = &host;
    services.roles = ani;
    services.effects = ani;
    auto* view = new land_client::GameClientView(services);
    if (std::getenv("LAND_REPORT_FIRST_FRAME"))
    {
        // Start-up measurements: the first table frame is reported to the room as channel
        // message (1, 900).
        view->SetFirstFrameHook([] {
            if (auto* send = gApp ? static_cast<TXR::ISendDataFrame*>(gApp->GetFrameObject(TXR::FRAME_OBJ_SEND)) : nullptr)
                (void)send->SendChannelData(1, 900);
        });
    }
    std::function<void()> pictures;
    if (const char* folder = std::getenv("LAND_SCREENSHOT_DIR"))
    {
        // Test runs: one picture each of the deal, the play, the result and a match's end (the
        // elimination or diploma form), half a second into the moment so that the table has
        // settled. The deal lasts through the bids and the doubling: the bids alone may be over
        // in a few hundredths of a second when a computer player bids the top score at once.
        // The half second is measured on the clock, not in frames: a loaded machine draws far
        // fewer than thirty frames a second. A picture is written under a temporary name and
        // renamed, so a reader never finds half a file.
        using Clock = std::chrono::steady_clock;
        pictures = [view, engine, folder = std::string(folder), taken = 0u, moment = -1, frames = 0,
                    since = Clock::time_point{}]() mutable {
            static const char* const kNames[] = {"deal", "play", "result", "match"};
            int now = -1;
            // The match's end: a refresh once the match has ended for the frame (a table's end
            // or a promotion refreshes the game too, while the match runs).
            TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
            if (view->MatchRefreshes() > 0 && runtime && runtime->Match() &&
                runtime->Match()->MatchState() == static_cast<int>(TXR::MatchBoard::State::Ended))
                now = 3;
            else if (view->Result() && view->Result()->IsVisible())
                now = 2;
            else if (view->GetStatus() == land::LAND_STATUS_PLAY)
                now = 1;
            else if (view->GetStatus() == land::LAND_STATUS_CALL || view->GetStatus() == land::LAND_STATUS_DOUBLE)
                now = 0;
            if (now != moment)
            {
                moment = now;
                frames = 0;
                since = Clock::now();
            }
            ++frames;
            if (now < 0 || frames < 3 || Clock::now() - since < std::chrono::milliseconds(500) ||
                (taken & (1u << now)) || !engine)
                return;
            taken |= 1u << now;
            const std::string path = folder + "/land_" + kNames[now] + ".bmp";
            const std::string temporary = path + ".tmp";
            engine->SaveScreenshot(temporary.c_str());
            if (std::rename(temporary.c_str(), path.c_str()) != 0)
                std::remove(temporary.c_str());
        };
    }
    std::function<void()> seats;
    if (const char* file = std::getenv("LAND_SEATS_FILE"))
    {
        // Test runs: what each seat shows, one line each time it changes: per seat (own, right,
        // left) the user the frame seats there (0 for none), then the name and score labels as
        // they are on show ("-" when hidden), separated by tabs.
        seats = [view, &host, file = std::string(file), last = std::string()]() mutable {
            std::string line;
            for (WORD seat = 0; seat < 3; ++seat)
            {
                WORD chair = 0;
                while (chair < 3 && LandChairTable::ChairToView(chair, host.GetMeChairID()) != seat)
                    ++chair;
                const tagUserData* user = chair < 3 ? host.GetUserByChair(chair) : nullptr;
                UserForm& form = view->Table().GetUserForm(seat);
                // A label is on show when it and the seat's panel are.
                const auto shown = [&form](GVNLabel& label) {
                    return form.IsVisible() && label.IsVisible() && label.GetText() ? std::string(label.GetText())
                                                                                     : std::string("-");
                };
                line += (seat ? "\t" : "") + std::to_string(user ? user->userId : 0) + "\t" + shown(form.NameLabel()) +
                        "\t" + shown(form.ScoreLabel());
            }
            AppendChangedLine(file, last, line);
        };
    }
    std::function<void()> magic;
    if (const char* file = std::getenv("LAND_MAGIC_FILE"))
    {
        // Test runs: the magic faces as this game sees them, one line per change: "usable" with
        // the ids the picker holds usable, "play" with the user whose avatar is asked to play a
        // face, the face (negated on the target's) and the avatar's answer (1 started), "line"
        // with each system line of the chat (code page 936). With LAND_MAGIC_THROW set to an emotion id, the game throws it once at the
        // other player of the table as soon as the picker holds it usable, as a click on his
        // seat after picking it does.
        const auto write = [file = std::string(file)](const std::string& line) { AppendLine(file, line); };
        TXR::SetSystemLineProbe([write](const char* text) { write(std::string("line\t") + text); });
        TXR::SetMagicPlayProbe([write](DWORD userId, int faceId, int started) {
            write("play\t" + std::to_string(userId) + "\t" + std::to_string(faceId) + "\t" + std::to_string(started));
        });
        const char* throwText = std::getenv("LAND_MAGIC_THROW");
        const DWORD throwFace = throwText ? static_cast<DWORD>(std::strtoul(throwText, nullptr, 10)) : 0;
        magic = [write, throwFace, thrown = false, lastUsable = std::string("-")]() mutable {
            TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
            TXR::CMagicEmotion* picker = runtime ? runtime->Magic() : nullptr;
            auto* forms = runtime ? dynamic_cast<TXR::AvataForms*>(runtime->GetFrameObject(TXR::FRAME_OBJ_AVATARS)) : nullptr;
            if (!picker || !forms)
                return;
            std::string usable;
            bool throwable = false;
            for (const TXR::MagicEmotionEntry& e : picker->Book().Entries())
                if (picker->Book().IsUsable(e))
                {
                    usable += (usable.empty() ? "" : ",") + std::to_string(e.id);
                    throwable = throwable || e.id == throwFace;
                }
            if (usable != lastUsable)
            {
                lastUsable = usable;
                write("usable\t" + usable);
            }
            TXR::SeatBoard& board = forms->Board();
            const tagUserData* own = forms->Services().ownUser ? forms->Services().ownUser() : nullptr;
            if (throwable && !thrown && own)
                for (int i = 0; i < board.Count(); ++i)
                {
                    const TXR::SeatBoard::Seat* seat = board.At(i);
                    if (!seat || !seat->user || seat->user->userId == own->userId)
                        continue;
                    const auto record = TXR::EncodeMagicUse(own->userId, seat->user->userId, throwFace);
                    if (auto* send = static_cast<TXR::ISendDataFrame*>(runtime->GetFrameObject(TXR::FRAME_OBJ_SEND)))
                        (void)send->SendServerPacket(101, 700, record.data(), static_cast<WORD>(record.size()));
                    write("throw\t" + std::to_string(seat->user->userId) + "\t" + std::to_string(throwFace));
                    thrown = true;
                    break;
                }
        };
    }
    std::function<void()> tasks;
    if (const char* file = std::getenv("LAND_TASKS_FILE"))
    {
        // Test runs: each task line the marquee is given, one line each as it comes: the task id,
        // a tab and the text (code page 936).
        tasks = [file = std::string(file), written = std::size_t{0}]() mutable {
            TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
            TXR::MatchFrame* match = runtime ? runtime->Match() : nullptr;
            const TXR::Marquee* marquee = match ? match->MarqueeForm() : nullptr;
            if (!marquee)
                return;
            const auto& items = marquee->Queue().Tasks();
            if (items.size() < written)
                written = 0; // emptied for the no-task text
            if (items.size() == written)
                return;
            if (FILE* out = std::fopen(file.c_str(), "ab"))
            {
                auto item = items.begin();
                std::advance(item, written);
                for (; item != items.end(); ++item)
                    std::fprintf(out, "%d\t%s\n", item->id, item->text.c_str());
                std::fclose(out);
            }
            written = items.size();
        };
    }
    std::function<void()> results;
    if (const char* file = std::getenv("LAND_RESULT_FILE"))
    {
        // Test runs: what the result form shows, one line each time it comes up or its texts
        // change: per row (own, right, left) the chair, the name, the score, the beans and the
        // double factor as drawn, then the own row's note, separated by tabs (code page 936).
        results = [view, &host, file = std::string(file), last = std::string()]() mutable {
            land_client::GameResult* result = view->Result();
            if (!result || !result->IsVisible())
            {
                last.clear();
                return;
            }
            std::string line;
            for (WORD seat = 0; seat < 3; ++seat)
            {
                WORD chair = 0;
                while (chair < 3 && LandChairTable::ChairToView(chair, host.GetMeChairID()) != seat)
                    ++chair;
                const char* name = result->NameLabel(seat).GetText();
                line += std::to_string(chair) + "\t" + (name ? name : "") + "\t" +
                        std::to_string(result->ScoreDisplay(seat)->GetNumber()) + "\t" +
                        std::to_string(result->BeanDisplay(seat)->GetNumber()) + "\t" +
                        std::to_string(result->DoubleDisplay(seat)->GetNumber()) + "\t";
            }
            const char* note = result->NoteLabel().GetText();
            line += note ? note : "";
            AppendChangedLine(file, last, line);
        };
    }
    std::function<void()> nextMatch;
    if (const char* next = std::getenv("LAND_MATCH_NEXT"); next && std::strcmp(next, "1") == 0)
    {
        // Test runs: once a match has ended for the player (put out or ranked), the game presses
        // the over panel's 继续比赛 (NEXT_GAME) once, as a click on it does, when it shows enabled.
        nextMatch = [pressed = false]() mutable {
            TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
            TXR::MatchFrame* match = runtime ? runtime->Match() : nullptr;
            TXR::MatchPanelUI* over = match ? match->Panel(TXR::MatchPanelUI::Kind::Over) : nullptr;
            if (pressed || !over || !over->IsVisible())
                return;
            auto* button = dynamic_cast<GVNButton*>(over->FindByName("NEXT_GAME"));
            if (!button || !button->IsVisible() || !button->IsEnabled())
                return;
            pressed = true;
            const float x = button->GetAbsX() + 1, y = button->GetAbsY() + 1;
            button->OnLButtonDown(x, y);
            button->OnLButtonUp(x, y);
        };
    }
    if (pictures || seats || magic || tasks || results || nextMatch || hooks.afterFrame)
    {
        view->SetRenderHook([view, pictures = std::move(pictures), seats = std::move(seats), magic = std::move(magic),
                             tasks = std::move(tasks), results = std::move(results), nextMatch = std::move(nextMatch),
                             afterFrame = hooks.afterFrame] {
            if (pictures)
                pictures();
            if (seats)
                seats();
            if (magic)
                magic();
            if (tasks)
                tasks();
            if (results)
                results();
            if (nextMatch)
                nextMatch();
            if (afterFrame)
                afterFrame(*view);
        });
    }
    (void)app->SetObject(view);

    // The view builds the table inside InitApp; the animation form is added after it, so it is
    // drawn over it.
    const bool started = app->InitApp(set, CreateGUI(), commandLine.c_str(), 3);
    if (started)
    {
        ani->Init(true);
        BindTitleButtons(*view);
        app->Run();
    }

    view->Shutdown();
    ResCenter::Instance()->Close();
    ani->Clear();
    SoundManager::Instance()->SetChairVoices(nullptr);
    delete view;
    app->ExitApp();
    delete app;
    if (engine)
        engine->Release();
    return 0;
}

} // namespace land_app
