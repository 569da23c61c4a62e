// Fuzz target of the extraction tool's job text reader.
#include "tools/dorvallo/DorvalloJob.h"

#include "platform/Paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto joined = dorvallo::JoinJobText({text});
    if (!joined)
        return 0;
    const dorvallo::Job job = dorvallo::ParseJob(*joined);
    // Names that reach the folder never leave it.
    if (job.kind == dorvallo::JobKind::Swap || job.kind == dorvallo::JobKind::Delete ||
        job.kind == dorvallo::JobKind::DeleteBin)
    {
        if (!platform::IsPlainFileName(job.name))
            std::abort();
    }
    (void)dorvallo::RestartProgramOf(job);
    return 0;
}
