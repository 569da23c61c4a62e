// Readers of the bitmap-font and string-table text files (no engine needed).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One glyph line of a bitmap-font file: byte value, source rectangle and the spacing around it.
struct BitmapGlyphDef
{
    int code = 0; // byte value 0-255
    int x = 0;    // source rectangle in the glyph image
    int y = 0;
    int w = 0;
    int h = 0;
    int pre = 0;  // space before the glyph
    int post = 0; // space after the glyph
};

enum class FontFileStatus
{
    Ok,        // the whole file was read
    BadHeader, // the first line is not "[SKORVFONT]"
    Stopped,   // the image could not be loaded; lines after it were not read
};

// Callbacks of ParseBitmapFontText, called in file order. onBitmap receives the word after
// "Bitmap =" and returns false to stop reading the file.
struct BitmapFontSink
{
    std::function<bool(const std::string& bitmap)> onBitmap;
    std::function<void(const BitmapGlyphDef& glyph)> onChar;
};

// Reads a "[SKORVFONT]" text. Lines end at CR or LF (runs count as one break); lines other than
// "Bitmap" and "Char" lines are ignored, and so are Char lines with a code above 255 or fewer
// than six numbers.
[[nodiscard]] FontFileStatus ParseBitmapFontText(const char* data, std::size_t size,
                                                 const BitmapFontSink& sink);

struct TextTableEntry
{
    std::string name; // at most 63 characters
    std::string text; // at most 8,191 characters
};

// Reads a "[STRINGTABLE]" text into entries, in file order. False on a wrong tag, a missing '='
// or a missing opening quote; the entries read before the fault stay in out.
[[nodiscard]] bool ParseTextTableText(const char* data, std::size_t size, std::vector<TextTableEntry>& out);

// Joins the folder of fontPath (up to its last '\' or '/') with name; false when the result
// would be longer than maxChars.
[[nodiscard]] bool JoinBesideFile(const std::string& fontPath, const std::string& name, std::size_t maxChars,
                                  std::string& out);
