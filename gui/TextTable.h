// Name-to-text table read from a "[STRINGTABLE]" file.
#pragma once

#include "gui/EngineRef.h"
#include "gui/TextFileParsers.h"

#include <vector>

class TextTable
{
public:
    // Reads the file through the engine; a missing file gives an empty table, a malformed one
    // keeps the entries read before the fault and logs the file name.
    explicit TextTable(const char* fileName);
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;

    // The text of the last entry of that name in the file, or null. Valid while the table lives.
    [[nodiscard]] const char* GetString(const char* name) const;

private:
    EngineRef m_engine;                    // engine reference held by the table
    std::vector<TextTableEntry> m_entries; // entries in file order
};
