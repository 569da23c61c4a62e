// The avatar show through CreateAvata: default and cached pictures, downloads from a loopback
// server shown at the next Update, release during a download, magic faces in order, and the
// library's exports.
#include "avatar/AvatarPaths.h"
#include "avatar/MagicFaceFolders.h"
#include "avatar/SkorvAvatarImpl.h"
#include "avatar/SwfSprite.h"
#include "avatar/tests/AvatarTestSupport.h"
#include "platform/Paths.h"
#include "testkit/LoopbackHttpServer.h"
#include "testkit/RealHttpServer.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace avatar
{
namespace
{

using namespace avatar::testing;

// Longest wait for a download or a server event. The waits return as soon as the event comes, so
// the full time is spent only on a failure.
constexpr auto kBound = 10s;

// A 200 answer with this body.
testkit::HttpRoute Body(std::string body)
{
    testkit::HttpRoute route;
    route.body = std::move(body);
    return route;
}

// The process works in a private folder (the avatar show's working folder, read once) and
// keeps its user data there too.
class AvatarEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_root = std::make_unique<testkit::TempFolder>("avatar-show");
        ASSERT_FALSE(m_root->Path().empty());
        // Must come before the first call of WorkingFolder: the folder is read once, and a later
        // change of directory would leave the tests writing where the process was started.
        ASSERT_EQ(::chdir(m_root->Path().c_str()), 0);
        ::setenv("XDG_DATA_HOME", (*m_root / "data").c_str(), 1);
        ::setenv("no_proxy", "127.0.0.1", 1); // downloads stay on loopback whatever the machine's proxy
    }
    void TearDown() override
    {
        (void)::chdir("/");
        // Dropped only after the change to "/", so the process does not stand inside the folder
        // when it goes.
        m_root.reset();
    }

private:
    std::unique_ptr<testkit::TempFolder> m_root; // working and data folder of the process
};
// Registered while globals are initialised, so its SetUp runs before the first test. googletest
// owns and deletes the object; the pointer is there only to make the registration happen.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new AvatarEnvironment);

// An avatar from CreateAvata goes back through ReleaseAvata, not through delete. As a unique_ptr
// deleter this also holds when a failed assertion leaves the test early.
struct AvatarDeleter
{
    void operator()(SkorvAvatarImpl* avatar) const { ReleaseAvata(avatar); }
};
using AvatarPtr = std::unique_ptr<SkorvAvatarImpl, AvatarDeleter>;

// Each test starts without cached pictures or magic faces and with its own engine, log and server.
// Avatars are locals of the test body, so they are released before the fixture's members go, and
// the engine pointer given to CreateAvata stays valid for as long as they live.
class SkorvAvatarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Guards the deletions below: if WorkingFolder were not the current folder, the test would
        // stop here instead of removing an Avata folder elsewhere.
        ASSERT_EQ(W(), fs::current_path().string());
        std::error_code ec;
        // A picture left by an earlier test would turn an expected cache miss into a hit.
        fs::remove_all(W() + "/Avata", ec);
        fs::remove_all(Data(), ec);
        ASSERT_TRUE(m_engine.Initiated());
        m_engine.LogTo(m_logs / "engine.log");
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
    }

    static std::string W() { return WorkingFolder(); }
    static std::string Data() { return platform::FoldersOf(platform::Edition::Corvessa).data; }
    static std::string Default(const std::string& name) { return W() + "/Avata/default/" + name; }
    static std::string Face(const char* gender, const std::string& name)
    {
        return Data() + "/" + kMagicFaceRoot + "/" + gender + "/" + name;
    }

    // The download address is replaced before the avatar is handed out, so a later LoadAvatar asks
    // m_server and not the default address.
    AvatarPtr Make()
    {
        SkorvAvatar* made = CreateAvata(m_engine.Get(), 0);
        EXPECT_NE(made, nullptr);
        auto* impl = static_cast<SkorvAvatarImpl*>(made);
        impl->SetDownloadUrl(m_server.Url("/").c_str());
        return AvatarPtr(impl);
    }

    // Waits until the avatar's downloads have ended, then lets Update show their results.
    void FinishDownloads(SkorvAvatarImpl& avatar)
    {
        // With no event there is nothing to wait for. A wait that times out leaves only this
        // helper, before Update; the calling test goes on.
        if (const auto ended = avatar.GetDownloadTask()->GetExitEvent())
        {
            ASSERT_TRUE(ended->Wait(kBound)) << "downloads did not end";
        }
        avatar.Update();
    }

    // The tests tell pictures apart by their size: 4 x 3 is the default picture, 6 x 2 usually a
    // downloaded one.
    std::pair<int, int> ShownSize(const SkorvAvatarImpl& avatar) const
    {
        const EngineTexture tex = avatar.GetPictureTexture();
        return {m_engine->GetTextureWidth(tex, false), m_engine->GetTextureHeight(tex, false)};
    }

    // Declared before m_engine and so destroyed after it: the engine's log lies in this folder.
    testkit::TempFolder m_logs{"avatar-log"};
    TestEngine m_engine;
    testkit::LoopbackHttpServer m_server;
};

TEST_F(SkorvAvatarTest, ExportsRefuseBadArgumentsAndLeaveOnlyTwoNames)
{
    EXPECT_EQ(CreateAvata(nullptr, 0), nullptr);
    EXPECT_EQ(CreateAvata(m_engine.Get(), 1), nullptr);
    ReleaseAvata(nullptr);

    // RTLD_LOCAL keeps the library's symbols out of the global scope, so its two functions are
    // reached through dlsym, apart from the ones this test calls directly. RTLD_NOW makes an
    // unresolved function fail here and not at a later call.
    void* library = ::dlopen((platform::ProgramFolder() + "/libMirelle.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto create = reinterpret_cast<SkorvAvatar* (*)(Skorv*, int)>(::dlsym(library, "CreateAvata"));
    auto release = reinterpret_cast<void (*)(SkorvAvatar*)>(::dlsym(library, "ReleaseAvata"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(::dlsym(library, "_ZN6avatar12WorkingFolderEv"), nullptr) << "internals stay hidden";
    ASSERT_TRUE(WriteSolidPng(Default("male_head.png"), 4, 3));
    // Kept as a raw pointer, because AvatarPtr would call the test program's ReleaseAvata instead
    // of the one found in the library.
    SkorvAvatar* avatar = create(m_engine.Get(), 0);
    ASSERT_NE(avatar, nullptr);
    EXPECT_TRUE(avatar->LoadAvatar(1, true, 0, 0));
    EXPECT_FALSE(avatar->IsPlaying());
    // Must come before dlclose, since the avatar's code lies in the library.
    release(avatar);
    ::dlclose(library);
}

TEST_F(SkorvAvatarTest, NoPictureOfTheirOwnShowsTheDefaultAndDownloadsNothing)
{
    ASSERT_TRUE(WriteSolidPng(Default("male_head.png"), 4, 3));
    AvatarPtr avatar = Make();
    EXPECT_FALSE(avatar->IsShown());
    // Before its picture is loaded the avatar draws nothing: its sprite has no texture, and
    // drawing it would put a 1 x 1 white quad on the table.
    m_engine.BeginScene();
    avatar->Draw(10, 20);
    avatar->DrawEx(10, 20, 0, 1.5f, 1.5f);
    EXPECT_TRUE(m_engine.EndSceneQuads().empty());

    // The last argument is the number of the user's own picture; 0 means there is none, so the
    // default is the final answer and no job starts.
    EXPECT_TRUE(avatar->LoadAvatar(42, true, 0, 0));
    EXPECT_TRUE(avatar->IsShown());
    EXPECT_EQ(ShownSize(*avatar), std::make_pair(4, 3));
    // No draw size was set, so the request takes the width of the loaded picture.
    EXPECT_EQ(avatar->GetRequest().width, 4);
    EXPECT_EQ(avatar->GetPendingDownloadCount(), 0u);
    EXPECT_EQ(avatar->GetDownloadTask()->GetRunningCount(), 0);

    m_engine.BeginScene();
    avatar->Draw(10, 20);
    const auto quads = m_engine.EndSceneQuads();
    ASSERT_EQ(quads.size(), 1u);
    // Corner 0 is the top left and corner 2 the bottom right: 10 + 4 = 14 and 20 + 3 = 23.
    EXPECT_FLOAT_EQ(quads[0][0].x, 10);
    EXPECT_FLOAT_EQ(quads[0][2].x, 14);
    EXPECT_FLOAT_EQ(quads[0][2].y, 23);
    EXPECT_EQ(m_server.RequestCount(), 0u);

    // A default movie stands in when the PNG default is missing: it becomes the movie avatar
    // at the draw size and is drawn centred on the avatar's point.
    ASSERT_TRUE(WriteFile(Default("female_body.swf"), kSwfBytes));
    ASSERT_TRUE(WriteGif(Default("female_body.gif"), 2, 2, {SolidFrame(2, 2, 1)}));
    AvatarPtr movie = Make();
    // Set before loading, so the movie avatar is made 8 x 6 and not the 2 x 2 of its GIF.
    movie->SetDrawSize(8, 6);
    EXPECT_TRUE(movie->LoadAvatar(43, false, 1, 0));
    ASSERT_NE(movie->GetSwfAvatar(), nullptr);
    EXPECT_TRUE(movie->IsShown());
    EXPECT_EQ(movie->GetRequest().width, 8);
    EXPECT_EQ(movie->GetPictureTexture(), 0u);
    movie->Update();
    m_engine.BeginScene();
    movie->Draw(50, 50);
    const auto movieQuads = m_engine.EndSceneQuads();
    ASSERT_EQ(movieQuads.size(), 1u) << "the movie alone: a movie avatar has no picture";
    // Centred: 50 - 8 / 2 = 46 and 50 - 6 / 2 = 47. A picture has its top left corner on the point
    // instead.
    EXPECT_FLOAT_EQ(movieQuads[0][0].x, 46);
    EXPECT_FLOAT_EQ(movieQuads[0][0].y, 47);
}

TEST_F(SkorvAvatarTest, CacheHitLoadsAtOnceAndCacheMissQueuesExactlyOneDownload)
{
    ASSERT_TRUE(WriteSolidPng(Default("male_head.png"), 4, 3));
    // The cache path is made of the user id (42), the picture number (7) and the kind (head).
    ASSERT_TRUE(WriteSolidPng(W() + "/Avata/users/42/7_head.png", 5, 5));
    AvatarPtr avatar = Make();
    avatar->LoadAvatar(42, true, 0, 7);
    EXPECT_EQ(ShownSize(*avatar), std::make_pair(5, 5));
    EXPECT_EQ(avatar->GetPendingDownloadCount(), 0u);

    // A server that never finishes its answer keeps the job running.
    testkit::HttpRoute hang;
    hang.body = SolidPngBytes(6, 2);
    hang.ending = testkit::HttpEnding::Hang;
    hang.cutAfter = 4;
    // The address writes the id as nine digits cut 3-2-2-2: 43 is 000000043, so 000/00/00/43. It
    // ends in .swf although the cached file is a .png.
    m_server.SetRoute("/000/00/00/43_head.swf", hang);
    AvatarPtr missing = Make();
    missing->LoadAvatar(43, true, 0, 8);
    EXPECT_EQ(ShownSize(*missing), std::make_pair(4, 3)) << "the default shows meanwhile";
    EXPECT_TRUE(fs::is_directory(W() + "/Avata/users/43")) << "missing folders are made with their parents";
    missing->LoadAvatar(43, true, 0, 8); // the same file again: refused while it downloads
    EXPECT_EQ(missing->GetPendingDownloadCount(), 1u);
    // A job is looked up by its file name alone, without the user's folder.
    EXPECT_TRUE(missing->GetDownloadTask()->IsJobQueued("8_head.png"));
    // The download runs beside the test, so requests are counted only after the first has arrived.
    // The avatar is released at the end of the test with this job still unfinished.
    ASSERT_TRUE(m_server.WaitForRequests(1, kBound));
    EXPECT_EQ(m_server.RequestCount(), 1u);
    EXPECT_EQ(m_server.Requests()[0].target, "/000/00/00/43_head.swf");
}

TEST_F(SkorvAvatarTest, DownloadOutcomes)
{
    ASSERT_TRUE(WriteSolidPng(Default("male_head.png"), 4, 3));
    const std::string png = SolidPngBytes(6, 2);
    testkit::HttpRoute status203;
    // The body is a good picture, so only the status can be the reason to refuse it.
    status203.status = 203;
    status203.body = png;
    testkit::HttpRoute chunked;
    chunked.body = png;
    chunked.framing = testkit::HttpFraming::Chunked;
    // Pieces of 3 bytes split the 8-byte PNG signature, so the check of the beginning cannot rely
    // on the first piece alone.
    chunked.pieceSize = 3;
    testkit::HttpRoute oversized;
    // A whole valid picture followed by 3 MiB of zeros: its beginning passes, so only the size can
    // refuse it.
    oversized.body = png + std::string(3u << 20, '\0');

    // The two flags differ for the signature over garbage: it passes the check of the download
    // task, fails to load at Update and is then removed from the cache.
    struct Row
    {
        const char* name;
        testkit::HttpRoute route;
        bool stored; // the download task put the file into the cache (before any Update)
        bool shown;  // the downloaded picture replaces the default
    };
    const Row rows[] = {
        {"png", Body(png), true, true},
        {"png in chunks", chunked, true, true},
        {"html page", Body("<HTML><body>not found</body></HTML>"), false, false},
        {"lower-case html", Body("<html>moved</html>"), false, false},
        {"404", testkit::HttpRoute::Status(404, "<html>missing</html>"), false, false},
        {"empty body", Body(""), false, false},
        {"203 is not 200", status203, false, false},
        {"picture signature over garbage", Body(png.substr(0, 8) + "garbage!"), true, false},
        {"larger than the cap", oversized, false, false},
    };
    int userId = 100;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new id for each row, from 101 on, keeps one row from finding the cached file or the
        // route of another.
        ++userId;
        const std::string digits = std::to_string(userId);
        // Id 101 is 000000101, which gives 000/00/01/01. This way of cutting the digits needs ids
        // of exactly three digits.
        m_server.SetRoute("/000/00/0" + digits.substr(0, 1) + "/" + digits.substr(1) + "_head.swf",
                          row.route);
        AvatarPtr avatar = Make();
        avatar->LoadAvatar(userId, true, 0, 7);
        ASSERT_EQ(avatar->GetPendingDownloadCount(), 1u);
        const std::string cached = W() + "/Avata/users/" + digits + "/7_head.png";
        EXPECT_EQ(ShownSize(*avatar), std::make_pair(4, 3)) << "nothing changes before Update";
        // FinishDownloads would call Update at once, but the cache must be looked at between the
        // end of the download and Update.
        if (const auto ended = avatar->GetDownloadTask()->GetExitEvent())
        {
            ASSERT_TRUE(ended->Wait(kBound)) << "downloads did not end";
        }
        EXPECT_EQ(fs::exists(cached), row.stored) << "only a 200 answer starting like a picture is stored";
        avatar->Update();
        // Failed downloads leave the pending list as well, not only those that were shown.
        EXPECT_EQ(avatar->GetPendingDownloadCount(), 0u);
        EXPECT_EQ(ShownSize(*avatar), row.shown ? std::make_pair(6, 2) : std::make_pair(4, 3));
        EXPECT_EQ(fs::exists(cached), row.shown) << "a bad answer is never cached";
        EXPECT_FALSE(fs::exists(cached + ".dt!"));
    }
    // One request for each row: a failed download is not tried again.
    EXPECT_EQ(m_server.RequestCount(), std::size(rows));
}

TEST_F(SkorvAvatarTest, DownloadsFromARealServer)
{
    testkit::TempFolder site("avatar-site");
    ASSERT_TRUE(site.Write("000/00/00/80_full.swf", SolidPngBytes(6, 2)));
    // Kind 3 is addressed by the picture number and a gender letter, here 7 and f; user id 82
    // appears neither in the address nor in the cache path.
    ASSERT_TRUE(site.Write("Avata/FlagMatch/7_f.png", SolidPngBytes(3, 3)));
    testkit::RealHttpServer server;
    ASSERT_TRUE(server.Start(site.Path())) << server.Error();
    ASSERT_TRUE(WriteSolidPng(Default("male_full.png"), 4, 3));
    ASSERT_TRUE(WriteSolidPng(Default("female_full.png"), 4, 3));

    const struct
    {
        int userId;
        bool male;
        int type;
        std::pair<int, int> size;
        const char* cached;
    } rows[] = {
        {80, true, 2, {6, 2}, "users/80/7_full.png"},
        {81, true, 2, {4, 3}, "users/81/7_full.png"}, // 404: the default stays
        {82, false, 3, {3, 3}, "FlagMatch//7_f.png"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.userId);
        AvatarPtr avatar = Make();
        avatar->SetDownloadUrl(server.Url("/").c_str());
        avatar->LoadAvatar(row.userId, row.male, row.type, 7);
        FinishDownloads(*avatar);
        EXPECT_EQ(ShownSize(*avatar), row.size);
        // Only the default is 4 x 3, so any other size stands for a finished download, which must
        // be in the cache; after the 404 there must be no file.
        EXPECT_EQ(fs::exists(W() + "/Avata/" + row.cached), row.size != std::make_pair(4, 3));
    }
}

TEST_F(SkorvAvatarTest, ReleaseOrClearDuringASlowDownload)
{
    ASSERT_TRUE(WriteSolidPng(Default("male_head.png"), 4, 3));
    testkit::HttpRoute slow;
    slow.body = SolidPngBytes(6, 2);
    slow.pieceSize = 1;
    // One byte every 0.2 s: a PNG has more than 57 bytes, so the answer takes over 11 s, longer
    // than kBound.
    slow.pieceDelay = 200ms; // far longer than the test
    m_server.SetRoute("/000/00/00/61_head.swf", slow);
    m_server.SetRoute("/000/00/00/62_head.swf", slow);

    AvatarPtr released = Make();
    released->LoadAvatar(61, true, 0, 7);
    // Without this wait the avatar could be released before its job had connected, and no running
    // download would be cut short.
    ASSERT_TRUE(m_server.WaitForRequests(1, kBound));
    released.reset(); // ReleaseAvata: the job ends, nothing calls back into the freed avatar
    EXPECT_TRUE(m_server.WaitForClosedConnections(1, kBound)) << "the download hung up";
    EXPECT_FALSE(fs::exists(W() + "/Avata/users/61/7_head.png"));
    EXPECT_FALSE(fs::exists(W() + "/Avata/users/61/7_head.png.dt!"));

    AvatarPtr cleared = Make();
    cleared->LoadAvatar(62, true, 0, 7);
    // The server counts the requests of both avatars, hence 2.
    ASSERT_TRUE(m_server.WaitForRequests(2, kBound));
    cleared->Clear();
    EXPECT_EQ(cleared->GetPendingDownloadCount(), 0u);
    EXPECT_FALSE(cleared->IsShown());
    // Clear has emptied the pending list, but the job may still be ending. Update after its end is
    // the moment when a late result could wrongly appear.
    FinishDownloads(*cleared);
    EXPECT_EQ(cleared->GetPictureTexture(), 0u) << "a cleared avatar shows no late download";
    EXPECT_FALSE(fs::exists(W() + "/Avata/users/62/7_head.png.dt!"));
    EXPECT_FALSE(cleared->GetDownloadTask()->IsJobQueued("7_head.png"));
}

TEST_F(SkorvAvatarTest, DownloadForAnEarlierRequestIsCachedButNotShown)
{
    ASSERT_TRUE(WriteSolidPng(Default("male_head.png"), 4, 3));
    m_server.SetRoute("/000/00/00/70_head.swf", Body(SolidPngBytes(6, 2)));
    AvatarPtr avatar = Make();
    avatar->LoadAvatar(70, true, 0, 7);
    // Waits without calling Update, so that the finished download is still unhandled when the
    // second request arrives.
    if (const auto ended = avatar->GetDownloadTask()->GetExitEvent())
    {
        ASSERT_TRUE(ended->Wait(kBound));
    }
    // User and kind stay the same and only the picture number goes from 7 to 0, so comparing user
    // ids would not be enough to reject the late result.
    avatar->LoadAvatar(70, true, 0, 0); // the user dropped the picture meanwhile
    avatar->Update();
    EXPECT_EQ(ShownSize(*avatar), std::make_pair(4, 3));
    EXPECT_TRUE(fs::exists(W() + "/Avata/users/70/7_head.png"));
}

TEST_F(SkorvAvatarTest, MagicFacesPlayInOrderOverTheAvatar)
{
    ASSERT_TRUE(WriteSolidPng(Default("male_head.png"), 4, 3));
    // Face -5: the end movie of face 5, a GIF companion of 0.2 s. Face 3: the start movie of
    // face 3, a folder of two PNG frames at 5 per second (0.4 s).
    ASSERT_TRUE(WriteFile(Face("Male", "5_des.swf"), kSwfBytes));
    // Two frames at the default delay of 0.1 s make the 0.2 s.
    ASSERT_TRUE(WriteGif(Face("Male", "5_des.gif"), 2, 2, {SolidFrame(2, 2, 1), SolidFrame(2, 2, 3)}));
    ASSERT_TRUE(WriteFile(Face("Male", "3_scr.swf"), kSwfBytes));
    ASSERT_TRUE(WriteSolidPng(Face("Male", "3_scr/1.png"), 2, 2));
    ASSERT_TRUE(WriteSolidPng(Face("Male", "3_scr/2.png"), 2, 2));
    ASSERT_TRUE(WriteFile(Face("Male", "3_scr/movie.ini"), "[Movie]\nFramesPerSecond=5\n"));
    ASSERT_TRUE(WriteFile(Face("FeMale", "5_des.swf"), kSwfBytes));

    AvatarPtr avatar = Make();
    avatar->LoadAvatar(42, true, 0, 0);
    avatar->Draw(100, 50);
    EXPECT_EQ(avatar->PlayMagicFace(-7, 100, 50), -1) << "no such face";
    // The sign picks the movie: 5 asks for 5_scr.swf and -5 for 5_des.swf, and only the second was
    // written.
    EXPECT_EQ(avatar->PlayMagicFace(5, 100, 50), -1) << "5_scr.swf does not exist";
    EXPECT_FALSE(avatar->IsPlaying());
    EXPECT_EQ(avatar->PlayMagicFace(-5, 100, 50), 1);
    EXPECT_EQ(avatar->PlayMagicFace(3, 80, 40), 1);
    ASSERT_EQ(avatar->GetMagicFaces().size(), 2u);
    // The list keeps the face number without its sign.
    EXPECT_EQ(avatar->GetMagicFaces().front().id, 5);
    EXPECT_EQ(avatar->GetMagicFaces().back().id, 3);
    EXPECT_TRUE(avatar->IsPlaying());

    // Only the first face is drawn, centred where it was started, at the avatar's size.
    m_engine.BeginScene();
    avatar->Draw(0, 0);
    auto quads = m_engine.EndSceneQuads();
    ASSERT_EQ(quads.size(), 1u);
    // 100 - 4 / 2 = 98 and 50 - 3 / 2 = 48.5: the point given to PlayMagicFace counts, not the 0,
    // 0 of this Draw, and the avatar's 4 x 3 replaces the movie's own 2 x 2.
    EXPECT_FLOAT_EQ(quads[0][0].x, 98);
    EXPECT_FLOAT_EQ(quads[0][0].y, 48.5f);
    EXPECT_FLOAT_EQ(quads[0][2].x, 102);

    // Takes one entry per frame: the id of the first face, or 0 once the list is empty, which also
    // ends Run.
    std::vector<int> firstIds;
    m_engine.Run(
        [&]
        {
            avatar->Update();
            firstIds.push_back(avatar->GetMagicFaces().empty() ? 0 : avatar->GetMagicFaces().front().id);
            return avatar->GetMagicFaces().empty();
        });
    // Face 5 plays 0.2 s (10 frames at 0.02 s) and goes at the update after its end. Face 3
    // has played since it was started too, so it is first for the rest of its 0.4 s.
    ASSERT_FALSE(firstIds.empty());
    EXPECT_EQ(firstIds.back(), 0);
    const auto fives = std::count(firstIds.begin(), firstIds.end(), 5);
    const auto threes = std::count(firstIds.begin(), firstIds.end(), 3);
    // 0.2 / 0.02 = 10 frames, with one more allowed because rounding can move the end to the next
    // update.
    EXPECT_GE(fives, 10);
    EXPECT_LE(fives, 11);
    // Of the 20 frames in 0.4 s about 10 are left after face 5; the limits leave room for
    // rounding.
    EXPECT_GE(threes, 8);
    EXPECT_LE(threes, 11);
    // Falling order also rules out that face 3 comes first for a moment or that face 5 returns.
    EXPECT_TRUE(std::is_sorted(firstIds.begin(), firstIds.end(), std::greater<>())) << "5, then 3, then none";
    EXPECT_FALSE(avatar->IsPlaying());

    m_engine.BeginScene();
    avatar->Draw(0, 0);
    quads = m_engine.EndSceneQuads();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0][2].x, 4) << "the picture is drawn again";

    // A female avatar reads the FeMale folder.
    ASSERT_TRUE(WriteSolidPng(Default("female_head.png"), 4, 3));
    AvatarPtr female = Make();
    female->LoadAvatar(43, false, 0, 0);
    // FeMale holds only 5_des.swf. It is accepted because the file exists, although it has no
    // companion; 3_scr.swf exists for Male alone, hence the -1 below.
    EXPECT_EQ(female->PlayMagicFace(-5, 0, 0), 1);
    EXPECT_EQ(female->PlayMagicFace(3, 0, 0), -1);
}

TEST_F(SkorvAvatarTest, SwfMagicFaceWithoutCompanionEndsAtTheNextUpdate)
{
    // Each movie is reported once per process: a new face number for each run of the test.
    static int s_run = 0;
    // Gives 9, 19, 29 and so on; the static counter survives when the test is repeated within one
    // process.
    const int face = 9 + 10 * s_run++;
    const std::string name = std::to_string(face) + "_scr.swf";
    ASSERT_TRUE(WriteSolidPng(Default("female_head.png"), 4, 3));
    ASSERT_TRUE(WriteFile(Face("FeMale", name), kSwfBytes));
    AvatarPtr avatar = Make();
    avatar->LoadAvatar(42, false, 0, 0);
    // The second round asks for a movie already found unplayable: it must be accepted and dropped
    // again, without another log line.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        EXPECT_EQ(avatar->PlayMagicFace(face, 10, 10), 1);
        EXPECT_FALSE(avatar->IsPlaying());
        avatar->Update();
        EXPECT_TRUE(avatar->GetMagicFaces().empty());
    }
    // With nothing shown the face becomes the movie avatar, which needs a draw size.
    AvatarPtr bare = Make();
    // 0 means the file was found but no movie could be made, unlike -1 for a missing file. The
    // face was written under FeMale only, so an avatar that has loaded nothing reads that folder.
    EXPECT_EQ(bare->PlayMagicFace(face, 0, 0), 0) << "no movie of size 0 x 0";
    EXPECT_FALSE(bare->IsShown());
    bare->SetDrawSize(8, 8);
    EXPECT_EQ(bare->PlayMagicFace(face, 0, 0), 1);
    EXPECT_TRUE(bare->IsShown());
    EXPECT_NE(bare->GetSwfAvatar(), nullptr);
    EXPECT_TRUE(bare->GetMagicFaces().empty());

    const std::string log = m_engine.ReadLog();
    const std::string line = "/" + name + ": not playable";
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // The log belongs to this test's own engine, and the movie was asked for several times, so a
    // second match would mean a repeated report.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos);
}

TEST_F(SkorvAvatarTest, DownloadAddressAndBadRequestsAreRefused)
{
    AvatarPtr avatar = Make();
    const std::string start = avatar->GetDownloadUrl();
    // The prefix makes the text seven characters longer than the limit, so its length is the only
    // thing wrong with it.
    const std::string tooLong = "http://" + std::string(SkorvAvatarImpl::kMaxDownloadUrl, 'a');
    for (const char* bad :
         {static_cast<const char*>(nullptr), "", "ftp://a/", "file:///tmp/", tooLong.c_str()})
    {
        avatar->SetDownloadUrl(bad);
        // Each refused value leaves the loopback address that Make had set.
        EXPECT_EQ(avatar->GetDownloadUrl(), start);
    }
    avatar->SetDownloadUrl("https://pictures.example/");
    EXPECT_EQ(avatar->GetDownloadUrl(), "https://pictures.example/");

    AvatarPtr fresh = Make();
    // Created directly, because Make would replace the default address. It also shows that the
    // address given to one avatar does not reach a new one.
    EXPECT_EQ(AvatarPtr(static_cast<SkorvAvatarImpl*>(CreateAvata(m_engine.Get(), 0)))->GetDownloadUrl(),
              SkorvAvatarImpl::kDefaultDownloadUrl);
    // Arrays and not literals, because the text is passed through a writable char pointer; the
    // last check of the test compares it after the call.
    char traversal[] = "../x";
    char empty[] = "";
    char png[] = "png";
    EXPECT_FALSE(fresh->LoadAvatarEx(42, true, 0, 7, traversal));
    EXPECT_FALSE(fresh->LoadAvatarEx(42, true, 0, 7, empty));
    EXPECT_FALSE(fresh->LoadAvatarEx(42, true, 0, 7, nullptr));
    EXPECT_FALSE(fresh->LoadAvatarEx(42, true, 9, 7, png));
    EXPECT_EQ(fresh->GetRequest().id, 0) << "a refused request changes nothing";
    // Refusal comes before any cache folder is made.
    EXPECT_FALSE(fs::exists(W() + "/Avata"));
    // An id that fits no address shows the default and downloads nothing.
    EXPECT_TRUE(fresh->LoadAvatarEx(-3, true, 0, 7, png));
    EXPECT_EQ(fresh->GetPendingDownloadCount(), 0u);
    EXPECT_EQ(std::string(png), "png") << "the caller's text is not written to";
}

} // namespace
} // namespace avatar
