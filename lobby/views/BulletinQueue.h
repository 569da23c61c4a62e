// CBulletinQueue: the bulletin bar's queue of lines, an XML document with the root "bulletin"
// whose "lobby" and "room" elements hold "msg" lines. No windows; thread-safe.
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace lobbyviews
{

// What a slot of the bar shows: the line and its attributes. Attributes a line does not carry
// keep their earlier values.
struct BulletinSlot
{
    std::string text;  // code page 936 ("" for none)
    int iconId = -1;   // icon number, -1 for none
    int fontSize = 12; // points: 9, 12 or 13
    int color = 0;     // kept with the line; lines are drawn in white
    int event = -1;    // 0: a click does nothing
    int urlId = -1;    // the line's id for its page (urlid 48)
};

class CBulletinQueue
{
public:
    // Lines kept at most; merging more drops the oldest.
    static constexpr std::size_t kMaxLines = 500;
    // The largest text merged (a download is read up to this many bytes).
    static constexpr std::size_t kMaxText = 51200;

    CBulletinQueue();

    // Adds the lines of a bulletin XML text: the first "lobby" element of its root, else the
    // first "room" element. `convert` turns the texts from UTF-8 into code page 936 (the lobby
    // slot's downloads); `roomId` stands for a missing "roomID". False when the text does not
    // parse or has no such element.
    bool Merge(std::string_view xml, bool convert, int roomId);

    // Takes the next line for `slot` (0 "lobby" elements, 1 "room" elements) of the room
    // `roomId` (0: any) into `out`. Elements of other rooms and elements without lines are
    // removed on the way. `delay` gets the element's "delay" when it has one. False when
    // nothing is left (out.text empty, out.iconId -1).
    bool Next(int slot, int roomId, BulletinSlot& out, int* delay);

    [[nodiscard]] std::size_t LineCount() const;

private:
    void DropOldest();

    mutable std::mutex m_lock; // merges come from the HTTP threads and the lobby's modules
    TiXmlDocument m_doc;       // the queue
    TiXmlElement* m_root;      // "bulletin"
    std::size_t m_lines = 0;   // "msg" elements in the queue
};

} // namespace lobbyviews
