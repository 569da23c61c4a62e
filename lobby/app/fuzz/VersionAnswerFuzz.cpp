// The version answer as it comes off the wire: the signature trailer and the XML behind it.
#include "lobby/app/UpgradeCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)orvantis::VerifySignedAnswer(text, "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=");
    (void)orvantis::Base64Decode(text);
    if (const auto answer = orvantis::ParseVersionAnswer(text, size % 2 == 0))
        (void)answer->serverList.size();
    return 0;
}
