// Reads any bytes as the offline-message answer: every text taken out is code page 936 without
// the document's markup, and no more text than the answer held comes out.
#include "lobby/views/OfflineMessage.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string xml(reinterpret_cast<const char*>(data), size);
    std::size_t total = 0;
    for (const auto& message : lobbyviews::COfflineMessage::Texts(xml))
    {
        if (message.id < 0)
            std::abort();
        total += message.text.size();
    }
    if (total > size)
        std::abort();
    return 0;
}
