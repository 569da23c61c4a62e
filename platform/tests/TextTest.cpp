/*
 * Checks the conversions between GBK, UTF-8 and UTF-16, the cutting and counting of GBK text, and
 * the helpers for URL escapes and prefixes. By default a conversion gives no value for bad input,
 * while Conversion::Lossy puts a replacement in its place, so the bad texts are run in both modes.
 * Most tests walk a table of rows; the prefix and hex digit helpers are checked at compile time.
 */
#include "platform/Text.h"
#include "platform/UrlEscapes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::Conversion;

namespace
{
// The three constants hold the same text and must change together: two bytes a character in GBK,
// three in UTF-8, one unit in UTF-16.
const std::string kGbkTitle = "\xB6\xB7\xB5\xD8\xD6\xF7"; // the game's title, three characters
const std::string kUtf8Title = "\xE6\x96\x97\xE5\x9C\xB0\xE4\xB8\xBB";
const std::u16string kUtf16Title = u"\u6597\u5730\u4E3B";
} // namespace

TEST(Text, RoundTripsBetweenGbkUtf8AndUtf16)
{
    // The euro rows split their literals because a hex escape takes every hex digit after it:
    // "\x805" would be one escape. The NUL row gives its lengths, since a plain literal would end
    // at the NUL.
    const struct
    {
        const char* name;
        std::string gbk;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"empty", "", "", u""},
        {"ascii", "abc ~", "abc ~", u"abc ~"},
        {"title", kGbkTitle, kUtf8Title, kUtf16Title},
        {"euro sign of code page 936",
         "\x80"
         "5",
         "\xE2\x82\xAC"
         "5",
         u"\u20AC5"},
        {"mixed with NUL", std::string("a\0", 2) + kGbkTitle + "!", std::string("a\0", 2) + kUtf8Title + "!",
         std::u16string(u"a\0", 2) + kUtf16Title + u"!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::GbkToUtf8(c.gbk), c.utf8);
        EXPECT_EQ(platform::Utf8ToGbk(c.utf8), c.gbk);
        EXPECT_EQ(platform::GbkToUtf16(c.gbk), c.utf16);
        EXPECT_EQ(platform::Utf16ToGbk(c.utf16), c.gbk);
        EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(platform::Utf16ToUtf8(c.utf16), c.utf8);
    }
    // One character of two UTF-16 units must become a single four-byte sequence, not two of three
    // bytes.
    EXPECT_EQ(platform::Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80") << "surrogate pairs";
}

TEST(Text, BadInputIsRefusedOrReplaced)
{
    const std::string lonelyLead = "ab\xB6";
    // A blank is no trail byte, so only the lead byte is replaced and the blank survives as text.
    const std::string badTrail = "\xB6\x20x";
    EXPECT_FALSE(platform::GbkToUtf8(lonelyLead));
    EXPECT_EQ(platform::GbkToUtf8(lonelyLead, Conversion::Lossy), "ab\xEF\xBF\xBD");
    EXPECT_FALSE(platform::GbkToUtf8(badTrail));
    EXPECT_EQ(platform::GbkToUtf8(badTrail, Conversion::Lossy), "\xEF\xBF\xBD x");
    EXPECT_EQ(platform::GbkToUtf16(badTrail, Conversion::Lossy), u"\uFFFD x");

    const std::string emoji = "a\xF0\x9F\x98\x80"
                              "b"; // no GBK form
    EXPECT_FALSE(platform::Utf8ToGbk(emoji));
    // The four bytes are one character and give one '?', not four.
    EXPECT_EQ(platform::Utf8ToGbk(emoji, Conversion::Lossy), "a?b");
    EXPECT_FALSE(platform::Utf8ToGbk("\xC3\x28")) << "malformed UTF-8";
    // 0xC3 opens a two-byte sequence, but '(' cannot continue it: the lead byte alone becomes '?'
    // and '(' is kept.
    EXPECT_EQ(platform::Utf8ToGbk("\xC3\x28", Conversion::Lossy), "?(");

    const std::u16string unpaired = u"a" + std::u16string(1, char16_t(0xD800)) + u"b";
    EXPECT_FALSE(platform::Utf16ToGbk(unpaired));
    EXPECT_EQ(platform::Utf16ToGbk(unpaired, Conversion::Lossy), "a?b");
    EXPECT_FALSE(platform::Utf16ToUtf8(unpaired));
}

TEST(Text, CutsOnlyOnCharacterBoundaries)
{
    const std::string text = "a" + kGbkTitle + "b"; // a, 3 two-byte characters, b: 8 bytes
    const struct
    {
        std::size_t max;
        std::size_t expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 5}, {6, 5}, {7, 7}, {8, 8}, {100, 8}};
    // Characters end after bytes 1, 3, 5, 7 and 8. A limit of 4 falls inside the second pair and
    // so gives 3; a limit past the end gives the full 8.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.max);
        EXPECT_EQ(platform::GbkCutLength(text, c.max), c.expected);
        EXPECT_TRUE(platform::IsValidGbk(platform::GbkCut(text, c.max)));
    }
    EXPECT_EQ(platform::GbkCutLength("ab\xB6", 3), 3u) << "a lead byte without trail counts as one byte";
    EXPECT_EQ(platform::GbkCharCount(text), 5u);
    EXPECT_EQ(platform::GbkCharCount("x\xB6"), 2u);
}

TEST(Text, LeadBytesAndValidity)
{
    // 0x80 leads nothing yet is valid alone, as the euro sign; 0xFF is neither.
    EXPECT_FALSE(platform::IsGbkLeadByte(0x80));
    EXPECT_TRUE(platform::IsGbkLeadByte(0x81));
    EXPECT_TRUE(platform::IsGbkLeadByte(0xFE));
    EXPECT_FALSE(platform::IsGbkLeadByte(0xFF));
    EXPECT_FALSE(platform::IsGbkTrailByte(0x7F));
    EXPECT_TRUE(platform::IsGbkTrailByte(0x40));
    EXPECT_TRUE(platform::IsValidGbk(kGbkTitle));
    EXPECT_FALSE(platform::IsValidGbk("\xB6"));
    EXPECT_FALSE(platform::IsValidGbk("\xFF\xA1"));
    EXPECT_TRUE(platform::IsValidGbk("\x80"));
    EXPECT_FALSE(platform::IsValidGbk("\xFF"));
}

TEST(Text, ThreadsConvertIndependently)
{
    std::vector<std::thread> threads;
    // The threads only count, and the total is checked once after the joins: 4 threads times 500
    // rounds make 2000, and one wrong conversion leaves it short.
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 500; ++i)
                    if (platform::GbkToUtf8(kGbkTitle) == kUtf8Title &&
                        platform::Utf8ToGbk(kUtf8Title) == kGbkTitle)
                        ++good;
            });
    // The threads use locals of this function by reference, so they must end before it does.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 2000);
}

TEST(UrlEscapes, PercentDecodeTakesWholeEscapesAndKeepsTheRest)
{
    // The expected text is a std::string so that the row with the zero byte is compared by its
    // full length.
    const struct
    {
        const char* text;
        std::string decoded;
    } cases[] = {
        {"a%41b%2f%2F", "aAb//"},
        {"%e6%96%97", "\xE6\x96\x97"},  // bytes, not characters
        {"%00", std::string(1, '\0')}, // a zero byte is a byte like any other
        {"a+b", "a+b"},                 // '+' is no blank here
        {"%4", "%4"},                   // cut short at the end
        {"%", "%"},
        {"%g1%1g", "%g1%1g"},           // not hexadecimal
        {"%%41", "%A"},                 // a kept '%' starts nothing
        {"%2541", "%41"},               // decoded once
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::PercentDecode(c.text), c.decoded) << c.text;
    static_assert(platform::HexDigitValue('0') == 0 && platform::HexDigitValue('9') == 9);
    static_assert(platform::HexDigitValue('a') == 10 && platform::HexDigitValue('F') == 15);
    // '/', ':' and '@' are the direct neighbours of the digits and of 'A', where a range check off
    // by one would show.
    static_assert(platform::HexDigitValue('g') == -1 && platform::HexDigitValue('/') == -1 &&
                  platform::HexDigitValue(':') == -1 && platform::HexDigitValue('@') == -1);
}

TEST(Text, PrefixesCompareAsciiLettersWithoutCase)
{
    // 0xC8 is 'H' with the top bit set. '@' and '`', like '[' and '{', differ by 0x20 just as the
    // two cases of a letter do, so folding by that bit alone would wrongly match them.
    static_assert(platform::StartsWithNoCase("HTTPS://a", "https://"));
    static_assert(platform::StartsWithNoCase("hTtP://", "http://"));
    static_assert(platform::StartsWithNoCase("x", ""));
    static_assert(!platform::StartsWithNoCase("http", "https://"));    // shorter than the prefix
    static_assert(!platform::StartsWithNoCase("\xC8ttp://", "http://")); // no byte above 0x7F folds
    static_assert(!platform::StartsWithNoCase("@[", "`{"));             // only letters fold
}
