// Edit box: typing through character and IME messages, keys, paste, window scrolling, focus, caret.
#include "gui/XmlDocument.h"
#include "widgets/GVNEdit.h"
#include "widgets/tests/WidgetTestKit.h"

namespace
{

using widgets_test::FakeClipboard;
using widgets_test::Gbk;
using widgets_test::TestFont;
using widgets_test::WidgetTest;

class EditTest : public WidgetTest
{
protected:
    // A box at (10, 10), 40 x 20 on the test font (ASCII 8 pixels: five characters fit).
    void Make(GVNEdit& edit, int maxLength = 250, int editType = 0)
    {
        ASSERT_TRUE(edit.Create(10, 10, 40, 20, Font_Desc(), maxLength, false, editType));
        edit.SetFontObject(&m_font);
        m_gui->AddControl(&edit, 0);
        Click(15, 15); // takes the focus
        ASSERT_TRUE(edit.HasFocus());
    }
    void Type(const std::string& text)
    {
        for (char c : text)
            Send(WM_CHAR, static_cast<unsigned char>(c), 0);
    }
    void Key(int vk) { Send(WM_KEYDOWN, static_cast<WPARAM>(vk), 0); }
    std::string Text(GVNEdit& edit) { return edit.GetText(); }
    void TearDown() override { m_gui->KillFocus(); }

    TestFont m_font{16};
};

TEST_F(EditTest, TypingInBothInputPaths)
{
    struct Case
    {
        const char* name;
        int maxLength;
        int editType;
        std::string typed;
        std::vector<unsigned> ime; // GBK codes
        std::string text;
    };
    const Case cases[] = {
        {"ASCII", 250, 0, "ab c~", {}, "ab c~"},
        {"control and high bytes are not characters", 250, 0, std::string("a\x1f\x7f\x80z"), {}, "az"},
        {"Chinese through IME characters", 250, 0, "a", {0xD6D0, 0xCEC4}, "a" + Gbk("中文")},
        {"IME codes below 128 are refused", 250, 0, "", {0x41}, ""},
        {"digits only", 250, 2, "a1b2", {0xD6D0}, "12"},
        {"max length", 3, 0, "abcdef", {0xD6D0}, "abc"},
        {"EditSize above 250 keeps 250", 300, 0, std::string(260, 'x'), {}, std::string(250, 'x')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GVNEdit edit;
        Make(edit, c.maxLength, c.editType);
        Type(c.typed);
        for (unsigned code : c.ime)
            Send(WM_IME_CHAR, code, 0);
        EXPECT_EQ(Text(edit), c.text);
        EXPECT_EQ(edit.GetCaret(), static_cast<int>(std::u16string(edit.GetWideText()).size()));
        m_gui->RemoveControl(&edit);
    }

    // Character messages are never reported handled; key downs are, with the focus.
    GVNEdit edit;
    Make(edit);
    EXPECT_FALSE(m_gui->ProcessMessage(WM_CHAR, 'q', 0));
    EXPECT_EQ(Text(edit), "q");
    EXPECT_TRUE(m_gui->ProcessMessage(WM_KEYDOWN, VK_LEFT, 0));
    EXPECT_TRUE(m_gui->ProcessMessage(WM_IME_CHAR, 0xD6D0, 0));
    m_gui->KillFocus();
    EXPECT_FALSE(m_gui->ProcessMessage(WM_KEYDOWN, VK_LEFT, 0));
    Type("z");
    EXPECT_EQ(Text(edit), Gbk("中") + "q") << "no typing without the focus";
    m_gui->RemoveControl(&edit);
}

TEST_F(EditTest, WindowScrollsWithTheCaret)
{
    GVNEdit edit;
    Make(edit);
    Type("abcdefgh");
    // Eight characters of 8 pixels in 40: the window shows the last five, the caret at the right edge.
    EXPECT_EQ(edit.GetWindowStart(), 3);
    EXPECT_EQ(edit.GetWindowEnd(), 8);
    EXPECT_EQ(edit.GetCaretX(), 50);
    for (int i = 0; i < 5; ++i)
        Key(VK_LEFT);
    EXPECT_EQ(edit.GetCaret(), 3);
    EXPECT_EQ(edit.GetWindowStart(), 3);
    EXPECT_EQ(edit.GetCaretX(), 10);
    Key(VK_LEFT); // past the window start: scrolls back one character
    EXPECT_EQ(edit.GetWindowStart(), 2);
    EXPECT_EQ(edit.GetWindowEnd(), 7);
    EXPECT_EQ(edit.GetCaretX(), 10);
    m_font.calls.clear();
    edit.Render(1, 1);
    ASSERT_FALSE(m_font.calls.empty());
    EXPECT_EQ(m_font.calls[0].text, "cdefg");
    EXPECT_EQ(m_font.calls[0].x, 10.0f);

    // Right moves one character at a time and scrolls forward only as far as the caret.
    for (int i = 0; i < 5; ++i)
        Key(VK_RIGHT);
    EXPECT_EQ(edit.GetCaret(), 7);
    Key(VK_RIGHT);
    EXPECT_EQ(edit.GetCaret(), 8);
    EXPECT_EQ(edit.GetWindowEnd(), 8);
    EXPECT_EQ(edit.GetWindowStart(), 3);
    Key(VK_RIGHT); // at the end: nothing
    EXPECT_EQ(edit.GetCaret(), 8);
    m_gui->RemoveControl(&edit);
}

TEST_F(EditTest, EditingKeys)
{
    GVNEdit edit;
    Make(edit);
    int enters = 0;
    edit.m_evEnter.BindGuarded(nullptr, [&enters](float, float) { ++enters; });
    Type("abc");
    Key(VK_LEFT);
    Key(VK_LEFT);
    Key(VK_BACK); // removes "a" only
    EXPECT_EQ(Text(edit), "bc");
    EXPECT_EQ(edit.GetCaret(), 0);
    Key(VK_BACK); // at the start: nothing
    EXPECT_EQ(Text(edit), "bc");
    Key(VK_DELETE); // the whole text is visible: Delete still removes the character at the caret
    EXPECT_EQ(Text(edit), "c");
    EXPECT_EQ(edit.GetWindowEnd(), 1);
    Key(VK_RIGHT);
    Key(VK_DELETE); // no character at the caret
    EXPECT_EQ(Text(edit), "c");
    Key(VK_RETURN);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(Text(edit), "c");
    EXPECT_EQ(edit.GetCaret(), 1);

    // Ctrl with any key does nothing (but the key down is still taken).
    Send(WM_KEYDOWN, VK_CONTROL, 0);
    Key(VK_BACK);
    Key(VK_RETURN);
    Send(WM_KEYUP, VK_CONTROL, 0);
    EXPECT_EQ(Text(edit), "c");
    EXPECT_EQ(enters, 1);

    // Backspace in a scrolled window keeps the caret inside it.
    edit.SetText("abcdefgh");
    EXPECT_EQ(edit.GetWindowStart(), 3);
    Key(VK_BACK); // the window was full: it keeps its start
    EXPECT_EQ(Text(edit), "abcdefg");
    EXPECT_EQ(edit.GetWindowStart(), 3);
    EXPECT_EQ(edit.GetCaret(), 7);
    EXPECT_EQ(edit.GetWindowEnd(), 7);
    Key(VK_BACK); // now narrower than the box: scrolls back one
    EXPECT_EQ(Text(edit), "abcdef");
    EXPECT_EQ(edit.GetWindowStart(), 2);
    EXPECT_EQ(edit.GetCaret(), 6);
    EXPECT_EQ(edit.GetWindowEnd(), 6);
    m_gui->RemoveControl(&edit);
}

TEST_F(EditTest, PasteInsertsAtTheCaret)
{
    FakeClipboard clipboard;
    GVNEdit edit;
    Make(edit, 6);
    edit.Paste(); // no clipboard installed: nothing
    SetClipboard(&clipboard);
    edit.Paste(); // no text on it
    EXPECT_EQ(Text(edit), "");
    Type("ab");
    Key(VK_LEFT);
    clipboard.text = "X" + Gbk("中") + "YZW";
    edit.Paste();
    EXPECT_EQ(Text(edit), "aX" + Gbk("中") + "YZb") << "inserted at the caret up to six characters";
    EXPECT_EQ(edit.GetCaret(), 5);
    m_gui->RemoveControl(&edit);

    GVNEdit digits;
    Make(digits, 250, 2);
    clipboard.text = "1a2b3";
    digits.Paste();
    EXPECT_EQ(Text(digits), "123");
    EXPECT_EQ(digits.GetCaret(), 3);
    m_gui->RemoveControl(&digits);
}

TEST_F(EditTest, FocusAndCaret)
{
    GVNEdit edit;
    Make(edit);
    int kills = 0;
    edit.m_evKillFocus.BindGuarded(nullptr, [&kills](float, float) { ++kills; });
    Type("ab");
    // The caret: a line after the text for 20 of every 30 drawn frames.
    int lines = 0;
    BeginScene();
    for (int i = 0; i < 30; ++i)
        edit.Render(1, 1);
    for (const auto& d : EndScene())
        if (d.draw.primitive == EPRIM_LINES)
        {
            lines += d.draw.primitiveCount;
            EXPECT_EQ(d.vertices[0].x, 10.0f + 16 + 1);
            EXPECT_EQ(d.vertices[0].color, 0xFFFFFFFFu) << "the font colour of the request";
        }
    EXPECT_EQ(lines, 20);

    // A held left button outside the box takes the focus away; a press inside gives it back.
    Down(200, 200);
    Move(210, 210);
    EXPECT_FALSE(edit.HasFocus());
    EXPECT_EQ(kills, 1);
    Up(210, 210);
    Click(12, 12);
    EXPECT_TRUE(edit.HasFocus());
    EXPECT_EQ(edit.GetCaret(), 2) << "a click does not move the caret";
    m_gui->RemoveControl(&edit);
}

TEST_F(EditTest, LayoutLoading)
{
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadText("<E Type='4' Left='1' Top='2' Width='80' Height='20' EditSize='5' Border='1' "
                             "EditType='2' CursorColor='255'/>"));
    GVNEdit edit;
    ASSERT_TRUE(edit.LoadFromElement(doc.GetRoot()));
    EXPECT_EQ(edit.GetMaxLength(), 5);
    edit.SetText("12345678");
    EXPECT_EQ(Text(edit), "12345");
    edit.SetText(nullptr);
    EXPECT_EQ(Text(edit), "12345");
    XmlDocument bad;
    ASSERT_TRUE(bad.LoadText("<E Type='4' Left='1' Top='2' Width='80' Height='20'/>"));
    GVNEdit noSize;
    EXPECT_FALSE(noSize.LoadFromElement(bad.GetRoot()));
}

} // namespace
