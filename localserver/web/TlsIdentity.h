// The local server's TLS identity: a P-256 key and a certificate for 127.0.0.1 and localhost,
// made once and kept beside the database, shared by every HTTPS side of the server.
#pragma once

#include <string>

namespace localserver
{

// Where the identity's files are and the pin clients use for it.
struct TlsIdentity
{
    std::string keyPath;         // PEM private key, mode 0600
    std::string certificatePath; // PEM certificate
    std::string pinSha256;       // SHA-256 of the public key, 64 lower-case hex characters
};

// File names inside the identity's folder.
inline constexpr const char* kTlsKeyFile = "localserver-key.pem";
inline constexpr const char* kTlsCertificateFile = "localserver-cert.pem";

// Any thread, but one caller per folder at a time. Loads the identity in `folder`, making what
// is missing: a new key (0600, written atomically) when there is none, and a new self-signed
// certificate for that key (IP 127.0.0.1, DNS localhost) when there is none, when it does not
// belong to the key or when it expires within 30 days. The key is kept as long as it reads,
// so the pin stays the same across restarts and renewals. False with `error` when the folder
// cannot hold the files or a key file that exists cannot be read (it is never overwritten).
[[nodiscard]] bool EnsureTlsIdentity(const std::string& folder, TlsIdentity& out, std::string& error);

} // namespace localserver
