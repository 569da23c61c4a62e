// Layout reader: colour folding, numeric readers and the reused child cursor.
#include "gui/XmlDocument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{

// Loads layout XML from literal text and checks the attribute readers, the walk over children and
// the state after a failed load. This helper records a failed load without ending the test and
// returns the document's root element. The element belongs to the document, so tests keep the
// document alive for as long as they use the pointer. The last test also goes through a real
// temporary file.
XmlElement* LoadRoot(XmlDocument& doc, const char* text)
{
    EXPECT_TRUE(doc.LoadText(text));
    return doc.GetRoot();
}

TEST(XmlElementTest, GetHexFoldsDigitsLikeTheLayouts)
{
    struct Case
    {
        const char* text;
        std::uint32_t expected;
    };
    // The value starts with all bits set; each character shifts it left by four and ORs in its
    // digit. Six digits therefore leave FF on top, and an empty text stays 0xFFFFFFFF. In "%1",
    // '%' lies 11 below '0', and -11 is 0xFFFFFFF5; shifting that and adding the 1 gives
    // 0xFFFFFF51.
    const Case cases[] = {
        {"FF0000", 0xFFFF0000u},                                           // six digits: opaque
        {"80FF0000", 0x80FF0000u},                                         // eight digits keep their alpha
        {"ff00ff", 0xFFFF00FFu},                                           // lower case equals upper case
        {"0", 0xFFFFFFF0u},        {"", 0xFFFFFFFFu}, {"G1", 0xFFFFFFF1u}, // letters past F count as 15
        {"%1", 0xFFFFFF51u}, // below '0': negative digit spreads its sign; nothing formatted
        {"#FF", 0xFFFFF3FFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        XmlDocument doc;
        const std::string xml = std::string("<a c=\"") + c.text + "\"/>";
        XmlElement* root = LoadRoot(doc, xml.c_str());
        EXPECT_EQ(static_cast<std::uint32_t>(root->GetHex("c")), c.expected);
    }
    XmlDocument doc;
    // A missing attribute also gives -1, so it cannot be told from an empty one.
    EXPECT_EQ(LoadRoot(doc, "<a/>")->GetHex("c"), -1);
}

TEST(XmlElementTest, GetHexReadsAtMost63Characters)
{
    XmlDocument doc;
    // The 62 zeros push the initial bits out, and the '1' is character 63. Reading the '2' as well
    // would give 0x12, which is 18.
    const std::string xml = "<a c=\"" + std::string(62, '0') + "12" + "\"/>";
    EXPECT_EQ(LoadRoot(doc, xml.c_str())->GetHex("c"), 1); // the 64th character is not read
}

TEST(XmlElementTest, NumericReaders)
{
    XmlDocument doc;
    // Leading blanks and trailing letters are accepted as long as a number stands at the front.
    XmlElement* root = LoadRoot(doc, "<a Type=\"12abc\" n=\" 42\" bad=\"x42\" f=\"1.5e1\"/>");
    EXPECT_EQ(root->GetType(), 12);
    int n = 7;
    EXPECT_TRUE(root->GetInt("n", &n));
    EXPECT_EQ(n, 42);
    n = 7;
    EXPECT_FALSE(root->GetInt("bad", &n));
    // A failed read leaves the caller's variable alone, so a default set beforehand survives.
    EXPECT_EQ(n, 7);
    EXPECT_FALSE(root->GetInt("missing", &n));
    float f = 0;
    EXPECT_TRUE(root->GetFloat("f", &f));
    EXPECT_FLOAT_EQ(f, 15.0f);
    EXPECT_EQ(root->GetString("missing"), nullptr);

    XmlDocument doc2;
    EXPECT_EQ(LoadRoot(doc2, "<a Type=\"abc\"/>")->GetType(), -1);
    XmlDocument doc3;
    EXPECT_EQ(LoadRoot(doc3, "<a/>")->GetType(), -1);
}

TEST(XmlElementTest, AttributeBytesPassThroughUntouched)
{
    // "宋体" in code page 936, in a file without an encoding declaration.
    const std::string face = "\xCB\xCE\xCC\xE5";
    XmlDocument doc;
    const std::string xml = "<a face=\"" + face + "\"/>";
    // These bytes are not valid UTF-8, so the reader must neither check nor convert them.
    EXPECT_EQ(std::string(LoadRoot(doc, xml.c_str())->GetString("face")), face);
}

TEST(XmlElementTest, ChildCursorIsReusedAndSkipsNonElements)
{
    XmlDocument doc;
    XmlElement* root = LoadRoot(doc, "<r>text<!-- c --><a id=\"1\"><x/></a><b id=\"2\"/><c id=\"3\"/></r>");
    EXPECT_EQ(root->NextChild(), nullptr); // before FirstChild
    XmlElement* first = root->FirstChild();
    ASSERT_NE(first, nullptr);
    std::string ids;
    for (XmlElement* child = first; child; child = root->NextChild())
    {
        // Every step returns the same object, now aimed at the next sibling. A pointer kept from
        // an earlier step therefore shows the current child; copy out what is needed before moving
        // on.
        EXPECT_EQ(child, first);
        ids += child->GetString("id");
        if (ids == "1")
        {
            // Going down uses the child's own cursor, so the root's place among its children is
            // not lost and the loop still reaches 2 and 3.
            EXPECT_NE(child->FirstChild(), nullptr); // walk the grandchild through the child's cursor
        }
    }
    EXPECT_EQ(ids, "123");
    EXPECT_EQ(root->NextChild(), nullptr); // walk ended

    XmlDocument textOnly;
    EXPECT_EQ(LoadRoot(textOnly, "<r>only text</r>")->FirstChild(), nullptr);
}

TEST(XmlDocumentTest, LoadFailures)
{
    XmlDocument doc;
    EXPECT_FALSE(doc.Load("/nonexistent/layout.xml"));
    // The root object exists even when nothing was loaded, so callers test IsAttached and not the
    // pointer.
    EXPECT_NE(doc.GetRoot(), nullptr);
    EXPECT_FALSE(doc.GetRoot()->IsAttached());
    EXPECT_FALSE(doc.LoadText("<a><b></a>"));
    EXPECT_FALSE(doc.LoadText("<!-- no element -->"));
    EXPECT_FALSE(doc.GetRoot()->Attach(nullptr));

    // The process id keeps test runs going on at the same time from sharing one file.
    const std::string path =
        std::string(::testing::TempDir()) + "xml_layout_" + std::to_string(::getpid()) + ".xml";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Form Type=\"1\"><Item Type=\"2\"/></Form>", f);
    std::fclose(f);
    ASSERT_TRUE(doc.Load(path.c_str()));
    EXPECT_EQ(doc.GetRoot()->GetType(), 1);
    EXPECT_EQ(doc.GetRoot()->FirstChild()->GetType(), 2);
    doc.Clear();
    // Clear detaches the root but leaves the object in place, the same state as after a failed
    // load.
    EXPECT_FALSE(doc.GetRoot()->IsAttached());
    std::remove(path.c_str());
}

} // namespace
