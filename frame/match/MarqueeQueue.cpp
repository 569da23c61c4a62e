// The marquee banner's items, fragment assembly and per-frame movement.
#include "frame/match/MarqueeQueue.h"

#include "frame/FrameText.h"
#include "platform/ByteReader.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/XmlRead.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace TXR
{

namespace
{

std::string CutText(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    return std::string(platform::GbkCut(text, kMarqueeTextMax));
}

// Reads leading digits and gives 0 when there are none. The wide type lets a colour such as
// 4294967295 reach its DWORD cast intact.
long long Decimal(const char* value)
{
    return std::strtoll(value, nullptr, 10);
}

} // namespace

MarqueeQueue::MarqueeQueue(MarqueeSettings settings, MeasureText measure)
    : m_settings(settings), m_measure(std::move(measure))
{
    m_x = static_cast<float>(m_settings.formWidth);
    m_pause = static_cast<float>(m_settings.delayMs) * 0.001f;
}

// Task colours are made opaque here. Lines already queued keep the size and colour they were added
// with, but the new pause applies at once, even to an item on show.
void MarqueeQueue::ApplySettings(const MarqueeSettings& settings)
{
    m_settings = settings;
    m_settings.taskColour |= 0xFF000000u;
    m_pause = static_cast<float>(m_settings.delayMs) * 0.001f;
}

// A count of 1 means one showing is owed; EndItem takes it away and Update passes over items at 0.
void MarqueeQueue::AddTaskText(const std::string& text, int id)
{
    MarqueeItem item;
    item.id = id;
    item.mode = kMarqueeRollMode;
    item.size = m_settings.taskFontSize;
    item.colour = m_settings.taskColour;
    item.text = CutText(text);
    item.count = 1;
    m_tasks.push_back(std::move(item));
}

// The head is 12 bytes: [BYTE mode][1][BYTE size][1][DWORD colour][WORD page][WORD n], then n
// bytes of text. The item is built only after all reads succeed, so a refused record leaves the
// queue as it was.
bool MarqueeQueue::AddAwardNotice(const void* record, std::size_t size)
{
    platform::ByteReader in(record, size);
    BYTE mode = 0;
    BYTE size8 = 0;
    DWORD colour = 0;
    WORD page = 0;
    WORD textSize = 0;
    std::span<const std::uint8_t> text;
    if (!in.ReadU8(mode) || !in.Skip(1) || !in.ReadU8(size8) || !in.Skip(1) || !in.ReadU32LE(colour) ||
        !in.ReadU16LE(page) || !in.ReadU16LE(textSize) || !in.ReadSpan(text, textSize))
    {
        LAND_LOG(platform::LogLevel::Warning, "frame", "marquee: award record refused (%zu bytes)", size);
        return false;
    }
    MarqueeItem item;
    item.mode = mode;
    item.size = size8;
    item.colour = colour;
    item.page = page;
    item.text = CutText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    item.count = 1;
    m_notices.push_back(std::move(item));
    return true;
}

void MarqueeQueue::ResetAssembly()
{
    m_assembly.clear();
    m_lastFragment = -1;
}

// Joins the numbered pieces of one notice, counted from 0, and parses it when the last arrives.
// Each piece is [WORD number][WORD count][DWORD length] and its bytes.
FragmentResult MarqueeQueue::AddNoticeFragment(const void* record, std::size_t size)
{
    platform::ByteReader in(record, size);
    WORD number = 0;
    WORD count = 0;
    DWORD length = 0;
    if (!in.ReadU16LE(number) || !in.ReadU16LE(count) || !in.ReadU32LE(length) || count == 0 ||
        number >= count)
    {
        LAND_LOG(platform::LogLevel::Warning, "frame", "marquee: fragment head refused (%zu bytes)", size);
        return FragmentResult::Refused;
    }
    // A piece out of order is refused but the assembly is kept: after piece 0, piece 2 is refused
    // and piece 1 is still taken.
    if (number != 0 && number != m_lastFragment + 1)
        return FragmentResult::Refused;
    if (number == 0)
        ResetAssembly();
    std::span<const std::uint8_t> data;
    if (!in.ReadSpan(data, length) || m_assembly.size() + data.size() > kMarqueeAssembly)
    {
        LAND_LOG(platform::LogLevel::Warning, "frame",
                 "marquee: fragment %u of %u dropped (length %u, %zu bytes)", number, count, length, size);
        // The whole notice is given up, not just this piece. With m_lastFragment back at -1, only
        // a piece 0 is accepted next.
        ResetAssembly();
        return FragmentResult::Dropped;
    }
    m_assembly.insert(m_assembly.end(), data.begin(), data.end());
    m_lastFragment = number;
    if (number + 1 != count)
        return FragmentResult::Taken;
    std::vector<char> notice;
    notice.swap(m_assembly);
    ResetAssembly();
    (void)ParseNotice(notice.data(), notice.size());
    // Completed says that the pieces were joined; a notice that fails to parse gives the same
    // result.
    return FragmentResult::Completed;
}

bool MarqueeQueue::ParseNotice(const char* xml, std::size_t size)
{
    // TinyXML wants a terminated text; the notice may hold anything, NULs included.
    std::string text(xml, size);
    text.resize(std::strlen(text.c_str()));
    TiXmlDocument document;
    std::string error;
    if (!platform::ParseXmlText(document, text.c_str(), TIXML_ENCODING_LEGACY, error))
    {
        LAND_LOG(platform::LogLevel::Warning, "frame", "marquee: notice of %zu bytes refused: %s", size,
                 error.c_str());
        return false;
    }
    const TiXmlElement* root = document.RootElement();
    const TiXmlElement* room = root ? root->FirstChildElement("room") : nullptr;
    if (!room)
        return false;
    // m_template outlives the loop and the call, so a msg without an attribute takes the value of
    // the last one that had it.
    for (const TiXmlElement* msg = room->FirstChildElement("msg"); msg; msg = msg->NextSiblingElement("msg"))
    {
        if (const char* font = msg->Attribute("font"))
        {
            const long long f = Decimal(font);
            m_template.size = f == 0 ? 12 : f == 1 ? 14 : 16;
        }
        if (const char* v = msg->Attribute("event"))
            m_template.event = static_cast<int>(Decimal(v));
        if (const char* v = msg->Attribute("color"))
            m_template.colour = static_cast<DWORD>(Decimal(v));
        if (const char* v = msg->Attribute("iconid"))
            m_template.mode = static_cast<int>(Decimal(v));
        if (const char* v = msg->Attribute("urlid"))
            m_template.page = static_cast<int>(Decimal(v));
        const char* body = msg->Attribute("text");
        if (!body)
        {
            // A msg without text clears the inherited values and ends the list; the items before
            // it stay queued.
            m_template = MarqueeItem{};
            break;
        }
        m_template.text = CutText(body);
        MarqueeItem item = m_template;
        item.count = 1;
        m_notices.push_back(std::move(item));
    }
    return true;
}

// Puts the first task line up for another showing, or a "no task" line, marked by id -1, when the
// task forms are empty. While an item is on show nothing changes.
void MarqueeQueue::ShowTaskNotice(bool hasTaskForms, bool taskFormsEmpty)
{
    if (m_busy)
        return;
    if (hasTaskForms && taskFormsEmpty)
    {
        if (m_tasks.empty() || m_tasks.front().id != -1)
        {
            m_tasks.clear();
            // Both pointers may refer to an item that clear() has just destroyed.
            m_current = nullptr;
            m_view.item = nullptr;
            AddTaskText(FormatGbk("您当前没有任务信息."), -1);
        }
        else
            m_tasks.front().count = 1;
        return;
    }
    if (!m_tasks.empty())
        m_tasks.front().count = 1;
}

void MarqueeQueue::ShowTaskLine(const std::string& text, int id)
{
    // Stored lines are already cut, so the new one must be cut before it is compared with them.
    const std::string line = CutText(text);
    bool waiting = false;
    for (auto it = m_tasks.begin(); it != m_tasks.end();)
    {
        const bool onShow = m_busy && &*it == m_current;
        // Lines still owed a showing and the one on show are kept; the spent ones are erased. A
        // kept line with the same id and text stops a second copy from being added.
        if (it->count > 0 || onShow)
        {
            waiting = waiting || (it->id == id && it->text == line);
            ++it;
            continue;
        }
        if (&*it == m_current)
            m_current = nullptr;
        if (&*it == m_view.item)
            m_view.item = nullptr;
        it = m_tasks.erase(it);
    }
    if (!waiting)
        AddTaskText(line, id);
}

void MarqueeQueue::StartItem(MarqueeItem& item)
{
    m_current = &item;
    m_textWidth = m_measure ? m_measure(item.text, item.size) : 0;
    const int formWidth = m_settings.formWidth;
    const int iconWidth = m_settings.iconWidth;
    m_view.item = &item;
    m_view.textY = kMarqueeTextTop;
    m_rollStep = 0;
    if (item.mode == kMarqueeRollMode)
    {
        // Text too wide for the strip starts right after the icon and is rolled. Otherwise icon
        // and text are centred together: with form 400, icon 20 and text 100, the icon is at 140
        // and the text at 160, so the pair spans 140 to 260.
        if (iconWidth + m_textWidth > formWidth)
        {
            m_view.textWidth = formWidth - iconWidth;
            m_view.textX = static_cast<float>(iconWidth);
            m_view.iconX = 0;
        }
        else
        {
            m_view.textWidth = m_textWidth;
            m_view.textX = static_cast<float>(iconWidth / 2 - m_textWidth / 2 + formWidth / 2);
            m_view.iconX = static_cast<float>(-(m_textWidth / 2) - iconWidth / 2 + formWidth / 2);
        }
        m_pause = static_cast<float>(m_settings.delayMs) * 0.001f;
        // A strip no wider than its icon shows each text for one pause.
        const int strip = formWidth - iconWidth;
        // With a strip of 380, a text 800 wide gives 800 / 380 = 2, so the show time is three
        // pauses.
        const int pages = strip > 0 ? m_textWidth / strip : 0;
        m_showTime = m_pause * static_cast<float>(pages + 1);
        // And the text stays at least as long as a room notice of its width takes to cross the
        // strip, so that it can be read as they can.
        const float move = m_settings.moveLength > 0 ? m_settings.moveLength : 1.0f;
        m_showFrames = static_cast<int>(static_cast<float>(formWidth + m_textWidth) / move) + 1;
    }
    else
    {
        m_view.textWidth = m_textWidth;
        // Other modes enter at the right edge, the icon first and the text behind it.
        m_x = static_cast<float>(formWidth);
        m_view.iconX = m_x;
        m_view.textX = static_cast<float>(iconWidth) + m_x;
    }
    m_busy = true;
}

void MarqueeQueue::EndItem()
{
    if (m_current)
        --m_current->count;
    m_busy = false;
}

// Runs once per frame, with dt in seconds. When nothing is on show it starts the first task line
// still owed a showing, and a notice only if there is none. A started item runs to its end, so a
// new task line waits for it.
void MarqueeQueue::Update(float dt)
{
    if (m_notices.empty() && m_tasks.empty())
    {
        m_view.visible = false;
        return;
    }
    if (!m_busy)
    {
        MarqueeItem* next = nullptr;
        for (auto& item : m_tasks)
            if (item.count > 0)
            {
                next = &item;
                break;
            }
        if (!next)
            for (auto& item : m_notices)
                if (item.count > 0)
                {
                    next = &item;
                    break;
                }
        if (!next)
        {
            m_current = nullptr;
            m_view.item = nullptr;
            m_view.visible = false;
            return;
        }
        StartItem(*next);
    }
    m_view.visible = true;
    if (!m_current || m_current->count < 1)
        return;
    if (m_current->mode == kMarqueeRollMode)
    {
        if (m_showFrames > 0)
            --m_showFrames;
        // The pause and the show time run down together, but the show time stands still while the
        // text rolls. A text of one page has equal values in both, so it never rolls.
        if (m_pause > 0)
        {
            m_pause -= dt;
            m_showTime -= dt;
        }
        else if (m_showTime > 0)
        {
            --m_view.textY;
            // One line takes the font size plus 2 calls at one pixel each: 14 calls for size 12.
            // Then the next pause begins.
            if (++m_rollStep >= m_settings.taskFontSize + 2)
            {
                m_rollStep = 0;
                m_pause = static_cast<float>(m_settings.delayMs) * 0.001f;
            }
        }
        else if (m_showFrames == 0)
            EndItem();
        return;
    }
    const float moved = m_x - m_settings.moveLength;
    // With form 400, text 100 and a step of 2, m_x goes from 400 to -98 in 249 calls, and the
    // 250th ends the item.
    if (moved + static_cast<float>(m_textWidth) > 0)
    {
        m_x = static_cast<float>(static_cast<int>(moved));
        m_view.iconX -= m_settings.moveLength;
        m_view.textX -= m_settings.moveLength;
    }
    else
        EndItem();
}

// Gives 0 when no item is on show, as between the end of one and the next Update.
int MarqueeQueue::PageForClick() const
{
    return m_busy && m_current ? m_current->page : 0;
}

} // namespace TXR
