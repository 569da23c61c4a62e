// The launcher's command line and the start record it gives the room.
#include "localserver/launcher/LaunchOptions.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using launcher::FillStartInfo;
using launcher::LaunchOptions;
using launcher::ParseLaunchOptions;

// Each row is one command line that must give no options and leave a text in `error`. The rows
// about other options carry the valid `--port 5`, so that the named mistake is what gets them
// refused.
TEST(LaunchOptions, RefusesWhatTheRoomCouldNotUse)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"no port", {"--user", "5"}},
        {"port zero", {"--port", "0"}},
        {"port too large", {"--port", "65536"}},
        {"port with text", {"--port", "80x"}},
        {"negative user", {"--port", "5", "--user", "-1"}},
        {"user in the computer players' range", {"--port", "5", "--user", "4026531840"}},
        {"game in a folder", {"--port", "5", "--game", "../land"}},
        {"game named dot-dot", {"--port", "5", "--game", ".."}},
        {"size without x", {"--port", "5", "--size", "800"}},
        {"size too small", {"--port", "5", "--size", "100x100"}},
        {"unknown option", {"--port", "5", "--colour", "red"}},
        {"option without value", {"--port"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A fresh text for each row, or the message left by an earlier row would satisfy the check
        // that `error` is not empty.
        std::string error;
        EXPECT_FALSE(ParseLaunchOptions(row.args, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(LaunchOptions, FillsTheStartRecordInCodePage936)
{
    std::string error;
    const auto options = ParseLaunchOptions(
        {"--port", "4567", "--user", "30002", "--room", "新手房", "--size", "1280x800"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->width, 1280);
    EXPECT_EQ(options->height, 800);

    room::tagRoomStartInfo info;
    ASSERT_TRUE(FillStartInfo(*options, info, error)) << error;
    EXPECT_EQ(info.roomServer1.port, 4567);
    EXPECT_STREQ(info.roomServer1.host, "127.0.0.1");
    EXPECT_EQ(info.roomServer2.port, 0) << "no second server";
    EXPECT_EQ(info.userId, 30002u);
    EXPECT_STREQ(info.exeName, "land");
    EXPECT_EQ(std::string(info.roomName), *platform::Utf8ToGbk("新手房"));
    EXPECT_EQ(std::string(info.gameName), *platform::Utf8ToGbk("斗地主"));
    EXPECT_EQ(info.sink, nullptr);
    EXPECT_EQ(info.lobby, nullptr);
}

// The options are built by hand, without the parser, so the refusal must come from FillStartInfo
// itself. Both have a port set, which leaves the over-long ticket or the unconvertible room name
// as the reason.
TEST(LaunchOptions, TextsThatDoNotFitTheirFieldsAreRefused)
{
    LaunchOptions tooLongTicket;
    tooLongTicket.port = 1;
    tooLongTicket.logonText = std::string(33, 'a');
    LaunchOptions notGbk;
    notGbk.port = 1;
    notGbk.roomName = "\xF0\x9F\x83\x8F"; // a playing-card character code page 936 lacks
    for (const LaunchOptions* options : {&tooLongTicket, &notGbk})
    {
        room::tagRoomStartInfo info;
        std::string error;
        EXPECT_FALSE(FillStartInfo(*options, info, error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
