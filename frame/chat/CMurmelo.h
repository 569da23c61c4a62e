// The in-game chat box and the chat frame object: the line area, the input line with its send
// button and phrase list, the face picker and the speech bubbles, loaded from "Skin/Murmelo.xml".
#pragma once

#include "frame/chat/AirBladder.h"
#include "frame/chat/ChatBook.h"
#include "frame/chat/ChatText.h"
#include "frame/chat/FaceForm.h"
#include "frame/chat/IChatObject.h"
#include "widgets/GVNForm.h"

#include <functional>
#include <memory>

class GVNButton;
class GVNComboBox;
class GVNEdit;
class Plessor;

namespace TXR
{

class FacePictureStore;

// What the chat box needs of the frame.
struct ChatServices
{
    ChatSend send;                  // the send object's chat line
    std::function<bool()> hasOwnUser; // the own user has arrived
    ChatNotify notify;              // the game's chat notification
};

class CMurmelo final : public GVNForm
{
public:
    // gui and faces are borrowed and must outlive the box.
    CMurmelo(Plessor* gui, FacePictureStore& faces, ChatServices services);
    ~CMurmelo() override;

    // Loads the layout, wires the children, registers the box (layer 7 when the layout gives 0)
    // and hides it. False when the layout does not load; the box then stays empty.
    bool Load(const char* layout = "Skin/Murmelo.xml");

    [[nodiscard]] ChatText& Lines() { return m_lines; }
    [[nodiscard]] FaceForm& Faces() { return m_picker; }
    [[nodiscard]] AirBladder* Bubbles() { return m_bubbles.get(); }
    [[nodiscard]] ChatColours& Colours() { return m_colours; }
    [[nodiscard]] GVNEdit* Edit() const { return m_edit; }
    [[nodiscard]] GVNControl* InputForm() const { return m_inputForm; }

    // The line kinds of the chat object (texts in code page 936).
    void AddSystemLine(const char* text);
    void AddUserChatLine(const char* sender, const char* text, int icon);
    void AddGMChatLine(const char* sender, const char* text);
    void AddNormalLine(const char* text);
    void AddAwardLine(const char* text);
    void ShowBubble(WORD seat, const char* text);
    // Sends the edit's text (Enter or the send button).
    void SendEdit();
    // Sends the phrase list's selected phrase.
    void SendPhrase();

    // Fits the loaded box to a height below its picture's (a table with no room for the whole box):
    // the line area gives up the rows in between, the input line stays at the bottom and the
    // picture is drawn without its rows in between. Zero, or a height not below the picture's,
    // brings the whole box back; a height leaving the line area under two rows gives two rows.
    void SetBoxHeight(int height);

    [[nodiscard]] bool CreateCustomChild(XmlElement* e) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;
    void Render(float scaleX, float scaleY) override;

private:
    void Notify(int kind, const char* text, const char* sender);
    void TogglePhrases();
    void ToggleFaces();
    void EnsureBubbles();

    Plessor* m_gui;
    FacePictureStore& m_faces;
    ChatServices m_services;
    FaceForm m_picker;
    ChatText m_lines;
    std::unique_ptr<AirBladder> m_bubbles; // registered with the GUI manager on its own
    int m_bubbleLayer = -1;
    ChatColours m_colours;
    GVNButton* m_send = nullptr; // children, owned by the form's registry
    GVNComboBox* m_phrases = nullptr;
    GVNEdit* m_edit = nullptr;
    GVNControl* m_inputForm = nullptr;
    GVNControl* m_faceButton = nullptr;
    bool m_registered = false;
    // The whole box as loaded (set by the first SetBoxHeight), and the rows it gives up now.
    int m_fullHeight = 0;
    int m_fullLineHeight = 0;
    int m_fullInputTop = 0;
    int m_cut = 0;
};

// Frame object 0: forwards the chat operations to its chat box.
class ChatForm final : public IChatObject
{
public:
    ChatForm() = default;
    ~ChatForm();
    ChatForm(const ChatForm&) = delete;
    ChatForm& operator=(const ChatForm&) = delete;

    // Makes and loads the chat box once; a second call does nothing and returns false. The
    // pictures come from the resource script "Skin/Chat.res", loaded by the caller.
    bool CreateChatBox(Plessor* gui, FacePictureStore& faces, ChatServices services);
    [[nodiscard]] CMurmelo* Box() const { return m_box.get(); }

    [[nodiscard]] unsigned GetType() override { return 0; }
    [[nodiscard]] bool IsVisible() override;
    void AddSystemLine(const char* text, DWORD) override;
    void AddUserChatLine(const char* sender, DWORD, const char* text, DWORD, int icon) override;
    void AddGMChatLine(const char* sender, DWORD, const char* text, DWORD) override;
    void AddNormalLine(const char* text, DWORD) override;
    void ShowBubble(WORD seat, const char* text) override;
    void AddAwardLine(const char* text, DWORD) override;
    void Reserved8(int) override {}
    void Reserved9(int) override {}
    void Show(bool show) override;
    void MoveTo(int x, int y) override;
    // The box's height (see CMurmelo::SetBoxHeight).
    void SetHeight(int height) override;
    void MoveTalkList(float x, float y) override;
    void MoveEditForm(float x, float y) override;
    void SetBubblePos(WORD seat, int x, int y) override;
    void ClearLines() override;
    void SetBubbleStyle(WORD seat, WORD style) override;

private:
    std::unique_ptr<CMurmelo> m_box;
};

} // namespace TXR
