// The room's pages: the advert strip and the props pages with the links the room intercepts.
#include "localserver/web/RoomPages.h"

#include <gtest/gtest.h>

using namespace localserver;

// Attaches the room's pages to a registry and calls their handlers directly, without a server.
// Each page must hold a text of its own; for ids 26 and 27 that is the script that builds the
// link.
TEST(RoomPages, ServedByUrlIdWithTheirPropsLinks)
{
    CWebPageRegistry pages;
    const CPageFolder folder(LAND_ROOM_PAGES_DIR);
    ASSERT_TRUE(AttachRoomPages(pages, folder));
    struct Case
    {
        int id;
        const char* holds;
    };
    const Case cases[] = {
        {17, "欢乐斗地主"},
        {23, "桌上的按钮"},
        {26, "\"cvgame://lobby/?urlid=26&string=\" + encodeURIComponent(text)"},
        {27, "\"cvgame://lobby/?urlid=27&string=\" + encodeURIComponent(text) + \"&f=\" + f"},
    };
    for (const Case& c : cases)
    {
        const WebPageHandler handler = pages.Find(c.id);
        ASSERT_TRUE(handler) << c.id;
        const WebResponse page = handler(WebRequest{});
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find(c.holds), std::string::npos) << c.id;
    }
    // Register keeps the first handler of an id, so attaching twice to one registry reports
    // failure.
    EXPECT_FALSE(AttachRoomPages(pages, folder)) << "the ids are taken";
    CWebPageRegistry empty;
    const CPageFolder missing("/nonexistent");
    // Attaching succeeds without the folder; the missing page shows only when a handler is called,
    // as a 404.
    ASSERT_TRUE(AttachRoomPages(empty, missing));
    EXPECT_EQ(empty.Find(26)(WebRequest{}).status, 404);
}
