// Fuzz target: particle description records, then a few frames of the emitter they describe.
#include "engine/testing/RecordingBackends.h"
#include "gui/ParticleDesc.h"
#include "gui/ParticleEmitter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool installed = []
    {
        engine::testing::InstallRecordingBackends();
        // One reference for the whole run, so the engine is not made and destroyed per input.
        return SkorvCreate(ENGINE_VERSION) != nullptr;
    }();
    (void)installed;
    engine::testing::ForgetRecordings(); // what earlier inputs made the engine do
    ParticleDesc desc;
    if (!ReadParticleDesc(data, size, desc))
        return 0;
    ParticleEmitter emitter(&desc);
    emitter.m_trackBox = true;
    emitter.FireAt(10, 20);
    for (int i = 0; i < 8; ++i)
    {
        emitter.MoveTo(static_cast<float>(i), static_cast<float>(2 * i), (i & 1) != 0);
        emitter.Update(0.05f);
    }
    BoundRect box;
    emitter.GetBoundingBox(&box);
    emitter.Stop(true);
    return 0;
}
