// A fresh folder under /tmp for one test, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace testkit
{

class TempFolder
{
public:
    // Makes "/tmp/land-<tag>-XXXXXX" with mode 0700. Path() is empty when that failed.
    explicit TempFolder(std::string_view tag = "test")
    {
        std::string tmpl = "/tmp/land-" + std::string(tag) + "-XXXXXX";
        if (::mkdtemp(tmpl.data()))
            m_path = tmpl;
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::string& Path() const { return m_path; }
    // Path() + "/" + name.
    [[nodiscard]] std::string operator/(std::string_view name) const
    {
        return m_path + "/" + std::string(name);
    }

    // Writes `bytes` to `name` (parents created); true on success.
    bool Write(std::string_view name, std::string_view bytes) const
    {
        const std::filesystem::path p = *this / name;
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }
    // The bytes of `name`, or "" when it cannot be read.
    [[nodiscard]] std::string Read(std::string_view name) const
    {
        std::ifstream in(*this / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path; // the folder, or empty
};

} // namespace testkit
