// Code page 936 texts at the edge of Qt windows.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace platform
{

// GBK bytes (up to the first NUL, when there is one) to a QString; bad bytes become U+FFFD.
[[nodiscard]] QString QStringFromGbk(std::string_view gbk);
// A NUL-terminated GBK text, or null, to a QString (null gives an empty string).
[[nodiscard]] QString QStringFromGbk(const char* gbk);
// A QString to GBK bytes; characters GBK lacks become '?'.
[[nodiscard]] std::string QStringToGbk(const QString& text);

} // namespace platform
