// String table loading and lookup.
#include "gui/TextTable.h"

#include <cstring>

// Reads a string table through the engine, keeps its parsed entries and looks names up among them.
TextTable::TextTable(const char* fileName)
{
    if (!m_engine || !fileName)
        return;
    DWORD size = 0;
    void* data = m_engine->ReadResource(fileName, &size);
    if (!data)
        return;
    if (!ParseTextTableText(static_cast<const char*>(data), size, m_entries))
        m_engine->WriteLog("String table %s has incorrect format.", fileName);
    // The entries hold their own strings, so the buffer can go.
    m_engine->FreeResourceBuffer(data);
}

const char* TextTable::GetString(const char* name) const
{
    if (!name)
        return nullptr;
    // Searching backwards makes the later of two equal names win.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
    {
        if (it->name == name)
            return it->text.c_str();
    }
    return nullptr;
}
