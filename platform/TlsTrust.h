// Which TLS servers our clients trust: the system's CAs, or a server whose public key has a pinned SHA-256.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct ssl_ctx_st;
struct x509_st;

namespace platform
{

// The SHA-256 of a public key: of its DER SubjectPublicKeyInfo, the form curl's and browsers'
// key pins use. Written as 64 hexadecimal characters.
using KeyPin = std::array<std::uint8_t, 32>;

// Reads a pin written as 64 hexadecimal characters (either case, blanks around it ignored).
// Nothing for an empty text or anything else.
[[nodiscard]] std::optional<KeyPin> ParseKeyPin(std::string_view text);
// The pin as 64 lower-case hexadecimal characters.
[[nodiscard]] std::string KeyPinHex(const KeyPin& pin);

// The pin of a certificate's public key; nothing when the certificate has no readable key.
[[nodiscard]] std::optional<KeyPin> CertificateKeyPin(x509_st* certificate);
// The same for a DER-encoded certificate; nothing when it does not parse.
[[nodiscard]] std::optional<KeyPin> CertificateKeyPinFromDer(std::span<const std::uint8_t> der);
// The same for the first certificate of a PEM file; nothing when it cannot be read.
[[nodiscard]] std::optional<KeyPin> CertificateKeyPinFromPemFile(const std::string& path);

// What a TLS client accepts. A server is trusted when its chain verifies against the system's
// CAs, or when `pin` is set and its own certificate's key has that pin (a self-signed local
// server). The server's name is checked either way, by whoever checks it for the connection
// (curl, or the host set on the SSL object).
struct TlsTrust
{
    std::optional<KeyPin> pin; // the pinned key, or nothing: CAs only

    // From a setting's text: an unreadable non-empty text is logged and pins nothing, so only
    // the CAs are trusted.
    [[nodiscard]] static TlsTrust FromSetting(std::string_view pinText);
};

// Reads the system's CAs into the store that every context of this process shares, the first
// time only. A client calls it before it opens a connection: the first read costs about 20 ms at
// rest and seconds on a machine under load, and inside the handshake it would count against the
// server's handshake deadline. Any thread.
void LoadSystemTrust();

// Makes `ctx` verify servers by `trust`: peer verification on, the system's CA folder loaded,
// and the chain check replaced by one that takes a pinned key first. `trust` is borrowed and
// must outlive every handshake made with `ctx`.
void UseTlsTrust(ssl_ctx_st* ctx, const TlsTrust& trust);

} // namespace platform
