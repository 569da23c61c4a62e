// Shared-memory records, the private runtime folder and SEQPACKET sockets between two ends.
#include "platform/RuntimeFolder.h"
#include "platform/SeqPacketSocket.h"
#include "platform/SharedRecord.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fcntl.h>
#include <string>
#include <vector>

namespace
{

// The pid keeps two runs of this program from colliding on a name, and the tag does the same for
// the tests within one run.
std::string UniqueShmName(const char* tag)
{
    return "/land-test-" + std::string(tag) + "-" + std::to_string(::getpid());
}

TEST(SharedRecord, CreatorAndOpenerShareBytesAndTheNameGoesWithTheCreator)
{
    const std::string name = UniqueShmName("share");
    std::string error;
    auto created = platform::SharedRecord::Create(name, 16, &error);
    ASSERT_TRUE(created) << error;
    EXPECT_TRUE(created->IsOwner());
    EXPECT_EQ(created->Bytes().size(), 16u);
    EXPECT_EQ(created->Bytes()[5], 0);

    {
        // Opens the block by name with the plain system call, so the mode checked below comes from
        // the kernel and not from the record object.
        const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        struct stat st
        {
        };
        ASSERT_EQ(::fstat(fd, &st), 0);
        ::close(fd);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    auto opened = platform::SharedRecord::Open(name, 16, &error);
    ASSERT_TRUE(opened) << error;
    EXPECT_FALSE(opened->IsOwner());
    // Written through the second mapping and read through the first: the values agree only if both
    // map the same memory rather than copies.
    opened->Bytes()[4] = 0x5A;
    EXPECT_EQ(created->Bytes()[4], 0x5A);

    // The name is taken while the creator lives.
    EXPECT_FALSE(platform::SharedRecord::Create(name, 16, &error));
    EXPECT_FALSE(error.empty());

    // An opener going away leaves the name; the creator going away removes it.
    opened.reset();
    // The record opened here is a temporary that dies with the statement. It is no owner either,
    // so the name is still there for the creator to remove.
    EXPECT_TRUE(platform::SharedRecord::Open(name, 16));
    created.reset();
    EXPECT_FALSE(platform::SharedRecord::Open(name, 16, &error));
}

// Touching pages past the end of a shared memory object raises SIGBUS instead of returning an
// error, so a size mismatch has to surface at open.
TEST(SharedRecord, OpenChecksTheSizeBeforeMapping)
{
    const std::string name = UniqueShmName("small");
    auto created = platform::SharedRecord::Create(name, 8);
    ASSERT_TRUE(created);
    std::string error;
    EXPECT_FALSE(platform::SharedRecord::Open(name, 16, &error));
    // The message has to name the size found, 8, not the 16 asked for.
    EXPECT_NE(error.find("8 bytes"), std::string::npos) << error;
    EXPECT_TRUE(platform::SharedRecord::Open(name, 8));

    // A block left empty by a creator that never sized it.
    const std::string emptyName = UniqueShmName("empty");
    // Made with shm_open directly because Create refuses a size of 0. Without ftruncate the new
    // object keeps length 0.
    const int fd = ::shm_open(emptyName.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Wanted and actual size are both 0, so a plain comparison would let this pass. It must be
    // refused all the same, as mmap takes no zero length.
    EXPECT_FALSE(platform::SharedRecord::Open(emptyName, 0));
    ::shm_unlink(emptyName.c_str());
}

TEST(SharedRecord, Names)
{
    // A valid name is a slash followed by one non-empty component other than "." or "..". Dots
    // inside a longer component are fine.
    const struct
    {
        const char* name;
        bool valid;
    } rows[] = {
        {"/abc", true},  {"/a.b_c:d-e", true}, {"abc", false}, {"/", false},
        {"/a/b", false}, {"/.", false},        {"/..", false}, {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(platform::SharedRecord::IsValidName(row.name), row.valid) << row.name;
    // The slash counts towards the limit: 1 + 250 = 251 characters pass, 252 do not.
    EXPECT_TRUE(platform::SharedRecord::IsValidName("/" + std::string(250, 'x')));
    EXPECT_FALSE(platform::SharedRecord::IsValidName("/" + std::string(251, 'x')));
    // The explicit length of 4 keeps the NUL inside the string. A check that stopped at the NUL
    // would see only "/a" and accept it.
    EXPECT_FALSE(platform::SharedRecord::IsValidName(std::string("/a\0b", 4)));
    EXPECT_FALSE(platform::SharedRecord::Create("/a/b", 16));
    EXPECT_FALSE(platform::SharedRecord::Create(UniqueShmName("zero"), 0));
}

TEST(RuntimeFolder, TakesOnlyAPrivateFolderOfThisUser)
{
    testkit::TempFolder temp("runtime");
    ASSERT_FALSE(temp.Path().empty());
    const std::string priv = temp / "private";
    const std::string open = temp / "open";
    const std::string link = temp / "link";
    const std::string file = temp / "file";
    ASSERT_EQ(::mkdir(priv.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask, so chmod sets exactly 0755; read and search rights for
    // others are what make this folder unfit.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    // The link leads to the folder that passes, so its refusal shows that the link itself is
    // examined and not its target.
    ASSERT_EQ(::symlink(priv.c_str(), link.c_str()), 0);
    ASSERT_TRUE(temp.Write("file", "x"));
    // With mode 0600 the file is closed to others, which leaves its not being a folder as the
    // reason for refusal.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

    EXPECT_TRUE(platform::IsPrivateFolder(priv));
    EXPECT_FALSE(platform::IsPrivateFolder(open));
    EXPECT_FALSE(platform::IsPrivateFolder(link));
    EXPECT_FALSE(platform::IsPrivateFolder(file));
    EXPECT_FALSE(platform::IsPrivateFolder(temp / "missing"));

    {
        // The trailing slash must be gone from the result, since callers compare and extend this
        // path as text.
        testkit::ScopedEnv env("XDG_RUNTIME_DIR", (priv + "/").c_str());
        EXPECT_EQ(platform::UserRuntimeFolder(), priv);
    }
    // Anything else falls back to the uid-named folder under /tmp, which is private too.
    for (const std::string& bad : {open, link, std::string("relative/path")})
    {
        testkit::ScopedEnv env("XDG_RUNTIME_DIR", bad.c_str());
        std::string error;
        const std::string got = platform::UserRuntimeFolder(&error);
        // Each value fails for its own reason: mode 0755, a symbolic link, a path that is not
        // absolute. The fallback lies outside the temporary folder, so it stays after the test.
        EXPECT_EQ(got, "/tmp/land-run-" + std::to_string(::geteuid())) << bad << ": " << error;
        EXPECT_TRUE(platform::IsPrivateFolder(got));
    }
}

class SeqPacket : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(m_temp.Path().empty()); }

    // Listens, connects and accepts; fills the three ends.
    void Connect()
    {
        std::string error;
        m_listen = platform::SeqPacketSocket::Listen(Path(), &error);
        ASSERT_TRUE(m_listen) << error;
        // One thread can play both ends, because connecting to a local socket completes once the
        // connection is queued at the listener; the accept may follow later.
        m_client = platform::SeqPacketSocket::Connect(Path(), &error);
        ASSERT_TRUE(m_client) << error;
        m_server = m_listen->Accept();
        ASSERT_TRUE(m_server);
    }
    std::string Path() const { return m_temp / "s.sock"; }

    // Declared before the sockets and so destroyed after them: the listener can still remove its
    // socket file while the folder exists.
    testkit::TempFolder m_temp{"seqpacket"};
    std::unique_ptr<platform::SeqPacketSocket> m_listen, m_client, m_server;
};

TEST_F(SeqPacket, KeepsDatagramBoundariesAndReportsTheEnd)
{
    Connect();
    EXPECT_FALSE(m_listen->Accept()); // nothing else waits

    // The sizes 1, 300 and 2 all differ, so datagrams that were merged, split or reordered would
    // show up in the size check.
    const std::vector<std::vector<std::uint8_t>> sent = {{1}, std::vector<std::uint8_t>(300, 7), {2, 3}};
    for (const auto& d : sent)
        ASSERT_TRUE(m_client->Send(d));
    std::array<std::uint8_t, 512> buf{};
    for (const auto& d : sent)
    {
        const auto got = m_server->Receive(buf);
        ASSERT_EQ(got.status, platform::ReceiveStatus::Message);
        ASSERT_EQ(got.size, d.size());
        EXPECT_TRUE(std::equal(d.begin(), d.end(), buf.begin()));
    }
    EXPECT_EQ(m_server->Receive(buf).status, platform::ReceiveStatus::WouldBlock);

    // A datagram larger than the buffer is consumed whole and reported with its real size.
    ASSERT_TRUE(m_client->Send(std::vector<std::uint8_t>(600, 1)));
    // This small datagram shows what happens to the rest of the large one: 512 of the 600 bytes
    // fit the buffer, and the other 88 must not turn up in the next read.
    ASSERT_TRUE(m_client->Send(std::vector<std::uint8_t>{9}));
    auto got = m_server->Receive(buf);
    EXPECT_EQ(got.status, platform::ReceiveStatus::Truncated);
    EXPECT_EQ(got.size, 600u);
    got = m_server->Receive(buf);
    EXPECT_EQ(got.status, platform::ReceiveStatus::Message);
    EXPECT_EQ(buf[0], 9);

    m_client.reset();
    EXPECT_EQ(m_server->Receive(buf).status, platform::ReceiveStatus::Closed);
    // Writing to a closed peer would by default raise SIGPIPE and end the whole test program; here
    // it has to come back as false.
    EXPECT_FALSE(m_server->Send(std::vector<std::uint8_t>{1})); // no SIGPIPE either
}

TEST_F(SeqPacket, FullSocketSaysWouldBlockUntilThePeerReads)
{
    Connect();
    // 4000 bytes fit the 4096-byte buffer used below, so each block is received as Message and not
    // as Truncated.
    const std::vector<std::uint8_t> block(4000, 3);
    platform::SendStatus status = platform::SendStatus::Sent;
    int sent = 0;
    // The cap ends the loop even if the socket never fills. The refused send leaves its status
    // behind and is not counted, so sent holds only accepted blocks.
    while (sent < 100000 && (status = m_client->TrySend(block)) == platform::SendStatus::Sent)
        ++sent;
    ASSERT_EQ(status, platform::SendStatus::WouldBlock) << "after " << sent;
    std::array<std::uint8_t, 4096> buf{};
    // Reading back exactly the accepted number shows that none was lost, and it frees the room the
    // next send needs.
    for (int i = 0; i < sent; ++i)
        ASSERT_EQ(m_server->Receive(buf).status, platform::ReceiveStatus::Message);
    EXPECT_EQ(m_client->TrySend(block), platform::SendStatus::Sent);
    m_server.reset();
    // A vanished peer must not look like a full queue: WouldBlock invites another try, Failed does
    // not.
    EXPECT_EQ(m_client->TrySend(block), platform::SendStatus::Failed);
}

TEST_F(SeqPacket, PeerCredentialsAndTheSocketFile)
{
    Connect();
    const auto cred = m_server->Peer();
    ASSERT_TRUE(cred);
    // Both ends live in this process, so the peer's pid and user are our own.
    EXPECT_EQ(cred->pid, ::getpid());
    EXPECT_EQ(cred->uid, ::geteuid());
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second listener on the same path is refused; the listener removes its file at the end.
    std::string error;
    EXPECT_FALSE(platform::SeqPacketSocket::Listen(Path(), &error));
    EXPECT_FALSE(error.empty());
    m_listen.reset();
    // The accepted pair is still open at this point, so the file's life depends on the listener
    // alone.
    EXPECT_NE(::lstat(Path().c_str(), &st), 0);
    EXPECT_FALSE(platform::SeqPacketSocket::Connect(Path()));
}

TEST_F(SeqPacket, ConnectToAListenerThatNeverAcceptsIsBounded)
{
    std::string error;
    m_listen = platform::SeqPacketSocket::Listen(Path(), &error);
    ASSERT_TRUE(m_listen) << error;
    std::vector<std::unique_ptr<platform::SeqPacketSocket>> pending;
    // 64 is only an upper bound for the attempts. The 20 ms limit turns a full queue into a failed
    // connect instead of a hang.
    for (int i = 0; i < 64; ++i)
    {
        auto s = platform::SeqPacketSocket::Connect(Path(), &error, std::chrono::milliseconds(20));
        if (!s)
            break;
        pending.push_back(std::move(s));
    }
    EXPECT_LT(pending.size(), 64u) << "the listener's queue never filled";
    // The loop stops at the first failure, so error still holds the text of that attempt.
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
    // Once the listener takes one, there is room again.
    EXPECT_TRUE(m_listen->Accept());
    EXPECT_TRUE(platform::SeqPacketSocket::Connect(Path(), &error, std::chrono::milliseconds(20)));
}

TEST_F(SeqPacket, UnusablePathsAreRefused)
{
    std::string error;
    // The path has 5 + 120 = 125 characters, more than the 108 bytes a Linux local socket address
    // can hold.
    EXPECT_FALSE(platform::SeqPacketSocket::Listen("/tmp/" + std::string(120, 'x'), &error));
    EXPECT_NE(error.find("unusable"), std::string::npos);
    EXPECT_FALSE(platform::SeqPacketSocket::Listen(""));
    EXPECT_FALSE(platform::SeqPacketSocket::Connect(m_temp / "nobody.sock"));
}

} // namespace
