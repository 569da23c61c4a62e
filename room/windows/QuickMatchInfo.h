// CMacht_YouHua: the quick-match information window of match-kind rooms where the server seats
// the players: a join button, up to two lines of the match's rule text and the match ranking
// panel below them.
#pragma once

#include "platform/WinTypes.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;

namespace room
{

class CTableAntiCheatingNew;
class IMatchRankView;
class IMatchRulePage;

// The match rule text of the start record, read: an XML element whose own text is the first
// line, whose child "ST" is the second line and whose children "CV1" and "CV2" are the ranking
// panel's lines. Texts are code page 936 bytes; blanks inside them are kept, line breaks of the
// panel's lines become "*".
struct QuickMatchRule
{
    std::optional<std::string> first;  // set when the element's own text is not empty
    std::optional<std::string> second; // "ST"
    std::optional<std::string> rank[2]; // "CV1", "CV2" (the panel turns "@" back into blanks)
};
// Nothing is set when the text is empty, is not XML or has no root element.
[[nodiscard]] QuickMatchRule ReadQuickMatchRule(std::string_view text);

// Where the window's controls go for a client width of `cx` and a text length of `textLength`
// bytes (at most 80 count).
struct QuickMatchInfoLayout
{
    QRect join;   // the join button
    QRect panel;  // the ranking panel
    QRect first;  // the first text
    QRect second; // the second text
};
[[nodiscard]] QuickMatchInfoLayout ComputeQuickMatchInfoLayout(int cx, int textLength);

class CMacht_YouHua : public QWidget
{
public:
    static constexpr UINT kTemplateId = 22035;
    enum : int
    {
        IdJoin = 22064,
        IdFirst = 22103,
        IdSecond = 22104,
    };
    static constexpr int kMaxTextLength = 80;

    // `rulePage` is handed to the ranking panel (borrowed, may be null).
    explicit CMacht_YouHua(QWidget* parent = nullptr, IMatchRulePage* rulePage = nullptr);
    ~CMacht_YouHua() override;

    // Keeps the view (borrowed), fills and shows the ranking panel, then reads the match rule
    // text (the start record's 1024-byte field) when the room is of a match kind.
    void SetMatchInfo(IMatchRankView* view, std::string_view ruleText, bool matchKindRoom);
    // Each non-null text (code page 936) replaces the stored one and its static's text; the
    // text length becomes the longer of the given texts (at most 80); lays out again and shows
    // the first static.
    void SetTexts(const char* first, const char* second);
    // The join button's click: the room seats the player at any table.
    void SetJoinHandler(std::function<void()> join) { m_onJoin = std::move(join); }

    [[nodiscard]] CTableAntiCheatingNew* Panel() const { return m_panel; }
    [[nodiscard]] QWidget* Control(int id) const;
    [[nodiscard]] int TextLength() const { return m_textLength; }
    [[nodiscard]] const std::string& FirstText() const { return m_first; }
    [[nodiscard]] const std::string& SecondText() const { return m_second; }
    // Places the controls for a client width of cx.
    void Layout(int cx);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CTableAntiCheatingNew* m_panel = nullptr; // child
    std::string m_first;
    std::string m_second;
    int m_textLength = 0;
    IMatchRankView* m_view = nullptr; // borrowed
    QPushButton* m_join = nullptr;
    QLabel* m_firstLabel = nullptr;
    QLabel* m_secondLabel = nullptr;
    std::function<void()> m_onJoin;
};

} // namespace room
