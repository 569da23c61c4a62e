// WriteFileAtomic: content, modes, links, and failures that keep the old file.
#include "platform/FileIo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Owns a fresh folder for one test. The destructor also runs when an ASSERT returns early from the
// test, so the folder and its contents do not outlive the test's scope.
struct TempDir
{
    TempDir()
    {
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/land-fileio-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    // Counts direct entries only, without descending into folders. The empty braces make a
    // default-constructed iterator, which is the end marker.
    [[nodiscard]] std::size_t EntryCount() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {}));
    }
    std::string path;
};

// Reads in binary so that no byte is translated. A file that cannot be opened also gives an empty
// string.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The mask 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky
// bits. A failed stat gives 0, and stat follows a symbolic link to its target.
unsigned ModeOf(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(WriteFileAtomic, WritesContentAndMode)
{
    TempDir dir;
    const std::string path = dir.path + "/secret.dat";
    const std::vector<std::uint8_t> binary = {0, 1, 2, 0xFF, '\n', 0};
    ASSERT_TRUE(platform::WriteFileAtomic(path, binary, 0600));
    // The length 6 is spelled out because a string built from the bare literal would end at its
    // leading NUL.
    EXPECT_EQ(Slurp(path), std::string("\0\1\2\xFF\n\0", 6));
    EXPECT_EQ(ModeOf(path), 0600u);

    // Replacing: the mode is set exactly (whatever the umask) unless the rule keeps the old one.
    const mode_t oldMask = ::umask(077);
    ASSERT_TRUE(platform::WriteFileAtomic(path, std::string_view("second"), 0644));
    ::umask(oldMask);
    EXPECT_EQ(Slurp(path), "second");
    // Under the umask 077 a plain create with 0644 would give 0600, so this value shows that the
    // umask had no effect.
    EXPECT_EQ(ModeOf(path), 0644u);
    // 0640 differs both from the 0644 already set and from the 0600 passed next, so the later
    // check can tell which mode won.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(
        platform::WriteFileAtomic(path, std::string_view(""), 0600, platform::FileModeRule::KeepExisting));
    EXPECT_EQ(Slurp(path), "");
    EXPECT_EQ(ModeOf(path), 0640u) << "an existing file keeps its mode";
    ASSERT_TRUE(platform::WriteFileAtomic(dir.path + "/fresh", std::string_view("x"), 0604,
                                          platform::FileModeRule::KeepExisting));
    EXPECT_EQ(ModeOf(dir.path + "/fresh"), 0604u) << "a new file gets the given mode";
    EXPECT_EQ(dir.EntryCount(), 2u) << "no temporary file is left";
}

TEST(WriteFileAtomic, ReplacesTheFileALinkNames)
{
    TempDir dir;
    const std::string real = dir.path + "/real.ini";
    const std::string link = dir.path + "/link.ini";
    std::ofstream(real) << "old";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(platform::WriteFileAtomic(link, std::string_view("new"), 0600));
    // Renaming a new file onto the link's own path would replace the link, so the target has to be
    // resolved first.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Slurp(real), "new");
    EXPECT_EQ(ModeOf(real), 0600u);
}

TEST(WriteFileAtomic, FailuresKeepTheOldFileAndLeaveNoTemporaryFile)
{
    TempDir dir;
    const std::string path = dir.path + "/keep.dat";
    std::ofstream(path) << "old contents";

    EXPECT_FALSE(platform::WriteFileAtomic("", std::string_view("x"), 0600));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(platform::WriteFileAtomic(dir.path, std::string_view("x"), 0600)) << "a folder is refused";
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(platform::WriteFileAtomic(dir.path + "/no/such/folder/f", std::string_view("x"), 0600));
    EXPECT_EQ(errno, ENOENT);

    // A write that fails half-way (the file-size limit stands in for a full disk).
    struct sigaction ignore
    {
    };
    struct sigaction previous
    {
    };
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write over the
    // limit fails with EFBIG instead.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit small = limit;
    // Only the soft limit drops, so it can be raised again without privileges. The 22-byte text
    // passes the limit after 4 bytes.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = platform::WriteFileAtomic(path, std::string_view("new contents, too long"), 0600);
    // errno is saved before the restoring calls can change it. The checks wait until the
    // process-wide limit is lifted, since it would also bind files the test framework writes.
    const int error = errno;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ASSERT_EQ(::sigaction(SIGXFSZ, &previous, nullptr), 0);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, EFBIG);

    EXPECT_EQ(Slurp(path), "old contents");
    EXPECT_EQ(dir.EntryCount(), 1u) << "no temporary file is left";
}

TEST(ReadFileCapped, ReadsUpToTheCapAndRefusesWhatIsNotAPlainFile)
{
    TempDir dir;
    const std::string path = dir.path + "/data.bin";
    std::ofstream(path, std::ios::binary) << std::string("\0abc\xFF", 5);

    struct Case
    {
        const char* name;
        std::string path;
        std::size_t cap;
        bool ok;
        int error;
    };
    const std::string fifo = dir.path + "/pipe";
    // A blocking open of a FIFO for reading waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Case cases[] = {
        {"exactly at the cap", path, 5, true, 0},
        {"over the cap", path, 4, false, EFBIG},
        {"a folder", dir.path, 100, false, EINVAL},
        {"a FIFO with no writer does not hang", fifo, 100, false, EINVAL},
        {"missing", dir.path + "/none", 100, false, ENOENT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The two stale bytes show that success replaces the old contents instead of appending,
        // and that failure clears them.
        std::vector<std::uint8_t> bytes{9, 9};
        errno = 0;
        EXPECT_EQ(platform::ReadFileCapped(c.path, bytes, c.cap), c.ok);
        if (c.ok)
            EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 'a', 'b', 'c', 0xFF}));
        else
        {
            EXPECT_TRUE(bytes.empty());
            EXPECT_EQ(errno, c.error);
        }
    }
    std::string text;
    ASSERT_TRUE(platform::ReadFileCapped(path, text, 5));
    EXPECT_EQ(text, std::string("\0abc\xFF", 5));
}
