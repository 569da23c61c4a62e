/*
 * Builds the signed XML version answer and serves package files or their signatures, all with one
 * Ed25519 key. AttachUpgrade opens the service, gives it the server list and registers its pages.
 * Open must succeed before anything can be signed, since it loads or makes the key. After that
 * each answer reads the ini settings afresh and passes its bytes through Sign, and the stored
 * members are only read.
 */
#include "localserver/upgrade/UpgradeService.h"

#include "localserver/web/WebServer.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Log.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>

#include <cstdio>

namespace localserver
{
namespace
{

// 256 << 20 is 268,435,456 bytes. A package is held in memory whole, to be sent or signed.
constexpr std::size_t kMaxPackageBytes = 256u << 20;

// Makes text fit for a double-quoted attribute, which is why the apostrophe needs no escape.
// Control characters other than tab are dropped, line breaks included: "a<b" and a newline give
// "a&lt;b".
std::string XmlEscape(std::string_view text)
{
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // The cast keeps UTF-8 text: where char is signed, bytes from 0x80 up are negative and
            // would be dropped as control characters.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                out += c;
        }
    }
    return out;
}

// EVP_EncodeBlock writes 4 characters for every 3 bytes begun, and a closing NUL. A 64-byte
// signature needs 4 * 22 + 1 = 89 bytes here and is cut to 88.
std::string Base64(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// Accepts 1 to 9 digits. The id becomes part of a file path, so no slash or dot may pass.
bool AllDigits(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

// Owns the OpenSSL key; EVP_PKEY_free takes null, so an unfilled Key can be destroyed too.
struct CUpgradeService::Key
{
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

// Defined here because the unique_ptr member needs the complete Key type.
CUpgradeService::CUpgradeService() = default;
CUpgradeService::~CUpgradeService() = default;

UpgradeAnswerSettings ReadUpgradeAnswerSettings(const std::string& iniPath)
{
    UpgradeAnswerSettings s;
    const auto ini = platform::LoadIniFile(iniPath);
    // Without a readable ini file the defaults of the struct are the answer.
    if (!ini)
        return s;
    s.version = ini->GetString("upgrade", "version", s.version);
    s.result = ini->GetString("upgrade", "result", s.result);
    s.desc = ini->GetString("upgrade", "desc", "");
    s.package = ini->GetString("upgrade", "package", "");
    s.gamePackages = ini->GetString("upgrade", "gamePackages", "");
    return s;
}

bool CUpgradeService::Open(const std::string& iniPath, const std::string& keyFolder, std::string& error)
{
    m_iniPath = iniPath;
    m_key = std::make_unique<Key>();
    const std::string keyPath = keyFolder + "/upgrade-key.pem";
    if (FILE* f = std::fopen(keyPath.c_str(), "rb"))
    {
        m_key->pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
        // A file that opens but holds another kind of key is an error and is not overwritten: a
        // new key would make signatures that holders of the old public key reject.
        if (!m_key->pkey || EVP_PKEY_id(m_key->pkey) != EVP_PKEY_ED25519)
        {
            error = keyPath + " is not an Ed25519 key";
            return false;
        }
    }
    else
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (!ctx || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_keygen(ctx, &m_key->pkey) <= 0)
        {
            EVP_PKEY_CTX_free(ctx);
            error = "the upgrade key cannot be made";
            return false;
        }
        EVP_PKEY_CTX_free(ctx);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, m_key->pkey, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        // `data` points into the BIO's own memory, so it is written out before BIO_free.
        const bool written = platform::WriteFileAtomic(keyPath, std::string_view(data, static_cast<std::size_t>(n)), 0600);
        BIO_free(bio);
        if (!written)
        {
            error = "cannot write " + keyPath;
            return false;
        }
    }
    // The public file is derived from the private key and rewritten at each Open, so the two match
    // even if the public one was lost or changed.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, m_key->pkey);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    m_publicPem.assign(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    if (!platform::WriteFileAtomic(keyFolder + "/upgrade-public.pem", m_publicPem, 0644))
    {
        error = "cannot write " + keyFolder + "/upgrade-public.pem";
        return false;
    }
    return true;
}

std::string CUpgradeService::Sign(std::string_view bytes) const
{
    if (!m_key || !m_key->pkey)
        return {};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string sig(64, '\0');
    std::size_t len = sig.size();
    // Ed25519 does its own hashing, so no digest is named, and the whole message has to go in with
    // one call.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key->pkey) > 0 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) > 0;
    EVP_MD_CTX_free(ctx);
    return ok && len == 64 ? sig : std::string();
}

WebResponse CUpgradeService::AnswerVersion(const WebRequest&) const
{
    const UpgradeAnswerSettings s = ReadUpgradeAnswerSettings(m_iniPath);
    // With no list function set, the answer has no lobby, account or net-line entry.
    const UpgradeServerList servers = m_serverList ? m_serverList() : UpgradeServerList{};
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n<versionresult ver=\"" +
                       XmlEscape(s.version) + "\" result=\"" + XmlEscape(s.result) + "\" desc=\"" + XmlEscape(s.desc) +
                       "\"/>\n<server>\n";
    if (servers.lobbyPort > 0)
        body += "<newLobby><value name=\"local\" ip=\"127.0.0.1\" port=\"" + std::to_string(servers.lobbyPort) +
                "\"/></newLobby>\n";
    if (!servers.accountOrigin.empty())
        body += "<IISlogin><value url=\"" + XmlEscape(servers.accountOrigin) + "\"/></IISlogin>\n";
    // Both lines or neither: one missing port leaves out the whole element.
    if (servers.netLinePorts[0] > 0 && servers.netLinePorts[1] > 0)
        body += "<netline><ipmode mode=\"0\" ip=\"127.0.0.1\" port=\"" + std::to_string(servers.netLinePorts[0]) +
                "\"/><ipmode mode=\"1\" ip=\"127.0.0.1\" port=\"" + std::to_string(servers.netLinePorts[1]) +
                "\"/></netline>\n";
    body += "<tree><peoplecount show=\"1\"/></tree>\n</server>\n</root>\n";
    // Signed before the signature comment is added, so a verifier has to cut the body right before
    // "<!--", keeping the newline that ends the root element.
    const std::string signature = Sign(body);
    // Without a signature the request fails with 500 instead of sending an unsigned answer.
    if (signature.empty())
        return WebResponse::Html("", 500);
    body += "<!-- ed25519:" + Base64(signature) + " -->\n";
    WebResponse response;
    response.contentType = "text/xml; charset=utf-8";
    response.body = std::move(body);
    return response;
}

WebResponse CUpgradeService::AnswerPackage(const WebRequest& request) const
{
    const UpgradeAnswerSettings s = ReadUpgradeAnswerSettings(m_iniPath);
    const bool wantsSignature = request.query.ends_with(".sig");
    std::string path;
    // URL id 1 takes its path straight from the settings. Any other id needs a numeric `id`
    // parameter: with gamePackages "/srv/games", id 12 reads "/srv/games/12.zip".
    if (request.urlId == 1)
        path = s.package;
    else if (const std::string* id = request.Param("id"); id && AllDigits(*id) && !s.gamePackages.empty())
        path = s.gamePackages + "/" + *id + ".zip";
    std::string bytes;
    // No path set, a bad id and a file that cannot be read within the cap all give the same 404.
    if (path.empty() || !platform::ReadFileCapped(path, bytes, kMaxPackageBytes))
        return WebResponse::Html("", 404);
    WebResponse response;
    response.contentType = "application/octet-stream";
    response.body = wantsSignature ? Sign(bytes) : std::move(bytes);
    return response;
}

bool AttachUpgrade(CWebServer& web, const std::string& iniPath, const std::string& keyFolder,
                   std::function<UpgradeServerList()> serverList, std::unique_ptr<CUpgradeService>& out,
                   std::string& error)
{
    auto service = std::make_unique<CUpgradeService>();
    if (!service->Open(iniPath, keyFolder, error))
        return false;
    // Set before the pages are registered, so none of them can answer without the list.
    service->SetServerList(std::move(serverList));
    // The page handlers keep this bare pointer. Moving the unique_ptr into `out` leaves the object
    // where it is, but the caller has to keep `out` alive as long as the pages can be called.
    CUpgradeService* s = service.get();
    if (!web.Pages().Register(3, [s](const WebRequest& r) { return s->AnswerVersion(r); }) ||
        !web.Pages().Register(1, [s](const WebRequest& r) { return s->AnswerPackage(r); }) ||
        !web.Pages().Register(2, [s](const WebRequest& r) { return s->AnswerPackage(r); }))
    {
        error = "URL ids 1 to 3 are taken";
        return false;
    }
    out = std::move(service);
    return true;
}

} // namespace localserver
