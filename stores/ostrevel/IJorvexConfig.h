// IJorvexConfig: the encrypted configuration store's interface and the exports of Ostrevel.
#pragma once

#include <cstdint>

// Named settings in sections, kept as texts and stored in one file, Blowfish-encrypted when a
// password is given. Not reference-counted: made by CreateJorvexConfig, freed by
// ReleaseJorvexConfig. Not thread-safe. Names and values are code-page-936 texts.
class IJorvexConfig
{
public:
    // Empties the store and reads `path`; false when the file cannot be read, does not decrypt,
    // or lacks the right marker. A wrong password leaves the store empty.
    virtual bool Load(const char* path, const char* password) = 0;
    // Writes the store (mode 0600, replacing the file atomically); false when it cannot be written.
    virtual bool Save(const char* path, const char* password) = 0;
    virtual int GetInt(const char* section, const char* key, int defaultValue) = 0;
    virtual std::int64_t GetInt64(const char* section, const char* key, std::int64_t defaultValue) = 0;
    virtual float GetFloat(const char* section, const char* key, float defaultValue) = 0;
    // Copies at most *size - 1 bytes and a zero; *size becomes the count copied.
    virtual bool GetString(const char* section, const char* key, char* buffer, int* size) = 0;
    virtual bool SetInt(const char* section, const char* key, int value) = 0;
    // Refuses texts holding '<', the marker names and names holding '<'.
    virtual bool SetString(const char* section, const char* key, const char* text) = 0;
    virtual bool SetFloat(const char* section, const char* key, float value) = 0;

protected:
    ~IJorvexConfig() = default;
};

extern "C"
{
    // A new, empty store; null when it cannot be made.
    IJorvexConfig* CreateJorvexConfig();
    // Frees a store made by CreateJorvexConfig; null is ignored.
    void ReleaseJorvexConfig(IJorvexConfig* store);
}
