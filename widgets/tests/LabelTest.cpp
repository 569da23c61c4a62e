// Labels and area texts: cutting with "...", centring, numbers, fonts from layouts, files.
#include "gui/XmlDocument.h"
#include "widgets/GVNLabel.h"
#include "widgets/tests/WidgetTestKit.h"

namespace
{

using widgets_test::Gbk;
using widgets_test::TestFont;
using widgets_test::WidgetTest;

class LabelTest : public WidgetTest
{
protected:
    // A label on the test font (size 16: ASCII 8 pixels, Chinese 16).
    void Make(GVNLabel& label, int w, int h, bool centre)
    {
        // Created with an empty text, because the test font is only attached on the next line.
        // Callers set their text afterwards, so it is measured with the known widths.
        ASSERT_TRUE(label.Create(10, 20, w, h, Font_Desc(), "", centre));
        label.SetFontObject(&m_font);
        label.SetFontColor(0xFF102030);
    }
    TestFont m_font{16};
};

TEST_F(LabelTest, EllipsisAndCentringOnGbkText)
{
    struct Case
    {
        const char* name;
        std::string text;
        int width;
        bool centre;
        std::string shown; // UTF-8
        float x;
    };
    // With 8 pixels for an ASCII character and 16 for a Chinese one, the dots take 24. The text
    // abc is 24 wide, so centring in 40 moves it by 8, from 10 to 18. The mixed text needs 64.
    // Beside the dots 16 pixels are left, enough for ab or for one Chinese character. In a width
    // of 4 no character fits and the dots are drawn alone, although they are wider than the label.
    const Case cases[] = {
        {"fits", "abc", 40, false, "abc", 10},
        {"fits centred", "abc", 40, true, "abc", 18},
        {"cut before a Chinese character", "ab" + Gbk("中文") + "cd", 40, false, "ab...", 10},
        {"cut never centred", "ab" + Gbk("中文") + "cd", 40, true, "ab...", 10},
        {"cut inside Chinese text", Gbk("中文字幕"), 40, false, "中...", 10},
        {"first character already too wide", Gbk("中文"), 4, false, "...", 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GVNLabel label;
        Make(label, c.width, 16, c.centre);
        label.SetText(c.text.c_str());
        // Cutting affects only what is drawn. The stored text stays complete and in GBK, while the
        // font receives UTF-8.
        EXPECT_EQ(label.GetText(), c.text);
        m_font.calls.clear();
        label.Render(1, 1);
        ASSERT_EQ(m_font.calls.size(), 1u);
        EXPECT_EQ(m_font.calls[0].text, c.shown);
        EXPECT_EQ(m_font.calls[0].x, c.x);
        EXPECT_EQ(m_font.calls[0].y, 20.0f);
        EXPECT_EQ(m_font.calls[0].tint, 0xFF102030u);
    }

    // A text past 1,023 bytes is shown and measured only up to there, on a character boundary.
    GVNLabel big;
    Make(big, 100000, 16, false);
    // The single byte in front makes the limit fall on a character boundary: 1 + 511 x 2 = 1023.
    // With two-byte characters alone the longest whole text would be 1022 bytes.
    std::string huge = "a";
    for (int i = 0; i < 700; ++i)
        huge += Gbk("中");
    big.SetText(huge.c_str());
    EXPECT_EQ(big.GetDisplayText().size(), 1023u);
    GVNLabel cut;
    Make(cut, 16, 16, false);
    cut.SetText(huge.c_str());
    EXPECT_LE(cut.GetDisplayText().size(), 1023u);

    // A label lower than its font draws above its top (signed half).
    GVNLabel low;
    Make(low, 100, 10, false);
    low.SetText("x");
    m_font.calls.clear();
    low.Render(1, 1);
    ASSERT_EQ(m_font.calls.size(), 1u);
    // The offset is (10 - 16) / 2 = -3, so the text starts at 17. Unsigned arithmetic would turn
    // the negative difference into a huge number.
    EXPECT_EQ(m_font.calls[0].y, 17.0f);
}

TEST_F(LabelTest, NumbersModesAndAppends)
{
    GVNLabel label;
    Make(label, 200, 16, false);
    label.SetNumber(-5);
    EXPECT_STREQ(label.GetText(), "-5");
    label.SetFloat(1.5f);
    // Six decimals, whatever the value needs.
    EXPECT_STREQ(label.GetText(), "1.500000");
    label.SetInt64(1234567890123LL);
    EXPECT_STREQ(label.GetText(), "1234567890123");
    label.SetText(nullptr);
    // A null text is ignored and does not clear the label.
    EXPECT_STREQ(label.GetText(), "1234567890123");

    // The escape byte and the letter after it select a colour and are not part of the text, so a
    // and b remain, with b in red.
    ColorString coloured;
    coloured.Parse("a\x1b"
                   "Rb");
    label.SetColorText(coloured);
    EXPECT_TRUE(label.IsColoredMode());
    label.AppendText("c");
    EXPECT_TRUE(label.IsColoredMode()) << "appending keeps the mode";
    EXPECT_STREQ(label.GetText(), "abc");
    m_font.calls.clear();
    label.Render(1, 1);
    // Coloured mode: runs centred on the half-cell grid (3 bytes x 8 in 200), in their colours.
    ASSERT_EQ(m_font.calls.size(), 3u);
    // The appended c counts towards the width as well: 3 x 8 = 24 in 200 leaves 88 on each side,
    // so the first call starts at 98.
    EXPECT_EQ(m_font.calls[0].x, 10.0f + (200 - 24) / 2);
    EXPECT_EQ(m_font.calls[1].tint, 0xFFFF0000u);
    label.SetText("plain");
    EXPECT_FALSE(label.IsColoredMode());

    EXPECT_FALSE(label.SetBackgroundImage(nullptr, 0, 0));
    // True does not mean that the image exists: a path to a missing file is accepted, only a null
    // path is refused.
    EXPECT_TRUE(label.SetBackgroundImage(m_dir.Path("missing.bmp").c_str(), 1, 2));
}

TEST_F(LabelTest, FontAttributesFromLayouts)
{
    struct Case
    {
        const char* name;
        const char* attributes;
        DWORD color;
        float size;
    };
    // FontName switches the other font attributes on. Without it the size 30 and the colour 255
    // are ignored, and the label keeps size 16 and white. The colour is a decimal RGB value whose
    // alpha is set to FF: 16711680 is FF0000 in hexadecimal and becomes FFFF0000.
    const Case cases[] = {
        {"no font name: defaults even with a size", "FontSize='30' FontColor='255'", 0xFFFFFFFF, 16},
        {"font name without colour", "FontName='Sans' FontSize='20'", 0xFFFFFFFF, 20},
        {"font name with a decimal colour", "FontName='Sans' FontColor='255'", 0xFF0000FF, 16},
        {"alpha byte replaced", "FontName='Sans' FontColor='16711680'", 0xFFFF0000, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string xml =
            std::string("<L Type='2' Left='1' Top='2' Width='50' Height='20' Caption='hi' ") + c.attributes +
            "/>";
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadText(xml.c_str()));
        GVNLabel label;
        ASSERT_TRUE(label.LoadFromElement(doc.GetRoot()));
        EXPECT_EQ(label.GetColor(), c.color);
        EXPECT_EQ(label.GetFontSize(), c.size);
        EXPECT_STREQ(label.GetText(), "hi");
    }
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadText("<L Type='9' Left='1' Top='2' Width='50'/>"));
    GVNAreaText area;
    EXPECT_FALSE(area.LoadFromElement(doc.GetRoot())) << "Height is required";
}

TEST_F(LabelTest, AreaTextWrapsAndLoadsFiles)
{
    GVNAreaText area;
    // The initial text is there to show that a failed load, from a missing file or a null path,
    // leaves the old content alone.
    ASSERT_TRUE(area.Create(0, 0, 32, 18, Font_Desc(), "keep"));
    area.SetFontObject(&m_font);
    EXPECT_FALSE(area.LoadTextFile(m_dir.Path("missing.txt").c_str()));
    EXPECT_FALSE(area.LoadTextFile(nullptr));
    EXPECT_STREQ(area.GetText(), "keep");
    const std::string file = m_dir.Write("text.txt", "abcdefghij");
    ASSERT_TRUE(area.LoadTextFile(file.c_str()));
    EXPECT_STREQ(area.GetText(), "abcdefghij");
    m_font.calls.clear();
    area.Render(1, 1);
    // Each character is its own font call. Ten characters of 8 pixels need three rows in a width
    // of 32, more than the height of 18 has room for, so the output stops after g and ends with
    // the dots.
    EXPECT_EQ(m_font.Texts(), "a|b|c|d|e|f|g|...");
}

} // namespace
