// CConfigXmlDoc: attributes, editing, paths, saved positions and files.
#include "stores/ostrevel/ConfigXmlDoc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace ostrevel
{
namespace
{

// Joins texts in one allocation. Unlike "literal" + std::string, it gives GCC 12 at -O2 no
// false -Wrestrict report.
std::string Join(std::initializer_list<std::string_view> parts)
{
    std::size_t size = 0;
    for (const std::string_view part : parts)
        size += part.size();
    std::string out;
    out.reserve(size);
    for (const std::string_view part : parts)
        out.append(part);
    return out;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A CDATA section can't hold "]]>", so each one in the text is split over two sections. The text
// a]]>b becomes <![CDATA[a]]]]><![CDATA[>b]]>, whose two sections read back as a]] and >b. A null
// text gives one empty section.
std::string CData(const char* text)
{
    std::string body = text ? text : "";
    std::string out = "<![CDATA[";
    std::size_t from = 0, at;
    while ((at = body.find("]]>", from)) != std::string::npos)
    {
        out.append(body, from, at - from);
        out += "]]]]><![CDATA[>";
        from = at + 3;
    }
    out.append(body, from, std::string::npos);
    out += "]]>";
    return out;
}

// Maps an offset of the old text to the new one after replacing [at, at + erase) by `inserted`
// bytes; 0 stands for "none" and offsets inside the erased range are lost.
std::size_t Remap(std::size_t offsetPlusOne, std::size_t at, std::size_t erase, std::size_t inserted)
{
    // Positions are kept as offset + 1, so an element at offset 0 is stored as 1 and stays
    // distinct from "none".
    if (!offsetPlusOne)
        return 0;
    const std::size_t offset = offsetPlusOne - 1;
    if (offset < at)
        return offsetPlusOne;
    // Example: with at 10, erase 4 and 6 inserted bytes, offset 20 arrives as 21 and leaves as 23,
    // that is offset 22. With erase 0 nothing can be lost, and an element that starts exactly at
    // the insertion point moves right.
    if (offset >= at + erase)
        return offset - erase + inserted + 1;
    return 0;
}

} // namespace

// Takes a plain offset, not offset + 1, and finds an element only when its '<' stands exactly
// there. The result 0 is the index of the document record, which the position members use for
// "none".
int CConfigXmlDoc::FindByStart(std::size_t offset) const
{
    // Records are made in the order of their start tags.
    auto it = std::lower_bound(m_records.begin() + 1, m_records.end(), offset,
                               [](const ElementRecord& r, std::size_t o) { return r.start < o; });
    if (it == m_records.end() || it->start != offset)
        return 0;
    return static_cast<int>(it - m_records.begin());
}

// Turns record indexes into start offsets, because indexes don't outlive the next parse. Editing
// methods take this snapshot before they call Replace, while m_records still describes the old
// text.
CConfigXmlDoc::Position CConfigXmlDoc::SavePosition() const
{
    Position p;
    p.parent = m_parent ? m_records[m_parent].start + 1 : 0;
    p.current = m_current ? m_records[m_current].start + 1 : 0;
    p.child = m_child ? m_records[m_child].start + 1 : 0;
    return p;
}

// Looks up each stored offset in the current table. An offset where no element starts gives 0, so
// a position can come back partly empty. The current node is dropped as well, which is why AddNode
// sets its node members only after Replace.
void CConfigXmlDoc::ApplyPosition(const Position& p)
{
    m_parent = p.parent ? FindByStart(p.parent - 1) : 0;
    m_current = p.current ? FindByStart(p.current - 1) : 0;
    m_child = p.child ? FindByStart(p.child - 1) : 0;
    m_nodeKind = 0;
}

// The three offsets are in the plus-one form and must already be valid for the new text, so
// callers remap them first where the edit shifts them. The call rebuilds m_records: indexes into
// it and references to its records taken earlier must not be used afterwards.
void CConfigXmlDoc::Replace(std::size_t at, std::size_t erase, const std::string& insert,
                            std::size_t parentOffset, std::size_t currentOffset, std::size_t childOffset)
{
    m_text.replace(at, erase, insert);
    // Named positions are shifted here, so callers handle only the live position. A saved element
    // inside the erased range becomes 0.
    for (auto& [name, saved] : m_saved)
    {
        saved.parent = Remap(saved.parent, at, erase, insert.size());
        saved.current = Remap(saved.current, at, erase, insert.size());
        saved.child = Remap(saved.child, at, erase, insert.size());
    }
    // The parse keeps the first problem it finds, so the error of the old text has to go before
    // the new text is parsed.
    m_error.clear();
    BuildTreeAndCheckRoot();
    ApplyPosition(Position{parentOffset, currentOffset, childOffset});
}

// ---- Attributes --------------------------------------------------------------------------------

std::vector<CConfigXmlDoc::Attribute> CConfigXmlDoc::Attributes(int index) const
{
    std::vector<Attribute> out;
    // Index 0 is the document, which has no start tag. Callers can therefore pass m_current
    // without checking it first.
    if (!index)
        return out;
    const ElementRecord& record = m_records[index];
    std::size_t end = record.start + record.startTagLength - 1; // the '>'
    std::size_t i = record.start + 1;
    // Steps over the tag name, so the loop below starts at the first attribute.
    while (i < end && !IsBlank(m_text[i]) && m_text[i] != '/' && m_text[i] != '>')
        ++i;
    for (;;)
    {
        while (i < end && IsBlank(m_text[i]))
            ++i;
        // A '/' where a name would begin ends the list, as in <a k="v"/>.
        if (i >= end || m_text[i] == '/' || m_text[i] == '>')
            break;
        Attribute a{i, 0, 0, 0, false};
        while (i < end && !IsBlank(m_text[i]) && m_text[i] != '=' && m_text[i] != '>' && m_text[i] != '/')
            ++i;
        a.nameLength = i - a.nameStart;
        if (a.nameLength == 0)
        {
            ++i; // a stray character; step over it
            continue;
        }
        while (i < end && IsBlank(m_text[i]))
            ++i;
        if (i < end && m_text[i] == '=')
        {
            ++i;
            while (i < end && IsBlank(m_text[i]))
                ++i;
            if (i < end && (m_text[i] == '"' || m_text[i] == '\''))
            {
                const char quote = m_text[i++];
                a.valueStart = i;
                // Only the same kind of quote closes the value, so k="it's" is one value. If no
                // closing quote comes, the value runs up to the final '>' of the tag.
                while (i < end && m_text[i] != quote)
                    ++i;
                a.valueLength = i - a.valueStart;
                a.quoted = true;
                if (i < end)
                    ++i;
            }
            else
            {
                a.valueStart = i;
                while (i < end && !IsBlank(m_text[i]) && m_text[i] != '>')
                    ++i;
                a.valueLength = i - a.valueStart;
            }
        }
        else
        {
            // No '=' follows the name, so the value length stays 0. HasAttrib still reports such
            // an attribute.
            a.valueStart = i;
        }
        out.push_back(a);
    }
    return out;
}

std::string CConfigXmlDoc::GetAttribName(int n) const
{
    const auto attributes = Attributes(m_current);
    if (n < 0 || static_cast<std::size_t>(n) >= attributes.size())
        return "";
    return m_text.substr(attributes[n].nameStart, attributes[n].nameLength);
}

std::string CConfigXmlDoc::GetAttrib(const char* name) const
{
    if (!name)
        return "";
    // With duplicate names the first one in the tag wins, and SetAttrib replaces that same one.
    // Names are compared byte for byte.
    for (const auto& a : Attributes(m_current))
    {
        if (a.nameLength == std::strlen(name) && m_text.compare(a.nameStart, a.nameLength, name) == 0)
            return UnescapeText(m_text.data() + a.valueStart, a.valueLength);
    }
    return "";
}

bool CConfigXmlDoc::HasAttrib(const char* name) const
{
    if (!name)
        return false;
    for (const auto& a : Attributes(m_current))
    {
        if (a.nameLength == std::strlen(name) && m_text.compare(a.nameStart, a.nameLength, name) == 0)
            return true;
    }
    return false;
}

bool CConfigXmlDoc::SetAttrib(const char* name, const char* value)
{
    // Refuses names with characters that would end the name or the tag early, since the name is
    // written into the markup unescaped.
    if (!m_current || !name || !*name || std::strpbrk(name, " \t\r\n<>=/\"'&"))
        return false;
    // The new value is put in double quotes whatever the old quoting was, so it needs the
    // attribute form of escaping, which covers quotes too.
    const std::string quoted = Join({"\"", EscapeText(value ? value : "", true), "\""});
    const Position p = SavePosition();
    for (const auto& a : Attributes(m_current))
    {
        if (a.nameLength == std::strlen(name) && m_text.compare(a.nameStart, a.nameLength, name) == 0)
        {
            // The replaced range includes the old quotes. In <a k="old"> the value starts at 6, so
            // from is 5 and erase is 3 + 2 = 5.
            const std::size_t from = a.quoted ? a.valueStart - 1 : a.valueStart;
            std::size_t erase = a.quoted ? a.valueLength + 2 : a.valueLength;
            // In <a k="old> the '>' is at 9 while 5 + 5 is 10, so the range would swallow the '>'.
            // Erasing one byte less keeps it.
            if (a.quoted &&
                from + erase > m_records[m_current].start + m_records[m_current].startTagLength - 1)
                erase = a.valueLength + 1; // an unclosed quote
            std::string insert = quoted;
            if (a.valueStart == a.nameStart + a.nameLength)
                insert = Join({"=", quoted}); // an attribute without a value
            // The starts of the parent and the current element lie before the edit and stay as
            // they are. The remembered child comes after the start tag and has to be shifted. The
            // loop must end here, as the scanned attribute offsets belong to the old text.
            Replace(from, erase, insert, p.parent, p.current, Remap(p.child, from, erase, insert.size()));
            return true;
        }
    }
    const ElementRecord& record = m_records[m_current];
    std::size_t at = record.start + record.startTagLength - 1; // before '>'
    // A '/' before the '>' belongs to the tag's closing only if the element has no end tag and
    // wasn't merely left unclosed.
    if (at > record.start && m_text[at - 1] == '/' && record.endTagLength == 0 &&
        !(record.flags & RecordNotEnded))
        --at; // before "/>"
    // Keeps the blank behind the new attribute: <a /> gets its insertion at offset 2 and becomes
    // <a k="v" />.
    if (at > record.start && IsBlank(m_text[at - 1]))
        --at; // before the blank that ends the attributes
    const std::string insert = Join({" ", name, "=", quoted});
    Replace(at, 0, insert, p.parent, p.current, Remap(p.child, at, 0, insert.size()));
    return true;
}

bool CConfigXmlDoc::SetAttrib(const char* name, int value)
{
    return SetAttrib(name, std::to_string(value).c_str());
}

// ---- Editing -----------------------------------------------------------------------------------

bool CConfigXmlDoc::AddElement(const char* name, const char* text, unsigned flags)
{
    if (!name || !*name || std::strpbrk(name, " \t\r\n<>=/\"'&"))
        return false;
    std::string markup;
    // The form flags are tested in this order and the first one set wins. The text is used only by
    // the last two forms.
    if (flags & AddEmpty)
        markup = Join({"<", name, "/>"});
    else if (flags & AddEmptySpace)
        markup = Join({"<", name, " />"});
    else if (flags & AddStartOnly)
        markup = Join({"<", name, ">"});
    else if (flags & AddCData)
        markup = Join({"<", name, ">", CData(text), "</", name, ">"});
    else
        markup = Join({"<", name, ">", EscapeText(text ? text : ""), "</", name, ">"});
    return AddSubDoc(nullptr, flags, &markup);
}

bool CConfigXmlDoc::AddElement(const char* name, int value, unsigned flags)
{
    return AddElement(name, std::to_string(value).c_str(), flags);
}

bool CConfigXmlDoc::AddSubDoc(const char* markupText, unsigned flags, const std::string* ready)
{
    std::string markup;
    if (ready)
    {
        markup = *ready;
    }
    else
    {
        // Parses the markup on its own and takes just its first top-level element, so a
        // declaration, comments or further elements around it aren't copied. Markup without an
        // element is refused. AddElement passes its finished markup as `ready` and skips this
        // step.
        CConfigXmlDoc sub;
        sub.Parse(markupText);
        const int root = sub.m_records[0].firstChild;
        if (!root)
            return false;
        markup = sub.m_text.substr(sub.m_records[root].start, sub.m_records[root].length);
    }
    const Position p = SavePosition();
    const bool inside = (flags & AddInside) != 0;
    // The element that will hold the new one: the current element with AddInside, else the parent.
    // It is 0 at the top level.
    const int container = inside ? m_current : m_parent;
    if (inside && !m_current)
        return false;
    std::size_t at;
    std::string insert = markup;
    if (!inside && m_current)
    {
        at = m_records[m_current].start + m_records[m_current].length;
    }
    else if (container)
    {
        const ElementRecord& record = m_records[container];
        if (record.endTagLength == 0)
        {
            if (record.flags & RecordNotEnded)
                return false;
            // "<name/>" becomes "<name>markup</name>".
            std::size_t slash = record.start + record.startTagLength - 2;
            // Example: in <a/> the slash is at 2, and replacing "/>" by "><b/></a>" gives
            // <a><b/></a>. The new element starts at 3, one past the '>' that took the slash's
            // place.
            at = slash;
            const std::size_t erase = 2;
            insert = ">" + markup + "</" + NameAt(record.start) + ">";
            const std::size_t newStart = at + 1;
            if (inside)
                Replace(at, erase, insert, p.parent, p.current, newStart + 1);
            else
                Replace(at, erase, insert, p.parent, newStart + 1, 0);
            // The new element was handed to Replace as the remembered child. Entering makes the
            // container the parent and the new element current, so AddInside leaves the position
            // one level deeper than before.
            if (inside)
                EnterElement();
            return true;
        }
        at = record.start + record.length - record.endTagLength;
        // Last child: insert after the last child element's end, before the end tag.
    }
    else
    {
        // At the top level without a current element the markup goes to the end of the text. The
        // parse in Replace then checks that there is still exactly one top-level element.
        at = m_text.size();
    }
    const std::size_t newStart = at;
    if (inside)
    {
        Replace(at, 0, insert, p.parent, p.current, newStart + 1);
        EnterElement();
    }
    else
    {
        Replace(at, 0, insert, p.parent, newStart + 1, 0);
    }
    // True means that the text was changed. Whether the result parses without a problem is told by
    // GetParseError.
    return true;
}

bool CConfigXmlDoc::AddNode(int kind, const char* text)
{
    // The bodies of processing instructions and comments, and the whole DOCTYPE markup, are
    // written as given, without escaping.
    const std::string body = text ? text : "";
    std::string markup;
    switch (kind)
    {
    case NodePI:
        markup = "<?" + body + "?>";
        break;
    case NodeComment:
        markup = "<!--" + body + "-->";
        break;
    case NodeCData:
        markup = CData(text);
        break;
    case NodeDocType:
        markup = body;
        break;
    default:
        return false;
    }
    const Position p = SavePosition();
    std::size_t at;
    if (m_current)
        at = m_records[m_current].start + m_records[m_current].length;
    else if (m_parent && m_records[m_parent].endTagLength)
        at = m_records[m_parent].start + m_records[m_parent].length - m_records[m_parent].endTagLength;
    else if (m_parent)
        return false;
    else
        at = m_text.size();
    Replace(at, 0, markup, p.parent, p.current, Remap(p.child, at, 0, markup.size()));
    // Set after Replace, which clears the node kind. The length covers the whole inserted markup,
    // so RemoveNode can take it out again even when CData split the text into several sections.
    m_nodeKind = kind;
    m_nodeOffset = at;
    m_nodeLength = markup.size();
    return true;
}

bool CConfigXmlDoc::RemoveElement()
{
    if (!m_current)
        return false;
    const ElementRecord& record = m_records[m_current];
    // The first child's prev points to the last sibling, so the flag has to be tested. Without it,
    // removing the first element would move the position to the last one.
    const int prev = (record.flags & RecordFirst) ? 0 : record.prev;
    const Position p = SavePosition();
    const std::size_t prevOffset = prev ? m_records[prev].start + 1 : 0;
    // The previous sibling lies before the erased range, so its offset needs no shift. When the
    // first child is removed there is no current element, and FindNextElement goes on with the
    // parent's new first child.
    Replace(record.start, record.length, "", p.parent, prevOffset, 0);
    return true;
}

bool CConfigXmlDoc::RemoveChildElement()
{
    if (!m_current || !m_child)
        return false;
    const ElementRecord& record = m_records[m_child];
    const int prev = (record.flags & RecordFirst) ? 0 : record.prev;
    const Position p = SavePosition();
    const std::size_t prevOffset = prev ? m_records[prev].start + 1 : 0;
    // The parent and current element stay, and only the remembered child steps back. With 0
    // remembered, the search for children starts again at the first one.
    Replace(record.start, record.length, "", p.parent, p.current, prevOffset);
    return true;
}

bool CConfigXmlDoc::RemoveNode()
{
    if (!m_nodeKind)
        return false;
    const Position p = SavePosition();
    const std::size_t at = m_nodeOffset, erase = m_nodeLength;
    // If the current or remembered element lies in the erased range it becomes 0. The node kind is
    // cleared too, so a second call in a row returns false.
    Replace(at, erase, "", p.parent, Remap(p.current, at, erase, 0), Remap(p.child, at, erase, 0));
    return true;
}

bool CConfigXmlDoc::SetElementText(const char* text, unsigned flags)
{
    const std::string content = (flags & AddCData) ? CData(text) : EscapeText(text ? text : "");
    return SetElementContent(content.c_str());
}

bool CConfigXmlDoc::SetElementContent(const char* markup)
{
    // SetElementText also ends up here, so both share the handling of empty elements and of the
    // position.
    if (!m_current)
        return false;
    const ElementRecord& record = m_records[m_current];
    const std::string content = markup ? markup : "";
    const Position p = SavePosition();
    if (record.endTagLength == 0)
    {
        if (record.flags & RecordNotEnded)
            return false;
        const std::size_t at = record.start + record.startTagLength - 2; // the "/>"
        // <a/> with the content x becomes <a>x</a>. Even empty content turns it into <a></a>.
        Replace(at, 2, ">" + content + "</" + NameAt(record.start) + ">", p.parent, p.current, 0);
        return true;
    }
    const std::size_t at = record.start + record.startTagLength;
    // What lies between the two tags: for <a>old</a>, 10 - 3 - 4 = 3 bytes at offset 3. The
    // remembered child is reset to 0 because the old children are gone.
    const std::size_t erase = record.length - record.startTagLength - record.endTagLength;
    Replace(at, erase, content, p.parent, p.current, 0);
    return true;
}

std::string CConfigXmlDoc::GetElementMarkup() const
{
    if (!m_current)
        return "";
    return m_text.substr(m_records[m_current].start, m_records[m_current].length);
}

std::string CConfigXmlDoc::GetElementContent() const
{
    // Without an end tag there is no bounded content, so <a/> and an element that was left
    // unclosed both give an empty string.
    if (!m_current || m_records[m_current].endTagLength == 0)
        return "";
    const ElementRecord& record = m_records[m_current];
    return m_text.substr(record.start + record.startTagLength,
                         record.length - record.startTagLength - record.endTagLength);
}

std::string CConfigXmlDoc::GetElementPath() const
{
    // Levels are gathered innermost first and joined once, so the cost grows with the depth.
    std::vector<std::string> levels;
    for (int index = m_current; index; index = m_records[index].parent)
    {
        const std::string name = NameAt(m_records[index].start);
        // Counts only same-named siblings before this one, so the first gets no suffix even when
        // others follow. For three section elements the levels are /section, /section[2] and
        // /section[3].
        int count = 1;
        for (int sibling = m_records[m_records[index].parent].firstChild; sibling && sibling != index;
             sibling = m_records[sibling].next)
        {
            if (NameAt(m_records[sibling].start) == name)
                ++count;
        }
        std::string level = "/" + name;
        if (count > 1)
            level += Join({"[", std::to_string(count), "]"});
        levels.push_back(std::move(level));
    }
    std::string path;
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
        path += *level;
    return path;
}

// ---- Saved positions ---------------------------------------------------------------------------

bool CConfigXmlDoc::SavePos(const char* name)
{
    const std::string key = name ? name : "";
    // The limit applies to new names only; a name already in use can still be overwritten when the
    // table is full. A null name shares the entry of the empty name.
    if (!m_saved.count(key) && m_saved.size() >= kMaxSavedPositions)
        return false;
    m_saved[key] = SavePosition();
    return true;
}

bool CConfigXmlDoc::RestorePos(const char* name)
{
    auto it = m_saved.find(name ? name : "");
    if (it == m_saved.end())
        return false;
    // Edits made since SavePos are already worked into the stored offsets by Replace. The result
    // is true even if the saved element has been removed, and the position then has 0 in its
    // place.
    ApplyPosition(it->second);
    return true;
}

// ---- Files -------------------------------------------------------------------------------------

bool CConfigXmlDoc::Load(const char* path)
{
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in)
    {
        // A stream need not set errno when opening fails, so a zero falls back to a fixed reason.
        // The document itself is left as it was.
        m_error = std::strerror(errno ? errno : ENOENT);
        return false;
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const bool ok = Parse(bytes.c_str());
    // The size is appended to the parse error, if there is one, so after a load without problems
    // the text is just the count, such as "120 bytes".
    m_error += std::to_string(bytes.size()) + " bytes";
    return ok;
}

bool CConfigXmlDoc::Save(const char* path)
{
    std::ofstream out(path ? path : "", std::ios::binary | std::ios::trunc);
    if (!out)
    {
        m_error = std::strerror(errno ? errno : EACCES);
        return false;
    }
    out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
    // Pushes the buffered bytes out before the state is tested. Otherwise a write error such as a
    // full disk could first show up in the destructor, where it would go unreported.
    out.flush();
    if (!out)
    {
        m_error = std::strerror(errno ? errno : EIO);
        return false;
    }
    m_error += std::to_string(m_text.size()) + " bytes";
    return true;
}

} // namespace ostrevel
