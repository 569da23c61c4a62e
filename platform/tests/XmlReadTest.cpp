// The nesting scan before TinyXML, and the bounded text and file readers.
#include "platform/XmlRead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

// Nested(2, "x") gives "<e><e>x</e></e>": the inner text adds no level.
std::string Nested(int depth, const std::string& inner = "")
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

// The depth of the element tree TinyXML builds from `text`, also from a text it refuses part way
// (it keeps every node it made). Only for texts shallow enough for TinyXML's recursion.
int TinyXmlDepth(const std::string& text, TiXmlEncoding encoding)
{
    // Going through c_str() ends the text at its first NUL, where the scan ends too.
    std::string padded(text.c_str());
    // TinyXML steps by whole characters, so one cut short at the end can reach past the
    // terminator; the extra zero bytes give such a step something to land on.
    padded.append(8, '\0');
    TiXmlDocument doc;
    doc.Parse(padded.c_str(), nullptr, encoding);
    // A lambda cannot name itself, so it receives itself as an argument. The document counts as
    // level 0: for "<a><b/></a>" b returns 0, a returns 1 and the document 2.
    const auto depth = [](const auto& self, const TiXmlNode* node) -> int
    {
        int deepest = 0;
        for (const TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement())
            deepest = std::max(deepest, 1 + self(self, child));
        return deepest;
    };
    return depth(depth, &doc);
}

std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The encoding decides how many bytes TinyXML takes as one character. With UNKNOWN, a byte order
// mark or the declaration in the text settles it, so the same bytes can nest differently in each
// of the three.
constexpr TiXmlEncoding kEncodings[] = {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_LEGACY, TIXML_ENCODING_UTF8};

TEST(XmlRead, NestingDepthFollowsTheMarkupTinyXmlSees)
{
    // Each expected depth is held against both the scan and TinyXML, so a wrong number in a row
    // shows as well. In the processing instruction row the '>' of the first "<b>" ends the
    // instruction, and the second "<b>" opens an element inside a: depth 2. The NUL row needs its
    // length of 7 + 1 + 9 = 17 to carry the part behind the NUL.
    const struct
    {
        const char* name;
        std::string text;
        int depth;
    } rows[] = {
        {"siblings do not nest", "<a><b/><b></b><b x='1'/></a>", 2},
        {"an empty element still nests", "<a><b><c/></b></a>", 3},
        {"declaration and doctype", "<?xml version=\"1.0\"?><!DOCTYPE a><a><b/></a>", 2},
        {"tags in a comment", "<a><!-- <b><b><b> --></a>", 1},
        {"tags in CDATA", "<a><![CDATA[<b><b><b>]]></a>", 1},
        {"a processing instruction ends at its first '>'", "<a><?pi <b><b> ?></a>", 2},
        {"'>' and '/>' inside quoted values", "<a t='x>' u=\"/>\"><b v='>'><c></c></b></a>", 3},
        {"unquoted value before '/>'", "<a><b c=d/><b c=d/></a>", 2},
        {"'<' not opening an element", "<a>1 < 2 <3 </a>", 1},
        {"names of non-ASCII bytes", "<\xC3\xA9><\xC3\xA9></\xC3\xA9></\xC3\xA9>", 2},
        {"a tag cut short still opens", "<a><b", 2},
        {"stray end tags never go below zero", "</x></x><a><b></b></a>", 2},
        {"text up to the first NUL only", std::string("<a></a>\0<b><b><b>", 17), 1},
        {"a wrong end tag ends the parse", "<a><b></a><c><c><c>", 2},
        {"text after the root ends the parse", "<a/>x<b><b><b>", 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The limit of 100 lies far above the rows, so the scan runs to its natural end.
        EXPECT_EQ(platform::XmlNestingDepth(row.text.c_str(), TIXML_ENCODING_LEGACY, 100), row.depth);
        EXPECT_EQ(TinyXmlDepth(row.text, TIXML_ENCODING_LEGACY), row.depth);
    }
    // The scan stops as soon as it passes its limit.
    EXPECT_EQ(platform::XmlNestingDepth(Nested(100000).c_str(), TIXML_ENCODING_LEGACY, 64), 65);
}

// Texts where TinyXML reads a quote, '>' or '<' as part of a longer character, so that a scan
// going by bytes sees tags end or close that TinyXML never ends: each nests 150 levels in
// TinyXML. The scan must count what TinyXML builds, in every encoding.
TEST(XmlRead, NestingDepthAgreesWithTinyXmlWhereItReadsByCharacter)
{
    // Two rows traced. With "<b>\xC3</b>" read as UTF-8, the lead byte takes the '<' along, "/b>"
    // is left as text and no b closes; read as LEGACY, each b closes. In the first row a scan that
    // ended the declaration at its first '>' would take "<b c=" for a tag whose open quote
    // swallows all the elements behind it.
    const struct
    {
        const char* name;
        std::string text;
    } rows[] = {
        {"a declaration value holding '>'", "<?xml encoding=\"><b c=\" ?>" + Repeat("<b>", 150)},
        {"a declaration value in single quotes", "<?xml version='1.0' standalone='><b c=' ?>" + Repeat("<b>", 150)},
        {"a declaration setting UTF-8 by reference", "<?xml encoding='&#85;TF-8'?><r>" + Repeat("<b>\xE0</b>", 150)},
        {"a declaration inside an element", "<r><?xml version=\"><b></b>\"?>" + Repeat("<b>", 150) + "</r>"},
        {"a hex reference over a quote", Repeat("<b c=\"&#x\"></b>x;\">", 150)},
        {"a decimal reference over a quote", Repeat("<b c='&#'></b>#1;'>", 150)},
        {"a reference in text over an end tag", "<r>" + Repeat("<b>&#x</b>x1;", 150)},
        {"a two-byte character over '<'", "<r>" + Repeat("<b>\xC3</b>", 150)},
        {"a three-byte character over a quote", Repeat("<b c='\xE4'></b>''>", 150)},
        {"a four-byte character over an end tag", "<r>" + Repeat("<b>\xF0</b>", 150)},
        {"a byte order mark before the root", "\xEF\xBB\xBF<r>" + Repeat("<b>\xE0</b>", 150)},
        {"a byte order mark inside an end tag", "<r>" + Repeat("<b></b\xEF\xBB\xBF>", 150) + "</r>"},
    };
    for (const auto& row : rows)
        for (TiXmlEncoding encoding : kEncodings)
        {
            SCOPED_TRACE(std::string(row.name) + ", encoding " + std::to_string(encoding));
            // No fixed depth is expected, since it changes with the encoding; the two only have to
            // agree. The limit of 1000 keeps the scan from stopping before 150 levels.
            EXPECT_EQ(platform::XmlNestingDepth(row.text.c_str(), encoding, 1000), TinyXmlDepth(row.text, encoding));
        }
    TiXmlDocument doc;
    std::string error;
    // Shows that the row really nests this deep in TinyXML, so the agreement above is not one of
    // two shallow results. ParseXmlText must then refuse the same text.
    EXPECT_GE(TinyXmlDepth(rows[0].text, TIXML_ENCODING_UNKNOWN), 150);
    EXPECT_FALSE(platform::ParseXmlText(doc, rows[0].text.c_str(), TIXML_DEFAULT_ENCODING, error));
    EXPECT_NE(error.find("nested deeper than 64"), std::string::npos) << error;
}

// Every lead byte after every kind of character boundary: the scan steps over the same number
// of bytes as TinyXML in each encoding.
TEST(XmlRead, NestingDepthStepsOverCharactersAsTinyXmlDoes)
{
    int agreed = 0;
    // Zero is left out because it would end the text.
    for (int byte = 1; byte < 256; ++byte)
    {
        const std::string c(1, static_cast<char>(byte));
        // None, one or two bytes stand between the lead byte and the markup, so characters of
        // different lengths end before, on or inside it. A three-byte lead in UTF-8 followed by
        // "x" takes the '<' of "</r>"; followed by "xx" it stops just before it. The last text
        // puts the byte into a declaration's value.
        for (const std::string& text : {"<r>" + c + "</r><b><b/></b>", "<r>" + c + "x</r><b><b/></b>",
                                        "<r>" + c + "xx</r><b><b/></b>", "<r a='" + c + "'></r>'><b/>",
                                        "<r a='" + c + "x'></r>'><b/>", "<r a='" + c + "xx'></r>'><b/>",
                                        "<?xml version='" + c + "'?><b><b/></b>"})
            for (TiXmlEncoding encoding : kEncodings)
            {
                SCOPED_TRACE("byte " + std::to_string(byte) + ", encoding " + std::to_string(encoding));
                ASSERT_EQ(platform::XmlNestingDepth(text.c_str(), encoding, 100), TinyXmlDepth(text, encoding))
                    << text;
                ++agreed;
            }
    }
    // 255 bytes, 7 texts and 3 encodings: the total proves that no combination was skipped.
    EXPECT_EQ(agreed, 255 * 7 * 3);
}

TEST(XmlRead, TextsNestedPastTheBoundAreRefusedBeforeParsing)
{
    TiXmlDocument doc;
    std::string error;
    // Exactly the permitted depth still passes, with text in the innermost element.
    ASSERT_TRUE(platform::ParseXmlText(doc, Nested(platform::kMaxXmlDepth, "x").c_str(), TIXML_ENCODING_LEGACY,
                                       error))
        << error;
    ASSERT_NE(doc.RootElement(), nullptr);

    // 17,000 levels is what overflowed TinyXML's stack; the refusal also empties the document.
    for (int depth : {platform::kMaxXmlDepth + 1, 17000})
    {
        SCOPED_TRACE(depth);
        EXPECT_FALSE(platform::ParseXmlText(doc, Nested(depth).c_str(), TIXML_ENCODING_LEGACY, error));
        EXPECT_NE(error.find("nested deeper than 64"), std::string::npos) << error;
        EXPECT_EQ(doc.FirstChild(), nullptr);
    }
    // This text is within both bounds, so it gets as far as TinyXML and fails there with a
    // different error. The document must come back empty here too, although TinyXML keeps the
    // nodes it made.
    EXPECT_FALSE(platform::ParseXmlText(doc, "<a><b></a>", TIXML_ENCODING_LEGACY, error));
    EXPECT_NE(error.find("does not parse"), std::string::npos) << error;
    EXPECT_EQ(doc.FirstChild(), nullptr);
}

// An element with `count` attributes a0="0" a1="1" ... inside a list element.
std::string ManyAttributes(int count)
{
    // The names all differ, so TinyXML has no duplicate to refuse and the count alone decides. A
    // count of 2 gives the file element a0="0" a1="1".
    std::string text = "<propconfig><magicface ID=\"1\"><file";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return text + "/></magicface></propconfig>";
}

// TinyXML checks each new attribute against every earlier one of its element, so 40,000 of them
// take seconds: the scan counts the attributes of each start tag as TinyXML reads them, and the
// reader refuses a text past the bound before TinyXML sees it.
TEST(XmlRead, ElementsWithTooManyAttributesAreRefusedBeforeParsing)
{
    // The number expected is the largest on any one element, not the sum: the first row has
    // elements with 3, 1 and 0 attributes and gives 3. In the row with the bare y, the count stops
    // at 1 because the parse ends there, so z and w are not reached.
    const struct
    {
        const char* name;
        std::string text;
        int attributes;
    } rows[] = {
        {"the most on one element", "<a x='1' y=\"2\" z=3><b u='1'/><b/></a>", 3},
        {"a quoted '>' or '/>' is no end", "<a t='>' u=\"/>\" v='1'/>", 3},
        {"duplicates count as TinyXML reads them", "<a x='1' x='2'/>", 2},
        {"the declaration's values are no attributes", "<?xml version='1.0' encoding='UTF-8'?><a/>", 0},
        {"an attribute TinyXML cannot read ends the count", "<a x='1' y z='2' w='3'/>", 1},
        {"nothing after the parse ends", "<a/>x<b p='1' q='2'/>", 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::XmlScanShape(row.text.c_str(), TIXML_ENCODING_LEGACY, 100, 1000).attributes,
                  row.attributes);
    }
    // The scan stops as soon as one element passes the limit.
    EXPECT_EQ(platform::XmlScanShape(ManyAttributes(5000).c_str(), TIXML_ENCODING_LEGACY).attributes,
              platform::kMaxXmlAttributes + 1);

    TiXmlDocument doc;
    std::string error;
    ASSERT_TRUE(platform::ParseXmlText(doc, ManyAttributes(platform::kMaxXmlAttributes).c_str(),
                                       TIXML_ENCODING_LEGACY, error))
        << error;
    // The file element lies two levels below the root: propconfig, magicface, file.
    const TiXmlElement* file = doc.RootElement()->FirstChildElement()->FirstChildElement();
    ASSERT_NE(file, nullptr);
    // With 256 attributes numbered from 0, a255 is the last, so none was dropped at the bound.
    EXPECT_STREQ(file->Attribute("a255"), "255");
    // One past the bound shows where it lies; 40,000 is the size that would be slow if TinyXML saw
    // it.
    for (int count : {platform::kMaxXmlAttributes + 1, 40000})
    {
        SCOPED_TRACE(count);
        EXPECT_FALSE(platform::ParseXmlText(doc, ManyAttributes(count).c_str(), TIXML_ENCODING_LEGACY, error));
        EXPECT_NE(error.find("more than 256 attributes"), std::string::npos) << error;
        EXPECT_EQ(doc.FirstChild(), nullptr);
    }

    // mkdtemp writes the chosen name over the X characters, so the template must be a writable
    // array.
    char folder[] = "/tmp/land-xml-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string wide = std::string(folder) + "/wide.xml";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // file is read back.
    std::ofstream(wide, std::ios::binary) << ManyAttributes(40000);
    EXPECT_FALSE(platform::LoadXmlFile(doc, wide, TIXML_ENCODING_LEGACY, error));
    EXPECT_NE(error.find("attributes"), std::string::npos) << error;
    std::filesystem::remove_all(folder);
}

TEST(XmlRead, FilesReadWithTheirLineEndsJoinedAndDeepFilesRefused)
{
    char folder[] = "/tmp/land-xml-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string good = std::string(folder) + "/good.xml";
    const std::string deep = std::string(folder) + "/deep.xml";
    // Binary mode writes the line ends as given. The CDATA section matters as well: TinyXML by
    // default condenses white space in plain text, which would hide how the line ends were joined.
    std::ofstream(good, std::ios::binary) << "<a>\r\n<b><![CDATA[one\r\ntwo\rthree]]></b></a>";
    std::ofstream(deep, std::ios::binary) << Nested(60000);

    TiXmlDocument doc;
    std::string error;
    ASSERT_TRUE(platform::LoadXmlFile(doc, good, TIXML_ENCODING_LEGACY, error)) << error;
    // Both the CR LF pair and the lone CR arrive as one LF each.
    EXPECT_STREQ(doc.RootElement()->FirstChildElement("b")->GetText(), "one\ntwo\nthree");
    // The document's value carries the path it was read from.
    EXPECT_EQ(std::string(doc.Value()), good);

    EXPECT_FALSE(platform::LoadXmlFile(doc, deep, TIXML_ENCODING_LEGACY, error));
    EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
    EXPECT_FALSE(platform::LoadXmlFile(doc, std::string(folder) + "/missing.xml", TIXML_ENCODING_LEGACY, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    std::filesystem::remove_all(folder);
}

} // namespace
