// Test helpers for upgrade packages: keys and signatures, zips made by the real zip tool,
// hand-made zips of zeros, and digests of whole folders.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dorvallo::testing
{

// An Ed25519 key pair made for one test.
class SigningKey
{
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // The public key as base64 of its 32 raw bytes (the form of an ini value).
    [[nodiscard]] const std::string& PublicKey() const { return m_public; }
    // The 64 signature bytes of `bytes`.
    [[nodiscard]] std::string Sign(const std::string& bytes) const;
    // Writes "<path>.sig" for the file at `path`.
    bool SignFile(const std::string& path) const;

private:
    void* m_key = nullptr; // EVP_PKEY
    std::string m_public;  // base64 public key
};

// Runs the zip tool in `folder` with `args` (argv[1..]); true when it exits with 0.
bool RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& folder);

// Zips `names` (relative to `folder`, files or folders) into `zipPath` with the real zip tool,
// keeping symbolic links as links when `keepLinks`.
bool ZipWithTool(const std::string& folder, const std::vector<std::string>& names, const std::string& zipPath,
                 bool keepLinks = false);
// Renames the entry `from` of the zip at `zipPath` to `to` with the real zipnote tool.
bool RenameEntry(const std::string& zipPath, const std::string& from, const std::string& to);

// A zip of one deflated entry `name` holding `size` zero bytes, built without ever holding them:
// one compressed block of zeros repeated. Headers carry the true sizes and CRC.
std::string ZerosZip(const std::string& name, std::uint64_t size);

// Every entry under `folder` (relative path → type, mode and bytes), to compare a folder
// byte for byte before and after.
std::map<std::string, std::string> FolderDigest(const std::string& folder);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);

} // namespace dorvallo::testing
