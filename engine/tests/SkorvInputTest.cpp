// Window messages turned into input events, key flags, mouse position, wheel and key names.
#include "engine/tests/EngineFixture.h"

#include <thread>
#include <vector>

namespace engine::testing
{
namespace
{

// Drives the engine's window procedure with hand-made Windows messages and checks the input
// events, key state, mouse position, wheel count and window drags that come out. A message takes
// one of three ways in: straight to WindowProc, through Feed, which also drains the event queue,
// or through the platform's poll and post queues while Run turns frames. Key flags and the wheel
// sum belong to a frame, so calls made without Run all count as one frame. The filter tests put a
// local object into the engine's filter slot and empty or replace the slot before the test ends.
class SkorvInputTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The base fixture leaves the engine created but not initiated. These tests need its
        // window and input handling, so it is started here.
        EngineTest::SetUp();
        Initiate();
    }
    // Feeds messages through the window procedure and takes the events of this frame.
    std::vector<EngineInputEvent> Feed(std::initializer_list<WindowMessage> messages)
    {
        // The messages are handled at once and no frame passes, so held keys and per-frame flags
        // carry over from one Feed call to the next.
        for (const WindowMessage& m : messages)
            m_impl->WindowProc(m.msg, m.wParam, m.lParam);
        std::vector<EngineInputEvent> events;
        EngineInputEvent e{};
        // The queue is emptied completely, so the result also holds events left by earlier direct
        // WindowProc calls. The drag tests count on this when they expect an earlier press in the
        // list.
        while (m_engine->PopInputEvent(&e))
            events.push_back(e);
        return events;
    }
};

TEST_F(SkorvInputTest, MessagesBecomeEvents)
{
    struct Row
    {
        const char* name;
        WindowMessage message;
        // For key rows, key is the virtual key code. For button rows it is 1, 2 or 4 for the left,
        // right or middle button. The wheel is in whole notches, not in raw units.
        int type, key, flags, wheel;
        float x, y;
    };
    Platform().MoveWindow(0, 0, 800, 600); // wheel points are screen points
    // As in Windows key messages, the low word is the repeat count, here 1, and the scan code
    // starts at bit 16.
    const LPARAM keyA = 1 | (0x1E << 16);
    // Two rows carry arithmetic. The clamped press at (-5, 900) is moved to the nearest pixel of
    // the 800 by 600 view, which is (0, 599). The wheel delta of -240 sits in the high word as a
    // signed value and gives -240 / 120 = -2 notches.
    const Row rows[] = {
        {"key down", {WM_KEYDOWN, 'A', keyA}, EIE_KEY_DOWN, 'A', 0, 0, 0, 0},
        {"repeat", {WM_KEYDOWN, 'A', keyA | KF_REPEAT_BIT}, EIE_KEY_DOWN, 'A', EIF_REPEAT, 0, 0, 0},
        {"key up", {WM_KEYUP, 'A', keyA | KF_REPEAT_BIT | KF_UP_BIT}, EIE_KEY_UP, 'A', 0, 0, 0, 0},
        {"system key", {WM_SYSKEYDOWN, 'X', 0}, EIE_KEY_DOWN, 'X', 0, 0, 0, 0},
        {"system key up", {WM_SYSKEYUP, 'X', 0}, EIE_KEY_UP, 'X', 0, 0, 0, 0},
        {"move", {WM_MOUSEMOVE, 0, MakePointLParam(12, 34)}, EIE_MOUSE_MOVE, 0, 0, 0, 12, 34},
        {"left down", {WM_LBUTTONDOWN, 0, MakePointLParam(5, 6)}, EIE_BUTTON_DOWN, 1, 0, 0, 5, 6},
        {"right down", {WM_RBUTTONDOWN, 0, MakePointLParam(5, 6)}, EIE_BUTTON_DOWN, 2, 0, 0, 5, 6},
        {"middle down", {WM_MBUTTONDOWN, 0, MakePointLParam(5, 6)}, EIE_BUTTON_DOWN, 4, 0, 0, 5, 6},
        {"double click",
         {WM_LBUTTONDBLCLK, 0, MakePointLParam(5, 6)},
         EIE_BUTTON_DOWN,
         1,
         EIF_REPEAT,
         0,
         5,
         6},
        {"right double",
         {WM_RBUTTONDBLCLK, 0, MakePointLParam(5, 6)},
         EIE_BUTTON_DOWN,
         2,
         EIF_REPEAT,
         0,
         5,
         6},
        {"clamped", {WM_LBUTTONDOWN, 0, MakePointLParam(-5, 900)}, EIE_BUTTON_DOWN, 1, 0, 0, 0, 599},
        {"wheel",
         {WM_MOUSEWHEEL, MAKELONG(0, static_cast<WORD>(-240)), MakePointLParam(100, 200)},
         EIE_WHEEL,
         0,
         0,
         -2,
         100,
         200},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto events = Feed({row.message});
        // A fatal check, because the lines below index the first event.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, row.type);
        EXPECT_EQ(events[0].key, row.key);
        EXPECT_EQ(events[0].flags, row.flags);
        EXPECT_EQ(events[0].wheel, row.wheel);
        // Key rows hold 0 for x and y as filler, so the position is compared for mouse rows alone.
        if (row.type != EIE_KEY_DOWN && row.type != EIE_KEY_UP)
        {
            EXPECT_FLOAT_EQ(events[0].x, row.x);
            EXPECT_FLOAT_EQ(events[0].y, row.y);
        }
        // Release any button the row pressed.
        Feed({{WM_LBUTTONUP, 0, 0}, {WM_RBUTTONUP, 0, 0}, {WM_MBUTTONUP, 0, 0}});
    }
    // Messages that are not input leave the queue empty instead of adding a blank event.
    EXPECT_TRUE(Feed({{WM_PAINT, 0, 0}, {WM_USER + 5, 0, 0}}).empty());
}

TEST_F(SkorvInputTest, CharactersAndModifierFlags)
{
    // The lock state comes from the platform, not from key messages, so num lock shows in the
    // flags although no such key was pressed.
    Platform().lockKeys = EIF_NUMLOCK;
    auto events = Feed({{WM_KEYDOWN, 'Q', 0}});
    ASSERT_EQ(events.size(), 1u);
    // The key stays the virtual code 'Q' while the character follows shift and caps lock. With
    // neither on, it is the small letter.
    EXPECT_EQ(events[0].chr, 'q');
    EXPECT_EQ(events[0].flags, EIF_NUMLOCK);
    EXPECT_EQ(m_engine->GetLastKey(), 'Q');
    EXPECT_EQ(m_engine->GetLastChar(), 'q');

    // Shift is not released between these messages, so the later two are translated as shifted:
    // '1' gives '!' and the slash key gives '?'.
    events = Feed({{WM_KEYDOWN, VK_SHIFT, 0}, {WM_KEYDOWN, '1', 0}, {WM_KEYDOWN, VK_OEM_2, 0}});
    ASSERT_EQ(events.size(), 3u);
    // Masked, because the num lock flag is still set as well.
    EXPECT_EQ(events[0].flags & EIF_SHIFT, EIF_SHIFT);
    EXPECT_EQ(events[1].chr, '!');
    EXPECT_EQ(events[2].chr, '?');
    EXPECT_TRUE(m_engine->IsKeyDown(VK_SHIFT));
    Feed({{WM_KEYUP, VK_SHIFT, 0}});
    EXPECT_FALSE(m_engine->IsKeyDown(VK_SHIFT));
    // Control gets no key-up message here. Losing activation has to clear it, since the release
    // would go to another window.
    Feed({{WM_KEYDOWN, VK_CONTROL, 0}, {WM_ACTIVATE, WA_INACTIVE, 0}});
    EXPECT_FALSE(m_engine->IsKeyDown(VK_CONTROL)) << "a key held when the focus goes is not held any more";

    // This assignment replaces num lock with caps lock. The letter becomes a capital without
    // shift, and the keypad digit gives no character.
    Platform().lockKeys = EIF_CAPSLOCK;
    events = Feed({{WM_KEYDOWN, 'Q', 0}, {WM_KEYDOWN, VK_NUMPAD0 + 3, 0}, {WM_KEYDOWN, VK_F1, 0}});
    EXPECT_EQ(events[0].chr, 'Q');
    EXPECT_EQ(events[1].chr, 0) << "num lock off";
    EXPECT_EQ(events[2].chr, 0);

    WORD chars[2] = {0, 0};
    // The return value is the number of characters written: one for Enter, none for an arrow key.
    // A code far out of range gives 0 even with a null buffer.
    EXPECT_EQ(m_engine->KeyToChars(VK_RETURN, 0, chars), 1);
    EXPECT_EQ(chars[0], 13);
    EXPECT_EQ(m_engine->KeyToChars(VK_LEFT, 0, chars), 0);
    EXPECT_EQ(m_engine->KeyToChars(9999, 0, nullptr), 0);
}

TEST_F(SkorvInputTest, PerFrameFlagsAndEventsEndWithTheFrame)
{
    int frame = 0;
    std::vector<int> pressed;
    std::vector<int> released;
    std::vector<std::size_t> queued;
    // The frame function alone advances the counter, so the message injected for frame n is
    // handled before the frame function looks at frame n. Frame 3 injects nothing and shows that
    // all has been cleared.
    Platform().onPoll = [&](RecordingPlatformBackend& p)
    {
        if (frame == 0)
            p.Inject(WM_KEYDOWN, 'A', 0);
        // A repeat still queues an event, so frame 1 has a count of 1 in the queued list but 0 in
        // the pressed list.
        if (frame == 1)
            p.Inject(WM_KEYDOWN, 'A', KF_REPEAT_BIT);
        if (frame == 2)
            p.Inject(WM_KEYUP, 'A', KF_UP_BIT);
    };
    Run(
        [&]
        {
            pressed.push_back(m_engine->WasKeyPressed('A'));
            released.push_back(m_engine->WasKeyReleased('A'));
            std::size_t n = 0;
            EngineInputEvent e{};
            // Pop only one event: the rest are dropped at the end of the frame.
            if (m_engine->PopInputEvent(&e))
                ++n;
            queued.push_back(n);
            // Returning true ends Run, here after four frames, which gives four entries in each
            // list.
            return ++frame == 4;
        });
    EXPECT_EQ(pressed, (std::vector<int>{1, 0, 0, 0})) << "a repeat is not a new press";
    EXPECT_EQ(released, (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(queued, (std::vector<std::size_t>{1, 1, 1, 0}));
    EXPECT_EQ(m_engine->GetLastKey(), 0);
    EXPECT_FALSE(m_engine->PopInputEvent(nullptr));
}

TEST_F(SkorvInputTest, ButtonUpOutsideReportsTheLastKnownPosition)
{
    // The release lies outside the view. Unlike a press, it is not clamped, which would give (0,
    // 599), but takes the position of the last message inside, (100, 120).
    auto events = Feed({{WM_MOUSEMOVE, 0, MakePointLParam(100, 120)},
                        {WM_LBUTTONDOWN, 0, MakePointLParam(100, 120)},
                        {WM_LBUTTONUP, 0, MakePointLParam(-300, 2000)}});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FLOAT_EQ(events[2].x, 100);
    EXPECT_FLOAT_EQ(events[2].y, 120);
    EXPECT_FALSE(Platform().captured) << "the capture ends with the button";
    // Press and release came without a frame in between, so both flags are set together.
    EXPECT_TRUE(m_engine->WasKeyPressed(VK_LBUTTON));
    EXPECT_TRUE(m_engine->WasKeyReleased(VK_LBUTTON));
}

TEST_F(SkorvInputTest, MouseMovePendingAndCaptionOffset)
{
    // The caption strip takes the top 30 rows. A move to y = 40 is reported as 40 in the event and
    // as 40 - 30 = 10 by GetMousePosition, while x stays 50.
    m_engine->SetIntState(ES_CAPTION_HEIGHT, 30);
    m_impl->WindowProc(WM_MOUSEMOVE, 0, MakePointLParam(50, 40));
    EXPECT_TRUE(m_engine->IsMouseMovePending());
    EngineInputEvent e{};
    ASSERT_TRUE(m_engine->PopInputEvent(&e));
    EXPECT_FLOAT_EQ(e.y, 40) << "events carry no caption offset";
    float x = 0;
    float y = 0;
    m_engine->GetMousePosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 50);
    EXPECT_FLOAT_EQ(y, 10);
    EXPECT_FALSE(m_engine->IsMouseMovePending());
    // Fractions are cut off, not rounded, so 7.9 becomes 7. The caption height of 30 is not added
    // to y.
    m_engine->SetMousePosition(7.9f, 8.2f);
    ASSERT_EQ(Platform().warps.size(), 1u);
    EXPECT_EQ(Platform().warps[0], std::make_pair(7, 8));
}

TEST_F(SkorvInputTest, PartialWheelTurnsAddUp)
{
    struct Row
    {
        int delta;
        int notches;
    };
    // A notch is 120 units and the rest is kept for the next turn: 60 gives 0, and another 60
    // makes 120 and gives 1. A turn the other way drops the rest. After 30, the -30 starts afresh,
    // so -90 completes -120 and gives -1. In the same way 250 after -30 gives 2, where a sum of
    // 220 would give 1.
    const Row rows[] = {{60, 0},   {60, 1},  {-240, -2}, {30, 0}, {-30, 0},
                        {-90, -1}, {-30, 0}, {250, 2},   {-10, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.delta);
        const auto events =
            Feed({{WM_MOUSEWHEEL, MAKELONG(0, static_cast<WORD>(static_cast<short>(row.delta))), 0}});
        // A turn too small for a notch still makes an event, with a wheel value of 0.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].wheel, row.notches);
    }
}

TEST_F(SkorvInputTest, WheelIsSummedOverTheFrameAndMapsScreenPoints)
{
    // The window is away from the screen's origin so that the mapping shows: (250, 160) less (200,
    // 100) is (50, 60).
    Platform().MoveWindow(200, 100, 800, 600);
    const auto events = Feed({{WM_MOUSEWHEEL, MAKELONG(0, 120), MakePointLParam(250, 160)},
                              {WM_MOUSEWHEEL, MAKELONG(0, 240), MakePointLParam(250, 160)}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FLOAT_EQ(events[0].x, 50);
    EXPECT_FLOAT_EQ(events[0].y, 60);
    // No frame ends between the two messages, so 120 + 240 = 360 units add up to 3 notches.
    EXPECT_EQ(m_engine->GetWheelDelta(), 3);
}

TEST_F(SkorvInputTest, KeyLabels)
{
    struct Row
    {
        int key;
        const char* label;
    };
    // Codes without a name and codes outside the range, such as -1 and 256, give "?" and not null,
    // so a caller can print the result directly.
    const Row rows[] = {{65, "A"},           {3, "?"},          {1, "Left Mouse Button"},
                        {48, "0"},           {105, "NumPad 9"}, {123, "F12"},
                        {222, "Apostrophe"}, {255, "?"},        {-1, "?"},
                        {256, "?"},          {13, "Enter"},     {145, "Scroll Lock"}};
    for (const Row& row : rows)
        EXPECT_STREQ(m_engine->GetKeyLabel(row.key), row.label) << row.key;
    EXPECT_FALSE(m_engine->WasKeyPressed(300));
    EXPECT_FALSE(m_engine->IsKeyDown(-4));
}

// A message filter that records what it is offered and takes what the test says.
class FakeFilter final : public IMessageFilter
{
public:
    // When false, messages are recorded and then left to the engine.
    bool takeAll = false;
    std::vector<UINT> offered;

    bool FilterMessage(UINT msg, WPARAM, LPARAM) override
    {
        offered.push_back(msg);
        return takeAll;
    }
};

TEST_F(SkorvInputTest, UntakenPressInTheCaptionStripDragsTheWindow)
{
    // The filter is a local object and the engine is given its address, so the slot must be
    // emptied before the test returns.
    FakeFilter filter;
    m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, &filter);
    m_engine->SetIntState(ES_CAPTION_HEIGHT, 30);
    Platform().MoveWindow(100, 50, 800, 600);
    // The screen point matches the press below: window origin (100, 50) plus client point (10, 20)
    // is (110, 70).
    Platform().globalMouseX = 110;
    Platform().globalMouseY = 70;
    m_impl->WindowProc(WM_LBUTTONDOWN, 0, MakePointLParam(10, 20));
    EXPECT_TRUE(Platform().captured);
    Platform().globalMouseX = 300;
    Platform().globalMouseY = 400;
    auto events = Feed({{WM_MOUSEMOVE, 0, MakePointLParam(200, 350)}});
    // The window keeps its offset of (10, 20) from the cursor, so the cursor at (300, 400) puts
    // its corner at (290, 380).
    EXPECT_EQ(Platform().windowRect.left, 290) << "the press point stays under the cursor";
    EXPECT_EQ(Platform().windowRect.top, 380);
    ASSERT_EQ(events.size(), 1u) << "only the press: moves while dragging make no events";
    Platform().globalMouseY = 5000; // below the work area: the drag ends
    Feed({{WM_MOUSEMOVE, 0, MakePointLParam(0, 0)}});
    EXPECT_EQ(Platform().windowRect.top, 380);
    events = Feed({{WM_MOUSEMOVE, 0, MakePointLParam(1, 1)}});
    // The move makes an event again, which shows that the drag is over although the button has not
    // been released.
    EXPECT_EQ(events.size(), 1u);
    Feed({{WM_LBUTTONUP, 0, 0}});

    // A press the filter takes, or one below the strip, starts no drag.
    for (const auto& [take, y] : {std::pair{true, 20}, std::pair{false, 30}})
    {
        // The first case is inside the strip but claimed by the filter. The second is at y = 30,
        // the first row below a strip that covers rows 0 to 29.
        filter.takeAll = take;
        m_impl->WindowProc(WM_LBUTTONDOWN, 0, MakePointLParam(10, y));
        Platform().globalMouseX = 600;
        Feed({{WM_MOUSEMOVE, 0, MakePointLParam(5, 5)}});
        EXPECT_EQ(Platform().windowRect.left, 290);
        Feed({{WM_LBUTTONUP, 0, 0}});
    }
    EXPECT_FALSE(filter.offered.empty());
    m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, nullptr);
}

TEST_F(SkorvInputTest, MessagesPostedFromAnotherThreadArriveInOrder)
{
    FakeFilter filter;
    m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, &filter);
    // The handle is fetched here and copied into the thread, so the poster does not touch the
    // engine object.
    HWND window = m_engine->GetWindowState(ES_WINDOW_HANDLE);
    std::thread poster(
        [window]
        {
            for (UINT i = 0; i < 500; ++i)
                EXPECT_TRUE(SkorvPostMessage(window, WM_USER + 100 + i, i, 0));
        });
    // Joining first means that all 500 messages are waiting when the single frame below runs, and
    // that frame has to deliver them all.
    poster.join();
    Run([] { return true; });
    ASSERT_EQ(filter.offered.size(), 500u);
    for (UINT i = 0; i < 500; ++i)
        EXPECT_EQ(filter.offered[i], WM_USER + 100 + i);
    m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, nullptr);
}

TEST_F(SkorvInputTest, FilterSeesMessagesBeforeTheEngine)
{
    FakeFilter filter;
    m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, &filter);
    // The filter claims nothing, so the list shows what is offered, not what is left over.
    Feed({{WM_KEYDOWN, 'A', 0}, {WM_MOUSEMOVE, 0, 0}, {WM_USER + 35, 0, 0}, {WM_MOUSEWHEEL, 0, 0}});
    EXPECT_EQ(filter.offered, (std::vector<UINT>{WM_KEYDOWN, WM_MOUSEMOVE, WM_USER + 35}))
        << "the wheel goes to the engine alone";
    m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, nullptr);
}

// An object known to its users by another interface, whose implementation is also a filter (as
// the GUI manager is), and one that is not a filter at all.
class OtherInterface
{
public:
    // A virtual method makes the class polymorphic, which a run-time cast from it to an unrelated
    // base requires.
    virtual int Something() = 0;

protected:
    ~OtherInterface() = default;
};
// The two bases are separate parts of the object, so a pointer to one must be cast properly to
// reach the other. Reusing the raw address would call through the wrong base.
class FilterBehindOtherInterface final : public OtherInterface, public IMessageFilter
{
public:
    int Something() override { return 1; }
    bool FilterMessage(UINT msg, WPARAM, LPARAM) override
    {
        offered.push_back(msg);
        return false;
    }
    std::vector<UINT> offered;
};
class NoFilter final : public OtherInterface
{
public:
    int Something() override { return 2; }
};

TEST_F(SkorvInputTest, FilterIsFoundBehindAnotherInterface)
{
    FilterBehindOtherInterface impl;
    // The static type says nothing of the filter, so the engine has to find it from the object
    // itself.
    OtherInterface* other = &impl;
    m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, other);
    Feed({{WM_KEYDOWN, 'A', 0}});
    EXPECT_EQ(impl.offered, std::vector<UINT>{WM_KEYDOWN});

    NoFilter none;
    other = &none;
    m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, other); // clears the slot
    Feed({{WM_KEYDOWN, 'B', 0}});
    // The second key does not reach the first filter. An object that is no filter replaces the old
    // entry with nothing instead of leaving it in place.
    EXPECT_EQ(impl.offered.size(), 1u);
}

TEST_F(SkorvInputTest, GraphicsCallsFromAnotherThreadAreRefused)
{
    // Both start with the opposite of the expected result, so the checks hold only if the calls
    // really returned a refusal.
    EngineTexture tex = 1;
    bool began = true;
    std::thread other(
        [&]
        {
            tex = m_engine->CreateTexture(4, 4);
            began = m_engine->BeginScene(0);
        });
    other.join();
    EXPECT_EQ(tex, 0u);
    EXPECT_FALSE(began);
}

TEST_F(SkorvInputTest, CaptionStripDragNeedsAFilter)
{
    m_engine->SetIntState(ES_CAPTION_HEIGHT, 30);
    // The press is inside the strip, as in the drag test above, but the filter slot is empty. Its
    // event stays queued and is counted with the move below.
    m_impl->WindowProc(WM_LBUTTONDOWN, 0, MakePointLParam(10, 10));
    Platform().globalMouseX = 900;
    Platform().globalMouseY = 500;
    const PixelRect before = Platform().windowRect;
    const auto events = Feed({{WM_MOUSEMOVE, 0, MakePointLParam(20, 15)}});
    ASSERT_EQ(events.size(), 2u) << "button down and move: no filter, no drag";
    EXPECT_EQ(Platform().windowRect.left, before.left);
}

} // namespace
} // namespace engine::testing
