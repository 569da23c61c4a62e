// Code-page-936 text with colour runs and face codes, its layout with the glyph font, and the
// small string helpers the widgets share.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class GfxFont;

// One run: a colour for a stretch of text bytes, or a face picture (length 0).
struct ColorRun
{
    int color = -1;              // ARGB; -1 = the drawing colour given to DrawColorString
    int length = 0;              // text bytes covered
    std::uint8_t face = 0;       // face number of a face run
    std::uint8_t faceMarker = 0; // 1 for a face run, 0 for a text run
};

// The number of chat faces; a face code "/:NN" names a face only below this.
inline constexpr int kFaceCount = 42;

// Text bytes (code page 936) and the runs that colour them. For strings built by Append,
// AppendString, Parse and ParseFaces the text runs add up to the text length and face runs sit
// between text runs with length 0.
class ColorString final
{
public:
    ColorString() = default;
    ColorString(const ColorString& other) = default;
    ColorString& operator=(const ColorString& other) = default;
    ~ColorString() = default;

    // Frees the text and empties the runs.
    void Clear();
    // Replaces the text (runs untouched): null clears it; len 0 takes the whole text, else the
    // first len bytes (never past the text's terminator).
    void SetRaw(const char* text, int len);
    // Appends text and one run {color, its length}; null is ignored.
    void Append(const char* text, DWORD color);
    // Appends the other string's text and runs; null is ignored.
    void AppendString(const ColorString* other);
    // Copies the other string's text and runs; nothing for itself or null.
    void Assign(const ColorString* other);
    void SetRuns(std::vector<ColorRun> runs) { m_runs = std::move(runs); }
    // The text, or null when empty.
    [[nodiscard]] const char* GetText() const { return m_text.empty() ? nullptr : m_text.c_str(); }
    [[nodiscard]] const std::string& GetBytes() const { return m_text; }
    [[nodiscard]] const std::vector<ColorRun>* GetRuns() const { return &m_runs; }
    // Replaces the string with src read for ESC colour sequences; null is ignored.
    virtual void Parse(const char* src);
    // Appends text with its face codes "/:NN" (NN below 42) turned into face runs; null is ignored.
    void ParseFaces(const char* text, DWORD color);

private:
    std::string m_text;           // text bytes, no NUL inside
    std::vector<ColorRun> m_runs; // colour and face runs in text order
};

// Draws s from (x, y) on a grid of half a point size per byte: wrapped at width, stopped below
// y + height (height 0: never), ending a cut text with "...". Run colours other than -1 are drawn
// opaque when useRunColors is set; everything else in color. The first skip bytes are not drawn.
void DrawColorString(const ColorString* s, GfxFont* font, int x, int y, int width, int height,
                     bool useRunColors, bool centre, DWORD color, int skip);
// Cuts s where its width on the same grid would pass width (a newline cuts when breakAtNewline).
void SplitColorStringByWidth(const ColorString* s, GfxFont* font, int width, ColorString* first,
                             ColorString* second, bool breakAtNewline);
// Cuts s at byte position pos: first gets the bytes before it, second the rest, runs cut to fit.
void SplitColorStringAt(const ColorString* s, ColorString* first, ColorString* second, int pos);
// Cuts s right after the first (or last) byte ch; without ch, first gets everything.
void SplitColorStringAtChar(const ColorString* s, ColorString* first, ColorString* second, int ch,
                            bool firstOccurrence);

// Converts UTF-16 text to code page 936 into out (outSize bytes, always NUL-terminated, cut on a
// character boundary); nothing for a null or zero-sized buffer.
void WideToAnsi(const char16_t* wide, char* out, std::size_t outSize);
// Frees *dst and stores a new copy of src (array new); null src is ignored.
void StrAssign(char** dst, const char* src);
// Frees *dst and stores a new string a + b; a null a or b is ignored.
void StrConcat(char** dst, const char* a, const char* b);
// True when suffix is ".*" or s ends with suffix, compared without regard to ASCII case.
[[nodiscard]] bool EndsWithNoCase(const char* s, const char* suffix);
