// Fuzz target: the bitmap-font and string-table file readers.
#include "gui/TextFileParsers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    int glyphs = 0;
    BitmapFontSink sink;
    sink.onBitmap = [](const std::string& name)
    {
        std::string path;
        return JoinBesideFile("fonts/font.fnt", name, 259, path);
    };
    sink.onChar = [&glyphs](const BitmapGlyphDef& g)
    {
        if (g.code >= 0 && g.code < 256)
            ++glyphs;
    };
    (void)ParseBitmapFontText(text, size, sink);

    // Both readers get the same bytes, so one input exercises both formats. The return values are
    // dropped because refusing malformed text is a normal outcome here.
    std::vector<TextTableEntry> entries;
    (void)ParseTextTableText(text, size, entries);
    for (const TextTableEntry& e : entries)
    {
        // The fuzzer notices a broken limit only if the process dies, hence the trap: 63 and 8191
        // still pass, 64 or 8192 stop the run.
        if (e.name.size() > 63 || e.text.size() > 8191)
            __builtin_trap();
    }
    return 0;
}
