// Ed25519 signature checks of downloaded files and answers, against a configured public key.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform
{

// Any thread. True when `signature` (64 raw bytes) is the Ed25519 signature of `message` under
// `publicKey`. The key is given as PEM text ("-----BEGIN PUBLIC KEY-----" …) or as base64 of
// either its 32 raw bytes or its DER SubjectPublicKeyInfo (the PEM body on one line, as an ini
// value holds it). Any other key, a signature of another length or a mismatch gives false.
[[nodiscard]] bool VerifyEd25519(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                                 std::string_view publicKey);

// Any thread. Checks the regular file at `path` against "<path>.sig", which must hold exactly the
// 64 raw signature bytes of the file's bytes, with VerifyEd25519. False (and the reason logged)
// when either file is missing or unreadable, the key is unusable or the signature does not match.
[[nodiscard]] bool VerifyFileSignature(const std::string& path, std::string_view publicKey);

} // namespace platform
