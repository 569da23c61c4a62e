// A scripted stand-in for the message boxes.
#include "outside/alertine/testing/ScriptedAlertine.h"

namespace alertine
{

// Takes over as box handler on construction, records each request and answers modal boxes from a
// queue, then with the default. A question that does not wait is answered in the same call or,
// while questions are held, parked until AnswerHeld or an account close. Nested scripts must be
// destroyed in reverse order, since each puts back the handler it found.
ScriptedAlertine::ScriptedAlertine(int defaultAnswer) : m_defaultAnswer(defaultAnswer)
{
    m_previous = SetBoxHandler(this);
}

ScriptedAlertine::~ScriptedAlertine()
{
    SetBoxHandler(m_previous);
}

std::vector<BoxRequest> ScriptedAlertine::ModalBoxes() const
{
    std::vector<BoxRequest> out;
    for (const auto& b : m_boxes)
        if (b.modal)
            out.push_back(b);
    return out;
}

std::vector<BoxRequest> ScriptedAlertine::Notices() const
{
    std::vector<BoxRequest> out;
    for (const auto& b : m_boxes)
        if (!b.modal)
            out.push_back(b);
    return out;
}

int ScriptedAlertine::OnBox(const BoxRequest& request)
{
    m_boxes.push_back(request);
    if (m_hook)
        m_hook(request);
    // Notices leave the queue alone: with 6 and 7 queued, a question, a notice and a question get
    // 6, 0 and 7.
    if (!request.modal)
        return 0;
    if (m_answers.empty())
        return m_defaultAnswer;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void ScriptedAlertine::OnAskLater(const BoxRequest& request, std::function<void(int)> answered)
{
    if (!m_holdQuestions)
    {
        answered(OnBox(request));
        return;
    }
    m_boxes.push_back(request);
    if (m_hook)
        m_hook(request);
    m_held.push_back({std::move(answered), request.account});
}

void ScriptedAlertine::OnCloseAccountBoxes()
{
    ++m_accountCloses;
    // Moved out before any callback runs, because a callback may ask again and change m_held
    // during the loop.
    std::deque<Held> closed;
    for (auto it = m_held.begin(); it != m_held.end();)
        if (it->account)
        {
            closed.push_back(std::move(*it));
            it = m_held.erase(it);
        }
        else
            ++it;
    for (Held& held : closed)
        held.answered(kResultClosed);
}

bool ScriptedAlertine::AnswerHeld(int result)
{
    if (m_held.empty())
        return false;
    auto answered = std::move(m_held.front().answered);
    // Popped first, so a callback that calls AnswerHeld reaches the next question.
    m_held.pop_front();
    answered(result);
    return true;
}

} // namespace alertine
