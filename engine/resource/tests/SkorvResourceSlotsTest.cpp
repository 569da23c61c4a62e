// The resource slots of the engine object, through the Skorv interface on the recording
// backends: packs and reads, errors, the settings state, random numbers.
#include "engine/resource/tests/ResourceTestSupport.h"
#include "engine/tests/EngineFixture.h"

#include <cstdlib>
#include <cstring>

namespace
{

using engine::testsupport::RunZip;
using engine::testsupport::TempDir;

// Reaches packs, settings, random numbers and file searches through m_engine, as a program using
// the interface would, and not through the classes behind it. Pack builds a zip in the temp folder
// and returns its absolute path for MountPack; Read fetches a resource and hands the block back to
// the engine. The tests then check what outlasts a single call: the error text, the mounted packs,
// the settings file and an open search.
class SkorvResourceSlotsTest : public engine::testing::EngineTest
{
protected:
    std::string Pack(const std::string& name, const std::string& entry, const std::string& content,
                     const std::vector<std::string>& options = {})
    {
        dir.Write("src/" + name + "/" + entry, content);
        std::vector<std::string> args = options;
        args.push_back("../../" + name + ".zip");
        args.push_back(entry);
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this function
        // returns a string.
        EXPECT_TRUE(RunZip(dir.Path() / "src" / name, args));
        return dir.Folder() + name + ".zip";
    }
    std::string Read(const std::string& name)
    {
        DWORD size = 0;
        void* data = m_engine->ReadResource(name.c_str(), &size);
        if (!data)
            return "<none>";
        // The text is copied out before the block goes back to the engine; a null result has
        // nothing to free.
        std::string text(static_cast<const char*>(data), size);
        m_engine->FreeResourceBuffer(data);
        return text;
    }

    TempDir dir;
};

TEST_F(SkorvResourceSlotsTest, PacksComeBeforeDiskAndAWrongPasswordFailsTheRead)
{
    dir.Write("disk.txt", "disk");
    const std::string open = Pack("open", "card/a.txt", "open pack");
    const std::string locked = Pack("locked", "card/a.txt", "locked pack", {"-P", "pw-123"});
    ASSERT_TRUE(m_engine->MountPack(open.c_str(), nullptr));
    EXPECT_EQ(Read("Card\\A.TXT"), "open pack");
    ASSERT_TRUE(m_engine->MountPack(locked.c_str(), "wrong"));
    // The duplicate check goes by the pack and not the password, so even the right password is
    // refused until the pack is unmounted.
    EXPECT_FALSE(m_engine->MountPack(locked.c_str(), "pw-123")) << "already mounted";
    EXPECT_EQ(Read("card/a.txt"), "<none>") << "the newest pack holds the entry and refuses it";
    EXPECT_STREQ(m_engine->GetErrorText(), "Can't load resource: card/a.txt");
    m_engine->UnmountPack(locked.c_str());
    EXPECT_EQ(Read("card/a.txt"), "open pack");
    EXPECT_EQ(Read(dir.Folder() + "disk.txt"), "disk");

    // The size pointer may be null when the caller does not want the size.
    EXPECT_EQ(m_engine->ReadResource("missing.txt", nullptr), nullptr);
    m_engine->FreeResourceBuffer(nullptr);
    EXPECT_STREQ(m_engine->ResolvePath("a\\b.png"), (m_impl->ProgramFolder() + "a/b.png").c_str());
}

TEST_F(SkorvResourceSlotsTest, TheLastReleaseUnmountsEveryPack)
{
    const std::string pack = Pack("p", "x.txt", "x");
    ASSERT_TRUE(m_engine->MountPack(pack.c_str(), nullptr));
    m_engine->Release();
    m_engine = SkorvCreate(ENGINE_VERSION);
    ASSERT_NE(m_engine, nullptr);
    // A pack that is still mounted would be refused here, so success shows that the list was
    // emptied.
    EXPECT_TRUE(m_engine->MountPack(pack.c_str(), nullptr)) << "a new engine starts without packs";
}

TEST_F(SkorvResourceSlotsTest, SettingsFileStateAndIniSlots)
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer from getenv; afterwards old only tells
    // whether the variable was set at all.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", (dir.Folder() + "config").c_str(), 1);

    EXPECT_EQ(m_engine->GetStringState(ES_SETTINGS_FILE), nullptr);
    EXPECT_EQ(m_engine->ReadIniInt("Game", "Speed", 4), 4);
    m_engine->SetStringState(ES_SETTINGS_FILE, "GameOption.ini");
    const char* path = m_engine->GetStringState(ES_SETTINGS_FILE);
    ASSERT_NE(path, nullptr);
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the path open.
    EXPECT_EQ(std::string(path).rfind(dir.Folder() + "config/Corvessa/CorvessaGame/", 0), 0u) << path;
    m_engine->WriteIniInt("Game", "Speed", 9);
    m_engine->WriteIniString("Game", "Name", "abc");
    EXPECT_EQ(m_engine->ReadIniInt("GAME", "speed", 4), 9);
    EXPECT_STREQ(m_engine->ReadIniString("Game", "Name", ""), "abc");
    m_engine->SetStringState(ES_SETTINGS_FILE, nullptr);
    EXPECT_EQ(m_engine->GetStringState(ES_SETTINGS_FILE), nullptr);
    // The file still holds Speed=9, but with the state cleared the default is returned.
    EXPECT_EQ(m_engine->ReadIniInt("Game", "Speed", 4), 4);

    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SkorvResourceSlotsTest, RandomNumbersFollowTheSeed)
{
    m_engine->SeedRandom(12345);
    // The first state is 12345 * 214013 + 2531011 = 2644521496; xor with itself shifted right by
    // 15 (80704) gives 2644576600, and modulo 100 that is 0.
    const int expected[] = {0, 67, 40, 71, 76};
    for (int value : expected)
        EXPECT_EQ(m_engine->RandomInt(0, 99), value);
    EXPECT_EQ(m_engine->RandomInt(1, 1), 1);
    const float f = m_engine->RandomFloat(2.0f, 3.0f);
    EXPECT_GE(f, 2.0f);
    EXPECT_LE(f, 3.0f);
}

TEST_F(SkorvResourceSlotsTest, FileSearchEndsAtShutdown)
{
    dir.Write("f/a.txt", "");
    dir.Write("f/b.txt", "");
    Initiate();
    // Only the first of two matches is taken, so the null after Shutdown means the search was
    // closed, not used up.
    EXPECT_STREQ(m_engine->FindFile((dir.Folder() + "f/*.txt").c_str()), "a.txt");
    m_engine->Shutdown();
    EXPECT_EQ(m_engine->FindFile(nullptr), nullptr);
}

} // namespace
