// Fuzz target: GIF movies and PNG pictures from arbitrary bytes, then a scaled copy of every frame.
#include "avatar/MovieClip.h"

#include "testkit/TempFolder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The decoders read files, as the player does; the folder goes when the fuzzer ends.
    static const testkit::TempFolder folder("fuzz-movie");
    static const std::string path = folder / "movie";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    avatar::MovieClip clip;
    std::string error;
    if (avatar::DecodeGifMovie(path, clip, error))
    {
        // Every frame is a whole canvas with a duration.
        if (clip.frames.size() != clip.durations.size())
            __builtin_trap();
        for (const auto& frame : clip.frames)
            if (frame.size() != static_cast<std::size_t>(clip.width) * clip.height)
                __builtin_trap();
    }
    std::vector<DWORD> texels;
    int w = 0;
    int h = 0;
    if (avatar::DecodePngPicture(path, texels, w, h, error) &&
        texels.size() != static_cast<std::size_t>(w) * h)
        __builtin_trap();
    return 0;
}
