// CMurmeloFormat: how each kind of chat message becomes one HTML block (no window).
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo
{

// "#RRGGBB" of a 0x00BBGGRR colour.
[[nodiscard]] std::string ColourText(DWORD colour);
// Escapes & < > " ' in full (a name or text a player typed); blanks become &nbsp; when asked.
[[nodiscard]] std::string EscapeUserText(std::string_view text, bool blanks);

class CMurmeloFormat
{
public:
    // Appends the 42 emotion entries of `path` behind any earlier ones.
    void SetEmotionPath(std::string_view path);
    void SetMode(int mode) { m_mode = mode; }
    [[nodiscard]] int GetMode() const { return m_mode; }
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& Emotions() const
    {
        return m_emotions;
    }

    // The block of one message (code page 936 HTML), or empty when the kind adds nothing.
    [[nodiscard]] std::string Format(int kind, std::string_view from, std::string_view to,
                                     std::string_view text, DWORD colour) const;

private:
    [[nodiscard]] std::string PrepareText(int kind, std::string_view text, bool hasSender) const;

    std::string m_path;                                          // last emotion folder
    std::vector<std::pair<std::string, std::string>> m_emotions; // (code, HTML), in table order
    int m_mode = 1;                                              // 1 "user", 0 "userFe"
};

} // namespace murmelo
