// The magic-face list against the local server's HTTPS side (URL id 45): the list and the files
// made at build time, then a list of our own that shows each rule.
#include "lobby/views/DownloadAvata.h"

#include "localserver/web/MagicFaces.h"
#include "localserver/web/WebServer.h"
#include "outside/sealvorn/Sealvorn.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace lobbyviews
{
namespace
{

using platform::qttest::SpinUntil;

class MagicFaces : public ::testing::Test
{
protected:
    // Serves URL id 45 from `folder`, counting the requests of each "g/file".
    void Serve(const std::string& folder)
    {
        localserver::WebSettings settings;
        settings.enabled = true;
        settings.pagesFolder = m_temp.Path();
        m_server = std::make_unique<localserver::CWebServer>(settings);
        ASSERT_TRUE(m_server->Pages().Register(45, [this, folder](const localserver::WebRequest& request) {
            {
                std::lock_guard lock(m_lock);
                const std::string* g = request.Param("g");
                const std::string* file = request.Param("file");
                ++m_requests[file ? (g ? *g : "?") + "/" + *file : "list"];
            }
            return localserver::MagicFaceAnswer(request, folder, m_server->Origin());
        }));
        std::string error;
        ASSERT_TRUE(m_server->Start(m_temp.Path(), error)) << error;
        m_faces = std::make_unique<CDownloadAvata>(m_data, m_server->Identity().pinSha256);
    }
    void TearDown() override
    {
        m_faces.reset();
        if (m_server)
            m_server->Stop();
    }
    int Requests(const std::string& key)
    {
        std::lock_guard lock(m_lock);
        return m_requests[key];
    }
    // Every queued download has ended.
    bool Settled() const
    {
        const MagicFaceCounts c = m_faces->Counts();
        return c.completed + c.failed == c.queued;
    }
    static void Write(const std::string& path, std::string_view bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(platform::WriteFileAtomic(path, bytes, 0600));
    }
    static std::string Read(const std::string& path)
    {
        std::string bytes;
        (void)platform::ReadFileCapped(path, bytes, 1 << 22);
        return bytes;
    }

    testkit::TempFolder m_temp{"magicface"};
    const std::string m_data = m_temp.Path() + "/data";
    std::unique_ptr<localserver::CWebServer> m_server;
    std::unique_ptr<CDownloadAvata> m_faces;
    std::mutex m_lock;
    std::map<std::string, int> m_requests;
};

TEST_F(MagicFaces, TheServersListFetchedOnceAfterTheFirstLogInAndNothingFetchedTwice)
{
    Serve(LAND_MAGIC_FACES_DIR);
    ASSERT_TRUE(platform::CreateFolders(m_data, 0700));
    ASSERT_TRUE(m_faces->Start(m_server->Origin() + "/web?urlid=45"));
    EXPECT_FALSE(m_faces->Start(m_server->Origin() + "/web?urlid=45")); // once
    ASSERT_TRUE(SpinUntil([&] { return m_faces->Counts().listChecks == 1 && Settled(); }, std::chrono::seconds(30)));
    const MagicFaceCounts first = m_faces->Counts();
    EXPECT_EQ(first.queued, 50); // ten emotions: a picture and four movies each
    EXPECT_EQ(first.completed, 50);
    EXPECT_EQ(Requests("list"), 1);
    // Where the avatar show plays them, byte for byte; the pictures hold zero bytes.
    const std::string root = m_data + "/Avata/magicface";
    const std::string picture = Read(root + "/list/201.png");
    EXPECT_EQ(picture, Read(std::string(LAND_MAGIC_FACES_DIR) + "/list/201.png"));
    EXPECT_NE(picture.find('\0'), std::string::npos);
    EXPECT_EQ(Read(root + "/FeMale/210_des.swf"), Read(std::string(LAND_MAGIC_FACES_DIR) + "/FeMale/210_des.swf"));
    EXPECT_EQ(Read(root + "/Male/205_scr.swf").substr(0, 6), "GIF89a");
    // The list's upper-case digests match the files: a second check fetches nothing.
    ASSERT_TRUE(m_faces->CheckList());
    EXPECT_EQ(m_faces->Counts().queued, 50);
    EXPECT_EQ(m_faces->Counts().kept, 50);
    EXPECT_EQ(Requests("2/201.png"), 1);
}

TEST_F(MagicFaces, EachRuleOfTheList)
{
    const std::string served = m_temp.Path() + "/served";
    const std::string root = m_data + "/Avata/magicface";
    Write(served + "/FeMale/kept.gif", "GIF89a kept\0bytes");
    Write(served + "/Male/nomd5.gif", "GIF89a fetched when missing");
    Write(served + "/list/after.png", "\x89PNG after a skipped face");
    Serve(served);
    const std::string keptDigest = sealvorn::Digest(std::string_view("GIF89a kept\0bytes", 17));
    // Present and right (upper-case digest), present without a digest, present but stale and
    // gone from the server, missing without a digest, a face without ID, a gender 5, a name and
    // an address that are not allowed.
    Write(root + "/FeMale/kept.gif", std::string_view("GIF89a kept\0bytes", 17));
    Write(root + "/Male/present.gif", "any bytes");
    Write(root + "/Male/stale.gif", "old bytes");
    const std::string origin = m_server->Origin();
    std::string upper = keptDigest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string list =
        "<propconfig>"
        "<magicface ID=\"1\">"
        "<file gender=\"0\" filename=\"kept.gif\" MD5=\"" + upper + "\" url=\"" + origin + "/web?urlid=45&amp;g=0&amp;file=kept.gif\"/>"
        "<file gender=\"1\" filename=\"present.gif\" MD5=\"\" url=\"" + origin + "/web?urlid=45&amp;g=1&amp;file=present.gif\"/>"
        "<file gender=\"1\" filename=\"stale.gif\" MD5=\"00000000000000000000000000000000\" url=\"" + origin + "/web?urlid=45&amp;g=1&amp;file=stale.gif\"/>"
        "<file gender=\"1\" filename=\"nomd5.gif\" url=\"" + origin + "/web?urlid=45&amp;g=1&amp;file=nomd5.gif\"/>"
        "<file gender=\"5\" filename=\"five.gif\" url=\"" + origin + "/web?urlid=45&amp;g=1&amp;file=nomd5.gif\"/>"
        "<file gender=\"1\" filename=\"../escape.gif\" url=\"" + origin + "/web?urlid=45&amp;g=1&amp;file=nomd5.gif\"/>"
        "<file gender=\"1\" filename=\"local.gif\" url=\"file:///etc/passwd\"/>"
        "</magicface>"
        "<magicface><file gender=\"2\" filename=\"noid.png\" url=\"" + origin + "/web?urlid=45&amp;g=2&amp;file=after.png\"/></magicface>"
        "<magicface ID=\"0\"><file gender=\"2\" filename=\"zero.png\" url=\"" + origin + "/web?urlid=45&amp;g=2&amp;file=after.png\"/></magicface>"
        "<magicface ID=\"7\"><file gender=\"2\" filename=\"after.png\" url=\"" + origin + "/web?urlid=45&amp;g=2&amp;file=after.png\"/></magicface>"
        "</propconfig>";
    Write(m_data + "/propconfig.xml", list);

    ASSERT_TRUE(m_faces->CheckList());
    ASSERT_TRUE(SpinUntil([&] { return Settled(); }, std::chrono::seconds(20)));
    MagicFaceCounts c = m_faces->Counts();
    EXPECT_EQ(c.kept, 2);
    EXPECT_EQ(c.queued, 3);    // stale, nomd5, after
    EXPECT_EQ(c.completed, 2); // nomd5, after
    EXPECT_EQ(c.failed, 1);    // stale: the server has no such file
    EXPECT_EQ(c.skipped, 5);   // gender 5, the name, the address, no ID, ID 0
    EXPECT_EQ(Requests("0/kept.gif"), 0);
    EXPECT_EQ(Requests("1/present.gif"), 0);
    EXPECT_EQ(Read(root + "/Male/present.gif"), "any bytes");
    EXPECT_EQ(Read(root + "/Male/nomd5.gif"), "GIF89a fetched when missing");
    EXPECT_EQ(Read(root + "/list/after.png"), "\x89PNG after a skipped face");
    EXPECT_FALSE(std::filesystem::exists(root + "/Male/stale.gif"));
    EXPECT_FALSE(std::filesystem::exists(root + "/5"));
    EXPECT_FALSE(std::filesystem::exists(m_data + "/Avata/escape.gif"));
    EXPECT_FALSE(std::filesystem::exists(root + "/list/noid.png"));
    std::size_t folders = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root))
        ++folders;
    EXPECT_EQ(folders, 3u); // FeMale, Male, list: nothing for gender 5

    // The next check queues the failed file again and nothing else.
    ASSERT_TRUE(m_faces->CheckList());
    ASSERT_TRUE(SpinUntil([&] { return Settled(); }, std::chrono::seconds(20)));
    c = m_faces->Counts();
    EXPECT_EQ(c.queued, 4);
    EXPECT_EQ(Requests("1/stale.gif"), 2);
    EXPECT_EQ(Requests("1/nomd5.gif"), 1);
    EXPECT_EQ(Requests("2/after.png"), 1);

    // A list that is not XML is refused, and so is one nested deeper than any list is (read
    // by recursion, this one would exhaust the stack).
    Write(m_data + "/propconfig.xml", "not xml <<<");
    EXPECT_FALSE(m_faces->CheckList());
    std::string deep = "<propconfig>";
    for (int i = 0; i < 60000; ++i)
        deep += "<magicface ID=\"1\">";
    Write(m_data + "/propconfig.xml", deep);
    EXPECT_FALSE(m_faces->CheckList());
}

} // namespace
} // namespace lobbyviews
