// Command-line splitting with double-quoted tokens.
#include "platform/CommandLineParser.h"

namespace
{

// Splits a command line in one left-to-right pass and keeps the tokens beside the text. Only the
// constructor taking text goes through Split; argv elements are stored untouched, so their blanks
// and quotes survive. A newline is not a separator here and stays inside its token.
bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

CCommandLineParser::CCommandLineParser(std::string_view commandLine)
    : m_commandLine(commandLine), m_tokens(Split(commandLine))
{
}

CCommandLineParser::CCommandLineParser(int argc, const char* const* argv)
{
    // Stops at a null array or null element even when argc promises more.
    for (int i = 0; i < argc && argv && argv[i]; ++i)
    {
        if (i > 0)
            m_commandLine += ' ';
        m_commandLine += argv[i];
        m_tokens.emplace_back(argv[i]);
    }
}

std::vector<std::string> CCommandLineParser::Split(std::string_view text)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (true)
    {
        while (i < n && IsSeparator(text[i]))
            ++i;
        if (i >= n)
            break;
        std::string token;
        if (text[i] == '"')
        {
            // For "a"b" c the middle quote precedes b and is kept, giving a"b and then c; "" gives
            // an empty token.
            ++i;
            // A closing quote is one followed by a separator or by the end.
            while (i < n && !(text[i] == '"' && (i + 1 == n || IsSeparator(text[i + 1]))))
                token += text[i++];
            if (i < n)
                ++i; // the closing quote
        }
        else
        {
            while (i < n && !IsSeparator(text[i]))
                token += text[i++];
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::string_view CCommandLineParser::GetToken(std::size_t index) const
{
    // The view points into m_tokens, so it must not outlive this object.
    return index < m_tokens.size() ? std::string_view(m_tokens[index]) : std::string_view();
}
