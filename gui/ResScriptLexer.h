// Tokenizer of resource scripts.
#pragma once

#include <cstddef>
#include <string>

// Token kinds of a resource script. Keyword kinds follow the keyword table in order, so the
// resource keywords run from Include to StringTable in resource type order (0-12).
enum class ResToken
{
    End,
    Equals,
    Based,
    Separator,
    OpenBlock,
    CloseBlock,
    Bool,
    // resource keywords, type 0-12
    Include,
    Resource,
    Texture,
    Sound,
    Music,
    Stream,
    Target,
    Sprite,
    Animation,
    Font,
    Particle,
    Distortion,
    StringTable,
    // parameter keywords
    ParFilename,
    ParResgroup,
    ParMipmap,
    ParAmplify,
    ParSize,
    ParZbuffer,
    ParTexture,
    ParRect,
    ParHotspot,
    ParBlendmode,
    ParColor,
    ParZorder,
    ParFlip,
    ParScale,
    ParProportion,
    ParRotation,
    ParFrames,
    ParFps,
    ParMode,
    ParTracking,
    ParSpacing,
    ParSprite,
    ParMesh,
    // constants
    ColorMul,
    ColorAdd,
    AlphaBlend,
    AlphaAdd,
    ZWrite,
    NoZWrite,
    Forward,
    Reverse,
    PingPong,
    NoPingPong,
    Loop,
    NoLoop,
    Circle,
    Rect,
    Alpha,
    // values
    Number,
    String,
};

[[nodiscard]] constexpr bool IsResourceKeyword(ResToken t)
{
    return t >= ResToken::Include && t <= ResToken::StringTable;
}
[[nodiscard]] constexpr bool IsParameterKeyword(ResToken t)
{
    return t >= ResToken::ParFilename && t <= ResToken::ParMesh;
}
// Resource type number 0-12 of a resource keyword.
[[nodiscard]] constexpr int ResourceTypeOf(ResToken t)
{
    return static_cast<int>(t) - static_cast<int>(ResToken::Include);
}

// Splits one script text into tokens. The text is borrowed and must outlive the lexer.
class ResScriptLexer
{
public:
    static constexpr std::size_t kMaxTokenChars = 127; // longer tokens are cut

    ResScriptLexer(const char* text, std::size_t size, std::string scriptName);

    // Reads the next token and returns its kind.
    ResToken Next();
    // Moves back to the start of the current token so that Next reads it again.
    void PutBack();

    [[nodiscard]] ResToken Kind() const { return m_kind; }
    // The current token's text (at most 127 characters; "" at the end of the text).
    [[nodiscard]] const char* Text() const { return m_text; }
    [[nodiscard]] int Line() const { return m_line; }
    [[nodiscard]] const std::string& ScriptName() const { return m_scriptName; }

    // Value readers on the current token.
    [[nodiscard]] int TokenInt() const;
    [[nodiscard]] float TokenFloat() const;
    [[nodiscard]] bool TokenBool() const;
    [[nodiscard]] unsigned TokenHex() const;

    // One script message: "<script>, line <n>: <first>'<token>'<second>" (token "<EOF>" at the end).
    [[nodiscard]] std::string Message(const char* first, const char* second) const;

private:
    void SetText(std::size_t from, std::size_t to);
    [[nodiscard]] char At(std::size_t pos) const { return pos < m_size ? m_source[pos] : '\0'; }

    const char* m_source;                 // the script text (borrowed)
    std::size_t m_size;                   // length of the text
    std::size_t m_pos = 0;                // offset of the next unread character
    std::size_t m_tokenStart = 0;         // offset where the current token began
    int m_tokenLine = 1;                  // line number at the start of the current token
    ResToken m_kind = ResToken::End;      // kind of the current token
    char m_text[kMaxTokenChars + 1] = {}; // text of the current token
    std::string m_scriptName;             // script name used in messages
    int m_line = 1;                       // current line number
};
