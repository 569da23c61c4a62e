// Texts of the game are written in UTF-8 here and reach the frame, the chat box and the forms in
// code page 936.
#pragma once

#include "platform/Text.h"

#include <string>

namespace land_client
{

inline std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8 ? utf8 : "").value_or(utf8 ? utf8 : "");
}

} // namespace land_client
