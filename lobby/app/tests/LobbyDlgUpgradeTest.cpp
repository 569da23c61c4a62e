// The lobby window's upgrade check over loopback servers that sign their version answers: what the
// version request names, the way a background upgrade goes (the stored proxy with its user name
// and password, or the desktop's proxy), one question for an answer that comes twice, a pending
// installer handed to the extraction tool, and the exit while the version server stalls.
#include "lobby/app/LobbyDlg.h"
#include "lobby/app/tests/FakeLogonWindow.h"
#include "lobby/app/Startup.h"
#include "lobby/app/UpgradeCheck.h"

#include "outside/alertine/testing/ScriptedAlertine.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "stores/lannoret/ILannoretObj.h"
#include "stores/pranvel/IPranvel.h"
#include "testkit/LoopbackHttpServer.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

using namespace std::chrono_literals;

namespace orvantis
{
namespace
{

constexpr auto kBound = 60s; // any single step; generous for the sanitizer build

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using test::FakeLogonWindow;

// An Ed25519 key that signs the answers and packages the servers give.
class SigningKey
{
public:
    SigningKey()
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (ctx && EVP_PKEY_keygen_init(ctx) > 0)
            (void)EVP_PKEY_keygen(ctx, &m_key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~SigningKey() { EVP_PKEY_free(m_key); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // The public key as cfg holds it: the PEM body on one line.
    [[nodiscard]] std::string PublicBody() const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, m_key);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::istringstream lines(std::string(data, static_cast<std::size_t>(n)));
        BIO_free(bio);
        std::string body;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '-')
                body += line;
        return body;
    }
    // 64 raw signature bytes.
    [[nodiscard]] std::string Sign(const std::string& bytes) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        std::string sig(64, '\0');
        std::size_t length = sig.size();
        const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key) > 0 &&
                        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &length,
                                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) > 0;
        EVP_MD_CTX_free(ctx);
        return ok && length == 64 ? sig : std::string();
    }

private:
    EVP_PKEY* m_key = nullptr;
};

class LobbyUpgrade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* folder : {"program", "local", "edition", "config", "runtime"})
            ASSERT_EQ(::mkdir((m_folder / folder).c_str(), 0700), 0);
        // The modules of the build beside the lobby (the history store holds the proxy).
        const std::string out = platform::ProgramFolder();
        DIR* dir = ::opendir(out.c_str());
        ASSERT_NE(dir, nullptr);
        while (const dirent* e = ::readdir(dir))
            if (const std::string name = e->d_name; name.ends_with(".so"))
                ASSERT_EQ(::symlink((out + "/" + name).c_str(), (m_folder / ("program/" + name)).c_str()), 0);
        ::closedir(dir);
        ASSERT_TRUE(m_folder.Write("program/" + std::string(kProgramName) + ".version", "1,0,0,2\n"));
        ASSERT_TRUE(m_folder.Write("config/cfg", "[init]\nstartname=Orvantis\nClassName=Lobby\n\n[upgrade]\npublicKey=" +
                                                     m_key.PublicBody() + "\n"));
        ASSERT_TRUE(m_origin.Start());
        m_origin.SetHandler([this](const testkit::HttpRequestRecord& r) { return m_originDown ? Down() : Serve(r); });
        ASSERT_TRUE(m_proxy.Start());
        m_proxy.SetHandler([this](const testkit::HttpRequestRecord& r) { return Serve(r); });
        ASSERT_TRUE(m_folder.Write("program/urlconfig.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<urlconfig>\n"
                                                            "<url id=\"0\" uri=\"" +
                                                                m_origin.Url("/web") + "\"/>\n</urlconfig>\n"));
        m_tableLibrary = ::dlopen((out + "/libLannoret.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto create = m_tableLibrary ? reinterpret_cast<ILannoretObj* (*)()>(::dlsym(m_tableLibrary, "CreateILannoretObj"))
                                     : nullptr;
        ASSERT_NE(create, nullptr);
        m_table = create();
        ASSERT_TRUE(m_table && m_table->Load((m_folder / "program/urlconfig.xml").c_str()));
    }
    void TearDown() override
    {
        m_origin.Stop();
        m_proxy.Stop();
        if (m_table)
            m_table->Unload(), m_table->Release();
    }

    // `duringModal`: what happens while the log-in window is up.
    LobbyDlgOptions Options(FakeLogonWindow** window, int modalResult, std::function<void()> duringModal = {})
    {
        LobbyDlgOptions o;
        o.programFolder = m_folder / "program";
        o.folders.local = o.folders.roaming = o.folders.common = m_folder / "local";
        o.folders.editionData = m_folder / "edition";
        o.folders.download = m_folder / "local/Download";
        (void)lobby::CreateLobbyFolders(o.folders); // as the program does before the lobby starts
        o.userConfigFolder = m_folder / "config";
        o.urlTable = m_table;
        o.logonWindow = [window, modalResult, duringModal](ILobby*, QWidget*) {
            auto w = std::make_unique<FakeLogonWindow>(modalResult);
            w->duringModal = duringModal;
            *window = w.get();
            return w;
        };
        return o;
    }

    // The version answer (signed), the package and its signature, by the request's address.
    testkit::HttpRoute Serve(const testkit::HttpRequestRecord& request) const
    {
        testkit::HttpRoute route;
        const std::string& target = request.target;
        if (target.ends_with(".sig"))
            route.body = m_key.Sign(kPackage);
        else if (target.find("urlid=1") != std::string::npos)
            route.body = kPackage;
        else if (target.find("urlid=3") != std::string::npos)
        {
            const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n<versionresult ver=\"1.0.0.3\" "
                                     "result=\"" +
                                     m_kind + "\" desc=\"有新版本\"/>\n</root>\n";
            route.body = body + "<!-- ed25519:" + Base64Encode(m_key.Sign(body)) + " -->\n";
            route.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
        }
        else
            route = testkit::HttpRoute::Status(404);
        return route;
    }
    static testkit::HttpRoute Down() { return testkit::HttpRoute::Status(503, "down"); }

    // The requests of `server` whose target holds `part`, from the `from`th on.
    static std::vector<testkit::HttpRequestRecord> RequestsFor(const testkit::LoopbackHttpServer& server,
                                                               const std::string& part, std::size_t from = 0)
    {
        std::vector<testkit::HttpRequestRecord> found;
        const auto all = server.Requests();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].target.find(part) != std::string::npos)
                found.push_back(all[i]);
        return found;
    }

    std::string Installer() const { return m_folder / ("local/Download/" + PendingInstallerName(3) + ".exe"); }

    static constexpr const char* kPackage = "PK the lobby's upgrade";
    testkit::TempFolder m_folder{"lobby-upgrade"};
    testkit::ScopedEnv m_runtime{"XDG_RUNTIME_DIR", (m_folder / "runtime").c_str()}; // the upgrade locks
    testkit::ScopedEnv m_proxyEnv{"http_proxy", nullptr};
    testkit::ScopedEnv m_proxyEnvUpper{"HTTP_PROXY", nullptr};
    alertine::ScriptedAlertine m_boxes{1};
    SigningKey m_key;
    std::string m_kind = "none"; // the answer's result
    bool m_originDown = false;   // the version server answers 503
    testkit::LoopbackHttpServer m_origin; // the version and package server
    testkit::LoopbackHttpServer m_proxy;  // an HTTP proxy that answers as the server would
    void* m_tableLibrary = nullptr;       // stays loaded, as in the program
    ILannoretObj* m_table = nullptr;
};

// The version request names the program's version as written, the upgrade's address the
// byte-swapped one; an "under" upgrade downloads the way the answer came: through the stored
// proxy with its user name and password, or through the desktop's proxy when only that answered.
TEST_F(LobbyUpgrade, BackgroundUpgradeGoesTheWayTheAnswerCame)
{
    m_kind = "under";
    for (const bool stored : {true, false})
    {
        SCOPED_TRACE(stored ? "stored proxy" : "desktop proxy");
        std::filesystem::remove_all(m_folder / "local");
        ASSERT_EQ(::mkdir((m_folder / "local").c_str(), 0700), 0);
        testkit::LoopbackHttpServer proxy;
        ASSERT_TRUE(proxy.Start());
        proxy.SetHandler([this](const testkit::HttpRequestRecord& r) { return Serve(r); });
        m_originDown = !stored;
        std::optional<testkit::ScopedEnv> desktop;
        if (stored)
        {
            // The history store as a saved session left it: a proxy with a user and password.
            void* library = ::dlopen((m_folder / "program/libPranvel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
            auto create = library ? reinterpret_cast<IPranvel* (*)()>(::dlsym(library, "CreateIPranvel")) : nullptr;
            ASSERT_NE(create, nullptr);
            IPranvel* store = create();
            tagProxyRecord record{};
            record.mode = 2;
            record.type = 1;
            std::snprintf(record.host, sizeof record.host, "127.0.0.1");
            record.port = proxy.Port();
            std::snprintf(record.user, sizeof record.user, "me");
            std::snprintf(record.password, sizeof record.password, "p w");
            ASSERT_TRUE(store->SetProxy(record, false));
            ASSERT_TRUE(store->Save((m_folder / "local/userhis.xml").c_str()));
            store->Release();
        }
        else
            desktop.emplace("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str());

        const std::size_t direct = m_origin.RequestCount();
        FakeLogonWindow* window = nullptr;
        {
            bool kept = false;
            CLobbyDlg dialog(Options(&window, 2, [&] {
                kept = platform::qttest::SpinUntil(
                    [&] {
                        return ::access(Installer().c_str(), F_OK) == 0 && ::access((Installer() + ".sig").c_str(), F_OK) == 0;
                    },
                    kBound);
            }));
            EXPECT_FALSE(dialog.StartModules());
            EXPECT_TRUE(kept) << "the background upgrade was not kept";
        }
        EXPECT_EQ(ReadText(Installer()), kPackage);

        const auto versions = RequestsFor(proxy, "urlid=3");
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_NE(versions[0].target.find("version=1%2E0%2E0%2E2&"), std::string::npos) << versions[0].target;
        const auto packages = RequestsFor(proxy, "urlid=1");
        ASSERT_EQ(packages.size(), 2u) << "the package and its signature come through the proxy";
        for (const auto& r : packages)
        {
            EXPECT_NE(r.target.find("exever=0%2E1%2E2%2E0"), std::string::npos) << r.target;
            // "me:p w" in base64.
            EXPECT_EQ(r.Header("Proxy-Authorization"), stored ? "Basic bWU6cCB3" : "") << r.target;
        }
        EXPECT_TRUE(RequestsFor(m_origin, "urlid=1", direct).empty()) << "the package went past the proxy";
        EXPECT_EQ(RequestsFor(m_origin, "urlid=3", direct).size(), stored ? 0u : 1u);
    }
}

// A declined force upgrade whose answer comes twice (directly and through the desktop's proxy)
// is asked once, and the log-in hears of it at the first answer.
TEST_F(LobbyUpgrade, DeclinedForceUpgradeIsAskedOnceWhenItsAnswerComesTwice)
{
    m_kind = "force";
    testkit::ScopedEnv desktop("http_proxy", ("http://127.0.0.1:" + std::to_string(m_proxy.Port())).c_str());
    m_boxes.Answer(7);
    FakeLogonWindow* window = nullptr;
    CLobbyDlg* lobby = nullptr;
    bool told = false, secondDone = false;
    CLobbyDlg dialog(Options(&window, 2, [&] {
        told = platform::qttest::SpinUntil([&] { return lobby->GetLogonState() == kLogonFailed; }, kBound);
        // The second answer has been sent; what the lobby makes of it comes on the UI thread.
        secondDone = m_proxy.WaitForRequests(1, kBound) && m_proxy.WaitForClosedConnections(1, kBound);
        (void)platform::qttest::SpinUntil([&] { return m_boxes.ModalBoxes().size() > 1; }, 500ms);
    }));
    lobby = &dialog;
    EXPECT_FALSE(dialog.StartModules());
    EXPECT_TRUE(told) << "the log-in did not hear of the answer";
    EXPECT_TRUE(secondDone) << "the request through the desktop's proxy did not go";
    ASSERT_EQ(m_boxes.ModalBoxes().size(), 1u);
    EXPECT_EQ(m_boxes.ModalBoxes()[0].text, "有新版本");
}

// The upgrade question does not wait inside the version answer: the answer's callback returns
// with the question open and the log-in undecided; the answer then acts once: an optional
// upgrade declined lets the log-in go on.
TEST_F(LobbyUpgrade, QuestionIsAnsweredAfterTheVersionAnswerHasReturned)
{
    m_kind = "optional";
    ASSERT_TRUE(m_folder.Write("local/serverentry.xml", "<serverentry/>")); // the log-in's server list
    m_boxes.HoldQuestions(true);
    FakeLogonWindow* window = nullptr;
    CLobbyDlg* lobby = nullptr;
    bool asked = false, wentOn = false;
    int stateWhileOpen = -1;
    CLobbyDlg dialog(Options(&window, 2, [&] {
        asked = platform::qttest::SpinUntil([&] { return m_boxes.HeldQuestions() == 1; }, 20s);
        if (!asked)
            return;
        // Back in the event loop with the question open: the log-in has not moved on.
        (void)platform::qttest::SpinUntil([] { return false; }, 100ms);
        stateWhileOpen = lobby->GetLogonState();
        ASSERT_TRUE(m_boxes.AnswerHeld(alertine::kResultNo));
        wentOn = platform::qttest::SpinUntil([&] { return lobby->GetLogonState() == kLogonDone; }, kBound);
        (void)platform::qttest::SpinUntil([] { return false; }, 300ms); // anything more it would do
    }));
    lobby = &dialog;
    EXPECT_FALSE(dialog.StartModules());
    ASSERT_TRUE(asked) << "the question waited inside the version answer (or never came)";
    EXPECT_EQ(stateWhileOpen, kLogonInitial) << "decided before the answer";
    EXPECT_TRUE(wentOn) << "the log-in did not go on after the answer: state " << dialog.GetLogonState();
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].text, "有新版本");
    EXPECT_FALSE(m_boxes.Boxes()[0].waits);
    EXPECT_EQ(window->lastState, kLogonDone);
}

// A pending installer handed to the extraction tool ends the lobby before its log-in window
// opens.
TEST_F(LobbyUpgrade, HandedOverInstallerOpensNoLogInWindow)
{
    ASSERT_TRUE(m_folder.Write("local/Download/" + PendingInstallerName(3) + ".exe", kPackage));
    ASSERT_TRUE(m_folder.Write("local/Download/" + PendingInstallerName(3) + ".exe.sig", m_key.Sign(kPackage)));
    // The tool notes its job and ends.
    const std::string tool = m_folder / ("program/" + std::string(kToolName));
    ASSERT_TRUE(m_folder.Write("program/" + std::string(kToolName),
                               "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/job.tmp\" && "
                               "mv \"$(dirname \"$0\")/job.tmp\" \"$(dirname \"$0\")/job\"\n"));
    ASSERT_EQ(::chmod(tool.c_str(), 0700), 0);
    FakeLogonWindow* window = nullptr;
    CLobbyDlg dialog(Options(&window, 1));
    EXPECT_FALSE(dialog.StartModules());
    EXPECT_TRUE(dialog.Ending());
    EXPECT_EQ(window->modal + window->opens, 0) << "the log-in window opened after the hand-over";
    const std::string job = m_folder / "program/job";
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return ::access(job.c_str(), F_OK) == 0; }, kBound));
    EXPECT_EQ(ReadText(job), Installer() + "?" + (m_folder / "program/") + kProgramName);
}

// Closing while the version server stalls cuts the request: the lobby ends at once, long before
// the request's own time-outs (30 s without a byte), and the request ends as cancelled.
TEST_F(LobbyUpgrade, ClosingCutsAStalledVersionRequest)
{
    testkit::HttpRoute stall = testkit::HttpRoute::Status(200, "late");
    stall.headDelay = 10min; // until the server stops
    m_origin.SetRoute("/web", stall);
    const std::string log = m_folder / "lobby.log";
    const platform::LogLevel level = platform::GetLogLevel();
    ASSERT_TRUE(platform::SetLogFile(log.c_str()));
    platform::SetLogLevel(platform::LogLevel::Info);
    std::chrono::steady_clock::duration took{};
    {
        FakeLogonWindow* window = nullptr;
        auto dialog =
            std::make_unique<CLobbyDlg>(Options(&window, 2, [&] { ASSERT_TRUE(m_origin.WaitForRequests(1, kBound)); }));
        EXPECT_FALSE(dialog->StartModules()); // the user closed the log-in window
        const auto closing = std::chrono::steady_clock::now();
        dialog.reset();
        took = std::chrono::steady_clock::now() - closing;
    }
    (void)platform::SetLogFile(nullptr);
    platform::SetLogLevel(level);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    RecordProperty("close_ms", static_cast<int>(ms));
    EXPECT_LT(took, 15s) << ms << " ms: the request was not cut";
    EXPECT_NE(ReadText(log).find("version request failed (Cancelled)"), std::string::npos) << ReadText(log);
}

} // namespace
} // namespace orvantis
