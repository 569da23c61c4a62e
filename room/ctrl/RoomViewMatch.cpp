// The room view's share of the match side: the sign-up dialog under its own tab bar, the rule
// page and the two notices, drawn from the sign-up link's panel.
#include "room/ctrl/RoomView.h"

namespace room
{
namespace
{

// The notices sit in the middle of the room.
void Centre(QWidget* child, QWidget* parent)
{
    if (child && parent)
        child->move((parent->width() - child->width()) / 2, (parent->height() - child->height()) / 2);
}

} // namespace

void CRoomView::CreateMatchWindows()
{
    if (m_signUpDialog || !m_dialog || !m_match)
        return;
    auto* dialog = new CApplyMatch(m_dialog);
    dialog->SetClicks([this] { m_match->Link().OnApplyClicked(); }, [this] { m_match->Link().OnQuitClicked(); });
    auto* bar = new CTableCtrl(m_dialog);
    if (bar->Create(0, QRect(0, 0, m_dialog->width(), m_dialog->height()), m_dialog, 4534, dialog,
                    static_cast<ITableSink*>(this)))
        m_signUpBar = bar;
    else
    {
        delete bar;
        dialog->setGeometry(0, 0, m_dialog->width(), m_dialog->height());
    }
    m_signUpDialog = dialog;
    m_rulePage = new CApplyMatchRule(m_dialog);
    m_rulePage->hide();
    m_signedUpNotice = new CApplySucceed(m_dialog);
    m_quitNotice = MakeQuitNotice(m_dialog);
    dialog->InfoPage()->SetRuleToggle([this] {
        if (m_rulePage)
            m_rulePage->setVisible(!m_rulePage->isVisible());
    });
}

MatchWindowHooks CRoomView::MatchHooks()
{
    MatchWindowHooks hooks;
    hooks.tableBarText = [this](const std::string& text) {
        CreateMatchWindows();
        if (m_signUpBar)
            m_signUpBar->SetRoomText(text.c_str());
        if (m_tabBar)
            m_tabBar->SetRoomText(text.c_str());
    };
    hooks.showSignUp = [this] {
        CreateMatchWindows();
        HideLoading();
        if (m_signUpBar)
        {
            m_signUpBar->setGeometry(0, 0, m_dialog->width(), m_dialog->height());
            m_signUpBar->show();
        }
        if (m_signUpDialog)
            m_signUpDialog->show();
    };
    hooks.panelChanged = [this] {
        CreateMatchWindows();
        if (m_signUpDialog && m_match)
            m_signUpDialog->Render(m_match->Link().Panel());
    };
    hooks.rule = [this](const std::string& url) {
        CreateMatchWindows();
        if (!m_rulePage)
            return;
        // The page gets its web view with the first rule address (the web engine starts then).
        if (!m_rulePage->HasWebView())
            (void)AttachRuleView(*m_rulePage);
        (void)m_rulePage->ShowRule(url);
    };
    hooks.signedUpNotice = [this](bool show) {
        CreateMatchWindows();
        if (!m_signedUpNotice)
            return;
        Centre(m_signedUpNotice, m_dialog);
        m_signedUpNotice->setVisible(show);
        if (show)
            m_signedUpNotice->raise();
    };
    hooks.quitNotice = [this](bool show) {
        CreateMatchWindows();
        if (!m_quitNotice)
            return;
        Centre(m_quitNotice, m_dialog);
        m_quitNotice->setVisible(show);
        if (show)
            m_quitNotice->raise();
    };
    return hooks;
}

} // namespace room
