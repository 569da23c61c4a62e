// The chat box's blocks: each kind with and without a target, escaping, emotions, line breaks.
#include "panels/murmelo/MurmeloFormat.h"

#include <gtest/gtest.h>

namespace murmelo
{
namespace
{

// Only the lowest byte is set, so mixing up red and blue would show at once as #0000FF instead of
// #FF0000.
constexpr DWORD kRed = 0x0000FF; // 0x00BBGGRR
// Written out again because the constants in MurmeloFormat.cpp sit in an unnamed namespace and
// cannot be reached from here.
const std::string kSays = "\xB6\xD4";
const std::string kSaid = "\xCB\xB5:";

TEST(MurmeloFormat, BlocksOfEveryKind)
{
    // One formatter serves all the cases: Format is const, so no case affects the next. The mode
    // stays at its initial 1 and the emotion table stays empty.
    CMurmeloFormat f;
    struct Case
    {
        const char* name;
        int kind;
        std::string from, to, text, expected;
    };
    // The expected strings are compared whole, down to the two blanks after "<dd" in the system
    // notice. The broadcast literal is split before "ann" because a \x escape takes in every hex
    // digit that follows, and "a" is one.
    const Case cases[] = {
        {"raw line", 0, "", "", "<b>hi</b>", "<b>hi</b><br>"},
        {"system notice keeps its markup", 1, "", "", "<b>note</b>\nnext",
         "<dl><dt class=\"sys\"></dt><dd  style=\"color:#FF0000\"><b>note</b><br>next</dd></dl>"},
        {"game master to everyone", 2, "gm", "", "<i>x</i>",
         "<dl><dt class=\"gm\">gm:</dt><dd style=\"color:#FF0000\"><i>x</i></dd></dl>"},
        {"game master to one player", 2, "gm", "ann", "x",
         "<dl><dt class=\"gm\">[gm] " + kSays + " [ann] " + kSaid +
             "</dt><dd style=\"color:#FF0000\">x</dd></dl>"},
        {"player to everyone", 3, "ann", "", "a b",
         "<dl><dt class=\"user\">ann:</dt><dd style=\"color:#FF0000\">a&nbsp;b</dd></dl>"},
        {"player to one player", 3, "ann", "bob", "hi",
         "<dl><dt class=\"user\">[ann] " + kSays + " [bob] " + kSaid +
             "</dt><dd style=\"color:#FF0000\">hi</dd></dl>"},
        {"broadcast", 4, "ann", "", "hey",
         "<dl class=\"laba\"><dt>\xA1\xBE"
         "ann\xA1\xBF\xCD\xA8\xB9\xFD\xB9\xE3\xB2\xA5\xCB\xB5:</dt>"
         "<dd style=\"color:#FF0000\">hey</dd></dl>"},
        {"player line without a sender", 3, "", "", "a\nb", ""},
        {"game master without a sender", 2, "", "bob", "x", ""},
        {"broadcast without a sender", 4, "", "", "x", ""},
        {"unknown kind", 5, "ann", "", "x", ""},
    };
    for (const Case& c : cases)
    {
        // Adds the case's name to a failure message, since all the cases fail at the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.Format(c.kind, c.from, c.to, c.text, kRed), c.expected);
    }
}

TEST(MurmeloFormat, PlayersNamesAndTextsNeverBecomeMarkup)
{
    CMurmeloFormat f;
    // Holds each character that EscapeUserText replaces, blanks included, so one string covers the
    // whole switch.
    const std::string hostile = "<img src=x onerror=alert(1)>&\"'";
    // The name and text forms differ only in the blanks: names keep them, texts get &nbsp;.
    const std::string escapedName = "&lt;img src=x onerror=alert(1)&gt;&amp;&quot;&#39;";
    const std::string escapedText = "&lt;img&nbsp;src=x&nbsp;onerror=alert(1)&gt;&amp;&quot;&#39;";
    for (int kind : {2, 3, 4})
    {
        SCOPED_TRACE(kind);
        const std::string block = f.Format(kind, hostile, hostile, hostile, 0);
        // Checked for kind 2 as well: a game master's text keeps its markup, but the name is
        // escaped.
        EXPECT_NE(block.find(escapedName), std::string::npos);
        if (kind == 2)
            continue; // a game master's text is the server's and keeps its markup
        // No emotion path is set here, so a picture tag could come only from the hostile text.
        EXPECT_EQ(block.find("<img"), std::string::npos);
        EXPECT_NE(block.find(escapedText), std::string::npos) << "players' texts are escaped";
    }
    EXPECT_EQ(EscapeUserText("a b", true), "a&nbsp;b");
    EXPECT_EQ(EscapeUserText("a b", false), "a b");
    // The low byte 0x92 is red and comes first in the result.
    EXPECT_EQ(ColourText(0x2F4C92), "#924C2F");
}

TEST(MurmeloFormat, EmotionCodesBecomePictures)
{
    CMurmeloFormat f;
    f.SetEmotionPath("/faces");
    ASSERT_EQ(f.Emotions().size(), 42u);
    // The first code, the last code and one past the end. The blanks between them become &nbsp;,
    // which does not disturb the codes.
    const std::string block = f.Format(3, "ann", "", "/:00 /:41 /:42", 0);
    EXPECT_NE(block.find("<img src=\"/faces/01.gif\" />"), std::string::npos);
    EXPECT_NE(block.find("<img src=\"/faces/42.gif\" />"), std::string::npos);
    EXPECT_NE(block.find("/:42"), std::string::npos) << "no picture 43";

    // A second path only appends: the first path's pictures stay in use.
    f.SetEmotionPath("/other");
    EXPECT_EQ(f.Emotions().size(), 84u);
    // Code 05 is picture 06. Both tables hold the code, but the "/faces" entry comes first and has
    // replaced it before the "/other" entry is tried.
    EXPECT_NE(f.Format(1, "", "", "/:05", 0).find("/faces/06.gif"), std::string::npos);

    // The mode changes the class of players' lines; the game master's class stays "gm".
    f.SetMode(0);
    EXPECT_NE(f.Format(3, "ann", "", "x", 0).find("class=\"userFe\""), std::string::npos);
    EXPECT_NE(f.Format(2, "gm", "", "x", 0).find("class=\"gm\""), std::string::npos);
}

TEST(MurmeloFormat, LineBreaksOfEveryForm)
{
    CMurmeloFormat f;
    EXPECT_EQ(f.Format(0, "", "", "a\nb", 0), "a\nb<br>") << "raw lines are left alone";
    // Three breaks of three forms must give exactly three <br>. Were "\r" replaced before "\r\n",
    // "a<br><br>b" would come out and the search would fail.
    const std::string block = f.Format(1, "", "", "a\r\nb\rc\nd", 0);
    EXPECT_NE(block.find("a<br>b<br>c<br>d"), std::string::npos);
}

} // namespace
} // namespace murmelo
