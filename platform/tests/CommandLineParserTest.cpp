// CCommandLineParser: separators, quoted tokens and the messenger's acceptance cases.
#include "platform/CommandLineParser.h"

#include <gtest/gtest.h>

namespace
{

using Tokens = std::vector<std::string>;

struct SplitCase
{
    const char* name;
    const char* line;
    Tokens tokens;
};

TEST(CommandLineParser, SplitsByTheTable)
{
    // A quote opens a quoted token only at the token's start, and closes it only before a
    // separator or the end of the text. In "x"y z" w the quote after x is followed by y and stays
    // in the token; the one after z is followed by a blank and ends it.
    const SplitCase cases[] = {
        {"empty", "", {}},
        {"only separators", " \t\r ", {}},
        {"three arguments", "im.exe 10086 tok 4321", {"im.exe", "10086", "tok", "4321"}},
        {"one trailing blank", "im.exe 1 t 2 ", {"im.exe", "1", "t", "2"}},
        {"several trailing blanks and a tab", "im.exe 1 t 2 \t  ", {"im.exe", "1", "t", "2"}},
        {"leading and repeated separators", "  a\t\tb\r\rc", {"a", "b", "c"}},
        {"quoted program path with blanks", "\"C:/Program Files/im.exe\" 1 t 2",
         {"C:/Program Files/im.exe", "1", "t", "2"}},
        {"quote inside an unquoted token", "a\"b c", {"a\"b", "c"}},
        {"quote inside a quoted token not followed by a separator", "\"x\"y z\" w", {"x\"y z", "w"}},
        {"quoted token ending the text", "a \"b c\"", {"a", "b c"}},
        {"quote never closed runs to the end", "a \"b c", {"a", "b c"}},
        {"empty quoted token", "a \"\" b", {"a", "", "b"}},
        {"a lone quote", "\"", {""}},
        {"a newline is no separator", "a\nb c", {"a\nb", "c"}},
    };
    for (const SplitCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CCommandLineParser::Split(c.line), c.tokens);
    }
}

TEST(CommandLineParser, KeepsTheLineAndAnswersMissingTokensEmpty)
{
    // The two blanks before 10 stay in the kept line but yield no empty token, hence five tokens.
    const CCommandLineParser parser("fireworks 3.swf  10 hello world");
    EXPECT_EQ(parser.GetCommandLine(), "fireworks 3.swf  10 hello world");
    ASSERT_EQ(parser.GetCount(), 5u);
    EXPECT_EQ(parser.GetToken(0), "fireworks");
    EXPECT_EQ(parser.GetToken(3), "hello") << "an unquoted text with blanks arrives as its first word";
    // An index past the end gives the same answer as an empty quoted token; only GetCount() tells
    // them apart.
    EXPECT_EQ(parser.GetToken(9), "");
}

TEST(CommandLineParser, TakesArgvTokensAsTheyAre)
{
    const char* argv[] = {"fireworks", "3.swf", "10", "a \"text\" with blanks"};
    const CCommandLineParser parser(4, argv);
    EXPECT_EQ(parser.GetTokens(), (Tokens{"fireworks", "3.swf", "10", "a \"text\" with blanks"}));
    // The line is joined with single blanks and no added quoting, so it does not lead back to the
    // same tokens: splitting it again would give seven instead of four.
    EXPECT_EQ(parser.GetCommandLine(), "fireworks 3.swf 10 a \"text\" with blanks");
}

} // namespace
