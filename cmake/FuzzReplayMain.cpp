// Runs a fuzz entry point once over every file of the folders named on the command line, in a
// normal test build: the seed inputs and the saved reproducers of a fuzz target stay checked
// under the sanitizers. A missing folder is skipped, so a target without inputs yet passes.
// A failing input ends the process (trap, abort or sanitizer report); its name is printed
// first, so the log says which one.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        (void)LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(argv[i], ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec))
                inputs.push_back(it->path());
    }
    std::sort(inputs.begin(), inputs.end());
    std::size_t done = 0;
    for (const auto& path : inputs)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
        {
            std::fprintf(stderr, "can't read %s\n", path.c_str());
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("%s (%zu bytes) ... ", path.c_str(), bytes.size());
        std::fflush(stdout);
        // The entry point gets its own copy, sized exactly, so that a read past the end is caught.
        std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        const auto start = std::chrono::steady_clock::now();
        (void)LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%.2f ms\n", took.count());
        ++done;
    }
    std::printf("%zu inputs replayed\n", done);
    return 0;
}
