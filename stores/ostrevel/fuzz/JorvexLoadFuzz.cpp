// Fuzzes the configuration store's loader with and without a password.
#include "stores/ostrevel/JorvexConfig.h"

#include <cstddef>
#include <cstdint>

// Feeds the input to LoadBytes, first plain and then with a password, and reloads what SaveBytes
// makes of the result. The return values are dropped, so only a crash or a sanitizer report
// counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ostrevel::CJorvexConfig store;
    (void)store.LoadBytes(data, size, nullptr);
    char buffer[16];
    int length = sizeof buffer;
    (void)store.GetString(ostrevel::CJorvexConfig::kMarkerSection, ostrevel::CJorvexConfig::kMarkerKey,
                          buffer, &length);
    (void)store.GetInt("a", "b", 0);
    (void)store.GetFloat("a", "b", 0);
    (void)store.LoadBytes(data, size, "pw");
    // Never empty, since SaveBytes writes the marker even for an empty store.
    const auto bytes = store.SaveBytes(nullptr);
    (void)store.LoadBytes(bytes.data(), bytes.size(), nullptr);
    return 0;
}
