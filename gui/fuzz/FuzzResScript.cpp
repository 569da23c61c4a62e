// Fuzz target: resource scripts through the tokenizer and parser into the manager's lists.
#include "engine/testing/RecordingBackends.h"
#include "gui/ResManager.h"
#include "gui/ResScriptLexer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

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
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Includes name files on this machine; reading them is not the parser's business here.
    if (text.find("Include") != std::string_view::npos)
        return 0;

    ResScriptLexer lexer(text.data(), text.size(), "fuzz.res");
    for (int i = 0; i < 100000 && lexer.Next() != ResToken::End; ++i)
    {
        (void)lexer.TokenHex();
        (void)lexer.TokenFloat();
    }

    ResManager manager;
    manager.AddScriptText("fuzz.res", text.data(), text.size());
    for (int type = 0; type < RES_TYPE_COUNT; ++type)
        (void)manager.CountDesc(type);
    (void)manager.FindDesc(RES_SPRITE, "a");
    return 0;
}
