// GUI manager: layers, dispatch, focus, fonts and resources.
#include "gui/PlessorImpl.h"

#include "gui/GVNControl.h"
#include "gui/GfxFont.h"
#include "gui/ResManager.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace
{
constexpr UINT kMsgActivate = 0x0006;
constexpr UINT kMsgKeyFirst = 0x0100;
constexpr UINT kMsgImeComposition = 0x010F;
constexpr UINT kMsgMouseMove = 0x0200;

// Only activation, keyboard and input-method messages and everything from WM_MOUSEMOVE up reach
// the controls.
bool IsOffered(UINT msg)
{
    // For example, WM_CHAR (0x0102) passes, while WM_PAINT (0x000F) and WM_TIMER (0x0113) fall
    // between the ranges and are refused.
    return msg == kMsgActivate || (msg >= kMsgKeyFirst && msg <= kMsgImeComposition) || msg >= kMsgMouseMove;
}
} // namespace

PlessorImpl::PlessorImpl() = default;

PlessorImpl::~PlessorImpl()
{
    // Cleanup normally ran already; whatever is left is freed here rather than leaked.
    for (Font_Info& f : m_fonts)
        delete f.font;
    m_fonts.clear();
}

bool PlessorImpl::AreLayersEmpty() const
{
    return std::all_of(m_layers.begin(), m_layers.end(), [](const auto& l) { return l.empty(); });
}

void PlessorImpl::Forget(GVNControl* control)
{
    // Outside a walk no snapshot can hold the pointer, so nothing needs to be remembered.
    if (m_walkDepth > 0)
        m_forgotten.push_back(control);
}

bool PlessorImpl::IsForgotten(GVNControl* control) const
{
    // Compares addresses only and never follows the pointer, because the control may already be
    // deleted.
    return !m_forgotten.empty() &&
           std::find(m_forgotten.begin(), m_forgotten.end(), control) != m_forgotten.end();
}

// Calls fn(control) over a snapshot of the layers (controls may add, remove or raise controls
// from inside the call); controls removed during the walk are skipped. fn returns true to stop.
template <typename Fn> void PlessorImpl::Walk(bool topFirst, Fn&& fn)
{
    ++m_walkDepth;
    // One snapshot buffer per nesting level, kept between walks so dispatch does not allocate.
    if (m_snapshots.size() < static_cast<std::size_t>(m_walkDepth))
        m_snapshots.push_back(std::make_unique<std::vector<GVNControl*>>());
    // The buffer itself is on the heap, so this reference stays valid when a nested walk grows
    // m_snapshots.
    std::vector<GVNControl*>& snapshot = *m_snapshots[static_cast<std::size_t>(m_walkDepth - 1)];
    bool stop = false;
    for (int i = 0; i < kLayers && !stop; ++i)
    {
        const int layer = topFirst ? kLayers - 1 - i : i;
        const auto& list = m_layers[static_cast<std::size_t>(layer)];
        if (list.empty())
            continue;
        // A layer is copied only when the walk reaches it: a control added meanwhile to a later
        // layer is still visited, one added to the current layer is not.
        snapshot.assign(list.begin(), list.end());
        if (topFirst)
            std::reverse(snapshot.begin(), snapshot.end());
        for (GVNControl* c : snapshot)
        {
            if (IsForgotten(c))
                continue;
            if (fn(c))
            {
                stop = true;
                break;
            }
        }
    }
    // Only the outermost walk may clear the list, since the snapshots of outer walks can still
    // hold removed controls.
    if (--m_walkDepth == 0)
        m_forgotten.clear();
}

// Asks the controls through FindById from the bottom layer up, so the lowest match wins if ids
// repeat. Id 0 finds nothing.
GVNControl* PlessorImpl::GetControl(int id)
{
    if (id == 0)
        return nullptr;
    GVNControl* found = nullptr;
    Walk(false,
         [&](GVNControl* c)
         {
             found = c->FindById(id);
             return found != nullptr;
         });
    return found;
}

// Leaves the layers and the focus as they are. Font pointers from GetFont and the pointer from
// GetResourceManager are invalid afterwards; a later GetFont or LoadResourceScript builds new
// objects.
void PlessorImpl::Cleanup()
{
    for (Font_Info& f : m_fonts)
    {
        delete f.font;
        f.font = nullptr;
    }
    m_fonts.clear();
    m_resources.reset();
    m_engine.Reset();
}

void PlessorImpl::AddControl(GVNControl* control, unsigned layer)
{
    if (!control)
        return;
    // A layer of 12 becomes 9, and so does a negative number converted to unsigned.
    if (layer > 9)
        layer = 9;
    auto& list = m_layers[layer];
    if (std::find(list.begin(), list.end(), control) != list.end())
        return;
    // RemoveControl and BringToTop search only the layer stored here, so it must match the list
    // the control goes into.
    control->SetLayer(static_cast<int>(layer));
    list.push_back(control);
    // A control added back during a walk is live again.
    m_forgotten.erase(std::remove(m_forgotten.begin(), m_forgotten.end(), control), m_forgotten.end());
    control->UpdatePosition();
}

void PlessorImpl::RemoveControlById(int id)
{
    if (id == 0)
        return;
    for (auto& list : m_layers)
    {
        for (auto it = list.begin(); it != list.end(); ++it)
        {
            if ((*it)->GetId() == id)
            {
                // The erase invalidates the iterator, so the pointer is read first and the method
                // returns instead of continuing the loop.
                GVNControl* c = *it;
                list.erase(it);
                Forget(c);
                return;
            }
        }
    }
}

void PlessorImpl::RemoveControl(GVNControl* control)
{
    if (!control)
        return;
    const int layer = control->GetLayer();
    if (layer < 0 || layer >= kLayers)
        return;
    auto& list = m_layers[static_cast<std::size_t>(layer)];
    auto it = std::find(list.begin(), list.end(), control);
    if (it == list.end())
        return;
    list.erase(it);
    if (std::find(list.begin(), list.end(), control) == list.end())
        Forget(control);
}

bool PlessorImpl::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsOffered(msg) || !m_enabled)
        return false;
    // Reset before the walk, so a flag that a handler sets through SetHandled survives: IsHandled
    // can be true even when no control took the message.
    m_handled = false;
    if (msg == kMsgMouseMove)
    {
        if (m_engine && m_engine->GetBoolState(ES_FRAMED_WINDOW))
        {
            m_engine->GetMousePosition(&m_mouseX, &m_mouseY);
        }
        else
        {
            // The cast through short keeps the sign for positions left of or above the origin: a
            // low word of 0xFFFB becomes -5, and an offset of 10 makes that 5.
            m_mouseX = static_cast<float>(static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)))) +
                       m_offsetX;
            m_mouseY = static_cast<float>(static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)))) +
                       m_offsetY;
        }
        const float viewHeight = m_engine ? static_cast<float>(m_engine->GetIntState(ES_VIEW_HEIGHT)) : 0.0f;
        // Limits only the lower edge: with a view height of 600 and an offset of 20, y stops at
        // 620.
        if (m_engine && m_mouseY > viewHeight + m_offsetY)
            m_mouseY = viewHeight + m_offsetY;
    }
    // Local copies, so that a mouse move dispatched from inside a handler does not change the
    // position for the rest of this walk. Messages other than mouse moves carry the last stored
    // position.
    const float x = m_mouseX;
    const float y = m_mouseY;
    bool taken = false;
    Walk(true,
         [&](GVNControl* c)
         {
             taken = c->HandleMessage(msg, wParam, lParam, x, y);
             return taken;
         });
    if (taken)
        m_handled = true;
    return taken;
}

void PlessorImpl::Update()
{
    // m_enabled is not tested here: controls keep updating while dispatch and drawing are off.
    Walk(false,
         [](GVNControl* c)
         {
             c->Update();
             return false;
         });
}

void PlessorImpl::Render()
{
    if (!m_enabled)
        return;
    // Goes from bottom to top, so that higher layers are drawn over lower ones.
    Walk(false,
         [](GVNControl* c)
         {
             if (c->IsVisible())
                 c->Render(1.0f, 1.0f);
             return false;
         });
}

void PlessorImpl::BringToTop(GVNControl* control)
{
    if (!control)
        return;
    const int layer = control->GetLayer();
    if (layer < 0 || layer >= kLayers)
        return;
    auto& list = m_layers[static_cast<std::size_t>(layer)];
    if (list.empty() || list.back() == control)
        return;
    auto it = std::find(list.begin(), list.end(), control);
    if (it == list.end())
        return;
    // The end of the list is the top of the layer. The control never rises above those in a higher
    // layer.
    list.erase(it);
    list.push_back(control);
}

void PlessorImpl::SetMouseOffset(float x, float y)
{
    m_offsetX = x;
    m_offsetY = y;
}

void PlessorImpl::GetMouseOffset(float* x, float* y)
{
    if (x)
        *x = m_offsetX;
    if (y)
        *y = m_offsetY;
}

Font_Info PlessorImpl::GetFont(const char* face, int size, bool bold, bool italic, bool antialias)
{
    Font_Info info{};
    if (face)
    {
        // strncpy adds no terminator when the name fills the buffer, hence the explicit one. The
        // cache search compares the shortened name too.
        std::strncpy(info.face, face, sizeof info.face - 1);
        info.face[sizeof info.face - 1] = '\0';
    }
    info.size = size;
    info.bold = bold;
    info.italic = italic;
    info.antialias = antialias;
    for (const Font_Info& f : m_fonts)
    {
        if (std::strcmp(f.face, info.face) == 0 && f.size == size && f.bold == bold && f.italic == italic &&
            f.antialias == antialias)
        {
            // The caller gets a copy of the record, but the font stays owned by the cache and must
            // not be deleted.
            info.font = f.font;
            return info;
        }
    }
    info.font = new GfxFont(info.face, size, bold, italic, antialias);
    m_fonts.push_back(info);
    return info;
}

void PlessorImpl::LoadResourceScript(const char* scriptName)
{
    if (!m_resources)
        m_resources = std::make_unique<ResManager>(scriptName);
    else
        m_resources->AddScript(scriptName);
}

// ---- Exports ----

namespace
{
PlessorImpl* g_gui = nullptr; // the process's manager, or null
}

extern "C" Plessor* CreateGUI()
{
    // Calls are not counted: repeated calls return the same manager, and a single ReleaseGUI ends
    // it for all holders.
    if (!g_gui)
        g_gui = new (std::nothrow) PlessorImpl();
    return g_gui;
}

extern "C" void ReleaseGUI()
{
    if (!g_gui)
        return;
    // The owner removes its controls before giving the manager back.
    assert(g_gui->AreLayersEmpty());
    delete g_gui;
    g_gui = nullptr;
}
