// Ini documents and the profile-string calls over files.
#include "platform/IniFile.h"

#include "platform/FileIo.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{

// 16u << 20 is 16,777,216 bytes. For a file above it LoadIniFile gives nothing, so the profile
// reads return their default, and the profile writes and deletes return false because the file
// exists but could not be loaded.
constexpr std::size_t kMaxFileSize = 16u << 20;

// Returns a view into the caller's bytes, so the result lives only as long as the text passed in.
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // A '\r' can still end a line here: the constructor takes one off only in front of '\n', so a
    // last line "a=1\r" without '\n' keeps it in its text. Dropping it here gives the value "1".
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Compares ignoring ASCII case, but never folds the second byte of a two-byte character.
bool SameName(std::string_view a, std::string_view b)
{
    // Folding never changes a length, so unequal sizes cannot match, and the loop may index both
    // views with the same i.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        // The second byte of a GBK character can fall in the ASCII letter range, so the pair is
        // compared exactly: 0x81 0x41 and 0x81 0x61 are different characters, although 'A' and 'a'
        // alone would match. A lead byte that ends the name has no partner and is compared as a
        // single byte.
        if (IsGbkLeadByte(x) && i + 1 < a.size())
        {
            if (x != y || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        const auto fx = x >= 'A' && x <= 'Z' ? x + 32 : x;
        const auto fy = y >= 'A' && y <= 'Z' ? y + 32 : y;
        if (fx != fy)
            return false;
    }
    return true;
}

// The name with ASCII letters folded the way SameName compares: two names are the same name
// exactly when their folded forms are equal.
std::string FoldName(std::string_view name)
{
    std::string folded(name);
    // This walk must skip the same bytes as SameName. If the two drifted apart, SectionNames and
    // KeyNames could list twice, or merge, names that Get treats otherwise.
    for (std::size_t i = 0; i < folded.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(folded[i]);
        if (IsGbkLeadByte(c) && i + 1 < folded.size())
            ++i; // a two-byte character stays as it is
        else if (c >= 'A' && c <= 'Z')
            folded[i] = static_cast<char>(c + 32);
    }
    return folded;
}

// The views point into the text given to Classify. For a document line they dangle once that line
// is changed or erased, so use them before editing m_lines.
struct Parsed
{
    enum class Kind
    {
        Other,
        Section,
        Key,
    };
    Kind kind = Kind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed (quotes kept)
};

// The order of the tests matters: a line starting with '[' is never taken as a key, so "[a=1"
// without a ']' is Other.
Parsed Classify(std::string_view text)
{
    Parsed p;
    const std::string_view t = TrimBlanks(text);
    if (t.empty() || t.front() == ';')
        return p;
    if (t.front() == '[')
    {
        // The last ']' closes the name and whatever follows it is ignored: "[a] x" names "a",
        // while "[a]b]" names "a]b".
        const auto close = t.rfind(']');
        if (close == std::string_view::npos || close == 0)
            return p;
        p.kind = Parsed::Kind::Section;
        p.name = TrimBlanks(t.substr(1, close - 1));
        return p;
    }
    // The first '=' splits the line, so "url=a=b" has the name "url" and the value "a=b". A line
    // such as "=5" has no name and stays Other.
    const auto eq = t.find('=');
    if (eq == std::string_view::npos)
        return p;
    p.name = TrimBlanks(t.substr(0, eq));
    if (p.name.empty())
        return p;
    p.kind = Parsed::Kind::Key;
    p.value = TrimBlanks(t.substr(eq + 1));
    return p;
}

// Strips one pair only, and blanks inside the quotes survive. The size test keeps a lone quote
// character from being taken as both ends of a pair.
std::string Unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

bool HasBadBytes(std::string_view s)
{
    // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the
    // view would stop before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Held by the profile write and delete calls from load to save. It is not recursive, so none of
// them may call another while holding it. The profile reads do not take it and rely on the file
// being replaced atomically.
std::mutex& WriteMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

// Each line's text plus its eol gives back the input bytes, which Serialize depends on. "a=1\r\n"
// becomes the single line {"a=1", "\r\n"}, with no empty line after it, and empty input gives no
// lines.
IniDocument::IniDocument(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size())
    {
        const auto nl = text.find('\n', at);
        if (nl == std::string_view::npos)
        {
            m_lines.push_back({std::string(text.substr(at)), ""});
            break;
        }
        // The test nl > at keeps an empty line from looking at the byte before its own start,
        // which at offset 0 would be outside the text.
        const bool crlf = nl > at && text[nl - 1] == '\r';
        m_lines.push_back({std::string(text.substr(at, nl - at - (crlf ? 1 : 0))), crlf ? "\r\n" : "\n"});
        at = nl + 1;
    }
}

std::string IniDocument::Serialize() const
{
    std::string out;
    for (const auto& l : m_lines)
        out += l.text + l.eol;
    return out;
}

// The first terminated line decides for added lines, even in a file of mixed endings. An empty
// document, or one unterminated line, gets "\r\n".
std::string IniDocument::NewLineEnding() const
{
    for (const auto& l : m_lines)
        if (!l.eol.empty())
            return l.eol;
    return "\r\n";
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const
{
    // Every header sets this afresh, which is how separate blocks of one name act as one section.
    // Keys above the first header belong to no section and are never found.
    bool inSection = false;
    for (const auto& l : m_lines)
    {
        const Parsed p = Classify(l.text);
        if (p.kind == Parsed::Kind::Section)
            inSection = SameName(p.name, section);
        else if (inSection && p.kind == Parsed::Kind::Key && SameName(p.name, key))
            return Unquote(p.value);
    }
    return std::nullopt;
}

std::string IniDocument::GetString(std::string_view section, std::string_view key, std::string_view def) const
{
    auto v = Get(section, key);
    return v ? std::move(*v) : std::string(def);
}

int IniDocument::GetInt(std::string_view section, std::string_view key, int def) const
{
    const auto v = Get(section, key);
    if (!v || v->empty())
        return def;
    std::size_t i = 0;
    // Get has already trimmed the outside of the value, but blanks within quotes remain, as in "
    // 42" written with its quotes.
    while (i < v->size() && ((*v)[i] == ' ' || (*v)[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < v->size() && ((*v)[i] == '-' || (*v)[i] == '+'))
        negative = (*v)[i++] == '-';
    // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967295" ends as
    // 0xFFFFFFFF and returns -1, and "-1" reaches the same bits through 0u - n. "12abc" gives 12.
    std::uint32_t n = 0;
    for (; i < v->size() && (*v)[i] >= '0' && (*v)[i] <= '9'; ++i)
        n = n * 10u + static_cast<std::uint32_t>((*v)[i] - '0');
    if (negative)
        n = 0u - n;
    return static_cast<int>(n);
}

std::vector<std::string> IniDocument::SectionNames() const
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen; // folded names
    for (const auto& l : m_lines)
    {
        const Parsed p = Classify(l.text);
        // insert reports true only for a new folded name, so the spelling of the first occurrence
        // is the one returned.
        if (p.kind == Parsed::Kind::Section && seen.insert(FoldName(p.name)).second)
            names.emplace_back(p.name);
    }
    return names;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen; // folded names
    bool inSection = false;
    for (const auto& l : m_lines)
    {
        const Parsed p = Classify(l.text);
        if (p.kind == Parsed::Kind::Section)
            inSection = SameName(p.name, section);
        else if (inSection && p.kind == Parsed::Kind::Key && seen.insert(FoldName(p.name)).second)
            names.emplace_back(p.name);
    }
    return names;
}

bool IniDocument::IsWritable(std::string_view section, std::string_view key, std::string_view value)
{
    if (section.empty() || key.empty() || HasBadBytes(section) || HasBadBytes(key) || HasBadBytes(value))
        return false;
    if (TrimBlanks(section) != section || TrimBlanks(key) != key)
        return false;
    // These are the characters that would make Classify read the written line differently: a key
    // "a=b" would come back as "a", and a leading ';' or '[' would stop the line being a key at
    // all.
    if (section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
        key.front() == ';' || key.front() == '[')
        return false;
    return true;
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value)
{
    if (!IsWritable(section, key, value))
        return false;
    bool inSection = false;
    // The value m_lines.size() means no matching header was seen; index 0 cannot serve, as it is a
    // valid header position.
    std::size_t lastBlock = m_lines.size(); // header of the section's last block
    for (std::size_t i = 0; i < m_lines.size(); ++i)
    {
        const Parsed p = Classify(m_lines[i].text);
        if (p.kind == Parsed::Kind::Section)
        {
            inSection = SameName(p.name, section);
            if (inSection)
                lastBlock = i;
        }
        else if (inSection && p.kind == Parsed::Kind::Key && SameName(p.name, key))
        {
            // Keeps the file's spelling of the name and the line's ending, but drops blanks around
            // the name and '='. Setting "port" to "81" turns "  Port = 80" into "Port=81".
            m_lines[i].text = std::string(p.name) + "=" + std::string(value);
            return true;
        }
    }
    const std::string eol = NewLineEnding();
    const Line entry{std::string(key) + "=" + std::string(value), eol};
    if (lastBlock == m_lines.size())
    {
        // Without a terminator on the old last line, the new header would join it on output: "a=1"
        // and "[s]" would become "a=1[s]".
        if (!m_lines.empty() && m_lines.back().eol.empty())
            m_lines.back().eol = eol;
        std::string header;
        header.reserve(section.size() + 2);
        header.append("[").append(section).append("]");
        m_lines.push_back({std::move(header), eol});
        m_lines.push_back(entry);
        return true;
    }
    // After the last non-blank line of that block, so blank separators stay below it.
    std::size_t insertAt = lastBlock + 1;
    // For the lines "[a]", "x=1", "" and "[b]", insertAt goes from 1 to 2, the blank line leaves
    // it there and "[b]" ends the scan, so the entry lands between "x=1" and the blank. Comment
    // lines count as non-blank.
    for (std::size_t i = lastBlock + 1; i < m_lines.size(); ++i)
    {
        if (Classify(m_lines[i].text).kind == Parsed::Kind::Section)
            break;
        if (!TrimBlanks(m_lines[i].text).empty())
            insertAt = i + 1;
    }
    if (m_lines[insertAt - 1].eol.empty())
        m_lines[insertAt - 1].eol = eol;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    return true;
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key)
{
    bool inSection = false;
    bool removed = false;
    for (std::size_t i = 0; i < m_lines.size();)
    {
        const Parsed p = Classify(m_lines[i].text);
        if (p.kind == Parsed::Kind::Section)
            inSection = SameName(p.name, section);
        else if (inSection && p.kind == Parsed::Kind::Key && SameName(p.name, key))
        {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
            // The erase moved the next line into position i, so advancing would skip it. The scan
            // goes on to the end because a duplicate left behind would become the value Get finds.
            continue;
        }
        ++i;
    }
    return removed;
}

bool IniDocument::DeleteSection(std::string_view section)
{
    bool inSection = false;
    bool removed = false;
    for (std::size_t i = 0; i < m_lines.size();)
    {
        const Parsed p = Classify(m_lines[i].text);
        if (p.kind == Parsed::Kind::Section)
            inSection = SameName(p.name, section);
        // Tested after the header has updated inSection, so the matching header goes too, along
        // with comments and blank lines up to the next header of another name.
        if (inSection)
        {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
            continue;
        }
        ++i;
    }
    return removed;
}

std::optional<IniDocument> LoadIniFile(const std::string& path)
{
    std::string text;
    if (!ReadFileCapped(path, text, kMaxFileSize))
        return std::nullopt;
    return IniDocument(text);
}

bool SaveIniFile(const std::string& path, const IniDocument& doc, unsigned newFileMode)
{
    // Through a symbolic link, the file it names is replaced; an existing file keeps its mode.
    return WriteFileAtomic(path, doc.Serialize(), newFileMode, FileModeRule::KeepExisting);
}

std::string ProfileGetString(const std::string& path, std::string_view section, std::string_view key,
                             std::string_view def)
{
    const auto doc = LoadIniFile(path);
    return doc ? doc->GetString(section, key, def) : std::string(def);
}

int ProfileGetInt(const std::string& path, std::string_view section, std::string_view key, int def)
{
    const auto doc = LoadIniFile(path);
    return doc ? doc->GetInt(section, key, def) : def;
}

bool ProfileWriteString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, unsigned newFileMode)
{
    if (!IniDocument::IsWritable(section, key, value))
        return false;
    // The lock spans load, edit and save. Otherwise two threads could load the same content and
    // the later save would lose the earlier change. Other processes are not held off.
    std::lock_guard lock(WriteMutex());
    auto doc = LoadIniFile(path);
    if (!doc)
    {
        if (::access(path.c_str(), F_OK) == 0)
            return false; // exists but cannot be read: never overwrite it with a fresh file
        doc.emplace();
    }
    // The comparison is with the unquoted value, so a stored "v" in quotes already equals v and
    // keeps its quotes. The second existence check lets a file removed since the load be written
    // again.
    if (doc->Get(section, key) == value && ::access(path.c_str(), F_OK) == 0)
        return true; // already so: leave the file alone
    return doc->Set(section, key, value) && SaveIniFile(path, *doc, newFileMode);
}

bool ProfileDeleteKey(const std::string& path, std::string_view section, std::string_view key)
{
    std::lock_guard lock(WriteMutex());
    auto doc = LoadIniFile(path);
    // A missing file has nothing to delete and counts as success; one that exists but could not be
    // loaded is a failure.
    if (!doc)
        return ::access(path.c_str(), F_OK) != 0;
    if (!doc->DeleteKey(section, key))
        return true;
    return SaveIniFile(path, *doc);
}

bool ProfileDeleteSection(const std::string& path, std::string_view section)
{
    std::lock_guard lock(WriteMutex());
    auto doc = LoadIniFile(path);
    if (!doc)
        return ::access(path.c_str(), F_OK) != 0;
    // Nothing matched, so the file is not rewritten and its timestamp stays as it was.
    if (!doc->DeleteSection(section))
        return true;
    return SaveIniFile(path, *doc);
}

} // namespace platform
