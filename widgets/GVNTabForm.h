// Tab form pairing tab buttons with pages.
#pragma once

#include "widgets/GVNWinContainer.h"

#include <vector>

class GVNButton;
class GVNForm;

// Selecting a tab shows its page and disables its button; the other pages are hidden and their
// buttons enabled. Owned tabs (layout tabs) are deleted by RemoveAllTabs and the destructor.
// Main thread only.
class GVNTabForm : public GVNWinContainer
{
public:
    GVNTabForm();
    ~GVNTabForm() override;

    // Type 18: children in pairs of a button (3) and a page (15), either first.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    // Appends a tab (nothing when either is null); owned tabs become children.
    void AddTab(GVNForm* page, GVNButton* button, bool owned);
    void SelectTab(int index);
    void SelectTabByPage(GVNForm* page);
    void SelectTabByButton(GVNControl* button);
    // Deletes the owned tabs and empties the tab list and the pending parts.
    void RemoveAllTabs();
    // The tab whose button holds the point is selected; fires m_evLButtonDown. False on no hit.
    bool OnTabClick(float x, float y);
    [[nodiscard]] int GetTabCount() const { return static_cast<int>(m_tabs.size()); }
    [[nodiscard]] GVNForm* GetPage(int index) const;
    [[nodiscard]] GVNButton* GetButton(int index) const;

    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

private:
    struct Tab
    {
        int index;         // number of tabs before it
        GVNForm* page;     // the page
        GVNButton* button; // the tab button
        bool owned;        // deleted by RemoveAllTabs
    };
    template <typename Match> void SelectWhere(Match match);
    void FreePending();

    std::vector<Tab> m_tabs;              // in adding order
    GVNForm* m_pendingPage = nullptr;     // layout page waiting for its button, owned
    GVNButton* m_pendingButton = nullptr; // layout button waiting for its page, owned
};
