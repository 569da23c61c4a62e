// CConfigXmlDoc: tokenizer, tree building, navigation, text decoding and editing.
#include "stores/ostrevel/ConfigXmlDoc.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

namespace ostrevel
{
namespace
{

// The index of the '>' that ends a tag, from `from` on, skipping '>' inside quoted attribute
// values; `size` when the tag never ends.
std::size_t FindTagEnd(const std::string& t, std::size_t size, std::size_t from)
{
    // Holds the quote character that opened the current value, or 0 outside one. Only the same
    // character closes it, so in `<a b="x'>y">` the apostrophe and the first '>' are passed over
    // and the last '>' is found.
    char quote = 0;
    for (std::size_t i = from; i < size; ++i)
    {
        const char c = t[i];
        if (quote)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            return i;
    }
    return size;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNameStart(unsigned char c)
{
    // Every byte from 'a' up passes, which takes in 0x80 to 0xFF, so names may begin with a
    // multibyte character. The parameter is unsigned because those bytes could compare as negative
    // in a plain char. Digits, '-' and '.' are refused.
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || c >= 'a';
}

bool IsLeadByte(unsigned char c)
{
    // The lead byte range of double-byte code pages such as GBK. UnescapeText copies such a byte
    // together with the one after it.
    return c >= 0x81 && c <= 0xFE;
}

char Lower(char c)
{
    // Folds ASCII letters whatever the locale; bytes of multibyte characters stay as they are.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string Format(const char* format, const std::string& a, std::size_t offset)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(offset));
    std::string out;
    // The formats here have one %s followed by one %d.
    const char* s = std::strstr(format, "%s");
    const char* d = std::strstr(format, "%d");
    // The name is spliced in by hand, so its length is not bound by the buffer, which holds just
    // the number. Both placeholders must be present, as the search results are used unchecked.
    // "Incorrect %s at offset %d" with "tag" and 12 gives "Incorrect tag at offset 12".
    out.append(format, s);
    out += a;
    out.append(s + 2, d);
    out += buffer;
    out += d + 2;
    return out;
}

} // namespace

CConfigXmlDoc::CConfigXmlDoc()
{
    // Record 0 stands for the document: it is the parent of top-level elements and carries the
    // ill-formed flag. That frees index 0 to mean "none" in the links and positions. It must exist
    // at all times, since IsWellFormed reads it without a check.
    m_records.resize(1);
    m_error = "Empty document";
}

// ---- Tokenizer ---------------------------------------------------------------------------------

CConfigXmlDoc::Token CConfigXmlDoc::Tokenize(std::size_t pos, bool inDocType) const
{
    // Reads the single node that begins at `pos` and changes no member, so BuildTree, FindNode and
    // ElementText can each run it over the text again and get the same boundaries.
    const std::string& t = m_text;
    const std::size_t size = t.size();
    Token token;
    token.start = pos;
    if (pos >= size)
    {
        token.kind = NodeEnd;
        return token;
    }
    // Reading past the end yields '\0', so the lookahead tests below simply fail near the end of
    // the text.
    auto at = [&](std::size_t i) -> char { return i < size ? t[i] : '\0'; };
    auto find = [&](const char* what, std::size_t from) -> std::size_t
    { return from >= size ? std::string::npos : t.find(what, from); };
    auto unterminated = [&](const char* what)
    {
        token.kind = NodeError;
        // The error takes all the remaining text, so a caller that steps over it is at the end.
        token.length = size - pos;
        token.error = Format("%s at offset %d unterminated", what, pos);
    };
    // An error node runs to the next '>' (included) or stops before a '<' that comes first.
    auto errorNode = [&](const char* what)
    {
        token.kind = NodeError;
        std::size_t i = pos + 1;
        // Starting one past `pos` makes the length at least 1, so the parse moves on. `<1a>` is
        // one error of four characters; in `<1<b>` the error is two long and `<b>` is still read
        // as an element.
        while (i < size && t[i] != '>' && t[i] != '<')
            ++i;
        token.length = (i < size && t[i] == '>') ? i + 1 - pos : i - pos;
        token.error = Format("Incorrect %s at offset %d", what, pos);
    };

    if (t[pos] != '<')
    {
        std::size_t i = pos + 1;
        while (i < size && t[i] != '<' && t[i] != '>')
            ++i;
        // A stray '>' closes the run and belongs to it: "a>b" is read as two text nodes, "a>" and
        // "b".
        if (i < size && t[i] == '>')
            ++i;
        token.length = i - pos;
        token.kind = NodeText;
        // Looking at the first character spares the full scan for text that plainly is not blank.
        if (IsBlank(t[pos]))
        {
            bool blank = true;
            for (std::size_t k = pos; k < i && blank; ++k)
                blank = IsBlank(t[k]);
            if (blank)
                token.kind = NodeWhitespace;
        }
        return token;
    }

    const char next = at(pos + 1);
    if (next == '/')
    {
        token.nameStart = pos + 2;
        std::size_t i = token.nameStart;
        while (i < size && !IsBlank(t[i]) && t[i] != '/' && t[i] != '>')
            ++i;
        token.nameLength = i - token.nameStart;
        // Whatever stands between the name and the '>' is ignored, and quotes have no meaning
        // here: `</a b>` ends the element `a`.
        const std::size_t close = find(">", pos + 2);
        if (close == std::string::npos)
        {
            unterminated("Element end tag");
            return token;
        }
        token.kind = NodeEndTag;
        token.length = close + 1 - pos;
        return token;
    }
    if (next == '?')
    {
        token.nameStart = pos + 2;
        std::size_t i = token.nameStart;
        while (i < size && !IsBlank(t[i]) && t[i] != '?' && t[i] != '>')
            ++i;
        token.nameLength = i - token.nameStart;
        std::size_t close = pos + 2;
        // A '>' without a '?' just before it belongs to the content, so `<?x a>b?>` runs to its
        // last character.
        while ((close = find(">", close)) != std::string::npos && t[close - 1] != '?')
            ++close;
        if (close == std::string::npos)
        {
            unterminated("Processing instruction");
            return token;
        }
        token.kind = NodePI;
        token.length = close + 1 - pos;
        return token;
    }
    if (next != '\0' && IsNameStart(static_cast<unsigned char>(next)))
    {
        token.nameStart = pos + 1;
        std::size_t i = token.nameStart;
        while (i < size && !IsBlank(t[i]) && t[i] != '/' && t[i] != '>')
            ++i;
        token.nameLength = i - token.nameStart;
        // The search resumes after the name, so quoting is tracked from the first attribute on.
        i = FindTagEnd(t, size, i);
        if (i >= size)
        {
            unterminated("Element tag");
            return token;
        }
        token.kind = NodeElement;
        token.length = i + 1 - pos;
        if (i >= 1 && t[i - 1] == '/' && i - 1 > pos)
        {
            const std::size_t slash = i - 1;
            const char before = t[slash - 1];
            // The slash marks an empty element when it follows the name, a blank or a closing
            // quote, as in `<a/>` or `<a b="c"/>`. In `<a b=c/>` it counts as part of the unquoted
            // value, and the element stays open until an end tag.
            token.empty = slash == token.nameStart + token.nameLength || IsBlank(before) || before == '"' ||
                          before == '\'';
        }
        return token;
    }
    if (next == '!')
    {
        const char third = at(pos + 2);
        if (third == '-')
        {
            if (at(pos + 3) != '-')
            {
                errorNode("comment tag");
                return token;
            }
            // The search starts after the four opening characters, so the opening dashes cannot
            // serve as the closing ones too.
            const std::size_t close = find("-->", pos + 4);
            if (close == std::string::npos)
            {
                unterminated("Comment");
                return token;
            }
            token.kind = NodeComment;
            token.length = close + 3 - pos;
            return token;
        }
        if (third == '[')
        {
            if (at(pos + 3) != 'C')
            {
                errorNode("tag");
                return token;
            }
            const std::size_t close = find("]]>", pos + 3);
            if (close == std::string::npos)
            {
                unterminated("CDATA Section");
                return token;
            }
            token.kind = NodeCData;
            token.length = close + 3 - pos;
            return token;
        }
        if (third == 'D' && !inDocType)
        {
            // A document type declaration: nested constructs are read and skipped; it ends at
            // the first '>' at its own level.
            std::size_t i = pos + 2;
            // In `<!DOCTYPE a [<!ELEMENT b ANY>]>` the inner declaration is read as one token and
            // stepped over whole, so its '>' does not end the outer one; the final '>' does.
            while (i < size && t[i] != '>')
            {
                if (t[i] == '<')
                {
                    const Token inner = Tokenize(i, true);
                    // A token of length 0 would leave `i` where it is and the loop would not end.
                    if (inner.kind == NodeError || inner.kind == NodeEnd || inner.length == 0)
                    {
                        unterminated("Doctype");
                        return token;
                    }
                    i += inner.length;
                }
                else
                {
                    ++i;
                }
            }
            if (i >= size)
            {
                unterminated("Doctype");
                return token;
            }
            token.kind = NodeDocType;
            token.length = i + 1 - pos;
            return token;
        }
        // Inside a document type declaration a nested "<!D" is read like the declarations
        // beside it, so nesting never recurses deeper than one level.
        if (third == 'E' || third == 'A' || third == 'N' || third == 'D')
        {
            // Quoted values are skipped, so a '>' inside an entity's value does not cut the
            // declaration short. The keyword is judged by its first letter alone.
            const std::size_t i = FindTagEnd(t, size, pos + 2);
            if (i >= size)
            {
                unterminated("tag");
                return token;
            }
            token.kind = NodeDocType;
            token.length = i + 1 - pos;
            return token;
        }
        errorNode("! tag");
        return token;
    }
    errorNode("tag name character");
    return token;
}

// ---- Tree building -----------------------------------------------------------------------------

void CConfigXmlDoc::KeepError(const std::string& message)
{
    // The first message recorded stays, as later errors often follow from it. Parse clears m_error
    // beforehand; otherwise an old message would block the new one.
    if (m_error.empty())
        m_error = message;
}

int CConfigXmlDoc::LastChild(int parent) const
{
    // The first child's `prev` points to the last child, so the end of the list is reached without
    // walking it.
    const int first = m_records[parent].firstChild;
    return first ? m_records[first].prev : 0;
}

void CConfigXmlDoc::AppendChild(int parent, int index)
{
    // Takes an element that is in no list: nothing is unlinked from a former parent here. The
    // reference stays valid because no record is added meanwhile.
    ElementRecord& record = m_records[index];
    record.parent = parent;
    record.next = 0;
    const int first = m_records[parent].firstChild;
    if (!first)
    {
        m_records[parent].firstChild = index;
        // An only child is its own `prev`, which makes it the last child as well. With children 2,
        // 5 and 7, `next` runs 2, 5, 7, 0 while the `prev` of 2 is 7.
        record.prev = index;
        record.flags |= RecordFirst;
        return;
    }
    const int last = m_records[first].prev;
    m_records[last].next = index;
    record.prev = last;
    // A record moved by CloseNotEnded may have been the first child of its old parent, so the flag
    // has to be cleared.
    record.flags &= static_cast<std::uint16_t>(~RecordFirst);
    m_records[first].prev = index;
}

void CConfigXmlDoc::CloseNotEnded(const std::vector<int>& chain, const std::string& message)
{
    // `chain` holds open elements, outermost first, each the last child of the one before.
    // Closed innermost first, each one's children follow it as siblings in its parent; the
    // combined result is the parent of the outermost followed by every child of each element
    // in the chain, in order. Doing it in one pass touches each child once.
    if (chain.empty())
        return;
    m_records[0].flags |= RecordIllFormed;
    const int parent = m_records[chain.front()].parent;
    m_records[parent].flags |= RecordContentError;
    KeepError(message);
    const std::uint16_t level = m_records[chain.front()].level;
    // Going outermost first keeps document order: when an element's turn comes it is the last
    // child of `parent`, so its own children land right after it. In `<a><b><c>x</c></a>` the
    // chain is `b`; it shrinks to its start tag and `c` becomes the next child of `a`.
    for (const int index : chain)
    {
        ElementRecord& record = m_records[index];
        record.flags |= RecordNotEnded;
        record.endTagLength = 0;
        record.length = record.startTagLength;
        int child = record.firstChild;
        // The list is detached before its members are linked elsewhere, so no child hangs under
        // two parents.
        record.firstChild = 0;
        while (child)
        {
            // Read first, because AppendChild sets the child's `next` to 0.
            const int next = m_records[child].next;
            AppendChild(parent, child);
            m_records[child].level = level;
            child = next;
        }
    }
}

bool CConfigXmlDoc::NameMatches(std::size_t nameStart, std::size_t nameLength, const char* name) const
{
    // A null or empty name matches any element, which is how the Find methods step through all
    // siblings.
    if (!name || !*name)
        return true;
    const std::size_t given = std::strlen(name);
    // Past this test name[nameLength] is at worst the terminator, so reading it below stays inside
    // the string.
    if (given < nameLength)
        return false;
    for (std::size_t i = 0; i < nameLength; ++i)
    {
        const char a = m_text[nameStart + i];
        const char b = name[i];
        if ((m_flags & FlagIgnoreCase) ? Lower(a) != Lower(b) : a != b)
            return false;
    }
    const char after = name[nameLength];
    // The given name may go on after the element's name if one of these characters follows. For an
    // element `item`, "item", "item[2]" and "item/x" match, while "items" does not.
    return after == '\0' || std::strchr(" =/[]", after) != nullptr;
}

bool CConfigXmlDoc::BuildTree()
{
    struct Open
    {
        // The name is kept as a span of m_text instead of a copy; the text must not change while
        // the tree is built.
        int index;
        std::size_t nameStart, nameLength;
    };
    std::vector<Open> open;
    // How many open elements carry each name (folded when names ignore case), so that an end
    // tag without a possible match is refused without walking the whole stack.
    std::unordered_map<std::string, int> openNames;
    const auto fold = [this](std::string name)
    {
        if (m_flags & FlagIgnoreCase)
            for (char& c : name)
                c = Lower(c);
        return name;
    };
    const auto NameKey = [&](std::size_t start, std::size_t length)
    { return fold(m_text.substr(start, length)); };
    const auto mayMatch = [&](const std::string& endName)
    {
        // An open name matches when it is the end tag's name, or the part of it before a
        // '=', '[' or ']' (the characters of " =/[]" an end tag's name can hold).
        const std::string key = fold(endName);
        const auto has = [&](const std::string& k)
        {
            const auto it = openNames.find(k);
            return it != openNames.end() && it->second > 0;
        };
        if (has(key))
            return true;
        for (std::size_t i = 0; i < key.size(); ++i)
        {
            if ((key[i] == '=' || key[i] == '[' || key[i] == ']') && has(key.substr(0, i)))
                return true;
        }
        return false;
    };
    m_records.clear();
    // One element per 64 bytes is just an estimate that saves reallocations; the vector still
    // grows beyond it.
    m_records.reserve(m_text.size() / 64 + 8);
    m_records.resize(1);
    bool withinDepth = true;
    std::size_t pos = 0;
    for (;;)
    {
        const Token token = Tokenize(pos);
        if (token.kind == NodeEnd || token.length == 0)
            break;
        pos = token.start + token.length;
        // Errors and new elements are charged to the innermost open element, or to the document
        // record when none is open.
        const int parent = open.empty() ? 0 : open.back().index;
        // Tested before a record is made, so `open` holds at most kMaxDepth entries. An empty
        // element at that depth is refused too.
        if (token.kind == NodeElement && open.size() >= kMaxDepth)
        {
            // Too deep: the parse stops here and keeps what came before, as for any other
            // document that breaks off; the open elements are closed below.
            m_records[0].flags |= RecordIllFormed;
            m_records[parent].flags |= RecordContentError;
            KeepError("Element at offset " + std::to_string(token.start) + " nested deeper than " +
                      std::to_string(kMaxDepth) + " levels");
            withinDepth = false;
            break;
        }
        switch (token.kind)
        {
        case NodeElement:
        {
            const int index = static_cast<int>(m_records.size());
            m_records.emplace_back();
            ElementRecord& record = m_records.back();
            record.start = static_cast<std::uint32_t>(token.start);
            record.startTagLength = static_cast<std::uint32_t>(token.length);
            // Clamped because the field has 16 bits; a larger depth would wrap.
            record.level = static_cast<std::uint16_t>(std::min<std::size_t>(open.size(), UINT16_MAX));
            AppendChild(parent, index);
            // An empty element is complete at once. Any other gets its length at its end tag or,
            // if that is missing, in CloseNotEnded.
            if (token.empty)
                m_records[index].length = m_records[index].startTagLength;
            else
            {
                open.push_back({index, token.nameStart, token.nameLength});
                ++openNames[NameKey(token.nameStart, token.nameLength)];
            }
            break;
        }
        case NodeEndTag:
        {
            const std::string endName = m_text.substr(token.nameStart, token.nameLength);
            std::size_t match = open.size();
            // Searches from the innermost element outwards, so the nearest one of that name is
            // closed. When mayMatch rules a match out, k starts at 0 and the body does not run. If
            // it allows one, NameMatches still decides.
            for (std::size_t k = mayMatch(endName) ? open.size() : 0; k-- > 0;)
            {
                if (NameMatches(open[k].nameStart, open[k].nameLength, endName.c_str()))
                {
                    match = k;
                    break;
                }
            }
            if (match == open.size())
            {
                m_records[0].flags |= RecordIllFormed;
                m_records[parent].flags |= RecordContentError;
                KeepError("No start tag for end tag '" + endName + "' at offset " +
                          std::to_string(token.start));
                // A stray end tag closes nothing; it leaves its error behind and the parse goes
                // on.
                break;
            }
            if (open.size() > match + 1)
            {
                // Copied, since the resize below removes the entry while the message still needs
                // it.
                const Open inner = open.back();
                std::vector<int> chain;
                for (std::size_t k = match + 1; k < open.size(); ++k)
                {
                    chain.push_back(open[k].index);
                    // The counts must follow the stack, or mayMatch would go on reporting names
                    // that are no longer open.
                    --openNames[NameKey(open[k].nameStart, open[k].nameLength)];
                }
                open.resize(match + 1);
                CloseNotEnded(chain, "End tag '" + endName + "' at offset " +
                                         std::to_string(token.start + 1) + " does not match start tag '" +
                                         m_text.substr(inner.nameStart, inner.nameLength) + "' at offset " +
                                         std::to_string(m_records[inner.index].start));
            }
            // The matched element is now on top of the stack, whether or not inner ones had to be
            // closed.
            ElementRecord& record = m_records[open.back().index];
            record.endTagLength = static_cast<std::uint32_t>(token.length);
            // The length spans from the '<' of the start tag through the '>' of the end tag. For
            // `<a>hi</a>` at offset 0 it is 9, with tags of 3 and 4, so the content lies from 3 up
            // to 5.
            record.length = static_cast<std::uint32_t>(token.start + token.length - record.start);
            --openNames[NameKey(open.back().nameStart, open.back().nameLength)];
            open.pop_back();
            break;
        }
        case NodeError:
            m_records[0].flags |= RecordIllFormed;
            m_records[parent].flags |= RecordContentError;
            KeepError(token.error);
            break;
        default:
            break;
        }
    }
    if (!open.empty())
    {
        const Open inner = open.back();
        std::vector<int> chain;
        // The stack is already outermost first with each entry the last child of the one before,
        // as CloseNotEnded requires. After a depth error KeepError retains the earlier message.
        for (const Open& o : open)
            chain.push_back(o.index);
        CloseNotEnded(chain, "Element '" + m_text.substr(inner.nameStart, inner.nameLength) + "' at offset " +
                                 std::to_string(m_records[inner.index].start) + " not ended");
    }
    return withinDepth;
}

void CConfigXmlDoc::BuildTreeAndCheckRoot()
{
    if (!BuildTree())
        return; // the depth error stays the reason
    const int root = m_records[0].firstChild;
    // These messages replace one kept during the parse, unlike KeepError. The empty text is tested
    // first because it has no root either.
    if (m_text.empty())
        m_error = "Empty document";
    else if (!root)
        m_error = "No root element";
    else if (m_records[root].next)
        m_error = "Root element has sibling";
}

bool CConfigXmlDoc::Parse(const char* text)
{
    // A null pointer is treated as an empty document.
    m_text = text ? text : "";
    m_error.clear();
    m_saved.clear();
    // Offsets are kept in 32 bits; a larger text is refused as a whole.
    if (m_text.size() >= UINT32_MAX / 2)
    {
        m_text.clear();
        // The document record is put back so that the other methods still find a valid, empty
        // tree.
        m_records.assign(1, ElementRecord{});
        m_error = "Document too large";
        ResetPos();
        return false;
    }
    BuildTreeAndCheckRoot();
    // The positions index the old records, so they have to be dropped once the tree is rebuilt.
    ResetPos();
    return IsWellFormed();
}

bool CConfigXmlDoc::IsWellFormed() const
{
    const int root = m_records[0].firstChild;
    // Well formed means exactly one top-level element and no error flagged on the document record.
    // A parse stopped by the depth limit fails through that flag.
    return root && !m_records[root].next && !(m_records[0].flags & RecordIllFormed);
}

// ---- Navigation --------------------------------------------------------------------------------

void CConfigXmlDoc::ResetPos()
{
    // A position is a parent, a current element and a remembered child, with 0 for none. A nonzero
    // m_nodeKind means that FindNode last stopped at something other than an element, whose span
    // is kept beside it.
    m_parent = m_current = m_child = 0;
    m_nodeKind = 0;
    m_nodeOffset = m_nodeLength = 0;
}

bool CConfigXmlDoc::FindNextElement(const char* name)
{
    if (m_records.size() <= 1)
        return false;
    // Continues after the current element, or begins with the parent's first child when there is
    // none. If nothing matches, the position is left as it was.
    int index = m_current ? m_records[m_current].next : m_records[m_parent].firstChild;
    for (; index; index = m_records[index].next)
    {
        const std::size_t start = m_records[index].start + 1;
        std::size_t end = start;
        // The name must end by the same rule as in Tokenize, or a search would disagree with the
        // matching of end tags.
        while (end < m_text.size() && !IsBlank(m_text[end]) && m_text[end] != '/' && m_text[end] != '>')
            ++end;
        if (NameMatches(start, end - start, name))
        {
            m_current = index;
            // The remembered child belonged to the element just left.
            m_child = 0;
            m_nodeKind = 0;
            return true;
        }
    }
    return false;
}

bool CConfigXmlDoc::FindChildElement(const char* name)
{
    if (!m_current)
        return false;
    // The search borrows FindNextElement by stepping down a level and then putting the saved
    // position back. Repeated calls walk through the children, as each starts after the remembered
    // one; a failed call keeps that child.
    const int parent = m_parent, current = m_current, child = m_child;
    EnterElement();
    if (m_current == 0 && child)
        m_current = child; // continue after the remembered child
    if (FindNextElement(name))
    {
        // Stay on the parent level with the found element as the remembered child.
        const int found = m_current;
        m_parent = parent;
        m_current = current;
        m_child = found;
        return true;
    }
    m_parent = parent;
    m_current = current;
    m_child = child;
    return false;
}

bool CConfigXmlDoc::EnterElement()
{
    if (!m_current)
        return false;
    m_parent = m_current;
    // The remembered child becomes current, undoing LeaveElement. With no remembered child
    // m_current is 0, so the next FindNextElement starts at the first child.
    m_current = m_child;
    m_child = 0;
    m_nodeKind = 0;
    return true;
}

bool CConfigXmlDoc::LeaveElement()
{
    if (!m_parent)
        return false;
    // The order matters: each assignment reads a member that the next one overwrites.
    m_child = m_current;
    m_current = m_parent;
    m_parent = m_records[m_parent].parent;
    m_nodeKind = 0;
    return true;
}

int CConfigXmlDoc::FindNode(int kinds)
{
    std::size_t pos;
    // The scan starts after the last node found, else after the whole current element, else just
    // behind the parent's start tag, else at the start of the text.
    if (m_nodeKind)
        pos = m_nodeOffset + m_nodeLength;
    else if (m_current)
        pos = m_records[m_current].start + m_records[m_current].length;
    else if (m_parent)
        pos = m_records[m_parent].start + m_records[m_parent].startTagLength;
    else
        pos = 0;
    // Stops before the parent's end tag. A parent that was not ended is as long as its start tag
    // and has an end tag length of 0, so it shows no nodes.
    const std::size_t end =
        m_parent ? m_records[m_parent].start + m_records[m_parent].length - m_records[m_parent].endTagLength
                 : m_text.size();
    while (pos < end)
    {
        const Token token = Tokenize(pos);
        if (token.kind == NodeEnd || token.length == 0)
            break;
        if (token.kind == NodeElement)
        {
            const int index = FindByStart(token.start);
            if (index && (kinds & NodeElement))
            {
                m_current = index;
                m_child = 0;
                m_nodeKind = 0;
                return NodeElement;
            }
            // An unwanted element is skipped with all its content, so nodes nested in it are not
            // reported at this level. A start tag without a record is passed by its own length.
            pos = index ? m_records[index].start + m_records[index].length : token.start + token.length;
            continue;
        }
        // Moved on before the test, so a node of an unwanted kind is simply passed over.
        pos = token.start + token.length;
        if (token.kind > 0 && (kinds & token.kind))
        {
            m_nodeKind = token.kind;
            m_nodeOffset = token.start;
            // Tokenize knows just the end of the text, so a node is cut where the parent's content
            // ends.
            m_nodeLength = std::min(token.length, end - token.start);
            return token.kind;
        }
    }
    return 0;
}

std::string CConfigXmlDoc::NameAt(std::size_t offset) const
{
    // `offset` is that of the '<', which is stepped over.
    std::size_t i = offset + 1;
    while (i < m_text.size() && IsBlank(m_text[i]))
        ++i;
    const std::size_t start = i;
    while (i < m_text.size() && !IsBlank(m_text[i]) && !std::strchr("<>=\\/?!", m_text[i]))
        ++i;
    return m_text.substr(start, i - start);
}

std::string CConfigXmlDoc::GetCurrentName() const
{
    return m_current ? NameAt(m_records[m_current].start) : "";
}

std::string CConfigXmlDoc::GetChildName() const
{
    return m_child ? NameAt(m_records[m_child].start) : "";
}

std::string CConfigXmlDoc::GetCurrentText() const
{
    return m_current ? ElementText(m_current) : "";
}

std::string CConfigXmlDoc::GetChildText() const
{
    return m_child ? ElementText(m_child) : "";
}

std::string CConfigXmlDoc::GetNodeText() const
{
    return m_nodeKind ? m_text.substr(m_nodeOffset, m_nodeLength) : std::string();
}

std::string CConfigXmlDoc::ElementText(int index) const
{
    const ElementRecord& record = m_records[index];
    // An element with child elements gives no text, nor does an empty or not ended one, which has
    // no end tag.
    if (record.firstChild || record.endTagLength == 0)
        return "";
    const std::size_t begin = record.start + record.startTagLength;
    const std::size_t end = record.start + record.length - record.endTagLength;
    if (end <= begin)
        return "";
    // Without markup in the content it is a single run and can be decoded directly. A failed
    // search returns npos, which is also beyond `end`.
    if (m_text.find('<', begin) >= end)
        return UnescapeText(m_text.data() + begin, end - begin);
    std::string out;
    std::size_t pos = begin;
    while (pos < end)
    {
        const Token token = Tokenize(pos);
        if (token.kind == NodeEnd || token.length == 0)
            break;
        const std::size_t length = std::min(token.length, end - token.start);
        // Text is decoded and CDATA is copied as it stands, while comments and blank-only runs are
        // left out: `a<!--x-->b<![CDATA[<c>]]>` gives "ab<c>". The 12 characters are the 9 of the
        // CDATA opening plus the 3 of "]]>".
        if (token.kind == NodeText)
            out += UnescapeText(m_text.data() + token.start, length);
        else if (token.kind == NodeCData && length >= 12)
            out.append(m_text, token.start + 9, length - 12);
        pos = token.start + token.length;
    }
    return out;
}

std::string CConfigXmlDoc::UnescapeText(const char* text, std::size_t length)
{
    static const struct
    {
        // The names include the ';', so "&lt" without one stays as written.
        const char* name;
        char value;
    } entities[] = {{"lt;", '<'}, {"amp;", '&'}, {"gt;", '>'}, {"apos;", '\''}, {"quot;", '"'}};
    std::string out;
    out.reserve(length);
    std::size_t i = 0;
    while (i < length)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsLeadByte(c) && i + 1 < length)
        {
            // Both bytes are copied together, so the second is not examined on its own.
            out.append(text + i, 2);
            i += 2;
            continue;
        }
        if (c != '&')
        {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        bool done = false;
        for (const auto& entity : entities)
        {
            const std::size_t n = std::strlen(entity.name);
            // The length is tested first, since the text goes on beyond `length` and must not be
            // read there.
            if (i + 1 + n <= length && std::memcmp(text + i + 1, entity.name, n) == 0)
            {
                out += entity.value;
                i += 1 + n;
                done = true;
                break;
            }
        }
        if (done)
            continue;
        if (i + 1 < length && text[i + 1] == '#')
        {
            // A character reference with its ';' within seven characters of the '&'.
            std::size_t semicolon = i + 2;
            // The window allows four hex or five decimal digits: in "&#x20AC;" the ';' sits
            // exactly at i + 7. So few digits cannot overflow `value`.
            while (semicolon < length && semicolon <= i + 7 && text[semicolon] != ';')
                ++semicolon;
            if (semicolon < length && semicolon <= i + 7 && text[semicolon] == ';')
            {
                const bool hex = text[i + 2] == 'x';
                const std::size_t digits = i + (hex ? 3 : 2);
                unsigned long value = 0;
                // Refuses references without digits, such as "&#;" and "&#x;".
                bool valid = semicolon > digits;
                for (std::size_t k = digits; k < semicolon && valid; ++k)
                {
                    const char d = text[k];
                    int v = -1;
                    if (d >= '0' && d <= '9')
                        v = d - '0';
                    else if (hex && d >= 'a' && d <= 'f')
                        v = d - 'a' + 10;
                    else if (hex && d >= 'A' && d <= 'F')
                        v = d - 'A' + 10;
                    valid = v >= 0;
                    // "&#x41;" is worked out as 4 * 16 + 1 = 65, the letter A.
                    value = value * (hex ? 16 : 10) + static_cast<unsigned long>(v < 0 ? 0 : v);
                }
                // Zero is refused, as it would put a NUL into the text. A refused reference falls
                // through and is kept as written.
                if (valid && value != 0 && value <= 0x10FFFF)
                {
                    char buffer[MB_LEN_MAX];
                    std::mbstate_t state{};
                    // Encodes in the multibyte encoding of the current C locale. A character that
                    // has no form there returns -1, and the reference stays as it is.
                    const std::size_t n = std::wcrtomb(buffer, static_cast<wchar_t>(value), &state);
                    if (n != static_cast<std::size_t>(-1))
                    {
                        out.append(buffer, n);
                        i = semicolon + 1;
                        continue;
                    }
                }
            }
        }
        // An '&' that starts nothing known is literal; the characters after it are copied by the
        // next rounds, so "&foo;" comes out unchanged.
        out += '&';
        ++i;
    }
    return out;
}

std::string CConfigXmlDoc::EscapeText(const std::string& text, bool attribute)
{
    std::string out;
    out.reserve(text.size());
    // Existing entities are not recognised: "&lt;" becomes "&amp;lt;", which UnescapeText turns
    // back into "&lt;". Text must therefore be passed in unescaped, and just once.
    for (const char c : text)
    {
        switch (c)
        {
        case '<':
            out += "&lt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\'':
            // Quotes matter just in attribute values, where they could end the value. Both kinds
            // are escaped, so the result fits between either.
            out += attribute ? "&apos;" : "'";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace ostrevel
