// The pinned-or-CA trust rule of our TLS clients, over OpenSSL.
#include "platform/TlsTrust.h"

#include "platform/Log.h"
#include "platform/UrlEscapes.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace platform
{
namespace
{

// The name the connection asked for, set on the verify parameters by the owner of the SSL
// object (never by curl, which checks names itself after the handshake).
bool NameMatches(X509_STORE_CTX* store, X509* leaf)
{
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store);
    if (!param)
        return true;
    if (const char* host = X509_VERIFY_PARAM_get0_host(param, 0))
        return X509_check_host(leaf, host, 0, 0, nullptr) == 1;
    if (char* ip = X509_VERIFY_PARAM_get1_ip_asc(param))
    {
        const bool ok = X509_check_ip_asc(leaf, ip, 0) == 1;
        OPENSSL_free(ip);
        return ok;
    }
    return true;
}

// Replaces X509_verify_cert: a leaf whose key has the pin (and whose name fits) is accepted
// at once; anything else goes through the ordinary chain check against the CAs.
int VerifyChain(X509_STORE_CTX* store, void* arg)
{
    const auto* trust = static_cast<const TlsTrust*>(arg);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (trust && trust->pin && leaf)
    {
        const auto pin = CertificateKeyPin(leaf);
        if (pin && *pin == *trust->pin)
        {
            if (!NameMatches(store, leaf))
            {
                X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
                return 0;
            }
            X509_STORE_CTX_set_error(store, X509_V_OK);
            return 1;
        }
    }
    return X509_verify_cert(store);
}

// The system's CAs, read once per process and shared by every context: reading the bundle
// costs about 20 ms, which each connection would otherwise pay again. Null when no store could
// be made.
X509_STORE* SystemStore()
{
    static X509_STORE* const shared = []
    {
        X509_STORE* store = X509_STORE_new();
        if (store && X509_STORE_set_default_paths(store) != 1)
            LAND_LOG(LogLevel::Warning, "tls", "the system's CA certificates could not be read");
        return store;
    }();
    return shared;
}

} // namespace

std::optional<KeyPin> ParseKeyPin(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    if (text.size() != 64)
        return std::nullopt;
    KeyPin pin{};
    for (std::size_t i = 0; i < pin.size(); ++i)
    {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        pin[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return pin;
}

std::string KeyPinHex(const KeyPin& pin)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const std::uint8_t b : pin)
    {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::optional<KeyPin> CertificateKeyPin(x509_st* certificate)
{
    if (!certificate)
        return std::nullopt;
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (!key)
        return std::nullopt;
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0 || !der)
        return std::nullopt;
    KeyPin pin{};
    unsigned int size = 0;
    const bool ok = EVP_Digest(der, static_cast<std::size_t>(length), pin.data(), &size, EVP_sha256(), nullptr) == 1 &&
                    size == pin.size();
    OPENSSL_free(der);
    if (!ok)
        return std::nullopt;
    return pin;
}

std::optional<KeyPin> CertificateKeyPinFromDer(std::span<const std::uint8_t> der)
{
    const unsigned char* p = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
    return CertificateKeyPin(cert.get());
}

std::optional<KeyPin> CertificateKeyPinFromPemFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_X509(file, nullptr, nullptr, nullptr), X509_free);
    std::fclose(file);
    return CertificateKeyPin(cert.get());
}

TlsTrust TlsTrust::FromSetting(std::string_view pinText)
{
    TlsTrust trust;
    trust.pin = ParseKeyPin(pinText);
    bool blank = true;
    for (const char c : pinText)
        blank = blank && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
    if (!trust.pin && !blank)
        LAND_LOG(LogLevel::Error, "tls",
                 "the key pin is not 64 hexadecimal characters; only the system's CAs are trusted");
    return trust;
}

void LoadSystemTrust()
{
    (void)SystemStore();
}

void UseTlsTrust(ssl_ctx_st* ctx, const TlsTrust& trust)
{
    if (!ctx)
        return;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (X509_STORE* const shared = SystemStore())
        SSL_CTX_set1_cert_store(ctx, shared);
    else
        SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_cert_verify_callback(ctx, VerifyChain, const_cast<TlsTrust*>(&trust));
}

} // namespace platform
