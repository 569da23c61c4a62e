// The magic-face check of 500 files that are all present and right (the list read, each file
// found, read and its digest compared), against the floor of the same work: reading each file
// and one MD5 pass over it. Run together so that the ratio compares one machine state.
#include "lobby/views/DownloadAvata.h"

#include "avatar/MagicFaceFolders.h"
#include "outside/sealvorn/Sealvorn.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr int kFiles = 500;

// 500 files of 8 to 40 KB (the size of the magic faces) in the three gender folders, and the list.
struct Folder
{
    Folder()
    {
        root = fs::temp_directory_path() / ("bench-magicface-" + std::to_string(::getpid()));
        std::mt19937 random(7);
        std::string list = "<propconfig>\n";
        for (int i = 0; i < kFiles; ++i)
        {
            const int gender = i % 3;
            const std::string folder = (root / avatar::kMagicFaceRoot / avatar::MagicFaceGenderFolder(gender)).string();
            fs::create_directories(folder);
            std::string bytes(8192 + random() % 32768, '\0');
            for (char& c : bytes)
                c = static_cast<char>(random() & 0xFF);
            const std::string name = std::to_string(1000 + i) + (gender == 2 ? ".png" : "_scr.swf");
            const std::string path = folder + "/" + name;
            if (!platform::WriteFileAtomic(path, bytes, 0600))
                std::abort();
            paths.push_back(path);
            if (i % 5 == 0)
                list += "<magicface ID=\"" + std::to_string(1 + i / 5) + "\">\n";
            list += "<file gender=\"" + std::to_string(gender) + "\" filename=\"" + name + "\" MD5=\"" +
                    sealvorn::Digest(bytes) + "\" url=\"https://127.0.0.1:1/web?urlid=45&amp;file=" + name + "\"/>\n";
            if (i % 5 == 4)
                list += "</magicface>\n";
        }
        list += "</propconfig>\n";
        if (!platform::WriteFileAtomic((root / "propconfig.xml").string(), list, 0600))
            std::abort();
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::vector<std::string> paths;
};

Folder& Files()
{
    static Folder folder;
    return folder;
}

void BM_CheckPresentFiles(benchmark::State& state)
{
    lobbyviews::CDownloadAvata faces(Files().root.string(), "");
    for (auto _ : state)
    {
        if (!faces.CheckList())
            state.SkipWithError("the list was not read");
    }
    if (faces.Counts().queued != 0)
        state.SkipWithError("a present file was queued");
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_CheckPresentFiles)->Unit(benchmark::kMillisecond);

void BM_ReadAndDigestFloor(benchmark::State& state)
{
    std::string bytes;
    for (auto _ : state)
    {
        for (const std::string& path : Files().paths)
        {
            if (!platform::ReadFileCapped(path, bytes, 1 << 20))
                state.SkipWithError("a file was not read");
            benchmark::DoNotOptimize(sealvorn::Digest(bytes));
        }
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_ReadAndDigestFloor)->Unit(benchmark::kMillisecond);

} // namespace
