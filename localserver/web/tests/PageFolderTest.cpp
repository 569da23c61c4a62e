// The page folder: pages with their shared parts, and the platform's own pages as installed.
#include "localserver/web/WebPages.h"

#include "platform/FileIo.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace localserver;

// Checks that CPageFolder::Read puts shared parts into a page, and that the shipped pages come out
// whole. The first test writes each case over the same page.html in a temporary folder and
// compares the result of Read with the expected text. The second reads every page of the real
// folder and looks at the structure of the finished document.
TEST(PageFolder, PagesTakeTheirPartsFromBesideThemOneLevelDeep)
{
    testkit::TempFolder dir("pages");
    // The part includes itself, so its directive must come out as plain text; expanding parts in
    // turn would never end.
    ASSERT_TRUE(dir.Write("head.html", "<style>x</style><!--#include file=\"head.html\" -->"));
    // One copy (300 KiB) fits within kMaxPageBytes (512 KiB) and two (600 KiB) do not, so the last
    // case shows that the limit counts the whole page and not each file.
    ASSERT_TRUE(dir.Write("big.css", std::string(300 * 1024, 'a')));
    struct Case
    {
        const char* page;
        bool ok;
        const char* shows; // with ok
    };
    const Case cases[] = {
        {"<!--#include file=\"head.html\" --><title>t</title>", true,
         "<style>x</style><!--#include file=\"head.html\" --><title>t</title>"}, // a part includes nothing
        {"a<!--#include file=\"head.html\"-->b", true, "a<style>x</style><!--#include file=\"head.html\" -->b"},
        {"<!--#include file=\"head.html\"   -->", true, "<style>x</style><!--#include file=\"head.html\" -->"},
        {"plain page", true, "plain page"},
        {"a<!--#include file=\"head.html\" b", true, "a<!--#include file=\"head.html\" b"}, // not a directive
        {"a<!--#include file=\"head.html", true, "a<!--#include file=\"head.html"},
        {"<!--#include file=\"missing.css\" -->", false, ""},
        {"<!--#include file=\"../head.html\" -->", false, ""},
        {"<!--#include file=\"sub/head.html\" -->", false, ""},
        {"<!--#include file=\".hidden\" -->", false, ""},
        {"<!--#include file=\"\" -->", false, ""},
        {"<!--#include file=\"big.css\" --><!--#include file=\"big.css\" -->", false, ""}, // over the page limit
    };
    const CPageFolder folder(dir.Path());
    for (const Case& c : cases)
    {
        ASSERT_TRUE(dir.Write("page.html", c.page));
        // The old text shows that Read replaces `out` on success and empties it on failure.
        std::string out = "old";
        EXPECT_EQ(folder.Read("page.html", out), c.ok) << c.page;
        EXPECT_EQ(out, c.ok ? std::string(c.shows) : std::string()) << c.page;
    }
}

// Every page the server ships reads whole: no directive is left, each is one document.
TEST(PageFolder, TheShippedPagesReadWhole)
{
    const CPageFolder folder(LAND_ROOM_PAGES_DIR);
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LAND_ROOM_PAGES_DIR))
    {
        const std::string name = entry.path().filename().string();
        // The fragments other pages include are no pages of their own.
        if (entry.path().extension() != ".html" || name == "page-head.html" || name == "wallet-refresh.html")
            continue;
        std::string page;
        ASSERT_TRUE(folder.Read(name, page)) << name;
        EXPECT_EQ(page.find("<!--#include"), std::string::npos) << name;
        // With start position 0, rfind matches only at the very beginning of the page.
        EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << name;
        EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos) << name;
        const std::size_t title = page.find("<title>");
        EXPECT_NE(title, std::string::npos) << name;
        // A second title would mean that both the page and an included part bring one.
        EXPECT_EQ(page.find("<title>", title + 1), std::string::npos) << name;
        EXPECT_LT(title, page.find("</head>")) << name;
        ++pages;
    }
    // Without a lower bound, a folder with no pages in it would pass unchecked.
    EXPECT_GE(pages, 19);
}
