// FIXME: stand-in for the resource part until Skorv_ImplResource.cpp exists: reads files from
// disk only, no packs, no settings file. Built only while that file is missing.
#include "engine/Skorv_Impl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// Holds the result of the latest ResolvePath call, whose returned pointer points into this string.
// The next ResolvePath call overwrites it.
std::string g_stubPath;
// State of the random generator, advanced by RandomInt and RandomFloat alike, so mixing the two
// changes both sequences.
unsigned g_stubSeed = 0;
} // namespace

void Skorv_Impl::CreateResourcePart() {}
void Skorv_Impl::CloseFileSearch() {}
void Skorv_Impl::SetSettingsFile(const char*) {}
const char* Skorv_Impl::GetSettingsFile()
{
    return nullptr;
}

void* Skorv_Impl::ReadResource(const char* name, DWORD* size)
{
    if (name == nullptr)
        return nullptr;
    // Copied into a local string because the next ResolvePath call reuses the shared buffer.
    std::string path = ResolvePath(name);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
    {
        PostError("Can't load resource: %s", name);
        return nullptr;
    }
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // An empty file, a failed ftell (-1) and a file of 256 MiB or more all leave data null and
    // take the error path below.
    void* data = n > 0 && n < (256L << 20) ? std::malloc(static_cast<std::size_t>(n)) : nullptr;
    if (data == nullptr || std::fread(data, 1, static_cast<std::size_t>(n), f) != static_cast<std::size_t>(n))
    {
        std::free(data);
        std::fclose(f);
        PostError("Can't load resource: %s", name);
        return nullptr;
    }
    std::fclose(f);
    // The size is written only on success, so a failed read leaves the caller's variable as it
    // was.
    if (size != nullptr)
        *size = static_cast<DWORD>(n);
    return data;
}

void Skorv_Impl::FreeResourceBuffer(void* data)
{
    // Pairs with the malloc in ReadResource; a null pointer is accepted.
    std::free(data);
}
bool Skorv_Impl::MountPack(const char*, const char*)
{
    return false;
}
void Skorv_Impl::UnmountPack(const char*) {}
void Skorv_Impl::UnmountAllPacks() {}

char* Skorv_Impl::ResolvePath(const char* name)
{
    if (name == nullptr)
        g_stubPath = m_programFolder;
    else
    {
        g_stubPath = name;
        std::replace(g_stubPath.begin(), g_stubPath.end(), '\\', '/');
        // The folder and the name are joined with no separator between them, so m_programFolder
        // has to end with one. An empty name gives the folder itself.
        if (g_stubPath.empty() || g_stubPath[0] != '/')
            g_stubPath = m_programFolder + g_stubPath;
    }
    return g_stubPath.data();
}

const char* Skorv_Impl::FindFile(const char*)
{
    return nullptr;
}
const char* Skorv_Impl::FindFolder(const char*)
{
    return nullptr;
}
void Skorv_Impl::WriteIniInt(const char*, const char*, int) {}
int Skorv_Impl::ReadIniInt(const char*, const char*, int def)
{
    return def;
}
void Skorv_Impl::WriteIniFloat(const char*, const char*, float) {}
float Skorv_Impl::ReadIniFloat(const char*, const char*, float def)
{
    return def;
}
void Skorv_Impl::WriteIniString(const char*, const char*, const char*) {}
const char* Skorv_Impl::ReadIniString(const char*, const char*, const char* def)
{
    // Hands back the caller's own pointer, so no storage is involved.
    return def;
}
void Skorv_Impl::SeedRandom(unsigned seed)
{
    // Seed 0 asks for a clock-based seed; another value gives a repeatable sequence.
    g_stubSeed = seed != 0 ? seed : static_cast<unsigned>(ClockMs());
}
int Skorv_Impl::RandomInt(int min, int max)
{
    g_stubSeed = g_stubSeed * 214013u + 2531011u;
    const unsigned range = static_cast<unsigned>(max) - static_cast<unsigned>(min) + 1u;
    // Folding the high bits down varies the low bits that the remainder uses. From state 0,
    // RandomInt(1, 6) steps to 2531011, mixes it to 2530958 and returns 1 + 2 = 3. The full int
    // span wraps range to 0, which must not reach the remainder.
    return range == 0 ? min : min + static_cast<int>((g_stubSeed ^ (g_stubSeed >> 15)) % range);
}
float Skorv_Impl::RandomFloat(float min, float max)
{
    g_stubSeed = g_stubSeed * 214013u + 2531011u;
    // The top 16 bits give a fraction from 0 to about 1, so both ends can come up.
    return min + static_cast<float>(g_stubSeed >> 16) * (1.0f / 65535.0f) * (max - min);
}
