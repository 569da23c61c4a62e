// Drives the sign-up link through whole packet sequences: the input is a run of packets
// {BYTE route; WORD sub; WORD length; body}. The route's low bit sends the packet to the match
// notices of the room (the coordination) instead of the sign-up socket; the next bits press the
// sign-up or quit button or let the time run before the packet, or answer the open boxes after
// it, so that the link's state machine meets hostile bodies in every state. A refused packet ends the run as the socket
// would end the link.
#include "room/match/ApplyMatchLink.h"

#include "platform/ByteReader.h"
#include "room/core/tests/RoomFakes.h"
#include "room/match/tests/SignUpStart.h"
#include "testkit/FakeLobby.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace
{

using namespace room::match;

class Host final : public IApplyMatchHost
{
public:
    int ShowNotice(const std::string&, const std::string&, bool modal, DWORD, DWORD, DWORD, DWORD, int) override
    {
        return modal ? (++answers % 2 ? room::kAnswerYes : room::kAnswerNo) : 0;
    }
    // Boxes are answered after the packet that opened them, yes and no in turn.
    void AskLater(const std::string&, const std::string&, DWORD, DWORD, int, std::function<void(int)> answered) override
    {
        open.push_back(std::move(answered));
    }
    void AnswerOpen()
    {
        auto boxes = std::move(open);
        open.clear();
        for (auto& answered : boxes)
            answered(++answers % 2 ? room::kAnswerYes : room::kAnswerNo);
    }
    std::vector<std::function<void(int)>> open;
    void HideLoading() override {}
    void SetTableBarText(const std::string&) override {}
    void OnEnterResult(int, const std::string&) override {}
    bool CloseRoom(bool) override { return true; }
    bool EnterRoom(BYTE) override { return true; }
    void SetMatchPhase(int) override {}
    void MarkCloseBySignUp() override {}
    void PostShowSignUp() override {}
    void StopRoomTimers() override {}
    void ShowSignedUpNotice(bool) override {}
    void ShowQuitNotice(bool) override {}
    void ShowRule(const std::string&) override {}
    void PanelChanged() override {}
    bool IsGameRunning() override { return gameRunning; }
    bool SendToGame(WORD, WORD, const void*, WORD) override { return true; }
    bool OnSystemMessage(DWORD, const void*, WORD) override { return true; }
    int answers = 0;
    bool gameRunning = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    testkit::FakeDispatcher ui;
    platform::ManualClock clock;
    Host host;
    testkit::FakeLobby lobby;
    roomtest::FakeSocket socket;
    room::tagRoomStartInfo start;
    roomtest::FillSignUpStart(start, lobby);
    socket.refs = 1000; // owned here
    {
        CApplyMatchLink link{ui, clock, host, ApplyMatchSettings{}};
        link.SetSocketFactory([&](platform::IUiDispatcher&, const platform::IClock&) { return &socket; });
        if (!link.Init(&start) || !link.Connect())
            return 0;
        socket.Connected();
        platform::ByteReader r(data, size);
        while (r.Remaining() >= 5)
        {
            BYTE route = 0;
            WORD sub = 0, length = 0;
            r.ReadU8(route);
            r.ReadU16LE(sub);
            r.ReadU16LE(length);
            std::span<const std::uint8_t> body;
            if (!r.ReadSpan(body, std::min<std::size_t>(length % 2100, r.Remaining())))
                break;
            if (route & 0x02)
                link.OnApplyClicked();
            if (route & 0x04)
                link.OnQuitClicked();
            if (route & 0x08)
            {
                clock.Advance(std::chrono::seconds(31));
                ui.Advance(std::chrono::seconds(31));
            }
            host.gameRunning = (route & 0x10) != 0;
            const std::vector<std::uint8_t> copy(body.begin(), body.end());
            bool kept = true;
            if (route & 0x01)
                kept = link.OnMatchNotice(sub, copy.empty() ? nullptr : copy.data(), static_cast<WORD>(copy.size()));
            else if (socket.sink)
                kept = socket.Deliver(kMainApply, sub, copy);
            if (!kept && !(route & 0x01))
                break;
            ui.RunPending();
            if (route & 0x20)
                host.AnswerOpen(); // otherwise the boxes stay open while later packets come
            clock.Advance(std::chrono::seconds(1));
            ui.Advance(std::chrono::seconds(1));
        }
        (void)link.LastProgress();
    }
    host.AnswerOpen(); // boxes answered after the link has gone do nothing
    return 0;
}
