// Sealmire round trips and the cases that must fail: wrong key, truncation, changed bytes.
#include "outside/sealmire/Sealmire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Handed over as its 32 characters, not decoded from hexadecimal first, so the literal length 32
// in the calls below has to match this text.
const std::string kKey = "e41c09d7b3f86a25c7d0e9b14f6a3c82";

// Gives each test a folder of its own, so one test's file can't be found by another. Store and
// Fetch run the whole open, transfer and close sequence on one path; Bytes and SetBytes go around
// the library to look at or replace what is on the disk.
class SealmireTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/land_sealmire_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_path = m_folder + "/userhis.xml";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // True only when both the open and the close succeed. The result of the close matters because
    // a target that can't be written is reported there and not by the open.
    bool Store(const std::string& text, const std::string& key = kKey)
    {
        void* handle = OpenEncrpytFile(m_path.c_str(), 1, key.data(), static_cast<int>(key.size()));
        if (!handle)
            return false;
        // Written in two parts: the file holds their concatenation.
        const auto half = static_cast<unsigned>(text.size() / 2);
        // An odd length leaves the larger part for the second write: 5 bytes go out as 2 and 3.
        // Empty text makes two writes of 0 bytes, each expected to return 0.
        EXPECT_EQ(WriteEncrpytFile(handle, text.data(), half), static_cast<int>(half));
        EXPECT_EQ(WriteEncrpytFile(handle, text.data() + half, static_cast<unsigned>(text.size() - half)),
                  static_cast<int>(text.size() - half));
        return CloseEncrpytFile(handle) == 1;
    }
    // A refused open returns before `text` is touched, so callers look at the text only after a
    // true result.
    bool Fetch(std::string& text, const std::string& key = kKey)
    {
        void* handle = OpenEncrpytFile(m_path.c_str(), 0, key.data(), static_cast<int>(key.size()));
        if (!handle)
            return false;
        text.assign(GetEncrpytFileLength(handle), '\0');
        const int read = ReadEncrpytFile(handle, text.data(), static_cast<unsigned>(text.size()));
        EXPECT_EQ(read, static_cast<int>(text.size()));
        EXPECT_EQ(ReadEncrpytFile(handle, text.data(), 1), 0); // at the end
        return CloseEncrpytFile(handle) == 1;
    }
    std::vector<char> Bytes() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void SetBytes(const std::vector<char>& bytes) const
    {
        // Truncating drops the old tail when the new content is shorter, and the temporary stream
        // closes at the end of the statement, so the bytes are in the file before the next Fetch.
        std::ofstream(m_path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
    }

    std::string m_folder;
    std::string m_path;
};

} // namespace

TEST_F(SealmireTest, RoundTripWithPrivateModeAndNoPlainText)
{
    const std::string text = "<config>\n    <logon username=\"secret-user\" />\n</config>\n";
    ASSERT_TRUE(Store(text));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    // The mask removes the file type bits from st_mode, leaving the permissions: read and write
    // for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto bytes = Bytes();
    // The stored text is exactly as long as the plain text; only the header and the tag add to the
    // size.
    EXPECT_EQ(bytes.size(), text.size() + sealmire::kHeaderSize + sealmire::kTagSize);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("secret-user"), std::string::npos);
    std::string back;
    ASSERT_TRUE(Fetch(back));
    EXPECT_EQ(back, text);

    // Replacing keeps one file and a fresh nonce: the same text encrypts differently.
    ASSERT_TRUE(Store(text));
    EXPECT_NE(Bytes(), bytes);
    // One directory entry after the second Store also shows that no temporary file stays beside
    // the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator{}), 1);
}

TEST_F(SealmireTest, EmptyContentRoundTrips)
{
    ASSERT_TRUE(Store(""));
    // Starts non-empty, so the check below shows that Fetch really replaced the content with
    // nothing.
    std::string back = "x";
    ASSERT_TRUE(Fetch(back));
    EXPECT_TRUE(back.empty());
}

TEST_F(SealmireTest, WrongKeyTruncationAndTamperingAreRefused)
{
    ASSERT_TRUE(Store("some history"));
    const auto good = Bytes();
    std::string back;
    EXPECT_FALSE(Fetch(back, "f41c09d7b3f86a25c7d0e9b14f6a3c82"));

    for (std::size_t cut :
         {std::size_t{0}, std::size_t{10}, std::size_t{sealmire::kHeaderSize}, good.size() - 1})
    {
        SCOPED_TRACE(cut);
        SetBytes(std::vector<char>(good.begin(), good.begin() + static_cast<long>(cut)));
        EXPECT_FALSE(Fetch(back));
    }
    // Flips the lowest bit of one byte at a time, over the entire file, so the header, the
    // encrypted text and the tag are each covered at every position.
    for (std::size_t at = 0; at < good.size(); ++at)
    {
        SCOPED_TRACE(at);
        auto changed = good;
        changed[at] ^= 0x01;
        SetBytes(changed);
        EXPECT_FALSE(Fetch(back));
    }
    auto longer = good;
    longer.push_back('x');
    SetBytes(longer);
    EXPECT_FALSE(Fetch(back));
    // The untouched bytes must open again, which shows that the refusals above came from the
    // changes and not from the rewriting.
    SetBytes(good);
    EXPECT_TRUE(Fetch(back));
}

TEST_F(SealmireTest, RefusedArguments)
{
    EXPECT_EQ(OpenEncrpytFile(m_path.c_str(), 0, kKey.data(), 32), nullptr); // no such file
    EXPECT_EQ(OpenEncrpytFile(m_path.c_str(), 2, kKey.data(), 32), nullptr);
    EXPECT_EQ(OpenEncrpytFile(m_path.c_str(), 1, kKey.data(), 0), nullptr);
    EXPECT_EQ(OpenEncrpytFile(nullptr, 1, kKey.data(), 32), nullptr);
    // Opening for writing gives a handle even though the folder is missing; the failure comes out
    // at the close.
    void* handle = OpenEncrpytFile((m_folder + "/missing/f").c_str(), 1, kKey.data(), 32);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(CloseEncrpytFile(handle), 0); // the folder does not exist: nothing stored
    EXPECT_EQ(CloseEncrpytFile(nullptr), 0);
    EXPECT_EQ(GetEncrpytFileLength(nullptr), 0u);
}
