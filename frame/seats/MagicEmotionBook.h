// The magic emotions the player owns, as the picker shows them: the room's list, the order of
// the ten images, which emotions are usable, their files and the tip of each.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TXR
{

// One record of the room's magic list (3/6), 56 bytes little-endian: DWORD emotion id @0,
// DWORD @4 (not read), int64 usable-until @8 in milliseconds of the machine's monotonic clock,
// WORD count @16, char[32] name @18 (zero-terminated within the field), bytes 50..55 not read.
struct MagicEmotionRecord
{
    DWORD id = 0;
    std::int64_t usableUntil = 0;
    WORD count = 0;
    std::string name; // code page 936
};
inline constexpr std::size_t kMagicRecordSize = 56;

// Reads the room's list. False (and out empty) unless size is a non-zero multiple of 56.
[[nodiscard]] bool ReadMagicEmotionList(const void* data, std::size_t size, std::vector<MagicEmotionRecord>& out);

struct MagicEmotionEntry
{
    DWORD id = 0;
    std::int64_t usableUntil = 0;
    WORD count = 0;
    std::string name;
    bool complete = false; // all five files exist and the picture is loaded
};

// The files of one emotion below the magic-face folder.
struct MagicEmotionFiles
{
    std::string picture;                    // list/<id>.png: usable and expired frames side by side
    std::vector<std::string> animations;    // Male and FeMale source and target animations
};
[[nodiscard]] MagicEmotionFiles MagicEmotionFilesOf(const std::string& folder, DWORD id);

// What a click on an emotion does.
enum class MagicClick
{
    None,    // no complete emotion there
    Target,  // usable: targeting starts with its id
    OpenShop // expired: the shop page opens
};

// What is left of a usable emotion, as its tip shows it (code page 936): "剩2天3小时" from a day on
// (only the days from ten days on), "剩5小时20分" from an hour on, else "剩N分"; whole units left,
// the last minute shown as one.
[[nodiscard]] std::string MagicTimeLeftText(std::int64_t leftMs);

class MagicEmotionBook
{
public:
    static constexpr int kEmotionCount = 10;
    static constexpr DWORD kFirstId = 201;

    // now gives the monotonic clock in milliseconds; exists tells whether a file exists.
    MagicEmotionBook(std::string folder, std::function<std::int64_t()> now,
                     std::function<bool(const std::string&)> exists);

    [[nodiscard]] const std::vector<MagicEmotionEntry>& Entries() const { return m_entries; }
    [[nodiscard]] bool IsUsable(const MagicEmotionEntry& e) const { return e.usableUntil > m_now(); }

    // The room's list: known ids take the values, every entry becomes incomplete, the list is
    // sorted (usable first, then by id) and the files are tested again.
    void ApplyList(const std::vector<MagicEmotionRecord>& records);

    // Tests the files of incomplete entries; returns the indexes that became complete. With
    // throttled set, runs at most once per second of the clock (an empty result otherwise).
    std::vector<int> TestFiles(bool throttled);
    [[nodiscard]] bool AllComplete() const;

    // The tip of an image (code page 936), empty for an incomplete or unknown one: a usable
    // emotion's name with the time left, else the way to the shop.
    [[nodiscard]] std::string TipText(int index) const;
    [[nodiscard]] MagicClick Click(int index) const;
    // The name of an emotion id, or null when the list does not hold it.
    [[nodiscard]] const char* NameOf(DWORD id) const;

private:
    std::string m_folder;
    std::function<std::int64_t()> m_now;
    std::function<bool(const std::string&)> m_exists;
    std::vector<MagicEmotionEntry> m_entries;
    std::int64_t m_lastTest = 0;
    bool m_tested = false;
};

} // namespace TXR
