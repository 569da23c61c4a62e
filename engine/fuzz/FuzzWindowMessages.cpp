// Feeds arbitrary window messages and image bytes to the engine core on recording backends:
// whatever arrives, nothing may crash or read out of bounds.
#include "engine/EngineMessages.h"
#include "engine/ImageCodec.h"
#include "engine/Skorv_Impl.h"
#include "engine/testing/RecordingBackends.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Skorv* engineObject = []
    {
        engine::testing::InstallRecordingBackends();
        Skorv* e = SkorvCreate(ENGINE_VERSION);
        e->SetBoolState(ES_SPLASH_LOGO, false);
        e->SetBoolState(ES_WINDOW_MODE, true);
        (void)e->Initiate();
        return e;
    }();
    auto* impl = static_cast<Skorv_Impl*>(engineObject);
    engine::testing::ForgetRecordings(); // what earlier inputs made the engine do

    if (size > 1 && data[0] == 0xFF)
    {
        // The rest is an image file.
        const EngineTexture tex = engineObject->LoadTexture(reinterpret_cast<const char*>(data + 1),
                                                            static_cast<DWORD>(size - 1), false, 0);
        engineObject->FreeTexture(tex);
        return 0;
    }
    // Records of 12 bytes: message (low 10 bits), wParam, lParam.
    for (std::size_t at = 0; at + 12 <= size; at += 12)
    {
        std::uint32_t msg = 0;
        std::uint32_t w = 0;
        std::int32_t l = 0;
        std::memcpy(&msg, data + at, 4);
        std::memcpy(&w, data + at + 4, 4);
        std::memcpy(&l, data + at + 8, 4);
        msg &= 0x3FF;
        if (msg == WM_SYSKEYDOWN && (w == static_cast<std::uint32_t>(VK_F4)))
            continue; // a close request would end the engine's window
        impl->WindowProc(msg, w, l);
    }
    EngineInputEvent e{};
    while (engineObject->PopInputEvent(&e))
    {
    }
    return 0;
}
