// The match forms' layouts through the real loader, and the match information panel, the
// marquee and the diploma drawn by the software renderer into a picture for a reviewer.
#include "engine/EngineMessages.h"
#include "engine/Skorv.h"
#include "frame/NameTables.h"
#include "frame/match/forms/Marquee.h"
#include "frame/match/forms/MatchForms.h"
#include "frame/match/forms/MatchPanels.h"
#include "gui/Plessor.h"
#include "gui/ResManager.h"
#include "platform/ByteWriter.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNForm.h"
#include "widgets/GVNLabel.h"
#include "gui/SpriteAnimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace TXR;
using Bytes = std::vector<std::uint8_t>;

struct Sink final : IMatchSink
{
    void SendServer(WORD, WORD) override {}
    void SendChannel(WORD, WORD) override {}
    void GameEvent(WORD) override {}
    void StartGameTimer(WORD, WORD, UINT) override {}
    void HideQueue() override {}
    void ShowDiploma(const void*, std::size_t) override {}
    std::optional<DWORD> OwnUserId() override { return 1; }
};

class MatchPictureTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { setenv("SDL_RENDER_DRIVER", "software", 1); }

    void SetUp() override
    {
        m_engine = SkorvCreate(ENGINE_VERSION);
        ASSERT_NE(m_engine, nullptr);
        m_engine->SetBoolState(ES_SPLASH_LOGO, false);
        m_engine->SetBoolState(ES_WINDOW_MODE, true);
        m_engine->SetIntState(ES_VIEW_WIDTH, 1024);
        m_engine->SetIntState(ES_VIEW_HEIGHT, 736);
        ASSERT_TRUE(m_engine->Initiate()) << m_engine->GetErrorText();
        m_gui = CreateGUI();
        ASSERT_NE(m_gui, nullptr);
        m_gui->LoadResourceScript("Skin/match.res");
    }
    void TearDown() override
    {
        if (m_gui)
            m_gui->Cleanup();
        ReleaseGUI();
        if (m_engine)
            m_engine->Release();
    }

    DWORD Texel(EngineTexture texture, int x, int y)
    {
        DWORD* texels = m_engine->LockTexture(texture, true);
        const int width = m_engine->GetTextureWidth(texture, false);
        const DWORD value = texels ? texels[y * width + x] : 0;
        m_engine->UnlockTexture(texture);
        return value;
    }

    static constexpr int kPictureWidth = 1024;
    static constexpr int kPictureHeight = 736;

    // Every form of the GUI drawn over a plain felt, pixel by pixel (rows of kPictureWidth).
    std::vector<DWORD> Picture()
    {
        std::vector<DWORD> pixels;
        const EngineTarget target = m_engine->CreateRenderTarget(kPictureWidth, kPictureHeight, false);
        if (!target || !m_engine->BeginScene(target))
            return pixels;
        m_engine->ClearScene(0xFF1F5A32);
        m_gui->Render();
        m_engine->PresentScene();
        const EngineTexture tex = m_engine->GetTargetTexture(target);
        const int stride = m_engine->GetTextureWidth(tex, false);
        if (const DWORD* texels = m_engine->LockTexture(tex, true))
        {
            pixels.resize(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
            for (int y = 0; y < kPictureHeight; ++y)
                std::copy_n(texels + static_cast<std::ptrdiff_t>(y) * stride, kPictureWidth,
                            pixels.begin() + static_cast<std::ptrdiff_t>(y) * kPictureWidth);
            m_engine->UnlockTexture(tex);
        }
        m_engine->FreeRenderTarget(target);
        return pixels;
    }

    Skorv* m_engine = nullptr;
    Plessor* m_gui = nullptr;
};

TEST_F(MatchPictureTest, EveryLayoutLoads)
{
    for (const char* file :
         {"Skin/Indict.xml", "Skin/DiplomaUI.xml", "Skin/Marquee.xml", "Skin/MatchInfo.xml",
          "Skin/MatchEliminate.xml", "Skin/MatchEnd.xml", "Skin/MatchOver.xml", "Skin/WaitTableOK.xml",
          "Skin/MyAni.xml", "Skin/QueueUI.xml", "Skin/UserRank.xml", "Skin/TabForm.xml"})
    {
        SCOPED_TRACE(file);
        GVNForm form;
        EXPECT_TRUE(form.LoadFromXml(file));
    }
    // A player put out sees the elimination panel and the match-over panel at once: one above
    // the other, not on top of each other.
    GVNForm eliminate, over;
    ASSERT_TRUE(eliminate.LoadFromXml("Skin/MatchEliminate.xml"));
    ASSERT_TRUE(over.LoadFromXml("Skin/MatchOver.xml"));
    EXPECT_GT(eliminate.GetHeight(), 0);
    EXPECT_GT(over.GetHeight(), 0);
    EXPECT_LE(eliminate.GetY() + eliminate.GetHeight(), over.GetY());
    ResManager* resources = m_gui->GetResourceManager();
    ASSERT_NE(resources, nullptr);
    EXPECT_NE(resources->FindSprite("MarqueeBG.png"), nullptr);
    EXPECT_NE(resources->FindSprite("QueueFlag.png"), nullptr);
    for (const char* name : {"Ani_MatchNum", "Ani_RankNum", "Ani_DigNum"})
        EXPECT_NE(resources->FindAnimation(name), nullptr) << name;
}

// The information panel reads "第 N 局": the game number's digit row (drawn by the panel, up to
// two digits centred on its anchor) stands between the two words of the layout, on their row.
TEST_F(MatchPictureTest, TheGameNumberStandsBetweenItsWords)
{
    GVNForm info;
    ASSERT_TRUE(info.LoadFromXml("Skin/MatchInfo.xml"));
    SpriteAnimation* digits = m_gui->GetResourceManager()->FindAnimation("Ani_MatchNum");
    ASSERT_NE(digits, nullptr);
    const float glyph = digits->GetWidth();
    const float rowLeft = info.GetAbsX() + MatchInfoUI::kGameNumberX - glyph;
    const float rowRight = info.GetAbsX() + MatchInfoUI::kGameNumberX + glyph;
    const float rowTop = info.GetAbsY() + MatchInfoUI::kGameNumberY;
    const float rowBottom = rowTop + digits->GetHeight();
    struct Word
    {
        std::string text;
        float left = -1, right = -1;
    } first{Gbk("第")}, last{Gbk("局")};
    for (GVNControl* child : info.GetChildren())
    {
        auto* label = dynamic_cast<GVNLabel*>(child);
        if (!label)
            continue;
        const std::string text = label->GetText();
        for (Word* word : {&first, &last})
        {
            const std::size_t at = text.find(word->text);
            if (at == std::string::npos || at % 2 != 0) // GBK: whole characters only
                continue;
            const int width = label->GetTextWidth(word->text.c_str());
            ASSERT_GT(width, 0) << "the label's font measures text";
            word->left = label->GetAbsX() + static_cast<float>(label->GetTextWidth(text.substr(0, at).c_str()));
            word->right = word->left + static_cast<float>(width);
            EXPECT_LT(label->GetAbsY(), rowBottom);
            EXPECT_GT(label->GetAbsY() + label->GetHeight(), rowTop) << "the words stand on the digits' row";
        }
    }
    ASSERT_GE(first.left, 0) << "the layout has 第";
    ASSERT_GE(last.left, 0) << "the layout has 局";
    EXPECT_LE(first.right, rowLeft) << "第 ends before the digits";
    EXPECT_GE(last.left, rowRight) << "局 starts after the digits";
}

// A sprite's drawn box from a resource script: "Sprite <name> { ... rect = x, y, w, h hotspot =
// hx, hy }" drawn at (x, y) covers (x - hx, y - hy) to (x - hx + w, y - hy + h).
struct SpriteBox
{
    int width = 0, height = 0, hotX = 0, hotY = 0;
};

SpriteBox ReadSprite(const std::string& script, const std::string& name)
{
    SpriteBox box;
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line))
    {
        const std::string head = "Sprite " + name + " {";
        if (line.compare(0, head.size(), head) != 0)
            continue;
        const std::size_t rect = line.find("rect = ");
        if (rect != std::string::npos)
        {
            int x = 0, y = 0;
            (void)std::sscanf(line.c_str() + rect, "rect = %d, %d, %d, %d", &x, &y, &box.width, &box.height);
        }
        const std::size_t hot = line.find("hotspot = ");
        if (hot != std::string::npos)
            (void)std::sscanf(line.c_str() + hot, "hotspot = %d, %d", &box.hotX, &box.hotY);
        return box;
    }
    ADD_FAILURE() << script << " has no sprite " << name;
    return box;
}

// The match panel (the tab form with its two pages and its open and close buttons) against the
// left seat of both table layouts, each part of the seat as the table draws it (the sprite's size
// and hotspot from the resource scripts at the layout's point): open, it covers none of the
// seat's name, level, score and bean rows, his clock, his ready, call and pass marks, his double
// mark, his speech bubble or the level badge of his avatar form; closed (the form wholly left of
// the view), the open button covers none of them either. His pile, count badge and plays are
// checked in the running program, pixel by pixel.
TEST_F(MatchPictureTest, TheMatchPanelLeavesTheLeftSeatReadable)
{
    struct Box
    {
        int left, top, right, bottom;
        [[nodiscard]] bool Meets(const Box& o) const
        {
            return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
        }
    };
    const auto boxOf = [](GVNControl* c)
    {
        const int x = static_cast<int>(c->GetAbsX());
        const int y = static_cast<int>(c->GetAbsY());
        return Box{x, y, x + c->GetWidth(), y + c->GetHeight()};
    };
    GVNForm tab, info, ranking;
    ASSERT_TRUE(tab.LoadFromXml("Skin/TabForm.xml"));
    ASSERT_TRUE(info.LoadFromXml("Skin/MatchInfo.xml"));
    ASSERT_TRUE(ranking.LoadFromXml("Skin/UserRank.xml"));
    GVNControl* open = tab.FindByName("OpenBtn");
    GVNControl* close = tab.FindByName("CloseBtn");
    ASSERT_TRUE(open && close);
    // Open: the form and its pages at x 0 (the pages follow the form's x).
    ASSERT_EQ(tab.GetX(), 0);
    std::vector<Box> opened = {boxOf(&tab), boxOf(close)};
    for (GVNForm* page : {&info, &ranking})
    {
        page->SetX(tab.GetX());
        opened.push_back(boxOf(page));
    }
    for (const Box& b : opened)
        ASSERT_GT(b.right - b.left, 0);
    // Closed: the form lies wholly left of the view; the open button at its right edge.
    tab.SetX(-tab.GetWidth());
    const Box handle = boxOf(open);
    EXPECT_GE(handle.left, 0) << "the open button is on the view";
    EXPECT_LE(static_cast<int>(tab.GetAbsX()) + tab.GetWidth(), 0)
        << "no strip of the form stays over the table";

    const std::string table = "../../assets/land/Data/resource.ini";
    const std::string chat = "../../assets/frame/chat/Skin/Chat.res";
    // The avatar form's level badge: where the seat layout puts the badge in the form.
    int badgeX = 0, badgeY = 0;
    {
        std::ifstream in("../../assets/frame/chat/Skin/Mirelle.xml");
        ASSERT_TRUE(in) << "the seat avatar layout is readable";
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t seat = text.find("<Seat2 ");
        const std::size_t icons = text.find("<Icons ", seat);
        ASSERT_NE(icons, std::string::npos);
        ASSERT_EQ(std::sscanf(text.c_str() + text.find("MatchFlagX=", icons),
                              "MatchFlagX=\"%d\" MatchFlagY=\"%d\"", &badgeX, &badgeY),
                  2);
    }
    const SpriteBox levelIcon = ReadSprite(chat, "LevelIcon1.png");
    const SpriteBox bubble = ReadSprite(chat, "ChatBubbleYellow");

    for (const char* layout : {"../../assets/land/res1024x768.sdk", "../../assets/land/res800x600.sdk"})
    {
        SCOPED_TRACE(layout);
        std::ifstream in(layout);
        ASSERT_TRUE(in) << "the table layout is readable";
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto value = [&](const std::string& element, const char* attribute) -> int
        {
            const std::size_t at = text.find("<" + element + " ");
            const std::size_t end = text.find("/>", at);
            const std::size_t key = text.find(std::string(" ") + attribute + "=\"", at);
            if (at == std::string::npos || key == std::string::npos || key > end)
            {
                ADD_FAILURE() << element << " has no " << attribute;
                return 0;
            }
            return std::atoi(text.c_str() + key + std::strlen(attribute) + 3);
        };
        const auto drawn = [&](const char* place, const SpriteBox& sprite)
        {
            const int x = value(place, "x") - sprite.hotX;
            const int y = value(place, "y") - sprite.hotY;
            return Box{x, y, x + sprite.width, y + sprite.height};
        };
        struct Part
        {
            std::string what;
            Box box;
        };
        const int seatX = value("UserFormL", "x");
        const int seatY = value("UserFormL", "y");
        std::vector<Part> parts = {
            {"his name rows",
             {seatX + value("UserName", "x"), seatY + value("UserName", "y"),
              seatX + value("UserName", "x") + value("UserName", "w"),
              seatY + value("UserBean", "y") + value("UserBean", "h")}},
            {"his clock", drawn("LeftClock", ReadSprite(table, "Spr_ClockBack"))},
            {"his double mark", drawn("LeftDoubleFlag", ReadSprite(table, "Spr_KickMark"))},
            {"his speech bubble", drawn("Bubble2", bubble)},
            {"his level badge",
             {value("Mirelle2", "x") + badgeX, value("Mirelle2", "y") + badgeY,
              value("Mirelle2", "x") + badgeX + levelIcon.width,
              value("Mirelle2", "y") + badgeY + levelIcon.height}}};
        for (const char* mark : {"Spr_Ready", "Spr_CallLand1", "Spr_CallLand2", "Spr_CallLand3",
                                 "Spr_NotCall", "Spr_DoubleScore", "Spr_NotDoubleScore", "Spr_Pass"})
            parts.push_back({std::string("his mark ") + mark, drawn("LeftReady", ReadSprite(table, mark))});
        for (const Part& part : parts)
        {
            SCOPED_TRACE(part.what);
            ASSERT_GT(part.box.right - part.box.left, 0);
            ASSERT_GT(part.box.bottom - part.box.top, 0);
            for (const Box& b : opened)
                EXPECT_FALSE(b.Meets(part.box))
                    << "the open panel (" << b.left << ", " << b.top << " to " << b.right << ", " << b.bottom
                    << ") covers it at " << part.box.left << ", " << part.box.top << " to " << part.box.right
                    << ", " << part.box.bottom;
            EXPECT_FALSE(handle.Meets(part.box)) << "the open button covers it";
        }
    }
}

// The match clock line of the information panel at the widest it gets (the most digits the
// players count and the clock can have): no line of it wraps in its box, and drawn by the software
// renderer every pixel of its text lies inside the box, nothing of it is cut away by the box (the
// same text in a taller box draws the same pixels), and the box lies inside the frame the panel's
// picture draws (7 pixels in from its edges).
TEST_F(MatchPictureTest, TheMatchClockLineFitsItsBox)
{
    struct Case
    {
        DWORD players;
        DWORD seconds;
    };
    for (const Case c : {Case{6, 57}, Case{120, 59 * 3600 + 59 * 60 + 59},
                         Case{99999, 99 * 3600 + 59 * 60 + 59}, Case{2147483648u, 59 * 3600 + 59 * 60 + 59}})
    {
        SCOPED_TRACE(std::to_string(c.players) + " players, " + std::to_string(c.seconds) + " s");
        Sink sink;
        MatchBoard board(sink, MatchInfoUI::GlyphsOf(m_gui));
        MatchInfoUI info(m_gui, board);
        ASSERT_TRUE(info.Load());
        Bytes matchInfo;
        platform::ByteWriter m(matchInfo);
        m.WriteU32LE(c.seconds);
        m.WriteU32LE(c.players);
        m.WriteU32LE(3);
        m.WriteU32LE(0);
        ASSERT_TRUE(board.OnMatchInfo(matchInfo.data(), matchInfo.size()));
        info.Refresh();
        auto* line = dynamic_cast<GVNLabel*>(info.FindByName("PlayingTime"));
        ASSERT_NE(line, nullptr);
        const int left = static_cast<int>(line->GetAbsX());
        const int top = static_cast<int>(line->GetAbsY());
        const int right = left + line->GetWidth();
        const int bottom = top + line->GetHeight();
        const int pageLeft = static_cast<int>(info.GetAbsX());
        const int pageTop = static_cast<int>(info.GetAbsY());
        EXPECT_GE(left, pageLeft + 7);
        EXPECT_GE(top, pageTop + 7);
        EXPECT_LE(right, pageLeft + info.GetWidth() - 7);
        EXPECT_LE(bottom, pageTop + info.GetHeight() - 7) << "the clock's box ends inside the panel's frame";

        // No line of it wraps in the box: the wrap would cut the clock wherever the width runs out.
        const std::string shown = line->GetText();
        for (std::size_t from = 0; from <= shown.size();)
        {
            const std::size_t to = std::min(shown.find('\n', from), shown.size());
            const std::string part = shown.substr(from, to - from);
            EXPECT_LE(line->GetTextWidth(part.c_str()), line->GetWidth()) << "a line wraps: " << part;
            from = to + 1;
        }

        const int height = line->GetHeight();
        const std::vector<DWORD> with = Picture();
        line->SetVisible(false);
        const std::vector<DWORD> without = Picture();
        line->SetVisible(true);
        line->SetSize(line->GetWidth(), 200);
        const std::vector<DWORD> tall = Picture();
        line->SetSize(line->GetWidth(), height);
        ASSERT_EQ(with.size(), without.size());
        int ink = 0;
        int outside = 0;
        int cut = 0;
        for (std::size_t i = 0; i < with.size(); ++i)
        {
            const int x = static_cast<int>(i % kPictureWidth);
            const int y = static_cast<int>(i / kPictureWidth);
            const bool inBox = x >= left && x < right && y >= top && y < bottom;
            if (with[i] != without[i])
            {
                ++ink;
                outside += inBox ? 0 : 1;
            }
            cut += with[i] != tall[i] ? 1 : 0;
        }
        EXPECT_GT(ink, 100) << "the clock line is drawn";
        EXPECT_EQ(outside, 0) << "pixels of the clock line outside its box";
        EXPECT_EQ(cut, 0) << "pixels of the clock line the box cuts away";
    }
}

// The rank line that stands in for the closed panel, drawn: its text is centred on the middle of
// the view in both layouts (the small layout's view is 800 pixels wide), so it stays off the
// right seat's card count.
TEST_F(MatchPictureTest, TheRankTextStandsInTheMiddleOfTheView)
{
    RankTextUI rank(m_gui);
    rank.Create();
    rank.Text().SetTotal(6);
    rank.Text().SetRank(2);
    for (const int width : {800, 1024})
    {
        SCOPED_TRACE(width);
        m_engine->ResizeView(width, 632);
        ASSERT_EQ(m_engine->GetIntState(ES_VIEW_WIDTH), width);
        rank.Text().visible = true;
        rank.Sync();
        const std::vector<DWORD> with = Picture();
        rank.Text().visible = false;
        rank.Sync();
        const std::vector<DWORD> without = Picture();
        ASSERT_EQ(with.size(), without.size());
        int left = kPictureWidth, right = -1;
        for (std::size_t i = 0; i < with.size(); ++i)
        {
            if (with[i] == without[i])
                continue;
            const int x = static_cast<int>(i % kPictureWidth);
            left = std::min(left, x);
            right = std::max(right, x);
        }
        ASSERT_GE(right, left) << "the rank text is drawn";
        EXPECT_NEAR((left + right + 1) / 2.0, width / 2.0, 3.0)
            << "its text spans x " << left << ".." << right;
    }
}

// The elimination panel of a player put out, in both table layouts (the frame moves the panel
// with the view's middle) and with ranks of one to ten digits: its own lines (the rank word and
// the rank's digit row) lie inside the frame its picture draws and below the title the picture
// writes at its top, and nothing else draws over its box; neither the notice that was rising
// through the panel's rows when the player was put out, nor one that comes after.
TEST_F(MatchPictureTest, TheEliminationPanelKeepsItsBoxToItself)
{
    struct Layout
    {
        int width, height;
    };
    for (const Layout layout : {Layout{1024, 738}, Layout{800, 600}})
        for (const DWORD rank : {4u, 99999u, 2147483647u})
        {
            SCOPED_TRACE(std::to_string(layout.width) + " x " + std::to_string(layout.height) + ", rank " +
                         std::to_string(rank));
            Sink sink;
            MatchBoard board(sink, MatchInfoUI::GlyphsOf(m_gui));
            MatchPanelUI panel(m_gui, board, MatchPanelUI::Kind::Eliminate);
            ASSERT_TRUE(panel.Load());
            match::MyAniView notice(m_gui);
            ASSERT_TRUE(notice.Load());
            board.Attach(&notice.Notices(), nullptr, nullptr);
            // Where the frame puts the panel in this layout.
            panel.SetPosition(panel.GetX() + (layout.width - 1024) / 2, panel.GetY() + (layout.height - 738) / 2);
            const int left = static_cast<int>(panel.GetAbsX());
            const int top = static_cast<int>(panel.GetAbsY());
            const int right = left + panel.GetWidth();
            const int bottom = top + panel.GetHeight();
            ASSERT_GT(panel.GetWidth(), 0);
            ASSERT_GE(left, 0);
            ASSERT_LE(right, layout.width) << "the panel lies on the view";
            ASSERT_LE(bottom, layout.height);

            // The first game of the match starts: its notice rises until it crosses the panel's
            // rows (the band where notices are seen runs through them in both layouts).
            Bytes state;
            platform::ByteWriter w(state);
            w.WriteU8(0);
            w.WriteU16LE(0);
            w.WriteU16LE(1);
            w.WriteI32LE(20);
            w.WriteI32LE(0);
            w.WriteI32LE(1000);
            w.WriteU32LE(0);
            ASSERT_TRUE(board.OnMatchState(state.data(), state.size()));
            const auto riseInto = [&]
            {
                for (int frame = 0; frame < 1000; ++frame)
                {
                    bool above = true;
                    for (int i = 0; i < match::MyAni::NoticeCount; ++i)
                    {
                        const match::MyAni::Label& label = notice.Notices().LabelAt(i);
                        if (label.visible && label.y > static_cast<float>(std::max(top, match::MyAni::kBandTop)))
                            above = false;
                    }
                    if (above)
                        return;
                    notice.Update();
                }
            };
            ASSERT_TRUE(notice.Notices().LabelAt(match::MyAni::GameStart).visible);
            riseInto();
            ASSERT_TRUE(notice.Notices().LabelAt(match::MyAni::GameStart).visible) << "still rising";

            // The player is put out with the rank.
            Bytes out;
            platform::ByteWriter e(out);
            e.WriteU32LE(120);
            e.WriteU32LE(rank);
            e.WriteU8(0);
            ASSERT_TRUE(board.OnMatchEliminate(out.data(), out.size()));
            panel.Sync();
            ASSERT_TRUE(panel.IsVisible());

            // The panel's own lines: inside its frame (7 pixels in) and below the title.
            constexpr int kFrame = 7;
            constexpr int kTitleBottom = 36; // the title's glyphs end above this row of the picture
            auto* word = dynamic_cast<GVNLabel*>(panel.FindByName("RankText"));
            if (!word)
                for (GVNControl* child : panel.GetChildren())
                    if (auto* label = dynamic_cast<GVNLabel*>(child))
                        word = label;
            ASSERT_NE(word, nullptr);
            const int wordLeft = static_cast<int>(word->GetAbsX());
            const int wordTop = static_cast<int>(word->GetAbsY());
            EXPECT_GE(wordLeft, left + kFrame);
            EXPECT_GE(wordTop, top + kTitleBottom) << "the rank word stands below the title";
            EXPECT_LE(wordLeft + word->GetTextWidth(word->GetText()), right - kFrame);
            EXPECT_LE(wordTop + word->GetHeight(), bottom - kFrame);
            SpriteAnimation* digits = m_gui->GetResourceManager()->FindAnimation("Ani_DigNum");
            ASSERT_NE(digits, nullptr);
            const DigitNumber& row = board.EliminateRank();
            const float rowLeft = static_cast<float>(left) + 160 + row.OffsetX();
            const float rowRight = rowLeft + row.GlyphWidth() * static_cast<float>(row.GlyphCount());
            EXPECT_GE(rowLeft, static_cast<float>(wordLeft + word->GetTextWidth(word->GetText())))
                << "the digits start after the rank word";
            EXPECT_LE(rowRight, static_cast<float>(right - kFrame)) << "the digits end inside the frame";
            EXPECT_GE(top + 55, top + kTitleBottom);
            EXPECT_LE(static_cast<float>(top + 55) + digits->GetHeight(), static_cast<float>(bottom - kFrame));

            // Drawn: inside the panel's box the picture is the panel's alone.
            const auto inBoxDiffers = [&](const std::vector<DWORD>& a, const std::vector<DWORD>& b)
            {
                int differ = 0;
                for (int y = top; y < bottom; ++y)
                    for (int x = left; x < right; ++x)
                    {
                        const std::size_t i = static_cast<std::size_t>(y) * kPictureWidth + static_cast<std::size_t>(x);
                        differ += a[i] != b[i] ? 1 : 0;
                    }
                return differ;
            };
            const std::vector<DWORD> shown = Picture();
            notice.SetVisible(false);
            const std::vector<DWORD> alone = Picture();
            notice.SetVisible(true);
            ASSERT_EQ(shown.size(), alone.size());
            EXPECT_EQ(inBoxDiffers(shown, alone), 0) << "pixels of the rising notice over the panel";

            // A notice that comes later (a promotion text from the server) does not rise either.
            const std::string tip = "晋级决赛，比赛即将开始";
            Bytes news{1, static_cast<std::uint8_t>(tip.size())};
            news.insert(news.end(), tip.begin(), tip.end());
            ASSERT_TRUE(board.OnMatchNotice(news.data(), news.size()));
            for (int frame = 0; frame < 700 - std::max(top, match::MyAni::kBandTop); ++frame)
                notice.Update();
            const std::vector<DWORD> later = Picture();
            EXPECT_EQ(inBoxDiffers(later, alone), 0) << "pixels of a later notice over the panel";
        }
}

TEST_F(MatchPictureTest, InformationPanelMarqueeAndDiploma)
{
    Sink sink;
    MatchBoard board(sink, MatchInfoUI::GlyphsOf(m_gui));
    EXPECT_FLOAT_EQ(board.GameNumber().GlyphWidth(), 20.0f);
    MatchInfoUI info(m_gui, board);
    ASSERT_TRUE(info.Load());
    Bytes state;
    platform::ByteWriter w(state);
    w.WriteU8(0);
    w.WriteU16LE(0);
    w.WriteU16LE(3);
    w.WriteI32LE(20);
    w.WriteI32LE(600);
    w.WriteI32LE(1000);
    w.WriteU32LE(0);
    ASSERT_TRUE(board.OnMatchState(state.data(), state.size()));
    Bytes matchInfo;
    platform::ByteWriter m(matchInfo);
    m.WriteU32LE(3725);
    m.WriteU32LE(512);
    m.WriteU32LE(128);
    m.WriteU32LE(0);
    ASSERT_TRUE(board.OnMatchInfo(matchInfo.data(), matchInfo.size()));
    board.SetRank(17);
    info.Refresh();

    int opened = 0;
    Marquee marquee(m_gui, [&opened](int page) { opened = page; });
    ASSERT_TRUE(marquee.Load());
    // The layout's settings element.
    EXPECT_EQ(marquee.Queue().Settings().delayMs, 1500);
    EXPECT_FLOAT_EQ(marquee.Queue().Settings().moveLength, 2.0f);
    EXPECT_EQ(marquee.Queue().Settings().taskColour, 0xFFFFFF00u);
    EXPECT_EQ(marquee.Queue().Settings().formWidth, 640);
    // A notice with a page opens it on a click inside the strip.
    const std::string notice = R"(<n><room><msg urlid="4" text="hello"/></room></n>)";
    Bytes fragment;
    platform::ByteWriter f(fragment);
    f.WriteU16LE(0);
    f.WriteU16LE(1);
    f.WriteU32LE(static_cast<DWORD>(notice.size()));
    f.WriteBytes(notice.data(), notice.size());
    marquee.AddNoticeFragment(fragment.data(), fragment.size());
    marquee.Update(0.016f);
    (void)marquee.HandleMessage(WM_LBUTTONUP, 0, 0, marquee.GetAbsX() + 600, marquee.GetAbsY() + 20);
    EXPECT_EQ(opened, 4);
    opened = 0;
    while (marquee.Queue().IsBusy())
        marquee.Update(0.016f);
    marquee.AddTaskText(Gbk("任务:打牌 局数(2/3) 奖励:金币100"), 7);
    marquee.Update(0.016f);
    EXPECT_TRUE(marquee.IsVisible());

    DiplomaUI diploma(m_gui);
    ASSERT_TRUE(diploma.Load());
    Bytes record;
    platform::ByteWriter d(record);
    const std::string content = Gbk("恭喜您在欢乐斗地主比赛中获得第一名！");
    d.WriteU16LE(1);
    d.WriteU16LE(0);
    d.WriteU32LE(2012022108);
    d.WriteU32LE(0);
    d.WriteU8(static_cast<std::uint8_t>(content.size()));
    d.WriteBytes(content.data(), content.size());
    d.WriteU8(2);
    for (const std::string prize : {Gbk("金豆 5000"), Gbk("冠军奖杯")})
    {
        d.WriteU8(static_cast<std::uint8_t>(prize.size()));
        d.WriteBytes(prize.data(), prize.size());
    }
    ASSERT_TRUE(diploma.Fill(record.data(), record.size(), Gbk("地主大人"), true));
    EXPECT_TRUE(diploma.IsVisible());
    ASSERT_NE(diploma.FindByName("JPrize1"), nullptr);
    EXPECT_TRUE(diploma.FindByName("JPrize1")->IsVisible());
    EXPECT_FALSE(diploma.FindByName("JPrize2")->IsVisible());
    EXPECT_TRUE(diploma.FindByName("ZhangYLImg")->IsVisible());

    const EngineTarget target = m_engine->CreateRenderTarget(1024, 736, false);
    ASSERT_NE(target, 0u);
    ASSERT_TRUE(m_engine->BeginScene(target));
    m_engine->ClearScene(0xFF1F5A32);
    m_gui->Render();
    m_engine->PresentScene();
    const EngineTexture tex = m_engine->GetTargetTexture(target);
    const char* outDir = std::getenv("LAND_TEST_OUT");
    const std::string dir = outDir ? outDir : ::testing::TempDir();
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/frame_match_forms.png";
    m_engine->SaveTexture(tex, file.c_str(), EIMG_PNG);
    EXPECT_TRUE(std::filesystem::exists(file));
    // The felt where no form lies, the panel's brown at its left edge and the diploma's paper.
    EXPECT_EQ(Texel(tex, 600, 700), 0xFF1F5A32u);
    const DWORD panel = Texel(tex, 12, static_cast<int>(info.GetAbsY()) + info.GetHeight() - 20);
    EXPECT_GT((panel >> 16) & 0xFF, (panel >> 8) & 0xFF) << std::hex << panel;
    const DWORD paper = Texel(tex, 272 + 30, 160 + 260);
    EXPECT_GT((paper >> 16) & 0xFF, 0xE0u) << std::hex << paper;
    // The strip's yellow task line shows whole: its 16 px glyphs reach below the 16 rows under the
    // text's top (the Chinese characters to row 19, the brackets to row 18).
    {
        const MarqueeView& view = marquee.Queue().View();
        const int left = static_cast<int>(marquee.GetAbsX() + view.textX);
        const int top = static_cast<int>(marquee.GetAbsY()) + view.textY;
        const DWORD* texels = m_engine->LockTexture(tex, true);
        ASSERT_NE(texels, nullptr);
        const int pitch = m_engine->GetTextureWidth(tex, false);
        int below = 0;
        for (int y = top + 16; y < top + 20; ++y)
            for (int x = left; x < left + view.textWidth; ++x)
            {
                const DWORD t = texels[y * pitch + x];
                below += ((t >> 16) & 0xFF) > 0xC0 && ((t >> 8) & 0xFF) > 0xC0 && (t & 0xFF) < 0x60;
            }
        m_engine->UnlockTexture(tex);
        EXPECT_GT(below, 20) << "the lower edge of the task line is cut";
    }
    m_engine->FreeRenderTarget(target);

    // Either close button hides both pages and the dialog.
    auto* close = dynamic_cast<GVNButton*>(diploma.FindByName("JClose"));
    ASSERT_NE(close, nullptr);
    close->m_evLButtonUp.Fire();
    EXPECT_FALSE(diploma.IsVisible());
    EXPECT_FALSE(diploma.FindByName("GUI_Jzhuang")->IsVisible());

    // A click on the strip opens nothing for a task text.
    EXPECT_EQ(opened, 0);
}

} // namespace
