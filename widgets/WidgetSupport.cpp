// Small helpers shared by the widget classes.
#include "widgets/WidgetSupport.h"

#include "engine/Skorv.h"
#include "gui/Plessor.h"
#include "gui/ResManager.h"
#include "gui/XmlElement.h"
#include "platform/Text.h"

namespace widgets
{

// Null-tolerant helpers that look up sprites, read layout attributes, convert text and report the
// view size, so widget code need not check for a manager, element or engine first. Failure comes
// back as null, false, an untouched output, an empty string or 0.
SkorvSprite* FindSprite(const char* name)
{
    if (!name)
        return nullptr;
    Plessor* gui = CreateGUI();
    ResManager* resources = gui ? gui->GetResourceManager() : nullptr;
    return resources ? resources->FindSprite(name) : nullptr;
}

void ReadFlag(const XmlElement* e, const char* name, bool* out)
{
    int value = 0;
    if (e && e->GetInt(name, &value))
        *out = value != 0;
}

bool ReadColor(const XmlElement* e, const char* name, DWORD* out)
{
    int value = 0;
    // On failure out keeps its value, so a caller can preset a default. An attribute of 255 gives
    // 0xFF0000FF.
    if (!e || !e->GetInt(name, &value))
        return false;
    *out = static_cast<DWORD>(value) | 0xFF000000u;
    return true;
}

std::u16string ToWide(std::string_view gbk)
{
    return platform::GbkToUtf16(gbk, platform::Conversion::Lossy).value_or(std::u16string());
}

std::string ToAnsi(std::u16string_view wide)
{
    return platform::Utf16ToGbk(wide, platform::Conversion::Lossy).value_or(std::string());
}

int ViewWidth(Skorv* engine)
{
    return engine ? engine->GetIntState(ES_VIEW_WIDTH) : 0;
}

int ViewHeight(Skorv* engine)
{
    return engine ? engine->GetIntState(ES_VIEW_HEIGHT) : 0;
}

} // namespace widgets
