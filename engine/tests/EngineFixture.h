// A fixture that runs the real engine object on the recording backends.
#pragma once

#include "engine/EngineMessages.h"
#include "engine/Skorv.h"
#include "engine/Skorv_Impl.h"
#include "engine/testing/RecordingBackends.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace engine::testing
{

// Callbacks are plain function pointers: each test sets the std::function it needs.
struct Hooks
{
    static inline std::function<bool()> frame;
    static inline std::function<bool()> render;
    static inline std::function<bool()> close;
    static inline std::function<void(int, int, bool)> timer;
    static bool Frame() { return frame ? frame() : true; }
    static bool Render() { return render ? render() : false; }
    static bool Close() { return close ? close() : true; }
    static void Timer(int id, int remaining, bool countdown)
    {
        if (timer)
            timer(id, remaining, countdown);
    }
    static void Reset()
    {
        frame = nullptr;
        render = nullptr;
        close = nullptr;
        timer = nullptr;
    }
};

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Hooks::Reset();
        InstallRecordingBackends();
        m_engine = SkorvCreate(ENGINE_VERSION);
        ASSERT_NE(m_engine, nullptr);
        m_impl = static_cast<Skorv_Impl*>(m_engine);
        m_engine->SetBoolState(ES_SPLASH_LOGO, false);
        m_engine->SetBoolState(ES_WINDOW_MODE, true);
    }
    void TearDown() override
    {
        if (m_engine != nullptr)
            m_engine->Release();
        EXPECT_EQ(Skorv_Impl::Instance(), nullptr);
        Hooks::Reset();
    }
    // Opens the window and the device.
    void Initiate() { ASSERT_TRUE(m_engine->Initiate()) << m_engine->GetErrorText(); }
    // Runs the loop until the frame hook returns true.
    void Run(std::function<bool()> frame)
    {
        Hooks::frame = std::move(frame);
        m_engine->SetCallbackState(ES_FRAME_CALLBACK, &Hooks::Frame);
        ASSERT_TRUE(m_engine->Start());
    }
    RecordingPlatformBackend& Platform() { return *RecordedPlatform(); }
    RecordingRenderBackend& Render() { return *RecordedRender(); }

    Skorv* m_engine = nullptr;
    Skorv_Impl* m_impl = nullptr;
};

} // namespace engine::testing
