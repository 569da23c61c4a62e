// Match notices, the queue flag, digit rows and Utf8ToLocal.
#include "frame/match/MatchNotice.h"

#include "frame/FrameText.h"
#include "platform/Text.h"

#include <cstdlib>
#include <cstring>

namespace TXR
{

// Prepares what the match forms draw: converted text, rising notices, the queue flag's angle and
// rows of digit glyphs. Utf8ToLocal returns the bytes written, or 0 when nothing was. In MyAni the
// setters only store a label's text; ShowNotice then measures and places it, and Update moves it
// until it vanishes, so the text must be set before the notice is shown.
int Utf8ToLocal(unsigned outSize, const char* src, char* out, int srcLength)
{
    if (!src || !out || srcLength <= 0 || outSize == 0)
        return 0;
    const auto units = platform::Utf8ToUtf16(std::string_view(src, static_cast<std::size_t>(srcLength)));
    // Text over a limit is refused whole, never cut, as a cut could split a two-byte character.
    if (!units || units->empty() || units->size() > 2048 || units->size() > outSize)
        return 0;
    const auto local = platform::Utf16ToGbk(*units, platform::Conversion::Lossy);
    if (!local || local->size() > outSize)
        return 0;
    std::memcpy(out, local->data(), local->size());
    // A result that fills the buffer exactly gets no terminator, so callers must use the returned
    // length or keep a spare byte.
    if (local->size() < outSize)
        out[local->size()] = '\0';
    return static_cast<int>(local->size());
}

namespace match
{

MyAni::MyAni(std::array<bool, NoticeCount> present, int formWidth, MeasureText measure)
    : m_formWidth(formWidth), m_measure(std::move(measure))
{
    for (int i = 0; i < NoticeCount; ++i)
        m_labels[static_cast<std::size_t>(i)].exists = present[static_cast<std::size_t>(i)];
}

// Shows one notice at a time: the other labels are hidden, and a repeated call restarts the rise
// from the start row. A form 400 wide and a text of 120 give x = 200 - 60 = 140.
void MyAni::ShowNotice(int index)
{
    for (int i = 0; i < NoticeCount; ++i)
    {
        Label& label = m_labels[static_cast<std::size_t>(i)];
        if (!label.exists)
            continue;
        if (i != index)
        {
            label.visible = false;
            continue;
        }
        const int width = m_measure ? m_measure(i, label.text) : 0;
        label.x = static_cast<int>(static_cast<float>(m_formWidth) * 0.5f - static_cast<float>(width) * 0.5f);
        label.y = static_cast<float>(kStartRow);
        label.visible = true;
    }
}

void MyAni::HideAll()
{
    for (Label& label : m_labels)
        label.visible = false;
}

void MyAni::Update()
{
    for (Label& label : m_labels)
    {
        if (!label.exists || !label.visible)
            continue;
        // Tested before the move, so a label that has just passed the row stays visible until the
        // next call.
        if (label.y < static_cast<float>(kVanishRow))
            label.visible = false;
        else
            label.y -= m_riseSpeed;
    }
}

// A heat of 0 or less changes nothing, even for kind 0, whose text does not use it.
void MyAni::SetRoundText(int heat, int kind)
{
    Label& label = m_labels[GameStart];
    if (!label.exists || heat <= 0)
        return;
    if (kind == 0)
        label.text = FormatGbk("比赛预赛第1局比赛开始");
    else if (kind == 1)
        label.text = FormatGbk("比赛决赛第%d轮第1局比赛开始", heat);
}

void MyAni::SetStartText(const std::string& text)
{
    if (m_labels[GameStart].exists)
        m_labels[GameStart].text = text;
}

void MyAni::SetEliminateScore(int score)
{
    Label& label = m_labels[EliminateScore];
    // A repeated score needs no new text, since the label still holds it.
    if (!label.exists || score <= 0 || score == m_lastEliminateScore)
        return;
    m_lastEliminateScore = score;
    label.text = FormatGbk("淘汰分已经增至%d分", score);
}

void MyAni::SetPromotionTips(int length, const char* utf8Text)
{
    Label& label = m_labels[PromotionTips];
    if (!label.exists || length == 0)
        return;
    char text[260] = {};
    // One byte of the zeroed buffer is held back, so the text is always terminated. A failed
    // conversion keeps the label's earlier text.
    if (Utf8ToLocal(sizeof text - 1, utf8Text, text, length) > 0)
        label.text = text;
}

bool QueueFlag::Advance(bool isWatcher)
{
    if (isWatcher)
        return false;
    // Steps by 5 and wraps from 355 to 0, which makes 72 positions.
    m_angle = m_angle >= 355 ? 0 : m_angle + 5;
    return true;
}

} // namespace match

DigitNumber::DigitNumber(Align align, float anchorX, float glyphWidth)
    : m_align(align), m_anchorX(anchorX), m_glyphWidth(glyphWidth)
{
    SetNumber(0);
}

// Glyphs are stored from the last digit up with the sign at the end: -42 becomes 2, 4, minus. A
// negative number gets no separator. Three glyphs 10 wide at anchor 100 start at 100, 85 or 70 for
// left, centre or right.
void DigitNumber::SetNumber(int value, bool withSeparator)
{
    m_value = value;
    m_glyphs.clear();
    // The magnitude as unsigned, so that the smallest int has one too.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    // Runs at least once, so 0 still yields one digit.
    do
    {
        m_glyphs.push_back(static_cast<int>(magnitude % 10u));
        magnitude /= 10u;
    } while (magnitude != 0);
    if (value < 0)
        m_glyphs.push_back(kMinusGlyph);
    else if (withSeparator)
        m_glyphs.push_back(kSeparatorGlyph);
    const float width = m_glyphWidth * static_cast<float>(m_glyphs.size());
    switch (m_align)
    {
    case Align::Left:
        m_offsetX = m_anchorX;
        break;
    case Align::Centre:
        m_offsetX = m_anchorX - width / 2;
        break;
    case Align::Right:
        m_offsetX = m_anchorX - width;
        break;
    }
}

// Reverses the stored order, which puts the sign or separator first and the highest digit next.
std::vector<int> DigitNumber::DrawOrder() const
{
    return std::vector<int>(m_glyphs.rbegin(), m_glyphs.rend());
}

} // namespace TXR
