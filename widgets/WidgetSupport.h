// Small helpers shared by the widget classes: sprite lookup, layout attributes, text conversion.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <string_view>

class SkorvSprite;
class XmlElement;
class Skorv;

namespace widgets
{

// The sprite of that name in the GUI manager's resource manager; null when there is no manager,
// no name or no such sprite.
[[nodiscard]] SkorvSprite* FindSprite(const char* name);

// Reads a flag attribute (non-zero = true); out is untouched when the attribute is missing.
void ReadFlag(const XmlElement* e, const char* name, bool* out);
// Reads a decimal colour attribute and gives it a full alpha byte; false when missing.
[[nodiscard]] bool ReadColor(const XmlElement* e, const char* name, DWORD* out);

// Code page 936 bytes to UTF-16; bytes that do not convert become U+FFFD.
[[nodiscard]] std::u16string ToWide(std::string_view gbk);
// UTF-16 to code page 936; characters GBK lacks become '?'.
[[nodiscard]] std::string ToAnsi(std::u16string_view wide);

// View size of the engine (ES_VIEW_WIDTH, ES_VIEW_HEIGHT); 0 without an engine.
[[nodiscard]] int ViewWidth(Skorv* engine);
[[nodiscard]] int ViewHeight(Skorv* engine);

} // namespace widgets
