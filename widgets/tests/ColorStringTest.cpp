// Coloured text: escape and face parsing, splitting, grid layout and the string helpers.
#include "widgets/ColorString.h"
#include "widgets/tests/WidgetTestKit.h"

#include <cstring>

namespace
{

using widgets_test::Gbk;
using widgets_test::TestFont;

// Checks coloured text from parsing through splitting to drawing. Runs and Text flatten a
// ColorString into plain values, and the defaulted comparison here lets whole run lists be
// compared at once. Runs divide the text bytes among themselves in order; a face run has length 0
// and marker 1. The drawing tests use a font that logs its calls, so positions and tints are
// checked without looking at pixels.
struct RunView
{
    int color;
    int length;
    int face;
    int marker;
    bool operator==(const RunView&) const = default;
};

std::vector<RunView> Runs(const ColorString& s)
{
    std::vector<RunView> out;
    for (const ColorRun& r : *s.GetRuns())
        out.push_back({r.color, r.length, r.face, r.faceMarker});
    return out;
}

std::string Text(const ColorString& s)
{
    return s.GetBytes();
}

TEST(ColorStringParse, EscapeSequences)
{
    struct Case
    {
        const char* name;
        std::string src;
        std::string text;
        std::vector<RunView> runs;
    };
    // An escape closes the current run even when it is empty, so a leading escape leaves a
    // zero-length -1 run in front. A form that does not parse loses its ESC, and the '[' if there
    // is one, while the rest stays as text: ESC "[1;3" leaves "1;3". The literals before 'e' and
    // '5' are split because a hex escape would otherwise swallow those characters as further
    // digits.
    const Case cases[] = {
        {"plain", "hello", "hello", {{-1, 5, 0, 0}}},
        {"bright red", "A\x1b[1;31mB", "AB", {{-1, 1, 0, 0}, {0xFF0000, 1, 0, 0}}},
        {"second bright uses its own digit",
         "\x1b[1;32mx\x1b[1;34my",
         "xy",
         {{-1, 0, 0, 0}, {0x00FF00, 1, 0, 0}, {0x0000FF, 1, 0, 0}}},
        {"bright with a bad digit", "\x1b[1;39mz", "z", {{-1, 0, 0, 0}, {-1, 1, 0, 0}}},
        {"reset", "\x1b[2;37;0mq", "q", {{-1, 0, 0, 0}, {-1, 1, 0, 0}}},
        {"dark blue", "\x1b[34mq", "q", {{-1, 0, 0, 0}, {0x00007F, 1, 0, 0}}},
        {"dark zero", "\x1b[30mq", "q", {{-1, 0, 0, 0}, {-1, 1, 0, 0}}},
        {"letter N",
         "\x1b"
         "Nq",
         "q",
         {{-1, 0, 0, 0}, {-1, 1, 0, 0}}},
        {"letter e",
         "\x1b"
         "eq",
         "q",
         {{-1, 0, 0, 0}, {0xFAD67E, 1, 0, 0}}},
        {"colon", "\x1b:q", "q", {{-1, 0, 0, 0}, {0xEAEAEA, 1, 0, 0}}},
        {"no longer form", "\x1b[0m", "0m", {{-1, 0, 0, 0}, {-1, 2, 0, 0}}},
        {"two in a row", "a\x1bR\x1bGb", "ab", {{-1, 1, 0, 0}, {0xFF0000, 0, 0, 0}, {0x00FF00, 1, 0, 0}}},
        {"ESC alone at the end", "ab\x1b", "ab", {{-1, 2, 0, 0}, {-1, 0, 0, 0}}},
        {"ESC before a digit",
         "\x1b"
         "5",
         "5",
         {{-1, 0, 0, 0}, {-1, 1, 0, 0}}},
        {"cut bright form", "\x1b[1;3", "1;3", {{-1, 0, 0, 0}, {-1, 3, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ColorString s;
        s.Parse(c.src.c_str());
        EXPECT_EQ(Text(s), c.text);
        EXPECT_EQ(Runs(s), c.runs);
    }
    ColorString s;
    s.Parse("keep");
    // A null source leaves the earlier text in place instead of clearing it.
    s.Parse(nullptr);
    EXPECT_EQ(Text(s), "keep");
}

TEST(ColorStringParse, FaceCodes)
{
    ColorString s;
    s.ParseFaces("hi/:05there/:41", 0xFF00FF00);
    EXPECT_EQ(Text(s), "hithere");
    // A code is "/:" and two decimal digits. It adds no bytes, only a zero-length run with its
    // number, and it cuts the text around it into separate runs: 2 bytes, face 5, 5 bytes, face
    // 41.
    EXPECT_EQ(Runs(s), (std::vector<RunView>{{static_cast<int>(0xFF00FF00), 2, 0, 0},
                                             {0, 0, 5, 1},
                                             {static_cast<int>(0xFF00FF00), 5, 0, 0},
                                             {0, 0, 41, 1}}));

    // 42 and above name no face (the store holds 42); such codes stay text.
    ColorString big;
    big.ParseFaces("/:42/:99x", 7);
    EXPECT_EQ(Text(big), "/:42/:99x");
    // The rejected codes do not break the run: 4 + 4 + 1 = 9 bytes in one colour.
    EXPECT_EQ(Runs(big), (std::vector<RunView>{{7, 9, 0, 0}}));

    // Faces are appended after existing runs.
    ColorString mixed;
    mixed.Append("a", 1);
    mixed.ParseFaces("/:00b", 2);
    EXPECT_EQ(Text(mixed), "ab");
    // Face 0 is a valid face, so the marker, not the face number, tells a face run from a text
    // run.
    EXPECT_EQ(Runs(mixed), (std::vector<RunView>{{1, 1, 0, 0}, {0, 0, 0, 1}, {2, 1, 0, 0}}));
}

TEST(ColorStringSplit, AtPositionsAndCharacters)
{
    ColorString s;
    s.Append("abc", 1);
    s.Append("defg", 2);
    struct Case
    {
        int pos;
        std::string first, second;
        std::vector<RunView> a, b;
    };
    // Position 2 cuts the first run into 2 and 1 bytes of the same colour. Position 3 falls
    // between the runs and leaves no empty run on either side. Position 99 lies past the 7 bytes,
    // so everything goes to the first part.
    const Case cases[] = {
        {2, "ab", "cdefg", {{1, 2, 0, 0}}, {{1, 1, 0, 0}, {2, 4, 0, 0}}},
        {3, "abc", "defg", {{1, 3, 0, 0}}, {{2, 4, 0, 0}}},
        {0, "", "abcdefg", {}, {{1, 3, 0, 0}, {2, 4, 0, 0}}},
        {99, "abcdefg", "", {{1, 3, 0, 0}, {2, 4, 0, 0}}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pos);
        ColorString a;
        ColorString b;
        SplitColorStringAt(&s, &a, &b, c.pos);
        EXPECT_EQ(Text(a), c.first);
        EXPECT_EQ(Text(b), c.second);
        EXPECT_EQ(Runs(a), c.a);
        EXPECT_EQ(Runs(b), c.b);
    }

    ColorString path;
    path.Append("a/b/c", 0);
    ColorString a;
    ColorString b;
    // The flag picks the first separator when true and the last when false. The separator itself
    // stays with the first part.
    SplitColorStringAtChar(&path, &a, &b, '/', true);
    EXPECT_EQ(Text(a), "a/");
    EXPECT_EQ(Text(b), "b/c");
    // The outputs still hold the previous result, so each split has to replace their content
    // rather than append to it.
    SplitColorStringAtChar(&path, &a, &b, '/', false);
    EXPECT_EQ(Text(a), "a/b/");
    SplitColorStringAtChar(&path, &a, &b, '#', true); // absent: everything goes first
    EXPECT_EQ(Text(a), "a/b/c");
    EXPECT_EQ(Text(b), "");
}

class ColorStringDraw : public ::testing::Test
{
protected:
    RecordingEngine m_engine;
    TestFont m_font{16}; // half cell 8, full cell 16, line height 18
};

TEST_F(ColorStringDraw, SplitByWidthCountsCellsAndNewlines)
{
    ColorString s;
    s.Append(("ab" + Gbk("中") + "cd").c_str(), 5);
    ColorString a;
    ColorString b;
    // Costs: a 16, b 16, 中 32, c 16: a width of 64 takes "ab中".
    SplitColorStringByWidth(&s, &m_font, 64, &a, &b, false);
    EXPECT_EQ(Text(a), "ab" + Gbk("中"));
    EXPECT_EQ(Text(b), "cd");
    // Run lengths count bytes, not characters: "ab" and one two-byte character make 4. Their cost
    // of 16 + 16 + 32 equals the width of 64, so an exact fit is still taken.
    EXPECT_EQ(Runs(a), (std::vector<RunView>{{5, 4, 0, 0}}));
    EXPECT_EQ(Runs(b), (std::vector<RunView>{{5, 2, 0, 0}}));

    ColorString lines;
    lines.Append("x\ny", 0);
    // At 500 the width cannot cause the cut, so the newline alone does, and it stays with the
    // first part.
    SplitColorStringByWidth(&lines, &m_font, 500, &a, &b, true);
    EXPECT_EQ(Text(a), "x\n");
    EXPECT_EQ(Text(b), "y");
}

TEST_F(ColorStringDraw, LayoutWrapsCentresCutsAndTints)
{
    struct Case
    {
        const char* name;
        std::string text;
        int width, height;
        bool centre;
        std::vector<std::pair<std::string, std::pair<float, float>>> drawn;
    };
    const Case cases[] = {
        {"height 0 never stops",
         "abcd",
         16,
         0,
         false,
         {{"a", {0, 0}}, {"b", {8, 0}}, {"c", {0, 18}}, {"d", {8, 18}}}},
        {"narrower than a character never wraps", "ab", 4, 0, false, {{"a", {0, 0}}, {"b", {8, 0}}}},
        {"every line centred", "ab\nc", 40, 0, true, {{"a", {12, 0}}, {"b", {20, 0}}, {"c", {16, 18}}}},
        {"cut with dots",
         "abcdefgh",
         32,
         18,
         false,
         {{"a", {0, 0}},
          {"b", {8, 0}},
          {"c", {16, 0}},
          {"d", {24, 0}},
          {"e", {0, 18}},
          {"f", {8, 18}},
          {"g", {16, 18}},
          {"...", {24, 18}}}},
        {"two-byte character", Gbk("中") + "a", 100, 0, false, {{"中", {0, 0}}, {"a", {16, 0}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ColorString s;
        s.Append(c.text.c_str(), static_cast<DWORD>(-1));
        m_font.calls.clear();
        DrawColorString(&s, &m_font, 0, 0, c.width, c.height, true, c.centre, 0xFF123456, 0);
        // Must stop the test on a mismatch, since the loop below indexes the calls by the expected
        // count.
        ASSERT_EQ(m_font.calls.size(), c.drawn.size());
        for (std::size_t i = 0; i < c.drawn.size(); ++i)
        {
            EXPECT_EQ(m_font.calls[i].text, c.drawn[i].first) << i;
            EXPECT_EQ(m_font.calls[i].x, c.drawn[i].second.first) << i;
            EXPECT_EQ(m_font.calls[i].y, c.drawn[i].second.second) << i;
        }
    }

    // Run colours are drawn opaque; -1 runs take the drawing colour; skip leaves bytes out.
    ColorString s;
    s.Parse("a\x1b"
            "Rb\x1b[34mc");
    m_font.calls.clear();
    DrawColorString(&s, &m_font, 10, 20, 200, 0, true, false, 0xFF123456, 1);
    ASSERT_EQ(m_font.calls.size(), 2u);
    EXPECT_EQ(m_font.calls[0].text, "b");
    EXPECT_EQ(m_font.calls[0].tint, 0xFFFF0000u);
    // The skipped "a" takes no room: "b" starts at the origin.
    EXPECT_EQ(m_font.calls[0].x, 10.0f);
    EXPECT_EQ(m_font.calls[1].tint, 0xFF00007Fu);
    m_font.calls.clear();
    DrawColorString(&s, &m_font, 0, 0, 200, 0, false, false, 0xFF123456, 0);
    // With skip 0 the "a" is drawn too, which makes three calls.
    ASSERT_EQ(m_font.calls.size(), 3u);
    EXPECT_EQ(m_font.calls[1].tint, 0xFF123456u) << "run colours off";
}

TEST_F(ColorStringDraw, LeadByteAtTheEndOfARunIsNotReadPast)
{
    // The run claims one byte of a two-byte character, and a second run claims more bytes than
    // the text holds: drawing stays inside the run and the text.
    ColorString s;
    const std::string text = Gbk("中");
    s.SetRaw(text.c_str(), 0);
    s.SetRuns({{-1, 1, 0, 0}, {-1, 50, 0, 0}});
    m_font.calls.clear();
    DrawColorString(&s, &m_font, 0, 0, 100, 0, true, false, 0xFFFFFFFF, 0);
    // One call for the lone lead byte of the first run and one for the single byte left to the
    // second.
    EXPECT_EQ(m_font.calls.size(), 2u);
    // A null string or font must be tolerated.
    DrawColorString(nullptr, &m_font, 0, 0, 100, 0, true, false, 0, 0);
    DrawColorString(&s, nullptr, 0, 0, 100, 0, true, false, 0, 0);
}

TEST(ColorStringHelpers, StringFunctions)
{
    char out[5];
    // The filler makes a missing terminator visible. Two letters, one two-byte character and the
    // terminator use up all 5 bytes, so the last character is dropped whole.
    std::memset(out, 'x', sizeof out);
    const std::u16string wide = u"ab中文";
    WideToAnsi(wide.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), "ab" + Gbk("中")) << "cut on a character boundary within the buffer";
    WideToAnsi(wide.c_str(), out, 0); // nothing written, no crash

    char* dst = nullptr;
    StrAssign(&dst, "one");
    StrAssign(&dst, nullptr);
    EXPECT_STREQ(dst, "one");
    StrConcat(&dst, "two", "three");
    EXPECT_STREQ(dst, "twothree");
    // A null source leaves the target as it was, for StrConcat as for StrAssign.
    StrConcat(&dst, nullptr, "x");
    EXPECT_STREQ(dst, "twothree");
    // The helpers leave the buffer to the caller, who releases it as an array.
    delete[] dst;

    const struct
    {
        const char* s;
        const char* suffix;
        bool result;
    } cases[] = {{"FACE.PNG", ".png", true},
                 {"a.bmp", ".*", true},
                 {"png", ".png", false},
                 {"x.png", ".gif", false},
                 {"", "", true}};
    // Case is ignored, ".*" accepts the extension ".bmp", a suffix longer than the string fails,
    // and an empty string ends with an empty suffix.
    for (const auto& c : cases)
        EXPECT_EQ(EndsWithNoCase(c.s, c.suffix), c.result) << c.s << " " << c.suffix;
}

} // namespace
