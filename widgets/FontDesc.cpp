// Font request defaults.
#include "widgets/FontDesc.h"

#include "platform/Text.h"

#include <cstring>

namespace
{
// Builds the default font request and replaces its face name.
constexpr char kSongFace[] = "\xCB\xCE\xCC\xE5"; // the Song face name in code page 936
}

Font_Desc::Font_Desc()
    : face{}, size(16), color(0xFFFFFFFF), bold(false), italic(false), antialias(false), reserved(0)
{
    std::memcpy(face, kSongFace, sizeof kSongFace);
}

void Font_Desc::SetFace(const char* faceName)
{
    if (!faceName)
        return;
    std::memset(face, 0, sizeof face);
    // The buffer was just zeroed and its last byte stays free, so the copied name ends in a NUL
    // even at full length.
    const std::size_t n = platform::GbkCutLength(faceName, sizeof face - 1);
    std::memcpy(face, faceName, n);
}
