// The table rules the room settings dialog edits, and their file RoomConfig.xml: one element per
// game under the root, one element per setting with a "value" attribute.
#pragma once

#include <string>
#include <string_view>

namespace room
{

// The dialog's values; the defaults are those of a first run without a file.
struct RoomSetValues
{
    bool winRule = false;     // refuse players below `winRate`
    bool escapeRule = false;  // refuse players above `escapeRate`
    bool scoreRule = false;   // refuse players below `score`
    bool gapRule = false;     // refuse players further than `gap` in score
    bool sameIpRule = true;   // refuse players of the same address
    bool inOutTip = true;     // show users coming and going (no control: carried through)
    bool beanRule = false;    // refuse players below `bean`
    bool guestRule = false;   // refuse guests
    int winRate = 0;
    int escapeRate = 0;
    long score = 0;
    long gap = 0;
    long bean = 0;
    std::string password; // code page 936, at most 12 characters from the dialog
};

enum class RoomConfigRead
{
    Loaded,     // the file was read (elements missing from it left the values as they were)
    Missing,    // no file: the values are unchanged
    Unreadable, // a file that is not XML (or too big or too deep): the values are unchanged
};

// Reads the game's element of RoomConfig.xml at `path` into `values`; every setting present with
// a non-empty value replaces the member, the others stay.
[[nodiscard]] RoomConfigRead LoadRoomSetConfig(const std::string& path, const std::string& game,
                                               RoomSetValues& values);

// Writes the game's fourteen settings into the file, keeping the root (any name) and the other
// games' elements. A new file gets the root "RoomSet". An unreadable file is kept as
// "<path>.bak" before it is replaced. The file is written through a temporary file and a rename,
// mode 0600 (it holds the table password). False, logged, when it cannot be written or the game
// name is not a plain element name.
[[nodiscard]] bool SaveRoomSetConfig(const std::string& path, const std::string& game,
                                     const RoomSetValues& values);

// The number at the start of an edit's text ("9x" gives 9; no digits give 0), as the dialog reads
// its number edits. Values out of the type's range are clamped.
[[nodiscard]] long LeadingNumber(std::string_view text);

} // namespace room
