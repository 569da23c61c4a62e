// The account history's file key: one per installation, kept by the desktop's Secret Service
// when one answers, else in a key file of mode 0600. A HistoryKey setting still wins.
#pragma once

#include <optional>
#include <string>

namespace pranvel
{

// Where the key may come from; tests point each part elsewhere.
struct HistoryKeySources
{
    std::string settingsPath;     // the store's settings file (its HistoryKey setting wins)
    std::string keyFilePath;      // the key file, made when needed
    bool useSecretService = true; // ask the Secret Service (only when a D-Bus session is set)
};

// The sources of this user: SettingsPath(), "historykey" in the edition's config folder.
[[nodiscard]] HistoryKeySources HistoryKeySourcesOfUser();

// The key text (64 lower-case hexadecimal characters for a made key, 32 for a setting), or ""
// when none could be had (logged): nothing is then read or written.
// Order: a valid HistoryKey setting; the Secret Service's key, made and stored there (from
// the key file's bytes when a key file exists) when it has none; the key file, made with 32
// random bytes and mode 0600 when missing. A key file of another size is refused, not replaced.
[[nodiscard]] std::string ResolveHistoryKey(const HistoryKeySources& sources);

// The Secret Service's part, for tests: the stored key, or nothing (not stored or no answer).
[[nodiscard]] std::optional<std::string> SecretServiceLookup();
// Stores `key`; false when the service does not answer.
[[nodiscard]] bool SecretServiceStore(const std::string& key);

} // namespace pranvel
