// Parses any bytes as an ini file: the bytes must come back unchanged, and edits must stay readable.
#include "platform/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::IniDocument doc(text);
    if (doc.Serialize() != text)
        std::abort();
    // Every name is listed; lookups (each a pass over the file) only for the first few.
    for (const auto& section : doc.SectionNames())
    {
        const auto keys = doc.KeyNames(section);
        for (std::size_t i = 0; i < keys.size() && i < 64; ++i)
            (void)doc.GetInt(section, keys[i], 7);
    }
    if (doc.Set("Fuzz", "key", "value") && doc.Get("Fuzz", "key") != "value")
        std::abort();
    doc.DeleteSection("Fuzz");
    return 0;
}
