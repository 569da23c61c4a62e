// Bitmap-font and string-table file readers.
#include "gui/TextFileParsers.h"

#include "gui/XmlElement.h"

#include <cstdio>
#include <cstring>

namespace
{

// Turns bitmap-font and string-table texts, already in memory, into glyph callbacks and name/text
// entries. ParseBitmapFontText cuts its buffer into lines and hands them to ReadBitmapWord or
// ReadCharLine, whose results go to the sink in file order. ParseTextTableText instead walks its
// buffer byte by byte, since a quoted text may span lines, and appends to the caller's vector. No
// state survives a call, so results live only in the sink or the output arguments.
constexpr std::size_t kMaxNameChars = 63;   // string-table names
constexpr std::size_t kMaxTextChars = 8191; // string-table texts
constexpr std::size_t kMaxWordChars = 259;  // the image name after "Bitmap ="

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Reads "Bitmap = <word>" the way the pattern "Bitmap = %s" does, with the word bounded.
bool ReadBitmapWord(const std::string& line, std::string& word)
{
    // The caller has already matched the six letters, so this lands on the terminator at worst; a
    // bare "Bitmap" then fails the '=' test.
    const char* p = line.c_str() + 6; // after "Bitmap"
    p = SkipBlanks(p);
    if (*p != '=')
        return false;
    p = SkipBlanks(p + 1);
    const char* start = p;
    while (*p && !IsSpace(*p))
        ++p;
    // An overlong word is refused, not cut: 259 characters pass, 260 fail, and the caller goes on
    // to the next line.
    if (p == start || static_cast<std::size_t>(p - start) > kMaxWordChars)
        return false;
    word.assign(start, p);
    return true;
}

// Reads a Char line: the code (quoted byte or hexadecimal digits) and the six numbers.
bool ReadCharLine(const std::string& line, BitmapGlyphDef& glyph)
{
    const char* eq = std::strchr(line.c_str(), '=');
    if (!eq)
        return false;
    const char* p = eq + 1;
    while (*p == ' ')
        ++p;
    int code = 0;
    if (*p == '"')
    {
        // Tested left to right, so p[2] is read only if p[1] exists. With both present, the jump
        // by 3 below cannot pass the terminator. The third character is not compared with a quote,
        // so """ gives code 34.
        if (p[1] == '\0' || p[2] == '\0')
            return false;
        code = static_cast<unsigned char>(p[1]);
        p += 3; // quote, the byte, and the character after it
    }
    else
    {
        char digits[16] = {};
        std::size_t n = 0;
        const char* start = p;
        while (IsHexDigit(*p))
        {
            if (n < sizeof digits - 1)
                digits[n++] = *p;
            ++p;
        }
        if (p == start)
            return false;
        // Only the last eight digits survive the 32-bit folding.
        const std::size_t total = static_cast<std::size_t>(p - start);
        // Leading digits beyond eight are dropped before the range test: "100000041" folds as
        // "00000041", which is 65 and accepted, while "141" is 321 and refused.
        const char* fold = total > 8 ? p - 8 : start;
        std::memcpy(digits, fold, static_cast<std::size_t>(p - fold));
        digits[p - fold] = '\0';
        // Unsigned, so that FFFFFFFF compares as a huge value and is refused; as an int it would
        // be -1 and slip under the limit.
        const auto value = static_cast<unsigned>(FoldHexDigits(digits, 0, 8));
        if (value > 255)
            return false;
        code = static_cast<int>(value);
    }
    int v[6];
    // p rests just after the code. Blanks in the pattern match any run of white space, even none,
    // and anything after the sixth number is ignored. "Char = 41,0,0,8,12,1,2" gives code 65, a
    // source of 8 x 12 at 0,0, pre 1 and post 2.
    if (std::sscanf(p, " , %d , %d , %d , %d , %d , %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return false;
    glyph = {code, v[0], v[1], v[2], v[3], v[4], v[5]};
    return true;
}

} // namespace

FontFileStatus ParseBitmapFontText(const char* data, std::size_t size, const BitmapFontSink& sink)
{
    // Null data is treated as an empty buffer: the loop never runs and the result is BadHeader.
    if (!data)
        size = 0;
    std::size_t pos = 0;
    bool first = true;
    while (pos < size)
    {
        std::size_t end = pos;
        while (end < size && data[end] != '\r' && data[end] != '\n')
            ++end;
        // A line holding a NUL ends there, as a C string would.
        std::string line(data + pos, end - pos);
        line.resize(std::strlen(line.c_str()));
        // Swallowing the whole run keeps CR LF pairs and blank lines from producing empty lines. A
        // break at the very start of the buffer still yields an empty first line, which fails the
        // header test.
        while (end < size && (data[end] == '\r' || data[end] == '\n'))
            ++end;
        pos = end;

        if (first)
        {
            if (line != "[SKORVFONT]")
                return FontFileStatus::BadHeader;
            first = false;
            continue;
        }
        if (line.compare(0, 6, "Bitmap") == 0)
        {
            std::string word;
            // Only a callback returning false stops the file. A malformed Bitmap line, or a sink
            // without onBitmap, is passed over.
            if (ReadBitmapWord(line, word) && sink.onBitmap && !sink.onBitmap(word))
                return FontFileStatus::Stopped;
        }
        else if (line.compare(0, 4, "Char") == 0)
        {
            BitmapGlyphDef glyph;
            if (ReadCharLine(line, glyph) && sink.onChar)
                sink.onChar(glyph);
        }
    }
    return first ? FontFileStatus::BadHeader : FontFileStatus::Ok;
}

bool ParseTextTableText(const char* data, std::size_t size, std::vector<TextTableEntry>& out)
{
    static constexpr char kTag[] = "[STRINGTABLE]";
    constexpr std::size_t kTagLen = sizeof kTag - 1;
    // The size is tested before memcmp so that a short buffer is not read past its end.
    if (!data || size < kTagLen || std::memcmp(data, kTag, kTagLen) != 0)
        return false;
    // With a text of just the 13-byte tag, pos becomes 14, one past size. The pos < size tests and
    // the bounded reader below allow for that, and the result is true with no entries.
    std::size_t pos = kTagLen + 1; // the byte after the tag is skipped unread
    const auto at = [&](std::size_t i) { return i < size ? data[i] : '\0'; };

    for (;;)
    {
        // White space and comments between entries.
        while (pos < size)
        {
            if (IsSpace(at(pos)))
                ++pos;
            else if (at(pos) == ';')
            {
                while (pos < size && at(pos) != '\n' && at(pos) != '\r')
                    ++pos;
            }
            else
                break;
        }
        if (pos >= size)
            return true;

        TextTableEntry entry;
        // Characters past the limit are dropped but still consumed, so the scan reaches the '=' in
        // step. A ';' inside a name is an ordinary character; it opens a comment only between
        // entries.
        while (pos < size && at(pos) != '=' && !IsSpace(at(pos)))
        {
            if (entry.name.size() < kMaxNameChars)
                entry.name += at(pos);
            ++pos;
        }
        while (pos < size && IsSpace(at(pos)))
            ++pos;
        if (at(pos) != '=' || pos >= size)
            return false;
        ++pos;
        while (pos < size && IsSpace(at(pos)))
            ++pos;
        if (at(pos) != '"' || pos >= size)
            return false;
        ++pos;

        std::string& text = entry.text;
        const auto put = [&](char c)
        {
            if (text.size() < kMaxTextChars)
                text += c;
        };
        while (pos < size && at(pos) != '"')
        {
            const char c = at(pos);
            // A line break inside the quotes folds with the blanks around it into one space:
            // "one", two blanks, CR LF, a tab and "two" become "one two". A newline written as \n
            // is not among the characters trimmed.
            if (c == '\r' || c == '\n')
            {
                while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
                    text.pop_back();
                while (pos < size && IsSpace(at(pos)))
                    ++pos;
                put(' ');
                continue;
            }
            // \n stores a newline; any other escaped character stands for itself, so \" does not
            // close the text. A backslash as the last byte of the buffer is stored as it is.
            if (c == '\\' && pos + 1 < size)
            {
                put(at(pos + 1) == 'n' ? '\n' : at(pos + 1));
                pos += 2;
                continue;
            }
            put(c);
            ++pos;
        }
        // A text that runs to the end of the buffer has no quote to skip, and its entry is still
        // added.
        if (pos < size)
            ++pos; // the closing quote
        out.push_back(std::move(entry));
    }
}

bool JoinBesideFile(const std::string& fontPath, const std::string& name, std::size_t maxChars,
                    std::string& out)
{
    // The separator stays with the folder: "fonts/a.fnt" and "b.tga" give "fonts/b.tga". Without a
    // separator the result is the name alone.
    const std::size_t slash = fontPath.find_last_of("\\/");
    std::string joined = slash == std::string::npos ? std::string() : fontPath.substr(0, slash + 1);
    joined += name;
    // out keeps its old value on failure.
    if (joined.size() > maxChars)
        return false;
    out = std::move(joined);
    return true;
}
