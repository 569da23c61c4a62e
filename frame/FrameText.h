// Formatting of the frame's code-page-936 texts.
#pragma once

#include <string>

namespace TXR
{

// printf into a string, with the format written in UTF-8 in the source and converted to code
// page 936 first; the arguments are code-page-936 texts and numbers.
[[nodiscard]] std::string FormatGbk(const char* utf8Format, ...) __attribute__((format(printf, 1, 2)));

} // namespace TXR
