// The client configuration as the lobby reads it back: every key through the lobby's own reader,
// the URL table's entry 0, the one-line upgrade key checking a real signature, and refusals.
#include "localserver/clientconfig/ClientConfigWriter.h"

#include "lobby/core/LobbyPaths.h"
#include "platform/IniFile.h"
#include "platform/Signature.h"
#include "platform/Text.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace
{

// A fresh Ed25519 key pair: the public half as PEM and a signature of `message`.
void MakeKey(const std::string& message, std::string& publicPem, std::string& signature)
{
    EVP_PKEY* key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     EVP_PKEY_CTX_free);
    // An ASSERT leaves only this function, not the test that called it. The caller then goes on
    // with an empty PEM, which WriteClientConfig refuses, so the test still stops there.
    ASSERT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
    ASSERT_EQ(EVP_PKEY_keygen(ctx.get(), &key), 1);
    // EVP_PKEY_keygen fills a raw pointer; from here the key is freed on every way out, including
    // a failed assertion below.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> held(key, EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    ASSERT_EQ(PEM_write_bio_PUBKEY(bio.get(), key), 1);
    char* data = nullptr;
    // This yields a pointer into the BIO's own buffer, with no closing zero, so the text is copied
    // by its size while the BIO is still alive.
    const long size = BIO_get_mem_data(bio.get(), &data);
    publicPem.assign(data, static_cast<std::size_t>(size));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named: Ed25519 does its own hashing, and OpenSSL refuses a separate one for it.
    ASSERT_EQ(EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key), 1);
    // An Ed25519 signature is 64 bytes. The length goes in as the room available and comes back as
    // the bytes written, so the string must be sized before the call.
    std::size_t length = 64;
    signature.resize(length);
    ASSERT_EQ(EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()),
              1);
}

TEST(ClientConfigWriter, TheLobbyReadsEveryKeyAndTheKeyChecksASignature)
{
    testkit::TempFolder folder("client-config");
    localserver::ClientConfigValues values;
    // The two ports differ, so a value written under the wrong key would show in the checks below.
    values.webPort = 44321;
    values.presencePort = 45000;
    // The writer asks only that the pin is not empty; here it matters just that the same text
    // comes back.
    values.pinSha256 = std::string(64, 'a');
    values.reportSalt = "salt19letters000000";
    std::string signature;
    MakeKey("version answer", values.publicKeyPem, signature);
    std::string error;
    // Neither of the two nested folders exists yet, so the write also has to create the parent.
    const std::string target = folder / "Corvessa/CorvessaGame";
    ASSERT_TRUE(localserver::WriteClientConfig(target, values, error)) << error;

    const lobby::CClientConfig cfg(target, "");
    EXPECT_EQ(cfg.GetString("account", "pinSha256", ""), values.pinSha256);
    EXPECT_EQ(cfg.GetString("web", "CheckText", ""), "CorvessaLobbyCheck1"); // the server's empty text
    // The file holds this name in code page 936; it is turned back to UTF-8 to compare with the
    // literal of this source.
    EXPECT_EQ(platform::GbkToUtf8(cfg.GetString("init", "ClassName", "")).value_or(""), "科维棋牌游戏大厅");
    EXPECT_FALSE(cfg.GetString("init", "startname", "").empty());
    EXPECT_EQ(cfg.GetString("report", "url", ""), "https://127.0.0.1:44321/installlog.asp");
    EXPECT_EQ(cfg.GetString("report", "salt", ""), values.reportSalt);
    EXPECT_EQ(cfg.GetString("search", "url", ""), "https://127.0.0.1:44321/search");
    EXPECT_EQ(cfg.GetInt("webgame", "port", 0), 45000);
    EXPECT_EQ(cfg.GetInt("Ex", "CheckSpeed", 0), 1) << "this server answers the speed test: the room switches it on";
    EXPECT_EQ(cfg.GetInt("lobbylist", "onlineRefresh", 0), 15); // keeps the lobby list link open
    // A line break inside the key would end the ini value early, and the lobby would read only
    // part of it.
    const std::string key = cfg.GetString("upgrade", "publicKey", "");
    EXPECT_EQ(key.find('\n'), std::string::npos);
    const std::string message = "version answer";
    // The key is given as the bare body without its BEGIN and END lines, just as the lobby reads
    // it. A real signature is checked with it, because comparing texts would not show that the
    // joined body still works as a key.
    EXPECT_TRUE(platform::VerifyEd25519(
        {reinterpret_cast<const std::uint8_t*>(message.data()), message.size()},
        {reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()}, key));

    // The URL table is compared as raw text, so the attribute order and quoting written by
    // UrlConfigText are part of this check.
    std::ifstream table(cfg.UrlConfigPath());
    std::stringstream text;
    text << table.rdbuf();
    EXPECT_NE(text.str().find("<url id=\"0\" uri=\"https://127.0.0.1:44321/web\"/>"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat((target + "/cfg").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A server's own check text is handed on as it is.
    values.checkText = "own";
    // The same `cfg` object is asked again after the file was replaced, so this check also needs
    // the lobby's reader to pick up the new content.
    ASSERT_TRUE(localserver::WriteClientConfig(target, values, error)) << error;
    EXPECT_EQ(cfg.GetString("web", "CheckText", ""), "own");
}

// The messenger's im.ini names the messenger service; a server without one takes an older file
// away, so that a dead port is not tried.
TEST(ClientConfigWriter, ImIniNamesTheMessengerService)
{
    testkit::TempFolder folder("client-config-im");
    localserver::ClientConfigValues values;
    values.webPort = 44321;
    values.pinSha256 = std::string(64, 'a');
    // One body line between a BEGIN and an END line is all the writer looks for; it does not parse
    // the key.
    values.publicKeyPem = "-----BEGIN PUBLIC KEY-----\nQUJD\n-----END PUBLIC KEY-----\n";
    values.messengerPort = 46000;
    const std::string target = folder / "config";
    std::string error;
    ASSERT_TRUE(localserver::WriteClientConfig(target, values, error)) << error;
    const std::string written = target + "/im.ini";
    struct stat st{};
    ASSERT_EQ(::stat(written.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Read back as an ini file rather than searched as text, so the comment line at its top must
    // not upset the reader.
    const auto ini = platform::LoadIniFile(written);
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->GetInt("server", "count", 0), 1);
    EXPECT_EQ(ini->GetString("server", "ip", ""), "127.0.0.1");
    EXPECT_EQ(ini->GetInt("server", "port", 0), 46000);

    // Written to the same folder, where the first call left its im.ini; only then does a missing
    // file below show that it was removed.
    values.messengerPort = 0;
    ASSERT_TRUE(localserver::WriteClientConfig(target, values, error)) << error;
    // Any result but 0 means that stat found no file to describe.
    EXPECT_NE(::stat(written.c_str(), &st), 0);
}

TEST(ClientConfigWriter, RefusesWithoutTheHttpsSideOrAKey)
{
    testkit::TempFolder folder("client-config-refused");
    localserver::ClientConfigValues values;
    values.webPort = 1;
    values.pinSha256 = "p";
    // The port and the pin are filled in, so this first refusal can come only from the key:
    // without a BEGIN line its body is empty.
    values.publicKeyPem = "not a key";
    std::string error;
    EXPECT_FALSE(localserver::WriteClientConfig(folder / "a", values, error));
    values.publicKeyPem = "-----BEGIN PUBLIC KEY-----\nQUJD\n-----END PUBLIC KEY-----\n";
    // Now the key passes and the port alone is missing, which keeps the two causes of refusal
    // apart.
    values.webPort = 0;
    EXPECT_FALSE(localserver::WriteClientConfig(folder / "a", values, error));
    EXPECT_FALSE(error.empty());
    struct stat st{};
    // The values are checked before the folder is made, so neither refused call may leave a cfg
    // behind.
    EXPECT_NE(::stat((folder / "a/cfg").c_str(), &st), 0);
    // Two body lines become one with nothing between them, not even a space.
    EXPECT_EQ(localserver::PemBodyOnOneLine("-----BEGIN PUBLIC KEY-----\nQUJD\nREVG\n-----END PUBLIC KEY-----\n"),
              "QUJDREVG");
    EXPECT_EQ(localserver::PemBodyOnOneLine("-----BEGIN PUBLIC KEY-----\nQUJD\n"), ""); // no end line
}

} // namespace
