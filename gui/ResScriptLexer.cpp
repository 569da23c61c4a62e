// Resource script tokenizer.
#include "gui/ResScriptLexer.h"

#include "gui/XmlElement.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Turns resource script text into tokens one at a time, reading straight from borrowed text and
// keeping a single current token. Next skips blanks and comments, notes where the token starts,
// then tries numbers, quoted strings, keywords and finally free text, in that order. The value
// readers and Message look at the token last read, so they belong after a call to Next. PutBack
// rewinds to the noted start, giving the caller one token of lookahead.
struct Keyword
{
    const char* text; // keyword as written in scripts
    ResToken kind;    // token it produces
};

// Tried in this order; a keyword matches when the text merely begins with it.
constexpr Keyword kKeywords[] = {
    {"=", ResToken::Equals},
    {":", ResToken::Based},
    {",", ResToken::Separator},
    {"{", ResToken::OpenBlock},
    {"}", ResToken::CloseBlock},
    {"true", ResToken::Bool},
    {"false", ResToken::Bool},
    {"Include", ResToken::Include},
    {"Resource", ResToken::Resource},
    {"Texture", ResToken::Texture},
    {"Sound", ResToken::Sound},
    {"Music", ResToken::Music},
    {"Stream", ResToken::Stream},
    {"Target", ResToken::Target},
    {"Sprite", ResToken::Sprite},
    {"Animation", ResToken::Animation},
    {"Font", ResToken::Font},
    {"Particle", ResToken::Particle},
    {"Distortion", ResToken::Distortion},
    {"StringTable", ResToken::StringTable},
    {"filename", ResToken::ParFilename},
    {"resgroup", ResToken::ParResgroup},
    {"mipmap", ResToken::ParMipmap},
    {"amplify", ResToken::ParAmplify},
    {"size", ResToken::ParSize},
    {"zbuffer", ResToken::ParZbuffer},
    {"texture", ResToken::ParTexture},
    {"rect", ResToken::ParRect},
    {"hotspot", ResToken::ParHotspot},
    {"blendmode", ResToken::ParBlendmode},
    {"color", ResToken::ParColor},
    {"zorder", ResToken::ParZorder},
    {"flip", ResToken::ParFlip},
    {"scale", ResToken::ParScale},
    {"proportion", ResToken::ParProportion},
    {"rotation", ResToken::ParRotation},
    {"frames", ResToken::ParFrames},
    {"fps", ResToken::ParFps},
    {"mode", ResToken::ParMode},
    {"tracking", ResToken::ParTracking},
    {"spacing", ResToken::ParSpacing},
    {"sprite", ResToken::ParSprite},
    {"mesh", ResToken::ParMesh},
    {"COLORMUL", ResToken::ColorMul},
    {"COLORADD", ResToken::ColorAdd},
    {"ALPHABLEND", ResToken::AlphaBlend},
    {"ALPHAADD", ResToken::AlphaAdd},
    {"ZWRITE", ResToken::ZWrite},
    {"NOZWRITE", ResToken::NoZWrite},
    {"FORWARD", ResToken::Forward},
    {"REVERSE", ResToken::Reverse},
    {"PINGPONG", ResToken::PingPong},
    {"NOPINGPONG", ResToken::NoPingPong},
    {"LOOP", ResToken::Loop},
    {"NOLOOP", ResToken::NoLoop},
    {"CIRCLE", ResToken::Circle},
    {"RECT", ResToken::Rect},
    {"ALPHA", ResToken::Alpha},
};

// Letters only, because decimal digits are already taken by IsNumberChar.
bool IsHexLetter(char c)
{
    return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Dots and minus signs count at any position, so 1-2 is one Number token, which TokenInt reads as
// 1.
bool IsNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Semicolons and quotes are not in this set, so a comment that follows free text without a blank
// becomes part of the token.
bool EndsUnquoted(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '=' || c == '{' ||
           c == '}' || c == ':';
}

} // namespace

// Null text gets size 0, so m_source is never read and the first Next returns End.
ResScriptLexer::ResScriptLexer(const char* text, std::size_t size, std::string scriptName)
    : m_source(text), m_size(text ? strnlen(text, size) : 0), m_scriptName(std::move(scriptName))
{
    // The script is read as a terminated text: a NUL byte ends it.
}

// Copies at most 127 characters and always terminates them. Callers advance m_pos by the full
// length, so the tail of a longer token is dropped and not read as another token.
void ResScriptLexer::SetText(std::size_t from, std::size_t to)
{
    std::size_t len = to > from ? to - from : 0;
    if (len > kMaxTokenChars)
        len = kMaxTokenChars;
    if (len)
        std::memcpy(m_text, m_source + from, len);
    m_text[len] = '\0';
}

ResToken ResScriptLexer::Next()
{
    for (;;)
    {
        const char c = At(m_pos);
        if (m_pos >= m_size)
            break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            if (c == '\n')
                ++m_line;
            ++m_pos;
            continue;
        }
        // The comment stops before its line break, leaving that for the blank-skipping branch,
        // which counts the line.
        if (c == ';')
        {
            while (m_pos < m_size && At(m_pos) != '\n' && At(m_pos) != '\r')
                ++m_pos;
            continue;
        }
        break;
    }
    // Saved after the skipping, so a PutBack does not pass over the same line breaks and count
    // them twice.
    m_tokenStart = m_pos;
    m_tokenLine = m_line;

    // The position stays put here, so further calls keep returning End.
    if (m_pos >= m_size)
    {
        m_kind = ResToken::End;
        m_text[0] = '\0';
        return m_kind;
    }

    const char c = At(m_pos);
    if (IsNumberChar(c))
    {
        std::size_t end = m_pos;
        while (end < m_size && IsNumberChar(At(end)))
            ++end;
        m_kind = ResToken::Number;
        // Digits followed by hex letters become a String: 80FFFFFF is one token, while 255 stays a
        // Number.
        if (end < m_size && IsHexLetter(At(end)))
        {
            while (end < m_size && IsHexLetter(At(end)))
                ++end;
            m_kind = ResToken::String;
        }
        SetText(m_pos, end);
        m_pos = end;
        return m_kind;
    }

    if (c == '"')
    {
        std::size_t end = m_pos + 1;
        // A line break also closes the string, so a forgotten quote cannot swallow the rest of the
        // script.
        while (end < m_size && At(end) != '"' && At(end) != '\n' && At(end) != '\r')
            ++end;
        SetText(m_pos + 1, end);
        if (end < m_size)
        {
            // The closing character is consumed below, so a newline in that role must be counted
            // here.
            if (At(end) == '\n')
                ++m_line;
            ++end;
        }
        m_pos = end;
        m_kind = ResToken::String;
        return m_kind;
    }

    // The first hit wins, so ALPHABLEND and ALPHAADD must stay ahead of ALPHA. Free text that
    // begins with a keyword is split: sizeBig gives size, then Big.
    for (const Keyword& k : kKeywords)
    {
        const std::size_t len = std::strlen(k.text);
        if (len <= m_size - m_pos && std::memcmp(m_source + m_pos, k.text, len) == 0)
        {
            SetText(m_pos, m_pos + len);
            m_pos += len;
            m_kind = k.kind;
            return m_kind;
        }
    }

    // Blanks and punctuation were handled above, so at least one character is taken and the
    // position moves on.
    std::size_t end = m_pos;
    while (end < m_size && !EndsUnquoted(At(end)))
        ++end;
    SetText(m_pos, end);
    m_pos = end;
    m_kind = ResToken::String;
    return m_kind;
}

void ResScriptLexer::PutBack()
{
    // Back to where the token began (its quotes and any cut-off tail included), so that it is
    // read again exactly as before.
    m_pos = m_tokenStart;
    m_line = m_tokenLine;
}

// Conversion stops at the first character that does not fit: 12.7 gives 12, and text without a
// leading number gives 0.
int ResScriptLexer::TokenInt() const
{
    return static_cast<int>(std::strtol(m_text, nullptr, 10));
}

static float TokenFloatOf(const char* text)
{
    return static_cast<float>(std::strtod(text, nullptr));
}

float ResScriptLexer::TokenFloat() const
{
    return TokenFloatOf(m_text);
}

// Only the first letter is tested, so any other text, including an empty token, reads as false.
bool ResScriptLexer::TokenBool() const
{
    return m_text[0] == 't' || m_text[0] == 'T';
}

// Does not check the kind, since a hex value arrives as Number or String depending on its digits.
unsigned ResScriptLexer::TokenHex() const
{
    return static_cast<unsigned>(FoldHexDigits(m_text, 0, kMaxTokenChars));
}

// Uses the line reached so far, which is one past the token's own line when a newline closed a
// string.
std::string ResScriptLexer::Message(const char* first, const char* second) const
{
    std::string line = m_scriptName;
    line += ", line ";
    line += std::to_string(m_line);
    line += ": ";
    line += first;
    line += '\'';
    line += m_kind == ResToken::End ? "<EOF>" : m_text;
    line += '\'';
    line += second;
    return line;
}
