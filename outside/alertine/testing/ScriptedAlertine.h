// A scripted stand-in for the message boxes: tests give the answers and read what was asked.
#pragma once

#include "outside/alertine/Alertine.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace alertine
{

// While it lives, every Alertine and ShowMessage call comes here instead of opening a dialog:
// a modal box takes the next scripted answer (or the default answer when none is left) and
// every box is recorded. GUI thread only. Restores the previous handler when destroyed.
class ScriptedAlertine final : public IBoxHandler
{
public:
    explicit ScriptedAlertine(int defaultAnswer = kResultClosed);
    ~ScriptedAlertine() override;
    ScriptedAlertine(const ScriptedAlertine&) = delete;
    ScriptedAlertine& operator=(const ScriptedAlertine&) = delete;

    // Queues the answer of the next modal box.
    void Answer(int result) { m_answers.push_back(result); }
    // Called inside each box before it answers (for example to check what the caller holds
    // while the box is open, or to close the caller).
    void OnEachBox(std::function<void(const BoxRequest&)> hook) { m_hook = std::move(hook); }

    // Every box so far, in order.
    [[nodiscard]] const std::vector<BoxRequest>& Boxes() const { return m_boxes; }
    // The modal boxes, or the notices, so far.
    [[nodiscard]] std::vector<BoxRequest> ModalBoxes() const;
    [[nodiscard]] std::vector<BoxRequest> Notices() const;
    // Scripted answers not used yet.
    [[nodiscard]] std::size_t UnusedAnswers() const { return m_answers.size(); }
    void Clear() { m_boxes.clear(); }

    // AskLater boxes stay open (unanswered) while held, until AnswerHeld; otherwise they take
    // the next scripted answer at once, as the waiting boxes do.
    void HoldQuestions(bool hold) { m_holdQuestions = hold; }
    // AskLater boxes open now, oldest first.
    [[nodiscard]] std::size_t HeldQuestions() const { return m_held.size(); }
    // Answers the oldest open AskLater box; false when none is open.
    bool AnswerHeld(int result);

    int OnBox(const BoxRequest& request) override;
    void OnAskLater(const BoxRequest& request, std::function<void(int)> answered) override;
    void OnCloseBoxes(const std::string& title) override { m_closed.push_back(title); }
    void OnCloseNotices(const std::string& title) override { m_closedNotices.push_back(title); }
    // Counted; the held questions opened for the account are answered as closed, oldest first.
    void OnCloseAccountBoxes() override;
    // How often CloseAccountBoxes was called.
    [[nodiscard]] int AccountCloses() const { return m_accountCloses; }
    // The captions CloseBoxes was called for, in order (UTF-8).
    [[nodiscard]] const std::vector<std::string>& ClosedTitles() const { return m_closed; }
    // The captions CloseNotices was called for, in order (UTF-8).
    [[nodiscard]] const std::vector<std::string>& ClosedNoticeTitles() const { return m_closedNotices; }

private:
    int m_defaultAnswer;                           // when no scripted answer is left
    std::deque<int> m_answers;                     // answers of the next modal boxes
    std::vector<BoxRequest> m_boxes;               // every box asked for
    std::vector<std::string> m_closed;             // captions of CloseBoxes calls
    std::vector<std::string> m_closedNotices;      // captions of CloseNotices calls
    std::function<void(const BoxRequest&)> m_hook; // runs inside each box
    IBoxHandler* m_previous = nullptr;             // restored on destruction
    bool m_holdQuestions = false;                  // AskLater boxes wait for AnswerHeld
    struct Held
    {
        std::function<void(int)> answered; // takes the answer
        bool account = false;              // opened for the account
    };
    std::deque<Held> m_held;                       // the open AskLater boxes
    int m_accountCloses = 0;                       // CloseAccountBoxes calls
};

} // namespace alertine
