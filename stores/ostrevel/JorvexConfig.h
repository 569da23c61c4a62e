// CJorvexConfig: the configuration store behind IJorvexConfig.
#pragma once

#include "stores/ostrevel/IJorvexConfig.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ostrevel
{

class CJorvexConfig final : public IJorvexConfig
{
public:
    CJorvexConfig() = default;
    ~CJorvexConfig() = default;
    CJorvexConfig(const CJorvexConfig&) = delete;
    CJorvexConfig& operator=(const CJorvexConfig&) = delete;

    bool Load(const char* path, const char* password) override;
    bool Save(const char* path, const char* password) override;
    int GetInt(const char* section, const char* key, int defaultValue) override;
    std::int64_t GetInt64(const char* section, const char* key, std::int64_t defaultValue) override;
    float GetFloat(const char* section, const char* key, float defaultValue) override;
    bool GetString(const char* section, const char* key, char* buffer, int* size) override;
    bool SetInt(const char* section, const char* key, int value) override;
    bool SetString(const char* section, const char* key, const char* text) override;
    bool SetFloat(const char* section, const char* key, float value) override;

    // Load's work on the bytes of a file (also the entry point of the fuzz target).
    bool LoadBytes(const std::uint8_t* data, std::size_t size, const char* password);
    // Save's work: the bytes a file receives.
    [[nodiscard]] std::vector<std::uint8_t> SaveBytes(const char* password) const;

    // The fixed marker strings; never to change once files exist.
    static constexpr const char* kMarkerSection = "OstrevelConfigSignature"; // 23 characters
    static constexpr const char* kMarkerKey = "OstrevelSignatureKey";        // 20 characters
    static constexpr const char* kMarkerText = "Ostrevel configuration v01"; // 26 characters

private:
    [[nodiscard]] const std::string* Find(const char* section, const char* key) const;
    [[nodiscard]] bool Settable(const char* section, const char* key) const;

    using Section = std::map<std::string, std::string>;
    std::map<std::string, Section> m_sections; // sections by name, keys by name, in byte order
};

} // namespace ostrevel
