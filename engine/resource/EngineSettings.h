// The engine's settings file: where it lives and the ini reads and writes on it.
#pragma once

#include <string>

namespace engine
{

class IEngineReporter;

// The folders the settings path is built from; the engine takes them from the system, tests
// give their own.
struct SettingsRoots
{
    std::string userFolder;    // the user's settings folder (XDG config home)
    std::string workingFolder; // where the "cfg" file with section PATH is looked for
    std::string programFolder; // the program's folder; its own name is the last path level
};

// The settings file set through ES_SETTINGS_FILE and the profile-string reads and writes of
// the engine. Window thread only.
class EngineSettings
{
public:
    static constexpr std::size_t kMaxValue = 255; // longest value read, in bytes

    // `reporter` is borrowed and must outlive the settings.
    explicit EngineSettings(IEngineReporter& reporter) : m_reporter(reporter) {}

    // The roots of the running process: XDG config home, the current folder, `programFolder`.
    [[nodiscard]] static SettingsRoots SystemRoots(const std::string& programFolder);

    // Null (or an empty name) clears the setting. Otherwise reads FIRST_PATH and MAIN_PATH from section PATH of
    // <working folder>/cfg (defaults "Corvessa" and "CorvessaGame"; each must be a single
    // path level, else the default is used), creates <user>/<F>/<M>/<program folder name>/
    // and takes the file `name` there, creating it empty when it is missing.
    void SetFile(const char* name, const SettingsRoots& roots);
    [[nodiscard]] bool HasFile() const { return !m_path.empty(); }
    // The settings path; empty while none is set.
    [[nodiscard]] const std::string& Path() const { return m_path; }

    // Without a settings file, or for an empty or missing value: def. Otherwise the value read
    // as a decimal integer or a floating-point number (a text that is no number reads as 0).
    [[nodiscard]] int ReadInt(const char* section, const char* key, int def) const;
    [[nodiscard]] float ReadFloat(const char* section, const char* key, float def) const;
    // The value (or def when it is missing) cut to kMaxValue bytes on a character boundary;
    // valid until the next call.
    [[nodiscard]] const char* ReadString(const char* section, const char* key, const char* def);

    // Nothing without a settings file. WriteFloat and WriteString also log the settings path
    // with the written text. A null value removes the key, a null key the whole section.
    void WriteInt(const char* section, const char* key, int value);
    void WriteFloat(const char* section, const char* key, float value);
    void WriteString(const char* section, const char* key, const char* value);

private:
    void Write(const char* section, const char* key, const std::string& value);

    IEngineReporter& m_reporter; // log
    std::string m_path;          // settings file, empty for none
    std::string m_value;         // result buffer of ReadString
};

} // namespace engine
