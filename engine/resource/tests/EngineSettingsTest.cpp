// Where the settings file lives and how the engine reads and writes it.
#include "engine/resource/EngineSettings.h"

#include "engine/resource/tests/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

using engine::EngineSettings;
using engine::SettingsRoots;
using engine::testsupport::RecordingReporter;
using engine::testsupport::TempDir;

// Runs the settings object against real files in a fresh temp folder. A test names the ini file
// with SetFile, fills it through its own stream or through the Write calls, and compares what the
// reads return with what lies on disk. SetFile has to come first: without a file the reads give
// the caller's default and the writes do nothing.
class EngineSettingsTest : public ::testing::Test
{
protected:
    // In order: the base of the settings path, the folder holding cfg, and the program folder,
    // whose last level Cards ends the expected folder path.
    SettingsRoots Roots() const
    {
        return {dir.Folder() + "config", dir.Folder() + "work", dir.Folder() + "opt/Cards/"};
    }
    std::string FileText(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    TempDir dir;
    RecordingReporter reporter;
    EngineSettings settings{reporter};
};

TEST_F(EngineSettingsTest, PathIsBuiltBelowTheUserFolder)
{
    settings.SetFile("GameOption.ini", Roots());
    EXPECT_EQ(settings.Path(), dir.Folder() + "config/Corvessa/CorvessaGame/Cards/GameOption.ini");
    EXPECT_TRUE(std::filesystem::is_regular_file(settings.Path())) << "created empty";
    EXPECT_EQ(FileText(settings.Path()), "");

    dir.Write("work/cfg", "[PATH]\nFIRST_PATH=PelmoraData\nMAIN_PATH = PelmoraGame\n");
    settings.SetFile("GameOption.ini", Roots());
    EXPECT_EQ(settings.Path(), dir.Folder() + "config/PelmoraData/PelmoraGame/Cards/GameOption.ini");

    // Null and the empty name both clear the path; the file is set again in each round so that
    // there is something to clear.
    for (const char* cleared : {static_cast<const char*>(nullptr), ""})
    {
        settings.SetFile("GameOption.ini", Roots());
        settings.SetFile(cleared, Roots());
        EXPECT_FALSE(settings.HasFile());
        EXPECT_EQ(settings.Path(), "");
    }
}

TEST_F(EngineSettingsTest, FolderNamesFromCfgMustBeSingleLevels)
{
    const char* refused[] = {"../../outside", "a/b", "a\\b", "..", ""};
    // MAIN_PATH stays valid throughout, so the expected config/Corvessa/Main shows that a refused
    // name falls back on its own without spoiling the other.
    for (const char* value : refused)
    {
        SCOPED_TRACE(value);
        dir.Write("work/cfg", std::string("[PATH]\nFIRST_PATH=") + value + "\nMAIN_PATH=Main\n");
        settings.SetFile("x.ini", Roots());
        EXPECT_EQ(settings.Path(), dir.Folder() + "config/Corvessa/Main/Cards/x.ini");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "outside"));
}

TEST_F(EngineSettingsTest, ReadsFallBackAndConvertAsTheEngineDid)
{
    EXPECT_EQ(settings.ReadInt("Game", "Speed", 7), 7) << "no settings file";
    EXPECT_STREQ(settings.ReadString("Game", "Name", "def"), "def");
    settings.WriteInt("Game", "Speed", 3); // nothing without a file

    settings.SetFile("GameOption.ini", Roots());
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the first read.
    std::ofstream(settings.Path()) << "[game]\nspeed=abc\nlevel= 42xyz\nempty=\nratio=2.5\nbad=x1\n"
                                   << "long=" << std::string(300, 'a') << "\n";
    struct IntCase
    {
        const char* key;
        int expected;
    };
    // Text that is no number gives 0, not the default 9; " 42xyz" gives 42, its leading digits. An
    // empty value counts as missing.
    for (const IntCase& c :
         {IntCase{"Speed", 0}, IntCase{"LEVEL", 42}, IntCase{"empty", 9}, IntCase{"missing", 9}})
    {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(settings.ReadInt("Game", c.key, 9), c.expected);
    }
    EXPECT_FLOAT_EQ(settings.ReadFloat("Game", "ratio", 1.0f), 2.5f);
    EXPECT_FLOAT_EQ(settings.ReadFloat("Game", "bad", 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(settings.ReadFloat("Game", "empty", 1.5f), 1.5f);
    EXPECT_STREQ(settings.ReadString("Game", "missing", "fallback"), "fallback");
    // Strings are cut at 255 characters, so 45 of the 300 written are lost.
    EXPECT_EQ(std::string(settings.ReadString("Game", "long", "")), std::string(255, 'a'));
    EXPECT_STREQ(settings.ReadString(nullptr, "x", "d"), "d");
}

TEST_F(EngineSettingsTest, WritesKeepTheFileAndLogTheText)
{
    settings.SetFile("GameOption.ini", Roots());
    std::ofstream(settings.Path()) << "; kept comment\n[Game]\nSpeed=1\n";
    settings.WriteInt("Game", "Speed", -5);
    settings.WriteFloat("Game", "Ratio", 1.5f);
    settings.WriteString("Sound", "Name", "abc");
    // Speed is replaced in place, Ratio goes to the end of its section and the new section to the
    // end of the file.
    EXPECT_EQ(FileText(settings.Path()),
              "; kept comment\n[Game]\nSpeed=-5\nRatio=1.500000\n[Sound]\nName=abc\n");
    EXPECT_EQ(settings.ReadInt("game", "speed", 0), -5);
    EXPECT_NE(reporter.AllText().find(settings.Path() + ": 1.500000"), std::string::npos);
    EXPECT_NE(reporter.AllText().find(settings.Path() + ": abc"), std::string::npos);

    // A null value removes the key and a null key the whole section, so both reads end at their
    // defaults.
    settings.WriteString("Sound", "Name", nullptr);
    EXPECT_STREQ(settings.ReadString("Sound", "Name", "gone"), "gone");
    settings.WriteString("Game", nullptr, nullptr);
    EXPECT_EQ(settings.ReadInt("Game", "Speed", 77), 77);
}

} // namespace
