/*
 * Runs the picker window on top of a MagicEmotionBook: the book decides order, usability and file
 * state, while this code turns that state into pictures, a tip and clicks. Pictures, textures and
 * book entries share one slot index, so a new list that reorders the entries also needs the
 * pictures set again. Load must succeed before the window has any controls to work with. From then
 * on Update drives the open picker frame by frame: file tests, hover tip, then the mouse click. A
 * pick ends in an engine message or the shop callback, and then in Close.
 */
#include "frame/seats/CMagicEmotion.h"

#include "engine/EngineMessages.h"
#include "frame/NameTables.h"
#include "frame/seats/AvataForms.h"
#include "gui/Plessor.h"
#include "gui/SkorvSprite.h"
#include "gui/SpriteAnimation.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNImage.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace TXR
{
namespace
{

constexpr float kCheckThreshold = 10.0f; // seconds open before the files are tested every frame
constexpr unsigned kOpenLayer = 9;       // the GUI manager's top layer

// True for a regular file, also through a symbolic link; a directory or a failed stat gives false.
bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// m_book is built from m_services, not from the moved-from parameter, so m_services must stay
// declared before it. Without a clock, time stands at 0 and any entry with a positive usableUntil
// counts as usable.
CMagicEmotion::CMagicEmotion(Plessor* gui, MagicServices services)
    : m_gui(gui), m_services(std::move(services)),
      m_book(m_services.folder, m_services.nowMs ? m_services.nowMs : [] { return std::int64_t{0}; }, FileExists)
{
}

// The tip goes first: it takes itself off the GUI manager and still points at a control of this
// form.
CMagicEmotion::~CMagicEmotion()
{
    m_tip.reset();
    for (DWORD& tex : m_textures)
        if (tex && m_engine)
            m_engine->FreeTexture(tex);
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

bool CMagicEmotion::Load(const char* layout)
{
    if (!LoadFromXml(layout))
    {
        if (m_engine)
            m_engine->WriteLog("%s", Gbk("魔法表情窗口初始化失败，请检查XML文件"));
        return false;
    }
    m_open = dynamic_cast<GVNButton*>(FindByName("ME_Show"));
    m_form = FindByName("ME_Form");
    m_close = dynamic_cast<GVNButton*>(FindByName("MEB_Close"));
    // Images stay hidden until ShowPicture has given them a picture, whatever the layout says.
    for (int i = 0; i < MagicEmotionBook::kEmotionCount; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "MEI_Emotion%d", i);
        m_images[static_cast<std::size_t>(i)] = dynamic_cast<GVNImage*>(FindByName(name));
        if (GVNImage* image = m_images[static_cast<std::size_t>(i)]; image && image->IsVisible())
            image->SetVisible(false);
    }
    if (m_open)
        m_open->m_evLButtonUp.Bind(this, &CMagicEmotion::Toggle);
    if (m_close)
        m_close->m_evLButtonUp.Bind(this, &CMagicEmotion::Close);
    // Runs before the tip exists; pictures whose files are already there appear now.
    TestFiles(false);
    m_tip = std::make_unique<KTipForm>(m_gui);
    Font_Desc font;
    std::strncpy(font.face, Gbk("宋体"), sizeof font.face - 1);
    font.size = 12;
    font.color = 0xFF000000;
    m_tip->Create("", font, 108, 30);
    m_tip->Follow(m_form ? m_form : this);
    m_tipLayer = static_cast<unsigned>(m_tip->GetLayer());
    // Layer 0 in the layout counts as not set and becomes 7. Lift returns the closed picker to
    // this value.
    m_layer = GetLayer() == 0 ? 7u : static_cast<unsigned>(GetLayer());
    if (m_gui)
    {
        m_gui->AddControl(this, m_layer);
        m_registered = true;
    }
    return true;
}

GVNImage* CMagicEmotion::Image(int index) const
{
    return index >= 0 && index < MagicEmotionBook::kEmotionCount ? m_images[static_cast<std::size_t>(index)] : nullptr;
}

bool CMagicEmotion::IsOpen() const
{
    return m_form && m_form->IsVisible();
}

// Loads the picture of the entry now in that slot and shows its image. The slot's former texture
// is freed first, so each slot owns one at most; after a failed load the slot holds 0 and the
// image's visibility is left alone.
void CMagicEmotion::ShowPicture(int index)
{
    GVNImage* image = Image(index);
    if (!image || !m_engine)
        return;
    const auto files = MagicEmotionFilesOf(m_services.folder, m_book.Entries()[static_cast<std::size_t>(index)].id);
    DWORD& tex = m_textures[static_cast<std::size_t>(index)];
    if (tex)
        m_engine->FreeTexture(tex);
    tex = m_engine->LoadTexture(files.picture.c_str(), 0, false, 0);
    if (!tex)
        return;
    const float w = float(m_engine->GetTextureWidth(tex, true));
    const float h = float(m_engine->GetTextureHeight(tex, true));
    SkorvSprite sprite(tex, 0, 0, w, h);
    if (!image->SetSprite(&sprite, 2, 0))
        return;
    image->SetVisible(true);
}

// Frame 0 is the usable look, frame 1 the expired one. Opening the picker comes through here too,
// by way of TestFiles, so expiry since the last opening shows.
void CMagicEmotion::RefreshFrames()
{
    for (int i = 0; i < MagicEmotionBook::kEmotionCount; ++i)
    {
        const MagicEmotionEntry& e = m_book.Entries()[static_cast<std::size_t>(i)];
        GVNImage* image = Image(i);
        if (e.complete && image && image->GetAnimation())
            image->GetAnimation()->SetFrame(m_book.IsUsable(e) ? 0 : 1);
    }
}

void CMagicEmotion::TestFiles(bool throttled)
{
    for (int index : m_book.TestFiles(throttled))
        ShowPicture(index);
    RefreshFrames();
}

// Malformed data changes nothing: the old list and pictures stay.
void CMagicEmotion::SetEmotionList(const void* data, std::size_t size)
{
    std::vector<MagicEmotionRecord> records;
    if (!ReadMagicEmotionList(data, size, records))
        return;
    // Sorting may move emotions to other slots, so each image is hidden until its slot's new entry
    // proves complete.
    for (GVNImage* image : m_images)
        if (image)
            image->SetVisible(false);
    m_book.ApplyList(records);
    // ApplyList has already tested the files and marked the entries, so a further TestFiles would
    // not report them; the complete flags are read instead.
    for (int i = 0; i < MagicEmotionBook::kEmotionCount; ++i)
        if (m_book.Entries()[static_cast<std::size_t>(i)].complete)
            ShowPicture(i);
    RefreshFrames();
}

// The name points into the book's entry and is used at once. An id the book does not hold, or
// absent seat forms, means nothing plays.
void CMagicEmotion::PlayMagicEmotion(DWORD emotionId, DWORD senderId, DWORD targetId)
{
    const char* name = m_book.NameOf(emotionId);
    AvataForms* seats = m_services.seats ? m_services.seats() : nullptr;
    if (name && seats)
        seats->ShowMagicFace(static_cast<int>(emotionId), senderId, targetId, name);
}

void CMagicEmotion::Toggle()
{
    if (!m_form)
        return;
    if (m_form->IsVisible())
    {
        Close();
        return;
    }
    m_form->SetVisible(true);
    Lift(true);
    // Not throttled, so files that arrived while the picker was closed count at once.
    TestFiles(false);
}

void CMagicEmotion::Close()
{
    if (m_form && m_form->IsVisible())
        m_form->SetVisible(false);
    if (m_tip)
        m_tip->Park();
    Lift(false);
}

// Moves the picker between its own layer and the top one, for example 7 to 9 on opening and back
// on closing. When it already lies on the wanted layer nothing is added again, and the tip is left
// where it is too.
void CMagicEmotion::Lift(bool open)
{
    if (!m_registered || !m_gui)
        return;
    const unsigned layer = open ? kOpenLayer : m_layer;
    if (static_cast<unsigned>(GetLayer()) == layer)
        return;
    // Added again, each goes to the top of its layer: the tip after the picker, so above it.
    m_gui->RemoveControl(this);
    m_gui->AddControl(this, layer);
    if (m_tip)
    {
        m_gui->RemoveControl(m_tip.get());
        m_gui->AddControl(m_tip.get(), open ? kOpenLayer : m_tipLayer);
    }
}

// The lowest slot wins where images overlap. Incomplete entries are passed over, so a point on one
// gives -1.
int CMagicEmotion::ImageAt(float x, float y) const
{
    for (int i = 0; i < MagicEmotionBook::kEmotionCount; ++i)
    {
        GVNImage* image = Image(i);
        if (image && m_book.Entries()[static_cast<std::size_t>(i)].complete && image->HitTest(x, y))
            return i;
    }
    return -1;
}

void CMagicEmotion::Pick(float x, float y)
{
    const int index = ImageAt(x, y);
    if (index < 0)
        return;
    switch (m_book.Click(index))
    {
    case MagicClick::Target:
        // Only the id travels, in wParam; the message's receiver does the targeting.
        PostEngineMessage(MSG_MAGIC_FACE_CHOSEN, m_book.Entries()[static_cast<std::size_t>(index)].id, 0);
        break;
    case MagicClick::OpenShop:
        if (m_services.openShop)
            m_services.openShop();
        break;
    case MagicClick::None:
        return;
    }
    Close();
}

void CMagicEmotion::Update()
{
    GVNForm::Update();
    if (!IsOpen() || !m_engine)
        return;
    const float dt = m_engine->GetFrameDelta();
    // After more than 10 seconds of open time this is called each frame, but the book lets a
    // throttled test through only once per second.
    if (m_openTime > kCheckThreshold && !m_book.AllComplete())
        TestFiles(true);
    m_openTime += dt;
    float px = 0, py = 0;
    m_engine->GetMousePosition(&px, &py);
    const float rest = m_hover.Update(px, py, dt);
    const int over = ImageAt(px, py);
    if (over < 0)
    {
        // Forgetting the index lets the same image show its tip again when the mouse comes back.
        m_tipIndex = -1;
        if (m_tip)
            m_tip->Park();
    }
    else if (rest >= kTipDelay && over != m_tipIndex && m_tip)
    {
        // ShowText moves only a hidden box, so a tip still up for a neighbouring image is hidden
        // first.
        m_tip->ShowAt(false, 0, 0);
        m_tipIndex = over;
        // The box is 30 high, so 33 above the mouse leaves a gap of 3: at y 200 it spans 167 to
        // 197, unless the view's edge shifts it.
        m_tip->ShowText(m_book.TipText(over).c_str(), px, py - 33);
    }
    // Comes last, so a pick that closes the picker also parks a tip shown in this same frame.
    if (m_engine->WasKeyPressed(VK_LBUTTON))
        Pick(px, py);
}

} // namespace TXR
