// The download window against a real web server (and through a real HTTP proxy): task rules and
// statuses, rows and progress, signature checks and the extraction tool's exit codes.
#include "outside/alertine/testing/ScriptedAlertine.h"
#include "panels/ulvesta/Ulvesta.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "stores/pranvel/testing/ProxyOnlyHistory.h"
#include "testkit/FakeLobby.h"
#include "testkit/RealHttpServer.h"
#include "testkit/RealProxy.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <QTableWidget>
#include <QWidget>

#include <openssl/evp.h>

#include <cstring>
#include <filesystem>

namespace
{

using namespace std::chrono_literals;
constexpr auto kBound = 60s; // any one step; generous for a sanitizer build beside other work

// An Ed25519 key for one test run; the public key as base64 of its raw bytes.
class Signer
{
public:
    Signer()
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &m_key);
        EVP_PKEY_CTX_free(ctx);
        unsigned char raw[32];
        std::size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key, raw, &size);
        char text[64] = {};
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), raw, 32);
        publicKey = text;
    }
    ~Signer() { EVP_PKEY_free(m_key); }
    std::string Sign(const std::string& bytes) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key);
        std::string signature(64, '\0');
        std::size_t size = signature.size();
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EVP_MD_CTX_free(ctx);
        return signature;
    }
    std::string publicKey;

private:
    EVP_PKEY* m_key = nullptr;
};

// Answers the window-event or timer-engine interface id.
class Helper final : public IUnknownEx
{
public:
    explicit Helper(const GUID& iid) : m_iid(iid) {}
    LONG AddRef() override { return ++refs; }
    LONG Release() override { return --refs; }
    void* QueryInterface(const GUID* iid, DWORD) override { return iid && *iid == m_iid ? this : nullptr; }
    LONG refs = 0;

private:
    GUID m_iid;
};

class Sink final : public IUlvestaSink
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        return IsInterfaceMatch(iid, version, IID_IUlvestaSink, VER_IUlvestaSink) ? this : nullptr;
    }
    void OnTaskStatus(int taskId, int status, void*) override { seen.emplace_back(taskId, status); }
    std::vector<std::pair<int, int>> seen;
};

class Lobby final : public testkit::FakeLobby
{
public:
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, IID_IPranvel, VER_IPranvel))
            return static_cast<IPranvel*>(&store);
        return FakeLobby::QueryInterface(iid, version);
    }
    testing_pranvel::ProxyOnlyHistory store;
};

tagDownloadTask Task(const std::string& name, const std::string& url, const std::string& path, bool silent = false,
                     std::uint8_t extract = 1)
{
    tagDownloadTask task;
    std::snprintf(task.name, sizeof task.name, "%s", name.c_str());
    std::snprintf(task.url, sizeof task.url, "%s", url.c_str());
    std::snprintf(task.path, sizeof task.path, "%s", path.c_str());
    task.silent = silent ? 1 : 0;
    task.extract = extract;
    return task;
}

class Ulvesta : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(web.Path().empty());
        // Packages: a signed one, one under 1 KB, a tampered one and one without signature.
        const std::string body(3000, 'p'), small(500, 's');
        ASSERT_TRUE(web.Write("game.exe", body));
        ASSERT_TRUE(web.Write("game.exe.sig", signer.Sign(body)));
        ASSERT_TRUE(web.Write("small.exe", small));
        ASSERT_TRUE(web.Write("small.exe.sig", signer.Sign(small)));
        ASSERT_TRUE(web.Write("bad.exe", body));
        ASSERT_TRUE(web.Write("bad.exe.sig", signer.Sign(body + "x")));
        ASSERT_TRUE(web.Write("nosig.exe", body));
        for (const char* copy : {"game2.exe", "game3.exe", "game4.exe"})
        {
            ASSERT_TRUE(web.Write(copy, body));
            ASSERT_TRUE(web.Write(std::string(copy) + ".sig", signer.Sign(body)));
        }
        ASSERT_TRUE(server.Start(web.Path())) << server.Error();
        // Extraction tool stand-ins: record their one argument and their folder, exit with the
        // tool's codes for installed (2), failed (1) and refused (4).
        for (int code : {2, 1, 4})
        {
            const std::string name = "tool" + std::to_string(code);
            ASSERT_TRUE(tools.Write(name, "#!/bin/sh\nprintf '%s\\n' \"$#:$1|$PWD\" >> " + tools.Path() +
                                              "/args\nexit " + std::to_string(code) + "\n"));
            std::filesystem::permissions(tools / name, std::filesystem::perms::owner_all);
        }
        object->SetToolPath(tools / "tool2", "/opt/the lobby/CorvessaGame");
        object->SetPublicKey(signer.publicKey);
        object->SetOwner(&lobby);
        object->AddSink(&sink);
        parent.resize(600, 400);
    }
    void TearDown() override { object->Destroy(); }
    void Ready(bool window = true)
    {
        ASSERT_TRUE(object->SetTrellanObj(&trellan));
        ASSERT_TRUE(object->SetTicoranObj(&ticoran));
        if (window)
        {
            ASSERT_TRUE(object->Create(nullptr, &parent, false, true));
        }
    }
    std::string Path(const std::string& name) { return downloads / name; }
    bool Has(int task, int status)
    {
        return std::find(sink.seen.begin(), sink.seen.end(), std::make_pair(task, status)) != sink.seen.end();
    }
    bool WaitFor(int task, int status)
    {
        return platform::qttest::SpinUntil([&] { return Has(task, status); }, kBound);
    }

    Signer signer;
    testkit::TempFolder web{"ulvesta-web"};
    testkit::TempFolder downloads{"ulvesta-dl"};
    testkit::TempFolder tools{"ulvesta-tool"};
    testkit::RealHttpServer server;
    Lobby lobby;
    Sink sink;
    Helper trellan{IID_TrellanObj};
    Helper ticoran{IID_TicoranObj};
    alertine::ScriptedAlertine boxes;
    QWidget parent;
    std::shared_ptr<ulvesta::CUlvestaObj> object = [] {
        auto* raw = new CRefImpl<ulvesta::CUlvestaObj>();
        raw->AddRef();
        return std::shared_ptr<ulvesta::CUlvestaObj>(raw, [](ulvesta::CUlvestaObj* p) { p->Release(); });
    }();
};

TEST_F(Ulvesta, TaskRulesAndStatusOrders)
{
    // Refused tasks: not a web address, a relative path, "..", a missing folder, a '?'.
    const tagDownloadTask refused[] = {
        Task("a", "ftp://x/a.exe", Path("a.exe")),
        Task("a", server.Url("/game.exe"), "rel/a.exe"),
        Task("a", server.Url("/game.exe"), downloads.Path() + "/../a.exe"),
        Task("a", server.Url("/game.exe"), downloads.Path() + "/missing/a.exe"),
        Task("a", server.Url("/game.exe"), downloads.Path() + "/a?b.exe"),
    };
    for (const tagDownloadTask& t : refused)
        EXPECT_EQ(object->AddTask(&t), 0) << t.url << " " << t.path;

    // Without helpers the window refuses to start downloads: the new task is dropped.
    ASSERT_TRUE(object->Create(nullptr, &parent, false, false));
    const tagDownloadTask first = Task("one", server.Url("/missing1.exe"), Path("one.exe"));
    EXPECT_EQ(object->AddTask(&first), 0);
    Ready(false);

    // A silent task becomes visible when its path comes again without the flag.
    const tagDownloadTask silent = Task("quiet", server.Url("/missing2.exe"), Path("quiet.exe"), true);
    const int quiet = object->AddTask(&silent);
    EXPECT_EQ(quiet, 2); // the dropped task used id 1
    EXPECT_TRUE(object->RowTexts(quiet).empty());
    const tagDownloadTask loud = Task("quiet", server.Url("/other.exe"), Path("QUIET.exe"));
    EXPECT_EQ(object->AddTask(&loud), 0); // same path (without case), new address: still 0
    EXPECT_EQ(object->RowTexts(quiet).at(0), QStringLiteral("quiet"));
    EXPECT_EQ(object->AddTask(&loud), 0);
    EXPECT_EQ(object->List()->rowCount(), 1);
    const tagDownloadTask sameUrl = Task("x", server.Url("/missing2.exe"), Path("x.exe"));
    EXPECT_EQ(object->AddTask(&sameUrl), 0);
    EXPECT_TRUE(object->FindTaskByPath(Path("quiet.exe").c_str(), 0));
    tagDownloadTask copy;
    EXPECT_TRUE(object->GetTask(quiet, &copy));
    EXPECT_EQ(copy.silent, 0);

    // Removing the last visible task while a silent one stays: 6, then 4.
    const tagDownloadTask hidden = Task("h", server.Url("/missing3.exe"), Path("h.exe"), true);
    const int h = object->AddTask(&hidden);
    sink.seen.clear();
    EXPECT_TRUE(object->RemoveTask(quiet));
    EXPECT_EQ(sink.seen, (std::vector<std::pair<int, int>>{{quiet, 6}, {0, 4}}));
    sink.seen.clear();
    EXPECT_FALSE(object->RemoveTask(999)); // the table still holds the silent task: nothing
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_TRUE(object->RemoveTask(h));
    sink.seen.clear();
    EXPECT_FALSE(object->RemoveTask(999)); // empty table: 4
    EXPECT_EQ(sink.seen, (std::vector<std::pair<int, int>>{{0, 4}}));

    // Cancel all: 6 for each, 4 after the last, then 5; "No" keeps them.
    const tagDownloadTask t1 = Task("t1", server.Url("/missing4.exe"), Path("t1.exe"));
    const tagDownloadTask t2 = Task("t2", server.Url("/missing5.exe"), Path("t2.exe"));
    const int a = object->AddTask(&t1), b = object->AddTask(&t2);
    boxes.Answer(alertine::kResultNo);
    object->OnCancelAll();
    EXPECT_EQ(object->List()->rowCount(), 2);
    sink.seen.clear();
    boxes.Answer(alertine::kResultYes);
    object->OnCancelAll();
    EXPECT_EQ(sink.seen, (std::vector<std::pair<int, int>>{{a, 6}, {b, 6}, {0, 4}, {0, 5}}));
    // Cancelling a selection with nothing selected only says so.
    object->OnCancelSelected();
    ASSERT_FALSE(boxes.Notices().empty());
    EXPECT_EQ(boxes.Notices().back().text, "请先选择您要取消的下载任务！");
}

TEST_F(Ulvesta, SignedPackagesGoToTheToolOthersFail)
{
    Ready();
    const tagDownloadTask good = Task("game", server.Url("/game.exe"), Path("my game.exe"));
    const tagDownloadTask small = Task("small", server.Url("/small.exe"), Path("small.exe"));
    const tagDownloadTask bad = Task("bad", server.Url("/bad.exe"), Path("bad.exe"));
    const tagDownloadTask nosig = Task("nosig", server.Url("/nosig.exe"), Path("nosig.exe"));
    const tagDownloadTask missing = Task("gone", server.Url("/gone.exe"), Path("gone.exe"));
    const tagDownloadTask plain = Task("plain", server.Url("/nosig.exe?plain"), Path("plain.bin"), false, 0);
    const int g = object->AddTask(&good), s = object->AddTask(&small), x = object->AddTask(&bad),
              n = object->AddTask(&nosig), m = object->AddTask(&missing), p = object->AddTask(&plain);
    ASSERT_TRUE(g && s && x && n && m && p);

    ASSERT_TRUE(WaitFor(x, 2));
    ASSERT_TRUE(WaitFor(n, 2));
    ASSERT_TRUE(WaitFor(m, 2));
    EXPECT_EQ(object->RowTexts(x).at(2), QStringLiteral("校验失败"));
    EXPECT_EQ(object->RowTexts(n).at(2), QStringLiteral("校验失败"));
    EXPECT_EQ(object->RowTexts(m).at(2), QStringLiteral("下载失败(7)"));
    EXPECT_EQ(object->RowTexts(m).at(3), QStringLiteral("0 KB/S"));
    EXPECT_FALSE(std::filesystem::exists(Path("bad.exe")));
    EXPECT_FALSE(std::filesystem::exists(Path("nosig.exe")));
    parent.show();
    object->Window()->show();
    platform::qttest::SaveScreenshot(*object->Window(), "panels", "download");

    // Verified packages: the tool gets "<path>?<lobby>" with blanks as '?' and runs in its own
    // folder; exit 2 gives 3.
    ASSERT_TRUE(WaitFor(g, 3));
    ASSERT_TRUE(WaitFor(s, 3));
    EXPECT_TRUE(Has(g, 6));
    EXPECT_FALSE(std::filesystem::exists(Path("my game.exe")));
    const std::string args = tools.Read("args");
    EXPECT_NE(args.find("1:" + downloads.Path() + "/my?game.exe?/opt/the?lobby/CorvessaGame|" + tools.Path() + "\n"),
              std::string::npos)
        << args;
    EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 2); // no tool for the failed ones
    // A finished task without extraction is removed without the tool; its file stays.
    ASSERT_TRUE(WaitFor(p, 6));
    EXPECT_TRUE(std::filesystem::exists(Path("plain.bin")));
    EXPECT_FALSE(Has(p, 3));

    // A missing key fails every package; a tool that fails (1) or refuses the package (4) gives 2,
    // and the row keeps saying why.
    object->SetPublicKey("");
    const tagDownloadTask again = Task("again", server.Url("/game2.exe"), Path("again.exe"));
    const int k = object->AddTask(&again);
    ASSERT_TRUE(WaitFor(k, 2));
    EXPECT_EQ(object->RowTexts(k).at(2), QStringLiteral("校验失败"));
    object->SetPublicKey(signer.publicKey);
    object->SetToolPath(tools / "tool1", "/opt/lobby");
    const tagDownloadTask once = Task("once", server.Url("/game3.exe"), Path("once.exe"));
    const int o = object->AddTask(&once);
    ASSERT_TRUE(WaitFor(o, 2));
    EXPECT_EQ(object->RowTexts(o).at(2), QStringLiteral("安装失败"));
    object->SetToolPath(tools / "tool4", "/opt/lobby");
    const tagDownloadTask refused = Task("refused", server.Url("/game4.exe"), Path("refused.exe"));
    const int r = object->AddTask(&refused);
    ASSERT_TRUE(WaitFor(r, 2));
    EXPECT_EQ(object->RowTexts(r).at(2), QStringLiteral("校验失败"));
    EXPECT_FALSE(std::filesystem::exists(Path("refused.exe")));
    for (int id : {o, r})
        EXPECT_FALSE(Has(id, 3) || Has(id, 6)) << "a failed install is never reported installed";
}

TEST_F(Ulvesta, ProgressRowsThroughAnHttpProxy)
{
    if (!testkit::RealProxy::IsInstalled(testkit::RealProxy::Kind::Http))
        GTEST_SKIP() << "tinyproxy is not installed";
    testkit::RealProxy proxy;
    ASSERT_TRUE(proxy.Start(testkit::RealProxy::Kind::Http));
    lobby.store.proxy.mode = 2;
    lobby.store.proxy.type = 1;
    std::snprintf(lobby.store.proxy.host, sizeof lobby.store.proxy.host, "127.0.0.1");
    lobby.store.proxy.port = testkit::FreeLoopbackPort(); // nobody listens: the proxy fails
    Ready();
    object->SetToolPath(tools / "tool2", "/opt/lobby");
    const tagDownloadTask dead = Task("dead", server.Url("/game.exe"), Path("dead.exe"));
    const int d = object->AddTask(&dead);
    ASSERT_TRUE(WaitFor(d, 2));
    EXPECT_EQ(object->RowTexts(d).at(2), QStringLiteral("下载失败(2)"));
    lobby.store.proxy.port = proxy.Port();
    const tagDownloadTask small = Task("small", server.Url("/small.exe"), Path("small.exe"));
    const int s = object->AddTask(&small);
    // The row follows the bytes: a file under 1 KB still reaches 100 before the tool starts.
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return object->ProgressOf(s) == 100 || Has(s, 3); }, kBound));
    ASSERT_TRUE(WaitFor(s, 3));
    EXPECT_TRUE(server.WaitForRequest("/small.exe.sig")) << server.RequestLog();
}

} // namespace
