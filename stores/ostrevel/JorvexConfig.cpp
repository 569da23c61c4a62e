// CJorvexConfig: sections of key texts in an XML-like file, Blowfish-encrypted with a password.
#include "stores/ostrevel/JorvexConfig.h"

#include "stores/ostrevel/BlowfishCipher.h"
#include "stores/ostrevel/ConfigXmlDoc.h"

#include "platform/FileIo.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrevel
{
namespace
{

// Keeps settings as texts in nested maps and turns numbers into text and back on the way in and
// out. Load reads a file and hands it to LoadBytes, which decrypts and parses it into m_sections;
// Save writes the bytes that SaveBytes builds in the opposite direction. The getters go through
// Find and the setters through Settable, so the marker entry can be read but not set. SaveBytes
// puts that marker, holding the password or a fixed text, first in the file, and LoadBytes
// compares it to decide whether the file was read correctly.
static_assert(std::char_traits<char>::length(CJorvexConfig::kMarkerSection) == 23);
static_assert(std::char_traits<char>::length(CJorvexConfig::kMarkerKey) == 20);
static_assert(std::char_traits<char>::length(CJorvexConfig::kMarkerText) == 26);

constexpr std::size_t kMaxFileSize = 16u << 20; // configuration files are small

// Null and "" both mean no password. LoadBytes and SaveBytes share this test, so they agree on
// when a file is encrypted.
bool HasPassword(const char* password)
{
    return password && *password;
}

// '&' is written as "&amp;" so that a value comes back unchanged (Load decodes references);
// '<', which only a password (the marker value) can hold, as "&lt;" so the file stays readable.
std::string EscapeAmpersands(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        // Going byte by byte over the input keeps the added ampersands from being escaped again.
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

bool ReadFile(const char* path, std::vector<std::uint8_t>& out)
{
    return platform::ReadFileCapped(path, out, kMaxFileSize);
}

} // namespace

// The result points into m_sections, so it must not be kept across a Load, which clears the map.
// Null names are refused first because a std::string key cannot be built from null.
const std::string* CJorvexConfig::Find(const char* section, const char* key) const
{
    if (!section || !key)
        return nullptr;
    auto s = m_sections.find(section);
    if (s == m_sections.end())
        return nullptr;
    auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
}

bool CJorvexConfig::Load(const char* path, const char* password)
{
    // Cleared before the first return, so a failed read does not leave an earlier file's settings
    // behind.
    m_sections.clear();
    if (!path)
        return false;
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, bytes))
        return false;
    return LoadBytes(bytes.data(), bytes.size(), password);
}

bool CJorvexConfig::LoadBytes(const std::uint8_t* data, std::size_t size, const char* password)
{
    m_sections.clear();
    // The extra zero ends the text for Parse even when the file fills its last block and carries
    // no padding.
    std::vector<std::uint8_t> plain(size + 1, 0); // one zero more than the file
    if (size)
        std::memcpy(plain.data(), data, size);
    if (HasPassword(password))
    {
        try
        {
            BlowfishCipher cipher(reinterpret_cast<const std::uint8_t*>(password), std::strlen(password));
            // Decrypts the file's bytes only; the ending zero lies outside them and stays zero.
            cipher.Decrypt(plain.data(), size);
        }
        catch (const BlowfishError&)
        {
            return false; // an empty file or one whose length is not a multiple of 8
        }
    }

    CConfigXmlDoc doc;
    // The result is not looked at: sections side by side count as several root elements and make
    // Parse return false, yet they can all be walked.
    doc.Parse(reinterpret_cast<const char*>(plain.data())); // up to the first zero byte
    while (doc.FindNextElement(nullptr))
    {
        Section section;
        doc.EnterElement();
        // A key that occurs twice in a section keeps its last text.
        while (doc.FindNextElement(nullptr))
            section[doc.GetCurrentName()] = doc.GetCurrentText();
        // Leaving makes the section element current again, so GetCurrentName below gives the
        // section's name and not that of a key.
        doc.LeaveElement();
        m_sections[doc.GetCurrentName()] = std::move(section); // a later occurrence replaces
    }

    const std::string* marker = Find(kMarkerSection, kMarkerKey);
    if (!marker)
        return false;
    if (HasPassword(password))
    {
        // SaveBytes stores the password itself as the marker value, so equality shows that the
        // file was written with this password.
        if (*marker != password)
        {
            m_sections.clear();
            return false;
        }
        return true;
    }
    return *marker == kMarkerText;
}

// Builds the text, pads it and encrypts it without changing the store. The marker comes from the
// password given now, so a store loaded with one password can be saved with another or with none.
std::vector<std::uint8_t> CJorvexConfig::SaveBytes(const char* password) const
{
    const std::string markerValue = HasPassword(password) ? std::string(password) : std::string(kMarkerText);
    std::string text;
    text += "<" + std::string(kMarkerSection) + ">\r\n\t<" + kMarkerKey + ">" +
            EscapeAmpersands(markerValue) + "</" + kMarkerKey + ">\r\n</" + kMarkerSection + ">\r\n";
    for (const auto& [name, section] : m_sections)
    {
        // A loaded marker section is still in the map. Written out again it would follow the new
        // one and replace it on the next load.
        if (name == kMarkerSection)
            continue;
        text += "<" + name + ">\r\n";
        for (const auto& [key, value] : section)
            text += "\t<" + key + ">" + EscapeAmpersands(value) + "</" + key + ">\r\n";
        text += "</" + name + ">\r\n";
    }
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // Rounds up to whole 8-byte blocks: 13 bytes give 20 / 8 * 8 = 16, and 16 stay 16. The added
    // zeros end the text when it is loaded.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    if (HasPassword(password))
    {
        BlowfishCipher cipher(reinterpret_cast<const std::uint8_t*>(password), std::strlen(password));
        cipher.Encrypt(bytes.data(), bytes.size()); // never empty: the marker is always there
    }
    return bytes;
}

bool CJorvexConfig::Save(const char* path, const char* password)
{
    if (!path)
        return false;
    // Building the bytes allocates memory and can throw; the caller gets false instead.
    try
    {
        return platform::WriteFileAtomic(path, SaveBytes(password), 0600);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

int CJorvexConfig::GetInt(const char* section, const char* key, int defaultValue)
{
    const std::string* value = Find(section, key);
    if (!value)
        return defaultValue;
    // defaultValue stands in for a missing key only: a stored text that does not start with a
    // number gives 0, and "12ab" gives 12.
    return static_cast<int>(std::strtol(value->c_str(), nullptr, 10));
}

std::int64_t CJorvexConfig::GetInt64(const char* section, const char* key, std::int64_t defaultValue)
{
    const std::string* value = Find(section, key);
    if (!value)
        return defaultValue;
    // strtoll stops at the limits of its type when the number is too large.
    return static_cast<std::int64_t>(std::strtoll(value->c_str(), nullptr, 10));
}

float CJorvexConfig::GetFloat(const char* section, const char* key, float defaultValue)
{
    const std::string* value = Find(section, key);
    if (!value)
        return defaultValue;
    const double d = std::strtod(value->c_str(), nullptr);
    // Casting a finite double beyond float's range is undefined behaviour, so "1e39" becomes
    // infinity here. Infinity and NaN themselves go through the cast below.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
        return d > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(d);
}

bool CJorvexConfig::GetString(const char* section, const char* key, char* buffer, int* size)
{
    const std::string* value = Find(section, key);
    if (!value || !buffer || !size || *size < 1)
        return false;
    // One byte is kept for the ending zero: with *size 16, a text of 26 bytes is cut to 15 and
    // *size becomes 15.
    const std::size_t count = std::min(value->size(), static_cast<std::size_t>(*size - 1));
    std::memcpy(buffer, value->data(), count);
    buffer[count] = '\0';
    *size = static_cast<int>(count);
    return true;
}

// Called first by each setter. A '<' in a name would break the tags that SaveBytes writes. The
// marker key is refused in every section, not only in the marker's own.
bool CJorvexConfig::Settable(const char* section, const char* key) const
{
    if (!section || !key)
        return false;
    if (std::strcmp(section, kMarkerSection) == 0 || std::strchr(section, '<'))
        return false;
    return std::strcmp(key, kMarkerKey) != 0 && !std::strchr(key, '<');
}

bool CJorvexConfig::SetInt(const char* section, const char* key, int value)
{
    if (!Settable(section, key))
        return false;
    // The section and the key are made if they are missing; otherwise the old text is replaced.
    m_sections[section][key] = std::to_string(value);
    return true;
}

bool CJorvexConfig::SetString(const char* section, const char* key, const char* text)
{
    // An '&' needs no refusal because SaveBytes escapes it.
    if (!Settable(section, key) || !text || std::strchr(text, '<'))
        return false;
    m_sections[section][key] = text;
    return true;
}

bool CJorvexConfig::SetFloat(const char* section, const char* key, float value)
{
    if (!Settable(section, key))
        return false;
    // "%f" writes the integer part in full: the largest float takes 39 digits, a point and 6
    // decimals, which fits easily.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    m_sections[section][key] = buffer;
    return true;
}

} // namespace ostrevel
