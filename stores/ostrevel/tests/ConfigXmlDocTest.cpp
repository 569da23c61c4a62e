// CConfigXmlDoc: parsing tolerance with its exact error texts, navigation, text decoding, editing.
#include "stores/ostrevel/ConfigXmlDoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using ostrevel::CConfigXmlDoc;

// Pins down how the XML document reads imperfect text and how it moves, decodes and edits. Most
// tests parse a short literal, move with FindNextElement and EnterElement, and compare names,
// texts or the whole markup. Parse returning false does not end the use of a document: its
// elements can still be walked, which the configuration store relies on. Position is part of the
// document's state, so the order of calls within a test matters. Error texts are compared in full,
// with their offsets, so rewording a message breaks these tests.
TEST(ConfigXmlDoc, ParseCasesAndErrorTexts)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool wellFormed;
        const char* error;
    };
    // Offsets count bytes from 0 and mostly name the '<' of the tag. The end tag in a mismatch is
    // the exception: in that case's text it starts at 7, and the message gives 8, the place of its
    // slash. The last two cases show that a '>' inside quotes ends neither a declaration nor a
    // tag.
    const Case cases[] = {
        {"nested", "<a><b>x</b></a>", true, ""},
        {"root sibling", "<a>1</a><b>2</b>", false, "Root element has sibling"},
        {"mismatch", "<a><b>x</a>", false,
         "End tag 'a' at offset 8 does not match start tag 'b' at offset 3"},
        {"stray end tag", "<a>x</b></a>", false, "No start tag for end tag 'b' at offset 4"},
        {"not ended", "<a>", false, "Element 'a' at offset 0 not ended"},
        {"empty", "", false, "Empty document"},
        {"only a comment", "<!--c-->", false, "No root element"},
        {"bad comment", "<r><!-x></r>", false, "Incorrect comment tag at offset 3"},
        {"bad cdata", "<r><![x]]></r>", false, "Incorrect tag at offset 3"},
        {"bad bang", "<r><!x></r>", false, "Incorrect ! tag at offset 3"},
        {"bad name", "<r>< b</r>", false, "Incorrect tag name character at offset 3"},
        {"open comment", "<r><!--x", false, "Comment at offset 3 unterminated"},
        {"open cdata", "<r><![CDATA[x", false, "CDATA Section at offset 3 unterminated"},
        {"open pi", "<r><?pi x", false, "Processing instruction at offset 3 unterminated"},
        {"open tag", "<r><a x='1>", false, "Element tag at offset 3 unterminated"},
        {"open end tag", "<r></r", false, "Element end tag at offset 3 unterminated"},
        {"open doctype", "<r><!DOCTYPE r [<!ENTITY", false, "Doctype at offset 3 unterminated"},
        {"doctype and pi", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x>\">]><r/>", true, ""},
        {"quoted >", "<a x=\"1>2\"/>", true, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CConfigXmlDoc doc;
        EXPECT_EQ(doc.Parse(c.text), c.wellFormed);
        EXPECT_EQ(doc.IsWellFormed(), c.wellFormed);
        EXPECT_EQ(doc.GetParseError(), c.error);
    }
}

// Several top-level elements are the normal shape of a saved configuration, one for each section,
// so they must stay reachable although the parser reports a root sibling.
TEST(ConfigXmlDoc, KeepsAllTopLevelElementsAndMovesUnendedChildrenUp)
{
    CConfigXmlDoc doc;
    doc.Parse("<a>1</a><b>2</b>");
    ASSERT_TRUE(doc.FindNextElement("a"));
    EXPECT_EQ(doc.GetCurrentText(), "1");
    ASSERT_TRUE(doc.FindNextElement("b"));
    EXPECT_EQ(doc.GetCurrentText(), "2");

    // The end tag closes a while b is still open. b stays as a child of a without content, and the
    // x after it shows up as the text of neither.
    doc.Parse("<a><b>x</a>");
    ASSERT_TRUE(doc.FindNextElement());
    EXPECT_EQ(doc.GetCurrentName(), "a");
    EXPECT_EQ(doc.GetCurrentText(), "");
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindNextElement());
    EXPECT_EQ(doc.GetCurrentName(), "b");
    EXPECT_EQ(doc.GetCurrentText(), "");

    // <c> is never ended: its child <d> follows it as a sibling inside <r>.
    doc.Parse("<r><c><d>v</d></r>");
    ASSERT_TRUE(doc.FindNextElement("r"));
    doc.EnterElement();
    ASSERT_TRUE(doc.FindNextElement());
    EXPECT_EQ(doc.GetCurrentName(), "c");
    ASSERT_TRUE(doc.FindNextElement());
    EXPECT_EQ(doc.GetCurrentName(), "d");
    EXPECT_EQ(doc.GetCurrentText(), "v");
    // The end tag of r starts at 14 and the message names its slash at 15; the start tag of c is
    // counted from its '<' at 3.
    EXPECT_EQ(doc.GetParseError(), "End tag 'r' at offset 15 does not match start tag 'c' at offset 3");
}

TEST(ConfigXmlDoc, ElementTextDecoding)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // A reference that is unknown, empty, too long or without its semicolon stays as written.
    // CDATA is unwrapped without decoding, so its "&amp;" survives while the one after it becomes
    // "&". Comments and processing instructions drop out, and so does the lone space before the
    // CDATA section. An element with a child element has no text.
    const Case cases[] = {
        {"<k>a&amp;b&#65;&zz;</k>", "a&bA&zz;"},
        {"<k>&lt;&gt;&apos;&quot;&#x41;&#x4a;</k>", "<>'\"AJ"},
        {"<k>&#1234567890;&#;&#x;&amp</k>", "&#1234567890;&#;&#x;&amp"},
        {"<k><![CDATA[<x>]]></k>", "<x>"},
        {"<k>1<!--c-->2</k>", "12"},
        {"<k>a<?p?> <![CDATA[&amp;]]>&amp;</k>", "a&amp;&"},
        {"<k>\xB0\xA1&amp;</k>", "\xB0\xA1&"}, // a two-byte character is copied whole
        {"<k><c/></k>", ""},
        {"<k/>", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        CConfigXmlDoc doc;
        doc.Parse(c.text);
        ASSERT_TRUE(doc.FindNextElement("k"));
        EXPECT_EQ(doc.GetCurrentText(), c.expected);
    }
}

TEST(ConfigXmlDoc, NameMatchingAndNavigation)
{
    CConfigXmlDoc doc;
    doc.Parse("<r><ab/><a>1</a><a>2</a></r>");
    // The search runs along one level and does not go down into r.
    EXPECT_FALSE(doc.FindNextElement("a")); // top level holds only r
    ASSERT_TRUE(doc.FindNextElement("r"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindNextElement("a"));
    EXPECT_EQ(doc.GetCurrentText(), "1"); // "ab" was skipped
    // The index counts among all siblings and not from the current position: standing on the first
    // a, [2] finds the second one.
    ASSERT_TRUE(doc.FindNextElement("a[2]"));
    EXPECT_EQ(doc.GetCurrentText(), "2");
    EXPECT_EQ(doc.GetElementPath(), "/r/a[2]");
    EXPECT_FALSE(doc.FindNextElement("a"));
    EXPECT_EQ(doc.GetCurrentText(), "2"); // position unchanged
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(doc.GetCurrentName(), "r");
    // r is at the top level, so there is no parent to move to.
    EXPECT_FALSE(doc.LeaveElement());
    // Entering again resumes at the remembered child.
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(doc.GetCurrentText(), "2");

    // Set before Parse, so that the new document is both read and searched without regard to case.
    doc.SetDocFlags(CConfigXmlDoc::FlagIgnoreCase);
    doc.Parse("<R/>");
    EXPECT_TRUE(doc.FindNextElement("r"));
    CConfigXmlDoc empty;
    EXPECT_FALSE(empty.FindNextElement(nullptr));
    EXPECT_FALSE(empty.EnterElement());
    EXPECT_EQ(empty.GetCurrentName(), "");
}

TEST(ConfigXmlDoc, AttributesAndEditing)
{
    CConfigXmlDoc doc;
    doc.Parse("<cfg><s a=\"1\" b='x&amp;y' c=z /></cfg>");
    ASSERT_TRUE(doc.FindNextElement("cfg"));
    // Remembers cfg under a name, so that the test can come back to it after the edits below.
    doc.SavePos("top");
    doc.EnterElement();
    ASSERT_TRUE(doc.FindNextElement("s"));
    EXPECT_EQ(doc.GetAttribName(0), "a");
    EXPECT_EQ(doc.GetAttribName(2), "c");
    // An index past the last attribute gives an empty name, which is how a loop over the
    // attributes can end.
    EXPECT_EQ(doc.GetAttribName(3), "");
    EXPECT_EQ(doc.GetAttrib("b"), "x&y");
    EXPECT_EQ(doc.GetAttrib("c"), "z");
    EXPECT_FALSE(doc.HasAttrib("d"));

    // An existing attribute keeps its place and gets a new escaped value in double quotes; a new
    // one goes after the last. The untouched ones keep their own quoting, as the markup below
    // shows.
    ASSERT_TRUE(doc.SetAttrib("a", "<2>"));
    ASSERT_TRUE(doc.SetAttrib("d", 7));
    EXPECT_EQ(doc.GetAttrib("a"), "<2>");
    EXPECT_EQ(doc.GetElementMarkup(), "<s a=\"&lt;2&gt;\" b='x&amp;y' c=z d=\"7\" />");

    // Without a flag the element goes in after the current one, on the same level, and becomes the
    // current one.
    ASSERT_TRUE(doc.AddElement("k", "1 & 2"));
    EXPECT_EQ(doc.GetCurrentName(), "k");
    EXPECT_EQ(doc.GetCurrentText(), "1 & 2");
    ASSERT_TRUE(doc.AddElement("n", "", CConfigXmlDoc::AddInside));
    EXPECT_EQ(doc.GetElementPath(), "/cfg/k/n");
    // "]]>" would end a CDATA section early, so the text is split inside it: the first section
    // ends with "]]" and the second begins with ">".
    ASSERT_TRUE(doc.SetElementText("a]]>b", CConfigXmlDoc::AddCData));
    EXPECT_EQ(doc.GetElementContent(), "<![CDATA[a]]]]><![CDATA[>b]]>");
    EXPECT_EQ(doc.GetCurrentText(), "a]]>b");
    // Removing n leaves no current element, and k shows its old text again in the document below.
    ASSERT_TRUE(doc.RemoveElement());
    EXPECT_EQ(doc.GetCurrentName(), "");

    // The saved position still finds cfg although the text inside it has changed in length since
    // SavePos.
    ASSERT_TRUE(doc.RestorePos("top"));
    EXPECT_EQ(doc.GetCurrentName(), "cfg");
    EXPECT_EQ(doc.GetDoc(), "<cfg><s a=\"&lt;2&gt;\" b='x&amp;y' c=z d=\"7\" /><k>1 &amp; 2</k></cfg>");
    EXPECT_TRUE(doc.IsWellFormed());

    ASSERT_TRUE(doc.AddNode(CConfigXmlDoc::NodeComment, "note"));
    // The comment is 4 + 4 + 3 = 11 characters long and stands after the root element, which
    // remains current.
    EXPECT_EQ(doc.GetDoc().substr(doc.GetDoc().size() - 11), "<!--note-->");
    // A copy takes over the position as well as the text.
    CConfigXmlDoc copy = doc;
    EXPECT_EQ(copy.GetDoc(), doc.GetDoc());
    EXPECT_EQ(copy.GetCurrentName(), "cfg");
}

TEST(ConfigXmlDoc, EmptyElementGrowsContent)
{
    CConfigXmlDoc doc;
    doc.Parse("<r/>");
    ASSERT_TRUE(doc.FindNextElement("r"));
    // The empty tag has no room for content, so it must first be opened into a start tag and an
    // end tag.
    ASSERT_TRUE(doc.AddElement("c", 5, CConfigXmlDoc::AddInside));
    EXPECT_EQ(doc.GetDoc(), "<r><c>5</c></r>");
    EXPECT_EQ(doc.GetCurrentName(), "c");
    // The fragment goes in after the current c, inside r, with its own children kept.
    ASSERT_TRUE(doc.AddSubDoc("<x><y/></x>"));
    EXPECT_EQ(doc.GetDoc(), "<r><c>5</c><x><y/></x></r>");
    EXPECT_FALSE(doc.AddSubDoc("no markup"));
}

TEST(ConfigXmlDoc, ChildNodesAndFiles)
{
    CConfigXmlDoc doc;
    doc.Parse("<r><a>1</a><!--note--><b>2</b><?pi x?></r>");
    ASSERT_TRUE(doc.FindNextElement("r"));
    // Moves only the child position; r remains the current element, as the next check shows.
    ASSERT_TRUE(doc.FindChildElement("b"));
    EXPECT_EQ(doc.GetCurrentName(), "r");
    EXPECT_EQ(doc.GetChildName(), "b");
    EXPECT_EQ(doc.GetChildText(), "2");
    EXPECT_FALSE(doc.FindChildElement("b"));
    // After the removal the child position falls back to the element before it. That is a, because
    // the comment between them is not an element.
    ASSERT_TRUE(doc.RemoveChildElement());
    EXPECT_EQ(doc.GetChildName(), "a");
    EXPECT_EQ(doc.GetDoc(), "<r><a>1</a><!--note--><?pi x?></r>");

    // Entering makes the child position the current one, so the node search below starts after a.
    ASSERT_TRUE(doc.EnterElement()); // on <a>
    // Several kinds can be asked for at once; the result tells which kind was found first.
    EXPECT_EQ(doc.FindNode(CConfigXmlDoc::NodeComment | CConfigXmlDoc::NodePI), CConfigXmlDoc::NodeComment);
    EXPECT_EQ(doc.GetNodeText(), "<!--note-->");
    ASSERT_TRUE(doc.RemoveNode());
    EXPECT_EQ(doc.FindNode(CConfigXmlDoc::NodePI), CConfigXmlDoc::NodePI);
    // There is no further node of this kind, and 0 reports that.
    EXPECT_EQ(doc.FindNode(CConfigXmlDoc::NodePI), 0);
    EXPECT_EQ(doc.GetDoc(), "<r><a>1</a><?pi x?></r>");

    char folder[] = "/tmp/land_xmldoc_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/doc.xml";
    ASSERT_TRUE(doc.Save(path.c_str()));
    // After Save and Load this text reports the outcome, not a parse error. The count is 3 + 8 + 8
    // + 4 = 23: the start tag, a, the processing instruction and the end tag.
    EXPECT_EQ(doc.GetParseError(), "23 bytes");
    CConfigXmlDoc loaded;
    ASSERT_TRUE(loaded.Load(path.c_str()));
    EXPECT_EQ(loaded.GetDoc(), doc.GetDoc());
    EXPECT_EQ(loaded.GetParseError(), "23 bytes");
    std::remove(path.c_str());
    EXPECT_FALSE(loaded.Load(path.c_str()));
    // For a file that cannot be opened it is the system's own message.
    EXPECT_EQ(loaded.GetParseError(), "No such file or directory");
    ::rmdir(folder);
}

TEST(ConfigXmlDoc, DeepAndRepeatedStructuresStayLinear)
{
    // Unended nesting collapses in one pass and stops at the depth bound; nested declarations
    // do not recurse.
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<a>";
    CConfigXmlDoc doc;
    EXPECT_FALSE(doc.Parse(deep.c_str()));
    // Each tag takes 3 bytes, so the 65th element, the first beyond the bound, starts at 64 * 3 =
    // 192.
    EXPECT_EQ(doc.GetParseError(), "Element at offset 192 nested deeper than 64 levels");
    int count = 0;
    while (doc.FindNextElement("a"))
        ++count;
    EXPECT_EQ(count, 64); // the elements up to the bound end up at the top level, in order

    std::string mismatched = "<r>" + deep;
    for (int i = 0; i < 20000; ++i)
        mismatched += "</b>";
    mismatched += "</r>";
    EXPECT_FALSE(doc.Parse(mismatched.c_str()));
    // r takes one of the 64 levels, so the 64th a is the first one refused: 3 + 63 * 3 = 192, the
    // same offset as before.
    EXPECT_EQ(doc.GetParseError(), "Element at offset 192 nested deeper than 64 levels");
    ASSERT_TRUE(doc.FindNextElement("r"));
    EXPECT_TRUE(doc.EnterElement());

    // Opens 20000 declarations and closes none of them. The parser must get through without using
    // the stack for each, and finds no element at the end.
    std::string declarations = "<!DOCTYPE r [";
    for (int i = 0; i < 20000; ++i)
        declarations += "<!D";
    EXPECT_FALSE(doc.Parse(declarations.c_str()));
    EXPECT_EQ(doc.GetParseError(), "No root element");
}

TEST(ConfigXmlDoc, NestingIsBoundedAndWhatCameBeforeStays)
{
    const auto nested = [](int levels)
    {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<k>";
        text += "v";
        for (int i = 0; i < levels; ++i)
            text += "</k>";
        return text;
    };
    CConfigXmlDoc doc;
    // 64 levels are exactly the deepest nesting still accepted.
    ASSERT_TRUE(doc.Parse(nested(64).c_str()));
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_TRUE(doc.FindNextElement("k"));
        // The innermost k must stay the current element so that its text can be read; entering it
        // would move past it.
        if (i < 63)
        {
            ASSERT_TRUE(doc.EnterElement());
        }
    }
    EXPECT_EQ(doc.GetCurrentText(), "v");
    std::string path;
    for (int i = 0; i < 64; ++i)
        path += "/k";
    // An element that is the first of its name on its level has no index in the path.
    EXPECT_EQ(doc.GetElementPath(), path);

    // A section nested too deep ends the parse there; the sections before it are read.
    const std::string text = "<first><key>1</key></first><second>" + nested(2000) + "</second>";
    EXPECT_FALSE(doc.Parse(text.c_str()));
    // The first section takes 27 bytes and the second start tag 8, so the nested elements begin at
    // 35. The second section is level 1, which makes the 64th k the first one too deep: 35 + 63 *
    // 3 = 224.
    EXPECT_EQ(doc.GetParseError(), "Element at offset 224 nested deeper than 64 levels");
    ASSERT_TRUE(doc.FindNextElement("first"));
    ASSERT_TRUE(doc.FindChildElement("key"));
    EXPECT_EQ(doc.GetChildText(), "1");
    // The section that went too deep can still be found by its name.
    ASSERT_TRUE(doc.FindNextElement("second"));
}
