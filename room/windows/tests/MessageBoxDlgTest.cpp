// The room's message dialog: the record, text measuring, size, choices and the answer.
#include "room/windows/MessageBoxDlg.h"
#include "room/windows/MessageBoxDlgEx.h"

#include "platform/qt/QtText.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstring>

namespace room
{
namespace
{

// Builds a raw record with each field at its fixed offset. The second button's label and link
// (298, 314) lie before the first button's (570, 586), and the choices fill the tail from 852.
std::vector<std::uint8_t> Record(DWORD kind, const std::string& text,
                                 const std::vector<std::string>& choices = {}, const std::string& link1 = "")
{
    std::vector<std::uint8_t> b(kMessageBoxInfoSize, 0);
    // Copies no terminator: the zero-filled buffer supplies it. A text as long as its field would
    // run straight into the next one.
    const auto put = [&](std::size_t at, const std::string& s)
    { std::memcpy(b.data() + at, s.data(), s.size()); };
    // One byte is enough for the small kinds used here; the zeros after it complete the number,
    // low byte first.
    b[0] = static_cast<std::uint8_t>(kind);
    b[4] = 77; // value
    put(10, platform::QStringToGbk(QStringLiteral("系统消息")));
    put(42, text);
    put(298, platform::QStringToGbk(QStringLiteral("取消")));
    put(314, "http://example.test/two");
    put(570, platform::QStringToGbk(QStringLiteral("确定")));
    put(586, link1);
    // Choices are packed one after another with a single zero between them. For "  one ", "", " \t
    // " and "two" they start at 852, 859, 860 and 864, so an empty choice is just a second zero
    // and must not end the list.
    std::size_t at = 852;
    for (const std::string& c : choices)
    {
        put(at, c);
        at += c.size() + 1;
    }
    return b;
}

// Keeps each answer as choice and value, so a test can also prove that none was sent.
class Answers final : public IMessageBoxAnswer
{
public:
    void SendDialogAnswer(BYTE choice, DWORD value) override { answers.emplace_back(choice, value); }
    std::vector<std::pair<BYTE, DWORD>> answers;
};

TEST(MessageBoxInfo, RecordFieldsAndChoices)
{
    tagMessageBoxInfo info;
    // One byte less than the full record, which ends at 852 + 1024 = 1876.
    EXPECT_FALSE(ParseMessageBoxInfo(std::vector<std::uint8_t>(1875), info)) << "short record";
    ASSERT_TRUE(
        ParseMessageBoxInfo(Record(1, "hello", {"  one ", "", " \t ", "two"}, "https://a.test/"), info));
    EXPECT_EQ(info.kind, 1u);
    EXPECT_EQ(info.value, 77u);
    EXPECT_EQ(info.text, "hello");
    EXPECT_EQ(info.link1, "https://a.test/");
    EXPECT_EQ(info.link2, "http://example.test/two");
    // Choices are trimmed and blank ones dropped, so an index in the dialog counts the remaining
    // choices and not the slots of the record.
    EXPECT_EQ(info.choices, (std::vector<std::string>{"one", "two"}));

    // Fields filled to the brim carry no terminator: each stops at its own end.
    std::vector<std::uint8_t> full(kMessageBoxInfoSize, 'x');
    ASSERT_TRUE(ParseMessageBoxInfo(full, info));
    // The sizes are the distances between offsets: 42 - 10 = 32 for the caption, 298 - 42 = 256
    // for the text. With no zero in the tail, all its 1024 bytes form one choice.
    EXPECT_EQ(info.caption.size(), 32u);
    EXPECT_EQ(info.text.size(), 256u);
    EXPECT_EQ(info.choices.size(), 1u);
    EXPECT_EQ(info.choices[0].size(), 1024u);
}

TEST(MessageBoxInfo, MeasureText)
{
    struct Case
    {
        const char* name;
        std::string text;
        int lines, longest;
    };
    // A line without a feed is broken after 76 bytes: 200 = 76 + 76 + 48, hence three lines. An
    // empty text still counts as one line, so the dialog has a height to work with.
    const Case cases[] = {
        {"200 bytes without line feeds", std::string(200, 'a'), 3, 76},
        {"two lines", "abcd\nxy", 2, 4},
        {"empty", "", 1, 0},
        {"one byte", "a", 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const MessageTextSize size = MeasureText(c.text);
        EXPECT_EQ(size.lines, c.lines);
        EXPECT_EQ(size.longest, c.longest);
    }
}

TEST(MessageBoxDlg, PlainMessageIsSmallerAndSendsNothing)
{
    tagMessageBoxInfo info;
    // The record carries a choice although its kind is 0; the kind decides whether choices are
    // shown, not their presence.
    ASSERT_TRUE(ParseMessageBoxInfo(Record(0, std::string(200, 'a'), {"c"}), info));
    Answers answers;
    std::vector<std::string> opened;
    CMessageBoxDlg dialog;
    dialog.SetRoomView(&answers);
    dialog.SetLinkOpener(
        [&](const std::string& url)
        {
            opened.push_back(url);
            return true;
        });
    dialog.SetMessage(info);
    // 76 * 4 = 304 pixels for the longest line, which leaves 100 for the rest of the dialog.
    EXPECT_GE(dialog.width(), 404) << "76 bytes at four pixels, or the text's own width";
    EXPECT_EQ(dialog.height(), 160);
    // The dialog is never shown here, so isVisible() would be false for every child; isVisibleTo()
    // tells whether the child itself is hidden.
    EXPECT_FALSE(dialog.Choices()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.FirstButton()->text(), QStringLiteral("确定"));
    dialog.OnFirstButton();
    EXPECT_TRUE(answers.answers.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(opened.empty()) << "no first link";
    // Pressing the other button on the same dialog replaces the earlier result, and this time
    // there is a link to open.
    dialog.OnSecondButton();
    EXPECT_EQ(opened, std::vector<std::string>{"http://example.test/two"});
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // The same dialog takes a second message, so SetMessage has to work out the size and the
    // choices afresh.
    info.kind = 1;
    dialog.SetMessage(info);
    EXPECT_EQ(dialog.height(), 190) << "a message with choices is 30 pixels higher";
}

TEST(MessageBoxDlg, ButtonsFitTheirLabelsAndABlankSecondButtonIsHidden)
{
    tagMessageBoxInfo info;
    ASSERT_TRUE(ParseMessageBoxInfo(Record(0, "notice"), info));
    // Ten characters are 20 GBK bytes, more than the 16 between offsets 570 and 586, so the label
    // is set on the parsed message instead of in the record.
    info.label1 = platform::QStringToGbk(QStringLiteral("我知道了，马上去看看"));
    CMessageBoxDlg dialog;
    dialog.SetMessage(info);
    const QPushButton& first = *dialog.FirstButton();
    EXPECT_GE(first.width(), first.fontMetrics().horizontalAdvance(first.text())) << "the label is not cut";
    EXPECT_TRUE(dialog.SecondButton()->isVisibleTo(&dialog));

    // The second button goes away when both its label and its link are empty; either one alone is
    // not tested as a reason to hide it.
    info.label2.clear();
    dialog.SetMessage(info);
    EXPECT_TRUE(dialog.SecondButton()->isVisibleTo(&dialog)) << "a link of its own keeps the button";
    info.link2.clear();
    dialog.SetMessage(info);
    EXPECT_FALSE(dialog.SecondButton()->isVisibleTo(&dialog));
}

TEST(MessageBoxDlg, ChoiceIsAnsweredWithTheValueAndOnlyWebLinksOpen)
{
    tagMessageBoxInfo info;
    const std::string text = platform::QStringToGbk(QStringLiteral("恭喜您获得本局冠军！\n请留下您的感言："));
    ASSERT_TRUE(ParseMessageBoxInfo(Record(1, text,
                                           {platform::QStringToGbk(QStringLiteral("谢谢大家")),
                                            platform::QStringToGbk(QStringLiteral("再接再厉"))},
                                           "file:///etc/passwd"),
                                    info));
    Answers answers;
    std::vector<std::string> opened;
    CMessageBoxDlg dialog;
    dialog.SetLinkOpener(
        [&](const std::string& url)
        {
            opened.push_back(url);
            return true;
        });
    dialog.SetMessage(info);
    ASSERT_EQ(dialog.Choices()->count(), 2);
    platform::qttest::SaveScreenshot(dialog, "room", "message_box");
    // The second entry, so that the answer's choice differs from the default index 0.
    dialog.Choices()->setCurrentIndex(1);
    dialog.OnFirstButton();
    EXPECT_TRUE(answers.answers.empty()) << "no room view: no answer";
    dialog.SetRoomView(&answers);
    dialog.OnFirstButton();
    // 1 is the chosen index counted from 0, and 77 is the value from the record, handed back
    // unchanged. The refused link does not hold up the answer.
    EXPECT_EQ(answers.answers, (std::vector<std::pair<BYTE, DWORD>>{{1, 77}}));
    EXPECT_TRUE(opened.empty()) << "a file link is refused";
}

} // namespace
} // namespace room

namespace room
{
namespace
{

// The link notice of system notices 105 and 106: its fields, its two buttons and their links.
std::vector<std::uint8_t> NoticeRecord(const std::string& link1, const std::string& link2)
{
    // The same order of fields as in the message record, each 8 bytes earlier: the caption at 2
    // instead of 10, the first link at 578 instead of 586. There are no choices.
    std::vector<std::uint8_t> b(kNoticeRecordSize, 0);
    const auto put = [&](std::size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); };
    put(2, platform::QStringToGbk(QStringLiteral("游客提示")));
    put(34, platform::QStringToGbk(QStringLiteral("您正在以游客身份游戏")));
    put(290, platform::QStringToGbk(QStringLiteral("以后再说")));
    put(306, link2);
    put(562, platform::QStringToGbk(QStringLiteral("查看战绩")));
    put(578, link1);
    return b;
}

TEST(LinkNotice, ButtonsOpenWebLinksOnlyAndTheFirstTellsTheRoom)
{
    tagLinkNotice notice;
    EXPECT_FALSE(ParseLinkNotice(std::vector<std::uint8_t>(843), notice));
    ASSERT_TRUE(ParseLinkNotice(NoticeRecord("https://a.test/record", "file:///etc/passwd"), notice));
    EXPECT_EQ(notice.link1, "https://a.test/record");
    EXPECT_EQ(notice.label2, platform::QStringToGbk(QStringLiteral("以后再说")));

    CMessageBoxDlgEx dialog;
    std::vector<std::string> opened;
    std::vector<DWORD> actions;
    dialog.SetLinkOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    dialog.SetRoomView([&](DWORD kind) { actions.push_back(kind); });
    // The kind is not part of the record; it is set separately and comes back to the room view
    // when the first button is pressed.
    dialog.SetKind(1);
    dialog.SetMessage(notice);
    // The dialog must be on screen for the later isVisible() checks to show that a button closed
    // it.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("游客提示"));
    EXPECT_EQ(dialog.Text()->text(), QStringLiteral("您正在以游客身份游戏"));
    EXPECT_EQ(dialog.FirstButton()->text(), QStringLiteral("查看战绩"));
    EXPECT_LT(dialog.FirstButton()->x(), dialog.SecondButton()->x());
    platform::qttest::SaveScreenshot(dialog, "room", "room_link_notice");

    // The refused link must still close the dialog, and the second button tells the room nothing.
    dialog.SecondButton()->click();
    EXPECT_TRUE(opened.empty()) << "a file link is never opened";
    EXPECT_TRUE(actions.empty());
    EXPECT_FALSE(dialog.isVisible());

    // A closed dialog can be shown again with its message, kind and handlers still in place.
    dialog.show();
    dialog.FirstButton()->click();
    EXPECT_EQ(opened, std::vector<std::string>{"https://a.test/record"});
    EXPECT_EQ(actions, std::vector<DWORD>{1});
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
} // namespace room
