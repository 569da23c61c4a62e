// Temporary folders, a recording reporter and the zip tool for the resource tests.
#pragma once

#include "engine/resource/EngineReporter.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace engine::testsupport
{

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "engine-res-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return m_path; }
    // The folder with a trailing slash, as the engine keeps its program folder.
    [[nodiscard]] std::string Folder() const { return m_path.string() + "/"; }

    // Writes a file (making its folders) below the temp folder.
    void Write(const std::string& relative, const std::string& content) const
    {
        const auto file = m_path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

private:
    std::filesystem::path m_path; // the folder, empty when it could not be made
};

// Keeps what the store reports.
class RecordingReporter final : public IEngineReporter
{
public:
    void WriteLog(std::string_view line) override { logs.emplace_back(line); }
    void PostError(std::string_view message) override
    {
        logs.emplace_back(message);
        errors.emplace_back(message);
    }
    // Every log line in one text, for "never logged" checks.
    [[nodiscard]] std::string AllText() const
    {
        std::string all;
        for (const auto& l : logs)
            all += l + "\n";
        return all;
    }

    std::vector<std::string> logs;   // every line written
    std::vector<std::string> errors; // lines posted as errors
};

// Runs the zip tool in `folder` with the given arguments (no shell); true on exit status 0.
inline bool RunZip(const std::filesystem::path& folder, const std::vector<std::string>& args)
{
    const char* tool = std::getenv("ZIP_TOOL");
    std::string program = tool && *tool ? tool : "zip";
    std::vector<std::string> all{program, "-q", "-X"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace engine::testsupport
