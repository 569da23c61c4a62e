// The award diploma and the match certificate: reading the diploma record and its texts.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace TXR
{

inline constexpr std::size_t kDiplomaRecordMax = 2048; // bytes of a record that are used
inline constexpr std::size_t kDiplomaContentMax = 251; // bytes of the content text shown
inline constexpr std::size_t kDiplomaPrizeMax = 27;    // bytes of one prize text shown
inline constexpr std::size_t kDiplomaPrizeSlots = 3;   // prize lines of the layout

enum class DiplomaKind : WORD
{
    Award = 1,
    Certificate = 2,
};

// What the dialog shows; texts are code page 936.
struct DiplomaContent
{
    WORD kind = 0; // DiplomaKind, or another value that shows nothing
    int year = 0;
    int month = 0;
    int day = 0;
    std::string date;                // "2012-02-21"
    std::string content;             // four spaces and the content text
    std::vector<std::string> prizes; // four spaces and each prize text (awards only)
    bool complete = true;            // false when the prize list runs past the record
};

// Reads a diploma record: [WORD kind][2][DWORD yyyymmddhh][4][BYTE L][L bytes][BYTE P]
// then for an award P times [BYTE M][M bytes]. Nothing when the record is shorter than its
// head and content text. A prize list cut short keeps the prizes before the cut and marks the
// content incomplete.
[[nodiscard]] std::optional<DiplomaContent> ReadDiploma(const void* data, std::size_t size);

// The date text of a yyyymmddhh value: "%d-%d-%d", the month padded to two digits.
[[nodiscard]] std::string DiplomaDate(DWORD value, int* year = nullptr, int* month = nullptr,
                                      int* day = nullptr);

} // namespace TXR
