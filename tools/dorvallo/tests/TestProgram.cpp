// A stand-in program for the extraction tool's tests. Appends its argv as one line to the file
// named by DORVALLO_TEST_OUT (when set); exits at once when DORVALLO_TEST_EXIT is set, else waits
// for a signal (ignoring SIGTERM when DORVALLO_TEST_IGNORE_TERM is set), at most a minute.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (std::getenv("DORVALLO_TEST_IGNORE_TERM"))
        std::signal(SIGTERM, SIG_IGN);
    if (const char* out = std::getenv("DORVALLO_TEST_OUT"))
    {
        std::string line;
        for (int i = 0; i < argc; ++i)
            line += (i ? "|" : "") + std::string(argv[i]);
        line += "\n";
        if (FILE* f = std::fopen(out, "a"))
        {
            std::fputs(line.c_str(), f);
            std::fclose(f);
        }
    }
    if (std::getenv("DORVALLO_TEST_EXIT"))
        return 0;
    ::alarm(60);
    while (true)
        ::pause();
}
