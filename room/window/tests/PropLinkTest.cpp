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
    std::string han120;
    for (int i = 0; i < 120; ++i)
        han120 += "好";
    std::string han121 = han120 + "好";
    std::string han30;
    for (int i = 0; i < 30; ++i)
        han30 += "放";
    struct Case
    {
        const char* name;
        std::string url;
        Kind kind;
        DWORD prop;
        std::string text;
        DWORD value;
    };
    const Case cases[] = {
        {"trumpet", "cvgame://prop?urlid=26&string=" + hello, Kind::UseProp, 1, Gbk("大家好"), 0},
        {"trumpet without a query part", "cvgame:urlid=26&string=" + hello, Kind::UseProp, 1, Gbk("大家好"),
         0},
        {"120 characters fit", "cvgame://p?urlid=26&string=" + Escaped(han120), Kind::UseProp, 1,
         Gbk(han120.c_str()), 0},
        {"121 are too long", "cvgame://p?urlid=26&string=" + Escaped(han121), Kind::TooLong, 0, "", 0},
        {"fireworks on a user", "cvgame://p?urlid=27&string=" + hello + "&f=10086", Kind::UsePropOnUser, 4,
         Gbk("大家好"), 10086},
        {"fireworks: 30 characters fit", "cvgame://p?urlid=27&f=1&string=" + Escaped(han30),
         Kind::UsePropOnUser, 4, Gbk(han30.c_str()), 1},
        {"fireworks: 31 are too long", "cvgame://p?urlid=27&f=1&string=" + Escaped(han30 + "x"),
         Kind::TooLong, 0, "", 0},
        {"fireworks without a number", "cvgame://p?urlid=27&string=a", Kind::Refused, 0, "", 0},
        {"fireworks with a bad number", "cvgame://p?urlid=27&string=a&f=12x", Kind::Refused, 0, "", 0},
        {"number out of range", "cvgame://p?urlid=27&string=a&f=4294967296", Kind::Refused, 0, "", 0},
        {"no text", "cvgame://p?urlid=26", Kind::Refused, 0, "", 0},
        {"empty text is a text", "cvgame://p?urlid=26&string=", Kind::UseProp, 1, "", 0},
        {"plus and blank", "cvgame://p?urlid=26&string=1+1%202", Kind::UseProp, 1, "1+1 2", 0},
        {"other url id of ours", "cvgame://p?urlid=41&string=a", Kind::Refused, 0, "", 0},
        {"no url id", "cvgame://p?string=a", Kind::Refused, 0, "", 0},
        {"not UTF-8", "cvgame://p?urlid=26&string=%B4%F3", Kind::Refused, 0, "", 0},
        {"NUL inside", "cvgame://p?urlid=26&string=a%00b", Kind::Refused, 0, "", 0},
        {"a character GBK lacks", "cvgame://p?urlid=26&string=" + Escaped("\xF0\x9F\x98\x80"), Kind::Refused,
         0, "", 0},
        {"scheme in capitals", "CVGAME://p?urlid=26&string=a", Kind::UseProp, 1, "a", 0},
        {"a web link", "https://props.example/page?urlid=26&string=a", Kind::NotOurs, 0, "", 0},
        {"not a URL", "http://[broken", Kind::Refused, 0, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const room::PropLinkAction a = room::ParsePropLink(c.url);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.propId, c.prop);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.value, c.value);
    }
    EXPECT_EQ(platform::GbkToUtf8(room::kPropTextTooLong).value(), "您输入的内容过长，请重新输入！");
}

TEST(PropLink, OnlyThePageTheRoomOpenedMayAsk)
{
    const char* opened = "https://props.example.com/room/trumpet.html?room=3";
    struct Case
    {
        const char* page;
        bool allowed;
    };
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
