// Self-signed TLS certificates for loopback test servers.
#pragma once

#include <string>

namespace testkit
{

// A certificate for "127.0.0.1" (also its IP address entry) with a fresh P-256 key, valid for two
// days, written as PEM files into `folder`.
struct TestCertificate
{
    std::string certificatePath; // "<folder>/cert.pem"
    std::string keyPath;         // "<folder>/key.pem", mode 0600
    std::string spkiSha256;      // SHA-256 of the public key's DER SubjectPublicKeyInfo, 32 raw bytes
};

// Makes the key and certificate; false when OpenSSL or the files fail.
[[nodiscard]] bool MakeTestCertificate(const std::string& folder, TestCertificate& out);

} // namespace testkit
