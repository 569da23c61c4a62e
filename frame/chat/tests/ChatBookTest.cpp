/*
 * Checks how chat messages become coloured rows, bubbles and notices, and how the edit's text is
 * sent or gains a face code. The fixture puts a ChatLines and a BubbleBoard under one ChatBook,
 * whose callback records kind, text and sender as one string, so rows and notices can be compared
 * after the same calls. The ChatInputTest cases need no fixture, since SendEditText and
 * InsertFaceCode work on a plain string.
 */
#include "frame/chat/ChatBook.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace TXR;

struct ChatBookTest : ::testing::Test
{
    NominalMetrics metrics{12};
    ChatLines lines{metrics, ChatGeometry{50, 400, 100, 16, 24, 24, 12}};
    BubbleBoard bubbles{metrics, 24, 24};
    std::vector<std::string> notes;
    // Declared last because members are built in declaration order: the book is handed the lines
    // and the bubbles, and its callback writes to notes.
    ChatBook book{lines, &bubbles, [this](int kind, const char* text, const char* sender) {
                      notes.push_back(std::to_string(kind) + "|" + text + "|" + sender);
                  }};

    ChatBookTest()
    {
        // Five different colours, so a row that takes the wrong one shows up. OpaqueColour sets
        // the alpha byte: 0x111111 becomes 0xFF111111.
        book.SetColours(ChatColours{OpaqueColour(0x111111), OpaqueColour(0x222222), OpaqueColour(0x333333),
                                    OpaqueColour(0x444444), OpaqueColour(0x555555)});
        bubbles.AddBubble(0, BubbleArea{0, 0, 0, 0, 100, 48});
    }
};

TEST_F(ChatBookTest, EachKindOfLineHasItsColourIconAndNotice)
{
    book.AddSystemLine("sys");
    book.AddUserChatLine("ann", "hello", CHAT_ICON_FEMALE);
    book.AddGMChatLine("gm", "rules");
    book.AddNormalLine("plain");
    book.AddAwardLine("prize");

    struct Expect
    {
        std::u16string text;
        DWORD colour;
        int icon;
    };
    // Five messages give seven rows: user and GM messages add one for the sender, with a colon and
    // the icon, and one for the text with icon -1. The user's name takes the system colour, and an
    // award shares the GM colour.
    const std::vector<Expect> want = {
        {u"sys", 0xFF111111, CHAT_ICON_SYSTEM}, {u"ann:", 0xFF111111, CHAT_ICON_FEMALE},
        {u"hello", 0xFF222222, -1},             {u"gm:", 0xFF333333, CHAT_ICON_GM},
        {u"rules", 0xFF333333, -1},             {u"plain", 0xFF444444, -1},
        {u"prize", 0xFF333333, CHAT_ICON_AWARD},
    };
    const auto& rows = lines.Rows();
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].text, want[i].text);
        EXPECT_EQ(rows[i].colour, want[i].colour);
        EXPECT_EQ(rows[i].icon, want[i].icon);
    }
    EXPECT_EQ(rows[1].y, rows[2].y); // sender and text share a row
    // Normal and award lines share kind 2. Notices carry the sender without the colon, or an empty
    // string where there is none.
    EXPECT_EQ(notes, (std::vector<std::string>{"0|sys|", "1|hello|ann", "3|rules|gm", "2|plain|", "2|prize|"}));
}

TEST_F(ChatBookTest, TextsArriveAsCodePage936AndBubblesTakeTheBubbleColour)
{
    const std::string gbk = *platform::Utf8ToGbk("你好/:05");
    book.AddSystemLine(gbk.c_str());
    EXPECT_EQ(lines.Rows().back().text, u"你好/:05");
    book.ShowBubble(0, gbk.c_str());
    EXPECT_TRUE(bubbles.IsShowing(0));
    EXPECT_EQ(bubbles.Colour(), 0xFF555555u);
    // Both Chinese characters lie above U+2000 and take the full 12 pixels; the face code counts
    // as one 24-pixel picture.
    EXPECT_EQ(bubbles.TextWidth(), 12 + 12 + 24);
    book.AddSystemLine(nullptr); // notified, no row
    EXPECT_EQ(lines.Rows().size(), 1u);
}

TEST(ChatInputTest, SendingNeedsAnOwnUserAndText)
{
    std::vector<std::string> sent;
    const ChatSend send = [&](DWORD target, const char* text, DWORD colour) {
        sent.push_back(std::to_string(target) + ":" + text + ":" + std::to_string(colour));
        return true;
    };
    std::string edit = "hi";
    // A refused send must leave the typed text in the edit.
    EXPECT_FALSE(SendEditText(edit, false, send, 7));
    EXPECT_EQ(edit, "hi");
    std::string empty;
    EXPECT_FALSE(SendEditText(empty, true, send, 7));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(SendEditText(edit, true, send, 7));
    EXPECT_EQ(edit, "");
    // A single entry shows that the two refused attempts did not reach the callback. The target is
    // 0 and the colour is passed through.
    EXPECT_EQ(sent, std::vector<std::string>{"0:hi:7"});
}

TEST(ChatInputTest, AFaceIsInsertedOnlyWhileTheEditHasRoom)
{
    struct Row
    {
        const char* name;
        std::string edit;
        int face;
        bool changed;
        std::string after;
    };
    const std::string gbkPair = *platform::Utf8ToGbk("你好"); // two characters, four bytes
    // The limit is 10 characters and a face code takes four: 6 + 4 = 10 fits, 7 + 4 = 11 does not.
    // The number is padded to two digits, and 42 is refused even in an empty edit because the last
    // face is 41.
    const Row rows[] = {
        {"empty edit", "", 3, true, "/:03"},
        {"size - 4 characters", std::string(6, 'a'), 41, true, std::string(6, 'a') + "/:41"},
        {"size - 3 characters", std::string(7, 'a'), 1, false, std::string(7, 'a')},
        {"characters, not bytes", gbkPair + "ab", 0, true, gbkPair + "ab/:00"},
        {"no such face", "", 42, false, ""},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        std::string edit = r.edit;
        EXPECT_EQ(InsertFaceCode(edit, r.face, 10), r.changed);
        EXPECT_EQ(edit, r.after);
    }
}

} // namespace
