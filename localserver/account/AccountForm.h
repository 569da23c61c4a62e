// The account service's request forms: strict parsing of "application/x-www-form-urlencoded".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace localserver
{

// Limits of one form.
inline constexpr std::size_t kMaxFormBytes = 4096;
inline constexpr std::size_t kMaxFormPairs = 16;

// A decoded form: name and value pairs in the order sent.
class CAccountForm
{
public:
    // Parses `body`: pairs joined by '&', '=' between name and value, '+' a blank, "%XX" a byte.
    // Nothing for a body over kMaxFormBytes, more than kMaxFormPairs pairs, a pair without '=',
    // an empty or repeated name, a broken escape, a decoded text that is not UTF-8 or that holds
    // a control character (tab and line breaks included). The value of the field named
    // `checkedElsewhere` (when not empty) is kept as decoded, whatever its bytes: its own rule
    // refuses it with its own words (the nickname's).
    [[nodiscard]] static std::optional<CAccountForm> Parse(std::string_view body,
                                                           std::string_view checkedElsewhere = {});

    // The value of `name`, or null.
    [[nodiscard]] const std::string* Find(std::string_view name) const;
    // The value of `name`, or "" when absent.
    [[nodiscard]] std::string Get(std::string_view name) const;
    // The value of `name` read as a decimal int (an optional '-', 1 to 9 digits); nothing when
    // absent or not such a number.
    [[nodiscard]] std::optional<int> GetInt(std::string_view name) const;

    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& Pairs() const { return m_pairs; }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs; // decoded, in order
};

// True when `text` is well-formed UTF-8 without control characters (below 0x20 and 0x7F).
[[nodiscard]] bool IsCleanUtf8(std::string_view text);

// Percent-encodes `text` for a form or a query: letters, digits and "-._~" stay, the rest is "%XX".
[[nodiscard]] std::string FormEscape(std::string_view text);

} // namespace localserver
