// Fuzz target: parses escape sequences and face codes, then splits and lays out what parsed.
#include "widgets/ColorString.h"

#include "engine/Skorv.h"
#include "engine/testing/RecordingBackends.h"
#include "gui/GfxFont.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace
{

// Drives the coloured text code with arbitrary bytes on recording engine backends: the input is
// parsed, split in three ways and drawn within a scene. The engine and font are built once, on the
// first input, and shared by later ones. The glyph source accepts any character with an empty
// outline, so layout runs without a font file.
class BlankGlyphs : public IGlyphSource
{
public:
    int GetAscent() const override { return 8; }
    bool GetGlyph(char16_t, GlyphFormat, GlyphOutline& out) override
    {
        out = GlyphOutline{};
        return true;
    }
};

struct Harness
{
    Harness()
    {
        engine::testing::InstallRecordingBackends();
        engine = SkorvCreate(ENGINE_VERSION);
        engine->SetBoolState(ES_SPLASH_LOGO, false);
        engine->SetBoolState(ES_SOUND_ON, false);
        (void)engine->Initiate();
        font = std::make_unique<GfxFont>(std::make_unique<BlankGlyphs>(), 12, false);
    }
    Skorv* engine = nullptr;
    std::unique_ptr<GfxFont> font;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    engine::testing::ForgetRecordings(); // the draws of earlier inputs
    if (size < 2)
        return 0;
    // The two bytes double as flags: a width of 5 also sets the first split's flag and a skip of
    // 5, and a height of 3 sets both height flags.
    const int width = data[0];
    const int height = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    ColorString s;
    s.Parse(text.c_str());
    s.ParseFaces(text.c_str(), 0xFF00FF00);
    ColorString first;
    ColorString second;
    SplitColorStringByWidth(&s, harness.font.get(), width, &first, &second, (width & 1) != 0);
    // Each split refills first and second, so the second string drawn below comes from the split
    // at '/'.
    SplitColorStringAt(&s, &first, &second, height);
    SplitColorStringAtChar(&s, &first, &second, '/', (height & 1) != 0);
    if (harness.engine->BeginScene(0))
    {
        DrawColorString(&s, harness.font.get(), 0, 0, width, height, true, (height & 2) != 0, 0xFFFFFFFF,
                        width & 7);
        DrawColorString(&second, harness.font.get(), 0, 0, width, 0, true, true, 0xFFFFFFFF, 0);
        harness.engine->PresentScene();
    }
    return 0;
}
