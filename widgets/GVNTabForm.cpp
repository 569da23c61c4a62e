// Tab forms.
#include "widgets/GVNTabForm.h"

#include "engine/EngineMessages.h"
#include "gui/XmlElement.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNForm.h"

#include <memory>

// Pairs each page with a button and shows the page whose button was chosen. LoadFromElement
// collects buttons and pages in the pending members until it has one of each, then passes the pair
// to AddTab. The SelectTab calls and a left press on a tab button all go through SelectWhere,
// which updates every tab in one pass. Tabs marked as owned become children and are deleted by
// RemoveAllTabs; for others the form only keeps the pointers.
GVNTabForm::GVNTabForm() = default;

GVNTabForm::~GVNTabForm()
{
    RemoveAllTabs();
}

void GVNTabForm::FreePending()
{
    delete m_pendingPage;
    delete m_pendingButton;
    m_pendingPage = nullptr;
    m_pendingButton = nullptr;
}

bool GVNTabForm::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != 18)
        return false;
    for (XmlElement* child = e->FirstChild(); child; child = e->NextChild())
    {
        const int type = child->GetType();
        if (type == 3)
        {
            auto button = std::make_unique<GVNButton>();
            // The unique_ptr deletes the half-loaded button on failure, and FreePending drops an
            // unmatched partner. Tabs completed earlier in the loop stay in the form.
            if (!button->LoadFromElement(child))
            {
                FreePending();
                return false;
            }
            delete m_pendingButton; // a second button before a page replaces the first
            m_pendingButton = button.release();
        }
        else if (type == 15)
        {
            auto page = std::make_unique<GVNForm>();
            if (!page->LoadFromElement(child))
            {
                FreePending();
                return false;
            }
            delete m_pendingPage;
            m_pendingPage = page.release();
        }
        else
        {
            FreePending();
            return false;
        }
        // Either order works, since the pair is complete as soon as both are present. The pointers
        // are cleared because the tab now owns the objects and FreePending would otherwise delete
        // them a second time.
        if (m_pendingPage && m_pendingButton)
        {
            AddTab(m_pendingPage, m_pendingButton, true);
            m_pendingPage = nullptr;
            m_pendingButton = nullptr;
        }
    }
    // A button or page without a partner stays pending until a later load pairs or replaces it, or
    // FreePending deletes it.
    return true;
}

void GVNTabForm::AddTab(GVNForm* page, GVNButton* button, bool owned)
{
    if (!page || !button)
        return;
    if (owned)
    {
        AddChild(button);
        AddChild(page);
    }
    // The index is the count before the insertion, so the first tab gets 0.
    m_tabs.push_back({static_cast<int>(m_tabs.size()), page, button, owned});
}

template <typename Match> void GVNTabForm::SelectWhere(Match match)
{
    // Loops over a copy, so a change to m_tabs during the calls below cannot invalidate the
    // iteration.
    for (const Tab& tab : std::vector<Tab>(m_tabs))
    {
        const bool selected = match(tab);
        tab.page->SetVisible(selected);
        // The button of the shown page is disabled and the others are enabled. If nothing matches,
        // as with index -1, all pages are hidden and all buttons enabled.
        tab.button->SetEnabled(!selected);
    }
}

void GVNTabForm::SelectTab(int index)
{
    SelectWhere([index](const Tab& t) { return t.index == index; });
}

void GVNTabForm::SelectTabByPage(GVNForm* page)
{
    SelectWhere([page](const Tab& t) { return t.page == page; });
}

void GVNTabForm::SelectTabByButton(GVNControl* button)
{
    SelectWhere([button](const Tab& t) { return t.button == button; });
}

void GVNTabForm::RemoveAllTabs()
{
    // The list is emptied before anything is deleted, so code that runs during the deletions finds
    // no tab with a dead pointer.
    std::vector<Tab> tabs = std::move(m_tabs);
    m_tabs.clear();
    for (const Tab& tab : tabs)
    {
        if (!tab.owned)
            continue;
        // Taken out of the child list before the delete, which would otherwise leave dangling
        // pointers there.
        RemoveChild(tab.page);
        RemoveChild(tab.button);
        delete tab.page;
        delete tab.button;
    }
    FreePending();
}

GVNForm* GVNTabForm::GetPage(int index) const
{
    for (const Tab& tab : m_tabs)
        if (tab.index == index)
            return tab.page;
    return nullptr;
}

GVNButton* GVNTabForm::GetButton(int index) const
{
    for (const Tab& tab : m_tabs)
        if (tab.index == index)
            return tab.button;
    return nullptr;
}

bool GVNTabForm::OnTabClick(float x, float y)
{
    for (const Tab& tab : std::vector<Tab>(m_tabs))
    {
        if (!tab.button->HitTest(x, y))
            continue;
        // The button handles its own press before the selection disables it, and the form's own
        // press handling comes last. The first hit in adding order wins.
        tab.button->OnLButtonDown(x, y);
        SelectTabByButton(tab.button);
        GVNWinContainer::OnLButtonDown(x, y);
        return true;
    }
    return false;
}

bool GVNTabForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    if (msg == WM_LBUTTONDOWN && m_visible && m_enabled)
    {
        m_lastInput = nullptr;
        // For a visible, enabled form the tab buttons alone decide the result of a left press, and
        // the base handler does not run.
        return OnTabClick(x, y);
    }
    return GVNWinContainer::HandleMessage(msg, wParam, lParam, x, y);
}
