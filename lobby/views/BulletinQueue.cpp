// The bulletin queue.
#include "lobby/views/BulletinQueue.h"

#include "platform/Text.h"
#include "platform/XmlRead.h"

#include <charconv>
#include <cstring>

namespace lobbyviews
{

namespace
{

// Merge copies these attributes and drops others. A new one has to be added here and read in Next.
constexpr const char* kMsgAttributes[] = {"font", "color", "event", "iconid", "text", "urlid"};

const char* AttributeOr(const TiXmlElement* e, const char* name, const char* def)
{
    const char* value = e->Attribute(name);
    return value ? value : def;
}

// A decimal attribute; false when missing or not a number.
bool IntAttribute(const TiXmlElement* e, const char* name, int& out)
{
    const char* value = e->Attribute(name);
    if (!value)
        return false;
    // from_chars stops at the first character that does not fit: "12px" gives 12, while "+5" and "
    // 5" fail. On failure out is untouched, which is how a slot keeps its earlier value.
    const std::size_t length = std::strlen(value);
    int v = 0;
    const auto [end, ec] = std::from_chars(value, value + length, v);
    if (ec != std::errc() || end == value)
        return false;
    out = v;
    return true;
}

std::size_t CountMsgs(const TiXmlElement* e)
{
    std::size_t n = 0;
    for (const TiXmlElement* m = e->FirstChildElement("msg"); m; m = m->NextSiblingElement("msg"))
        ++n;
    return n;
}

} // namespace

CBulletinQueue::CBulletinQueue()
{
    // The document owns the linked element and frees it, so m_root stays valid as long as the
    // queue does.
    m_root = static_cast<TiXmlElement*>(m_doc.LinkEndChild(new TiXmlElement("bulletin")));
}

std::size_t CBulletinQueue::LineCount() const
{
    std::lock_guard lock(m_lock);
    return m_lines;
}

bool CBulletinQueue::Merge(std::string_view xml, bool convert, int roomId)
{
    if (xml.size() > kMaxText)
        xml = xml.substr(0, kMaxText);
    const std::string text(xml);
    TiXmlDocument doc;
    std::string error;
    if (!platform::ParseXmlText(doc, text.c_str(), TIXML_ENCODING_UTF8, error))
        return false;
    const TiXmlElement* root = doc.RootElement();
    if (!root)
        return false;
    const TiXmlElement* a = root->FirstChildElement("lobby");
    if (!a)
        a = root->FirstChildElement("room");
    if (!a)
        return false;
    const std::string tag = a->Value();
    const std::string roomText = std::to_string(roomId);

    // Parsing is done by now, on a local document, so the lock is held only while the queue
    // changes.
    std::lock_guard lock(m_lock);
    TiXmlElement* target = m_root->FirstChildElement(tag.c_str());
    const auto makeElement = [&]
    {
        auto* e = new TiXmlElement(tag.c_str());
        e->SetAttribute("ver", AttributeOr(a, "ver", ""));
        e->SetAttribute("delay", AttributeOr(a, "delay", ""));
        e->SetAttribute("roomID", AttributeOr(a, "roomID", roomText.c_str()));
        return static_cast<TiXmlElement*>(m_root->LinkEndChild(e));
    };
    if (!target)
        target = makeElement();
    // Only the first queued element of the tag is compared. With "ver" 1 queued, a text with "ver"
    // 2 opens a second element at the end.
    if (std::strcmp(AttributeOr(a, "ver", ""), AttributeOr(target, "ver", "")) != 0 ||
        std::strcmp(AttributeOr(a, "delay", ""), AttributeOr(target, "delay", "")) != 0)
        target = makeElement();
    for (const TiXmlElement* m = a->FirstChildElement("msg"); m; m = m->NextSiblingElement("msg"))
    {
        auto* copy = new TiXmlElement("msg");
        for (const char* name : kMsgAttributes)
        {
            const char* value = m->Attribute(name);
            if (!value)
                continue;
            // A text that cannot be converted becomes "", but the attribute still exists, so Next
            // hands it out as an empty line.
            if (convert && std::strcmp(name, "text") == 0)
                copy->SetAttribute(name, platform::Utf8ToGbk(value, platform::Conversion::Lossy).value_or("").c_str());
            else
                copy->SetAttribute(name, value);
        }
        target->LinkEndChild(copy);
        ++m_lines;
    }
    // With 498 lines queued and 5 merged, the count is 503 and three are dropped from the front.
    while (m_lines > kMaxLines)
        DropOldest();
    return true;
}

void CBulletinQueue::DropOldest()
{
    // Called with m_lock held; locking here would deadlock, as the mutex is not recursive. Oldest
    // means first in document order.
    for (TiXmlElement* e = m_root->FirstChildElement(); e; e = e->NextSiblingElement())
    {
        if (TiXmlElement* m = e->FirstChildElement("msg"))
        {
            e->RemoveChild(m);
            --m_lines;
            return;
        }
    }
    // No line was found, so the count is set to match; Merge's loop then ends.
    m_lines = 0;
}

bool CBulletinQueue::Next(int slot, int roomId, BulletinSlot& out, int* delay)
{
    out.text.clear();
    out.iconId = -1;
    const char* tag = slot == 0 ? "lobby" : "room";
    std::lock_guard lock(m_lock);
    bool again = true;
    // Removing an element deletes it, and its sibling pointer with it, so the search starts over
    // from the first element after each removal.
    while (again)
    {
        again = false;
        for (TiXmlElement* e = m_root->FirstChildElement(tag); e; e = e->NextSiblingElement(tag))
        {
            int elementRoom = 0;
            // Room 0 takes any element. For another room, a missing or non-numeric "roomID" counts
            // as a different room.
            const bool ours = roomId == 0 || (IntAttribute(e, "roomID", elementRoom) && elementRoom == roomId);
            if (ours)
            {
                int period = 0;
                if (delay && IntAttribute(e, "delay", period))
                    *delay = period;
                for (TiXmlElement* m = e->FirstChildElement("msg"); m; m = m->NextSiblingElement("msg"))
                {
                    IntAttribute(m, "iconid", out.iconId);
                    int font = 0;
                    // A missing "font" keeps the slot's size. 1 gives 9 points, 3 gives 13, and
                    // anything else, even a value that is not a number, gives 12.
                    if (IntAttribute(m, "font", font) || m->Attribute("font"))
                        out.fontSize = font == 1 ? 9 : font == 3 ? 13 : 12;
                    IntAttribute(m, "color", out.color);
                    IntAttribute(m, "event", out.event);
                    IntAttribute(m, "urlid", out.urlId);
                    // A line without "text" is passed over, though its other attributes are
                    // already in out.
                    if (const char* text = m->Attribute("text"))
                    {
                        out.text = text;
                        m_lines -= CountMsgs(e) > 0 ? 1 : 0;
                        // The text was copied above, since removing the line frees the string it
                        // points to. The element stays, even when empty, until a later call.
                        e->RemoveChild(m);
                        return true;
                    }
                }
            }
            // An element of another room, or one without a line, leaves the queue.
            m_lines -= CountMsgs(e);
            // The lines are subtracted before this, because the removal deletes them along with
            // the element.
            m_root->RemoveChild(e);
            again = true;
            break;
        }
    }
    return false;
}

} // namespace lobbyviews
