// The match forms, the marquee, the report and diploma dialogs and the game tasks as the frame
// builds them: one object that owns them, answers their services from the kernel and takes the
// kernel's match messages.
#pragma once

#include "frame/match/MatchBoard.h"
#include "frame/match/TabSlide.h"
#include "frame/match/TaskStore.h"
#include "frame/match/UserRankBook.h"
#include "frame/match/forms/Marquee.h"
#include "frame/match/forms/MatchForms.h"
#include "frame/match/forms/MatchPanels.h"
#include "frame/match/forms/ReportForms.h"
#include "frame/match/forms/UserRankForm.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class Plessor;

namespace TXR
{

class CClientKernel;
class IUtilityFrame;

// What the match forms need of the frame besides the kernel.
struct MatchFrameServices
{
    IUtilityFrame* utility = nullptr;                     // frame object 3, borrowed, may be null
    std::function<void(const char* text)> chatSystemLine; // a system line in the chat box
    std::function<void(int page)> openPage;               // the utility frame's OpenPage
};

class MatchFrame final : private IMatchSink, private ITaskOutput, private IRankTable, private ITabHost
{
public:
    // `gui` and `kernel` are borrowed and must outlive the object; `gui` may be null (no forms).
    MatchFrame(Plessor* gui, CClientKernel& kernel, MatchFrameServices services);
    ~MatchFrame() override;
    MatchFrame(const MatchFrame&) = delete;
    MatchFrame& operator=(const MatchFrame&) = delete;

    // Builds every form in the frame's order; a form whose layout fails is dropped and the
    // frame goes on without it. Call once, after "Skin/match.res" is loaded.
    void Build();
    // The match's boxes (diploma, end, over, elimination, waiting, queue, report) are laid out for
    // the 1024 x 738 view; on a view of another size each keeps its place relative to the view's
    // middle; the marquee strip keeps its top and stays centred across. Called whenever the
    // layout is placed. The match's own boxes (diploma, end, over, elimination, waiting) that
    // would meet the open tab form stand right of it instead, where the view has the room: the
    // ranking's columns stay readable beside them.
    void CentreForms(int viewWidth, int viewHeight);
    // The place the tab form covers when open (from x 0, its close button included); false
    // without a tab form.
    [[nodiscard]] bool OpenTabBox(int& right, int& top, int& bottom) const;

    // ---- What the kernel hands over ----
    [[nodiscard]] bool Message(WORD main, WORD sub, const void* data, WORD size);
    void TaskPacket(WORD sub, const void* data, WORD size);
    void MarqueeAward(const void* data, WORD size);
    void MarqueeFragment(const void* data, WORD size);
    void ClockTick();
    [[nodiscard]] bool CountdownTick();
    void EndMatch();
    [[nodiscard]] int MatchState() const;
    [[nodiscard]] bool HasMatchHolder() const { return m_info != nullptr; }
    // The ranking form's list exists and holds no one.
    [[nodiscard]] bool IsRankListEmpty() const
    {
        return m_ranking && m_ranking->List() && m_book.Standings().empty();
    }
    // The last match state's base score; 0 without the match information panel.
    [[nodiscard]] WORD BaseScore() const { return m_info && m_board ? m_board->BaseScore() : WORD{0}; }
    [[nodiscard]] bool HasQueueForm() const { return m_queue != nullptr; }
    [[nodiscard]] bool IsQueueVisible() const;
    void ShowQueue(bool show);
    // The title bar's task button: the marquee shows the task notice.
    void ShowTaskNotice();
    // One frame of the frame loop; dt in seconds.
    void Update(float dt);

    // ---- The built forms (null when missing) ----
    [[nodiscard]] IndictForm* Indict() const { return m_indict.get(); }
    [[nodiscard]] DiplomaForm* Diploma() const { return m_diploma.get(); }
    [[nodiscard]] Marquee* MarqueeForm() const { return m_marquee.get(); }
    [[nodiscard]] QueueUI* Queue() const { return m_queue.get(); }
    [[nodiscard]] MatchInfoUI* Info() const { return m_info.get(); }
    [[nodiscard]] MatchPanelUI* Panel(MatchPanelUI::Kind kind) const;
    [[nodiscard]] match::MyAniView* Notice() const { return m_notice.get(); }
    [[nodiscard]] UserRankForm* Ranking() const { return m_ranking.get(); }
    [[nodiscard]] TabFormUI* Tab() const { return m_tab.get(); }
    [[nodiscard]] const MatchBoard& Board() const { return *m_board; }
    [[nodiscard]] const TaskStore& Tasks() const { return m_tasks; }
    [[nodiscard]] const UserRankBook& Standings() const { return m_book; }

private:
    // Applies what the logic holds now to the forms.
    void Sync();
    void Diploma(const void* data, std::size_t size);
    // The tab form's pages follow it when it hides or shows.
    void SyncTabPages();

    // IMatchSink
    void SendServer(WORD main, WORD sub) override;
    void SendChannel(WORD main, WORD sub) override;
    void GameEvent(WORD sub) override;
    void StartGameTimer(WORD chair, WORD id, UINT elapseMs) override;
    void HideQueue() override;
    void ShowDiploma(const void* data, std::size_t size) override;
    std::optional<DWORD> OwnUserId() override;
    // ITaskOutput
    void ChatSystemLine(const std::string& text) override;
    void MarqueeTaskLine(const std::string& text, DWORD taskId) override;
    bool HasMarquee() override { return m_marquee != nullptr; }
    void RewardNote(const std::string& text) override;
    // IRankTable
    WORD ChairCount() override;
    std::optional<DWORD> UserOnChair(WORD chair) override;
    // ITabHost (its timer start is the sink's)
    WORD ServerMode() override;
    bool IsMatchRunning() override;

    // The send object exists only once the frame connects: the report dialog sends through
    // whichever the kernel holds when it submits.
    class KernelSend;

    Plessor* m_gui;                 // the GUI manager, borrowed
    CClientKernel& m_kernel;        // borrowed
    MatchFrameServices m_services;  // frame services
    std::unique_ptr<KernelSend> m_send;  // the report dialog's send object
    TaskStore m_tasks{*this};       // the game tasks (no layout of their own)
    UserRankBook m_book{*this};     // the standings
    std::unique_ptr<MatchBoard> m_board; // made by Build, when the digit glyphs are known
    std::unique_ptr<Marquee> m_marquee;
    std::unique_ptr<QueueUI> m_queue;
    std::unique_ptr<IndictForm> m_indict;   // frame object 10
    std::unique_ptr<DiplomaForm> m_diploma; // frame object 11
    std::unique_ptr<MatchInfoUI> m_info;    // the match information holder's form
    std::unique_ptr<UserRankForm> m_ranking;
    std::unique_ptr<TabFormUI> m_tab;
    std::unique_ptr<MatchPanelUI> m_end;
    std::unique_ptr<MatchPanelUI> m_eliminate;
    std::unique_ptr<match::MyAniView> m_notice;
    std::unique_ptr<MatchPanelUI> m_over;
    std::unique_ptr<MatchPanelUI> m_wait;
    std::map<GVNControl*, std::pair<int, int>> m_homes; // the boxes' places in the 1024 x 738 view
    bool m_tabShown = true;        // the tab form was on show at the last look (it loads shown)
    GVNForm* m_tabPage = nullptr;  // the page on show when the tab form hid
};

} // namespace TXR
