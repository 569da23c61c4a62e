// The download task the lobby and the room hand to the download window.
#pragma once

#include <cstddef>
#include <cstdint>

// Texts code page 936, zero-terminated.
struct tagDownloadTask
{
    char name[32] = {};  // shown in the download list
    char url[512] = {};  // address to download from
    char path[260] = {}; // full local path of the file to write
    std::int32_t reserved = 0;
    std::uint8_t extract = 1; // 1: start the extraction tool when complete; 0: just remove the task
    std::uint8_t silent = 0;  // 1: no row in the list and no row notices
};
static_assert(sizeof(tagDownloadTask) == 812);
static_assert(offsetof(tagDownloadTask, url) == 32 && offsetof(tagDownloadTask, path) == 544 &&
              offsetof(tagDownloadTask, reserved) == 804 && offsetof(tagDownloadTask, extract) == 808 &&
              offsetof(tagDownloadTask, silent) == 809);

// Empties the texts and sets the default flags (extract 1, silent 0).
inline void ClearDownloadTask(tagDownloadTask& task)
{
    task = tagDownloadTask{};
}
