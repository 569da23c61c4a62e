// Coloured text: escape and face parsing, grid layout, splitting, string helpers.
#include "widgets/ColorString.h"

#include "gui/GfxFont.h"
#include "platform/Text.h"
#include "widgets/WidgetSupport.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace
{

// Turns text with ESC sequences or face codes into plain bytes plus runs, and draws or cuts the
// two together. A run stores no start position; it begins where the lengths before it add up to,
// so text and runs must change in step. SetRaw changes the text alone, which is why the split
// functions clear both targets, set the text and then hand over the runs. Drawing and width
// splitting step by whole characters, two bytes from 0x80 on. The helpers at the end convert and
// join plain C strings.
constexpr char kEsc = 27;

// Colour of the two-byte form ESC x; -1 for letters without a colour and for '[' and ']'.
int LetterColor(char c)
{
    // The values are 0xRRGGBB without alpha, which DrawColorString adds. Case matters: 'R' gives
    // 0xFF0000, 'r' gives 0x7F0000.
    switch (c)
    {
    case 'B':
        return 0x0000FF;
    case 'b':
        return 0x00007F;
    case 'C':
        return 0x00FFFF;
    case 'c':
        return 0x007F7F;
    case 'G':
        return 0x00FF00;
    case 'g':
        return 0x007F00;
    case 'K':
        return 0x7F7F7F;
    case 'k':
        return 0x000000;
    case 'M':
        return 0xFF00FF;
    case 'm':
        return 0x7F007F;
    case 'e':
        return 0xFAD67E;
    case 'R':
        return 0xFF0000;
    case 'r':
        return 0x7F0000;
    case 'W':
        return 0xFFFFFF;
    case 'w':
        return 0xBFBFBF;
    case 'Y':
        return 0xFFFF00;
    case 'y':
        return 0x7F7F00;
    case ':':
        return 0xEAEAEA;
    default:
        return -1;
    }
}

// Colour for the digit in ESC[1;3dm: '1' is entry 0, red, and '4' is entry 3, blue. Other
// characters, '0' among them, give -1, the drawing colour.
int BrightColor(char d)
{
    static constexpr int kColors[] = {0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    return d >= '1' && d <= '7' ? kColors[d - '1'] : -1;
}

// Colour for the digit in ESC[3dm. Here '0' has an entry of its own, -1, so the digit is the
// index.
int DarkColor(char d)
{
    static constexpr int kColors[] = {-1,       0x7F0000, 0x007F00, 0x7F7F00,
                                      0x00007F, 0x7F007F, 0x007F7F, 0xBFBFBF};
    return d >= '0' && d <= '7' ? kColors[d - '0'] : -1;
}

// Compares ranges because isalpha depends on the locale and is undefined for negative char values,
// which bytes from 0x80 on can be.
bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether src[i..] starts with pattern, where '?' in the pattern matches any byte.
bool Matches(const char* src, std::size_t len, std::size_t i, const char* pattern)
{
    const std::size_t n = std::strlen(pattern);
    // Checked first so that the loop cannot read past the end of src.
    if (i + n > len)
        return false;
    for (std::size_t k = 0; k < n; ++k)
        if (pattern[k] != '?' && src[i + k] != pattern[k])
            return false;
    return true;
}

// Length of the character at text[pos] inside the limit: two for a lead byte whose trail lies
// inside, else one.
std::size_t CharLength(const std::string& text, std::size_t pos, std::size_t limit)
{
    // Where char is signed, bytes from 0x80 on are negative and would fail the comparison without
    // this cast.
    const auto c = static_cast<unsigned char>(text[pos]);
    return c >= 0x80 && pos + 1 < limit ? 2 : 1;
}

void DrawBytes(GfxFont* font, float x, float y, const char* bytes, std::size_t n)
{
    // The font takes UTF-16, so the bytes of one character are converted together; half a
    // character would not give its glyph.
    const std::u16string wide = widgets::ToWide(std::string_view(bytes, n));
    if (!wide.empty())
        font->DrawString(x, y, wide.c_str());
}

// Pixel width of the line that starts at pos on the half-cell grid (bytes up to the newline).
int LineWidth(const std::string& text, std::size_t pos, int cell)
{
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        end = text.size();
    // Each byte takes half a cell. With cell 16, two letters and one two-byte character are 4
    // bytes, so 32 pixels.
    return static_cast<int>(end - pos) * (cell / 2);
}

} // namespace

void ColorString::Clear()
{
    m_text.clear();
    m_runs.clear();
}

void ColorString::SetRaw(const char* text, int len)
{
    m_text.clear();
    if (!text)
        return;
    const std::size_t whole = std::strlen(text);
    // A negative len counts like 0 and takes the whole text.
    const std::size_t n = len <= 0 ? whole : std::min(whole, static_cast<std::size_t>(len));
    m_text.assign(text, n);
}

void ColorString::Append(const char* text, DWORD color)
{
    if (!text)
        return;
    const std::size_t n = std::strlen(text);
    m_text.append(text, n);
    // 0xFFFFFFFF turns into -1 here, so text appended in opaque white has no colour of its own and
    // takes the drawing colour. Empty text still adds a run, of length 0.
    m_runs.push_back({static_cast<int>(color), static_cast<int>(n), 0, 0});
}

void ColorString::AppendString(const ColorString* other)
{
    if (!other)
        return;
    const std::string text = other->m_text; // other may be this string
    // Copied too, because insert must not read from the vector it is growing.
    const std::vector<ColorRun> runs = other->m_runs;
    m_text += text;
    m_runs.insert(m_runs.end(), runs.begin(), runs.end());
}

void ColorString::Assign(const ColorString* other)
{
    if (!other || other == this)
        return;
    m_text = other->m_text;
    m_runs = other->m_runs;
}

void ColorString::Parse(const char* src)
{
    if (!src)
        return;
    Clear();
    const std::size_t len = std::strlen(src);
    m_text.reserve(len);
    int color = -1;
    int runLength = 0;
    std::size_t i = 0;
    while (i < len)
    {
        if (src[i] != kEsc)
        {
            m_text.push_back(src[i]);
            ++runLength;
            ++i;
            continue;
        }
        // Every ESC closes the run before it, even an empty one. "a", ESC, "Rbc" becomes the text
        // "abc" with the runs {-1, 1} and {0xFF0000, 2}.
        m_runs.push_back({color, runLength, 0, 0});
        // Back to the drawing colour first, so a sequence that names no colour ends the previous
        // one.
        color = -1;
        runLength = 0;
        // The long forms must be tried before the two-byte form, which also accepts '['. It would
        // take just ESC and '[' and leave "1;31m" in the text.
        if (Matches(src, len, i, "\x1b[1;3?m"))
        {
            color = BrightColor(src[i + 5]);
            i += 7;
        }
        else if (Matches(src, len, i, "\x1b[2;37;0m"))
        {
            i += 9;
        }
        else if (Matches(src, len, i, "\x1b[3?m"))
        {
            color = DarkColor(src[i + 3]);
            i += 5;
        }
        else if (i + 1 < len &&
                 (IsAsciiLetter(src[i + 1]) || src[i + 1] == '[' || src[i + 1] == ']' || src[i + 1] == ':'))
        {
            color = LetterColor(src[i + 1]);
            i += 2;
        }
        else
        {
            // A stray ESC is dropped alone; the byte after it is read as ordinary text.
            i += 1;
        }
    }
    // The last run has no ESC to close it. An empty src therefore still leaves one run of length
    // 0.
    m_runs.push_back({color, runLength, 0, 0});
}

void ColorString::ParseFaces(const char* text, DWORD color)
{
    if (!text)
        return;
    const std::size_t len = std::strlen(text);
    std::string plain;
    plain.reserve(len);
    int pending = 0; // bytes since the last code
    std::size_t i = 0;
    while (i < len)
    {
        // Scanning by bytes cannot hit the inside of a character: '/' is 0x2F, and trail bytes in
        // code page 936 start at 0x40.
        if (i + 4 <= len && text[i] == '/' && text[i + 1] == ':' && text[i + 2] >= '0' &&
            text[i + 2] <= '9' && text[i + 3] >= '0' && text[i + 3] <= '9')
        {
            const int face = (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
            // Codes from "/:42" on name no face and stay in the text as typed.
            if (face < kFaceCount)
            {
                // The text before the face must become a run first to keep the order. "hi/:05!"
                // gives a run of 2 bytes, face 5 and a run of 1 byte, with the text "hi!".
                if (pending != 0)
                    m_runs.push_back({static_cast<int>(color), pending, 0, 0});
                m_runs.push_back({0, 0, static_cast<std::uint8_t>(face), 1});
                pending = 0;
                i += 4;
                continue;
            }
        }
        plain.push_back(text[i]);
        ++pending;
        ++i;
    }
    if (pending != 0)
        m_runs.push_back({static_cast<int>(color), pending, 0, 0});
    // Earlier text and runs stay in front, so the new runs still match the bytes they were counted
    // from.
    m_text += plain;
}

void DrawColorString(const ColorString* s, GfxFont* font, int x0, int y0, int width, int height,
                     bool useRunColors, bool centre, DWORD color, int skip)
{
    if (!s || !font)
        return;
    const std::string& text = s->GetBytes();
    const int cell = static_cast<int>(font->GetPointSize());
    // Leaves two pixels between lines.
    const int lineHeight = static_cast<int>(font->GetPointSize() + 2.0f);
    skip = std::max(skip, 0);

    int x = x0;
    int y = y0;
    const auto centreLine = [&](std::size_t from)
    {
        const int lineWidth = LineWidth(text, from, cell);
        // A line wider than width keeps the left edge, where wrapping then starts.
        if (lineWidth <= width)
            x = x0 + (width - lineWidth) / 2;
    };
    if (centre)
        centreLine(0);

    std::size_t pos = 0;
    // Drawing follows the runs, so text bytes that no run covers do not appear.
    for (const ColorRun& run : *s->GetRuns())
    {
        if (run.length <= 0)
            continue;
        // Runs set apart from the text may claim more bytes than there are.
        const std::size_t runEnd = std::min(text.size(), pos + static_cast<std::size_t>(run.length));
        while (pos < runEnd)
        {
            // Skipped bytes move neither x nor y, and a skipped newline starts no new line.
            if (skip > 0)
            {
                --skip;
                ++pos;
                continue;
            }
            if (text[pos] == '\n')
            {
                x = x0;
                y += lineHeight;
                // A line that starts exactly at y0 + height is still drawn.
                if (height != 0 && y > y0 + height)
                    return;
                ++pos;
                if (centre)
                    centreLine(pos);
                continue;
            }
            const std::size_t n = CharLength(text, pos, runEnd);
            const int advance = n == 2 ? cell : cell / 2;
            // The first test stops wrapping when one character fills the width or more; otherwise
            // a very narrow width would put each character on a line of its own.
            if (advance < width && (x - x0) + advance > width)
            {
                x = x0;
                y += lineHeight;
            }
            // Colours from Parse carry no alpha, so it is added here. The drawing colour keeps the
            // alpha it was given.
            const bool own = useRunColors && run.color != -1;
            font->SetTint(own ? (static_cast<DWORD>(run.color) | 0xFF000000u) : color, -1);
            DrawBytes(font, static_cast<float>(x), static_cast<float>(y), text.data() + pos, n);
            x += advance;
            pos += n;
            // Looks ahead on the last line while there is still room for the dots. With point size
            // 16, width 80 and height 16, the ninth single-byte character ends at 72; 72 + 16
            // passes 80, so "..." is drawn at 72.
            if (advance < width && (x - x0) + 2 * advance > width && height != 0 &&
                y > y0 + height - lineHeight)
            {
                font->DrawString(static_cast<float>(x), static_cast<float>(y), u"...");
                return;
            }
        }
        if (runEnd >= text.size())
            return;
    }
}

void SplitColorStringAt(const ColorString* s, ColorString* first, ColorString* second, int pos)
{
    if (!s || !first || !second || first == second)
        return;
    const std::string text = s->GetBytes(); // s may be first or second
    const std::vector<ColorRun> runs = *s->GetRuns();
    // A negative pos puts everything into second, one past the end puts everything into first.
    const std::size_t cut = std::min(text.size(), static_cast<std::size_t>(std::max(pos, 0)));
    first->Clear();
    second->Clear();
    first->SetRaw(text.substr(0, cut).c_str(), 0);
    second->SetRaw(text.substr(cut).c_str(), 0);
    std::vector<ColorRun> a;
    std::vector<ColorRun> b;
    std::size_t sum = 0;
    for (const ColorRun& run : runs)
    {
        const std::size_t len = static_cast<std::size_t>(std::max(run.length, 0));
        // A run that ends exactly at the cut belongs to first, and so does a face run of length 0
        // standing there.
        if (sum + len <= cut)
        {
            a.push_back(run);
        }
        else if (sum >= cut)
        {
            b.push_back(run);
        }
        else
        {
            // The run lies across the cut, so both halves keep its colour. A run of 10 bytes
            // starting at 5 and cut at 8 gives 3 and 7.
            ColorRun head = run;
            head.length = static_cast<int>(cut - sum);
            ColorRun tail = run;
            tail.length = static_cast<int>(sum + len - cut);
            a.push_back(head);
            b.push_back(tail);
        }
        sum += len;
    }
    first->SetRuns(std::move(a));
    second->SetRuns(std::move(b));
}

void SplitColorStringAtChar(const ColorString* s, ColorString* first, ColorString* second, int ch,
                            bool firstOccurrence)
{
    if (!s)
        return;
    const std::string& text = s->GetBytes();
    const char c = static_cast<char>(ch);
    const std::size_t at = firstOccurrence ? text.find(c) : text.rfind(c);
    // One past the match, so ch itself stays at the end of first. The search compares single
    // bytes, not characters.
    const int pos = at == std::string::npos ? static_cast<int>(text.size()) : static_cast<int>(at + 1);
    SplitColorStringAt(s, first, second, pos);
}

void SplitColorStringByWidth(const ColorString* s, GfxFont* font, int width, ColorString* first,
                             ColorString* second, bool breakAtNewline)
{
    if (!s || !font || !first || !second || first == second)
        return;
    // Copies, because first or second may be s itself and both are cleared below.
    const std::string text = s->GetBytes();
    const std::vector<ColorRun> runs = *s->GetRuns();
    const int cell = static_cast<int>(font->GetPointSize());
    std::vector<ColorRun> a;
    std::vector<ColorRun> b;
    // Carries on from run to run, so the whole string is measured against width and not each run
    // alone.
    long sum = 0;
    bool split = false;
    std::size_t pos = 0;
    std::size_t splitPos = text.size();
    for (const ColorRun& run : runs)
    {
        // Past the split, the remaining runs go to second unchanged.
        if (split)
        {
            b.push_back(run);
            continue;
        }
        const std::size_t start = pos;
        const std::size_t runEnd =
            std::min(text.size(), pos + static_cast<std::size_t>(std::max(run.length, 0)));
        while (pos < runEnd)
        {
            long cost = 0;
            std::size_t n = 1;
            bool newline = false;
            if (breakAtNewline && text[pos] == '\n')
            {
                // One more than width, so a newline forces the split however little has been
                // measured.
                cost = static_cast<long>(width) + 1;
                newline = true;
            }
            else
            {
                n = CharLength(text, pos, runEnd);
                cost = n == 2 ? 2L * cell : cell;
            }
            // If the first character alone passes width, first stays empty and second gets
            // everything; a caller that splits in a loop has to allow for that.
            if (sum + cost > width)
            {
                split = true;
                // The newline goes to the end of first, while a character that did not fit starts
                // second.
                splitPos = newline ? pos + 1 : pos;
                break;
            }
            sum += cost;
            pos += n;
        }
        if (split)
        {
            ColorRun head = run;
            head.length = static_cast<int>(splitPos - start);
            ColorRun tail = run;
            tail.length =
                static_cast<int>(start + static_cast<std::size_t>(std::max(run.length, 0)) - splitPos);
            if (tail.length < 0)
                tail.length = 0;
            a.push_back(head);
            b.push_back(tail);
        }
        else
        {
            a.push_back(run);
            // Moves to the end the run claims, which may lie past the text. The loop is then
            // skipped for later runs, as runEnd stops at the text size.
            pos = start + static_cast<std::size_t>(std::max(run.length, 0));
        }
    }
    splitPos = std::min(splitPos, text.size());
    first->Clear();
    second->Clear();
    first->SetRaw(text.substr(0, splitPos).c_str(), 0);
    second->SetRaw(text.substr(splitPos).c_str(), 0);
    first->SetRuns(std::move(a));
    second->SetRuns(std::move(b));
}

void WideToAnsi(const char16_t* wide, char* out, std::size_t outSize)
{
    if (!wide || !out || outSize == 0)
        return;
    const std::string gbk = widgets::ToAnsi(wide);
    // One byte is kept for the terminator. With outSize 4 and two two-byte characters, 3 bytes are
    // free and 2 are copied.
    const std::size_t n = platform::GbkCutLength(gbk, outSize - 1);
    std::memcpy(out, gbk.data(), n);
    out[n] = '\0';
}

void StrAssign(char** dst, const char* src)
{
    if (!dst || !src)
        return;
    const std::size_t n = std::strlen(src);
    // The copy is made before the old string is freed, so src may be *dst itself. *dst must be
    // null or come from array new.
    char* copy = new char[n + 1];
    std::memcpy(copy, src, n + 1);
    delete[] * dst;
    *dst = copy;
}

void StrConcat(char** dst, const char* a, const char* b)
{
    if (!dst || !a || !b)
        return;
    const std::size_t na = std::strlen(a);
    const std::size_t nb = std::strlen(b);
    // Built before the old string is freed, so a or b may be *dst, as when text is added to its
    // own end. The last memcpy brings b's terminator along.
    char* joined = new char[na + nb + 1];
    std::memcpy(joined, a, na);
    std::memcpy(joined + na, b, nb + 1);
    delete[] * dst;
    *dst = joined;
}

bool EndsWithNoCase(const char* s, const char* suffix)
{
    if (!s || !suffix)
        return false;
    // ".*" accepts names without any dot as well.
    if (std::strcmp(suffix, ".*") == 0)
        return true;
    const std::size_t ns = std::strlen(s);
    const std::size_t nx = std::strlen(suffix);
    // The length test comes first, or the pointer would start before s.
    return ns >= nx && strcasecmp(s + ns - nx, suffix) == 0;
}
