// The frame's match forms, marquee, report and diploma dialogs and game tasks, wired to the kernel.
#include "frame/match/forms/MatchFrame.h"

#include "frame/CClientKernel.h"
#include "frame/FrameRecords.h"
#include "frame/GameFrame.h"
#include "platform/Log.h"

#include <algorithm>
#include <iterator>

namespace TXR
{

using platform::LogLevel;

// Passes each send on unchanged to the send frame the kernel holds at that moment, and reports
// false when it holds none. Because nothing is cached here, the report dialog can keep one pointer
// to this object from Build on, whether or not a connection exists yet.
class MatchFrame::KernelSend final : public ISendDataFrame
{
public:
    // Keeps a reference only, so the kernel must outlive this object; the frame's constructor
    // passes in the same kernel it borrows itself.
    explicit KernelSend(CClientKernel& kernel) : m_kernel(kernel) {}
    // Answers from a constant without asking the kernel, so the type is known even while there is
    // no send frame.
    unsigned GetType() override { return FRAME_OBJ_SEND; }
    bool SendGamePacket(WORD sub, const void* data, WORD size) override
    {
        // Looked up again on each call, as in all the overloads below: a pointer kept from an
        // earlier call could belong to a send frame the kernel no longer holds.
        ISendDataFrame* s = m_kernel.GetSendFrame();
        return s && s->SendGamePacket(sub, data, size);
    }
    bool SendGamePacket(WORD sub) override
    {
        ISendDataFrame* s = m_kernel.GetSendFrame();
        return s && s->SendGamePacket(sub);
    }
    bool SendFramePacket(const void* data, WORD size) override
    {
        ISendDataFrame* s = m_kernel.GetSendFrame();
        return s && s->SendFramePacket(data, size);
    }
    bool SendChatLine(DWORD target, const char* text, DWORD colour) override
    {
        ISendDataFrame* s = m_kernel.GetSendFrame();
        return s && s->SendChatLine(target, text, colour);
    }
    bool SendServerPacket(WORD main, WORD sub, const void* data, WORD size) override
    {
        ISendDataFrame* s = m_kernel.GetSendFrame();
        return s && s->SendServerPacket(main, sub, data, size);
    }
    bool SendServerPacket(WORD main, WORD sub) override
    {
        ISendDataFrame* s = m_kernel.GetSendFrame();
        return s && s->SendServerPacket(main, sub);
    }
    bool SendChannelData(WORD main, WORD sub, const void* data, WORD size) override
    {
        ISendDataFrame* s = m_kernel.GetSendFrame();
        return s && s->SendChannelData(main, sub, data, size);
    }
    bool SendChannelData(WORD main, WORD sub) override
    {
        ISendDataFrame* s = m_kernel.GetSendFrame();
        return s && s->SendChannelData(main, sub);
    }

private:
    CClientKernel& m_kernel;
};

namespace
{

// Keeps a form whose load succeeded; logs and drops the rest.
template <typename Form>
void KeepLoaded(std::unique_ptr<Form>& form, bool loaded, const char* what)
{
    if (loaded)
        return;
    LAND_LOG(LogLevel::Warning, "frame", "match: %s did not load; the frame goes on without it", what);
    // The reset leaves the member null, and null is how the rest of the class sees that a form is
    // missing. A new step that uses a form therefore has to test its pointer first.
    form.reset();
}

} // namespace

// Creates only the send relay; the board and the forms wait for Build, so until then every form
// accessor returns null and Message refuses everything.
MatchFrame::MatchFrame(Plessor* gui, CClientKernel& kernel, MatchFrameServices services)
    : m_gui(gui), m_kernel(kernel), m_services(std::move(services)),
      m_send(std::make_unique<KernelSend>(kernel))
{
}

// Defined here rather than in the header because m_send's deleter needs the complete KernelSend,
// which only this file has. Members are destroyed in reverse order of declaration, so the tab form
// goes before the ranking list and information panel whose raw pointers it was given.
MatchFrame::~MatchFrame() = default;

// Places each box from its remembered home, never from its current position, so repeated calls do
// not add up. On an 800 x 600 view the shift is (800 - 1024) / 2 = -112 across and (600 - 738) / 2
// = -69 down, which puts a box with home 300, 200 at 188, 131.
void MatchFrame::CentreForms(int viewWidth, int viewHeight)
{
    constexpr int kDesignWidth = 1024;
    constexpr int kDesignHeight = 738;
    GVNControl* forms[] = {m_diploma ? m_diploma->Form() : nullptr,
                           m_indict ? m_indict->Form() : nullptr,
                           m_queue.get(),
                           m_end.get(),
                           m_eliminate.get(),
                           m_over.get(),
                           m_wait.get()};
    // The subset that may step aside for the tab form; the queue and the report dialog are left
    // out and stay centred. Null entries do no harm, as the loop has skipped null forms before it
    // searches here.
    GVNControl* ownBoxes[] = {m_diploma ? m_diploma->Form() : nullptr, m_end.get(), m_eliminate.get(), m_over.get(),
                              m_wait.get()};
    int tabRight = 0, tabTop = 0, tabBottom = 0;
    const bool tab = OpenTabBox(tabRight, tabTop, tabBottom);
    for (GVNControl* form : forms)
    {
        if (!form)
            continue;
        // try_emplace stores the position on the first call only and afterwards returns the stored
        // one. The first call must therefore come before anything else moves the box, and the
        // map's keys stay valid because Build runs once.
        const auto home = m_homes.try_emplace(form, form->GetX(), form->GetY()).first->second;
        int x = home.first + (viewWidth - kDesignWidth) / 2;
        const int y = home.second + (viewHeight - kDesignHeight) / 2;
        const bool own = std::find(std::begin(ownBoxes), std::end(ownBoxes), form) != std::end(ownBoxes);
        // The tab form starts at x 0, so a left edge short of tabRight is enough for an overlap
        // across; the two y tests check the overlap down. With tabRight 300 and a view 800 wide, a
        // box 400 wide moves to x 300 (700 fits), while one 600 wide stays centred over the tab
        // form.
        if (own && tab && x < tabRight && y < tabBottom && tabTop < y + form->GetHeight() &&
            tabRight + form->GetWidth() <= viewWidth)
            x = tabRight;
        form->SetPosition(x, y);
    }
    // The marquee strip stays at the top of the view, centred over it as in the big layout: the
    // small view would otherwise cut its right end and the task lines centred in it.
    if (m_marquee)
    {
        // Uses the same home map as the boxes, but only x is shifted; y is always the home value,
        // so a lower view does not push the strip off its top edge.
        const auto home = m_homes.try_emplace(m_marquee.get(), m_marquee->GetX(), m_marquee->GetY()).first->second;
        m_marquee->SetPosition(home.first + (viewWidth - kDesignWidth) / 2, home.second);
    }
}

// Measures the open form whatever its present state, so the answer does not depend on whether it
// is open or visible. The outputs are written only when a tab form exists, which is why the caller
// sets them to zero first.
bool MatchFrame::OpenTabBox(int& right, int& top, int& bottom) const
{
    if (!m_tab)
        return false;
    // Open, the form stands at x 0 with its close button at its right edge.
    top = static_cast<int>(m_tab->GetAbsY());
    right = m_tab->GetWidth();
    bottom = top + m_tab->GetHeight();
    if (GVNControl* close = m_tab->FindByName("CloseBtn"))
    {
        // The difference of the two absolute positions is the button's offset inside the form, so
        // the result is the same while the form is slid aside. A form 280 wide with a 30 wide
        // button at offset 270 gives a right edge of 300.
        right = std::max(right, static_cast<int>(close->GetAbsX() - m_tab->GetAbsX()) + close->GetWidth());
        bottom = std::max(bottom, static_cast<int>(close->GetAbsY()) + close->GetHeight());
    }
    return right > 0 && bottom > top;
}

// The order matters: the board comes first because the forms keep references to it, and the
// ranking list and information panel come before the tab form that takes them as pages. Without a
// GUI manager only the board and the standings exist, and Message still works on them.
void MatchFrame::Build()
{
    // The cast has to be made here: IMatchSink is a private base, so the conversion is not
    // accessible inside make_unique. The same holds for ITabHost further down.
    m_board = std::make_unique<MatchBoard>(static_cast<IMatchSink&>(*this), MatchInfoUI::GlyphsOf(m_gui));
    m_book.Attach(m_board.get());
    if (!m_gui)
        return;

    m_marquee = std::make_unique<Marquee>(m_gui,
                                          [this](int page)
                                          {
                                              if (m_services.openPage)
                                                  m_services.openPage(page);
                                          });
    KeepLoaded(m_marquee, m_marquee->Load(), "the marquee");
    m_queue = std::make_unique<QueueUI>(m_gui, m_services.utility);
    KeepLoaded(m_queue, m_queue->Load(), "the queue form");
    m_indict = std::make_unique<IndictForm>(m_gui, m_services.utility, m_send.get());
    KeepLoaded(m_indict, m_indict->Create(), "the report dialog");
    m_diploma = std::make_unique<DiplomaForm>(m_gui);
    KeepLoaded(m_diploma, m_diploma->Create(), "the diploma dialog");
    m_info = std::make_unique<MatchInfoUI>(m_gui, *m_board);
    KeepLoaded(m_info, m_info->Load(), "the match information panel");
    m_ranking = std::make_unique<UserRankForm>(m_gui, m_book);
    KeepLoaded(m_ranking, m_ranking->Load(), "the ranking list");
    // Both pages have already passed KeepLoaded, so one that failed arrives here as null and the
    // tab form leaves its tab out.
    m_tab = std::make_unique<TabFormUI>(m_gui, static_cast<ITabHost&>(*this), m_ranking ? m_ranking->List() : nullptr, m_info.get());
    KeepLoaded(m_tab, m_tab->Load(), "the tab form");
    // Drawn from the first frame on, once the room's mode says whether this is a match room.
    if (m_tab)
        m_tab->SetVisible(false);
    // m_tabShown starts as true, so this first look sees the form just hidden as a change: it
    // hides the pages too and remembers which one was on show.
    SyncTabPages();
    m_end = std::make_unique<MatchPanelUI>(m_gui, *m_board, MatchPanelUI::Kind::End);
    KeepLoaded(m_end, m_end->Load(), "the match end panel");
    m_eliminate = std::make_unique<MatchPanelUI>(m_gui, *m_board, MatchPanelUI::Kind::Eliminate);
    KeepLoaded(m_eliminate, m_eliminate->Load(), "the elimination panel");
    m_notice = std::make_unique<match::MyAniView>(m_gui);
    KeepLoaded(m_notice, m_notice->Load(), "the match notice form");
    m_over = std::make_unique<MatchPanelUI>(m_gui, *m_board, MatchPanelUI::Kind::Over);
    KeepLoaded(m_over, m_over->Load(), "the match over panel");
    m_wait = std::make_unique<MatchPanelUI>(m_gui, *m_board, MatchPanelUI::Kind::Wait);
    KeepLoaded(m_wait, m_wait->Load(), "the wait-for-table panel");
    // The panel's own click handler syncs that panel alone; this callback brings the other forms
    // in line with the board after the close.
    if (m_end)
        m_end->SetOnClosed([this] { Sync(); });

    // Comes after all the loads so that the board gets either a usable target or null, never a
    // form that was dropped.
    m_board->Attach(m_notice ? &m_notice->Notices() : nullptr, m_ranking ? &m_book : nullptr,
                    m_tab ? &m_tab->RankTextForm().Text() : nullptr);
    Sync();
}

// Returns null for a panel that failed to load and for a value outside the four kinds.
MatchPanelUI* MatchFrame::Panel(MatchPanelUI::Kind kind) const
{
    switch (kind)
    {
    case MatchPanelUI::Kind::Eliminate:
        return m_eliminate.get();
    case MatchPanelUI::Kind::End:
        return m_end.get();
    case MatchPanelUI::Kind::Over:
        return m_over.get();
    case MatchPanelUI::Kind::Wait:
        return m_wait.get();
    }
    return nullptr;
}

// Runs one way, from the board to the forms, so calling it again without a change is harmless.
// Code that changes the board outside Message has to call it, or refresh the form concerned, for
// the change to show.
void MatchFrame::Sync()
{
    if (m_info)
        m_info->Refresh();
    for (MatchPanelUI* panel : {m_end.get(), m_eliminate.get(), m_over.get(), m_wait.get()})
        if (panel)
            panel->Sync();
    if (m_tab)
        m_tab->RankTextForm().Sync();
}

// True means the message was recognised, even if the form it needs is missing and nothing was
// done. False means there is no board yet, the pair is unknown, or an elimination or notice record
// was refused; in those cases the forms are not synced.
bool MatchFrame::Message(WORD main, WORD sub, const void* data, WORD size)
{
    if (!m_board)
        return false;
    if (main == MAIN_GAME && sub == SUB_GAME_END)
    {
        // Both the waiting panel and the information panel must have loaded; otherwise the message
        // is accepted but the board is not told. The own stand-up below follows the same rule.
        if (m_wait && m_info)
            m_board->OnGameEnd();
    }
    else if (main == IPC_MAIN_TABLEUSER && sub == IPC_SUB_USER_STATE)
    {
        // The kernel hands on only the own stand-up: the match moves the player.
        if (m_wait && m_info)
            m_board->OnOwnStandUp();
    }
    else if (main == IPC_MAIN_TABLEUSER && sub == IPC_SUB_GAME_BEGIN)
    {
        // The report dialog takes its players before the board handles the start of the game; the
        // dialog is optional, the board's step is not.
        if (m_indict)
            m_indict->Form()->TakePlayers();
        m_board->OnGameBegin();
    }
    else if (main == IPC_MAIN_TABLEUSER && sub == IPC_SUB_MATCH_INFO)
    {
        if (m_info)
            (void)m_board->OnMatchInfo(data, size);
    }
    else if (main == IPC_MAIN_TABLEUSER && sub == IPC_SUB_MATCH_ELIMINATE)
    {
        if (!m_board->OnMatchEliminate(data, size))
            return false;
    }
    else if (main == IPC_MAIN_TABLEUSER && sub == IPC_SUB_MATCH_RANK)
    {
        m_board->OnMatchRank();
        if (m_ranking)
            m_ranking->Refresh();
    }
    else if (main == MAIN_FRAME && sub == SUB_FRAME_DIPLOMA)
        Diploma(data, size);
    else if (main == MAIN_FRAME && sub == SUB_FRAME_RANK_LIST)
    {
        if (m_ranking && m_ranking->List())
        {
            // A refused list is only logged; the rows are still refreshed from whatever the book
            // holds, and the message counts as handled.
            if (!m_book.OnRankList(data, size))
                LAND_LOG(LogLevel::Warning, "frame", "match: ranking list of %u bytes refused", size);
            // The rows take the list's order at once (the own table first while the match
            // runs), not only at the next refresh.
            m_ranking->Refresh();
            m_ranking->List()->Sync();
        }
    }
    else if (main == MAIN_FRAME && sub == SUB_FRAME_RANK_ITEM)
    {
        if (m_ranking && m_ranking->List())
            (void)m_book.OnRankItem(data, size);
    }
    else if (main == MAIN_FRAME && sub == SUB_FRAME_MATCH_STATE)
    {
        if (m_info)
            (void)m_board->OnMatchState(data, size);
    }
    else if (main == MAIN_FRAME && sub == SUB_FRAME_MATCH_END)
        m_board->OnMatchEnd(data, size);
    else if (main == MAIN_FRAME && sub == SUB_FRAME_MATCH_NOTICE)
    {
        if (!m_board->OnMatchNotice(data, size))
            return false;
    }
    else
        return false;
    // The single place where an accepted message reaches the forms, so a new branch needs no sync
    // of its own unless, like the ranking list, it has more to update.
    Sync();
    return true;
}

// Serves both the kernel's diploma message and the board's ShowDiploma request. The board is told
// even when the dialog is missing or shows nothing, and it must exist, so Build has to have run.
void MatchFrame::Diploma(const void* data, std::size_t size)
{
    if (m_diploma)
    {
        // There may be no own user at this moment; the dialog then gets an empty nickname instead
        // of a null pointer.
        const tagUserData* own = m_kernel.GetOwnUser();
        (void)m_diploma->Form()->Fill(data, size, own ? own->nickname : "", m_kernel.IsMatchRoom());
    }
    m_board->OnDiploma();
}

void MatchFrame::TaskPacket(WORD sub, const void* data, WORD size)
{
    (void)m_tasks.Dispatch(sub, data, size);
}

void MatchFrame::MarqueeAward(const void* data, WORD size)
{
    if (m_marquee)
        m_marquee->AddAwardNotice(data, size);
}

void MatchFrame::MarqueeFragment(const void* data, WORD size)
{
    if (m_marquee)
        m_marquee->AddNoticeFragment(data, size);
}

void MatchFrame::ClockTick()
{
    // The panel is tested first, so without it the board's clock is not ticked. A loaded panel
    // also implies a board, since Build creates the board before any form.
    if (m_info && m_board->TickClock())
        m_info->Refresh();
}

bool MatchFrame::CountdownTick()
{
    return m_tab && m_tab->Slide().TickCountdown();
}

void MatchFrame::EndMatch()
{
    if (m_board)
        m_board->EndMatch();
}

int MatchFrame::MatchState() const
{
    // The fixed answer 2 applies when the information panel or the board is missing; otherwise the
    // board's state is returned as a number, so callers depend on the values of that enum.
    return m_info && m_board ? static_cast<int>(m_board->GetState()) : 2;
}

bool MatchFrame::IsQueueVisible() const
{
    return m_queue && m_queue->IsVisible();
}

void MatchFrame::ShowQueue(bool show)
{
    if (m_queue)
        m_queue->SetVisible(show);
}

void MatchFrame::ShowTaskNotice()
{
    if (!m_marquee)
        return;
    // The running task as it stands now (the game may have been given its line before the
    // marquee showed it, and a paid task's line is old); without one, the notice that there is none.
    if (const auto running = m_tasks.RunningTaskLine())
        m_marquee->ShowTaskLine(running->first, static_cast<int>(running->second));
    else
        m_marquee->ShowTaskNotice(true, true);
}

void MatchFrame::Update(float dt)
{
    if (m_marquee)
        m_marquee->Update(dt);
    // Polled each frame because the tab form changes its own visibility from its slide and sends
    // no notice of it here.
    SyncTabPages();
}

void MatchFrame::SyncTabPages()
{
    // Acts only on a change of visibility. While the form stays shown or hidden the pages are left
    // alone, so a page the player picks is not overridden.
    if (!m_tab || m_tab->IsVisible() == m_tabShown)
        return;
    m_tabShown = m_tab->IsVisible();
    GVNForm* pages[] = {m_ranking ? m_ranking->List() : nullptr, m_info.get()};
    if (!m_tabShown)
    {
        // The pages are forms of their own: they leave with the tab form, and the one on show
        // comes back with it.
        m_tabPage = nullptr;
        // Each page's visibility is read before it is hidden. If both were visible, the later
        // entry, the match page, is remembered; if neither was, the pointer stays null and no page
        // is brought back.
        for (GVNForm* page : pages)
        {
            if (page && page->IsVisible())
                m_tabPage = page;
            if (page)
                page->SetVisible(false);
        }
    }
    else if (m_tabPage)
        m_tabPage->SetVisible(true);
}

// ---- IMatchSink ----

void MatchFrame::SendServer(WORD main, WORD sub)
{
    (void)m_kernel.SendServer(main, sub);
}

void MatchFrame::SendChannel(WORD main, WORD sub)
{
    (void)m_kernel.SendChannel(main, sub);
}

void MatchFrame::GameEvent(WORD sub)
{
    // The event goes to the game as a packet without a body; with no game loaded it is dropped.
    if (IGameEvent* game = m_kernel.GetGameEvent())
        (void)game->OnGamePacket(sub, nullptr, 0);
}

void MatchFrame::StartGameTimer(WORD chair, WORD id, UINT elapseMs)
{
    if (m_services.utility)
        (void)m_services.utility->StartGameTimer(chair, id, elapseMs, false);
}

void MatchFrame::HideQueue()
{
    ShowQueue(false);
}

void MatchFrame::ShowDiploma(const void* data, std::size_t size)
{
    // The board's own request is honoured only when the elimination panel loaded, although the
    // dialog shown is the diploma; the kernel's diploma message has no such condition.
    if (m_eliminate)
        Diploma(data, size);
}

std::optional<DWORD> MatchFrame::OwnUserId()
{
    if (const tagUserData* own = m_kernel.GetOwnUser())
        return own->userId;
    return std::nullopt;
}

// ---- ITaskOutput ----

void MatchFrame::ChatSystemLine(const std::string& text)
{
    if (m_services.chatSystemLine)
        m_services.chatSystemLine(text.c_str());
}

void MatchFrame::MarqueeTaskLine(const std::string& text, DWORD taskId)
{
    if (m_marquee)
        m_marquee->AddTaskText(text.c_str(), static_cast<int>(taskId));
}

void MatchFrame::RewardNote(const std::string& text)
{
    // The size is the text's length without its closing zero, so the receiver has to go by the
    // count.
    if (IGameEvent* game = m_kernel.GetGameEvent())
        (void)game->OnGamePacket(LAND_F_TASK_REWARD, text.data(), static_cast<WORD>(text.size()));
}

// ---- IRankTable ----

WORD MatchFrame::ChairCount()
{
    return m_kernel.GetChairCount();
}

std::optional<DWORD> MatchFrame::UserOnChair(WORD chair)
{
    if (const tagUserData* user = m_kernel.GetUserByChair(chair))
        return user->userId;
    return std::nullopt;
}

// ---- ITabHost ----

WORD MatchFrame::ServerMode()
{
    return m_kernel.GetServerMode();
}

bool MatchFrame::IsMatchRunning()
{
    // Answers false before the board exists. The tab form compares this answer from frame to frame
    // to notice the end of a match, so it must follow the board's state directly.
    return m_board && m_board->GetState() == MatchBoard::State::Running;
}

} // namespace TXR
