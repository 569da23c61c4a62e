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
    for (const auto& section : doc.SectionNames())
        for (const auto& key : doc.KeyNames(section))
            (void)doc.GetInt(section, key, 7);
    if (doc.Set("Fuzz", "key", "value") && doc.Get("Fuzz", "key") != "value")
        std::abort();
    doc.DeleteSection("Fuzz");
    return 0;
}
