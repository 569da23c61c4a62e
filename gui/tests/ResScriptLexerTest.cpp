// Resource-script tokenizer cases.
#include "gui/ResScriptLexer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

using Tokens = std::vector<std::pair<ResToken, std::string>>;

// Collects the tokens up to End, which is not stored itself. The text is copied at each step
// because the next call to Next replaces the current token.
Tokens Lex(const std::string& text)
{
    ResScriptLexer lexer(text.data(), text.size(), "test.res");
    Tokens out;
    for (ResToken t = lexer.Next(); t != ResToken::End; t = lexer.Next())
        out.emplace_back(t, lexer.Text());
    return out;
}

TEST(ResScriptLexerTest, TokenTable)
{
    struct Case
    {
        const char* name;
        std::string text;
        Tokens expected;
    };
    // The sign belongs to the number, so -2 is one token. Digits followed by letters stay
    // together, but digits after those letters start a new token: 00FFFFFF is whole, 00FF0000 is
    // split. The last case passes four bytes, and the b behind the NUL is not reached although it
    // lies within the given size.
    const Case cases[] = {
        {"block",
         "Sprite a : b {rect=0,1.5,-2,3}",
         {{ResToken::Sprite, "Sprite"},
          {ResToken::String, "a"},
          {ResToken::Based, ":"},
          {ResToken::String, "b"},
          {ResToken::OpenBlock, "{"},
          {ResToken::ParRect, "rect"},
          {ResToken::Equals, "="},
          {ResToken::Number, "0"},
          {ResToken::Separator, ","},
          {ResToken::Number, "1.5"},
          {ResToken::Separator, ","},
          {ResToken::Number, "-2"},
          {ResToken::Separator, ","},
          {ResToken::Number, "3"},
          {ResToken::CloseBlock, "}"}}},
        {"keyword prefix splits a word",
         "Spritely",
         {{ResToken::Sprite, "Sprite"}, {ResToken::String, "ly"}}},
        {"colour starting with a letter is whole", "FF00FF00", {{ResToken::String, "FF00FF00"}}},
        {"digits then letters is whole", "00FFFFFF", {{ResToken::String, "00FFFFFF"}}},
        {"digits letters digits splits",
         "00FF0000",
         {{ResToken::String, "00FF"}, {ResToken::Number, "0000"}}},
        {"quoted string", "\"a b=c\" x", {{ResToken::String, "a b=c"}, {ResToken::String, "x"}}},
        {"quote ends at line break",
         "\"open\nnext",
         {{ResToken::String, "open"}, {ResToken::String, "next"}}},
        {"comment", "; only a comment\r\ntrue", {{ResToken::Bool, "true"}}},
        {"constants", "COLORADD ALPHA", {{ResToken::ColorAdd, "COLORADD"}, {ResToken::Alpha, "ALPHA"}}},
        {"unquoted string stops at colon",
         "a:b",
         {{ResToken::String, "a"}, {ResToken::Based, ":"}, {ResToken::String, "b"}}},
        {"empty", "", {}},
        {"a NUL ends the text", std::string("a\0 b", 4), {{ResToken::String, "a"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lex(c.text), c.expected);
    }
}

// The characters beyond the limit are dropped, not returned as a second token: after the 300 x the
// next token is y.
TEST(ResScriptLexerTest, LongTokensAreCut)
{
    const std::string text = std::string(300, 'x') + " y";
    const Tokens t = Lex(text);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].second.size(), ResScriptLexer::kMaxTokenChars);
    EXPECT_EQ(t[1].second, "y");
}

TEST(ResScriptLexerTest, LinesPutBackAndMessages)
{
    const std::string text = "a\n\"quoted\"\nfoo";
    ResScriptLexer lexer(text.data(), text.size(), "skin.res");
    lexer.Next();
    EXPECT_EQ(lexer.Line(), 1);
    lexer.Next();
    EXPECT_EQ(std::string(lexer.Text()), "quoted");
    // Steps back over the token just read, including its opening quote, so that Next returns the
    // same string again.
    lexer.PutBack();
    EXPECT_EQ(lexer.Next(), ResToken::String);
    EXPECT_EQ(std::string(lexer.Text()), "quoted"); // read again whole
    lexer.Next();
    EXPECT_EQ(lexer.Message("Unknown resource keyword ", "."),
              "skin.res, line 3: Unknown resource keyword 'foo'.");
    lexer.Next();
    // At the end of the text the message names '<EOF>' in place of a token and keeps the last line
    // number.
    EXPECT_EQ(lexer.Message("Missing '}' before ", "."), "skin.res, line 3: Missing '}' before '<EOF>'.");
}

// The readers convert the current token and do not move on, so each needs a call to Next before
// it.
TEST(ResScriptLexerTest, ValueReaders)
{
    const std::string text = "FF0000FF Tx -12 2.5";
    ResScriptLexer lexer(text.data(), text.size(), "v.res");
    lexer.Next();
    // The value needs all 32 bits and would not fit a signed int.
    EXPECT_EQ(lexer.TokenHex(), 0xFF0000FFu);
    lexer.Next();
    // Tx is not the word true and still reads as true.
    EXPECT_TRUE(lexer.TokenBool());
    lexer.Next();
    EXPECT_EQ(lexer.TokenInt(), -12);
    lexer.Next();
    EXPECT_FLOAT_EQ(lexer.TokenFloat(), 2.5f);
}

} // namespace
