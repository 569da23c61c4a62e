// The land program run by a test: the per-frame script and the mouse steps.
#include "games/land/app/tests/LandRun.h"

#include "engine/Skorv.h"

#include <cstdlib>
#include <filesystem>
#include "games/land/table/GamePlayView.h"

namespace land_run
{

// Drives the running program from inside its own frames: Frame asks the current step whether it is
// done, moves on when it is, and closes the program after the last one. A step is a function that
// returns false to be asked again next frame, and the builders below make such steps for actions,
// waits, mouse clicks and sent packets. Clicks and packet checks share run.seen, the index from
// which sent packets still count. A click sets it and ExpectSent moves it forward, so the order of
// steps in a script matters.
int LandRun::Caption() const
{
    Skorv* engine = Engine();
    return engine ? engine->GetIntState(ES_CAPTION_HEIGHT) : 0;
}

// Returns the path of the PNG, or an empty string when there is no engine or the bitmap cannot be
// loaded again. The bitmap is only a stopover and is removed once converted.
std::string LandRun::SavePicture(const std::string& name) const
{
    Skorv* engine = Engine();
    if (!engine)
        return {};
    const char* out = std::getenv("LAND_TEST_OUT");
    const std::filesystem::path dir = out ? out : ::testing::TempDir();
    std::filesystem::create_directories(dir);
    const std::string bmp = (dir / (name + ".bmp")).string();
    engine->SaveScreenshot(bmp.c_str());
    // The engine writes bitmaps; the pictures are kept as PNG.
    if (const EngineTexture tex = engine->LoadTexture(bmp.c_str()))
    {
        const std::string png = (dir / (name + ".png")).string();
        engine->SaveTexture(tex, png.c_str(), EIMG_PNG);
        engine->FreeTexture(tex);
        std::filesystem::remove(bmp);
        return png;
    }
    return {};
}

void LandRun::Frame(land_client::GameClientView& view)
{
    // After a failure the program may still draw frames while it closes; they must neither run
    // more steps nor report again.
    if (m_failed)
        return;
    if (onFrame)
        onFrame();
    // A pending click holds the script back. Even in the frame where it finishes the script waits,
    // so the next step is first asked one frame later.
    if (m_pending)
    {
        if (m_pending(view))
            m_pending = nullptr;
        else if (++m_frames > m_options.framesPerStep)
        {
            ADD_FAILURE() << "a click in step " << m_next << " did not finish";
            m_failed = true;
            if (TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek())
                runtime->CloseApp();
        }
        return;
    }
    // Several steps may complete in one frame; each is asked at least once per frame.
    while (m_next < m_steps.size())
    {
        Named& current = m_steps[m_next];
        if (!current.step(view))
        {
            // With a limit of 100, the 101st unfinished frame fails the step.
            if (++m_frames > m_options.framesPerStep)
            {
                ADD_FAILURE() << "step " << m_next << " (" << current.what << ") did not finish";
                m_failed = true;
                if (TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek())
                    runtime->CloseApp();
            }
            return;
        }
        // Each finished step gives the next one a fresh frame allowance.
        m_frames = 0;
        ++m_next;
    }
    // Reached when no step is left, so an empty script closes the program on its first frame.
    if (TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek())
        runtime->CloseApp();
}

// Seats the own player, id 10, in chair 0 of table 3 with two others. The seat record goes first
// and the frame start last, once all three users are known.
void SeatPlayers(LandRun& run, BYTE status)
{
    run.Room(TXR::IPC_MAIN_ROOM, TXR::IPC_SUB_ROOM_SEAT, frame_test::SeatRecord(10, 3, 0, 3));
    run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_ENTER,
             frame_test::UserRecord({.id = 10, .table = 3, .chair = 0, .status = status, .nick = "Me"}));
    run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_ENTER,
             frame_test::UserRecord({.id = 11, .table = 3, .chair = 1, .status = status, .nick = "Bo", .gender = 0}));
    run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_ENTER,
             frame_test::UserRecord({.id = 12, .table = 3, .chair = 2, .status = status, .nick = "Al"}));
    run.Room(TXR::IPC_MAIN_COMMAND, TXR::IPC_SUB_FRAME_START, {0});
}

void SeatMatchPlayers(LandRun& run, BYTE status)
{
    Bytes mode(258, 0);
    mode[1] = 0x60; // room kind 6 in the top four bits: a match room
    run.Room(TXR::IPC_MAIN_ROOM, TXR::IPC_SUB_ROOM_MODE, mode);
    run.Room(TXR::IPC_MAIN_ROOM, TXR::IPC_SUB_ROOM_SEAT, frame_test::SeatRecord(10, 0, 0, 3, 0x40));
    // The names are raw bytes, independent of the source file's encoding. Their final digits are
    // escaped too, because a plain 4 or 2 after \xD6 would be read as part of that escape.
    const char* const names[3] = {"player", "\xB5\xE7\xC4\xD4\xD1\xA1\xCA\xD6\x34",
                                  "\xB5\xE7\xC4\xD4\xD1\xA1\xCA\xD6\x32"};
    for (WORD chair = 0; chair < 3; ++chair)
        run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_ENTER,
                 frame_test::UserRecord({.id = DWORD(10 + chair), .chair = chair, .status = status,
                                         .nick = names[chair], .beans = chair == 0 ? 980 : 0}));
    run.Room(TXR::IPC_MAIN_COMMAND, TXR::IPC_SUB_FRAME_START, {0});
}

// Done on its first call, so the action runs once and the following step is asked in the same
// frame.
Step Do(std::function<void()> act)
{
    return [act = std::move(act)](land_client::GameClientView&)
    {
        act();
        return true;
    };
}

// The condition is asked again each frame until it holds, so anything it does besides looking is
// repeated.
Step Until(std::function<bool(land_client::GameClientView&)> ready)
{
    return [ready = std::move(ready)](land_client::GameClientView& view) { return ready(view); };
}

Step Frames(int frames)
{
    // The count lives in the closure. Frames(3) answers false three times and true on the fourth
    // call, letting three frames pass.
    return [frames, n = 0](land_client::GameClientView&) mutable { return ++n > frames; };
}

Step ClickAt(LandRun& run, std::function<std::optional<std::pair<int, int>>(land_client::GameClientView&)> where,
             Uint8 button)
{
    // Motion, press and release go out in three separate frames. The step keeps a reference to
    // run, which must outlive it.
    return [&run, where = std::move(where), button, phase = 0, x = 0, y = 0](land_client::GameClientView& view) mutable
    {
        switch (phase)
        {
        case 0:
        {
            const auto point = where(view);
            // No point yet means the target is not ready; the phase stays 0 and the question is
            // put again next frame.
            if (!point)
                return false;
            // The point is fixed here, so press and release hit the same spot even if the control
            // moves meanwhile.
            x = point->first;
            // Mouse events count from above the caption, the view from below it: y 300 under a
            // caption of 24 becomes 324.
            y = point->second + run.Caption();
            // Marks what was sent before the click, so that ExpectSent accepts only later packets.
            run.seen = run.Sent().size();
            LandRun::PushMotion(x, y);
            phase = 1;
            return false;
        }
        case 1:
            LandRun::PushButton(true, x, y, button);
            phase = 2;
            return false;
        default:
            // The steps after a click wait for what it does: the release is handled in the next
            // frame, which may also be the program's last.
            LandRun::PushButton(false, x, y, button);
            phase = 0;
            return true;
        }
    };
}

Step ClickControl(LandRun& run, std::function<GVNControl*(land_client::GameClientView&)> find)
{
    return ClickAt(run,
                   [find = std::move(find)](land_client::GameClientView& view) -> std::optional<std::pair<int, int>>
                   {
                       GVNControl* c = find(view);
                       if (!c || !c->IsVisible() || !c->IsEnabled())
                           return std::nullopt;
                       // A control can be visible itself while a form around it is hidden, so
                       // every parent is checked as well.
                       for (GVNControl* p = c->GetParent(); p; p = p->GetParent())
                           if (!p->IsVisible())
                               return std::nullopt;
                       // Aims at the middle, in whole pixels: left edge 100 and width 81 give x
                       // 140.
                       return std::make_pair(static_cast<int>(c->GetAbsX()) + c->GetWidth() / 2,
                                             static_cast<int>(c->GetAbsY()) + c->GetHeight() / 2);
                   });
}

Step ClickButton(LandRun& run, int button)
{
    return ClickControl(run, [button](land_client::GameClientView& view) -> GVNControl*
                        { return &view.Table().GetButton(static_cast<GamePlayView::Button>(button)); });
}

Step ExpectSent(LandRun& run, WORD main, WORD sub, std::function<void(const Bytes&)> check)
{
    return [&run, main, sub, check = std::move(check)](land_client::GameClientView&)
    {
        const std::vector<SentPacket> sent = run.Sent();
        for (std::size_t i = run.seen; i < sent.size(); ++i)
        {
            if (sent[i].main != main || sent[i].sub != sub)
                continue;
            // Packets passed over on the way are used up too. With seen at 4 and a match at 5, the
            // next search starts at 6 and never returns to 4, so expectations must follow the
            // sending order.
            run.seen = i + 1;
            // Without a check, the packet's arrival alone completes the step.
            if (check)
                check(sent[i].body);
            return true;
        }
        return false;
    };
}

} // namespace land_run
