/*
 * Builds the chat box from its layout and passes lines, bubbles and input between the GUI and the
 * plain chat logic. While the layout loads, CreateCustomChild sets up the picker, the line area,
 * the colours and the bubbles; Load then looks up the ordinary children by name and binds their
 * events, so its lookups must come after loading. Incoming lines go through a short-lived ChatBook
 * into the line area, and outgoing text goes from the edit or the phrase list to the send service.
 * ChatForm is the outer face: it makes the box once, and its forwarding calls do nothing until
 * then.
 */
#include "frame/chat/CMurmelo.h"

#include "frame/NameTables.h"
#include "frame/chat/FacePictureStore.h"
#include "gui/GfxFont.h"
#include "gui/Plessor.h"
#include "gui/SkorvSprite.h"
#include "gui/XmlElement.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNComboBox.h"
#include "widgets/GVNEdit.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace TXR
{
namespace
{

// Type numbers of the chat box's own layout elements.
constexpr int kElementFacePicker = 100;
constexpr int kElementLineArea = 101;
constexpr int kElementColours = 102;
constexpr int kElementBubble = 103;
constexpr int kElementBubbleTiming = 104;

GfxFont* ChatFont(Plessor* gui)
{
    return gui ? gui->GetFont(Gbk("宋体"), 12, false, false, false).font : nullptr;
}

ResManager* Resources(Plessor* gui)
{
    return gui ? gui->GetResourceManager() : nullptr;
}

// Reads a decimal number and forces its alpha opaque: "255" becomes 0xFF0000FF. A missing
// attribute gives opaque black, and so does text that is not decimal, because strtoull then
// returns 0.
DWORD ReadColour(XmlElement* e, const char* name)
{
    const char* text = e->GetString(name);
    return text ? OpaqueColour(std::strtoull(text, nullptr, 10)) : 0xFF000000u;
}

} // namespace

CMurmelo::CMurmelo(Plessor* gui, FacePictureStore& faces, ChatServices services)
    : m_gui(gui), m_faces(faces), m_services(std::move(services)), m_picker(faces),
      m_lines(faces, ChatFont(gui), Resources(gui))
{
}

// The picker and the line area are members, which are destroyed before the base class destructor
// runs, so they are taken out of their parents here while they still exist. The same holds for the
// bubbles, which the GUI manager knows as a control of their own.
CMurmelo::~CMurmelo()
{
    if (m_gui)
    {
        if (m_registered)
            m_gui->RemoveControl(this);
        // A layer of 0 or more marks the bubbles as registered. This is tested apart from
        // m_registered because a bubble element can register them during a load that fails later.
        if (m_bubbles && m_bubbleLayer >= 0)
            m_gui->RemoveControl(m_bubbles.get());
    }
    // Load puts the picker either into the input form or straight into the box, so it is taken out
    // of both.
    if (m_inputForm)
        if (auto* container = dynamic_cast<GVNWinContainer*>(m_inputForm))
            container->RemoveChild(&m_picker);
    RemoveChild(&m_picker);
    RemoveChild(&m_lines);
}

// Makes the bubble control on first need. A null m_bubbles therefore means that no bubble or
// timing element was met, and the other methods test for that.
void CMurmelo::EnsureBubbles()
{
    if (!m_bubbles)
        m_bubbles = std::make_unique<AirBladder>(m_faces, ChatFont(m_gui), Resources(m_gui));
}

bool CMurmelo::CreateCustomChild(XmlElement* e)
{
    switch (e->GetType())
    {
    case kElementFacePicker:
    {
        float x = 0, y = 0;
        if (!e->GetFloat("OffsetX", &x) || !e->GetFloat("OffsetY", &y))
            return false;
        m_picker.Create(x, y);
        return true;
    }
    case kElementLineArea:
    {
        int left = 0, top = 0, maxRow = 0;
        if (!e->GetInt("Left", &left) || !e->GetInt("Top", &top) || !e->GetInt("MaxRow", &maxRow))
            return false;
        // The box's own size is the start value for an element that gives no width or height.
        int width = m_width, height = m_height;
        (void)e->GetInt("Width", &width);
        (void)e->GetInt("Height", &height);
        return m_lines.Create(maxRow, left, top, width, height, e->GetString("Slider"), e->GetString("Up"),
                              e->GetString("Down"));
    }
    case kElementColours:
        m_colours.system = ReadColour(e, "System");
        m_colours.gm = ReadColour(e, "GM");
        m_colours.normal = ReadColour(e, "Normal");
        m_colours.chat = ReadColour(e, "Chat");
        m_colours.bubble = ReadColour(e, "Bubble");
        return true;
    // One control holds the bubbles of all seats, and the board hands them to the view seats in
    // the order they are added, so the order of these elements in the layout matters.
    case kElementBubble:
    {
        int x = 0, y = 0, ox = 0, oy = 0, w = 0, h = 0, layer = 7;
        (void)e->GetInt("X", &x);
        (void)e->GetInt("Y", &y);
        (void)e->GetInt("OffsetX", &ox);
        (void)e->GetInt("OffsetY", &oy);
        (void)e->GetInt("Width", &w);
        (void)e->GetInt("Height", &h);
        (void)e->GetInt("Layer", &layer);
        EnsureBubbles();
        // The control has a single layer, so a bubble element with another layer moves the earlier
        // bubbles too. With layers 7, 7, 9 it is added at 7, left alone, then removed and added
        // again at 9.
        if (m_gui && m_bubbleLayer != layer)
        {
            if (m_bubbleLayer >= 0)
                m_gui->RemoveControl(m_bubbles.get());
            m_gui->AddControl(m_bubbles.get(), static_cast<unsigned>(layer));
            m_bubbleLayer = layer;
        }
        m_bubbles->AddBubble(e->GetString("Command"), x, y, ox, oy, w, h);
        return true;
    }
    case kElementBubbleTiming:
    {
        int seconds = 3, fontNumber = 32;
        // The timing element may stand before the first bubble element, so the control is made
        // here as well.
        EnsureBubbles();
        // Only a value that was read is passed on; without the attribute the control keeps its
        // setting.
        if (e->GetInt("VisibleTime", &seconds))
            m_bubbles->SetSecondsPerPage(float(seconds));
        if (e->GetInt("FontNumber", &fontNumber))
            m_bubbles->SetFontNumber(fontNumber);
        return true;
    }
    default:
        return false;
    }
}

// Works out how many pixel rows to cut, always from the whole box and not from the last cut, so
// repeated calls do not add up. With a box of 300, a line area of 200 and the input line at 260, a
// height of 220 cuts 80: the line area gets 120 and the input line moves to 180. A height of 100
// would need 200, but the cut stops at 200 - 36 = 164, which leaves a box of 136.
void CMurmelo::SetBoxHeight(int height)
{
    if (!m_inputForm || !m_lines.IsCreated())
        return;
    // Zero means not measured yet. The sizes must be taken before the first cut changes them, and
    // they are not measured again afterwards.
    if (m_fullHeight == 0)
    {
        m_fullHeight = m_height;
        m_fullLineHeight = m_lines.GetHeight();
        m_fullInputTop = m_inputForm->GetY();
    }
    // Two rows of the chat font at least stay in the line area.
    constexpr int kLeastLines = 2 * 18;
    // A line area already shorter than the two rows gives 0 here, so the box is not cut at all.
    const int most = std::max(0, m_fullLineHeight - kLeastLines);
    const int cut = height <= 0 || height >= m_fullHeight ? 0 : std::min(m_fullHeight - height, most);
    if (cut == m_cut)
        return;
    m_cut = cut;
    m_height = m_fullHeight - cut;
    m_lines.SetHeight(m_fullLineHeight - cut);
    m_inputForm->SetPosition(m_inputForm->GetX(), m_fullInputTop - cut);
}

// Draws the shortened box from two parts of its picture. With the input line's old top at 260 and
// a cut of 80, rows 0 to 179 are drawn first, then the rows from 260 on are drawn at 180; rows 180
// to 259 are left out.
void CMurmelo::Render(float scaleX, float scaleY)
{
    SkorvSprite* background = GetBackground();
    if (!m_visible || m_cut == 0 || !background)
    {
        GVNForm::Render(scaleX, scaleY);
        return;
    }
    // The picture's top down to the line area's new end, then its rows from the input line's
    // old top, so its frame and the input line's band stay whole.
    float sx = 0, sy = 0, sw = 0, sh = 0;
    background->GetSourceRect(&sx, &sy, &sw, &sh);
    const float split = static_cast<float>(m_fullInputTop - m_cut);
    // The source rectangle is changed on a copy, since the background's own one is read again at
    // the next draw and must still cover the whole picture.
    SkorvSprite piece(*background);
    piece.SetSourceRect(sx, sy, sw, split);
    piece.Draw(m_absX, m_absY);
    piece.SetSourceRect(sx, sy + split + static_cast<float>(m_cut), sw, sh - split - static_cast<float>(m_cut));
    piece.Draw(m_absX, m_absY + split);
    // Calls the container's Render and passes over the form's, because the picture has been drawn
    // above.
    GVNWinContainer::Render(scaleX, scaleY);
}

bool CMurmelo::Load(const char* layout)
{
    if (!LoadFromXml(layout))
    {
        if (m_engine)
            m_engine->WriteLog("%s", Gbk("聊天框初始化失败，请检查XML文件"));
        return false;
    }
    // A name missing from the layout, or one of another control type, leaves a null pointer. That
    // part is then simply not wired, and the methods below test the pointers before use.
    m_phrases = dynamic_cast<GVNComboBox*>(FindByName("C_TalkList"));
    m_edit = dynamic_cast<GVNEdit*>(FindByName("C_Edit"));
    m_send = dynamic_cast<GVNButton*>(FindByName("C_Send"));
    m_inputForm = FindByName("EditForm");
    m_faceButton = FindByName("C_Face");
    if (m_phrases)
    {
        m_phrases->m_evLButtonUp.Bind(this, &CMurmelo::SendPhrase);
        if (GVNButton* drop = m_phrases->GetDropButton())
            drop->m_evLButtonUp.Bind(this, &CMurmelo::TogglePhrases);
    }
    if (m_edit)
    {
        // Going back to typing closes both the phrase list and the face picker.
        m_edit->m_evSetFocus.BindGuarded(this, [this](float, float) {
            if (m_phrases)
                m_phrases->ShowList(false);
            m_picker.SetVisible(false);
        });
        m_edit->m_evEnter.Bind(this, &CMurmelo::SendEdit);
    }
    if (m_send)
        m_send->m_evLButtonUp.Bind(this, &CMurmelo::SendEdit);
    if (m_faceButton)
        m_faceButton->m_evLButtonUp.Bind(this, &CMurmelo::ToggleFaces);

    m_picker.SetVisible(false);
    auto* inputContainer = dynamic_cast<GVNWinContainer*>(m_inputForm);
    if (inputContainer)
        inputContainer->AddChildBottom(&m_picker);
    else
        AddChildBottom(&m_picker);
    AddChildBottom(&m_lines);
    if (m_gui)
    {
        m_gui->AddControl(this, GetLayer() == 0 ? 7u : static_cast<unsigned>(GetLayer()));
        m_registered = true;
    }
    SetVisible(false);
    return true;
}

// Opening the phrase list closes the face picker, and ToggleFaces does the reverse, so these two
// buttons do not leave both open.
void CMurmelo::TogglePhrases()
{
    if (!m_phrases)
        return;
    if (m_phrases->IsListVisible())
    {
        m_phrases->ShowList(false);
        return;
    }
    m_picker.SetVisible(false);
    m_phrases->ShowList(true);
}

void CMurmelo::ToggleFaces()
{
    if (m_picker.IsVisible())
    {
        m_picker.SetVisible(false);
        return;
    }
    if (m_phrases)
        m_phrases->ShowList(false);
    m_picker.SetVisible(true);
}

void CMurmelo::SendEdit()
{
    if (!m_edit)
        return;
    std::string text = m_edit->GetText();
    // A service without a hasOwnUser function counts as having no own user, so nothing is sent.
    const bool own = m_services.hasOwnUser && m_services.hasOwnUser();
    // Works on a copy of the text; the control is emptied only on true, so a refused text stays
    // for the user to send again.
    if (SendEditText(text, own, m_services.send, m_colours.chat))
        m_edit->SetText("");
}

void CMurmelo::SendPhrase()
{
    if (!m_phrases || !m_services.send)
        return;
    const char* phrase = m_phrases->GetSelectedText();
    if (phrase && *phrase)
        m_services.send(0, phrase, m_colours.chat);
}

bool CMurmelo::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    // The picker reports the chosen face number in wParam. The message counts as handled even when
    // the edit is missing or too full to take the code.
    if (msg == MSG_FACE_PICKED)
    {
        if (m_edit)
        {
            std::string text = m_edit->GetText();
            if (InsertFaceCode(text, static_cast<int>(wParam), m_edit->GetMaxLength()))
            {
                m_edit->SetText(text.c_str());
                m_edit->SetFocus();
            }
        }
        return true;
    }
    return GVNForm::HandleMessage(msg, wParam, lParam, x, y);
}

void CMurmelo::Notify(int kind, const char* text, const char* sender)
{
    if (m_services.notify)
        m_services.notify(kind, text ? text : "", sender ? sender : "");
}

// Runs one ChatBook call on the present lines, bubbles and colours. The book can be made anew each
// time because the rows live in ChatLines. ChatBook notifies the game itself, so Notify is called
// only in the branch without a line area; the game hears of each line once either way. The kind
// given here must match the one ChatBook uses for that line.
#define CHAT_BOOK_CALL(call, kind, text, sender)                                                                      \
    do                                                                                                                 \
    {                                                                                                                  \
        if (ChatLines* lines = m_lines.Lines())                                                                        \
        {                                                                                                              \
            ChatBook book(*lines, m_bubbles ? &m_bubbles->Board() : nullptr, m_services.notify);                      \
            book.SetColours(m_colours);                                                                                \
            book.call;                                                                                                 \
            m_lines.UpdateScrollOffset();                                                                              \
        }                                                                                                              \
        else                                                                                                           \
            Notify(kind, text, sender);                                                                                \
    } while (false)

void CMurmelo::AddSystemLine(const char* text)
{
    CHAT_BOOK_CALL(AddSystemLine(text), CHAT_NOTIFY_SYSTEM, text, "");
}

void CMurmelo::AddUserChatLine(const char* sender, const char* text, int icon)
{
    CHAT_BOOK_CALL(AddUserChatLine(sender, text, icon), CHAT_NOTIFY_USER, text, sender);
}

void CMurmelo::AddGMChatLine(const char* sender, const char* text)
{
    CHAT_BOOK_CALL(AddGMChatLine(sender, text), CHAT_NOTIFY_GM, text, sender);
}

void CMurmelo::AddNormalLine(const char* text)
{
    CHAT_BOOK_CALL(AddNormalLine(text), CHAT_NOTIFY_NORMAL, text, "");
}

// Award lines have no notification kind of their own and are reported as normal ones, as in
// ChatBook.
void CMurmelo::AddAwardLine(const char* text)
{
    CHAT_BOOK_CALL(AddAwardLine(text), CHAT_NOTIFY_NORMAL, text, "");
}

#undef CHAT_BOOK_CALL

void CMurmelo::ShowBubble(WORD seat, const char* text)
{
    if (m_bubbles)
        m_bubbles->SetBubbleText(seat, text, m_colours.bubble);
}

// ---- ChatForm ----

ChatForm::~ChatForm() = default;

bool ChatForm::CreateChatBox(Plessor* gui, FacePictureStore& faces, ChatServices services)
{
    if (m_box)
        return false;
    m_box = std::make_unique<CMurmelo>(gui, faces, std::move(services));
    (void)m_box->Load();
    return true;
}

bool ChatForm::IsVisible()
{
    return m_box && m_box->IsVisible();
}

// The colour arguments of the interface are ignored here and in the other line methods, as the
// layout's colours are used.
void ChatForm::AddSystemLine(const char* text, DWORD)
{
    if (m_box)
        m_box->AddSystemLine(text);
}

void ChatForm::AddUserChatLine(const char* sender, DWORD, const char* text, DWORD, int icon)
{
    if (m_box)
        m_box->AddUserChatLine(sender, text, icon);
}

void ChatForm::AddGMChatLine(const char* sender, DWORD, const char* text, DWORD)
{
    if (m_box)
        m_box->AddGMChatLine(sender, text);
}

void ChatForm::AddNormalLine(const char* text, DWORD)
{
    if (m_box)
        m_box->AddNormalLine(text);
}

void ChatForm::ShowBubble(WORD seat, const char* text)
{
    if (m_box)
        m_box->ShowBubble(seat, text);
}

void ChatForm::AddAwardLine(const char* text, DWORD)
{
    if (m_box)
        m_box->AddAwardLine(text);
}

void ChatForm::Show(bool show)
{
    if (m_box)
        m_box->SetVisible(show);
}

void ChatForm::MoveTo(int x, int y)
{
    if (m_box)
        m_box->SetPosition(x, y);
}

void ChatForm::SetHeight(int height)
{
    if (m_box)
        m_box->SetBoxHeight(height);
}

// Takes a point in the coordinates that ToLocal converts from; it is rewritten relative to the
// box, since the line area is placed inside it. The fraction is dropped.
void ChatForm::MoveTalkList(float x, float y)
{
    if (!m_box)
        return;
    m_box->ToLocal(&x, &y);
    m_box->Lines().SetPosition(static_cast<int>(x), static_cast<int>(y));
}

// A later SetBoxHeight that changes the cut sets the input line's y again from the top it
// recorded, so fit the height first and move afterwards.
void ChatForm::MoveEditForm(float x, float y)
{
    if (!m_box || !m_box->InputForm())
        return;
    m_box->ToLocal(&x, &y);
    m_box->InputForm()->SetPosition(static_cast<int>(x), static_cast<int>(y));
}

void ChatForm::SetBubblePos(WORD seat, int x, int y)
{
    if (m_box && m_box->Bubbles())
        m_box->Bubbles()->SetBubblePosition(seat, x, y);
}

void ChatForm::ClearLines()
{
    if (m_box)
        m_box->Lines().Clear();
}

void ChatForm::SetBubbleStyle(WORD seat, WORD style)
{
    if (m_box && m_box->Bubbles())
        m_box->Bubbles()->SetBubbleStyle(seat, style);
}

} // namespace TXR
