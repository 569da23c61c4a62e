/*
 * Pins the byte layouts and text forms the messenger exchanges: start arguments, log-on, command
 * and chat records, chat lines, and the small files it keeps. Most tests build a valid input,
 * check how it is read, then alter a byte or a length to reach the limit where it must be refused.
 * The tests share no state; those that need files work in a temporary folder of their own.
 */
#include "messenger/MessengerCore.h"
#include "platform/CommandLineParser.h"
#include "platform/Text.h"

#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace messenger;

TEST(MessengerStart, CommandLineTable)
{
    // The fields after accepted are compared only for accepted lines, so refused rows carry
    // fillers.
    struct Case
    {
        const char* line;
        bool accepted;
        DWORD userId;
        const char* token;
        int pid;
    };
    // These strings must outlive the table, which keeps only pointers into them.
    const std::string token32(32, 'k');
    const std::string line32 = "NuvoletClient 7 " + token32 + " 99";
    const std::string line33 = "NuvoletClient 7 " + token32 + "k 99";
    // Exactly three arguments must follow the program name: two or four are refused, while blanks
    // at the end add none.
    const Case cases[] = {
        {"NuvoletClient 12 abc 345", true, 12, "abc", 345},
        {"NuvoletClient 12 abc 345 ", true, 12, "abc", 345},          // one trailing blank
        {"NuvoletClient 12 abc 345 \t\r  ", true, 12, "abc", 345},    // several
        {"\"/opt/my games/NuvoletClient\" 12 abc 345", true, 12, "abc", 345}, // quoted path
        {line32.c_str(), true, 7, token32.c_str(), 99},
        {line33.c_str(), false, 0, "", 0},                           // a 33-byte token
        {"NuvoletClient 12 abc", false, 0, "", 0},
        {"NuvoletClient 12 abc 345 6", false, 0, "", 0},
        {"NuvoletClient x abc y", true, 0, "abc", 0},                  // not numbers read as 0
    };
    for (const auto& c : cases)
    {
        NuvoletStartInfo info;
        EXPECT_EQ(ParseStartArguments(CCommandLineParser::Split(c.line), info), c.accepted) << c.line;
        if (!c.accepted)
            continue;
        EXPECT_EQ(info.userId, c.userId) << c.line;
        EXPECT_STREQ(info.token, c.token) << c.line;
        EXPECT_EQ(info.parentPid, c.pid) << c.line;
    }
}

TEST(MessengerStart, LogonRecordBytes)
{
    NuvoletStartInfo info;
    ASSERT_TRUE(ParseStartArguments({"p", "258", std::string(32, 'T'), "1"}, info));
    const tagNuvoletLogon logon = MakeLogon(info);
    // The layout checked is 32 zero bytes, the token in bytes 32 to 63, four zero bytes and the
    // user id from byte 68. 258 is 0x0102, so its two low bytes differ and a swapped order would
    // show.
    std::uint8_t bytes[72];
    std::memcpy(bytes, &logon, sizeof bytes);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 32), 32), std::string(32, 'T')); // not terminated
    // The bitwise OR is 0 only if all four bytes are.
    EXPECT_EQ(bytes[64] | bytes[65] | bytes[66] | bytes[67], 0);
    EXPECT_EQ(bytes[68], 2); // 258 little-endian
    EXPECT_EQ(bytes[69], 1);
}

TEST(MessengerCommands, RecordsAreReadWithinTheirLength)
{
    const std::uint8_t show[4] = {1, 0, 0, 0};
    auto record = MakeCommandRecord(IM_CMD_SHOW, show);
    auto command = ReadCommandRecord(record);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->command, IM_CMD_SHOW);
    EXPECT_EQ(*ReadCommandValue(*command), 1u);

    // Length 2001 is ignored; 2000 is read.
    record[12] = 0xD1;
    record[13] = 0x07;
    EXPECT_FALSE(ReadCommandRecord(record));
    record[12] = 0xD0;
    // Only four bytes were given, but 2000 are read back: the record has its full size however
    // little data it carries, so the reader goes by the stored length.
    EXPECT_EQ(ReadCommandRecord(record)->data.size(), 2000u);
    record[15] = 0x80; // negative
    EXPECT_FALSE(ReadCommandRecord(record));

    // A game mate: nickname cut at its field, text up to the data's end even without a zero.
    std::vector<std::uint8_t> data(8 + 32, 0);
    data[0] = 5;
    data[4] = 1;
    std::memset(data.data() + 8, 'N', 32);
    for (char c : std::string("second line"))
        data.push_back(static_cast<std::uint8_t>(c));
    const auto mate = ReadGameMateCommand(*ReadCommandRecord(MakeCommandRecord(IM_CMD_ADD_GAME_MATE, data)));
    ASSERT_TRUE(mate);
    EXPECT_EQ(mate->userId, 5u);
    EXPECT_TRUE(mate->male);
    EXPECT_EQ(mate->nickname, std::string(32, 'N'));
    EXPECT_EQ(mate->text, "second line");
    // A short record gives what it holds.
    data.resize(12);
    const auto shortMate = ReadGameMateCommand(*ReadCommandRecord(MakeCommandRecord(IM_CMD_ADD_GAME_MATE, data)));
    ASSERT_TRUE(shortMate);
    EXPECT_EQ(shortMate->nickname, "NNNN");
    EXPECT_EQ(shortMate->text, "");
    // Six bytes do not even hold the id and the sex, so there is no mate to return.
    data.resize(6);
    EXPECT_FALSE(ReadGameMateCommand(*ReadCommandRecord(MakeCommandRecord(IM_CMD_ADD_GAME_MATE, data))));
}

TEST(MessengerChat, FormatterStylesEmotionsBreaksAndEscaping)
{
    const std::string folder = "/p/Frame/Emotion/face/x";
    // The colour has red in its low byte, so 0x0000FF turns into #FF0000. The number after the
    // name picks the class: 2 is me, 1 user, 0 gm, and any other tried here, 3, gives an empty
    // line.
    EXPECT_EQ(FormatChatLine(0x0000FF, "me", 2, "hi", folder),
              "<dl><dt class=\"me\">me:</dt><dd style=\"color:#FF0000\">hi</dd></dl>");
    EXPECT_NE(FormatChatLine(0, "a", 1, "x", folder).find("class=\"user\""), std::string::npos);
    EXPECT_NE(FormatChatLine(0, "a", 0, "x", folder).find("class=\"gm\""), std::string::npos);
    EXPECT_EQ(FormatChatLine(0, "a", 3, "x", folder), "");
    const std::string face = FormatChatLine(0, "a", 1, "/:05 and /:38", folder);
    EXPECT_NE(face.find("<img src=\"/p/Frame/Emotion/face/x/05.gif\" />"), std::string::npos);
    EXPECT_NE(face.find("/38.gif"), std::string::npos);
    // A carriage return with its line feed counts as one break, and either alone as one too, so
    // four pieces come out with three breaks.
    EXPECT_NE(FormatChatLine(0, "a", 1, "1\r\n2\r3\n4", folder).find("1<br>2<br>3<br>4"), std::string::npos);
    // Names are escaped like texts; a system line keeps its markup.
    const std::string named = FormatChatLine(0, "<b>x</b>", 1, EscapeAngles("<i>"), folder);
    EXPECT_NE(named.find("&lt;b&gt;x&lt;/b&gt;:"), std::string::npos);
    EXPECT_NE(named.find("&lt;i&gt;"), std::string::npos);
    EXPECT_NE(FormatChatLine(0, "s", 0, "<b>bold</b>", folder).find("<b>bold</b>"), std::string::npos);
}

TEST(MessengerChat, RecordLayoutAndTextLimits)
{
    // The text follows a 40-byte head and has no closing zero, so 499 characters make 539 bytes.
    const auto record = MakeChatRecord(1, 2, 0x123456, std::string(499, 'x'));
    ASSERT_EQ(record.size(), 40u + 499);
    EXPECT_EQ(record[0], 3);
    EXPECT_EQ(record[16], 1);
    const auto view = ReadChatRecord(record);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->text.size(), 499u);
    EXPECT_EQ(view->colour, 0x123456u);
    auto broken = record;
    broken[33] = 0x10; // length past the record
    EXPECT_FALSE(ReadChatRecord(broken));
    // Twenty bytes are less than the head alone, so the reader must refuse them before it reads
    // any field.
    EXPECT_FALSE(ReadChatRecord(std::vector<std::uint8_t>(20, 0)));
}

TEST(MessengerFiles, ColourFileAndSavedLoginForms)
{
    testkit::TempFolder folder("messenger-files");
    // A missing file reads as 0, the same value as black.
    EXPECT_EQ(ReadColourFile(folder.Path()), 0u);
    ASSERT_TRUE(WriteColourFile(folder.Path(), 0x00AB12CD));
    EXPECT_EQ(ReadColourFile(folder.Path()), 0x00AB12CDu);
    // The unnamed stream is destroyed at the end of the statement, which writes the file out
    // before the next line reads it. The other one-line writes here rely on this too.
    std::ofstream(folder.Path() + "/color.mi", std::ios::binary) << "abc"; // 3 bytes: black
    EXPECT_EQ(ReadColourFile(folder.Path()), 0u);

    const std::string key(64, 'a');
    const std::string ls = folder.Path() + "/ls";
    // The old clear form is read, and the next save seals it.
    {
        // The clear form is 68 bytes: the account at 0, the password at 32 and the remember flag
        // at 64. Starting from zeros also ends both texts.
        std::string old(68, '\0');
        std::memcpy(old.data(), "player", 6);
        std::memcpy(old.data() + 32, "secret-pw", 9);
        old[64] = 1;
        std::ofstream(ls, std::ios::binary) << old;
    }
    auto login = ReadSavedLogin(ls, key);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->account, "player");
    EXPECT_EQ(login->password, "secret-pw");
    EXPECT_TRUE(login->remember);
    ASSERT_TRUE(WriteSavedLogin(ls, *login, key));
    // The file is read raw, since a round trip through ReadSavedLogin alone could not tell a
    // sealed password from a clear one.
    std::ifstream in(ls, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored.find("secret-pw"), std::string::npos);
    EXPECT_GT(stored.size(), 68u);
    login = ReadSavedLogin(ls, key);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->password, "secret-pw");
    EXPECT_FALSE(ReadSavedLogin(ls, std::string(64, 'b'))); // another key opens nothing
    // A key setting of another form (32 characters) seals too, and only it opens the file.
    const std::string setting = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(WriteSavedLogin(ls, *login, setting));
    EXPECT_EQ(ReadSavedLogin(ls, setting)->password, "secret-pw");
    EXPECT_FALSE(ReadSavedLogin(ls, key));
    EXPECT_FALSE(WriteSavedLogin(ls, *login, "")); // no key, nothing sealed
    // An account longer than 30 bytes keeps whole characters only, written or read.
    std::string chinese;
    // Each character is two bytes in GBK, so 15 of them after the "a" make 31 bytes. A plain cut
    // at 30 would split the last one; keeping whole characters leaves the "a" and 14 of them, 29
    // bytes.
    for (int i = 0; i < 15; ++i)
        chinese += platform::Utf8ToGbk("斗").value_or("");
    ASSERT_TRUE(WriteSavedLogin(ls, SavedLogin{"a" + chinese, "pw", true}, key));
    EXPECT_EQ(ReadSavedLogin(ls, key)->account, "a" + chinese.substr(0, 28));
    {
        std::string old(68, '\0');
        const std::string field = "a" + chinese; // 31 bytes and its end in the 32-byte field
        std::memcpy(old.data(), field.data(), field.size());
        std::ofstream(ls, std::ios::binary | std::ios::trunc) << old;
        EXPECT_EQ(ReadSavedLogin(ls, key)->account, "a" + chinese.substr(0, 28));
    }
    // Not remembered: 68 zero bytes.
    ASSERT_TRUE(WriteSavedLogin(ls, SavedLogin{"player", "pw", false}, key));
    login = ReadSavedLogin(ls, key);
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->remember);
    EXPECT_EQ(login->password, "");
}

// im.ini: the edition config folder's file (written by the local server) overrides the program
// folder's; one with count 0, or none, leaves the earlier one; nothing at all gives "" and 0.
TEST(MessengerFiles, ServerSettingOverride)
{
    testkit::TempFolder folder("messenger-im");
    const std::string program = folder.Path() + "/program.ini", config = folder.Path() + "/config.ini";
    std::ofstream(program) << "[server]\ncount=1\nip=" << std::string(40, '9') << "\nport=1111\n";
    std::ofstream(config) << "[server]\ncount=1\nip=127.0.0.1\nport=46000\n";
    std::string address;
    WORD port = 0;
    ReadServerSetting({program, config}, address, port);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, 46000);
    std::ofstream(config) << "[server]\ncount=0\nip=127.0.0.1\nport=46000\n";
    // The later file is turned down for its count of 0 and the third does not exist, so the first
    // file's values must stand.
    ReadServerSetting({program, config, folder.Path() + "/missing.ini"}, address, port);
    EXPECT_EQ(address, std::string(31, '9')); // cut to 31 characters
    EXPECT_EQ(port, 1111);
    // Both variables still hold the earlier result, so this also checks that the function clears
    // them when no file can be used.
    ReadServerSetting({folder.Path() + "/missing.ini"}, address, port);
    EXPECT_EQ(address, "");
    EXPECT_EQ(port, 0);
    // A port that does not fit 16 bits is not cut to one that does: that file is passed over.
    for (const char* bad : {"70000", "65536", "-1", "0"})
    {
        // Cut to 16 bits, 70000 would become 4464 and -1 would become 65535, both plausible ports.
        // The ip differs from the program file's, so the address check shows that the whole
        // section is skipped and not just its port.
        std::ofstream(config) << "[server]\ncount=1\nip=127.0.0.2\nport=" << bad << "\n";
        ReadServerSetting({program, config}, address, port);
        EXPECT_EQ(address, std::string(31, '9')) << bad;
        EXPECT_EQ(port, 1111) << bad;
    }
}
