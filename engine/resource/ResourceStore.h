// The engine's resources: path resolution, zip packs, whole-file reads and file searches.
#pragma once

#include "engine/resource/EngineSettings.h"
#include "engine/resource/ResourceBuffer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace engine
{
class IEngineReporter;
}

// Game files are read whole, from the mounted zip packs (newest first) or from disk beside
// the program. Single-threaded: every call comes from the engine's window thread.
class ResourceStore
{
public:
    // Longest resolved path, in bytes (the system's path limit less the terminator).
    static constexpr std::size_t kMaxPathLength = 4095;
    // Largest resource read unless the options say otherwise.
    static constexpr std::size_t kDefaultMaxResourceSize = std::size_t{256} << 20;

    struct Options
    {
        std::string programFolder;                             // absolute, with a trailing slash
        std::size_t maxResourceSize = kDefaultMaxResourceSize; // reads larger than this fail
    };

    // `reporter` is borrowed and must outlive the store.
    ResourceStore(Options options, engine::IEngineReporter& reporter);
    virtual ~ResourceStore();
    ResourceStore(const ResourceStore&) = delete;
    ResourceStore& operator=(const ResourceStore&) = delete;

    // ---- Paths ----

    // Null gives the program folder; a name starting with a slash or backslash, or with a
    // colon as its second character, is taken as it is; any other name is appended to the
    // program folder. Backslashes become slashes. The result lives in a buffer of the
    // store until the next call; null when it would be longer than kMaxPathLength.
    [[nodiscard]] char* ResolvePath(const char* name);
    // The program folder, with its trailing slash.
    [[nodiscard]] const std::string& ProgramFolder() const { return m_options.programFolder; }
    // True for names that never look into the packs (see ResolvePath).
    [[nodiscard]] static bool IsAbsoluteName(const char* name);

    // ---- Packs ----

    // Mounts a zip pack in front of the others. False when a pack of the same name (compared
    // without case and separator differences) is mounted or the file is not a zip archive.
    // `password` may be null; it is kept for reading and never logged.
    [[nodiscard]] bool MountPack(const char* file, const char* password);
    // Unmounts the first pack of that name; nothing when there is none.
    void UnmountPack(const char* file);
    void UnmountAllPacks();
    [[nodiscard]] std::size_t PackCount() const;

    // ---- Reading ----

    // Reads a resource whole. Relative names are looked up in the packs, newest first; the
    // first pack holding the entry decides (a failed read there does not fall back to disk).
    // Otherwise, and for absolute names, the file on disk is read. A failure posts
    // "Can't load resource: <name>" and returns an empty buffer.
    [[nodiscard]] engine::ResourceBuffer ReadResource(const char* name);
    // The first `bytes` bytes of a resource (all of it when it is shorter), found and refused as
    // ReadResource does; a packed entry is decoded only that far and its checksum not checked.
    [[nodiscard]] engine::ResourceBuffer ReadResourceHead(const char* name, std::size_t bytes);

    // ---- File search ----

    // With a wildcard: ends a running search and starts one in the resolved folder; null
    // continues the running search. Returns the bare name of the next plain file (FindFile)
    // or folder other than "." and ".." (FindFolder), or null at the end, which also ends
    // the search. Names match without regard to case, as the game's file names expect; the
    // result lives until the next call.
    [[nodiscard]] const char* FindFile(const char* wildcard);
    [[nodiscard]] const char* FindFolder(const char* wildcard);
    // Ends a running search (engine shutdown does this).
    void CloseSearch();

    // ---- Settings ----

    // The settings file and its ini reads and writes.
    [[nodiscard]] engine::EngineSettings& Settings() { return m_settings; }

private:
    struct Pack;
    struct SearchEntry
    {
        std::string name; // bare name
        bool isFolder;    // a folder (or a link to one)
    };

    [[nodiscard]] bool ResolveTo(const char* name, std::string& out) const;
    [[nodiscard]] std::string PackKey(const char* file) const;
    [[nodiscard]] engine::ResourceBuffer Read(const char* name, std::size_t headBytes);
    [[nodiscard]] engine::ResourceBuffer ReadFromDisk(const char* name, std::size_t headBytes);
    [[nodiscard]] const char* NextMatch(const char* wildcard, bool wantFolders);
    void FailRead(const char* name);

    Options m_options;                   // program folder and size cap
    engine::IEngineReporter& m_reporter; // log and last error
    engine::EngineSettings m_settings;   // settings file and ini access
    std::vector<Pack> m_packs;           // mounted packs, oldest first
    std::string m_resolved;              // result buffer of ResolvePath
    std::vector<SearchEntry> m_search;   // matches of the running search, sorted by name
    std::size_t m_searchNext = 0;        // index of the next match to look at
    bool m_searching = false;            // a search is running
    std::string m_found;                 // result buffer of FindFile and FindFolder
};
