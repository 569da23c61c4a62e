// Resource scripts: parsing, inheritance, messages, lazy creation, groups and includes.
#include "gui/ResManager.h"
#include "gui/ParticleEmitter.h"
#include "gui/SpriteAnimation.h"
#include "gui/TextTable.h"
#include "gui/WarpMesh.h"
#include "gui/tests/RecordingEngine.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Count(const std::string& haystack, const std::string& needle)
{
    int n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

// Each test makes its ResManager as a local, so the manager is gone before the fixture's members
// are. m_dir is declared after m_engine and therefore destroyed first, while the engine still
// runs.
class ResManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on an engine
        // that did not start.
        ASSERT_TRUE(m_engine.Initiated());
        // The log gets its own file in the scratch folder, so Log() returns only what was written
        // since this call.
        m_engine.LogTo(m_dir.Path("engine.log"));
        m_texture = m_dir.WriteBytes("t.bmp", MakeBmp(64, 64));
    }
    // Writes a script whose lines use $T for the texture path, and returns its path.
    std::string Script(const std::string& name, std::string text)
    {
        for (std::size_t at = text.find("$T"); at != std::string::npos; at = text.find("$T"))
            text.replace(at, 2, m_texture);
        return m_dir.Write(name, text);
    }
    // Log lines after "<script>, " for messages of a script.
    std::string Log() const { return m_engine.ReadLog(); }

    RecordingEngine m_engine;
    ScratchDir m_dir{"res"};
    std::string m_texture; // absolute path of a 64 x 64 image
};

// b takes over the texture, rectangle, hotspot and group of a, and its own block then changes the
// colour. Name and handle stay its own, so the two sprites are made separately.
TEST_F(ResManagerTest, InheritanceCopiesEverythingButNameAndHandle)
{
    const std::string path =
        Script("a.res", "Sprite a { texture = $T rect = 0, 0, 32, 32 resgroup = 3 hotspot = 4, 5 }\n"
                        "Sprite b : a { color = FF0000FF }\n");
    ResManager rm(path.c_str());
    const ResDesc* b = rm.FindDesc(RES_SPRITE, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_params.textureName, m_texture);
    EXPECT_EQ(b->m_params.rectW, 32);
    EXPECT_EQ(b->GetGroup(), 3);
    EXPECT_EQ(b->m_params.color, 0xFF0000FFu);
    EXPECT_EQ(b->GetHandle(), 0u); // nothing made before the first use
    // The first lookup makes the sprite and, through it, the texture it names.
    SkorvSprite* s = rm.FindSprite("b");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetTint(2), 0xFF0000FFu);
    // 32 comes from the inherited rectangle; the image itself is 64 pixels wide.
    EXPECT_EQ(s->GetWidth(), 32);
    EXPECT_NE(s->GetTexture(), 0u);
    float ax = 0, ay = 0;
    s->GetAnchor(&ax, &ay);
    EXPECT_EQ(ax, 4);
    EXPECT_EQ(ay, 5);
    EXPECT_EQ(rm.FindSprite("b"), s); // made once
    EXPECT_EQ(rm.FindSprite("nope"), nullptr);
    // The file named by the sprite became a texture resource of the sprite's group.
    const ResDesc* tex = rm.FindDesc(RES_TEXTURE, m_texture.c_str());
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->GetGroup(), 3);
    // The lookup of "nope" returned null without writing to the log, and neither did the
    // inheritance.
    EXPECT_TRUE(Log().empty());
}

// Each script has one fault and must log one message, with the path, the line of the offending
// token and the token itself.
TEST_F(ResManagerTest, MessagesQuoteTheTokenWithScriptAndLine)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"unknown", "\n\nfoo", "line 3: Unknown resource keyword 'foo'."},
        {"duplicate", "Sprite a {}\nSprite a { color = 0 }",
         "line 2: Resource 'a' is already defined for this type."},
        {"no base", "Sprite a : zz {}", "line 1: Base resource 'zz' is not defined."},
        {"no brace", "Sprite a color", "line 1: Illegal resource syntax, 'color' found; '{' expected."},
        {"eof", "Sprite a { color = FF00FF00", "line 1: Missing '}' before '<EOF>'."},
        {"next resource", "Sprite a { \nTexture t {}", "line 2: Missing '}' before 'Texture'."},
        {"unsupported", "Sprite a { fps = 10 zorder = 0.25 }",
         "line 1: Unsupported resource parameter 'fps'."},
        {"split colour", "Sprite a { color = 00FF0000 }", "line 1: Unsupported resource parameter '0000'."},
        {"bad value", "Sprite a { blendmode = LOOP }", "line 1: Unsupported value 'LOOP'."},
        {"include missing", "Include nothere.res", "line 1: Script 'nothere.res' not found."},
        {"format text", "%s%n%s {}", "line 1: Unknown resource keyword '%s%n%s'."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new log file for each case, so the count below does not include messages of earlier
        // cases.
        m_engine.LogTo(m_dir.Path(std::string(c.name) + ".log"));
        const std::string path = Script(std::string(c.name) + ".res", c.text);
        // The constructor reads the whole script, so the log can be checked right after it.
        ResManager rm(path.c_str());
        const std::string log = Log();
        EXPECT_EQ(Count(log, ", line "), 1) << log;
        EXPECT_NE(log.find(path + ", " + c.message + "\n"), std::string::npos) << log;
    }
}

TEST_F(ResManagerTest, ParameterValues)
{
    const std::string path =
        Script("v.res", "; just a comment\n"
                        "Sprite s { blendmode = COLORADD, ALPHAADD, ZWRITE flip = true, false }\n"
                        "Animation an { mode = REVERSE, NOLOOP frames = 6 fps = 10 }\n"
                        "Sprite defaults {}\n"
                        "Target tg { size = 64, 32 zbuffer = true }\n"
                        "Music m { filename = x.mod amplify = 80 }\n"
                        "Distortion d { mesh = 4, 3 }\n"
                        "Font f { scale = 2 proportion = 0.5 tracking = 1 spacing = 3 rotation = 0.1 }\n"
                        "Particle p { filename = p.psi sprite = s }\n"
                        "Spritely {}\n");
    ResManager rm(path.c_str());
    // The test never writes x.mod or p.psi, and still there is no message: loading a script only
    // records file names, and the files are not opened before the first use.
    EXPECT_TRUE(Log().empty());
    // 5 is 4 + 1. The bit worth 2, which the sprite without parameters has below, is gone, so the
    // constants can clear bits as well as set them.
    EXPECT_EQ(rm.FindDesc(RES_SPRITE, "s")->m_params.blend, 5);
    EXPECT_TRUE(rm.FindDesc(RES_SPRITE, "s")->m_params.flipX);
    EXPECT_EQ(rm.FindDesc(RES_ANIMATION, "an")->m_params.mode, 1);
    EXPECT_EQ(rm.FindDesc(RES_ANIMATION, "an")->m_params.frames, 6);
    // An empty block is legal and leaves the default values in place.
    const ResParams& d = rm.FindDesc(RES_SPRITE, "defaults")->m_params;
    EXPECT_EQ(d.blend, 2);
    EXPECT_EQ(d.color, 0xFFFFFFFFu);
    EXPECT_EQ(d.z, 0.5f);
    EXPECT_EQ(rm.FindDesc(RES_TARGET, "tg")->m_params.height, 32);
    EXPECT_EQ(rm.FindDesc(RES_MUSIC, "m")->m_params.amplify, 80);
    EXPECT_EQ(rm.FindDesc(RES_DISTORT, "d")->m_params.rows, 3);
    EXPECT_EQ(rm.FindDesc(RES_FONT, "f")->m_params.spacing, 3);
    EXPECT_EQ(rm.FindDesc(RES_PARTICLE, "p")->m_params.spriteName, "s");
    EXPECT_NE(rm.FindDesc(RES_SPRITE, "ly"), nullptr); // Spritely = the keyword Sprite and the name ly
    EXPECT_EQ(rm.CountDesc(RES_SCRIPT), 0u);           // scripts are forgotten after the load
    EXPECT_NE(rm.FindTarget("tg"), 0u);
    EXPECT_EQ(rm.FindTarget("unnamed"), 0u);
    WarpMesh* mesh = rm.FindWarpMesh("d");
    ASSERT_NE(mesh, nullptr);
    // The first number of mesh is the columns (4), the second the rows (3).
    EXPECT_EQ(mesh->GetColumns(), 4);
    SpriteAnimation* an = rm.FindAnimation("an");
    ASSERT_NE(an, nullptr);
    EXPECT_EQ(an->GetMode(), 1);
    // fps is turned into seconds per frame: 1 / 10 = 0.1.
    EXPECT_FLOAT_EQ(an->GetFrameTime(), 0.1f);
}

// Since scripts are forgotten after their load, the second AddScript does not count as an include
// cycle. The file is read again in full and its definitions are refused one by one.
TEST_F(ResManagerTest, AddingTheSameScriptTwiceKeepsTheFirstDefinitions)
{
    const std::string path = Script("twice.res", "Sprite a { color = 1 }\nTexture t { filename = $T }\n");
    ResManager rm(path.c_str());
    rm.AddScript(path.c_str());
    // One message for the sprite and one for the texture.
    EXPECT_EQ(Count(Log(), "is already defined for this type."), 2);
    EXPECT_EQ(rm.CountDesc(RES_SPRITE), 1u);
    EXPECT_EQ(rm.FindDesc(RES_SPRITE, "a")->m_params.color, 1u);
}

// a.res includes b.res, which names a.res again while that is still being read. The inner include
// is refused with a message, then the rest of b.res and the rest of a.res are read as usual.
TEST_F(ResManagerTest, IncludeCyclesStop)
{
    const std::string a = m_dir.Path("a.res");
    const std::string b = m_dir.Path("b.res");
    m_dir.Write("a.res", "Include " + b + "\nSprite fromA {}\n");
    m_dir.Write("b.res", "Include " + a + "\nSprite fromB {}\n");
    ResManager rm(a.c_str());
    EXPECT_NE(rm.FindDesc(RES_SPRITE, "fromA"), nullptr);
    EXPECT_NE(rm.FindDesc(RES_SPRITE, "fromB"), nullptr);
    // Compares the entire log, so the refused include must be its only message.
    EXPECT_EQ(Log(), b + ", line 1: Script '" + a + "' was loaded already.\n");
    // A script added from code has no including line, and the log already holds the cycle message,
    // so only the text of the new one is searched for.
    rm.AddScript("/no/such/script.res");
    EXPECT_NE(Log().find("Script '/no/such/script.res' not found."), std::string::npos);
}

TEST_F(ResManagerTest, LoadGroupStopsAtTheFirstFailure)
{
    const std::string path = Script("g.res", "Texture one { filename = $T resgroup = 1 }\n"
                                             "Texture missing { filename = /no/such.png resgroup = 1 }\n"
                                             "Texture three { filename = $T resgroup = 1 }\n"
                                             "Texture other { filename = $T resgroup = 2 }\n");
    ResManager rm(path.c_str());
    // Lists run newest first: three, missing (fails), one is never made.
    EXPECT_FALSE(rm.LoadGroup(1));
    EXPECT_NE(rm.FindDesc(RES_TEXTURE, "three")->GetHandle(), 0u);
    EXPECT_EQ(rm.FindDesc(RES_TEXTURE, "one")->GetHandle(), 0u);
    // The failure in group 1 has no effect on group 2.
    EXPECT_TRUE(rm.LoadGroup(2));
    // Drops the made texture but keeps the description, so the handle goes back to 0 and a later
    // lookup can make it again. FreeAll below removes the descriptions too.
    rm.FreeGroup(2);
    EXPECT_EQ(rm.FindDesc(RES_TEXTURE, "other")->GetHandle(), 0u);
    EXPECT_NE(rm.FindDesc(RES_TEXTURE, "three")->GetHandle(), 0u);
    EXPECT_NE(rm.FindTexture("other"), 0u); // made again on the next use
    rm.FreeAll();
    EXPECT_EQ(rm.CountDesc(RES_TEXTURE), 0u);
}

// A name without a description is tried as a file name. If the file loads, it is added as a
// resource under that name.
TEST_F(ResManagerTest, FindByFileNameAddsAResource)
{
    ResManager rm;
    EXPECT_EQ(rm.FindTexture("/no/such.bmp"), 0u);
    EXPECT_EQ(rm.CountDesc(RES_TEXTURE), 0u); // nothing added for a file that did not load
    // 4 is the group given to the resource that this call adds. The lookup without a group
    // afterwards finds the same texture and leaves the group at 4.
    const EngineTexture t = rm.FindTexture(m_texture.c_str(), 4);
    EXPECT_NE(t, 0u);
    EXPECT_EQ(rm.FindTexture(m_texture.c_str()), t);
    EXPECT_EQ(rm.FindDesc(RES_TEXTURE, m_texture.c_str())->GetGroup(), 4);
    const std::string raw = m_dir.Write("raw.bin", "abc");
    const char* data = static_cast<const char*>(rm.FindRawData(raw.c_str()));
    ASSERT_NE(data, nullptr);
    // The length is given explicitly, so the check does not rely on a NUL after the data.
    EXPECT_EQ(std::string(data, 3), "abc");

    const std::string table = m_dir.Write("s.txt", "[STRINGTABLE]\nhi = \"there\"\n");
    TextTable* tt = rm.FindTextTable(table.c_str());
    ASSERT_NE(tt, nullptr);
    EXPECT_STREQ(tt->GetString("hi"), "there");
    TextTable* missing = rm.FindTextTable("/no/table.txt"); // added even when the file is missing
    ASSERT_NE(missing, nullptr);
    // The missing file gave an empty table, which answers null for any key. Callers therefore
    // cannot tell from the pointer that the file was absent.
    EXPECT_EQ(missing->GetString("hi"), nullptr);
    EXPECT_EQ(rm.CountDesc(RES_STRINGTABLE), 2u);
}

// An emitter keeps a pointer to its sprite, so freeing the sprite must free the emitter as well,
// even though it belongs to another group. Otherwise it would go on drawing with a sprite that no
// longer exists.
TEST_F(ResManagerTest, FreeingASpriteAlsoFreesTheEmittersDrawingWithIt)
{
    const std::string path =
        Script("p.res", "Sprite spark { texture = $T resgroup = 1 }\n"
                        "Particle fx { filename = /no/fx.psi sprite = spark resgroup = 2 }\n");
    ResManager rm(path.c_str());
    ParticleEmitter* fx = rm.FindParticles("fx");
    // The emitter is made even though /no/fx.psi does not exist.
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetDesc().sprite, rm.FindSprite("spark"));
    // Frees the sprite of group 1 and with it the emitter of group 2, so fx may not be used from
    // here on.
    rm.FreeGroup(1);
    EXPECT_EQ(rm.FindDesc(RES_PARTICLE, "fx")->GetHandle(), 0u);
    // The next lookup makes the emitter anew and connects it to the sprite as it exists now.
    ParticleEmitter* again = rm.FindParticles("fx");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetDesc().sprite, rm.FindSprite("spark"));
}

} // namespace
