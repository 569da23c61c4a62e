// The nesting scan before TinyXML, and the bounded text and file readers.
#include "platform/XmlRead.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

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

TEST(XmlRead, NestingDepthFollowsTheMarkupTinyXmlSees)
{
    const struct
    {
        const char* name;
        std::string text;
        int depth;
    } rows[] = {
        {"siblings do not nest", "<a><b/><b></b><b x='1'/></a>", 2},
        {"declaration and doctype", "<?xml version=\"1.0\"?><!DOCTYPE a><a><b/></a>", 1},
        {"tags in a comment", "<a><!-- <b><b><b> --></a>", 1},
        {"tags in CDATA", "<a><![CDATA[<b><b><b>]]></a>", 1},
        {"'>' and '/>' inside quoted values", "<a t='x>' u=\"/>\"><b v='>'><c></c></b></a>", 3},
        {"unquoted value before '/>'", "<a><b c=d/><b c=d/></a>", 1},
        {"'<' not opening an element", "<a>1 < 2 <3 </a>", 1},
        {"names of non-ASCII bytes", "<\xC3\xA9><\xC3\xA9></\xC3\xA9></\xC3\xA9>", 2},
        {"a tag cut short still opens", "<a><b", 2},
        {"stray end tags never go below zero", "</x></x><a><b></b></a>", 2},
        {"text up to the first NUL only", std::string("<a></a>\0<b><b><b>", 17), 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::XmlNestingDepth(row.text.c_str(), 100), row.depth);
    }
    // The scan stops as soon as it passes its limit.
    EXPECT_EQ(platform::XmlNestingDepth(Nested(100000).c_str(), 64), 65);
}

TEST(XmlRead, TextsNestedPastTheBoundAreRefusedBeforeParsing)
{
    TiXmlDocument doc;
    std::string error;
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
    EXPECT_FALSE(platform::ParseXmlText(doc, "<a><b></a>", TIXML_ENCODING_LEGACY, error));
    EXPECT_NE(error.find("does not parse"), std::string::npos) << error;
    EXPECT_EQ(doc.FirstChild(), nullptr);
}

TEST(XmlRead, FilesReadWithTheirLineEndsJoinedAndDeepFilesRefused)
{
    char folder[] = "/tmp/land-xml-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string good = std::string(folder) + "/good.xml";
    const std::string deep = std::string(folder) + "/deep.xml";
    std::ofstream(good, std::ios::binary) << "<a>\r\n<b><![CDATA[one\r\ntwo\rthree]]></b></a>";
    std::ofstream(deep, std::ios::binary) << Nested(60000);

    TiXmlDocument doc;
    std::string error;
    ASSERT_TRUE(platform::LoadXmlFile(doc, good, TIXML_ENCODING_LEGACY, error)) << error;
    EXPECT_STREQ(doc.RootElement()->FirstChildElement("b")->GetText(), "one\ntwo\nthree");
    EXPECT_EQ(std::string(doc.Value()), good);

    EXPECT_FALSE(platform::LoadXmlFile(doc, deep, TIXML_ENCODING_LEGACY, error));
    EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
    EXPECT_FALSE(platform::LoadXmlFile(doc, std::string(folder) + "/missing.xml", TIXML_ENCODING_LEGACY, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    std::filesystem::remove_all(folder);
}

} // namespace
