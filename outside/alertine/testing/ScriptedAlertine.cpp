// A scripted stand-in for the message boxes.
#include "outside/alertine/testing/ScriptedAlertine.h"

namespace alertine
{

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
    if (!request.modal)
        return 0;
    if (m_answers.empty())
        return m_defaultAnswer;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

} // namespace alertine
