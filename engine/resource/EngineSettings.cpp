// The settings file of the engine over the platform's profile-string calls.
#include "engine/resource/EngineSettings.h"

#include "engine/resource/EngineReporter.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace engine
{
namespace
{
namespace settings
{

constexpr const char* kPathSection = "PATH";
constexpr const char* kDefaultFirstPath = "Corvessa";
constexpr const char* kDefaultMainPath = "CorvessaGame";

// One folder level named in the cfg file; a value that is not a single plain name (it could
// lead out of the settings folder) is refused for the default.
std::string FolderLevel(const std::string& cfg, const char* key, const char* def, IEngineReporter& reporter)
{
    const std::string value(
        platform::GbkCut(platform::ProfileGetString(cfg, kPathSection, key, def), EngineSettings::kMaxValue));
    if (platform::IsPlainFileName(value))
        return value;
    reporter.WriteLog(std::string("Settings: ") + key + " in " + cfg +
                      " is not a single folder name; using " + def);
    return def;
}

// The last level of a folder path ("/opt/Cards/" gives "Cards").
std::string LastLevel(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const auto slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

bool IsSet(const char* text)
{
    return text != nullptr;
}

} // namespace settings
} // namespace

SettingsRoots EngineSettings::SystemRoots(const std::string& programFolder)
{
    std::error_code ec;
    const std::filesystem::path working = std::filesystem::current_path(ec);
    return {platform::UserConfigFolder(), ec ? std::string(".") : working.string(), programFolder};
}

void EngineSettings::SetFile(const char* name, const SettingsRoots& roots)
{
    m_path.clear();
    if (!name)
        return;
    if (!*name)
    {
        m_reporter.WriteLog("Settings: an empty file name clears the settings file");
        return;
    }
    const std::string cfg = platform::JoinPath(roots.workingFolder, "cfg");
    const std::string first =
        settings::FolderLevel(cfg, "FIRST_PATH", settings::kDefaultFirstPath, m_reporter);
    const std::string main = settings::FolderLevel(cfg, "MAIN_PATH", settings::kDefaultMainPath, m_reporter);
    const std::string program = settings::LastLevel(roots.programFolder);

    std::string folder = platform::JoinPath(platform::JoinPath(roots.userFolder, first), main);
    if (!program.empty() && program != "/")
        folder = platform::JoinPath(folder, program);
    if (!platform::CreateFolders(folder))
        m_reporter.WriteLog("Settings: can't create the folder " + folder);
    m_path = platform::JoinPath(folder, name);
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd >= 0)
        ::close(fd);
    else if (errno != EEXIST)
        m_reporter.WriteLog("Settings: can't create the file " + m_path);
}

int EngineSettings::ReadInt(const char* section, const char* key, int def) const
{
    if (!HasFile() || !settings::IsSet(section) || !settings::IsSet(key))
        return def;
    return platform::ProfileGetInt(m_path, section, key, def);
}

float EngineSettings::ReadFloat(const char* section, const char* key, float def) const
{
    if (!HasFile() || !settings::IsSet(section) || !settings::IsSet(key))
        return def;
    const std::string value(
        platform::GbkCut(platform::ProfileGetString(m_path, section, key, ""), kMaxValue));
    if (value.empty())
        return def;
    // As the C library's atof reads it, but independent of the process locale.
    std::string_view text(value);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    float result = 0.0f;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    return ec == std::errc() ? result : 0.0f;
}

const char* EngineSettings::ReadString(const char* section, const char* key, const char* def)
{
    const std::string_view fallback = def ? std::string_view(def) : std::string_view();
    if (!HasFile() || !settings::IsSet(section) || !settings::IsSet(key))
        m_value = platform::GbkCut(fallback, kMaxValue);
    else
        m_value = platform::GbkCut(platform::ProfileGetString(m_path, section, key, fallback), kMaxValue);
    return m_value.c_str();
}

void EngineSettings::Write(const char* section, const char* key, const std::string& value)
{
    if (!platform::ProfileWriteString(m_path, section, key, value))
        m_reporter.WriteLog(std::string("Settings: can't write [") + section + "] " + key + " to " + m_path);
}

void EngineSettings::WriteInt(const char* section, const char* key, int value)
{
    if (!HasFile() || !settings::IsSet(section) || !settings::IsSet(key))
        return;
    Write(section, key, std::to_string(value));
}

void EngineSettings::WriteFloat(const char* section, const char* key, float value)
{
    if (!HasFile() || !settings::IsSet(section) || !settings::IsSet(key))
        return;
    // "%f", written without regard to the process locale.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                         std::chars_format::fixed, 6);
    const std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0.000000");
    Write(section, key, text);
    // The write is logged, not shown in a message box: a modal box on the game thread would stop
    // the frame loop (and with it the room's messages and the turn clocks) on every write, to show
    // the player a file path and a number they can do nothing with.
    m_reporter.WriteLog("Settings written to " + m_path + ": " + text);
}

void EngineSettings::WriteString(const char* section, const char* key, const char* value)
{
    if (!HasFile() || !settings::IsSet(section))
        return;
    if (!key)
    {
        if (!platform::ProfileDeleteSection(m_path, section))
            m_reporter.WriteLog(std::string("Settings: can't remove [") + section + "] from " + m_path);
        return;
    }
    if (!value)
    {
        if (!platform::ProfileDeleteKey(m_path, section, key))
            m_reporter.WriteLog(std::string("Settings: can't remove [") + section + "] " + key + " from " +
                                m_path);
        return;
    }
    Write(section, key, value);
    // Logged rather than shown in a box, as for floats above.
    m_reporter.WriteLog("Settings written to " + m_path + ": " + value);
}

} // namespace engine
