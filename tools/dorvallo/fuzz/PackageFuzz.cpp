// Fuzz target of the extraction tool's package reader, behind the signature check (which a
// fuzzer cannot pass): any bytes are unpacked into an empty installation folder. Nothing may be
// written outside it, and a refused package leaves it empty.
#include "tools/dorvallo/PackageUnpacker.h"

#include "testkit/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{

// The folder every input unpacks into; removed with everything in it when the fuzzer ends.
const std::filesystem::path& Root()
{
    static const testkit::TempFolder folder("fuzz-dorvallo");
    static const std::filesystem::path root = [&]
    {
        if (folder.Path().empty())
            std::abort();
        return std::filesystem::path(folder / "root");
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path install = Root() / "install";
    std::error_code ec;
    std::filesystem::remove_all(Root(), ec);
    std::filesystem::create_directories(install, ec);
    if (ec)
        std::abort();
    // Small limits keep each run quick; the checks are the same.
    dorvallo::UnpackLimits limits;
    limits.maxEntries = 64;
    limits.maxTotalBytes = 1u << 20;
    limits.maxEntryBytes = 512u << 10;
    limits.ratioFloor = 64u << 10;
    const dorvallo::UnpackResult result = dorvallo::UnpackPackage({data, size}, install.string(), limits);
    // Only the installation folder is ever written to.
    std::size_t beside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Root(), ec))
        beside += entry.path() != install;
    if (beside != 0)
        std::abort();
    if (!result.Ok() && result.error != dorvallo::UnpackError::Move &&
        !std::filesystem::is_empty(install, ec))
        std::abort();
    if (result.bytes > limits.maxTotalBytes)
        std::abort();
    return 0;
}
