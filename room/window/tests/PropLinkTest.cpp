/*
 * Checks how a link from the props page becomes an action of the room. ParsePropLink tests the
 * scheme, picks the url id, text and number by their keys, undoes the percent escapes and converts
 * the text to code page 936 under a byte limit that depends on the id. The rewriting of bracketed
 * numbers and the test whether a page may ask at all are also checked by themselves.
 */
#include "room/window/PropLink.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>

using Kind = room::PropLinkAction::Kind;

namespace
{

std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value();
}

// "%XX" for every byte of a UTF-8 text.
std::string Escaped(const std::string& utf8)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: where char is signed, bytes from 0x80 up would give negative
    // indexes into hex. 0xE5 becomes "%E5".
    for (unsigned char c : utf8)
    {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

} // namespace

TEST(PropLink, LinksOfThePropsPages)
{
    const std::string hello = Escaped("大家好");
    // 60 Chinese characters are 120 bytes in code page 936; one more byte is too long.
    std::string han60;
    for (int i = 0; i < 60; ++i)
        han60 += "好";
    std::string han15;
    for (int i = 0; i < 15; ++i)
        han15 += "放";
    struct Case
    {
        const char* name;
        std::string url;
        Kind kind;
        DWORD prop;
        std::string text;
        DWORD value;
    };
    // Id 26 yields prop 1 with a limit of 120 bytes, id 27 prop 4 with 30 bytes and the number
    // from f. The limit applies after conversion: 174 UTF-8 bytes are 58 characters or 116 bytes,
    // and "[  1  ]" would bring them to 123, but rewritten as "/:1" it makes 119, which fits.
    // Bytes B4 F3 are refused because they are not valid UTF-8.
    const Case cases[] = {
        {"trumpet", "cvgame://lobby/?urlid=26&string=" + hello, Kind::UseProp, 1, Gbk("大家好"), 0},
        {"trumpet with emotion numbers", "cvgame://lobby/?urlid=26&string=hi%5B%203%20%5Dyou", Kind::UseProp, 1,
         "hi/:3you", 0},
        {"two emotions", "cvgame://lobby/?urlid=26&string=%5B3%5D%5B3%5D", Kind::UseProp, 1, "/:3/:3", 0},
        {"without a query part", "cvgame://urlid=26&string=" + hello, Kind::UseProp, 1, Gbk("大家好"), 0},
        {"120 bytes fit", "cvgame://p?urlid=26&string=" + Escaped(han60), Kind::UseProp, 1, Gbk(han60.c_str()), 0},
        {"121 bytes are too long", "cvgame://p?urlid=26&string=" + Escaped(han60 + "x"), Kind::TooLong, 0, "", 0},
        {"the limit counts the converted text", "cvgame://p?urlid=26&string=" + Escaped(han60.substr(0, 174)) +
         "%5B%20%201%20%20%5D", Kind::UseProp, 1, Gbk(han60.substr(0, 174).c_str()) + "/:1", 0},
        {"fireworks", "cvgame://lobby/?urlid=27&string=hello&f=5", Kind::UsePropOnUser, 4, "hello", 5},
        {"fireworks: 30 bytes fit", "cvgame://p?urlid=27&f=1&string=" + Escaped(han15), Kind::UsePropOnUser, 4,
         Gbk(han15.c_str()), 1},
        {"fireworks: 31 bytes are too long", "cvgame://p?urlid=27&f=1&string=" + Escaped(han15 + "x"),
         Kind::TooLong, 0, "", 0},
        {"fireworks keep their brackets", "cvgame://p?urlid=27&f=2&string=%5B3%5D", Kind::UsePropOnUser, 4, "[3]", 2},
        {"number read as far as digits go", "cvgame://p?urlid=27&string=a&f=12x", Kind::UsePropOnUser, 4, "a", 12},
        {"missing number is 0", "cvgame://p?urlid=27&string=a", Kind::UsePropOnUser, 4, "a", 0},
        {"missing text is empty", "cvgame://p?urlid=26", Kind::UseProp, 1, "", 0},
        {"a key inside another is not the key", "cvgame://p?urlid=26&xstring=abc", Kind::UseProp, 1, "", 0},
        {"exact keys in any order", "cvgame://p?xstring=no&string=yes&urlid=26", Kind::UseProp, 1, "yes", 0},
        {"plus stays, %20 is a blank", "cvgame://p?urlid=26&string=1+1%202", Kind::UseProp, 1, "1+1 2", 0},
        {"other url id", "cvgame://p?urlid=41&string=a", Kind::Nothing, 0, "", 0},
        {"no url id", "cvgame://p?string=a", Kind::Nothing, 0, "", 0},
        {"not UTF-8", "cvgame://p?urlid=26&string=%B4%F3", Kind::Refused, 0, "", 0},
        {"NUL inside", "cvgame://p?urlid=26&string=a%00b", Kind::Refused, 0, "", 0},
        {"a character the code page lacks", "cvgame://p?urlid=26&string=" + Escaped("\xF0\x9F\x98\x80"),
         Kind::Refused, 0, "", 0},
        {"scheme in capitals is not ours", "CVGAME://p?urlid=26&string=a", Kind::NotOurs, 0, "", 0},
        {"a web link", "https://props.example/page?urlid=26&string=a", Kind::NotOurs, 0, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const room::PropLinkAction a = room::ParsePropLink(c.url);
        // Kinds other than the two uses carry no data: their rows expect prop 0, an empty text and
        // value 0, so the kind has to be read first.
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.propId, c.prop);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.value, c.value);
    }
    EXPECT_EQ(platform::GbkToUtf8(room::kPropTextTooLong).value(), "您输入的内容过长，请重新输入！");
}

TEST(PropLink, BracketedNumbers)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Blanks around the digits are dropped, but the brackets must hold one unbroken run of digits,
    // so "[1 2]", "[]" and "[-1]" stay as they are. In "[[5]]" the inner pair is rewritten and the
    // outer one remains as plain text.
    const Case cases[] = {
        {"no brackets", "no brackets"},
        {"a[ 7 ]b", "a/:7b"},
        {"[3][3]", "/:3/:3"},
        {"[12] and [ 12]", "/:12 and /:12"},
        {"[x] [] [1 2] [-1]", "[x] [] [1 2] [-1]"},
        {"[[5]]", "[/:5]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(room::ConvertBracketNumbers(c.in), c.out) << c.in;
}

TEST(PropLink, OnlyThePageTheRoomOpenedMayAsk)
{
    const char* opened = "https://props.example.com/room/trumpet.html?room=3";
    struct Case
    {
        const char* page;
        bool allowed;
    };
    // Scheme, host and port must match, while path and query may differ. The host is compared
    // without regard to case, and 443 is the default port of https, so the second row passes and
    // 8443 does not. The host must match as a whole; a longer name that begins with it is another
    // host.
    const Case cases[] = {
        {"https://props.example.com/room/next.html", true},
        {"https://PROPS.example.com:443/x", true},
        {"http://props.example.com/room/trumpet.html", false},
        {"https://props.example.com:8443/room/trumpet.html", false},
        {"https://evil.example.com/room/trumpet.html", false},
        {"https://props.example.com.evil.net/", false},
        {"file:///tmp/page.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(room::IsPropPageOrigin(c.page, opened), c.allowed);
    }
    EXPECT_FALSE(room::IsPropPageOrigin("https://props.example.com/", ""))
        << "no page opened: nobody may ask";
}
