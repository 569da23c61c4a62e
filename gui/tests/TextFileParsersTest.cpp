// Bitmap-font and string-table file readers.
#include "gui/TextFileParsers.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Feeds short texts to the font and string-table parsers and checks what comes out, without an
// engine or real files. For fonts, ReadFont collects what the parser reports through its two
// callbacks, together with the final status, in this record. String tables are parsed straight
// into a list of entries. The cases cover line endings, number forms, length limits and how much
// survives a faulty line.
struct FontRead
{
    std::vector<std::string> bitmaps;
    std::vector<BitmapGlyphDef> glyphs;
    FontFileStatus status;
};

// `loadOk` is what the bitmap callback answers: false plays an image that could not be loaded,
// which makes the parser stop there.
FontRead ReadFont(const std::string& text, bool loadOk = true)
{
    FontRead r;
    BitmapFontSink sink;
    sink.onBitmap = [&](const std::string& b)
    {
        r.bitmaps.push_back(b);
        return loadOk;
    };
    sink.onChar = [&](const BitmapGlyphDef& g) { r.glyphs.push_back(g); };
    r.status = ParseBitmapFontText(text.data(), text.size(), sink);
    return r;
}

TEST(BitmapFontFileTest, ReadsBitmapAndCharLines)
{
    // Lines may end in CRLF, LF or a lone CR, and blanks around '=' and commas do not matter. A
    // character is a hexadecimal code or a quoted letter, so 100 means 256, which does not fit a
    // byte.
    const FontRead r = ReadFont("[SKORVFONT]\r\n\r\nBitmap = font.png\nChar=41,1,2,3,4,5,6\r"
                                "Char = \"a\" , 7 , 8 , 9 , 10 , -1 , 2\nChar=100,1,1,1,1,0,0\nChar=42,1,2\n"
                                "Other line\n");
    EXPECT_EQ(r.status, FontFileStatus::Ok);
    ASSERT_EQ(r.bitmaps.size(), 1u);
    EXPECT_EQ(r.bitmaps[0], "font.png");
    ASSERT_EQ(r.glyphs.size(), 2u); // byte 256 and the short line are ignored
    EXPECT_EQ(r.glyphs[0].code, 0x41);
    EXPECT_EQ(r.glyphs[0].post, 6);
    EXPECT_EQ(r.glyphs[1].code, 'a');
    EXPECT_EQ(r.glyphs[1].x, 7);
    // The space before a glyph may be negative, which pulls it towards the one before.
    EXPECT_EQ(r.glyphs[1].pre, -1);
}

TEST(BitmapFontFileTest, HeaderAndStop)
{
    EXPECT_EQ(ReadFont("[SKORVFONT] \nChar=41,1,2,3,4,5,6").status, FontFileStatus::BadHeader);
    EXPECT_EQ(ReadFont("").status, FontFileStatus::BadHeader);
    const FontRead stopped = ReadFont("[SKORVFONT]\nBitmap = x.png\nChar=41,1,2,3,4,5,6", false);
    EXPECT_EQ(stopped.status, FontFileStatus::Stopped);
    EXPECT_TRUE(stopped.glyphs.empty());
    // An over-long image name is refused rather than copied into a fixed buffer.
    EXPECT_TRUE(ReadFont("[SKORVFONT]\nBitmap = " + std::string(400, 'x')).bitmaps.empty());
}

TEST(BitmapFontFileTest, JoinBesideFileChecksLength)
{
    std::string out;
    // Either slash separates folders, and everything up to the last one is kept as it stands.
    ASSERT_TRUE(JoinBesideFile("fonts\\big/font.fnt", "font.png", 259, out));
    EXPECT_EQ(out, "fonts\\big/font.png");
    ASSERT_TRUE(JoinBesideFile("font.fnt", "font.png", 259, out));
    EXPECT_EQ(out, "font.png");
    // 250 letters, the slash and the 14 characters of the name make 265, more than the 259
    // allowed.
    EXPECT_FALSE(JoinBesideFile(std::string(250, 'd') + "/f.fnt", "0123456789.png", 259, out));
}

TEST(TextTableFileTest, ParsesEntries)
{
    const std::string text = "[STRINGTABLE]\n; comment\nhello = \"Hello\\nWorld\"\n"
                             "joined=\"first line   \n      second\"\n"
                             "quote = \"say \\\"hi\\\" now\"\n"
                             "hello = \"later\"\n";
    std::vector<TextTableEntry> entries;
    ASSERT_TRUE(ParseTextTableText(text.data(), text.size(), entries));
    // The parser keeps both "hello" entries in file order; choosing between duplicates is left to
    // the table that looks names up.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "hello");
    EXPECT_EQ(entries[0].text, "Hello\nWorld");
    // A line break inside quotes, with the blanks on both sides of it, shrinks to a single blank.
    EXPECT_EQ(entries[1].text, "first line second");
    EXPECT_EQ(entries[2].text, "say \"hi\" now");
    EXPECT_EQ(entries[3].text, "later");
}

TEST(TextTableFileTest, LimitsAndErrors)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        std::size_t entries;
    };
    // A faulty entry fails the parse but leaves the entries before it in the list. Text still open
    // at the end of the file is no error and counts as an entry.
    const Case cases[] = {
        {"wrong tag", "[STRINGTABL]\na=\"b\"", false, 0},
        {"missing equals", "[STRINGTABLE]\na=\"1\"\nb \"2\"", false, 1},
        {"missing quote", "[STRINGTABLE]\na = 1", false, 0},
        {"unterminated text", "[STRINGTABLE]\na = \"open", true, 1},
        {"tag only", "[STRINGTABLE]", true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<TextTableEntry> entries;
        EXPECT_EQ(ParseTextTableText(c.text.data(), c.text.size(), entries), c.ok);
        EXPECT_EQ(entries.size(), c.entries);
    }
    const std::string longOne =
        "[STRINGTABLE]\n" + std::string(100, 'n') + " = \"" + std::string(9000, 't') + "\"";
    std::vector<TextTableEntry> entries;
    ASSERT_TRUE(ParseTextTableText(longOne.data(), longOne.size(), entries));
    // Overlong names and texts are cut, to 63 and 8191 characters, and the surplus is skipped and
    // not read as another entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name.size(), 63u);
    EXPECT_EQ(entries[0].text.size(), 8191u);
}

} // namespace
