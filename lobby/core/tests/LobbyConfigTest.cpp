// lobbyconfig.xml, cfg, lobbylog, the data folders and the XML reading limits.
#include "lobby/core/LobbyConfig.h"
#include "lobby/core/LobbyPaths.h"
#include "lobby/core/XmlRead.h"
#include "platform/XmlRead.h"
#include "platform/IniFile.h"

#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace
{

// Binary mode leaves the bytes as they are on disk. A file that can't be opened gives an empty
// string, so a later search in it finds nothing.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mask drops the file type bits that stat puts beside the permissions. A failed stat gives 0,
// which matches neither 0600 nor 0700, so a missing file fails the mode checks below.
unsigned ModeOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Starts from a fresh config, so a key the body leaves out shows its default. The parse is checked
// with EXPECT because gtest's ASSERT macros need a function that returns void.
lobby::LobbyConfig Read(const std::string& body)
{
    lobby::LobbyConfig c;
    EXPECT_TRUE(lobby::ReadLobbyConfigText(c, "<config>" + body + "</config>"));
    return c;
}

// Feeds small bodies to the text reader and checks the fields a row is about. No file or cfg is
// involved, so the results come from the defaults and the reader's own rules.
TEST(LobbyConfig, ReadsKeysWithTheirRules)
{
    const lobby::LobbyConfig defaults;
    struct Row
    {
        const char* name;
        const char* body;
        void (*check)(const lobby::LobbyConfig&);
    };
    // The lambdas capture nothing, so they convert to plain function pointers and the rows can
    // stay a simple array.
    const Row rows[] = {
        {"skin only: first open", R"(<skin Hug="5"/>)",
         [](const lobby::LobbyConfig& c) { EXPECT_TRUE(c.firstOpen); }},
        {"netline without bFirstOpen: not first", R"(<netline value="1"/>)",
         [](const lobby::LobbyConfig& c) {
             // A netline element is enough to show that settings were stored before, while the
             // skin element of the row above is not. The missing bFirstOpen therefore doesn't
             // bring the first open back.
             EXPECT_FALSE(c.firstOpen);
             EXPECT_EQ(c.netLine, 1);
         }},
        {"bFirstOpen without a value reads 0", R"(<bFirstOpen/>)",
         [](const lobby::LobbyConfig& c) { EXPECT_FALSE(c.firstOpen); }},
        {"logged-on user: no guest tips, no flash page",
         R"(<guesttips value="1"/><bLogonUser value="1"/><bShowFlashPlayer value="1"/>)",
         [](const lobby::LobbyConfig& c) {
             // The log-on flag overrides the explicit 1 of both other keys. One of them stands
             // before bLogonUser and the other after it, so the order of the elements has no
             // influence.
             EXPECT_TRUE(c.logonUser);
             EXPECT_FALSE(c.guestTips);
             EXPECT_FALSE(c.showFlashPlayer);
         }},
        {"skin values clamped", R"(<skin Hug="-500" Saturation="250" Lightness="101" TextureID="4"/>)",
         [](const lobby::LobbyConfig& c) {
             // Values outside the range move to the nearest limit: -500 becomes -180, 250 becomes
             // 200 and 101 becomes 100. The texture 4 passes unchanged.
             EXPECT_EQ(c.skinHue, -180);
             EXPECT_EQ(c.skinSaturation, 200);
             EXPECT_EQ(c.skinLightness, 100);
             EXPECT_EQ(c.skinTexture, 4);
         }},
        {"net line out of range reads 2", R"(<netline value="7"/>)",
         [](const lobby::LobbyConfig& c) { EXPECT_EQ(c.netLine, 2); }},
        {"text reads 0", R"(<netline value="one"/><clostpane value="x"/>)",
         [](const lobby::LobbyConfig& c) {
             // Text that isn't a number counts as 0, and 0 is a valid net line, so the
             // out-of-range result 2 of the row above doesn't apply.
             EXPECT_EQ(c.netLine, 0);
             EXPECT_EQ(c.closePane, 0);
         }},
        {"first element with a value wins", R"(<bosskey value=""/><bosskey value="1140"/><bosskey value="9"/>)",
         [](const lobby::LobbyConfig& c) { EXPECT_EQ(c.bossKey, 1140); }},
        {"client id and text", R"(<client value="15"/><tnid value="8"/>)",
         [](const lobby::LobbyConfig& c) {
             // One client element fills both fields, the number and its text.
             EXPECT_EQ(c.clientId, 15);
             EXPECT_EQ(c.clientText, "15");
             EXPECT_EQ(c.tnid, 8);
         }},
        {"client text cut to 63 bytes", R"(<client value="1234567890123456789012345678901234567890123456789012345678901234567"/>)",
         [](const lobby::LobbyConfig& c) { EXPECT_EQ(c.clientText.size(), 63u); }},
        {"tips switched off", R"(<exittips value="0"/><guesttips value="0"/>)",
         [](const lobby::LobbyConfig& c) {
             EXPECT_FALSE(c.exitTips);
             EXPECT_FALSE(c.guestTips);
             EXPECT_FALSE(c.firstOpen);
         }},
    };
    for (const Row& row : rows)
    {
        // Failures inside a lambda report the lambda's line; the trace adds the name of the row.
        SCOPED_TRACE(row.name);
        row.check(Read(row.body));
    }
    (void)defaults;
}

// Reading on top of existing values must not reset them when there is nothing usable to read,
// neither with no file at all nor with one that breaks off.
TEST(LobbyConfig, MissingOrBrokenFilesKeepTheValues)
{
    testkit::TempFolder folder("lobbycfg");
    // The program folder holds no cfg and the user folder is empty, so the web log-on and debug
    // values checked at the end are the defaults.
    lobby::CClientConfig cfg("", folder.Path());
    lobby::LobbyConfig c;
    c.netLine = 1;
    lobby::ReadLobbyConfig(c, cfg, folder.Path());
    EXPECT_EQ(c.netLine, 1);
    // The elements are left open, so parsing fails after the netline was already seen. Its 0 must
    // not reach the config, which still has to hold the 1 set above.
    ASSERT_TRUE(folder.Write("lobbyconfig.xml", "<config><netline value=\"0\">"));
    lobby::ReadLobbyConfig(c, cfg, folder.Path());
    EXPECT_EQ(c.netLine, 1);
    EXPECT_TRUE(c.webLogon) << "IIS defaults to 1";
    EXPECT_FALSE(c.debug);
}

// Writes into an empty folder, checks the raw elements, then reads the file back into a second
// config. The raw check fixes names and order, which the read alone would not show.
TEST(LobbyConfig, NewFileHasTheStoredKeysInOrderAndMode0600)
{
    testkit::TempFolder folder("lobbycfg");
    lobby::LobbyConfig c;
    c.netLine = 1;
    c.logonUser = true; // switches guest tips off when written
    c.skinHue = -20;
    ASSERT_TRUE(lobby::WriteLobbyConfig(c, folder.Path()));
    // Writing also changes the caller's config: with a logged-on user the guest tips are off in c
    // itself, not just in the file.
    EXPECT_FALSE(c.guestTips);
    const std::string path = folder / "lobbyconfig.xml";
    EXPECT_EQ(ModeOf(path), 0600u);
    TiXmlDocument doc;
    std::string error;
    ASSERT_TRUE(platform::LoadXmlFile(doc, path, TIXML_ENCODING_LEGACY, error)) << error;
    // Joining the names into one string lets a single comparison check which elements exist, their
    // order and that none appears twice.
    std::string names;
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
        names += std::string(e->Value()) + " ";
    EXPECT_STREQ(doc.RootElement()->Value(), "config");
    // The left tab bar's mark comes last: it writes only into an element that is there.
    EXPECT_EQ(names, "netline bosskey clostpane exittips guesttips bLogonUser bShowFlashPlayer tnid skin LobbyTips ");

    lobby::LobbyConfig back;
    lobby::ReadLobbyConfig(back, lobby::CClientConfig("", ""), folder.Path());
    EXPECT_EQ(back.netLine, 1);
    EXPECT_EQ(back.bossKey, 635);
    EXPECT_TRUE(back.logonUser);
    EXPECT_FALSE(back.guestTips);
    EXPECT_EQ(back.skinHue, -20);
    EXPECT_EQ(back.skinSaturation, 100);
    EXPECT_FALSE(back.firstOpen) << "a written file is no first open";
}

// Writing merges into the document on disk: known keys are set in place, missing ones are added,
// and content the config doesn't know survives.
TEST(LobbyConfig, ExistingFileKeepsItsOtherContent)
{
    testkit::TempFolder folder("lobbycfg");
    // Two netline elements are there on purpose. The reader takes the first one with a value, so
    // that is the one the write has to change.
    ASSERT_TRUE(folder.Write("lobbyconfig.xml", R"(<config><other keep="1"/><netline value="0"/><netline value="1"/>)"
                                                R"(<client value="15"/><skin Hug="3" Extra="x"/></config>)"));
    ::chmod((folder / "lobbyconfig.xml").c_str(), 0644);
    lobby::LobbyConfig c;
    c.netLine = 2;
    c.skinHue = 40;
    c.firstOpen = false;
    ASSERT_TRUE(lobby::WriteLobbyConfig(c, folder.Path()));
    const std::string path = folder / "lobbyconfig.xml";
    // The file was widened to 0644 before the write, so 0600 shows that rewriting an existing file
    // tightens its mode too.
    EXPECT_EQ(ModeOf(path), 0600u);
    const std::string text = ReadAll(path);
    // The searched texts stop before the end of the tag, so the spacing the XML writer puts there
    // doesn't matter.
    EXPECT_NE(text.find("<other keep=\"1\""), std::string::npos) << text;
    // The config was given no client id, so the 15 can only be left over from the old file.
    EXPECT_NE(text.find("<client value=\"15\""), std::string::npos) << text;
    // The skin element is updated rather than replaced: Hug changes from 3 to 40 while the unknown
    // attribute stays.
    EXPECT_NE(text.find("Extra=\"x\""), std::string::npos) << text;
    EXPECT_NE(text.find("<netline value=\"2\""), std::string::npos) << "the first netline is set";
    EXPECT_NE(text.find("<bFirstOpen value=\"0\""), std::string::npos) << "missing keys are added";
    EXPECT_NE(text.find("Hug=\"40\""), std::string::npos);
    EXPECT_NE(text.find("<LobbyTips value=\"1\""), std::string::npos) << "the tab bar's mark is added";

    // A mark the tab bar cleared stays cleared.
    ASSERT_TRUE(folder.Write("lobbyconfig.xml", R"(<config><LobbyTips value="0"/></config>)"));
    ASSERT_TRUE(lobby::WriteLobbyConfig(c, folder.Path()));
    const std::string again = ReadAll(path);
    EXPECT_NE(again.find("<LobbyTips value=\"0\""), std::string::npos) << again;
    // The second search starts one character after the first hit. Finding nothing there means the
    // write did not add a second mark beside the cleared one.
    EXPECT_EQ(again.find("LobbyTips", again.find("LobbyTips") + 1), std::string::npos) << "one element";
}

TEST(LobbyConfig, AFileThatCannotBeWrittenLeavesTheOldOne)
{
    testkit::TempFolder folder("lobbycfg");
    // Writing a file below that name turns lobbyconfig.xml into a folder that isn't empty, so a
    // file can neither be opened for writing there nor be renamed over it.
    ASSERT_TRUE(folder.Write("lobbyconfig.xml/inside", "x")); // a folder where the file should be
    lobby::LobbyConfig c;
    EXPECT_FALSE(lobby::WriteLobbyConfig(c, folder.Path()));
    // The write doesn't create a missing target folder; it reports failure.
    EXPECT_FALSE(lobby::WriteLobbyConfig(c, folder / "no-such-folder"));
}

// The two cfg files overlap in startname and boldurl, while the other keys stand in one file
// alone. A lookup that picked a whole file instead of going key by key would lose values from the
// other.
TEST(ClientConfig, UserFileFirstKeyByKeyThenTheProgramFolder)
{
    testkit::TempFolder user("cfguser"), program("cfgprog");
    ASSERT_TRUE(program.Write("cfg", "[system]\ndebug=1\n[logon]\nIIS=0\n[init]\nboldurl=1\nstartname=prog\n"));
    ASSERT_TRUE(user.Write("cfg", "[init]\nstartname=mine\nboldurl=\n[web]\nCheckText=UserCheck\n"));
    const lobby::CClientConfig cfg(user.Path(), program.Path());
    lobby::LobbyConfig c;
    // The user folder has no lobbyconfig.xml, and the cfg values must arrive all the same.
    lobby::ReadLobbyConfig(c, cfg, user.Path());
    lobby::ReadClientSettings(c, cfg);
    EXPECT_TRUE(c.debug);
    EXPECT_FALSE(c.webLogon);
    EXPECT_EQ(c.startName, "mine");
    EXPECT_EQ(c.boldUrl, 1) << "an empty user value falls through to the program folder";
    EXPECT_EQ(c.checkText, "UserCheck");

    // c still holds "UserCheck" here. The program cfg has no such key, so the read has to put the
    // built-in text back instead of keeping the old one.
    const lobby::CClientConfig programOnly("", program.Path());
    lobby::ReadClientSettings(c, programOnly);
    EXPECT_EQ(c.checkText, "CorvessaLobbyCheck1");

    // The same cfg object answers differently once the user's file exists, so the path is decided
    // at the call and not in the constructor. ProgramFile ignores the user folder and returns a
    // path even though the file isn't there.
    EXPECT_EQ(cfg.UrlConfigPath(), program / "urlconfig.xml");
    ASSERT_TRUE(user.Write("urlconfig.xml", "<urlconfig/>"));
    EXPECT_EQ(cfg.UrlConfigPath(), user / "urlconfig.xml");
    EXPECT_EQ(cfg.ProgramFile("APPDATA.bin"), program / "APPDATA.bin");
}

// A missing IIS key leaves the web log-on at 1, as tested above, so the false here means that the
// 2 was read and counted as off.
TEST(ClientConfig, DebugCountsOnlyAsOne)
{
    testkit::TempFolder program("cfgprog");
    ASSERT_TRUE(program.Write("cfg", "[system]\ndebug=2\n[logon]\nIIS=2\n"));
    lobby::LobbyConfig c;
    lobby::ReadLobbyConfig(c, lobby::CClientConfig("", program.Path()), program.Path());
    EXPECT_FALSE(c.debug);
    EXPECT_FALSE(c.webLogon);
}

TEST(LobbyLog, WritesTheLastLogonTime)
{
    testkit::TempFolder folder("lobbylog");
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so month 11 is written as 12. The single-digit
    // day, hour, minute and second check the padding with zeros.
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 4;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    ASSERT_TRUE(lobby::WriteLastLogonTime(folder.Path(), when));
    EXPECT_EQ(platform::ProfileGetString(folder / "lobbylog", "system", "lasttime", ""), "2026-12-04 09:05:07");
    EXPECT_EQ(ModeOf(folder / "lobbylog"), 0600u);
}

TEST(LobbyFolders, OneEditionFolderForRoamingLocalAndCommonMadePrivate)
{
    testkit::TempFolder home("lobbyhome");
    // Moves the data root into the temporary folder, so the folders are created there and not in
    // the real data folder of whoever runs the test.
    testkit::ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
    const lobby::LobbyFolders f = lobby::LobbyFoldersOf();
    EXPECT_EQ(f.roaming, home / "data/Corvessa/CorvessaGame");
    EXPECT_EQ(f.local, f.roaming);
    EXPECT_EQ(f.common, f.roaming);
    EXPECT_EQ(f.editionData, home / "data/PelmoraData/PelmoraGame");
    EXPECT_EQ(f.download, home / "data/Corvessa/CorvessaGame/Download");
    ASSERT_TRUE(lobby::CreateLobbyFolders(f));
    EXPECT_EQ(ModeOf(f.roaming), 0700u);
    EXPECT_EQ(ModeOf(f.editionData), 0700u);
    EXPECT_EQ(ModeOf(f.download), 0700u);

    // A regular file can't have children, so creating a folder below it fails whatever rights the
    // user has. Removing permissions would not stop root.
    ASSERT_TRUE(home.Write("file", "x"));
    lobby::LobbyFolders blocked = f;
    blocked.download = home / "file/Download";
    std::vector<std::string> told;
    EXPECT_FALSE(lobby::CreateLobbyFolders(blocked, &told));
    EXPECT_TRUE(told.empty()) << "the download folder is only logged";

    // The folders the user is told of, by their names; one folder shared by several names is
    // told once, under the first.
    const struct
    {
        // The paths given to the three folders, then the names expected in the report, in the
        // order roaming, local, common.
        std::string roaming, local, common;
        std::vector<std::string> names;
    } cases[] = {
        {home / "file/a", home / "file/a", home / "file/a", {"CSIDL_APPDATA"}},
        {home / "data/ok", home / "file/b", home / "file/c", {"CSIDL_LOCAL_APPDATA", "CSIDL_COMMON_APPDATA"}},
        {home / "data/ok", home / "data/ok", home / "file/c", {"CSIDL_COMMON_APPDATA"}},
    };
    for (const auto& c : cases)
    {
        // The copy keeps the working edition and download folders, so a failure comes from one of
        // the three paths replaced below. With all three blocked at the same path, one name is
        // expected; with two different blocked paths, two.
        lobby::LobbyFolders some = f;
        some.roaming = c.roaming;
        some.local = c.local;
        some.common = c.common;
        // Emptied before the call, so the comparison sees the names of this case alone.
        told.clear();
        EXPECT_FALSE(lobby::CreateLobbyFolders(some, &told));
        EXPECT_EQ(told, c.names) << c.roaming << " " << c.local << " " << c.common;
    }
    EXPECT_EQ(lobby::FolderFailureText("CSIDL_APPDATA"), "目录创建失败！CSIDL_APPDATA");
}

TEST(LobbyXml, DeepOrOversizedFilesAreRefusedBeforeParsing)
{
    // The parser descends one call level per nested element, so 20000 open tags could use up the
    // stack. The refusal has to come before the parser sees them.
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<a>";
    lobby::LobbyConfig c;
    c.netLine = 1;
    EXPECT_FALSE(lobby::ReadLobbyConfigText(c, "<config><netline value=\"0\"/>" + deep)) << "no stack overflow";
    // This document is well formed, so its size is the only reason to refuse it: 37 bytes of
    // elements plus spaces up to the full limit.
    EXPECT_FALSE(lobby::ReadLobbyConfigText(c, "<config><netline value=\"0\"/></config>" +
                                                   std::string(lobby::kMaxXmlFileSize, ' ')));
    // Both refused texts carry a netline of 0, so the remaining 1 shows that nothing was taken
    // from them.
    EXPECT_EQ(c.netLine, 1);
}

} // namespace
