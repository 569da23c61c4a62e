// The chat box loaded from its shipped layout through the real readers, with the GUI manager
// on the engine's recording backends: wiring, sending, faces into the edit, lines and bubbles.
#include "engine/EngineMessages.h"
#include "frame/chat/CMurmelo.h"
#include "frame/chat/FacePictureStore.h"
#include "gui/Plessor.h"
#include "gui/tests/RecordingEngine.h"
#include "platform/Text.h"
#include "widgets/GVNEdit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace TXR;

std::string G(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("");
}

class ChatBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_engine.Initiated());
        m_gui = CreateGUI();
        m_gui->LoadResourceScript("Skin/Chat.res");
        ChatServices services;
        services.send = [this](DWORD target, const char* text, DWORD colour) {
            m_sent.push_back(std::to_string(target) + "|" + text + "|" + std::to_string(colour));
            return true;
        };
        services.hasOwnUser = [this] { return m_hasOwn; };
        services.notify = [this](int kind, const char* text, const char*) {
            m_notes.push_back(std::to_string(kind) + "|" + text);
        };
        ASSERT_TRUE(m_chat->CreateChatBox(m_gui, m_faces, services));
        ASSERT_NE(m_chat->Box(), nullptr);
    }
    void TearDown() override
    {
        m_chat.reset(); // the box leaves the GUI manager before it goes
        m_gui->Cleanup();
        ReleaseGUI();
    }

    RecordingEngine m_engine;
    Plessor* m_gui = nullptr;
    FacePictureStore m_faces;
    std::unique_ptr<ChatForm> m_chat = std::make_unique<ChatForm>();
    std::vector<std::string> m_sent;
    std::vector<std::string> m_notes;
    bool m_hasOwn = false;
};

TEST_F(ChatBoxTest, TheShippedLayoutWiresEveryPart)
{
    CMurmelo& box = *m_chat->Box();
    EXPECT_FALSE(m_chat->IsVisible());
    EXPECT_FALSE(m_chat->CreateChatBox(m_gui, m_faces, {})); // once only
    ASSERT_NE(box.Edit(), nullptr);
    ASSERT_NE(box.InputForm(), nullptr);
    ASSERT_TRUE(box.Lines().IsCreated());
    ASSERT_NE(box.Bubbles(), nullptr);
    EXPECT_EQ(box.Bubbles()->Board().Count(), 3u);
    EXPECT_EQ(box.Colours().system, 0xFFFFD700u);
    EXPECT_EQ(box.Colours().bubble, 0xFF202020u);
    EXPECT_EQ(box.Faces().Grid().CellWidth(), 24);
    EXPECT_EQ(box.Faces().GetParent(), box.InputForm());
    EXPECT_FALSE(box.Faces().IsVisible());
    EXPECT_EQ(box.Lines().Lines()->Geometry().indent, 16);
}

// A table with no room for the whole box gives it less height: the line area loses the rows in
// between and shows the newest line, the input line stays at the bottom, nothing of the box takes
// clicks below it; a height that would leave under two rows is held at two, and 0 brings the
// whole box back.
TEST_F(ChatBoxTest, ALowerBoxKeepsItsInputLineAndNewestLines)
{
    CMurmelo& box = *m_chat->Box();
    ChatText& lines = box.Lines();
    const int fullHeight = box.GetHeight();
    const int fullLines = lines.GetHeight();
    const int inputGap = fullHeight - box.InputForm()->GetY(); // the input line's band at the bottom
    ASSERT_EQ(fullHeight, 230);
    for (int i = 0; i < 20; ++i)
        box.AddNormalLine(("line " + std::to_string(i)).c_str());
    ASSERT_GT(lines.Lines()->ContentHeight(), fullLines);

    m_chat->SetHeight(100);
    EXPECT_EQ(box.GetHeight(), 100);
    EXPECT_EQ(box.InputForm()->GetY(), 100 - inputGap);
    EXPECT_EQ(lines.GetHeight(), fullLines - 130);
    EXPECT_EQ(lines.Lines()->Geometry().height, fullLines - 130);
    const ChatLines& shown = *lines.Lines();
    const ChatRow& newest = shown.Rows().back();
    EXPECT_LE(newest.y + shown.Geometry().pointSize + shown.Geometry().below - shown.ScrollOffset(), fullLines - 130)
        << "the newest line shows with its descenders";
    EXPECT_GT(newest.y - shown.ScrollOffset(), 0);
    for (const ChatRow& row : shown.Rows())
    {
        const int top = row.y - shown.ScrollOffset();
        EXPECT_TRUE(top >= 0 || top + shown.Geometry().pointSize + shown.Geometry().below <= 0)
            << "the row at " << row.y << " is cut at the top";
    }
    EXPECT_EQ(lines.Lines()->LineCount(), 20);
    box.SetPosition(0, 0);
    box.SetVisible(true);
    EXPECT_TRUE(box.HitTest(10, 99));
    EXPECT_FALSE(box.HitTest(10, 101));

    m_chat->SetHeight(40); // two rows at least
    EXPECT_EQ(lines.GetHeight(), 36);
    EXPECT_EQ(box.GetHeight(), fullHeight - (fullLines - 36));

    m_chat->SetHeight(0);
    EXPECT_EQ(box.GetHeight(), fullHeight);
    EXPECT_EQ(lines.GetHeight(), fullLines);
    EXPECT_EQ(box.InputForm()->GetY(), fullHeight - inputGap);
}

TEST_F(ChatBoxTest, SendingNeedsTheOwnUserAndEmptiesTheEdit)
{
    CMurmelo& box = *m_chat->Box();
    box.Edit()->SetText("hello");
    box.SendEdit();
    EXPECT_TRUE(m_sent.empty());
    EXPECT_STREQ(box.Edit()->GetText(), "hello");
    m_hasOwn = true;
    box.SendEdit();
    EXPECT_EQ(m_sent, std::vector<std::string>{"0|hello|" + std::to_string(0xFFFFFFFFu)});
    EXPECT_STREQ(box.Edit()->GetText(), "");

    EXPECT_TRUE(box.HandleMessage(MSG_FACE_PICKED, 7, 0, 0, 0));
    EXPECT_STREQ(box.Edit()->GetText(), "/:07");
    box.Edit()->SetText(std::string(57, 'a').c_str()); // EditSize 60: one character too many
    EXPECT_TRUE(box.HandleMessage(MSG_FACE_PICKED, 3, 0, 0, 0));
    EXPECT_EQ(std::string(box.Edit()->GetText()), std::string(57, 'a'));
}

TEST_F(ChatBoxTest, LinesTakeTheLayoutColoursAndBubblesShow)
{
    m_chat->Show(true);
    EXPECT_TRUE(m_chat->IsVisible());
    m_chat->AddSystemLine(G("系统消息").c_str(), 0x12345678);
    m_chat->AddUserChatLine("ann", 0, "hi /:01", 0, 2);
    m_chat->ShowBubble(2, "hi /:01");
    const auto& rows = m_chat->Box()->Lines().Lines()->Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].colour, 0xFFFFD700u);
    EXPECT_EQ(rows[0].icon, 6);
    EXPECT_EQ(rows[2].colour, 0xFFFFFFFFu);
    EXPECT_EQ(m_notes, (std::vector<std::string>{"0|" + G("系统消息"), "1|hi /:01"}));
    EXPECT_TRUE(m_chat->Box()->Bubbles()->Board().IsShowing(2));

    m_engine.BeginScene();
    m_gui->Render();
    const auto quads = m_engine.EndSceneQuads();
    int gold = 0, bubbleInk = 0;
    for (const auto& q : quads)
    {
        gold += q[0].color == 0xFFFFD700u;
        bubbleInk += q[0].color == 0xFF202020u;
    }
    EXPECT_EQ(gold, 4 + 4);  // four glyphs and "ann:"
    EXPECT_EQ(bubbleInk, 3); // "hi" and the space
    m_chat->ClearLines();
    EXPECT_TRUE(m_chat->Box()->Lines().Lines()->Rows().empty());
}

} // namespace
