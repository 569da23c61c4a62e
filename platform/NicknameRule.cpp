// The nickname rule.
#include "platform/NicknameRule.h"

#include "platform/Text.h"

namespace platform
{

// Trims the blanks around a typed name, then checks what is left and returns it still in UTF-8.
// The code page 936 copy serves only to prove that each character converts and to count bytes.
std::optional<std::string> KeptNickname(std::string_view typed, const char** refusal)
{
    static constexpr std::string_view kWide = "\xE3\x80\x80"; // U+3000
    // Repeats until a pass removes nothing, since the two blanks can alternate: U+3000 followed by
    // a space needs a second pass for the space.
    for (bool trimmed = true; trimmed;)
    {
        trimmed = false;
        for (const std::string_view blank : {std::string_view(" "), kWide})
        {
            for (; typed.starts_with(blank); trimmed = true)
                typed.remove_prefix(blank.size());
            for (; typed.ends_with(blank); trimmed = true)
                typed.remove_suffix(blank.size());
        }
    }
    const auto refuse = [refusal](const char* words) -> std::optional<std::string>
    {
        if (refusal)
            *refusal = words;
        return std::nullopt;
    };
    bool clean = true;
    for (std::size_t i = 0; i < typed.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(typed[i]);
        const bool c1 = c == 0xC2 && i + 1 < typed.size() && static_cast<unsigned char>(typed[i + 1]) < 0xA0;
        if (c < 0x20 || c == 0x7F || c1) // control characters, the C1 ones (U+0080..U+009F) too
            clean = false;
    }
    const std::optional<std::string> gbk = clean ? Utf8ToGbk(typed) : std::nullopt;
    if (!gbk)
        return refuse(kNicknameCharacterRefusal);
    // Counts converted bytes: one Chinese character (2) passes, one ASCII letter (1) does not.
    if (gbk->size() < kMinNicknameBytes || gbk->size() > kMaxNicknameBytes)
        return refuse(kNicknameLengthRefusal);
    return std::string(typed);
}

} // namespace platform
