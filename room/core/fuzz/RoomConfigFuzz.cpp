// Loads arbitrary bytes as RoomConfig.xml and writes the rules back.
#include "room/core/RoomData.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

// The input goes through a temporary file because loading and saving take a path; only rules that
// loaded are saved.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    char path[] = "/tmp/roomconfig-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    // A short write skips the load, but the file is still removed.
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    room::RoomRules rules;
    if (written && room::LoadRoomConfig(path, "land", rules))
        (void)room::SaveRoomConfig(path, "land", rules);
    unlink(path);
    return 0;
}
