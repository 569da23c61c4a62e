// Code page 936 texts at the edge of Qt windows.
#include "platform/qt/QtText.h"

#include "platform/Text.h"

#include <cstring>

namespace platform
{

// Converts between GBK bytes and QString by way of UTF-16, lossy in both directions, so a bad
// character is replaced instead of failing the text; the pointer overload measures its text and
// forwards to the view one.
QString QStringFromGbk(std::string_view gbk)
{
    if (const auto nul = gbk.find('\0'); nul != std::string_view::npos)
        gbk = gbk.substr(0, nul);
    const auto utf16 = GbkToUtf16(gbk, Conversion::Lossy);
    if (!utf16)
        return {};
    return QString::fromUtf16(utf16->data(), static_cast<qsizetype>(utf16->size()));
}

QString QStringFromGbk(const char* gbk)
{
    return gbk ? QStringFromGbk(std::string_view(gbk, std::strlen(gbk))) : QString();
}

std::string QStringToGbk(const QString& text)
{
    // Borrows the QString's own buffer, which must outlive the conversion.
    const std::u16string_view utf16(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    return Utf16ToGbk(utf16, Conversion::Lossy).value_or(std::string());
}

} // namespace platform
