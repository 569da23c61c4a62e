// Making and loading the local server's key and certificate with OpenSSL.
#include "localserver/web/TlsIdentity.h"

#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/TlsTrust.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace localserver
{
namespace
{

// Loads or makes a private key and a self-signed certificate for it, both kept as PEM files in one
// folder. EnsureTlsIdentity settles the key first, because the certificate is then judged against
// it by CertificateFits and, if it fails, made anew by MakeCertificate. The pin comes last, from
// whichever certificate ends up in use. The two files are treated differently: an unreadable key
// stops everything, while an unreadable certificate is simply replaced.
constexpr std::size_t kMaxPemBytes = 64 * 1024;
constexpr long kValidDays = 397;        // the longest validity browsers take for a server certificate
constexpr long kRenewBeforeDays = 30;   // a certificate this close to its end is made anew

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

std::string BioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 && data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// The BIO reads straight from `text` without copying it, so `text` must outlive the parse. Text
// that is not a PEM key gives a null pointer.
KeyPtr ReadKey(const std::string& text)
{
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
    return KeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
}

CertPtr ReadCertificate(const std::string& text)
{
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
    return CertPtr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
}

// Parses `value` in OpenSSL's configuration syntax and appends the result. The certificate is
// passed as both issuer and subject, as fits a self-signed one.
bool AddExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

CertPtr MakeCertificate(EVP_PKEY* key)
{
    CertPtr cert(X509_new(), X509_free);
    if (!cert)
        return cert;
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return CertPtr(nullptr, X509_free);
    // For example, 0xFF becomes 0x7F, which clears the sign bit of the ASN.1 integer.
    serial[0] &= 0x7F; // a positive serial number
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // The order matters: the issuer is copied from the finished subject, the "hash" key identifier
    // needs the public key already set, and the signature must come last because it covers all the
    // rest. Version 2 is how X.509 writes v3, which extensions require. The start lies an hour
    // back, so a client whose clock is slightly behind still accepts a new certificate.
    const bool ok =
        bn && X509_set_version(cert.get(), 2) == 1 && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) &&
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60 * 60) &&
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 24 * 60 * 60) &&
        X509_set_pubkey(cert.get(), key) == 1 &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0) == 1 &&
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localserver"), -1,
                                   -1, 0) == 1 &&
        X509_set_issuer_name(cert.get(), name) == 1 &&
        AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
        AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
        AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature") &&
        AddExtension(cert.get(), NID_ext_key_usage, "serverAuth") &&
        AddExtension(cert.get(), NID_subject_key_identifier, "hash") && X509_sign(cert.get(), key, EVP_sha256()) > 0;
    // If any step failed, the half-built certificate is freed with `cert` and the caller gets
    // null.
    return ok ? std::move(cert) : CertPtr(nullptr, X509_free);
}

// True when the certificate carries `key` and stays valid for the renewal margin.
bool CertificateFits(X509* cert, EVP_PKEY* key)
{
    if (X509_check_private_key(cert, key) != 1)
        return false;
    // The margin is 30 * 86400 = 2,592,000 seconds, so a certificate made for 397 days is replaced
    // once about 367 have passed. X509_cmp_time returns 0 for a time it cannot parse, which fails
    // both comparisons and so also leads to a new certificate.
    time_t soon = time(nullptr) + kRenewBeforeDays * 24 * 60 * 60;
    time_t now = time(nullptr);
    return X509_cmp_time(X509_get0_notAfter(cert), &soon) > 0 && X509_cmp_time(X509_get0_notBefore(cert), &now) < 0;
}

} // namespace

bool EnsureTlsIdentity(const std::string& folder, TlsIdentity& out, std::string& error)
{
    out = TlsIdentity{};
    out.keyPath = platform::JoinPath(folder, kTlsKeyFile);
    out.certificatePath = platform::JoinPath(folder, kTlsCertificateFile);
    if (!platform::CreateFolders(folder, 0700))
    {
        error = "cannot create the folder " + folder;
        return false;
    }

    KeyPtr key(nullptr, EVP_PKEY_free);
    std::string keyText;
    struct stat st{};
    // lstat does not follow links, so even a dangling link counts as a key that exists and is not
    // written over.
    if (::lstat(out.keyPath.c_str(), &st) == 0)
    {
        // Stopping here keeps the pin: a new key in its place would change it for clients that
        // hold the old one.
        if (!platform::ReadFileCapped(out.keyPath, keyText, kMaxPemBytes) || !(key = ReadKey(keyText)))
        {
            error = "the key " + out.keyPath + " cannot be read; move it away to make a new one";
            return false;
        }
        // 077 picks the group and other bits: 0644 leaves 044 and is tightened, 0600 leaves 0. A
        // failed chmod is only logged, and the key is still used.
        if ((st.st_mode & 077) != 0 && ::chmod(out.keyPath.c_str(), 0600) != 0)
            LAND_LOG(platform::LogLevel::Warning, "web", "cannot make %s private: %s", out.keyPath.c_str(),
                     std::strerror(errno));
    }
    else
    {
        key.reset(EVP_EC_gen("P-256"));
        BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
        if (!key || !bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        {
            error = "cannot make a P-256 key";
            return false;
        }
        keyText = BioText(bio.get());
        if (!platform::WriteFileAtomic(out.keyPath, keyText, 0600))
        {
            error = "cannot write " + out.keyPath + ": " + std::strerror(errno);
            return false;
        }
        LAND_LOG(platform::LogLevel::Info, "web", "made the key %s", out.keyPath.c_str());
    }

    // A certificate that is absent or does not parse leaves `cert` null and is made below; nothing
    // is lost, since the key can sign another. After a new key was made, an old certificate fails
    // the key check and is replaced too.
    std::string certText;
    CertPtr cert(nullptr, X509_free);
    if (platform::ReadFileCapped(out.certificatePath, certText, kMaxPemBytes))
        cert = ReadCertificate(certText);
    if (!cert || !CertificateFits(cert.get(), key.get()))
    {
        cert = MakeCertificate(key.get());
        BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
        if (!cert || !bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1)
        {
            error = "cannot make the certificate";
            return false;
        }
        // Others may read this file, unlike the key: a certificate is sent to every client anyway.
        if (!platform::WriteFileAtomic(out.certificatePath, BioText(bio.get()), 0644))
        {
            error = "cannot write " + out.certificatePath + ": " + std::strerror(errno);
            return false;
        }
        LAND_LOG(platform::LogLevel::Info, "web", "made the certificate %s", out.certificatePath.c_str());
    }
    // The pin depends on the public key alone, so a renewed certificate for the same key gives the
    // same value.
    const auto pin = platform::CertificateKeyPin(cert.get());
    if (!pin)
    {
        error = "the certificate has no readable key";
        return false;
    }
    out.pinSha256 = platform::KeyPinHex(*pin);
    return true;
}

} // namespace localserver
