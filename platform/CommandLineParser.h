// CCommandLineParser: splits one command-line text into tokens the way the platform's programs read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Holds a copy of a command line and its tokens in order, the program name first.
//
// Rules: blanks, tabs and carriage returns separate tokens, and separators at either end give
// none. A token that begins with a double quote starts after it and runs to the next double
// quote that is followed by a separator or by the end; that quote ends the token and is dropped,
// while other quotes and separators inside belong to it (a quote never closed runs to the end).
// Any other token runs to the next separator, quotes included. No escapes exist.
class CCommandLineParser
{
public:
    // Splits `commandLine`.
    explicit CCommandLineParser(std::string_view commandLine);
    // Takes the tokens of an argv vector as they are (a program that was started with an argv
    // vector, never through a shell); the command line is the tokens joined with blanks.
    CCommandLineParser(int argc, const char* const* argv);

    // The tokens of `commandLine`, in order.
    [[nodiscard]] static std::vector<std::string> Split(std::string_view commandLine);

    // The command line as given (or as joined from argv).
    [[nodiscard]] const std::string& GetCommandLine() const { return m_commandLine; }
    // Every token, the program name first.
    [[nodiscard]] const std::vector<std::string>& GetTokens() const { return m_tokens; }
    [[nodiscard]] std::size_t GetCount() const { return m_tokens.size(); }
    // Token `index`, or "" when there are fewer.
    [[nodiscard]] std::string_view GetToken(std::size_t index) const;

private:
    std::string m_commandLine;         // the copy of the command line
    std::vector<std::string> m_tokens; // its tokens, program name first
};
